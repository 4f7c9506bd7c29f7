// The tray's windows and its item on the desktop's panel as the tray's code reaches them: the
// bubble with its window, the status item with its menus, and the quit question. The application
// installs the toolkit's (toolkit_tray.hpp) once at start-up, the headless driver its windowless
// ones (tools/headless/windowless_desktop.hpp). Using it before the installation stops the
// program.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ui_texts.hpp"
#include "log/log.hpp"
#include "runtime/result.hpp"
#include "tray/bubble_visibility.hpp"
#include "tray/status_item.hpp"
#include "tray/tray_menu.hpp"

namespace murmurpad::tray {

struct TrayDesktop {
  // The bubble of the process, over its window: made at the first call.
  std::function<std::shared_ptr<DesktopBubble>()> bubble;
  // The bubble's window, as bubble_window.hpp describes the application's.
  std::function<Result<>()> create_bubble_window;
  std::function<Result<>(double height, std::optional<double> width, log::SpanRef span)>
      update_bubble_window_size;
  std::function<void()> refresh_bubble_shape;
  std::function<void(double opacity, std::chrono::milliseconds over)> set_bubble_opacity;
  std::function<Result<>()> reset_bubble_position;
  // The status item, as indicator_status_item.hpp describes the application's.
  std::function<Result<>(StatusItem::Options options)> create_status_item;
  std::function<StatusItem*(std::string_view id)> find_status_item;
  std::function<NativeMenuRef(const TrayMenu& menu, std::function<void(std::string)> on_choice)>
      make_native_menu;
  // Main thread: asks whether to quit; the chosen button's text, none when the question was
  // closed otherwise.
  std::function<std::optional<std::string>(const core::QuitConfirmationTexts& texts)>
      ask_quit_confirmation;
};

// False (and nothing changes) when one is installed already.
bool install_tray_desktop(TrayDesktop desktop);

const TrayDesktop& tray_desktop();

}  // namespace murmurpad::tray

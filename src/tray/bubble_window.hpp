// The bubble window "bubble" on "/bubble": created once at start-up, hidden, undecorated and
// transparent, kept above every workspace, left out of taskbars, never focused and click-through.
// Its placement follows the monitor of the front window, else of the pointer, else the primary
// one; its window operations for the visibility code are posted to the main thread, but for the
// pointer tracker's reads, made on an X connection of the tracker's own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "runtime/result.hpp"
#include "tray/bubble_placement.hpp"
#include "tray/bubble_visibility.hpp"

namespace murmurpad::tray {

// Main thread. The logical top-left corner for the bubble now; a window about to take a new size
// passes it, as the window still reports its old one until the window system has applied it.
Result<BubblePoint> resolve_bubble_position(std::optional<double> known_height,
                                            std::optional<double> known_width = std::nullopt);

// Main thread, once at start-up: creates the window hidden and flashes it fully transparent so
// that its first show never activates it, then restores the page's opacity.
Result<> create_bubble_window();

// Main thread. Sizes the window to `height` (at least 1, at most 90 % of its monitor) by `width`
// (320 when none) logical points and moves it to the placement for that height. Both are finite
// and positive (bubble_commands.hpp checks them). Its log lines go into `span`, the command's.
Result<> update_bubble_window_size(double height, std::optional<double> width, log::SpanRef span);

// Any thread: cuts the window again to the content the page reported last.
void refresh_bubble_shape();

// Any thread: the window shows the page's opacity as bubble_opacity.hpp tells, reached in `over`.
void set_bubble_opacity(double opacity, std::chrono::milliseconds over);

// Any thread: moves the window to the placement of the moment.
Result<> reset_bubble_position();

// The bubble of the process, over the real window.
std::shared_ptr<DesktopBubble> desktop_bubble();

}  // namespace murmurpad::tray

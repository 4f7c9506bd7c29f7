#include "system/bubble_debug.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/trace_span.hpp"
#include "log/log.hpp"
#include "runtime/main_thread.hpp"
#include "shell/window_registry.hpp"

namespace murmurpad::system {
namespace {

constexpr std::string_view kTestBubbleTarget = "murmurpad_speech::modules::commands::test_bubble";
using commands::AsyncCommandCall;
using commands::CommandAnswer;

constexpr std::chrono::seconds kShowBubbleLimit{2};

// GTK's reads of a window cannot fail, so the state is always complete here.
BubbleState read_state(const shell::AppWindow& window) {
  BubbleState state;
  state.visible = window.is_visible();
  const int scale = window.scale_factor();
  int x = 0, y = 0;
  gtk_window_get_position(window.gtk_window(), &x, &y);
  state.position = std::pair{x * scale, y * scale};
  int width = 0, height = 0;
  gtk_window_get_size(window.gtk_window(), &width, &height);
  state.size = std::pair{width * scale, height * scale};
  return state;
}

Result<std::string> show_bubble(const log::SpanRef& span) {
  shell::AppWindow* bubble = shell::find_window("bubble");
  if (bubble == nullptr) {
    log::warn(kTestBubbleTarget, "Bubble window not found during debug test", {}, span);
    return fail("Bubble window not found");
  }
  log::info(kTestBubbleTarget, "Bubble window found for debug test", {}, span);
  const BubbleState before = read_state(*bubble);
  log::info(kTestBubbleTarget, "Attempting to show bubble window", {}, span);
  bubble->show();
  gtk_window_set_keep_above(bubble->gtk_window(), TRUE);
  gtk_window_deiconify(bubble->gtk_window());
  log::info(kTestBubbleTarget, "Bubble show commands executed", {}, span);
  return bubble_debug_report(before);
}

boost::asio::awaitable<CommandAnswer> test_show_bubble_debug(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  if (!runtime::main_thread_installed()) {
    log::warn(kTestBubbleTarget, "Bubble window not found during debug test", {}, span);
    co_return commands::error_answer("Bubble window not found");
  }
  Result<Result<std::string>> report = runtime::query_on_main<Result<std::string>>(
      [span] { return show_bubble(span); }, kShowBubbleLimit);
  if (!report) co_return commands::error_answer(report.error());
  co_return commands::to_answer(std::move(*report));
}

}  // namespace

std::string bubble_debug_report(const BubbleState& state) {
  const std::string position =
      state.position ? fmt::format("Some(PhysicalPosition {{ x: {}, y: {} }})",
                                   state.position->first, state.position->second)
                     : "None";
  const std::string size =
      state.size ? fmt::format("Some(PhysicalSize {{ width: {}, height: {} }})", state.size->first,
                               state.size->second)
                 : "None";
  return fmt::format("Bubble window found and show() called. Visible: {}, Position: {}, Size: {}",
                     state.visible, position, size);
}

void register_bubble_debug_command() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "test_show_bubble_debug", .async_body = &test_show_bubble_debug},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system

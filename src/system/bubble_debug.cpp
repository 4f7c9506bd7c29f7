/*
 * Answers a debug command that forces the bubble window on screen and words the report about it.
 * The command body first checks that a main thread and a desktop are installed, then has the
 * desktop's show call run on the main thread and turns its outcome into the answer. The report is
 * formatted from a plain state struct, so the wording needs no window.
 */
#include "system/bubble_debug.hpp"

#include <fmt/format.h>

#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/trace_span.hpp"
#include "log/log.hpp"
#include "runtime/main_thread.hpp"
#include "system/log_targets.hpp"
#include "system/system_desktop.hpp"

namespace murmurpad::system {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;

constexpr std::chrono::seconds kShowBubbleLimit{2};

boost::asio::awaitable<CommandAnswer> test_show_bubble_debug(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  const SystemDesktop* desktop = installed_system_desktop();
  if (!runtime::main_thread_installed() || desktop == nullptr) {
    log::warn(kTestBubbleTarget, "Bubble window not found during debug test", {}, span);
    co_return commands::error_answer("Bubble window not found");
  }
  // The outer result fails when the main-thread query itself gives no value, the inner one carries
  // the outcome of the show call. The span and the pointer are captured by value, so the lambda
  // holds no reference into this coroutine.
  Result<Result<std::string>> report = runtime::query_on_main<Result<std::string>>(
      [span, desktop] { return desktop->show_bubble_for_debug(span); }, kShowBubbleLimit);
  if (!report) co_return commands::error_answer(report.error());
  co_return commands::to_answer(std::move(*report));
}

}  // namespace

std::string bubble_debug_report(const BubbleState& state) {
  // Doubled braces are fmt's escape for literal ones, and negative coordinates print as they are:
  // {-5, 40} gives "Some(PhysicalPosition { x: -5, y: 40 })".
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

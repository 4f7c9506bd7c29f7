#include "tray/bubble_commands.hpp"

#include <array>
#include <mutex>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "log/file_only.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "tray/bubble_window.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::tray {
namespace {

constexpr std::string_view kTarget = "murmurpad_speech::modules::commands::bubble_commands";
constexpr auto kConsoleInterval = std::chrono::milliseconds(250);

commands::CommandAnswer bubble_log_body(const commands::CommandCall& call) {
  bubble_log(call.args.get<std::string>("message"));
  return commands::null_answer();
}

asio::awaitable<commands::CommandAnswer> reset_bubble_position_body(commands::AsyncCommandCall) {
  log::info(kTarget, "🫧 [RESET] Resetting floating bubble window position to default placement");
  co_return commands::to_answer(reset_bubble_position());
}

asio::awaitable<commands::CommandAnswer> paste_last_body(commands::AsyncCommandCall) {
  const TrayActionsRef actions = tray_actions();
  co_return commands::to_answer(
      co_await paste_last_transcription_result(actions->services, actions->state));
}

}  // namespace

bool BubbleLogThrottle::admit(std::chrono::steady_clock::time_point now) {
  if (last_ && now < *last_ + kConsoleInterval) return false;
  last_ = now;
  return true;
}

void bubble_log(const std::string& message) {
  static std::mutex mutex;
  static BubbleLogThrottle throttle;
  const std::string line = "🫧 [BUBBLE-FRONTEND] " + message;
  log::log_file_only(line);
  bool console = false;
  {
    std::lock_guard lock(mutex);
    console = throttle.admit(std::chrono::steady_clock::now());
  }
  if (console) log::info(kTarget, line);
}

void register_bubble_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "bubble_log", .body = &bubble_log_body},
      {.name = "reset_bubble_position", .async_body = &reset_bubble_position_body},
      {.name = "paste_last_transcription_result", .async_body = &paste_last_body},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::tray

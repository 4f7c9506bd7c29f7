/*
 * Sends one paste or copy combination and reports the outcome within a bounded time. The public
 * functions choose the letter and, from the paste keys of the window, whether Shift joins in.
 * send_combination then runs press_combination on a detached thread and waits for its answer. The
 * two sides meet only in a block of state they own together, so either may finish first.
 */
#include "output/key_strokes.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "input/keyboard_simulator.hpp"
#include "log/log.hpp"
#include "output/output_log.hpp"
#include "output/paste_keys.hpp"

namespace murmurpad::output {
namespace {

constexpr std::chrono::milliseconds kKeyStrokeBound{900};

struct Combination {
  input::SimulatedKey key;
  std::string_view failed;
  std::string_view timed_out;
  std::string_view log_failed;
  std::string_view log_timed_out;
};

constexpr Combination kPaste{input::SimulatedKey::V, kPasteFailed, kPasteTimedOut,
                             "❌ XTest 粘贴失败: ", "⌛ XTest 粘贴等待超时 (>"};
constexpr Combination kCopy{input::SimulatedKey::C, kCopyFailed, kCopyTimedOut,
                            "❌ XTest 复制失败: ", "⌛ XTest 复制等待超时 (>"};

Result<> press_combination(input::SimulatedKey key, bool terminal) {
  auto simulator = input::create_keyboard_simulator();
  if (!simulator) return fail(simulator.error());
  input::KeyboardSimulator& keys = **simulator;
  return input::without_held_modifiers(keys, [&]() -> Result<> {
    // If Control cannot be pressed, nothing is down yet and there is nothing to release.
    if (auto control = keys.press(input::SimulatedKey::Control); !control) return control;
    // Starts as a success, so without Shift the click simply goes ahead; a failed Shift press
    // skips the click.
    Result<> sent;
    if (terminal) sent = keys.press(input::SimulatedKey::Shift);
    if (sent) sent = keys.click(key);
    // The releases run even after a failed press or click, so that no modifier is left held down
    // for the user. A failed release of Control is reported only when no earlier step failed.
    if (terminal) (void)keys.release(input::SimulatedKey::Shift);
    auto control = keys.release(input::SimulatedKey::Control);
    if (sent && !control) sent = control;
    return sent;
  });
}

KindResult<> send_combination(const Combination& combination, bool terminal) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<>> answer;
  };
  // Owned by the thread as well as the caller: after a time-out the caller is gone, and the thread
  // still has to lock the mutex and store its answer.
  auto shared = std::make_shared<Shared>();
  // A thread of its own, so that an X server that stops answering holds it and not the caller.
  std::thread([shared, key = combination.key, terminal] {
    Result<> sent = press_combination(key, terminal);
    std::lock_guard lock(shared->mutex);
    shared->answer = std::move(sent);
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  // The predicate covers an answer stored before the wait began, and spurious wake-ups.
  if (!shared->done.wait_for(lock, kKeyStrokeBound, [&] { return shared->answer.has_value(); })) {
    log::warn(kUtilsLogTarget, std::string(combination.log_timed_out) +
                                   std::to_string(kKeyStrokeBound.count()) +
                                   "ms)，可能已成功，继续后续流程");
    return fail(ErrorKind::timed_out, std::string(combination.timed_out));
  }
  if (!*shared->answer) {
    log::error(kUtilsLogTarget, std::string(combination.log_failed) + shared->answer->error());
    return fail(ErrorKind::failed, std::string(combination.failed));
  }
  return {};
}

}  // namespace

KindResult<> send_paste_keystroke() {
  // The focus lookup runs before the bounded wait starts, so its time comes on top of the bound.
  return send_paste_keystroke(paste_keys_of_focus());
}

KindResult<> send_paste_keystroke(PasteKeys keys) {
  return send_combination(kPaste, keys != PasteKeys::control_v);
}

KindResult<> send_copy_keystroke() {
  // Windows without a clipboard paste key (PasteKeys::none) are terminals too and get Shift here.
  return send_combination(kCopy, paste_keys_of_focus() != PasteKeys::control_v);
}

}  // namespace murmurpad::output

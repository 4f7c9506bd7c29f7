/*
 * Lets a developer try the output path by hand: focus detection, text injection, the paste
 * shortcut and copying an image. Each command takes its arguments in the coroutine, runs the
 * platform work on the blocking pool and converts the result into an answer. The injecting
 * commands share one awaitable helper, and the nested results of pool and work are flattened in
 * one place. The focus report is built by a function of its own from values already read, so its
 * wording does not depend on a live desktop.
 */
#include "system/output_test_commands.hpp"

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/trace_span.hpp"
#include "log/log.hpp"
#include "output/clipboard.hpp"
#include "output/clipboard_image.hpp"
#include "output/focus_monitor.hpp"
#include "output/key_strokes.hpp"
#include "output/text_injection.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "system/debug_text.hpp"
#include "system/log_targets.hpp"
#include "system/sound_test_commands.hpp"
#include "unicode/text.hpp"

namespace murmurpad::system {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
using namespace std::chrono_literals;

constexpr std::string_view kTestSentence = "Hello, this is a test! 你好，这是一个测试！";

std::string flag(bool value) {
  return value ? "true" : "false";
}

// Prints the target in the nested style of the other report values: pid 7, hash 9 and no app id
// give "Some(Linux { pid: 7, element_hash: 9, app_id: None })".
std::string debug_target(const std::optional<platform::FocusTargetId>& target) {
  if (!target) return "None";
  return "Some(Linux { pid: " + std::to_string(target->pid) +
         ", element_hash: " + std::to_string(target->element_hash) +
         ", app_id: " + debug_optional(target->app_id) + " })";
}

boost::asio::awaitable<CommandAnswer> test_focus_detection(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  log::info(kTestCommandsTarget, "Testing focus detection", {}, span);
  // All three readings are taken in one pool task, one after another. They are not a single
  // snapshot: the gate is checked last and can already see a newer focus than the first lines of
  // the report.
  auto report = [] {
    auto input = platform::platform_factories().text_input();
    Result<platform::FocusSnapshot> snapshot = input->focus_snapshot();
    // Without a snapshot the other two arguments are only placeholders, since focus_report returns
    // before it looks at them.
    if (!snapshot) return focus_report(snapshot, fail(std::string()), std::nullopt);
    Result<platform::TextAroundCursor> cursor = input->text_around_cursor(10, 10);
    return focus_report(snapshot, cursor, output::check_output_focus_gate());
  };
  co_return commands::to_answer(co_await runtime::run_blocking(report));
}

// Flattens the two levels into one, so callers handle a single error whether the pool or the work
// failed.
Result<> inject_on_pool_result(Result<Result<>> joined) {
  if (!joined) return fail(joined.error());
  return *joined;
}

boost::asio::awaitable<Result<>> inject(std::string text) {
  // The lambda is mutable so that the text can be moved out of its capture. It therefore suits a
  // single run: a second one would find a moved-from string.
  auto deliver = [text = std::move(text)]() mutable { return output::inject_text(std::move(text), false); };
  co_return inject_on_pool_result(co_await runtime::run_blocking(std::move(deliver)));
}

boost::asio::awaitable<CommandAnswer> test_audio_injection(AsyncCommandCall call) {
  const commands::TraceSpan trace = commands::create_trace_span(call.name);
  const log::SpanRef& span = trace.span;
  log::info(kTestCommandsTarget, "Starting audio output test command", {}, span);
  play_beep(trace);
  // Suspends the coroutine instead of blocking its thread. The pause separates the first beep from
  // the injection.
  co_await runtime::sleep_for(1s);
  log::info(kTestCommandsTarget, "Injecting test text via typing",
            {{"test_text", std::string(kTestSentence)}}, span);
  // The second beep comes only after a successful injection, so a failed test is heard as one beep
  // and answered with the error.
  Result<> injected = co_await inject(std::string(kTestSentence));
  if (!injected) {
    log::error(kTestCommandsTarget, "Text injection failed during test",
               {{"error", injected.error()}}, span);
    co_return commands::error_answer("文本输入失败: " + injected.error());
  }
  log::info(kTestCommandsTarget, "Test text injected successfully", {}, span);
  play_beep(trace);
  co_return commands::string_to_json_response("测试完成：文本已成功输入到光标位置");
}

boost::asio::awaitable<CommandAnswer> simulate_text_injection(AsyncCommandCall call) {
  // Surrounding white space is dropped before anything is injected: " hi " injects "hi", and a
  // text of blanks alone answers null without touching the focused application.
  std::string text(unicode::trim(call.args.get<std::string>("text")));
  if (text.empty()) co_return commands::null_answer();
  co_return commands::to_answer(co_await inject(std::move(text)));
}

boost::asio::awaitable<CommandAnswer> simulate_paste_shortcut(AsyncCommandCall) {
  auto paste = [] { return output::send_paste_keystroke(); };
  co_return commands::to_answer(inject_on_pool_result(co_await runtime::run_blocking(paste)));
}

// Decoding serves only as a check, and the pixels are dropped: the clipboard gets the original PNG
// bytes. Because the check comes first, data that is not a readable PNG leaves the clipboard as it
// was.
Result<> copy_image(const output::PngData& png) {
  if (Result<output::RgbaImage> decoded = output::decode_png(png); !decoded) {
    return fail("Failed to decode image for clipboard: " + decoded.error());
  }
  if (Result<> written = output::write_clipboard_image_png(png); !written) {
    return fail("Failed to copy image to clipboard: " + written.error());
  }
  return {};
}

// The width and height arguments are required but unused: the image keeps the PNG's own size.
boost::asio::awaitable<CommandAnswer> copy_stats_image_to_clipboard(AsyncCommandCall call) {
  // The image arrives as a list of byte values, and moving it into the lambda below avoids a
  // second copy of a possibly large buffer.
  output::PngData png = call.args.get<std::vector<std::uint8_t>>("image");
  auto copy = [png = std::move(png)] { return copy_image(png); };
  co_return commands::to_answer(inject_on_pool_result(co_await runtime::run_blocking(std::move(copy))));
}

}  // namespace

// Builds the report as a list of lines. A failed snapshot gives one line and nothing else, while a
// failed cursor read only changes its own section, because some fields offer no text to read. An
// empty gate means that output is allowed.
std::string focus_report(const Result<platform::FocusSnapshot>& snapshot,
                         const Result<platform::TextAroundCursor>& cursor,
                         std::optional<platform::FocusBlockReason> gate) {
  if (!snapshot) return "❌ Failed to get focus snapshot: " + snapshot.error();
  std::vector<std::string> lines = {
      "=== Focus Detection Test ===",
      "is_focused: " + flag(snapshot->is_focused),
      "is_editable: " + flag(snapshot->is_editable) + " (uses AT-SPI editable state)",
      "is_secure_input: " + flag(snapshot->is_secure_input),
      "can_output (snapshot): " + flag(snapshot->can_output()),
      "app_name: " + debug_optional(snapshot->app_name),
      "window_title: " + debug_optional(snapshot->window_title),
      "target_id: " + debug_target(snapshot->target_id),
      "",
      "=== Text Cursor Test (Supplementary) ===",
  };
  if (cursor) {
    lines.push_back("✅ get_text_around_cursor: SUCCESS");
    // Quoting escapes line feeds, so text of several lines around the cursor still takes one line
    // of the report.
    lines.push_back("   text: " + debug_quoted(cursor->text));
    lines.push_back("   cursor_pos: " + (cursor->cursor_pos
                                             ? "Some(" + std::to_string(*cursor->cursor_pos) + ")"
                                             : std::string("None")));
  } else {
    lines.push_back("❌ get_text_around_cursor: FAILED");
    lines.push_back("   error: " + cursor.error());
    lines.push_back("   (This is OK for empty fields - is_editable is the primary check)");
  }
  lines.insert(lines.end(), {"", "=== Focus Gating Status ===", "focus_gating_enabled: true (always on)"});
  // The second branch is made a std::string so that both branches have one type.
  lines.push_back(gate ? "gate_result: ❌ Blocked (reason: " +
                             std::string(platform::focus_block_reason_name(*gate)) + ")"
                       : std::string("gate_result: ✅ CanOutput (allowed)"));
  lines.insert(lines.end(), {"", "=== Summary ==="});
  lines.push_back(gate ? "❌ Focus is invalid. Text output would be BLOCKED and pending."
                       : "✅ Focus is valid. Text output would be allowed.");
  std::string report;
  // Line feeds go between the lines, with none at the end: a full report has 20 entries and so 19
  // separators, whichever way the cursor read went.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) report += '\n';
    report += lines[i];
  }
  return report;
}

void register_output_test_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "test_focus_detection", .async_body = &test_focus_detection},
      {.name = "test_audio_injection", .async_body = &test_audio_injection},
      {.name = "simulate_text_injection", .async_body = &simulate_text_injection},
      {.name = "simulate_paste_shortcut", .async_body = &simulate_paste_shortcut},
      {.name = "copy_stats_image_to_clipboard", .async_body = &copy_stats_image_to_clipboard},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system

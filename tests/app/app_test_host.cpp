// The application as the tests run it: the real run function, with test-only additions kept
// here:
// - every event for the pages is also printed on standard output as one line
//   "event <name> <payload>";
// - with MURMURPAD_TEST_SLOW_SHUTDOWN set the transcription system's shut-down is a stand-in that
//   takes 5 seconds;
// - with MURMURPAD_TEST_LEAVE_OUT_HISTORY set the history's seam is left empty;
// - with MURMURPAD_TEST_LEAVE_OUT_STYLE_LOOKUP set the result pipeline's style lookup is emptied
//   right after the session pool's start-up installed it;
// - request lines on standard input, each answered by one line "answer <id> <answer>":
//     <id> script <label> <expression>  the JSON of {"ok": value} or {"err": value} once the
//                                       expression settles in the page of window <label>
//                                       ("no-window" when there is none)
//     <id> emit <name> <payload JSON>   emits the back-end event to the pages; answers "done"
//     <id> hold <session> <reason> <text JSON>
//                                       holds the text back as the pending output, as the output
//                                       stage does when the focus gate refuses, and puts it into
//                                       the bubble; answers "done" once it is pending. Handled
//                                       on the reading thread, so it also lands while the main
//                                       thread is busy.
//     <id> polish <session> <texts JSON>
//                                       stores a pending polish decision of the session with
//                                       {"final": …, "polished": …}; answers "done"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/run_app.hpp"
#include "commands/front_end_events.hpp"
#include "host/app_window.hpp"
#include "host/bridge.hpp"
#include "host/memory_pressure_monitor.hpp"
#include "host/toolkit_language.hpp"
#include "host/web_painting.hpp"
#include "host/window_registry.hpp"
#include "output/focus_monitor.hpp"
#include "pipeline/polish_decisions.hpp"
#include "pipeline/result_processor_state.hpp"
#include "platform/linux/x11/x11_init.hpp"
#include "runtime/clock.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/page_script.hpp"
#include "tray/bubble_window.hpp"

namespace {

using murmurpad::testing::print_line;

boost::asio::awaitable<murmurpad::Result<>> slow_shutdown() {
  co_await murmurpad::runtime::sleep_for(std::chrono::seconds(5));
  co_return murmurpad::Result<>();
}

std::optional<murmurpad::output::FocusBlockReason> block_reason(const std::string& name) {
  using murmurpad::output::FocusBlockReason;
  for (FocusBlockReason reason :
       {FocusBlockReason::FocusLost, FocusBlockReason::NotEditable, FocusBlockReason::SecureInput,
        FocusBlockReason::ImageNotSupported}) {
    if (murmurpad::output::focus_block_reason_name(reason) == name) return reason;
  }
  return std::nullopt;
}

boost::asio::awaitable<void> show_pending(std::string session, std::string text,
                                          std::string reason) {
  (void)co_await murmurpad::tray::desktop_bubble()->show_clickable_bubble(session, text, reason,
                                                                          std::nullopt);
}

boost::asio::awaitable<void> store_polish(murmurpad::pipeline::PendingPolishDecision decision,
                                          std::string answer) {
  co_await murmurpad::pipeline::store_pending_polish_decision(std::move(decision));
  print_line(answer + "done");
}

// The request lines that stand in for the output stage; false for any other line.
bool handle_output_stage(const std::string& line) {
  std::istringstream in(line);
  std::string id, verb, session;
  in >> id >> verb >> session;
  if (verb != "hold" && verb != "polish") return false;
  const std::string answer = "answer " + id + " ";
  std::string reason_name;
  if (verb == "hold") in >> reason_name;
  std::string rest;
  std::getline(in >> std::ws, rest);
  const auto value = nlohmann::json::parse(rest, nullptr, false);
  if (verb == "hold") {
    const std::optional<murmurpad::output::FocusBlockReason> reason = block_reason(reason_name);
    if (!reason || !value.is_string()) {
      print_line(answer + "bad-request");
      return true;
    }
    murmurpad::output::set_pending_output(session, value.get<std::string>(), *reason);
    murmurpad::runtime::spawn_detached(
        murmurpad::runtime::global().executor(),
        show_pending(session, value.get<std::string>(), reason_name));
  } else {
    if (!value.is_object() || !value.contains("final") || !value.contains("polished")) {
      print_line(answer + "bad-request");
      return true;
    }
    murmurpad::pipeline::PendingPolishDecision decision;
    decision.session_id = session;
    decision.job.meta.session_id = session;
    decision.started = murmurpad::runtime::real_clock().now();
    decision.job.text = decision.final_text = decision.final_text_converted = value["final"];
    decision.rejected_text = decision.rejected_text_converted = value["polished"];
    murmurpad::runtime::spawn_detached(murmurpad::runtime::global().executor(),
                                       store_polish(std::move(decision), answer));
    return true;
  }
  print_line(answer + "done");
  return true;
}

void handle(const std::string& line) {
  std::istringstream in(line);
  std::string id, verb, target;
  in >> id >> verb >> target;
  std::string rest;
  std::getline(in >> std::ws, rest);
  const std::string answer = "answer " + id + " ";
  if (verb == "script") {
    murmurpad::host::AppWindow* window = murmurpad::host::find_window(target);
    if (window == nullptr) {
      print_line(answer + "no-window");
      return;
    }
    murmurpad::testing::await_in_page(
        window->view(), rest, [answer](const std::string& json) { print_line(answer + json); });
  } else if (verb == "emit") {
    const auto payload =
        nlohmann::ordered_json::parse(rest.empty() ? "null" : rest, nullptr, false);
    if (payload.is_discarded()) {
      print_line(answer + "bad-payload");
      return;
    }
    murmurpad::commands::emit_event(target, payload);
    print_line(answer + "done");
  } else {
    print_line(answer + "unknown-verb");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // As the murmurpad executable starts: the painting WebKit uses on this machine, before any
  // thread starts.
  murmurpad::host::use_interface_language_for_toolkit();
  murmurpad::host::choose_web_painting();
  murmurpad::host::leave_out_memory_pressure_monitor();
  murmurpad::platform::x11::init_x11_threads();
  murmurpad::commands::set_event_sink([](std::string_view name, std::string_view payload) {
    print_line("event " + std::string(name) + " " + std::string(payload));
    murmurpad::host::emit_to_all_windows(name, payload);
  });
  murmurpad::app::AppOptions options;
  const bool slow_shutdown_asked = std::getenv("MURMURPAD_TEST_SLOW_SHUTDOWN") != nullptr;
  const bool history_left_out = std::getenv("MURMURPAD_TEST_LEAVE_OUT_HISTORY") != nullptr;
  const bool style_lookup_left_out =
      std::getenv("MURMURPAD_TEST_LEAVE_OUT_STYLE_LOOKUP") != nullptr;
  options.adjust_seams = [=](murmurpad::app::StartupSeams& seams) {
    if (slow_shutdown_asked) seams.transcription.shutdown = [] { return slow_shutdown(); };
    if (history_left_out) seams.history.install_manager = nullptr;
    if (style_lookup_left_out) {
      seams.sessions.init_session_pool =
          [install = seams.sessions.init_session_pool](const murmurpad::core::AppState& state) {
            install(state);
            murmurpad::pipeline::result_processor_state().hooks.resolve_style = nullptr;
          };
    }
  };
  // Requests of the desktop tests; each is handled on the main thread. Read with read(2), not
  // through stdio: a reader blocked inside stdin's stream lock would stall the exit's flush.
  std::thread([] {
    std::string pending;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(STDIN_FILENO, chunk, sizeof chunk)) > 0) {
      pending.append(chunk, static_cast<std::size_t>(got));
      for (std::size_t end = pending.find('\n'); end != std::string::npos;
           end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (handle_output_stage(line)) continue;
        murmurpad::runtime::run_on_main([line] { handle(line); });
      }
    }
  }).detach();
  murmurpad::app::run_app(argc, argv, std::move(options));
}

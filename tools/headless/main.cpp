// murmurpad-headless: the back end without windows, driven by JSON lines. Each input line is one
// request, {"cmd": name, "args": {...}} (or "bytes": [byte values] for a raw payload, and an
// optional "id" that is echoed in its answer). Each answer is one output line, {"ok": value} or
// {"err": value}, written when the command finishes, so answers come in order of completion.
// Events for the pages are written as {"event": name, "payload": value} lines. Each line leaves
// whole, in one write, as soon as it is made: a caller that waits for the pipe to become readable
// must first take the lines its own reader has already buffered (an event and the answer after
// it often arrive in one read). At the end of the input the driver waits for every request still
// running, stops what they left running (the capture stream among them), then exits. SIGTERM or
// SIGINT end it as they end the application: through the back end's exit sequence, whose wait
// for the running transcriptions is bounded.
//
// Requests go through the same dispatcher and entries as the webview's; synchronous commands run
// on the thread that reads the input, as they run on the shell's main thread.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_startup_seams.hpp"
#include "app/build_info.hpp"
#include "app/installed_hooks.hpp"
#include "app/pipeline_neighbours.hpp"
#include "app/startup/backend_exit_steps.hpp"
#include "app/startup/exit_sequence.hpp"
#include "app/startup/setup_host.hpp"
#include "app/startup/setup_settings.hpp"
#include "app/startup/setup_shortcuts.hpp"
#include "app/startup/setup_triggers.hpp"
#include "app/startup/startup_tasks.hpp"
#include "audio/audio_sinks.hpp"
#include "audio/device_commands.hpp"
#include "commands/command_answer.hpp"
#include "commands/command_request.hpp"
#include "commands/dispatcher.hpp"
#include "commands/front_end_events.hpp"
#include "commands/system_commands.hpp"
#include "config/config_services.hpp"
#include "core/app_state.hpp"
#include "core/config_dir.hpp"
#include "core/private_folders.hpp"
#include "core/provider_manager.hpp"
#include "frontend/generated_context.hpp"
#include "history/history_commands.hpp"
#include "history/history_startup.hpp"
#include "history/pipeline_history.hpp"
#include "input/event_tap.hpp"
#include "input/shortcut_commands.hpp"
#include "input/shortcut_press.hpp"
#include "input/shortcut_registration.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "json/bounded_parse.hpp"
#include "json/writer.hpp"
#include "log/logging_setup.hpp"
#include "pipeline/result_processor_state.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/x11/x11_init.hpp"
#include "platform/linux/x11/x11_input_hub.hpp"
#include "polish/translation_commands.hpp"
#include "realtime/realtime_streaming.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/pipeline_neighbour.hpp"
#include "sessions/session_services.hpp"
#include "styles/pipeline_styles.hpp"
#include "styles/style_commands.hpp"
#include "system/system_commands.hpp"
#include "system/window_commands.hpp"
#include "telemetry/telemetry_commands.hpp"
#include "telemetry/usage_events.hpp"
#include "telemetry/user_stats_store.hpp"
#include "transcription/failed_dictation.hpp"
#include "transcription/local_model_warmup.hpp"
#include "transcription/transcription_neighbour.hpp"
#include "transcription/transcription_system.hpp"
#include "tray/bubble_commands.hpp"
#include "tray/desktop_tray_services.hpp"
#include "tray/pipeline_bubble.hpp"
#include "tray/tray_process.hpp"
#include "windowless_desktop.hpp"

namespace murmurpad::headless {
namespace {

using commands::CommandAnswer;

// Output lines from the reading thread and from the runtime's workers, one whole line at a time.
class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

  // The log console writes to standard output; its lines go to standard error instead, so that
  // standard output keeps only answers and events.
  void move_console_to_stderr() {
    std::fflush(stdout);
    const int answers = ::dup(STDOUT_FILENO);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return;
    if (FILE* out = ::fdopen(answers, "w")) out_ = out;
  }

 private:
  std::mutex mutex_;
  FILE* out_ = stdout;
};

// Counts the requests that were handed over and have not answered yet.
class InFlight {
 public:
  void started() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void finished() {
    std::lock_guard lock(mutex_);
    --count_;
    idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

std::string answer_line(const std::optional<nlohmann::json>& id, const CommandAnswer& answer) {
  std::string line = "{";
  if (id) line += "\"id\":" + json::to_compact(*id) + ",";
  line += answer.ok ? "\"ok\":" : "\"err\":";
  line += answer.json;
  line += "}";
  return line;
}

struct ParsedLine {
  std::string name;
  commands::CommandPayload args;
};

// The request of one input line, or the text of what is wrong with the line. `id` receives the
// line's id as soon as it is known, so that even a refused line is answered with it.
Result<ParsedLine> parse_line(std::string_view text, std::optional<nlohmann::json>& id) {
  json::BoundedParse bounded = json::parse_bounded(text);
  nlohmann::json& line = bounded.value;
  if (line.is_discarded() || !line.is_object()) return fail("Request line is not a JSON object");
  if (line.contains("id")) id = line["id"];
  if (bounded.too_deep) {
    // An id that is itself an array or object may be what was cut short: not the caller's id.
    if (id && id->is_structured()) id.reset();
    return fail(std::string(json::kTooDeepRequest));
  }
  if (!line.contains("cmd") || !line["cmd"].is_string()) {
    return fail("Request line has no text under \"cmd\"");
  }
  ParsedLine parsed{.name = line["cmd"].get<std::string>(), .args = {}};
  auto payload = commands::request_payload(line);
  if (!payload) {
    return fail(payload.error() == commands::BytesPayloadError::not_a_list
                    ? "Request line has no list under \"bytes\""
                    : "Request line has a \"bytes\" entry that is not a byte value");
  }
  parsed.args = std::move(*payload);
  return parsed;
}

void serve(Output& output, InFlight& in_flight, std::string_view text) {
  std::optional<nlohmann::json> id;
  Result<ParsedLine> parsed = parse_line(text, id);
  if (!parsed) {
    output.line(answer_line(id, commands::error_answer(parsed.error())));
    return;
  }
  const std::string name = parsed->name;
  in_flight.started();
  commands::CommandReply reply([&output, &in_flight, id](CommandAnswer answer) {
    output.line(answer_line(id, answer));
    in_flight.finished();
  });
  const bool handed_over =
      commands::invoke_handler(commands::CommandRequest{.name = name,
                                                        .args = std::move(parsed->args),
                                                        .window = "headless",
                                                        .reply = std::move(reply)});
  if (!handed_over) {
    output.line(answer_line(id, commands::error_answer(commands::not_found_text(name))));
    in_flight.finished();
  }
}

// Blocked in every thread from the start (threads inherit the mask), so that only the thread of
// end_on_termination_signal receives them.
sigset_t termination_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

// Waits for SIGTERM or SIGINT, runs the exit sequence and ends the process: a transcription that
// outlived the sequence's bounded wait is not waited for.
void end_on_termination_signal(const app::StartupSeams& seams) {
  std::thread([seams] {
    const sigset_t signals = termination_signals();
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    app::run_exit_sequence(app::backend_exit_steps(seams));
    // Not every stream: the reading thread holds standard input's lock while it waits for a line.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }).detach();
}

// The shortcut list as start-up has it (stored, seeded once, saved back), and on an X display the
// global shortcuts, the trigger manager and the press handling over the sessions.
void start_shortcuts(const core::AppState& state) {
  if (Result<std::filesystem::path> dir = core::resolve_app_config_dir()) {
    if (auto shortcuts = app::prepare_startup_shortcuts(*dir)) {
      state.shortcuts->set(std::move(*shortcuts));
    }
  }
  input::register_shortcut_commands(state);
  (void)input::install_shortcut_press_handler(std::make_shared<input::ShortcutPressHandler>(
      state, sessions::make_trigger_host_services(), runtime::real_clock(),
      runtime::global().executor()));
  if (std::getenv("DISPLAY") == nullptr) return;
  app::start_trigger_manager();
  (void)input::sync_shortcuts(state);
}

int run(bool with_logging) {
  static Output output;
  if (with_logging) {
    output.move_console_to_stderr();
    if (Result<> logging = log::init_logging(); !logging) {
      std::fprintf(stderr, "%s\n", logging.error().c_str());
    }
  }
  core::tidy_private_folders();
  // The start-up tasks the driver runs reach the tray and the sessions through the application's
  // seams.
  (void)tray::install_tray_desktop(windowless_tray_desktop());
  app::StartupSeams seams = app::app_startup_seams();
  add_windowless_seams(seams);
  if (Result<> complete = app::check_startup_seams(seams); !complete) {
    std::fprintf(stderr, "%s\n", complete.error().c_str());
    return 1;
  }
  platform::x11::init_x11_threads();
  platform::init_linux_platform();
  commands::register_system_commands();
  const frontend::GeneratedContext context = frontend::build_generated_context();
  system::register_system_group_commands(app::collect_build_info(context),
                                         context.config.plugins.updater.pubkey);
  // The audio events (levels, mutes, silent recordings, devices) go out as event lines, as the
  // application sends them to its pages.
  audio::install_audio_event_sink(std::make_shared<audio::FrontEndAudioEvents>());
  audio::register_device_commands();
  polish::register_translation_commands();
  styles::register_style_commands();
  core::initialize_provider_manager(core::ProviderManagerHost{
      runtime::global().executor(), {}, transcription::warm_up_local_model});
  const core::AppState state = core::create_app_state(telemetry::make_user_stats_store());
  system::set_system_app_state(state);
  // The settings as start-up reads them; the driver is the pages' one window.
  (void)app::load_startup_provider(state);
  app::load_startup_settings(state);
  config::ConfigServices config_services = config::desktop_config_services(state);
  config_services.main_window_exists = [] { return true; };
  config::register_config_commands(std::move(config_services));
  const std::shared_ptr<tray::DesktopBubble> bubble = windowless_bubble();
  sessions::init_session_pool_with_pipeline(
      state,
      transcription::make_transcription_service(transcription::global_transcription_manager()),
      realtime::make_realtime_sessions(state), windowless_tray(), bubble);
  // The application's directories; events go to standard output like every other event.
  const auto host = std::make_shared<app::AppHost>();
  app::install_pipeline_neighbours(state, host, bubble);
  tray::install_transcription_update_forwarder();
  sessions::register_recording_commands();
  transcription::register_failed_dictation_commands();
  tray::set_tray_host(
      state, tray::make_desktop_tray_services(
                 {.trigger_frontend_update_check = system::trigger_frontend_update_check}));
  tray::register_bubble_commands(state);
  (void)runtime::block_on(transcription::global_transcription_manager().initialize());
  start_shortcuts(state);
  history::start_history(host, host);
  commands::set_event_sink([](std::string_view name, std::string_view payload) {
    output.line("{\"event\":" + json::quote(name) + ",\"payload\":" + std::string(payload) + "}");
  });
  // The statistics start-up against this HOME, announcing through the same event lines, and the
  // analytics start-up.
  telemetry::register_telemetry_commands({.state = state, .refresh_tray = {}});
  (void)runtime::block_on(app::attach_stats_emitter(state.user_stats, host));
  (void)runtime::block_on(app::init_user_stats(
      app::StartupTaskContext{.state = state, .seams = seams, .clock = &runtime::real_clock()},
      host));
  (void)runtime::block_on(telemetry::init_analytics(app::collect_build_info(context).app_version));
  if (Result<> wired = app::check_installed_hooks(); !wired) {
    std::fprintf(stderr, "%s\n", wired.error().c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  end_on_termination_signal(seams);
  InFlight in_flight;
  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    serve(output, in_flight, text);
  }
  in_flight.wait_idle();
  // The application's exit steps without windows: among them, a capture stream that a recording
  // left open is stopped before the process ends.
  app::run_exit_sequence(app::backend_exit_steps(seams));
  input::stop_trigger_hooks();
  platform::x11::stop_x11_input_hooks();
  runtime::global().shutdown();
  return 0;
}

}  // namespace
}  // namespace murmurpad::headless

// --with-logging sets logging up as the application does (console and daily file). Any other
// argument only prints the usage: the driver boots the back end in the caller's home, so it must
// not start on an option it does not know.
int main(int argc, char** argv) {
  bool with_logging = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--with-logging") {
      with_logging = true;
      continue;
    }
    const bool asked = argument == "--help" || argument == "-h";
    (asked ? std::cout : std::cerr)
        << "usage: murmurpad-headless [--with-logging]\n"
           "Reads one JSON request per line on standard input and answers one line each.\n";
    return asked ? 0 : 2;
  }
  const sigset_t signals = murmurpad::headless::termination_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return murmurpad::headless::run(with_logging);
}

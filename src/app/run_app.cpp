#include "app/run_app.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_startup_seams.hpp"
#include "app/build_info.hpp"
#include "app/command_line.hpp"
#include "app/installed_hooks.hpp"
#include "app/second_instance.hpp"
#include "app/startup/app_exit_steps.hpp"
#include "app/startup/dotenv.hpp"
#include "app/startup/run_events.hpp"
#include "app/startup/setup_app.hpp"
#include "autostart/launch_at_login.hpp"
#include "commands/system_commands.hpp"
#include "core/app_state.hpp"
#include "host/bridge.hpp"
#include "host/configured_windows.hpp"
#include "host/gtk_application.hpp"
#include "host/log_targets.hpp"
#include "host/toolkit_desktop.hpp"
#include "host/window_operations.hpp"
#include "input/remote_commands.hpp"
#include "log/log.hpp"
#include "log/logging_setup.hpp"
#include "output/gtk_clipboard.hpp"
#include "output/permissions_tab.hpp"
#include "platform/linux/desktop/toolkit_backend.hpp"
#include "platform/linux/desktop/toolkit_factories.hpp"
#include "platform/linux/linux_platform.hpp"
#include "plugins/builtins.hpp"
#include "plugins/dialog.hpp"
#include "plugins/notification.hpp"
#include "plugins/process.hpp"
#include "runtime/panic.hpp"
#include "styles/gtk_icon_lookup.hpp"
#include "system/bubble_debug_window.hpp"
#include "system/system_commands.hpp"
#include "system/system_desktop.hpp"
#include "system/window_theme.hpp"
#include "telemetry/user_stats_store.hpp"
#include "tray/toolkit_tray.hpp"

namespace murmurpad::app {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextBuild {
  std::optional<frontend::GeneratedContext> context;
  std::string failure;
};

void* build_context(void* data) {
  set_current_thread_name("generated-context");
  auto* build = static_cast<ContextBuild*>(data);
  try {
    build->context.emplace(frontend::build_generated_context());
  } catch (const std::exception& error) {
    build->failure = error.what();
  } catch (...) {
    build->failure = "unknown error";
  }
  return nullptr;
}

// The context is built on a thread with a large stack of its own; the main thread waits for it.
frontend::GeneratedContext build_context_on_own_thread() {
  ContextBuild build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_context, &build);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(created));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!build.context) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n",
                 build.failure.c_str());
    std::exit(101);
  }
  return std::move(*build.context);
}

// Before logging exists the log facade only reaches standard error at some levels, so a start
// failure is written there as well.
void report_start_failure(const std::string& text) {
  log::error(host::kAppShellTarget, text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void register_plugins(const frontend::GeneratedContext& context) {
  plugins::register_builtin_plugins(context);
  plugins::register_dialog_plugin();
  plugins::register_process_plugin();
  autostart::register_autostart_plugin();
  plugins::register_notification_plugin();
  host::register_window_operations();
  host::register_event_operations();
  commands::register_system_commands();
  system::register_system_group_commands(collect_build_info(context),
                                         context.config.plugins.updater.pubkey);
}

// A termination request from the session (log-out, kill) quits like the tray's Quit, so the
// exit sequence runs.
gboolean on_termination_signal(gpointer) {
  host::quit_application();
  return G_SOURCE_CONTINUE;
}

}  // namespace

Result<int> build_and_run_app(frontend::GeneratedContext context, int argc, char** argv,
                              AppOptions options) {
  DotenvOutcome dotenv = load_dotenv_from_working_directory();
  register_plugins(context);
  StartupSeams seams = app_startup_seams();
  seams.output.show_permissions_tab = output::show_permissions_tab;
  if (options.adjust_seams) options.adjust_seams(seams);
  if (Result<> complete = check_startup_seams(seams); !complete) {
    return fail(complete.error());
  }
  const SetupContext setup{
      .state = core::create_app_state(telemetry::make_user_stats_store()),
      .seams = seams,
      .build = collect_build_info(context),
      .dotenv = std::move(dotenv),
  };
  system::set_system_app_state(setup.state);

  std::optional<std::string> build_error;
  bool set_up = false;
  int setup_status = 0;
  host::ApplicationHooks hooks;
  hooks.started = [&] {
    host::install_window_event_sink();
    g_unix_signal_add(SIGTERM, on_termination_signal, nullptr);
    g_unix_signal_add(SIGINT, on_termination_signal, nullptr);
    if (auto windows = host::create_configured_windows(context.config, context.default_window_icon);
        !windows) {
      build_error = windows.error();
      host::quit_application();
      return;
    }
    Result<> ready = setup_app(setup);
    // Every subsystem is wired by now: a hook left out stops the start before a user meets it.
    if (ready) ready = check_installed_hooks();
    if (!ready) {
      report_start_failure("Failed to setup app: " + ready.error());
      setup_status = 1;
      host::quit_application();
      return;
    }
    set_up = true;
  };
  hooks.activated_by_second_instance = handle_second_instance;
  for (const input::RemoteCommandInfo& info : input::remote_commands()) {
    hooks.remote_actions.emplace_back(info.name);
  }
  hooks.remote_action = [](const std::string& name) {
    if (auto command = input::find_remote_command(name)) input::run_remote_command(*command);
  };
  const int status = host::run_application(argc, argv, std::move(hooks));
  if (build_error) return fail(*build_error);
  if (set_up) {
    handle_run_event(RunEventContext{.state = setup.state, .exit_steps = app_exit_steps(seams)},
                     RunEvent::Exit);
  } else {
    log::flush_log_writer();
  }
  return setup_status != 0 ? setup_status : status;
}

// The windows, the tray, the clipboard and the icons of the code outside the window code: the
// toolkit's, before anything reaches them.
void install_toolkit_desktop() {
  (void)host::install_desktop(host::toolkit_desktop());
  (void)tray::install_tray_desktop(tray::toolkit_tray_desktop());
  (void)output::install_clipboard(output::gtk_clipboard());
  (void)styles::install_icon_lookup(styles::gtk_icon_lookup());
  (void)system::install_system_desktop(
      system::SystemDesktop{.show_bubble_for_debug = system::show_bubble_for_debug,
                            .apply_window_theme = system::apply_window_theme});
}

// The process ends at once: work that outlived its bounded wait at exit (a slow transcription
// shut-down) is not waited for, and nothing is torn down under threads that still run.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// What the command line asks for that ends the program before anything starts: its exit
// status, or nothing when the application is to run.
std::optional<int> answer_command_line(const CommandLine& line) {
  switch (line.kind) {
    case CommandLine::Kind::Run:
      return std::nullopt;
    case CommandLine::Kind::Help:
      std::fputs(help_text().c_str(), stdout);
      return 0;
    case CommandLine::Kind::Version:
      std::printf("Murmurpad %s\n", std::string(frontend::application_version_text()).c_str());
      return 0;
    case CommandLine::Kind::Remote: {
      const std::string_view name =
          input::remote_commands()[static_cast<std::size_t>(*line.remote)].name;
      Result<> sent = host::send_remote_action(name);
      if (sent) return 0;
      std::fprintf(stderr, "murmurpad: %s\n", sent.error().c_str());
      return 1;
    }
    case CommandLine::Kind::Refused:
      std::fprintf(stderr, "%s\nTry 'murmurpad --help'.\n", line.refusal.c_str());
      return kUsageStatus;
  }
  return std::nullopt;
}

void run_app(int argc, char** argv, AppOptions options) {
  const CommandLine line = parse_command_line(argc, argv);
  if (std::optional<int> answered = answer_command_line(line)) end_process(*answered);
  // The toolkit sees only the options it is to act on.
  std::vector<char*> toolkit_argv{argv[0]};
  std::string silent = "--silent";
  if (line.silent) toolkit_argv.push_back(silent.data());
  toolkit_argv.push_back(nullptr);
  // The Linux services (sound, permissions, the active window, screens, text input) in place of
  // the fallback table, before anything asks for one.
  platform::init_linux_platform(platform::desktop::toolkit_factories());
  platform::desktop::choose_toolkit_backend();
  install_toolkit_desktop();
  frontend::GeneratedContext context = build_context_on_own_thread();
  Result<int> status =
      build_and_run_app(std::move(context), static_cast<int>(toolkit_argv.size() - 1),
                        toolkit_argv.data(), std::move(options));
  if (!status) {
    report_start_failure("Failed to start Murmurpad: " + status.error());
    log::flush_log_writer();
    end_process(1);
  }
  // A restart asked for by the pages starts the program again in place of this process.
  plugins::restart_if_requested(argv);
  end_process(*status);
}

}  // namespace murmurpad::app

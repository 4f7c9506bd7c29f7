/*
 * Translates the tray's requests into calls on the recording, configuration, output, telemetry and
 * desktop modules. The recording environment and the desktop are looked up anew at each call, so
 * the object holds no state but its hooks, and several methods must answer for the case that
 * either is absent. Usage reports and the quit question run as detached tasks. The question
 * travels from the tray's executor to the blocking pool, from there to the main thread, and back
 * to answer_quit_confirmation.
 */
#include "tray/desktop_tray_services.hpp"

#include "commands/front_end_events.hpp"
#include "config/language_saves.hpp"
#include "config/provider_switch.hpp"
#include "host/desktop.hpp"
#include "host/event_names.hpp"
#include "log/log.hpp"
#include "output/focus_monitor.hpp"
#include "output/text_injection.hpp"
#include "plugins/opener.hpp"
#include "polish/translation_commands.hpp"
#include "runtime/blocking.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/panic.hpp"
#include "runtime/task.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/recording_queries.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "telemetry/achievement_notifications.hpp"
#include "telemetry/usage_events.hpp"
#include "tray/queue_monitor.hpp"
#include "tray/tray_actions.hpp"
#include "tray/tray_desktop.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::tray {

namespace {

// The usage report of a tray action: the PostHog event "tray action" with the action and its
// outcome among the properties, then the GA4 event. Neither outcome is reported back.
asio::awaitable<void> report_tray_action(std::string action, bool success,
                                         nlohmann::json parameters) {
  // Anything but an object is replaced by an empty one, as adding a string key to a JSON array or
  // number throws. A key "action" or "success" already in the parameters is overwritten.
  nlohmann::json properties = parameters.is_object() ? parameters : nlohmann::json::object();
  properties["action"] = action;
  properties["success"] = success;
  telemetry::Ga4Event event{.name = "tray action", .params = std::move(properties)};
  (void)co_await telemetry::send_posthog_event(std::move(event));
  // The properties took copies of the action and the parameters, so both can be moved from here
  // on. Parameters that are no object, null included, go out as no extra at all.
  std::optional<nlohmann::json> extra;
  if (parameters.is_object()) extra = std::move(parameters);
  (void)co_await telemetry::track_tray_action(std::move(action), success, std::move(extra));
}

// For commands whose success text the tray has no use for: the text is dropped, the error kept.
Result<> drop_value(const Result<std::string>& answer) {
  if (!answer) return fail(answer.error());
  return {};
}

// The blocking part: waits on the pool while the dialog runs on the main thread. A type of its
// own, made before the co_await: g++ 12 frees a capturing lambda's copy made inside a coroutine
// twice.
class QuitQuestion {
 public:
  explicit QuitQuestion(core::QuitConfirmationTexts texts) : texts_(std::move(texts)) {}
  // The dialog may read the texts by reference, as this call waits for it and the member outlives
  // the wait. A question that could not be put gives the same empty answer as a dialog left
  // without a choice.
  std::optional<std::string> operator()() const {
    const core::QuitConfirmationTexts& texts = texts_;
    return runtime::query_on_main<std::optional<std::string>>(
               [&texts] { return tray_desktop().ask_quit_confirmation(texts); })
        .value_or(std::nullopt);
  }

 private:
  core::QuitConfirmationTexts texts_;
};

// The parameters are taken by value because the task is detached and outlives its caller. The
// question works on a copy of the texts, as the originals are needed again with the answer. If the
// pool fails to run it, that counts as no answer.
asio::awaitable<void> quit_confirmation_task(TrayActionsRef actions,
                                             core::QuitConfirmationTexts texts) {
  QuitQuestion question(texts);
  auto answer = co_await runtime::run_blocking(std::move(question));
  answer_quit_confirmation(*actions, texts, answer ? *answer : std::nullopt);
}

class DesktopTrayServices final : public TrayServices {
 public:
  explicit DesktopTrayServices(DesktopTrayHooks hooks) : hooks_(std::move(hooks)) {}

  // Any one of three sources is enough: the capture flag, a recording session in the pool, or the
  // environment's state. Before the environment exists, the first two decide alone.
  bool is_recording_active() override {
    const auto env = sessions::find_recording_environment();
    return sessions::capture_flag() || sessions::global_session_pool().has_recording_session() ||
           (env && sessions::is_recording_active(env->state));
  }
  bool is_processing_active() override {
    return sessions::global_session_pool().any_in_state(sessions::SessionState::Processing);
  }
  asio::awaitable<Result<>> toggle_recording() override {
    co_return drop_value(
        co_await sessions::toggle_recording(sessions::recording_environment(), "tray"));
  }
  asio::awaitable<Result<>> stop_recording_if_active() override {
    co_return drop_value(
        co_await sessions::stop_recording_if_active(sessions::recording_environment()));
  }
  asio::awaitable<Result<>> cancel_current_recording() override {
    Result<std::string> cancelled =
        co_await sessions::cancel_current_recording(sessions::recording_environment());
    if (!cancelled) co_return fail(cancelled.error());
    co_return Result<>();
  }
  asio::awaitable<Result<std::string>> retranscribe_last_audio(std::optional<std::string> provider,
                                                               float temperature) override {
    co_return co_await sessions::retranscribe_last_audio_unified(sessions::recording_environment(),
                                                                 provider, temperature);
  }
  // There is no co_await here: the save runs to its end on the thread that resumed the coroutine,
  // as do the two language saves below.
  asio::awaitable<Result<>> save_api_provider(std::string provider) override {
    co_return config::switch_transcription_provider(provider, std::nullopt, nullptr);
  }
  asio::awaitable<Result<>> save_input_language(std::string code) override {
    co_return config::save_input_language(code, nullptr);
  }
  asio::awaitable<Result<>> save_translation_target_language(std::string code) override {
    co_return drop_value(polish::save_translation_target_language(code));
  }
  asio::awaitable<Result<>> trigger_frontend_update_check() override {
    co_return co_await hooks_.trigger_frontend_update_check();
  }
  // Returns without waiting for the report; the moved arguments live on in the coroutine.
  void track_tray_action(std::string action, bool success, nlohmann::json parameters) override {
    runtime::spawn_detached(runtime::global().executor(),
                            report_tray_action(std::move(action), success, std::move(parameters)));
  }
  // Statistics that are not there yet are an error rather than an empty list, so the caller can
  // tell "too early" from "nothing new".
  asio::awaitable<Result<std::vector<std::string>>> consume_pending_achievements() override {
    const auto env = sessions::find_recording_environment();
    if (!env || !env->state.user_stats) co_return fail("The statistics are not loaded yet");
    co_return co_await telemetry::consume_pending_achievements(*env->state.user_stats);
  }
  // The same actions object lends the executor for the task and later receives the answer.
  void run_quit_confirmation_dialog(core::QuitConfirmationTexts texts) override {
    TrayActionsRef actions = tray_actions();
    runtime::spawn_detached(actions->executor, quit_confirmation_task(actions, std::move(texts)));
  }
  bool has_pending_output() override { return output::has_pending_output(); }
  asio::awaitable<Result<>> inject_text(std::string text) override {
    // The closure is a named local made before the co_await, for the g++ 12 reason given at
    // QuitQuestion.
    auto type = [text] { return output::inject_text(text, true); };
    auto typed = co_await runtime::run_blocking(std::move(type));
    // Two results are nested: the outer one tells whether the pool ran the job, the inner one how
    // the typing went. Both errors reach the caller.
    if (!typed) co_return fail(typed.error());
    co_return *typed;
  }
  asio::awaitable<Result<>> hide_bubble(std::string reason) override {
    co_return co_await sessions::recording_environment()->bubble->hide_floating_bubble(
        std::move(reason));
  }
  // False also stands for "no desktop installed" and for a main thread that gave no answer within
  // 500 ms.
  bool main_window_exists() override {
    const host::Desktop* desktop = host::installed_desktop();
    if (desktop == nullptr) return false;
    return runtime::query_on_main<bool>([desktop] { return desktop->window_exists("main"); },
                                        std::chrono::milliseconds(500))
        .value_or(false);
  }
  Result<> show_main_window() override {
    const host::Desktop* desktop = host::installed_desktop();
    if (desktop == nullptr) return fail("Main window not found");
    return desktop->show_and_focus_window("main");
  }
  // The name is checked before the desktop is looked up, so a bad name fails even when there is no
  // desktop to send to.
  Result<> emit_to_main_window(std::string event, nlohmann::json payload) override {
    if (!host::is_valid_event_name(event)) return fail("invalid event name: " + event);
    if (const host::Desktop* desktop = host::installed_desktop()) {
      desktop->emit_to_window("main", event, payload.dump());
    }
    return {};
  }
  Result<> emit_event(std::string event, nlohmann::json payload) override {
    if (!host::is_valid_event_name(event)) return fail("invalid event name: " + event);
    commands::emit_event(event, payload);
    return {};
  }
  Result<> open_url(std::string url) override { return plugins::open_with_default_handler(url); }
  // The exit code is not used. Success tells only that the quit was handed to the main thread, not
  // that the program has ended.
  Result<> exit_application(int) override {
    if (const host::Desktop* desktop = host::installed_desktop()) {
      runtime::run_on_main(desktop->quit_application);
    }
    return {};
  }
  // The namespace is needed: the bare name would find this very method and recurse without end.
  void stop_queue_monitor() override { tray::stop_queue_monitor(); }

 private:
  // Its function is never empty, as make_desktop_tray_services checks it before the object is
  // built.
  DesktopTrayHooks hooks_;
};

}  // namespace

// The check comes before the move, while the hook is still in place. Without it an empty
// std::function would throw only later, at the first update check asked for from the tray.
std::shared_ptr<TrayServices> make_desktop_tray_services(DesktopTrayHooks hooks) {
  if (!hooks.trigger_frontend_update_check) {
    panic("The tray's services need the update check of the front end");
  }
  return std::make_shared<DesktopTrayServices>(std::move(hooks));
}

}  // namespace murmurpad::tray

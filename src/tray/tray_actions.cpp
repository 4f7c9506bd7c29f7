/*
 * Turns menu item ids and the item's click into calls on the services and the shell tray.
 * handle_tray_menu_event lets exact_action match whole ids first, then tries the prefixes that
 * carry a provider or a language code. Short actions run in place; those that wait are spawned as
 * detached coroutines, each of which logs its own failure because no caller awaits it. Quitting
 * either asks for a confirmation, whose answer answer_quit_confirmation carries out, or goes
 * straight on to request_app_exit.
 */
#include "tray/tray_actions.hpp"

#include <algorithm>

#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/current_api_provider.hpp"
#include "core/ui_language.hpp"
#include "host/app_exiting.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "telemetry/achievement_notifications.hpp"
#include "unicode/text.hpp"

namespace murmurpad::tray {
namespace {

constexpr std::string_view kTarget = kShellTrayTarget;

// The temperature widened as the usage reports carry it (0.30000001192092896).
double reported_temperature() {
  return static_cast<double>(kRetranscribeTemperature);
}

// An action without parameters sends an empty JSON object; a default-constructed json would be
// null instead.
void report(const TrayActions& actions, std::string action, bool success,
            nlohmann::json parameters = nlohmann::json::object()) {
  actions.services->track_tray_action(std::move(action), success, std::move(parameters));
}

bool recording_active(const TrayActions& actions) {
  return actions.services->is_recording_active();
}

// Returns whether the window was shown. A missing window gives false without a log line even with
// `log_failure`, which covers a failed show only.
bool show_main_window(const TrayActions& actions, bool log_failure) {
  if (!actions.services->main_window_exists()) return false;
  if (Result<> shown = actions.services->show_main_window(); !shown) {
    if (log_failure) log::error(kTarget, "Failed to show window: " + shown.error());
    return false;
  }
  return true;
}

bool open_page(const TrayActions& actions, const std::string& url, std::string_view failure) {
  Result<> opened = url.starts_with("https://")
                        ? actions.services->open_url(url)
                        : Result<>(fail("refused a page address that is not https: " + url));
  if (!opened) log::error(kTarget, std::string(failure) + opened.error());
  return opened.has_value();
}

// The task takes the shared pointer by value, so the coroutine frame keeps the actions alive after
// the menu handler has returned; a reference parameter could dangle at the first wait. The tasks
// below do the same.
asio::awaitable<void> start_task(TrayActionsRef actions) {
  Result<> done = co_await actions->services->toggle_recording();
  if (!done) log::error(kTarget, "Failed to start recording: " + done.error());
  report(*actions, "toggle_recording", done.has_value(), nlohmann::json{{"state", "start"}});
}

// Reports under the same name as start_task; the state parameter tells the two apart.
asio::awaitable<void> stop_task(TrayActionsRef actions) {
  Result<> done = co_await actions->services->stop_recording_if_active();
  if (!done) log::error(kTarget, "Failed to stop recording: " + done.error());
  report(*actions, "toggle_recording", done.has_value(), nlohmann::json{{"state", "stop"}});
}

asio::awaitable<void> cancel_task(TrayActionsRef actions) {
  Result<> done = co_await actions->services->cancel_current_recording();
  if (!done) log::error(kTarget, "Failed to cancel recording: " + done.error());
  report(*actions, "cancel_recording", done.has_value());
}

// The click's own stop: a failure is logged as in stop_task, but no menu action is reported.
asio::awaitable<void> click_stop_task(TrayActionsRef actions) {
  Result<> done = co_await actions->services->stop_recording_if_active();
  if (!done) log::error(kTarget, "Failed to stop recording: " + done.error());
}

asio::awaitable<void> update_check_task(TrayActionsRef actions) {
  Result<> done = co_await actions->services->trigger_frontend_update_check();
  if (done) {
    log::info(kTarget, "Triggered frontend update check");
  } else {
    log::error(kTarget, "Failed to trigger frontend update check: " + done.error());
  }
  report(*actions, "check_updates", done.has_value());
}

// The reported length is in bytes, as std::string counts them: an "é" encoded in two bytes adds 2.
// A failure is reported without a length.
asio::awaitable<void> paste_task(TrayActionsRef actions) {
  Result<std::string> pasted =
      co_await paste_last_transcription_result(actions->services, actions->state);
  if (pasted) {
    // The length only: the text is the user's dictation.
    log::info(kTarget, "✅ Pasted last result",
              {{"message_length", std::to_string(pasted->size())}});
    report(*actions, "paste_last_result", true, nlohmann::json{{"message_length", pasted->size()}});
  } else {
    log::error(kTarget, "❌ Failed to paste last result: " + pasted.error());
    report(*actions, "paste_last_result", false);
  }
}

// Without a provider the service gets nullopt, the log says "current", and the report has its own
// name and no provider parameter. The service gets the temperature as a float, the report gets it
// widened to double.
asio::awaitable<void> retranscribe_task(TrayActionsRef actions,
                                        std::optional<std::string> provider) {
  Result<std::string> text =
      co_await actions->services->retranscribe_last_audio(provider, kRetranscribeTemperature);
  const std::string shown = provider.value_or("current");
  if (text) {
    log::info(kTarget,
              provider ? "✅ Re-transcription completed"
                       : "✅ Re-transcription with current provider completed",
              {{"provider", shown}, {"result_length", std::to_string(text->size())}});
  } else {
    log::error(
        kTarget,
        provider ? "❌ Re-transcription failed" : "❌ Re-transcription with current provider failed",
        {{"provider", shown}, {"error", text.error()}});
  }
  if (provider) {
    report(*actions, "retranscribe_provider", text.has_value(),
           nlohmann::json{{"provider", *provider}, {"temperature", reported_temperature()}});
  } else {
    report(*actions, "retranscribe_current", text.has_value(),
           nlohmann::json{{"temperature", reported_temperature()}});
  }
}

// The provider is an owned string because the menu id it was cut from is only a view, which need
// not outlive the handler. It is reported whether or not the save succeeded.
asio::awaitable<void> select_provider_task(TrayActionsRef actions, std::string provider) {
  Result<> saved = co_await actions->services->save_api_provider(provider);
  if (saved) {
    log::info(kTarget, "✅ Provider changed via tray to: " + provider);
  } else {
    log::error(kTarget, "❌ Failed to change provider " + provider + " via tray: " + saved.error());
  }
  report(*actions, "select_provider", saved.has_value(), nlohmann::json{{"provider", provider}});
}

// The two language saves share their shape: save, rebuild the menu, tell the main window.
struct LanguageSave {
  // True saves the translation target language, false the input language; the log texts, the event
  // and the report name follow it.
  bool target = false;
  std::string code;
};

asio::awaitable<void> select_language_task(TrayActionsRef actions, LanguageSave save) {
  Result<> saved;
  if (save.target) {
    saved = co_await actions->services->save_translation_target_language(save.code);
  } else {
    saved = co_await actions->services->save_input_language(save.code);
  }
  // After a failed save the menu and the window are left as they are, and only the log and the
  // report tell of it.
  if (saved) {
    log::info(kTarget, (save.target ? "✅ Translation target language changed to: "
                                    : "✅ Input language changed to: ") +
                           save.code);
    // The recording state is read after the save, since a recording may have started or ended
    // while the task waited.
    actions->shell->schedule_tray_menu_update(recording_active(*actions), false);
    // The event is a courtesy to an existing window: a failed send is ignored, and the report
    // still speaks for the save alone.
    if (actions->services->main_window_exists()) {
      (void)actions->services->emit_to_main_window(
          save.target ? "target-language-changed" : "input-language-changed",
          nlohmann::json{{"language", save.code}});
    }
  } else {
    log::error(kTarget, (save.target ? "❌ Failed to change translation target language: "
                                     : "❌ Failed to change input language: ") +
                            saved.error());
  }
  report(*actions, save.target ? "select_target_language" : "select_input_language",
         saved.has_value(), nlohmann::json{{"language", save.code}});
}

asio::awaitable<void> achievements_task(TrayActionsRef actions) {
  Result<std::vector<std::string>> ids = co_await actions->services->consume_pending_achievements();
  if (!ids) {
    log::error(kTarget, "Failed to consume pending achievements: " + ids.error());
    co_return;
  }
  // Nothing was consumed, so neither the state nor the tray needs a change.
  if (ids->empty()) co_return;
  telemetry::remove_pending_achievements(actions->state, *ids);
  // The redraw keeps what the tray shows now: a recording or a transcription goes on.
  const bool recording = recording_active(*actions);
  // Menu and icon get the same `recording` value, read once, so the two cannot disagree.
  actions->shell->schedule_tray_menu_update(recording, false);
  TrayIconRequest request;
  request.recording = recording;
  request.transcribing = actions->services->is_processing_active();
  actions->shell->schedule_tray_icon_update(request);
}

// Detached: the caller goes on at once and gets no result, so a task has to log and report for
// itself.
void spawn(const TrayActions& actions, asio::awaitable<void> task) {
  runtime::spawn_detached(actions.executor, std::move(task));
}

// Asks first only when the memory release is off and the provider is Local. A directory that
// cannot be resolved or a setting that cannot be read counts as off. A provider that cannot be
// read does not count as Local, so the application then quits without asking.
void quit(const TrayActionsRef& actions) {
  Result<std::filesystem::path> dir = core::resolve_app_config_dir();
  const bool auto_release =
      dir && core::read_boolean_setting(*dir, core::BooleanSetting::auto_release_local_model_memory)
                 .value_or(false);
  if (!auto_release) {
    Result<core::ApiProvider> provider = core::get_api_provider_from_state_or_file();
    if (provider && *provider == core::ApiProvider::Local) {
      // No report yet, because the user may still cancel; answer_quit_confirmation reports the
      // outcome.
      actions->services->run_quit_confirmation_dialog(core::quit_confirmation_texts());
      return;
    }
  }
  // The report is handed over before the shutdown begins.
  report(*actions, "quit", true);
  request_app_exit(*actions);
}

}  // namespace

// The buttons are told apart by their wording, so `texts` must be the ones the dialog showed. An
// empty optional equals no string, so a dialog closed without a choice lands in the last branch
// and the application keeps running.
void answer_quit_confirmation(const TrayActions& actions, const core::QuitConfirmationTexts& texts,
                              const std::optional<std::string>& answer) {
  if (answer == texts.enable_and_quit) {
    // A failed write does not hold the quit back: the setting simply stays off.
    if (Result<std::filesystem::path> dir = core::resolve_app_config_dir()) {
      (void)core::write_boolean_setting(*dir, core::BooleanSetting::auto_release_local_model_memory,
                                        true);
    }
    report(actions, "quit_enable_auto_release", true);
    request_app_exit(actions);
  } else if (answer == texts.just_quit) {
    report(actions, "quit", true);
    request_app_exit(actions);
  } else {
    report(actions, "quit_cancelled", true);
  }
}

namespace {

// Matches whole ids only. `handled` is set to true up front, so the branches that return early
// still keep the caller from trying the prefixes; only the final else can take it back.
void exact_action(const TrayActionsRef& actions, std::string_view id, bool& handled) {
  handled = true;
  const std::string language = core::current_ui_language();
  if (id == "show" || id == "show_settings") {
    if (!actions->services->main_window_exists()) return;
    report(*actions, "show_settings", show_main_window(*actions, true));
  } else if (id == "quit") {
    quit(actions);
  } else if (id == "home") {
    (void)show_main_window(*actions, false);
    report(*actions, "home", true);
  } else if (id == "start") {
    // Decided when the item is chosen, not when the task runs: the same item stops a running
    // recording and starts one otherwise.
    if (recording_active(*actions)) {
      spawn(*actions, stop_task(actions));
    } else {
      spawn(*actions, start_task(actions));
    }
  } else if (id == "cancel") {
    spawn(*actions, cancel_task(actions));
  } else if (id == "discord") {
    // The page is opened while the arguments of report are evaluated, so its outcome is known
    // before the report is sent.
    report(*actions, "discord",
           open_page(*actions, actions->pages.discord, "Failed to open Discord invite link: "),
           nlohmann::json{{"language", language}, {"channel", "discord"}});
  } else if (id == "wechat_group") {
    report(*actions, "wechat_group",
           open_page(*actions, actions->pages.wechat_group, "Failed to open WeChat group link: "),
           nlohmann::json{{"language", language}, {"channel", "wechat"}});
  } else if (id == "open_support") {
    // Matches by prefix, so "zh" and a regional form such as "zh-TW" both get the Chinese page,
    // and other languages get the general one.
    const std::string& url =
        language.starts_with("zh") ? actions->pages.support_chinese : actions->pages.support;
    report(*actions, "open_support", open_page(*actions, url, "Failed to open support URL: "),
           nlohmann::json{{"language", language}});
  } else if (id == "shortcuts") {
    if (actions->services->main_window_exists()) {
      (void)show_main_window(*actions, false);
      (void)actions->services->emit_event("open-shortcuts", nullptr);
    }
    report(*actions, "open_shortcuts", true);
  } else if (id == "show_history") {
    if (!actions->services->main_window_exists()) return;
    bool ok = show_main_window(*actions, true);
    // Sent even if the window could not be shown. Either failure makes the report a failure.
    if (Result<> sent = actions->services->emit_event("show-history", nullptr); !sent) {
      log::error(kTarget, "Failed to emit show-history event: " + sent.error());
      ok = false;
    }
    report(*actions, "show_history", ok);
  } else if (id == "check_updates") {
    spawn(*actions, update_check_task(actions));
  } else if (id == "show_achievements") {
    bool ok = show_main_window(*actions, true);
    if (Result<> sent = actions->services->emit_event("show-achievements", nullptr); !sent) {
      log::error(kTarget, "Failed to emit show-achievements event: " + sent.error());
      ok = false;
    }
    // Consuming the pending achievements goes on separately, so `ok` speaks for the window and the
    // event only.
    spawn(*actions, achievements_task(actions));
    report(*actions, "show_achievements", ok);
  } else if (id == "paste_last_result") {
    spawn(*actions, paste_task(actions));
  } else if (id == "retranscribe_current") {
    spawn(*actions, retranscribe_task(actions, std::nullopt));
  } else {
    // The disabled entry counts as handled although nothing is done. Otherwise the "retranscribe_"
    // prefix would match it and start a re-transcription with the provider "current_disabled".
    handled = id == "retranscribe_current_disabled";
  }
}

}  // namespace

TrayPages default_tray_pages() {
  return TrayPages{
      .discord = MURMURPAD_DISCORD_URL,
      .wechat_group = MURMURPAD_WECHAT_GROUP_URL,
      .support_chinese = MURMURPAD_SUPPORT_ZH_URL,
      .support = MURMURPAD_SUPPORT_URL,
  };
}

// Whole ids must come before prefixes: "retranscribe_current" also begins with "retranscribe_" and
// would otherwise be taken for a provider named "current". An id that matches neither way is
// ignored.
void handle_tray_menu_event(const TrayActionsRef& actions, std::string_view id) {
  bool handled = false;
  exact_action(actions, id, handled);
  if (handled) return;
  // The part of the id after the prefix, as an owned copy that a task can keep, or none when the
  // id does not begin with it.
  auto rest = [&](std::string_view prefix) -> std::optional<std::string> {
    if (!id.starts_with(prefix)) return std::nullopt;
    return std::string(id.substr(prefix.size()));
  };
  // The prefixes are tested at the start of the id, so "target_lang_ja" is not caught by "lang_":
  // it fails the first three tests and gives "ja" in the last. "lang_en" gives "en" in the third.
  if (auto provider = rest("retranscribe_")) {
    spawn(*actions, retranscribe_task(actions, *provider));
  } else if (auto selected = rest("provider_select_")) {
    spawn(*actions, select_provider_task(actions, *selected));
  } else if (auto input = rest("lang_")) {
    spawn(*actions, select_language_task(actions, LanguageSave{false, *input}));
  } else if (auto target = rest("target_lang_")) {
    spawn(*actions, select_language_task(actions, LanguageSave{true, *target}));
  }
}

// The check comes before the spawn, so a click while nothing is recorded starts no task.
void handle_tray_click(const TrayActionsRef& actions) {
  if (recording_active(*actions)) spawn(*actions, click_stop_task(actions));
}

// The exiting flag is set first, so code that reads it while the monitor stops and the tray is
// reset already sees the exit. The exit itself comes last, and an error here means that it could
// not be scheduled.
void request_app_exit(const TrayActions& actions) {
  host::set_app_exiting();
  actions.services->stop_queue_monitor();
  actions.shell->reset_tray_state();
  if (Result<> posted = actions.services->exit_application(0); !posted) {
    log::error(kTarget, "Failed to schedule main-thread task: " + posted.error());
  }
}

// Both parameters are taken by value, so the coroutine keeps the services and its own copy of the
// state across its waits.
asio::awaitable<Result<std::string>> paste_last_transcription_result(
    std::shared_ptr<TrayServices> services, core::AppState state) {
  // A bubble with pending output is hidden before the text is injected. A failed hide is only
  // logged, and the paste goes on.
  if (services->has_pending_output()) {
    Result<> hidden = co_await services->hide_bubble("pending-output-paste-last");
    if (!hidden) log::warn(kTarget, "📋 Failed to hide pending output bubble: " + hidden.error());
  }
  // Read after the wait above, so a result stored in the meantime is the one that gets pasted.
  std::optional<std::string> text = state.last_result_text->get();
  if (!text) co_return fail("No transcription result available to paste");
  Result<> injected = co_await services->inject_text(*text);
  if (!injected) co_return fail(injected.error());
  // The text goes back to the caller, which needs its length for the log and the report.
  co_return *text;
}

}  // namespace murmurpad::tray

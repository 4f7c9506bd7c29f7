/*
 * Answers the front end's commands: a body unpacks the JSON arguments, calls a statistics function
 * or an event sender, and turns the result into a CommandAnswer. The bodies that work on the
 * statistics store first take a snapshot of the shared context, which registration must have
 * filled before they run. The event bodies need no context; they build a parameter object and pass
 * it on through send_named or send_tray. Registration fills the context slot first and hands over
 * the table of bodies second, so a registered command finds the slot filled.
 */
#include "telemetry/telemetry_commands.hpp"

#include <array>
#include <memory>
#include <mutex>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "telemetry/achievement_notifications.hpp"
#include "telemetry/redaction.hpp"
#include "telemetry/stats_commands.hpp"
#include "telemetry/stats_sharing.hpp"
#include "telemetry/usage_events.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
// A function-local static is built on first call, and the language makes that thread-safe, so no
// start-up order between source files matters.
std::mutex& context_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Holds null until register_telemetry_commands runs. The bodies dereference the pointer without a
// test, so registration has to come first.
std::shared_ptr<const TelemetryCommandContext>& context_slot() {
  static std::shared_ptr<const TelemetryCommandContext> slot;
  return slot;
}
// Returns a copy of the pointer made under the lock. A body keeps that copy in its coroutine
// frame, so its context stays alive across co_await even if a second registration swaps the slot
// meanwhile.
std::shared_ptr<const TelemetryCommandContext> context() {
  std::lock_guard lock(context_mutex());
  return context_slot();
}

// An empty list becomes an empty JSON array, not null, so the page can iterate over the answer
// either way.
nlohmann::json id_list(const std::vector<std::string>& ids) {
  return nlohmann::json(ids);
}

asio::awaitable<CommandAnswer> record_stats_share(AsyncCommandCall) {
  auto shared = context();
  auto result = co_await record_share_event(*shared->state.user_stats);
  if (!result) co_return commands::error_answer("Failed to record share event: " + result.error());
  co_return commands::value_answer(share_record_json(*result));
}

// The summary has no error branch here: what the call yields is the answer. A missing "language"
// is passed on as an empty optional.
asio::awaitable<CommandAnswer> get_user_stats_summary_body(AsyncCommandCall call) {
  auto shared = context();
  auto summary = co_await get_user_stats_summary(*shared->state.user_stats,
                                                 call.args.optional<std::string>("language"));
  co_return commands::value_answer(summary);
}

// The record arrives as text that already holds JSON, so it takes a different answer helper from
// its neighbours; value_answer would wrap it as one quoted string.
asio::awaitable<CommandAnswer> get_full_user_stats_body(AsyncCommandCall) {
  auto shared = context();
  auto text = co_await get_full_user_stats(*shared->state.user_stats);
  if (!text) co_return commands::error_answer(text.error());
  co_return commands::string_to_json_response(std::move(*text));
}

asio::awaitable<CommandAnswer> update_last_detected_language_body(AsyncCommandCall call) {
  auto shared = context();
  auto updated = co_await update_last_detected_language(*shared->state.user_stats,
                                                        call.args.get<std::string>("language"));
  co_return commands::to_answer(updated);
}

asio::awaitable<CommandAnswer> get_user_name_body(AsyncCommandCall) {
  co_return commands::to_answer(get_user_name());
}

asio::awaitable<CommandAnswer> get_pending_achievements_body(AsyncCommandCall) {
  auto shared = context();
  auto pending = co_await get_pending_achievements(*shared->state.user_stats);
  if (!pending) co_return commands::error_answer(pending.error());
  co_return commands::value_answer(id_list(*pending));
}

// Takes the pending ids out of the store, then passes exactly those ids on for removal from the
// app state's own list. Both places have to be updated, or the two would disagree about what is
// still pending.
asio::awaitable<CommandAnswer> acknowledge_achievements(AsyncCommandCall) {
  auto shared = context();
  auto taken = co_await consume_pending_achievements(*shared->state.user_stats);
  if (!taken) co_return commands::error_answer(taken.error());
  if (!taken->empty()) {
    remove_pending_achievements(shared->state, *taken);
    // Comes after the removal so that the rebuilt tray reflects the shortened list. The test is
    // needed because calling an empty std::function throws.
    if (shared->refresh_tray) shared->refresh_tray();
  }
  // The page gets the ids this call took; with nothing pending that is an empty array and a
  // success.
  co_return commands::value_answer(id_list(*taken));
}

// An event skipped because analytics is off or not configured arrives here as a success too, so
// the page cannot tell it from one that was delivered.
CommandAnswer sent(const Result<>& result) { return commands::to_answer(result); }

// Name and params are taken by value because a coroutine copies its parameters into its frame;
// references to a caller's temporaries could dangle once it suspends.
asio::awaitable<CommandAnswer> send_named(std::string name, nlohmann::json params) {
  Ga4Event event{.name = std::move(name), .params = std::move(params)};
  co_return sent(co_await send_ga4_event(std::move(event)));
}

// Here `success` describes the user's action and becomes an event parameter; whether the sending
// worked is told by the answer. The event name is fixed further down, and `action` tells the cases
// apart.
asio::awaitable<CommandAnswer> send_tray(std::string action, bool success, nlohmann::json params) {
  co_return sent(co_await track_tray_action(std::move(action), success, std::move(params)));
}

asio::awaitable<CommandAnswer> ga4_track_model_changed(AsyncCommandCall call) {
  nlohmann::json params;
  params["old_model"] = call.args.get<std::string>("oldModel");
  params["new_model"] = call.args.get<std::string>("newModel");
  co_return co_await send_named("model_change", std::move(params));
}

// Shared by the two language events, which differ just in event name. It is a plain function, so
// reading `call` by reference ends before the sending starts.
nlohmann::json language_change(const AsyncCommandCall& call) {
  nlohmann::json params;
  params["old_language"] = call.args.get<std::string>("oldLanguage");
  params["new_language"] = call.args.get<std::string>("newLanguage");
  return params;
}

asio::awaitable<CommandAnswer> ga4_track_input_language_changed(AsyncCommandCall call) {
  co_return co_await send_named("input_language_change", language_change(call));
}

asio::awaitable<CommandAnswer> ga4_track_ui_language_changed(AsyncCommandCall call) {
  co_return co_await send_named("ui_language_change", language_change(call));
}

asio::awaitable<CommandAnswer> ga4_track_settings_opened(AsyncCommandCall) {
  co_return co_await send_named("settings_open", nlohmann::json::object());
}

// This event passes the same switch check as the others. If the page stores "off" before calling,
// the event is dropped and still answered as success.
asio::awaitable<CommandAnswer> ga4_track_analytics_toggled(AsyncCommandCall call) {
  nlohmann::json params;
  params["enabled"] = call.args.get<bool>("enabled");
  co_return co_await send_named("analytics_toggle", std::move(params));
}

asio::awaitable<CommandAnswer> ga4_track_provider_changed(AsyncCommandCall call) {
  nlohmann::json params;
  // With no earlier provider the key is sent as an empty string instead of being left out, so
  // old_provider is present in each of these events.
  params["old_provider"] = call.args.optional<std::string>("oldProvider").value_or("");
  params["new_provider"] = call.args.get<std::string>("newProvider");
  params["source"] = call.args.get<std::string>("source");
  co_return co_await send_tray("provider_changed", true, std::move(params));
}

asio::awaitable<CommandAnswer> ga4_track_setting_toggled(AsyncCommandCall call) {
  nlohmann::json params;
  params["setting_name"] = call.args.get<std::string>("settingName");
  params["enabled"] = call.args.get<bool>("enabled");
  params["source"] = call.args.get<std::string>("source");
  co_return co_await send_tray("setting_toggled", true, std::move(params));
}

asio::awaitable<CommandAnswer> ga4_track_vocabulary_saved(AsyncCommandCall call) {
  nlohmann::json params;
  // The event carries the number of words, not the words themselves.
  params["word_count"] = call.args.get<std::uint32_t>("wordCount");
  co_return co_await send_tray("vocabulary_saved", true, std::move(params));
}

// Reports a failed validation, hence `false` for the action's success. The command itself still
// answers success when the event goes out.
asio::awaitable<CommandAnswer> ga4_track_vocabulary_validation_failed(AsyncCommandCall call) {
  nlohmann::json params;
  params["reason"] = call.args.get<std::string>("reason");
  if (auto details = call.args.optional<std::string>("details")) {
    // The details are free text, so they pass through redaction before entering the event. Without
    // details the key is left out.
    params["details"] = redact_sensitive_text(*details);
  }
  co_return co_await send_tray("vocabulary_validation_failed", false, std::move(params));
}

asio::awaitable<CommandAnswer> ga4_track_punctuation_setting_changed(AsyncCommandCall call) {
  nlohmann::json params;
  params["setting"] = call.args.get<std::string>("setting");
  params["change_type"] = call.args.get<std::string>("changeType");
  // The condition tests whether the argument is present, not its value: an explicit false is sent
  // as false, and a threshold of 0 is sent as 0.
  if (auto enabled = call.args.optional<bool>("enabled")) params["enabled"] = *enabled;
  if (auto threshold = call.args.optional<std::uint32_t>("threshold")) {
    params["threshold"] = *threshold;
  }
  co_return co_await send_tray("punctuation_setting_changed", true, std::move(params));
}

// The listed members of a record argument, each only when present and not null, checked for
// their kind ("number", "text", "whole number").
Result<nlohmann::json> record_members(
    const AsyncCommandCall& call, std::string_view key,
    const std::vector<std::pair<std::string, std::string_view>>& members) {
  // Starts as an empty object rather than null, because callers move it into event parameters or
  // merge it with update(), which requires an object.
  nlohmann::json picked = nlohmann::json::object();
  const std::optional<nlohmann::json> record = call.args.optional<nlohmann::json>(key);
  // A missing record is not an error: the event goes out without these members.
  if (!record) return picked;
  if (!record->is_object()) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(call.name) +
                "`: invalid type, expected a record");
  }
  // Walks the wanted list, not the record, so members the list doesn't name never reach the event
  // and raise no error.
  for (const auto& [member, kind] : members) {
    const auto found = record->find(member);
    if (found == record->end() || found->is_null()) continue;
    // A kind other than "text" or "number" falls to the last test, which wants an unsigned
    // integer. For "whole number" 2048 passes, while -1 and 20.5 are rejected.
    const bool fits = kind == "text"     ? found->is_string()
                      : kind == "number" ? found->is_number()
                                         : found->is_number_unsigned();
    if (!fits) {
      return fail("invalid args `" + std::string(key) + "` for command `" +
                  std::string(call.name) + "`: invalid type for `" + member + "`, expected a " +
                  std::string(kind));
    }
    // Numbers are stored as double whatever the page sent, so a duration of 3 and one of 3.5 have
    // the same JSON type. Text and whole numbers are copied unchanged.
    picked[member] = kind == "number" ? nlohmann::json(found->get<double>()) : *found;
  }
  return picked;
}

asio::awaitable<CommandAnswer> ga4_track_recording_action(AsyncCommandCall call) {
  auto params = record_members(call, "properties",
                               {{"duration_seconds", "number"},
                                {"format", "text"},
                                {"size_bytes", "whole number"},
                                {"error", "text"}});
  if (!params) co_return commands::error_answer(params.error());
  // record_members has already checked that "error" is text, so get<std::string> cannot hit a
  // wrong type here.
  if (params->contains("error")) {
    (*params)["error"] = redact_sensitive_text((*params)["error"].get<std::string>());
  }
  co_return co_await send_tray(call.args.get<std::string>("action"), true, std::move(*params));
}

asio::awaitable<CommandAnswer> ga4_track_translation_target_changed(AsyncCommandCall call) {
  nlohmann::json params;
  // As with providers, a missing earlier target is sent as an empty string.
  params["old_target"] = call.args.optional<std::string>("oldTarget").value_or("");
  params["new_target"] = call.args.get<std::string>("newTarget");
  params["source"] = call.args.get<std::string>("source");
  co_return co_await send_tray("translation_target_changed", true, std::move(params));
}

asio::awaitable<CommandAnswer> ga4_track_translation_engine_event(AsyncCommandCall call) {
  auto params = record_members(
      call, "properties",
      {{"variant", "text"}, {"old_variant", "text"}, {"new_variant", "text"}});
  if (!params) co_return commands::error_answer(params.error());
  nlohmann::json ordered;
  // The event's own "action" is "translation_engine"; the page's action travels beside it.
  ordered["engine_action"] = call.args.get<std::string>("action");
  ordered["engine"] = call.args.get<std::string>("engine");
  // Merges the checked members into the object; update() would overwrite equal keys, but none of
  // the three listed names is "engine_action" or "engine". A missing "properties" merges an empty
  // object and changes nothing.
  ordered.update(*params);
  co_return co_await send_tray("translation_engine", true, std::move(ordered));
}

}  // namespace

// Calling this again replaces the context for later commands; bodies already running finish with
// the snapshot they hold.
void register_telemetry_commands(TelemetryCommandContext context) {
  {
    // The inner block ends the lock before the bodies are registered, so the registry is never
    // called with this mutex held.
    std::lock_guard lock(context_mutex());
    context_slot() = std::make_shared<const TelemetryCommandContext>(std::move(context));
  }
  // Static storage keeps the table valid after this function returns. A new command needs its
  // entry here as well as its body above.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "record_stats_share", .async_body = &record_stats_share},
      {.name = "get_user_stats_summary", .async_body = &get_user_stats_summary_body},
      {.name = "get_full_user_stats", .async_body = &get_full_user_stats_body},
      {.name = "update_last_detected_language", .async_body = &update_last_detected_language_body},
      {.name = "get_user_name", .async_body = &get_user_name_body},
      {.name = "get_pending_achievements", .async_body = &get_pending_achievements_body},
      {.name = "acknowledge_achievements", .async_body = &acknowledge_achievements},
      {.name = "ga4_track_model_changed", .async_body = &ga4_track_model_changed},
      {.name = "ga4_track_input_language_changed", .async_body = &ga4_track_input_language_changed},
      {.name = "ga4_track_ui_language_changed", .async_body = &ga4_track_ui_language_changed},
      {.name = "ga4_track_settings_opened", .async_body = &ga4_track_settings_opened},
      {.name = "ga4_track_analytics_toggled", .async_body = &ga4_track_analytics_toggled},
      {.name = "ga4_track_provider_changed", .async_body = &ga4_track_provider_changed},
      {.name = "ga4_track_setting_toggled", .async_body = &ga4_track_setting_toggled},
      {.name = "ga4_track_vocabulary_saved", .async_body = &ga4_track_vocabulary_saved},
      {.name = "ga4_track_vocabulary_validation_failed",
       .async_body = &ga4_track_vocabulary_validation_failed},
      {.name = "ga4_track_punctuation_setting_changed",
       .async_body = &ga4_track_punctuation_setting_changed},
      {.name = "ga4_track_recording_action", .async_body = &ga4_track_recording_action},
      {.name = "ga4_track_translation_target_changed",
       .async_body = &ga4_track_translation_target_changed},
      {.name = "ga4_track_translation_engine_event",
       .async_body = &ga4_track_translation_engine_event},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::telemetry

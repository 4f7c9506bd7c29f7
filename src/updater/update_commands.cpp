/*
 * Implements three update commands: a silent check that answers yes or no, a manual check that
 * answers with a sentence, and a channel switch. Registration stores the settings and publishes a
 * table of coroutine bodies; each body opens a trace span, passes the stored settings to its
 * public function and turns the result into a command answer. The public functions build an
 * Updater for a channel's endpoints, await its check and report a failure, no update or a version.
 * Registration has to come first, since the bodies read the settings it stores.
 */
#include "updater/update_commands.hpp"

#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/trace_span.hpp"
#include "frontend/generated_context.hpp"
#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "unicode/text.hpp"
#include "updater/updater.hpp"

namespace murmurpad::updater {
namespace {

constexpr std::string_view kUpdateCommandsTarget =
    "murmurpad_speech::modules::commands::update_commands";
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// Expects one of the names "stable" or "nightly"; switch_update_channel maps what the user typed
// to these before calling.
std::vector<std::string> channel_endpoints(std::string_view channel) {
  return frontend::manifest_endpoints(net::provider_base_url(net::ProviderHost::update_manifest),
                                      net::provider_base_url(net::ProviderHost::update_mirror),
                                      channel);
}

// Shared by the silent and the manual check, which both look at the stable channel with
// VersionRule::Greater. The channel switch builds its own Updater because it needs other endpoints
// and another rule.
Result<Updater> configured_updater(const UpdateSettings& settings) {
  return Updater::build(channel_endpoints("stable"), settings.public_key, settings.running_version,
                        VersionRule::Greater);
}

std::string text_or_absent(const std::optional<std::string>& text) {
  return text ? *text : "None";
}

// The one settings object behind all three command bodies. It is default-constructed on first use
// and filled by register_update_commands; the assignment takes no lock, so it must be done before
// a command can run.
UpdateSettings& registered_settings() {
  static UpdateSettings settings;
  return settings;
}

// The settings are copied into the parameter of the called coroutine, so a check under way does
// not depend on the shared object. The trace is a named local so that it lives in this coroutine's
// frame until the awaited check has finished.
boost::asio::awaitable<CommandAnswer> silent_body(AsyncCommandCall call) {
  const commands::TraceSpan trace = commands::create_trace_span(call.name);
  co_return commands::to_answer(
      co_await check_for_updates_silent(registered_settings(), trace.span));
}

boost::asio::awaitable<CommandAnswer> trigger_body(AsyncCommandCall call) {
  const commands::TraceSpan trace = commands::create_trace_span(call.name);
  co_return commands::to_answer(co_await trigger_update_check(registered_settings(), trace.span));
}

boost::asio::awaitable<CommandAnswer> switch_body(AsyncCommandCall call) {
  const commands::TraceSpan trace = commands::create_trace_span(call.name);
  std::string channel = call.args.get<std::string>("channel");
  co_return commands::to_answer(
      co_await switch_update_channel(registered_settings(), std::move(channel), trace.span));
}

}  // namespace

// Gives true when an update exists, false when there is none, and an error when the updater cannot
// be built or the check fails. Nothing is downloaded. The parameters are taken by value because
// the coroutine still needs them after it resumes from the check.
boost::asio::awaitable<Result<bool>> check_for_updates_silent(UpdateSettings settings,
                                                              log::SpanRef span) {
  log::info(kUpdateCommandsTarget, "[UPDATER] Starting silent update check", {}, span);
  Result<Updater> updater = configured_updater(settings);
  if (!updater) {
    log::error(kUpdateCommandsTarget, "[UPDATER] Failed to get updater: " + updater.error(), {},
               span);
    co_return fail("Failed to get updater: " + updater.error());
  }
  log::info(kUpdateCommandsTarget, "[UPDATER] Got updater instance, checking for updates...", {},
            span);
  Result<std::optional<UpdateInfo>> update = co_await updater->check();
  // The result has two layers: the outer one is empty when the check failed, the inner one when
  // the check worked but found nothing to offer. They are tested in this order because the inner
  // value exists only on success.
  if (!update) {
    log::error(kUpdateCommandsTarget, "[UPDATER] Update check failed: " + update.error(), {}, span);
    co_return fail("Update check failed: " + update.error());
  }
  if (!*update) {
    log::info(kUpdateCommandsTarget, "[UPDATER] No updates available", {}, span);
    co_return false;
  }
  log::info(kUpdateCommandsTarget, "[UPDATER] Update available: version " + (*update)->version, {},
            span);
  co_return true;
}

// Runs the same check as check_for_updates_silent but answers with text to show. Finding no update
// is a success with its own sentence, not an error.
boost::asio::awaitable<Result<std::string>> trigger_update_check(UpdateSettings settings,
                                                                 log::SpanRef span) {
  log::info(kUpdateCommandsTarget, "[UPDATER] Triggered manual update check", {}, span);
  log::info(kUpdateCommandsTarget, "[UPDATER] Current version: " + settings.running_version, {},
            span);
  Result<Updater> updater = configured_updater(settings);
  if (!updater) {
    log::error(kUpdateCommandsTarget,
               "[UPDATER] Failed to get updater instance: " + updater.error(), {}, span);
    co_return fail("Failed to get updater: " + updater.error());
  }
  log::info(kUpdateCommandsTarget, "[UPDATER] Got updater instance, fetching update info...", {},
            span);
  Result<std::optional<UpdateInfo>> update = co_await updater->check();
  if (!update) {
    log::error(kUpdateCommandsTarget, "[UPDATER] Update check failed: " + update.error(), {}, span);
    log::error(kUpdateCommandsTarget, "[UPDATER] Error details: " + update.error(), {}, span);
    co_return fail("Update check failed: " + update.error());
  }
  if (!*update) {
    log::info(kUpdateCommandsTarget, "[UPDATER] No updates available", {}, span);
    co_return std::string("No updates available");
  }
  // The first dereference opens the Result and the second the optional. The reference stays valid
  // because update lives until the coroutine returns.
  const UpdateInfo& info = **update;
  // With version 1.3.0 found while 1.2.0 runs, this reads "Update available: 1.3.0 (current:
  // 1.2.0)"; the same sentence is logged and returned.
  const std::string sentence =
      "Update available: " + info.version + " (current: " + settings.running_version + ")";
  log::info(kUpdateCommandsTarget, "[UPDATER] " + sentence, {}, span);
  // Only the size of the notes goes to the log, not their text; a missing date or missing notes
  // show as "None".
  log::info(kUpdateCommandsTarget,
            "[UPDATER] Update details - Date: " + text_or_absent(info.date) + ", Body length: " +
                (info.notes ? std::to_string(info.notes->size()) : std::string("None")),
            {}, span);
  co_return sentence;
}

// No path gives true: the answer is false when the channel offers nothing, and an error in every
// other case, including when an update is found.
boost::asio::awaitable<Result<bool>> switch_update_channel(UpdateSettings settings,
                                                           std::string channel, log::SpanRef span) {
  log::info(kUpdateCommandsTarget, "[UPDATER] Switching update channel: " + channel, {}, span);
  // Case and surrounding white space do not matter: " Beta " becomes "beta" and selects "nightly".
  // The error for an unknown channel quotes the text as it was given.
  const std::string chosen = unicode::to_lower(unicode::trim(channel));
  std::string_view name;
  if (chosen == "stable") {
    name = "stable";
  } else if (chosen == "nightly" || chosen == "beta") {
    name = "nightly";
  } else {
    co_return fail("Unsupported update channel: " + channel + " (expected stable or nightly)");
  }
  const std::vector<std::string> endpoints = channel_endpoints(name);
  std::string listed;
  // The separator is chosen before the append, while listed is still empty for the first endpoint,
  // so two endpoints give "a, b" with no leading comma.
  for (const std::string& endpoint : endpoints) listed += (listed.empty() ? "" : ", ") + endpoint;
  log::info(kUpdateCommandsTarget, "[UPDATER] Channel endpoints: [" + listed + "]", {}, span);
  // AnyDifference replaces the Greater rule of the stable checks, as the user is asking for
  // another channel and not just for a newer build.
  Result<Updater> updater = Updater::build(endpoints, settings.public_key, settings.running_version,
                                           VersionRule::AnyDifference);
  if (!updater) co_return fail("Failed to build updater: " + updater.error());
  Result<std::optional<UpdateInfo>> update = co_await updater->check();
  if (!update) {
    log::error(kUpdateCommandsTarget, "[UPDATER] Channel update check failed: " + update.error(),
               {}, span);
    co_return fail("Update check failed: " + update.error());
  }
  if (!*update) {
    log::info(kUpdateCommandsTarget, "[UPDATER] No channel update available", {}, span);
    co_return false;
  }
  // The version is logged first and then named in the error, so the user learns which release
  // package to install by hand.
  log::info(kUpdateCommandsTarget,
            "[UPDATER] Channel update available: " + (*update)->version +
                " (current: " + settings.running_version + ")",
            {}, span);
  // There is no signed package for Linux to install: replacing a binary that a package manager
  // owns, or starting one from a writable directory, would run downloaded code past that owner.
  co_return fail("Failed to download/install update: Platform not supported: install " +
                 (*update)->version + " from its release package");
}

void register_update_commands(UpdateSettings settings) {
  // The settings are stored before the bodies are registered, so a command that arrives right
  // after registration already finds them.
  registered_settings() = std::move(settings);
  // Static storage keeps the table valid after this function returns.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "check_for_updates_silent", .async_body = &silent_body},
      {.name = "trigger_update_check", .async_body = &trigger_body},
      {.name = "switch_update_channel", .async_body = &switch_body},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::updater

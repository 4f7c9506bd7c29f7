/*
 * Reads and writes the trigger settings file as JSON. Loading goes from the file's text through
 * parse_trigger_settings to the decode_json overloads, which are told apart by their json::As tag;
 * writing goes through the serialize functions to pretty-printed text. Both directions take their
 * names from json_name, so what is written can be read back. A missing, blank or invalid file
 * yields default settings, while failing to find the configuration directory or to read the file
 * is returned as an error.
 */
#include "input/trigger_settings_file.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "core/config_dir.hpp"
#include "core/settings_text.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "unicode/text.hpp"

namespace murmurpad::input {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "trigger_settings.json";
constexpr std::string_view kConfigTarget = "murmurpad_speech::modules::config";

// Builds a table in enumerator order, so a position found in it can be cast back to the enum. The
// explicit E also picks the right json_name overload.
template <std::size_t N, class E>
std::array<std::string_view, N> names_of(std::string_view (*name)(E)) {
  std::array<std::string_view, N> names;
  for (std::size_t i = 0; i < N; ++i) names[i] = name(static_cast<E>(i));
  return names;
}

// Filled during start-up by calling json_name. That does not depend on the order in which source
// files are initialised, because the tables behind it are constexpr.
const std::array<std::string_view, kTriggerSourceKinds> kSourceNames =
    names_of<kTriggerSourceKinds, TriggerSourceKind>(&json_name);
const std::array<std::string_view, kTriggerBehaviors> kBehaviorNames =
    names_of<kTriggerBehaviors, TriggerBehavior>(&json_name);

// The unreadable file would be lost at the next write; keep it for the user.
void keep_unreadable_file(const fs::path& path) {
  // A failed move is only logged, so the caller can still go on with defaults.
  if (Result<fs::path> moved = core::move_aside_invalid(path); !moved) {
    log::warn(kConfigTarget, "Failed to move the invalid trigger settings file aside",
              {{"path", path.string()}, {"error", moved.error()}});
  }
}

}  // namespace

Result<TriggerSource> decode_json(const json::Value& value, json::As<TriggerSource>) {
  // Two shapes are accepted: {"standard_shortcut": "Option+Tab"} with a text, and a bare name such
  // as "right_option" for the other kinds. Unlike parse_trigger_source, this also takes
  // "caps_lock".
  Result<json::Variant> variant = json::decode_variant(value, kSourceNames);
  if (!variant) return fail(std::move(variant.error()));
  const auto kind = static_cast<TriggerSourceKind>(variant->index());
  if (kind == TriggerSourceKind::StandardShortcut) {
    Result<std::string> text = variant->value<std::string>();
    if (!text) return fail(std::move(text.error()));
    return TriggerSource::standard_shortcut(std::move(*text));
  }
  // Kinds other than StandardShortcut carry no data, so an error from this check rejects the whole
  // source.
  if (Result<> unit = variant->unit(); !unit) return fail(std::move(unit.error()));
  return TriggerSource(kind);
}

Result<TriggerBehavior> decode_json(const json::Value& value, json::As<TriggerBehavior>) {
  return json::decode_enum<TriggerBehavior>(value, kBehaviorNames);
}

Result<TriggerConfig> decode_json(const json::Value& value, json::As<TriggerConfig>) {
  json::Record record(value, "TriggerConfig");
  // The field calls give plain values, so a failure shows only in the result of finish, which
  // therefore has to be the return value. Just the action has a fallback: an entry without one
  // records.
  TriggerConfig config{
      .source = record.field<TriggerSource>("source"),
      .behavior = record.field<TriggerBehavior>("behavior"),
      .enabled = record.field<bool>("enabled"),
      .action = record.field_or<TriggerAction>("action", TriggerAction::Record),
  };
  return record.finish(std::move(config));
}

Result<TriggerSettings> decode_json(const json::Value& value, json::As<TriggerSettings>) {
  json::Record record(value, "TriggerSettings");
  // None of these fields is given a fallback, so the 320 and 500 ms defaults of the struct do not
  // fill in for a threshold absent from the file.
  TriggerSettings settings{
      .triggers = record.field<std::vector<TriggerConfig>>("triggers"),
      .double_tap_threshold_ms = record.field<std::uint64_t>("double_tap_threshold_ms"),
      .hold_threshold_ms = record.field<std::uint64_t>("hold_threshold_ms"),
  };
  return record.finish(std::move(settings));
}

nlohmann::ordered_json serialize_trigger_source(const TriggerSource& source) {
  // Writes the two shapes that decode_json reads: a one-key object for a shortcut, a plain string
  // for the rest.
  if (source.is(TriggerSourceKind::StandardShortcut)) {
    nlohmann::ordered_json object;
    object[std::string(json_name(source.kind()))] = source.shortcut_text();
    return object;
  }
  return json_name(source.kind());
}

nlohmann::ordered_json serialize_trigger_settings(const TriggerSettings& settings) {
  nlohmann::ordered_json triggers = nlohmann::ordered_json::array();
  // Disabled and repeated entries are written too, in list order, so saving loses none of them.
  // The ordered JSON type keeps the keys in the order they are assigned.
  for (const TriggerConfig& config : settings.triggers) {
    nlohmann::ordered_json entry;
    entry["source"] = serialize_trigger_source(config.source);
    entry["behavior"] = json_name(config.behavior);
    entry["enabled"] = config.enabled;
    entry["action"] = core::serialize_shortcut_action(config.action);
    triggers.push_back(std::move(entry));
  }
  nlohmann::ordered_json object;
  object["triggers"] = std::move(triggers);
  object["double_tap_threshold_ms"] = settings.double_tap_threshold_ms;
  object["hold_threshold_ms"] = settings.hold_threshold_ms;
  return object;
}

std::string trigger_settings_text(const TriggerSettings& settings) {
  return json::to_pretty(serialize_trigger_settings(settings));
}

// Reports errors instead of falling back; replacing bad content with defaults is left to
// load_trigger_settings.
Result<TriggerSettings> parse_trigger_settings(std::string_view text) {
  return json::decode<TriggerSettings>(text);
}

Result<TriggerSettings> load_trigger_settings() {
  Result<fs::path> dir = core::resolve_app_config_dir();
  if (!dir) return fail(std::move(dir.error()));
  const fs::path path = *dir / kFileName;
  std::error_code ec;
  // With the error code argument this check does not throw. A first run without a file gets
  // defaults, and nothing is written.
  if (!fs::exists(path, ec)) return TriggerSettings{};
  Result<std::optional<std::string>> text =
      core::read_text_file_locked(path, "trigger settings file");
  // Three outcomes are kept apart: an error goes to the caller, an empty optional means
  // undecodable content, and otherwise there is text to parse.
  if (!text) return fail(std::move(text.error()));
  if (!*text) {
    // Not UTF-8: the reader has said so already.
    keep_unreadable_file(path);
    return TriggerSettings{};
  }
  // A blank file holds nothing worth keeping, so it gives defaults without a warning and stays
  // where it is.
  if (unicode::trim(**text).empty()) return TriggerSettings{};
  Result<TriggerSettings> settings = parse_trigger_settings(**text);
  // Decoding is all or nothing: one entry with an unknown behaviour name makes the whole file
  // invalid, and the valid entries beside it are not used either.
  if (!settings) {
    log::warn(kConfigTarget, "Trigger settings JSON is invalid; using defaults",
              {{"path", path.string()}, {"error", settings.error()}});
    keep_unreadable_file(path);
    return TriggerSettings{};
  }
  return settings;
}

Result<> write_trigger_settings(const TriggerSettings& settings) {
  Result<fs::path> dir = core::resolve_app_config_dir();
  if (!dir) return fail(std::move(dir.error()));
  // Replaces the full content with the given settings, so callers must pass the complete list and
  // not just the changed entries.
  return core::write_settings_file(*dir / kFileName, trigger_settings_text(settings),
                                   "trigger settings");
}

}  // namespace murmurpad::input

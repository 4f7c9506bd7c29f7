/*
 * Holds at most one failed dictation, in memory and in its JSON file, under a single mutex. The
 * first access loads the file; from then on memory leads, and each change is written while the
 * lock is held and announced to the pages after it is released. Keeping a dictation replaces the
 * one before, dismissing deletes the audio along with the entry, and settling leaves the audio in
 * place. The retrying flag lives in memory only; while it is set, the entry cannot be dismissed
 * and a newer failure leaves its audio alone.
 */
#include "transcription/failed_dictation.hpp"

#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>

#include "commands/front_end_events.hpp"
#include "core/settings_text.hpp"
#include "core/text_setting.hpp"
#include "json/strict_reader.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "transcription/log_targets.hpp"
#include "transcription/recording_preparation.hpp"

namespace murmurpad::transcription {

Result<FailedDictation> decode_json(const json::Value& value, json::As<FailedDictation>);

// The details fall back to an empty text when the file has none. The retrying flag is not read, so
// a dictation loaded after a restart can be retried even if the program ended during a retry.
Result<FailedDictation> decode_json(const json::Value& value, json::As<FailedDictation>) {
  json::Record r(value, "FailedDictation");
  FailedDictation dictation;
  dictation.session_id = r.field<std::string>("session_id");
  dictation.duration_ms = r.field<std::uint64_t>("duration_ms");
  dictation.language = r.field<std::string>("language");
  dictation.failed_at_ms = r.field<std::int64_t>("failed_at");
  dictation.reason.key = r.field<std::string>("reason");
  dictation.reason.details = r.field_or<std::string>("details", "");
  return r.finish(std::move(dictation));
}

namespace {

constexpr std::string_view kFileName = "failed_dictation.json";
constexpr std::string_view kWhat = "failed dictation";
constexpr std::string_view kChangedEvent = "failed-dictation-changed";
// Session ids are UUID texts; anything else could name a file outside the audio folder.
constexpr std::size_t kLongestSessionId = 64;

// The mutex guards both other fields. A separate loaded flag is needed because an empty slot is
// also a valid result of loading; without it the file would be read again on each access while
// nothing is kept.
struct FailedStore {
  std::mutex mutex;
  bool loaded = false;
  std::optional<FailedDictation> kept;
};

FailedStore& failed_store() {
  static FailedStore instance;
  return instance;
}

bool plain_session_id(std::string_view id) {
  // Accepts 1 to 64 ASCII letters, digits and hyphens. A UUID text of 36 characters passes, while
  // "../x" fails at its first dot.
  if (id.empty() || id.size() > kLongestSessionId) return false;
  for (char c : id) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

// Reason keys name texts of the error table only.
bool known_reason(std::string_view key) {
  // Only the prefix is tested. A file that names "tray.tooltip.ready" as its reason is rejected,
  // but an unknown key below "error." passes.
  return key.starts_with("error.");
}

// The check write_kept hands to replace_settings_file. It covers the JSON form alone, not the
// session id or the reason key, which read_kept tests itself.
bool readable(std::string_view text) {
  return json::decode<FailedDictation>(text).has_value();
}

// The file's dictation; none when there is no file, when it cannot be read (moved aside then) or
// when its audio is gone.
std::optional<FailedDictation> read_kept() {
  Result<std::filesystem::path> path = core::settings_file_path(kFileName);
  if (!path) return std::nullopt;
  Result<std::optional<std::string>> text = core::read_text_file_locked(*path, kWhat);
  // A failed read leaves the file where it is; only a text that was read and then rejected is
  // moved aside.
  if (!text) {
    log::warn(kSystemTarget, "Failed to read the failed dictation: " + text.error());
    return std::nullopt;
  }
  if (!*text) return std::nullopt;
  Result<FailedDictation> dictation = json::decode<FailedDictation>(**text);
  if (!dictation || !plain_session_id(dictation->session_id) ||
      !known_reason(dictation->reason.key)) {
    (void)core::move_aside_invalid(*path);
    return std::nullopt;
  }
  std::optional<std::filesystem::path> audio = failed_dictation_audio(dictation->session_id);
  std::error_code error;
  // An entry without audio cannot be retried, so its file goes too. exists() also answers false on
  // an error, which makes audio that cannot be examined count as gone.
  if (!audio || !std::filesystem::exists(*audio, error)) {
    std::filesystem::remove(*path, error);
    return std::nullopt;
  }
  return std::move(*dictation);
}

// Called with the store locked, so the file follows the changes in their order. An empty slot
// deletes the file. Failures do not reach the caller: the dictation then stays in memory but may
// not survive a restart.
void write_kept(const std::optional<FailedDictation>& dictation) {
  Result<std::filesystem::path> path = core::settings_file_path(kFileName);
  if (!path) {
    log::warn(kSystemTarget, "Failed to keep the failed dictation: " + path.error());
    return;
  }
  if (!dictation) {
    std::error_code error;
    std::filesystem::remove(*path, error);
    return;
  }
  Result<> written =
      core::replace_settings_file(*path, failed_dictation_text(*dictation), kWhat, readable);
  if (!written) log::warn(kSystemTarget, "Failed to keep the failed dictation: " + written.error());
}

void remove_audio(const core::SessionId& session_id) {
  std::optional<std::filesystem::path> audio = failed_dictation_audio(session_id);
  std::error_code error;
  if (audio) std::filesystem::remove(*audio, error);
}

// The kept dictation with its store locked.
std::optional<FailedDictation>& kept_in(FailedStore& s) {
  if (!s.loaded) {
    s.kept = read_kept();
    s.loaded = true;
  }
  // The reference points into the store, so it may be used only while the caller holds the lock.
  // Code that needs the value afterwards takes a copy.
  return s.kept;
}

// Call it without the lock: the mutex is not recursive, and code reached from here that asked for
// the kept dictation would block.
void announce(const std::optional<FailedDictation>& dictation) {
  commands::emit_event(kChangedEvent, failed_dictation_json(dictation));
}

}  // namespace

std::string failed_dictation_text(const FailedDictation& dictation) {
  // The keys must match those decode_json reads, or the file would be rejected at the next start.
  // The retrying flag is left out.
  nlohmann::ordered_json value;
  value["session_id"] = dictation.session_id;
  value["duration_ms"] = dictation.duration_ms;
  value["language"] = dictation.language;
  value["failed_at"] = dictation.failed_at_ms;
  value["reason"] = dictation.reason.key;
  value["details"] = dictation.reason.details;
  return json::to_pretty(value);
}

std::optional<std::filesystem::path> failed_dictation_audio(const core::SessionId& session_id) {
  if (!plain_session_id(session_id)) return std::nullopt;
  return history_copy_path(session_id);
}

bool keep_failed_dictation(FailedDictation dictation, const std::string& audio_path) {
  const std::optional<std::filesystem::path> own = failed_dictation_audio(dictation.session_id);
  // The paths are compared as written, without resolving links or "..", so another spelling of the
  // same file is refused.
  if (!own || *own != std::filesystem::path(audio_path)) return false;
  dictation.retrying = false;
  FailedStore& s = failed_store();
  std::optional<FailedDictation> now;
  {
    std::lock_guard lock(s.mutex);
    std::optional<FailedDictation>& slot = kept_in(s);
    // The audio of a retry that runs stays for it: the retry lets go of it if it fails.
    if (slot && slot->session_id != dictation.session_id && !slot->retrying) {
      remove_audio(slot->session_id);
    }
    slot = std::move(dictation);
    write_kept(slot);
    now = slot;
  }
  log::info(kSystemTarget, "Kept the failed dictation " + now->session_id + " for a retry");
  announce(now);
  return true;
}

std::optional<FailedDictation> failed_dictation() {
  FailedStore& s = failed_store();
  std::lock_guard lock(s.mutex);
  return kept_in(s);
}

bool is_failed_dictation(const core::SessionId& session_id) {
  // Works on a copy, so the answer can be out of date as soon as it is given; changes compare the
  // id again under the lock.
  const std::optional<FailedDictation> dictation = failed_dictation();
  return dictation && dictation->session_id == session_id;
}

bool dismiss_failed_dictation(const core::SessionId& session_id) {
  FailedStore& s = failed_store();
  {
    std::lock_guard lock(s.mutex);
    std::optional<FailedDictation>& slot = kept_in(s);
    // The id test protects a newer dictation from a late request for an older one. A running retry
    // still needs the audio, so it refuses the dismissal.
    if (!slot || slot->session_id != session_id || slot->retrying) return false;
    remove_audio(session_id);
    slot.reset();
    write_kept(slot);
  }
  log::info(kSystemTarget, "Dismissed the failed dictation " + session_id);
  announce(std::nullopt);
  return true;
}

bool update_failed_dictation(const core::SessionId& session_id,
                             const std::function<bool(FailedDictation&)>& change) {
  FailedStore& s = failed_store();
  std::optional<FailedDictation> now;
  {
    std::lock_guard lock(s.mutex);
    std::optional<FailedDictation>& slot = kept_in(s);
    // The change edits the slot itself and nothing is rolled back, so it must leave the dictation
    // untouched when it answers false. It runs under the lock and must not call back into this
    // store.
    if (!slot || slot->session_id != session_id || !change(*slot)) return false;
    write_kept(slot);
    now = slot;
  }
  announce(now);
  return true;
}

void settle_failed_dictation(const core::SessionId& session_id) {
  FailedStore& s = failed_store();
  {
    std::lock_guard lock(s.mutex);
    std::optional<FailedDictation>& slot = kept_in(s);
    // The retrying flag is not tested, since the retry itself settles its entry while the flag is
    // set. A newer failure that took the slot has another id and stays.
    if (!slot || slot->session_id != session_id) return;
    slot.reset();
    write_kept(slot);
  }
  announce(std::nullopt);
}

nlohmann::ordered_json failed_dictation_json(const std::optional<FailedDictation>& dictation) {
  if (!dictation) return nullptr;
  nlohmann::ordered_json value;
  value["sessionId"] = dictation->session_id;
  value["durationMs"] = dictation->duration_ms;
  value["failedAt"] = dictation->failed_at_ms;
  // Rendered from the stored key on each call, so the message follows a change of the interface
  // language.
  value["message"] = localized_reason(dictation->reason);
  value["retrying"] = dictation->retrying;
  return value;
}

}  // namespace murmurpad::transcription

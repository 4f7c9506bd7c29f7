// The last dictation whose transcription failed for good (the service refused it, answered an
// error, could not be reached or broke off): its history copy of the audio is kept, and with it
// the dictation can be transcribed again with the current provider until it is, or until the user
// dismisses it. It is kept in "<settings dir>/failed_dictation.json" so that a restart keeps it;
// a newer failure replaces it (and removes the older audio).
//
// The pages follow it through "failed-dictation-changed" and `get_failed_dictation`: the home
// view shows it with Retry, and the bubble's error offers Retry for it. A failure while the bubble
// does not show that dictation (hidden, gone, or busy with another) is told in a desktop
// notification with the same Retry. A retry that succeeds is typed and recorded in the history
// like any dictation; one that fails is told like the first failure.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "json/strict_reader.hpp"
#include "runtime/result.hpp"
#include "transcription/error_handling.hpp"

namespace murmurpad::transcription {

struct FailedDictation {
  core::SessionId session_id;
  std::uint64_t duration_ms = 0;
  std::string language;
  // Unix milliseconds of the last failure.
  std::int64_t failed_at_ms = 0;
  ErrorReason reason;
  // A retry runs (not kept on disk).
  bool retrying = false;
};

// The text the kept dictation's file holds, and its reader (`json::decode<FailedDictation>`).
std::string failed_dictation_text(const FailedDictation& dictation);
Result<FailedDictation> decode_json(const json::Value& value, json::As<FailedDictation>);

// "<data dir>/audio_history/<session id>.wav", the dictation's history copy; none without a data
// directory or for a session id that is no plain file name.
std::optional<std::filesystem::path> failed_dictation_audio(const core::SessionId& session_id);

// Keeps the dictation whose history copy is `audio_path`, in place of the one kept before. False
// (nothing kept) when the copy is not the dictation's own file.
bool keep_failed_dictation(FailedDictation dictation, const std::string& audio_path);

// The kept dictation, read from its file the first time.
std::optional<FailedDictation> failed_dictation();
bool is_failed_dictation(const core::SessionId& session_id);

// Removes the kept dictation and its audio; false when `session_id` is not the kept one or a
// retry of it runs.
bool dismiss_failed_dictation(const core::SessionId& session_id);

// Changes the kept dictation in place, writes and announces it; false (nothing changes) when
// `session_id` is not the kept one or `change` answers false.
bool update_failed_dictation(const core::SessionId& session_id,
                             const std::function<bool(FailedDictation&)>& change);

// Forgets the kept dictation but keeps its audio, which a history record names from now on.
void settle_failed_dictation(const core::SessionId& session_id);

// The page's form: {"sessionId", "durationMs", "failedAt", "message", "retrying"} with the
// message in the current interface language, or null.
nlohmann::ordered_json failed_dictation_json(const std::optional<FailedDictation>& dictation);

// Tells the failure of the kept dictation: in the bubble, as the persistent error that waits for
// the user, when the bubble shows that dictation; otherwise (and when the bubble cannot show it)
// in a desktop notification with Retry. The kept dictation takes the failure's reason. Answers
// whether the bubble waits for the user.
boost::asio::awaitable<bool> tell_failed_dictation(std::string context, ErrorNotice notice,
                                                   core::SessionId session_id);

// Transcribes the kept dictation again with the current provider; the final text, or why not.
boost::asio::awaitable<Result<std::string>> retry_failed_dictation(core::SessionId session_id);

// get_failed_dictation, retry_failed_dictation and dismiss_failed_dictation.
void register_failed_dictation_commands();

}  // namespace murmurpad::transcription

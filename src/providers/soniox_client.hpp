// Soniox's asynchronous REST transcription: upload the recording, create a job for it, ask once
// a second how it stands, then fetch its tokens and join them into the text.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "providers/transcription_types.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// The most status polls of one job (half an hour at one a second).
inline constexpr int kSonioxMaxPolls = 1800;

// The language hint Soniox takes: trimmed, lower-cased, "iw" → "he", "zh_cn", "zh-tw",
// "zh-hans", "zh-hant" → "zh"; nothing for "", "auto" or a code outside Soniox's 59 codes.
std::optional<std::string> normalize_soniox_language_hint(std::string_view language);

// How the two REST callers differ: the dictation service labels speakers and languages and
// only sends known hints; the timed service sends any code and joins the plain token texts.
struct SonioxRestStyle {
  bool labelled_text = true;
  bool known_hints_only = true;
  bool log_model = true;
  int max_polls = kSonioxMaxPolls;
};

// Failures are the texts of each step ("Soniox upload error (401 Unauthorized)", ...), a cancel
// by the user "Operation cancelled by user", and after 1,800 polls
// "Soniox transcription timed out after 1800 polls". Waits run on `clock`.
boost::asio::awaitable<Result<std::string>> soniox_async_transcribe(
    std::string api_key, std::string audio_path, TranscriptionOptions options,
    runtime::Clock& clock, SonioxRestStyle style = {});

}  // namespace murmurpad::providers

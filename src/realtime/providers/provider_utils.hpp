// Pieces the JSON and binary streaming sessions share: member look-ups that treat a member of
// the wrong JSON type as absent, the header-value check, the reader's outcome channel, and the
// bounded wait for that outcome once the audio has ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"

namespace murmurpad::realtime {

// The one value a reader hands its session: success or an error text.
using ReaderOutcome = Result<>;
using ReaderOutcomeSender = runtime::OneshotSender<ReaderOutcome>;
using ReaderOutcomeReceiver = runtime::OneshotReceiver<ReaderOutcome>;

// The member as a string, nullptr when it is missing, of another type, or `object` is no object.
const std::string* string_member(const nlohmann::json& object, std::string_view key);
// The member's value when it is a boolean, else false.
bool bool_member(const nlohmann::json& object, std::string_view key);
// The member's text when it is a string, else the empty text.
std::string string_or_empty(const nlohmann::json& object, std::string_view key);

// The first `limit` Unicode scalar values of the UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit);

// False for a control character other than tab, and for DEL.
bool is_header_value(std::string_view value);
inline constexpr std::string_view kInvalidHeaderValue = "invalid HTTP header value";

// A URL as a log line or message may show it: without user information, query or fragment.
std::string url_for_log(std::string_view url);

// How the wait for a reader's outcome ended.
struct ReaderWait {
  enum class End { outcome, cancelled, timed_out };
  End end = End::timed_out;
  ReaderOutcome outcome{};
};

// Waits at most `limit` on `clock` for the reader's outcome; `cancelled` when the reader ended
// without sending one.
boost::asio::awaitable<ReaderWait> wait_for_reader(runtime::Clock& clock,
                                                   std::chrono::milliseconds limit,
                                                   ReaderOutcomeReceiver& outcome);

// What a session returns for each end of that wait.
struct ReaderEndTexts {
  std::string_view cancelled;
  std::string_view timed_out;
  // Logged at warning level under `target` when the wait timed out, unless empty.
  std::string_view target;
  std::string_view timeout_warning;
};
Result<> reader_result(ReaderWait wait, const ReaderEndTexts& texts);

}  // namespace murmurpad::realtime

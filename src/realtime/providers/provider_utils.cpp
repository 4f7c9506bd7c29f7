/*
 * Gives the streaming sessions tolerant JSON look-ups, text and header checks, and the bounded
 * wait for a reader's single outcome. A missing member and one of the wrong type get the same
 * answer, so callers need no exception handling for them. wait_for_reader records how the wait
 * ended, and reader_result turns that record into the session's Result with texts the caller
 * supplies. Because the two steps are separate, a session can look at the end before it decides
 * how to close.
 */
#include "realtime/providers/provider_utils.hpp"

#include "log/log.hpp"
#include "net/url.hpp"
#include "runtime/timeout.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {

const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  // The pointer leads into `object` itself, so it must not outlive that JSON value or a change to
  // it.
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                     : nullptr;
}

bool bool_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::string string_or_empty(const nlohmann::json& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  return text != nullptr ? *text : std::string();
}

std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  // Each pass moves pos past one character, so the cut never splits one: "añb" with limit 2 stops
  // at byte 3, after the two-byte ñ.
  for (std::size_t count = 0; pos < text.size() && count < limit; ++count) {
    (void)unicode::decode_next(text, pos);
  }
  return std::string(text.substr(0, pos));
}

bool is_header_value(std::string_view value) {
  for (const char c : value) {
    // Without the cast, a signed char from 0x80 up would be negative and fail the 0x20 test; as it
    // is, UTF-8 text passes.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

std::string url_for_log(std::string_view url) {
  if (net::parse_url(url)) return net::url_for_messages(url);
  // Not a URL we can split: keep what comes before anything that may hold a key.
  return std::string(url.substr(0, url.find_first_of("?#@")));
}

boost::asio::awaitable<ReaderWait> wait_for_reader(runtime::Clock& clock,
                                                   std::chrono::milliseconds limit,
                                                   ReaderOutcomeReceiver& outcome) {
  auto reported = co_await runtime::with_timeout(clock, limit, outcome.recv());
  ReaderWait wait;
  if (!reported) co_return wait;
  // Two layers: an empty outer value is the elapsed limit and keeps the default timed_out, an
  // empty inner one is a sender that went away without a value.
  if (!*reported) {
    wait.end = ReaderWait::End::cancelled;
    co_return wait;
  }
  wait.end = ReaderWait::End::outcome;
  wait.outcome = std::move(**reported);
  co_return wait;
}

Result<> reader_result(ReaderWait wait, const ReaderEndTexts& texts) {
  switch (wait.end) {
    case ReaderWait::End::outcome:
      return std::move(wait.outcome);
    case ReaderWait::End::cancelled:
      return fail(std::string(texts.cancelled));
    case ReaderWait::End::timed_out:
      break;
  }
  // Only the timed-out end gets here, since the other two cases return inside the switch.
  if (!texts.timeout_warning.empty()) log::warn(texts.target, std::string(texts.timeout_warning));
  return fail(std::string(texts.timed_out));
}

}  // namespace murmurpad::realtime

/*
 * Converts the statistics' instants and dates to and from text without throwing on malformed
 * input. A cursor eats the text from the front, and the readers for date, time of day and offset
 * share it, so each starts where the last one stopped and the first failure ends the parse. The
 * readers do not look beyond their own field; the callers that expect a complete text check for
 * leftovers themselves. The JSON decoders reuse these readers and turn their messages into errors
 * of the JSON value.
 */
#include "telemetry/stats_time.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace murmurpad::telemetry {
namespace {

namespace chr = std::chrono;

constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kShort = "premature end of input";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kImpossible = "no possible date and time matching input";
constexpr std::string_view kTrailing = "trailing input";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads fixed-width decimal fields and single separators from the front of a text.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Takes exactly count digits and consumes nothing on failure. If too little text is left, its
  // content picks the error: for four digits, "20" is a premature end, but "2a" is invalid.
  Result<int> digits(std::size_t count) {
    if (text_.size() < count) return fail(std::string(all_digits(text_) ? kShort : kInvalid));
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit(text_[i])) return fail(std::string(kInvalid));
      value = value * 10 + (text_[i] - '0');
    }
    text_.remove_prefix(count);
    return value;
  }

  // The argument is a set of alternatives for one character, not a word: "Tt " accepts a T, a t or
  // a space.
  Result<> literal(std::string_view accepted) {
    if (text_.empty()) return fail(std::string(kShort));
    if (accepted.find(text_.front()) == std::string_view::npos) return fail(std::string(kInvalid));
    text_.remove_prefix(1);
    return {};
  }

  // For optional characters: a mismatch is no error and leaves the text as it was.
  bool take(char c) {
    if (text_.empty() || text_.front() != c) return false;
    text_.remove_prefix(1);
    return true;
  }

  std::optional<char> peek() const {
    if (text_.empty()) return std::nullopt;
    return text_.front();
  }

  // Fraction digits after the decimal point, as nanoseconds; digits beyond the ninth are dropped.
  Result<std::int64_t> fraction() {
    std::size_t count = 0;
    std::int64_t nanos = 0;
    while (count < text_.size() && is_digit(text_[count])) {
      // Counting goes on beyond nine digits so that the surplus is consumed as well, while the
      // value stops growing and cannot overflow.
      if (count < 9) nanos = nanos * 10 + (text_[count] - '0');
      ++count;
    }
    if (count == 0) return fail(std::string(text_.empty() ? kShort : kInvalid));
    // Scales a short fraction up to nanoseconds: ".25" reads as 25 and is multiplied by ten seven
    // times, giving 250,000,000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    text_.remove_prefix(count);
    return nanos;
  }

  bool at_end() const { return text_.empty(); }

 private:
  // True for an empty text, which makes digits() report a premature end there and not an invalid
  // character.
  static bool all_digits(std::string_view text) {
    for (char c : text) {
      if (!is_digit(c)) return false;
    }
    return true;
  }

  // The part not yet read. It is only a view, so the text behind it must outlive the cursor.
  std::string_view text_;
};

// The year, month and day of "YYYY-MM-DD" at the cursor.
Result<chr::year_month_day> read_date(Cursor& cursor) {
  auto year = cursor.digits(4);
  if (!year) return fail(year.error());
  if (auto dash = cursor.literal("-"); !dash) return fail(dash.error());
  auto month = cursor.digits(2);
  if (!month) return fail(month.error());
  if (*month < 1 || *month > 12) return fail(std::string(kOutOfRange));
  if (auto dash = cursor.literal("-"); !dash) return fail(dash.error());
  auto day = cursor.digits(2);
  if (!day) return fail(day.error());
  if (*day < 1 || *day > 31) return fail(std::string(kOutOfRange));
  const chr::year_month_day date{chr::year(*year), chr::month(static_cast<unsigned>(*month)),
                                 chr::day(static_cast<unsigned>(*day))};
  // The range tests above refuse a day 32; this one refuses days that the given month lacks, such
  // as 2023-02-29, with a message of its own.
  if (!date.ok()) return fail(std::string(kImpossible));
  return date;
}

// Seconds of "HH:MM" at the cursor.
Result<std::int64_t> read_hours_minutes(Cursor& cursor) {
  auto hours = cursor.digits(2);
  if (!hours) return fail(hours.error());
  if (auto colon = cursor.literal(":"); !colon) return fail(colon.error());
  auto minutes = cursor.digits(2);
  if (!minutes) return fail(minutes.error());
  // Tested once both fields are read, so a malformed minute is reported before an hour that is out
  // of range.
  if (*hours > 23 || *minutes > 59) return fail(std::string(kOutOfRange));
  return std::int64_t{*hours} * 3600 + *minutes * 60;
}

// Seconds east of UTC of "Z" or "+HH:MM" / "-HH:MM" at the cursor.
Result<std::int64_t> read_offset(Cursor& cursor) {
  if (cursor.take('Z') || cursor.take('z')) return 0;
  // Looked at beforehand because literal() consumes the sign without telling which one it was.
  const std::optional<char> sign = cursor.peek();
  if (auto taken = cursor.literal("+-"); !taken) return fail(taken.error());
  auto seconds = read_hours_minutes(cursor);
  if (!seconds) return fail(seconds.error());
  // "+02:00" gives 7200 and "-00:30" gives -1800.
  return sign == '-' ? -*seconds : *seconds;
}

}  // namespace

std::string format_timestamp(Timestamp instant) {
  // Rounds towards the past, so the time of day is never negative, even before 1970: one
  // nanosecond before the epoch becomes 1969-12-31T23:59:59.999999999Z.
  const auto day = chr::floor<chr::days>(instant);
  const chr::year_month_day date{day};
  const chr::hh_mm_ss time{chr::floor<chr::nanoseconds>(instant - day)};
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  time.hours().count(), time.minutes().count(), time.seconds().count());
  // The fraction takes the shortest of three, six or nine digits that loses nothing: 250,000
  // nanoseconds give ".000250", and 1,500 give ".000001500".
  const std::int64_t nanos = time.subseconds().count();
  if (nanos == 0) {
    // Whole seconds carry no fraction.
  } else if (nanos % 1'000'000 == 0) {
    text += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else {
    text += fmt::format(".{:09}", nanos);
  }
  return text + "Z";
}

Result<Timestamp> parse_timestamp(std::string_view text) {
  Cursor cursor(text);
  auto date = read_date(cursor);
  if (!date) return fail(date.error());
  if (auto separator = cursor.literal("Tt "); !separator) return fail(separator.error());
  auto hours_minutes = read_hours_minutes(cursor);
  if (!hours_minutes) return fail(hours_minutes.error());
  if (auto colon = cursor.literal(":"); !colon) return fail(colon.error());
  auto seconds = cursor.digits(2);
  if (!seconds) return fail(seconds.error());
  if (*seconds > 59) return fail(std::string(kOutOfRange));
  std::int64_t nanos = 0;
  if (cursor.take('.')) {
    auto fraction = cursor.fraction();
    if (!fraction) return fail(fraction.error());
    nanos = *fraction;
  }
  auto offset = read_offset(cursor);
  if (!offset) return fail(offset.error());
  if (!cursor.at_end()) return fail(std::string(kTrailing));

  // Seconds since the epoch in UTC, checked against what nanoseconds since the epoch can hold.
  const std::int64_t day_seconds =
      static_cast<std::int64_t>(chr::sys_days(*date).time_since_epoch().count()) * 86400;
  // Local time less its offset is UTC: 10:00 at +02:00 is 36000 - 7200 = 28800 seconds, or 08:00.
  const std::int64_t utc_seconds = day_seconds + *hours_minutes + *seconds - *offset;
  // One second below the largest whole second, so that the fraction added at the end still fits.
  // The test must precede the multiplication, because signed overflow is undefined. Dates from
  // about 1678 to 2261 pass.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (utc_seconds > kLimit || utc_seconds < -kLimit) return fail(std::string(kOutOfRange));
  return Timestamp(Timestamp::Base(chr::nanoseconds(utc_seconds * 1'000'000'000 + nanos)));
}

std::string format_date(Date day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

Result<Timestamp> decode_json(const json::Value& value, json::As<Timestamp>) {
  if (value.kind() != json::Value::Kind::kString) {
    return fail(value.invalid_type("an RFC 3339 formatted date and time string"));
  }
  auto parsed = parse_timestamp(value.as_string());
  if (!parsed) return fail(value.error(parsed.error()));
  return *parsed;
}

Result<Date> decode_json(const json::Value& value, json::As<Date>) {
  if (value.kind() != json::Value::Kind::kString) {
    return fail(value.invalid_type("a formatted date string"));
  }
  Cursor cursor(value.as_string());
  auto date = read_date(cursor);
  if (!date) return fail(value.error(date.error()));
  // Without this test a full timestamp such as "2024-03-01T08:00:00Z" would be accepted as a date,
  // since read_date stops after the day.
  if (!cursor.at_end()) return fail(value.error(std::string(kTrailing)));
  return Date(*date);
}

}  // namespace murmurpad::telemetry

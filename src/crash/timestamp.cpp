/*
 * Formats a Unix time as UTC text with integer arithmetic alone, which lets crash_time_now use it
 * inside a signal handler. The seconds are split into a day number and a time of day,
 * civil_from_days turns the day into a date, and Appender writes the fields into the result in
 * order.
 */
#include "crash/timestamp.hpp"

namespace murmurpad::crash {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilDate civil_from_days(std::int64_t days) {
  // Counts from 0000-03-01, so a leap day falls at the end of its year. Day 0 gives era 4, year
  // 369 of it and day-of-year 306, which is 1970-01-01.
  const std::int64_t z = days + 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

class Appender {
 public:
  explicit Appender(CrashTimestamp& out) : out_(out) {}
  // Fills from the right with leading zeros: 7 at width 2 gives "07". The value must be
  // non-negative and fit the width.
  void digits(std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      out_.text[out_.size + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    out_.size += static_cast<std::size_t>(width);
  }
  void put(std::string_view text) {
    for (char c : text) out_.text[out_.size++] = c;
  }

 private:
  CrashTimestamp& out_;
};

}  // namespace

CrashTimestamp format_crash_timestamp(std::int64_t seconds, std::int64_t nanoseconds) noexcept {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t in_day = seconds % kSecondsPerDay;
  // Division truncates towards zero, so times before 1970 need a step back: -1 becomes day -1 and
  // second 86'399, 23:59:59.
  if (in_day < 0) {
    in_day += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);

  CrashTimestamp out;
  Appender append(out);
  append.digits(date.year, 4);
  append.put("-");
  append.digits(date.month, 2);
  append.put("-");
  append.digits(date.day, 2);
  append.put("T");
  append.digits(in_day / 3'600, 2);
  append.put(":");
  append.digits(in_day / 60 % 60, 2);
  append.put(":");
  append.digits(in_day % 60, 2);
  // The same widths as rfc3339_utc: none, 3, 6 or 9 digits.
  if (nanoseconds != 0) {
    append.put(".");
    if (nanoseconds % 1'000'000 == 0) {
      append.digits(nanoseconds / 1'000'000, 3);
    } else if (nanoseconds % 1'000 == 0) {
      append.digits(nanoseconds / 1'000, 6);
    } else {
      append.digits(nanoseconds, 9);
    }
  }
  append.put("+00:00");
  return out;
}

}  // namespace murmurpad::crash

/*
 * Builds the one-line text of a record from its time stamp, level, span chain, target, message and
 * fields. format_line puts the parts together without a line end, which callers add. The time
 * stamp function is also used on its own by the pretty console form.
 */
#include "log/line_format.hpp"

#include <fmt/format.h>

#include <ctime>

namespace murmurpad::log {
namespace {

void append_fields(std::string& out, const std::vector<Field>& fields) {
  for (const auto& field : fields) {
    out += ' ';
    out += field.key;
    out += '=';
    out += field.value;
  }
}

// "outer{key=value}:inner:" from the outermost span.
std::string format_span_chain(const SpanRef& span) {
  // Spans link only to their parents, so the chain is gathered from the innermost and then walked
  // in reverse.
  std::vector<const Span*> chain;
  for (const Span* s = span.get(); s != nullptr; s = s->parent.get()) chain.push_back(s);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += (*it)->name;
    if (!(*it)->fields.empty()) {
      std::string fields;
      append_fields(fields, (*it)->fields);
      out += '{';
      // append_fields puts a blank before each field. The list is not empty here, so position 1
      // exists and " id=7" becomes "id=7".
      out.append(fields, 1);  // without the leading blank
      out += '}';
    }
    out += ':';
  }
  return out;
}

}  // namespace

std::string format_utc_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past, which keeps the fraction between 0 and 999999 even before 1970:
  // a quarter second before the epoch gives second -1 and 750000 microseconds.
  const auto micros = floor<microseconds>(time);
  const auto secs = floor<seconds>(micros);
  const std::time_t whole = system_clock::to_time_t(secs);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     (micros - secs).count());
}

std::string format_line(const Record& record) {
  std::string out = format_utc_timestamp(record.time);
  out += fmt::format(" {:>5} ", level_name(record.level));
  // Without a span the blank after the chain is left out too, so the target follows the level
  // directly.
  if (record.span) {
    out += format_span_chain(record.span);
    out += ' ';
  }
  out += record.target;
  out += ": ";
  out += record.message;
  append_fields(out, record.fields);
  return out;
}

}  // namespace murmurpad::log

/*
 * Renders a log record for the console, either as the single line of format_line or as an indented
 * block over several lines. console_format_from turns an optional setting into the choice and
 * format_console carries it out. No state is kept, so the text depends only on the arguments.
 */
#include "log/console_format.hpp"

#include <fmt/format.h>

#include "log/line_format.hpp"
#include "unicode/text.hpp"

namespace murmurpad::log {
namespace {

// The first separator is the caller's because fields follow a message after ", " but a span name
// after " with ". An empty list adds nothing, not even that separator.
void append_named_fields(std::string& out, const std::vector<Field>& fields,
                         std::string_view first_separator) {
  std::string_view separator = first_separator;
  for (const auto& field : fields) {
    out += separator;
    out += field.key;
    out += ": ";
    out += field.value;
    separator = ", ";
  }
}

std::string format_pretty(const Record& record) {
  std::string out = "  " + format_utc_timestamp(record.time);
  out += fmt::format(" {:>5} ", level_name(record.level));
  out += record.target;
  out += ": ";
  out += record.message;
  append_named_fields(out, record.fields, ", ");
  out += '\n';
  if (record.location.line() != 0) {
    out += fmt::format("    at {}:{}\n", source_path(record.location), record.location.line());
  }
  // Innermost span first, as a reader follows the record outwards.
  for (const Span* span = record.span.get(); span != nullptr; span = span->parent.get()) {
    out += "    in ";
    if (!span->target.empty()) out += span->target + "::";
    out += span->name;
    append_named_fields(out, span->fields, " with ");
    out += '\n';
  }
  out += '\n';
  return out;
}

}  // namespace

ConsoleFormat console_format_from(const std::optional<std::string>& value) {
  // An absent value never reaches the comparison, and any text other than "json", the empty one
  // included, selects pretty.
  return value && unicode::ascii_iequals(*value, "json") ? ConsoleFormat::compact
                                                         : ConsoleFormat::pretty;
}

std::string format_console(const Record& record, ConsoleFormat format) {
  if (format == ConsoleFormat::compact) return format_line(record) + '\n';
  return format_pretty(record);
}

}  // namespace murmurpad::log

// The logging facade. Every component writes records with a level, a target (a module path text
// such as "murmurpad_speech::modules::config"), a message and optional fields, optionally inside
// an explicit span. Records go to the installed sink; set-up of files and consoles lives
// elsewhere. Before any sink is installed, records at info and above go to standard error.
//
// Spans are explicit values passed along, never thread-local: coroutines hop threads.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::log {

enum class Level { trace, debug, info, warn, error };

std::string_view level_name(Level level);  // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"

struct Field {
  std::string key;
  std::string value;
};

// A named context with fields. Child spans keep their parent alive.
struct Span {
  std::string name;
  Level level = Level::info;
  std::string target;
  std::vector<Field> fields;
  std::shared_ptr<const Span> parent;
};
using SpanRef = std::shared_ptr<const Span>;

SpanRef make_span(Level level, std::string target, std::string name, std::vector<Field> fields = {},
                  SpanRef parent = nullptr);

struct Record {
  Level level = Level::info;
  std::string target;
  std::string message;
  std::vector<Field> fields;
  SpanRef span;
  std::chrono::system_clock::time_point time;
  std::string thread_name;
  // Where the record was written; the pretty console form shows it.
  std::source_location location = {};
};

// The file of a source location relative to the source tree ("src/log/log.cpp"). The build maps
// the checkout's path away, but a compiler handed a path relative to the build tree (as ccache
// does) leaves "../" steps in front.
constexpr std::string_view source_path(const std::source_location& location) {
  std::string_view file = location.file_name();
  while (file.starts_with("../") || file.starts_with("./")) file.remove_prefix(file.find('/') + 1);
  return file;
}

class Sink {
 public:
  virtual ~Sink() = default;
  // Called for every record that passes the filter, from any thread.
  virtual void write(const Record& record) = 0;
  virtual void flush() {}
};

// Installs the process-wide sink (nullptr restores the standard-error default); returns the
// previous one. Safe to call while other threads log.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

// A parsed filter in directive form: "info", "warn,murmurpad_speech=debug",
// "murmurpad::file_only=off". A directive "target=level" applies to targets equal to the target
// or starting with it followed by "::"; the longest matching target wins, else the bare level,
// else "error". Level names are ASCII case-insensitive: trace, debug, info, warn, error, off.
class Filter {
 public:
  Filter();  // same as parse("info")
  // Refuses empty directives, unknown level names and malformed "a=b=c" directives with a text
  // naming the directive.
  static std::expected<Filter, std::string> parse(std::string_view directives);
  bool enabled(Level level, std::string_view target) const;
  // The most verbose level that any target may have enabled; nullopt when every target is off.
  // Lets callers reject records with one comparison before matching targets.
  std::optional<Level> most_verbose_level() const;
  const std::string& text() const { return text_; }

 private:
  struct Directive {
    std::string target;  // empty for the bare level
    int max_level;       // -1 for off, else static_cast<int>(Level)
  };
  std::string text_;
  std::vector<Directive> directives_;
};

// Replaces the process-wide filter; records are checked against it before they reach the sink.
void set_filter(Filter filter);
Filter current_filter();
bool enabled(Level level, std::string_view target);

void write(Level level, std::string_view target, std::string message,
           std::vector<Field> fields = {}, SpanRef span = nullptr,
           std::source_location location = std::source_location::current());

inline void trace(std::string_view target, std::string message, std::vector<Field> fields = {},
                  SpanRef span = nullptr,
                  std::source_location location = std::source_location::current()) {
  write(Level::trace, target, std::move(message), std::move(fields), std::move(span), location);
}
inline void debug(std::string_view target, std::string message, std::vector<Field> fields = {},
                  SpanRef span = nullptr,
                  std::source_location location = std::source_location::current()) {
  write(Level::debug, target, std::move(message), std::move(fields), std::move(span), location);
}
inline void info(std::string_view target, std::string message, std::vector<Field> fields = {},
                 SpanRef span = nullptr,
                 std::source_location location = std::source_location::current()) {
  write(Level::info, target, std::move(message), std::move(fields), std::move(span), location);
}
inline void warn(std::string_view target, std::string message, std::vector<Field> fields = {},
                 SpanRef span = nullptr,
                 std::source_location location = std::source_location::current()) {
  write(Level::warn, target, std::move(message), std::move(fields), std::move(span), location);
}
inline void error(std::string_view target, std::string message, std::vector<Field> fields = {},
                  SpanRef span = nullptr,
                  std::source_location location = std::source_location::current()) {
  write(Level::error, target, std::move(message), std::move(fields), std::move(span), location);
}

void flush();

// Test helper: while alive, every record (at any level, ignoring the filter) is kept in memory
// in addition to going to the installed sink.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<Record> records() const;
  // True when a record with this level has a message containing the text.
  bool contains(Level level, std::string_view text) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace murmurpad::log

// The optional ".env" file of the working directory (or the nearest parent that has one): lines
// of NAME=value that fill the process environment at start, before anything reads it.
//
// A value already in the environment wins over the file. Loading stops at the first line that
// cannot be read; the lines before it stay applied. A leading UTF-8 byte-order mark is skipped. A
// line longer than kLongestDotenvLine is refused alone: a variable that long is no key, and
// passed on to the child processes the web engine starts, it would stop their start. The file
// supplies only the provider API keys and the log filter: a file found in some parent directory
// must not be able to point the program elsewhere (directories, service addresses, certificates)
// nor change what the libraries under it do (TLS key logs, OpenSSL configuration, toolkit modules,
// the sound server). The names of the other variables it holds (never their values) are reported so
// that start-up can log them.
//
// Line forms: blank lines and lines starting with "#" are skipped; "NAME=value" or
// "export NAME=value", NAME of ASCII letters, digits, '_' and '.', not starting with a digit;
// the value unquoted (trimmed, a " #" starts a comment), in single quotes (taken literally) or in
// double quotes (with the escapes \n \r \t \" \\ \$). Nothing is substituted.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::app {

inline constexpr std::size_t kLongestDotenvLine = 8192;

struct DotenvEntry {
  std::string name;
  std::string value;
  bool operator==(const DotenvEntry&) const = default;
};

// The entries of a file's text up to its first unreadable line; `stopped_at_line` (1-based) names
// that line when there is one, `refused_lines` the lines left out for their length.
struct DotenvParse {
  std::vector<DotenvEntry> entries;
  std::optional<std::size_t> stopped_at_line;
  std::vector<std::size_t> refused_lines;
};
DotenvParse parse_dotenv(std::string_view text);

// Whether the file may set this variable (see the file comment).
bool is_dotenv_variable(std::string_view name);

// The first regular file named ".env" in `start` or one of its parents. A missing entry, or one
// that is not a regular file (a directory named ".env"), passes the search on to the parent;
// any other error ends it with nothing found.
std::optional<std::filesystem::path> find_dotenv_file(const std::filesystem::path& start);

struct DotenvOutcome {
  std::optional<std::filesystem::path> file;
  // Names that were set from the file.
  std::vector<std::string> applied;
  // The other names the file held, in file order: left out.
  std::vector<std::string> ignored;
  // Why the file was not read at all (not a regular file, too large, unreadable), or "".
  std::string unread;
  std::optional<std::size_t> stopped_at_line;
  std::vector<std::size_t> refused_lines;
};

// Finds the file from `start` upward and applies it to the process environment. Call it before
// other threads start: it changes the environment.
DotenvOutcome load_dotenv(const std::filesystem::path& start);

// The same from the current working directory; without one nothing is loaded.
DotenvOutcome load_dotenv_from_working_directory();

}  // namespace murmurpad::app

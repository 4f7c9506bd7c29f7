/*
 * Finds a .env file, parses its text and copies the permitted names into the process environment.
 * load_dotenv_from_working_directory gives load_dotenv its start directory; load_dotenv then
 * searches upward, reads the file, has parse_dotenv split it into entries and filters these one by
 * one. The line parsers work on views into the text and copy names and values out, so the entries
 * do not depend on it afterwards. Problems are handed back in DotenvOutcome, and nothing is logged
 * here.
 */
#include "app/startup/dotenv.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "os/atomic_file.hpp"
#include "os/env.hpp"

namespace murmurpad::app {
namespace {

namespace fs = std::filesystem;

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
// A dot or digit counts only after the first character: A.1 is one name, while .A and 1A are
// refused by parse_line.
bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '.';
}
// The carriage return is included because parse_dotenv splits at '\n' only, so lines ending in
// "\r\n" still carry it.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// After a closing quote only blanks or a comment may follow.
bool only_comment_left(std::string_view rest) {
  rest = trim_blanks(rest);
  return rest.empty() || rest.front() == '#';
}

// An empty string is a valid value (NAME= with nothing after it); nullopt means malformed and
// makes parse_dotenv stop at that line.
std::optional<std::string> parse_value(std::string_view text) {
  text = trim_blanks(text);
  if (text.empty()) return std::string();
  if (text.front() == '\'') {
    const std::size_t close = text.find('\'', 1);
    if (close == std::string_view::npos || !only_comment_left(text.substr(close + 1))) {
      return std::nullopt;
    }
    // The opening quote is at index 0, so the length is close - 1: for 'ab' close is 3 and two
    // characters are taken.
    return std::string(text.substr(1, close - 1));
  }
  if (text.front() == '"') {
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        if (!only_comment_left(text.substr(i + 1))) return std::nullopt;
        return value;
      }
      if (c != '\\') {
        value += c;
        continue;
      }
      // Steps onto the escaped character. The check keeps text[i] in range when a backslash ends
      // the line.
      if (++i == text.size()) return std::nullopt;
      switch (text[i]) {
        case 'n':
          value += '\n';
          break;
        case 'r':
          value += '\r';
          break;
        case 't':
          value += '\t';
          break;
        case '"':
        case '\\':
        case '$':
          value += text[i];
          break;
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;  // no closing quote
  }
  // Unquoted: a '#' after a blank starts a comment; quotes inside are not allowed.
  std::size_t end = text.size();
  // Starts at 1 because the character before is read. A '#' without a blank before it belongs to
  // the value: a#b #c gives a#b.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '#' && is_blank(text[i - 1])) {
      end = i;
      break;
    }
  }
  const std::string_view value = trim_blanks(text.substr(0, end));
  // Checked after the comment is cut off, so a quote inside the comment does no harm: abc # it's
  // gives abc.
  if (value.find_first_of("'\"") != std::string_view::npos) return std::nullopt;
  return std::string(value);
}

std::optional<DotenvEntry> parse_line(std::string_view line) {
  line = trim_blanks(line);
  // The prefix needs its blank, so export=1 still sets a variable named export.
  if (line.starts_with("export ")) line = trim_blanks(line.substr(7));
  if (line.empty() || !is_name_start(line.front())) return std::nullopt;
  std::size_t name_end = 1;
  while (name_end < line.size() && is_name_char(line[name_end])) ++name_end;
  // Blanks around the '=' are accepted: NAME = x reads like NAME=x.
  std::string_view rest = trim_blanks(line.substr(name_end));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  auto value = parse_value(rest.substr(1));
  if (!value) return std::nullopt;
  return DotenvEntry{.name = std::string(line.substr(0, name_end)), .value = std::move(*value)};
}

// The provider keys and the log filter: all the program itself reads that a user may keep in a
// file beside a checkout. Anything else in a .env could change what the libraries underneath do
// (TLS key logs, OpenSSL configuration, GIO and GTK modules, the sound server) or stop the start.
constexpr auto kSuppliedNames = std::to_array<std::string_view>({
    "GROQ_KEY",
    "MISTRAL_KEY",
    "ASSEMBLYAI_KEY",
    "ELEVEN_LABS_KEY",
    "SONIOX_API_KEY",
    "QWEN_ASR_API_KEY",
    "DASHSCOPE_API_KEY",
    "VOLCANO_APP_ID",
    "VOLCANO_TOKEN",
    "MURMURPAD_LOG_LEVEL",
    "SPDLOG_LEVEL",
});

}  // namespace

DotenvParse parse_dotenv(std::string_view text) {
  DotenvParse parse;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t number = 0;
  while (!text.empty()) {
    // Blank, comment and refused lines are counted too, so reported numbers match those in an
    // editor.
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Measured on the raw line, before trimming and before the comment test, so a comment over the
    // limit is refused as well.
    if (line.size() > kLongestDotenvLine) {
      parse.refused_lines.push_back(number);
      continue;
    }
    const std::string_view content = trim_blanks(line);
    if (content.empty() || content.front() == '#') continue;
    auto entry = parse_line(content);
    if (!entry) {
      parse.stopped_at_line = number;
      break;
    }
    parse.entries.push_back(std::move(*entry));
  }
  return parse;
}

bool is_dotenv_variable(std::string_view name) {
  return std::ranges::find(kSuppliedNames, name) != kSuppliedNames.end();
}

std::optional<fs::path> find_dotenv_file(const fs::path& start) {
  fs::path dir = start;
  while (true) {
    std::error_code error;
    const fs::file_status status = fs::status(dir / ".env", error);
    if (status.type() == fs::file_type::regular) return dir / ".env";
    // A missing file can set the error code too, so the type has to tell absence from a real
    // failure.
    if (error && status.type() != fs::file_type::not_found) return std::nullopt;
    // The root is its own parent, so the loop would not end without this test. A relative start
    // such as a/b is tried as a/b, a and then the empty path, which means the working directory.
    if (!dir.has_relative_path()) return std::nullopt;  // the root
    dir = dir.parent_path();
  }
}

DotenvOutcome load_dotenv(const fs::path& start) {
  DotenvOutcome outcome;
  outcome.file = find_dotenv_file(start);
  if (!outcome.file) return outcome;
  auto text = os::read_file(*outcome.file);
  if (!text) {
    // The file path stays set beside the reason, which tells an unreadable file from none found.
    outcome.unread = std::move(text.error().text);
    return outcome;
  }
  DotenvParse parse = parse_dotenv(*text);
  outcome.stopped_at_line = parse.stopped_at_line;
  outcome.refused_lines = std::move(parse.refused_lines);
  for (DotenvEntry& entry : parse.entries) {
    if (!is_dotenv_variable(entry.name)) {
      outcome.ignored.push_back(std::move(entry.name));
      continue;
    }
    // setenv with overwrite 0 would keep an existing value as well, but return 0, and the name
    // would be listed as applied. When the file gives a name twice, the first value stays.
    if (os::env_raw(entry.name.c_str())) continue;
    if (::setenv(entry.name.c_str(), entry.value.c_str(), 0) == 0) {
      outcome.applied.push_back(std::move(entry.name));
    }
  }
  return outcome;
}

DotenvOutcome load_dotenv_from_working_directory() {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  // A working directory that has been deleted, for example, ends here with the same empty outcome
  // as a search that finds no file.
  if (error) return {};
  return load_dotenv(cwd);
}

}  // namespace murmurpad::app

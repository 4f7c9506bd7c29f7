#include "unicode/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "runtime/panic.hpp"
#include "unicode/replacement_template.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::unicode {
namespace {

constexpr std::string_view kLogTarget = "murmurpad_speech::unicode::regex";

// Sized so that ordinary texts (transcripts, replies, settings files of a few megabytes) never
// come near them, while a pattern that backtracks exponentially gives up within a fraction of a
// second. The match limit counts backtracking steps; depth and heap bound the interpreter's
// backtracking frames, the JIT stack bounds the same for compiled code.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKiB = 128 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

std::string pcre2_message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  if (pcre2_get_error_message(code, buffer.data(), buffer.size()) < 0) {
    return fmt::format("PCRE2 error {}", code);
  }
  return reinterpret_cast<const char*>(buffer.data());
}

// JIT code needs a stack of its own for deep backtracking; one per thread keeps matching free
// of shared mutable state.
pcre2_jit_stack* thread_jit_stack(void*) {
  struct Holder {
    pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    ~Holder() { pcre2_jit_stack_free(stack); }
  };
  thread_local Holder holder;
  return holder.stack;  // null falls back to PCRE2's small built-in stack
}

// Never changed after creation, so every thread can pass it to pcre2_match.
pcre2_match_context* match_context() {
  static pcre2_match_context* const context = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(c, kMatchLimit);
    pcre2_set_depth_limit(c, kDepthLimit);
    pcre2_set_heap_limit(c, kHeapLimitKiB);
    pcre2_jit_stack_assign(c, thread_jit_stack, nullptr);
    return c;
  }();
  return context;
}

// A search that runs out of budget answers "no match"; saying so once is enough to explain
// odd results without flooding the log when a bad pattern meets many inputs.
std::atomic<RegexWarningReporter> warning_reporter = nullptr;

void report_match_failure(int code) {
  static std::atomic<bool> reported = false;
  RegexWarningReporter reporter = warning_reporter.load();
  if (reporter == nullptr || reported.exchange(true)) return;
  reporter(kLogTarget, "Regex search gave up (" + pcre2_message(code) +
                           "); treating it as no match. Further failures are not logged.");
}

std::size_t sequence_length(std::string_view valid_utf8, std::size_t pos) {
  std::size_t next = pos;
  decode_next(valid_utf8, next);
  return next - pos;
}

bool is_scalar_boundary(std::string_view text, std::size_t pos) {
  return pos == text.size() ||
         (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80);
}

// PCRE2 wants a non-null pointer even for an empty text.
PCRE2_SPTR code_units(std::string_view text) {
  return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
}

std::vector<std::pair<std::string, std::size_t>> group_names(const pcre2_code* code) {
  std::uint32_t count = 0;
  std::uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  std::vector<std::pair<std::string, std::size_t>> names;
  for (std::uint32_t i = 0; i < count; ++i) {
    PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
    // Each entry is the group number in two big-endian bytes, then the zero-terminated name.
    const std::size_t group = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    names.emplace_back(reinterpret_cast<const char*>(entry + 2), group);
  }
  return names;
}

// Searches one subject. The subject is checked for valid UTF-8 once, so that the searches of an
// iteration can skip PCRE2's own check, which would rescan the rest of the subject every time.
// A subject that is not valid UTF-8 never matches.
class Searcher {
 public:
  Searcher(const pcre2_code* code, std::string_view subject)
      : code_(code),
        subject_(subject),
        valid_(is_valid_utf8(subject)),
        data_(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~Searcher() { pcre2_match_data_free(data_); }
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  bool search(std::size_t start) {
    if (!valid_ || data_ == nullptr || !is_scalar_boundary(subject_, start)) return false;
    const int rc = pcre2_match(code_, code_units(subject_), subject_.size(), start,
                               PCRE2_NO_UTF_CHECK, data_, match_context());
    if (rc >= 0) return true;
    if (rc != PCRE2_ERROR_NOMATCH) report_match_failure(rc);
    return false;
  }

  // Valid after a successful search.
  std::optional<RegexMatch> group(std::size_t index) const {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
    const PCRE2_SIZE start = ovector[2 * index];
    const PCRE2_SIZE end = ovector[2 * index + 1];
    // \K inside a lookaround can put the end before the start; such a group has no text.
    if (start == PCRE2_UNSET || end < start) return std::nullopt;
    return RegexMatch{start, end, subject_.substr(start, end - start)};
  }
  RegexMatch whole() const { return group(0).value_or(RegexMatch{}); }
  std::size_t group_count() const { return pcre2_get_ovector_count(data_); }
  std::string_view subject() const { return subject_; }

  // Visits every match the way the Rust regex crate iterates: after an empty match the next
  // search starts one scalar value further on, and an empty match that touches the end of the
  // previous match is not reported.
  template <class Visit>
  void each(Visit&& visit) {
    std::size_t pos = 0;
    std::optional<std::size_t> last_end;
    while (pos <= subject_.size() && search(pos)) {
      const RegexMatch m = whole();
      if (m.start == m.end) {
        pos = m.end < subject_.size() ? m.end + sequence_length(subject_, m.end)
                                      : subject_.size() + 1;
        if (last_end == m.end) continue;
      } else {
        pos = m.end;
      }
      last_end = m.end;
      visit();
    }
  }

 private:
  const pcre2_code* code_;
  std::string_view subject_;
  bool valid_;
  pcre2_match_data* data_;
};

}  // namespace

struct Regex::Impl {
  std::string pattern;
  pcre2_code* code = nullptr;
  std::vector<std::pair<std::string, std::size_t>> names;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() { pcre2_code_free(code); }

  RegexCaptures captures(const Searcher& searcher) const {
    RegexCaptures caps;
    caps.groups_.reserve(searcher.group_count());
    for (std::size_t i = 0; i < searcher.group_count(); ++i) {
      caps.groups_.push_back(searcher.group(i));
    }
    caps.names_ = names;
    return caps;
  }

  // Copies the subject with the first (or every) match replaced by what `emit` appends.
  std::string replace(std::string_view subject, bool all,
                      const std::function<void(const RegexCaptures&, std::string&)>& emit) const {
    Searcher searcher(code, subject);
    std::string out;
    std::size_t last = 0;
    const auto replace_current = [&] {
      const RegexCaptures caps = captures(searcher);
      const RegexMatch m = searcher.whole();
      out.append(subject.substr(last, m.start - last));
      emit(caps, out);
      last = m.end;
    };
    if (all) {
      searcher.each(replace_current);
    } else if (searcher.search(0)) {
      replace_current();
    }
    out.append(subject.substr(last));
    return out;
  }
};

std::optional<RegexMatch> RegexCaptures::group(std::size_t index) const {
  if (index >= groups_.size()) return std::nullopt;
  return groups_[index];
}

std::optional<RegexMatch> RegexCaptures::named(std::string_view name) const {
  for (const auto& [group_name, index] : names_) {
    if (group_name == name) return group(index);
  }
  return std::nullopt;
}

void set_regex_warning_reporter(RegexWarningReporter reporter) {
  warning_reporter.store(reporter);
}

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
  // `$` matches only at the very end (not before a final newline) and `.` stops only at \n, as
  // in the Rust regex crate; \C could split a UTF-8 sequence and is refused.
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  if (options.case_insensitive) flags |= PCRE2_CASELESS;
  if (options.multi_line) flags |= PCRE2_MULTILINE;
  if (options.dot_all) flags |= PCRE2_DOTALL;
  if (options.extended) flags |= PCRE2_EXTENDED;

  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(code_units(pattern), pattern.size(), flags, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) return fail(fmt::format("{} at offset {}", pcre2_message(error), offset));

  // Without JIT support (or memory for it) pcre2_match runs the interpreter instead.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);

  auto impl = std::make_shared<Impl>();
  impl->pattern = std::string(pattern);
  impl->code = code;
  impl->names = group_names(code);
  return Regex(std::move(impl));
}

Regex Regex::fixed(std::string_view pattern, RegexOptions options) {
  auto regex = compile(pattern, options);
  if (!regex) panic(fmt::format("invalid regex {}: {}", pattern, regex.error()));
  return *std::move(regex);
}

bool Regex::is_match(std::string_view subject) const {
  return Searcher(impl_->code, subject).search(0);
}

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start) const {
  Searcher searcher(impl_->code, subject);
  if (!searcher.search(start)) return std::nullopt;
  return searcher.whole();
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  Searcher searcher(impl_->code, subject);
  std::vector<RegexMatch> matches;
  searcher.each([&] { matches.push_back(searcher.whole()); });
  return matches;
}

std::size_t Regex::count_matches(std::string_view subject) const {
  Searcher searcher(impl_->code, subject);
  std::size_t count = 0;
  searcher.each([&count] { ++count; });
  return count;
}

std::optional<RegexCaptures> Regex::captures(std::string_view subject, std::size_t start) const {
  Searcher searcher(impl_->code, subject);
  if (!searcher.search(start)) return std::nullopt;
  return impl_->captures(searcher);
}

std::vector<RegexCaptures> Regex::captures_all(std::string_view subject) const {
  Searcher searcher(impl_->code, subject);
  std::vector<RegexCaptures> all;
  searcher.each([&] { all.push_back(impl_->captures(searcher)); });
  return all;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  return impl_->replace(subject, true, [&](const RegexCaptures& caps, std::string& out) {
    expand_replacement(replacement, caps, out);
  });
}

std::string Regex::replace_first(std::string_view subject, std::string_view replacement) const {
  return impl_->replace(subject, false, [&](const RegexCaptures& caps, std::string& out) {
    expand_replacement(replacement, caps, out);
  });
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const RegexCaptures&)>& fn) const {
  return impl_->replace(subject, true,
                        [&](const RegexCaptures& caps, std::string& out) { out += fn(caps); });
}

std::vector<std::string_view> Regex::split(std::string_view subject) const {
  Searcher searcher(impl_->code, subject);
  std::vector<std::string_view> pieces;
  std::size_t last = 0;
  searcher.each([&] {
    const RegexMatch m = searcher.whole();
    pieces.push_back(subject.substr(last, m.start - last));
    last = m.end;
  });
  pieces.push_back(subject.substr(last));
  return pieces;
}

const std::string& Regex::pattern() const {
  return impl_->pattern;
}

std::string regex_escape(std::string_view literal) {
  constexpr std::string_view kMeta = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    if (kMeta.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace murmurpad::unicode

// The process-wide dispatch of records: the filter, the sink and the test captures.
//
// The fast path is one atomic integer, the gate: the most verbose level that the filter lets
// through for any target, or trace while a capture is alive. A record below the gate is dropped
// after one load and one comparison; only records above it pay for target matching.
#include "log/log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "log/line_format.hpp"
#include "runtime/panic.hpp"
#include "unicode/regex.hpp"

namespace murmurpad::log {

struct ScopedCapture::State {
  mutable std::mutex mutex;
  std::vector<Record> records;
};

namespace {

constexpr int kGateClosed = static_cast<int>(Level::error) + 1;

using CaptureList = std::vector<std::shared_ptr<ScopedCapture::State>>;

// Before set-up installs a sink, records at info and above go to standard error, one line each.
class StderrSink final : public Sink {
 public:
  void write(const Record& record) override {
    if (record.level < Level::info) return;
    std::string line = format_line(record);
    line += '\n';
    // One call per line, so lines of concurrent threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  void flush() override { std::fflush(stderr); }
};

struct Dispatch {
  std::atomic<int> gate{static_cast<int>(Level::info)};
  std::atomic<std::shared_ptr<const Filter>> filter{std::make_shared<const Filter>()};
  std::atomic<std::shared_ptr<Sink>> sink{nullptr};
  std::shared_ptr<Sink> fallback = std::make_shared<StderrSink>();

  // Replaced as a whole, so writers read the list without a lock.
  std::atomic<std::shared_ptr<const CaptureList>> captures{std::make_shared<const CaptureList>()};
  // Serialises updates of the filter, the captures and the gate.
  std::mutex mutex;

  // Called with the mutex held.
  void update_gate() {
    int next = kGateClosed;
    if (!captures.load()->empty()) {
      next = static_cast<int>(Level::trace);
    } else if (const auto level = filter.load()->most_verbose_level()) {
      next = static_cast<int>(*level);
    }
    gate.store(next, std::memory_order_release);
  }

  std::shared_ptr<Sink> current_sink() const {
    auto installed = sink.load();
    return installed ? installed : fallback;
  }
};

// Never destroyed: threads may still log while the process exits.
Dispatch& dispatch() {
  static auto* instance = new Dispatch();
  return *instance;
}

bool passes_gate(Level level) {
  return static_cast<int>(level) >= dispatch().gate.load(std::memory_order_acquire);
}

// The regular-expression wrapper sits below logging, so logging hands it its way out at load time:
// every program that logs anything links this file.
const bool kRegexWarningsLogged = [] {
  unicode::set_regex_warning_reporter([](std::string_view target, std::string_view message) {
    warn(target, std::string(message));
  });
  return true;
}();

}  // namespace

SpanRef make_span(Level level, std::string target, std::string name, std::vector<Field> fields,
                  SpanRef parent) {
  return std::make_shared<const Span>(
      Span{std::move(name), level, std::move(target), std::move(fields), std::move(parent)});
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
  return dispatch().sink.exchange(std::move(sink));
}

void set_filter(Filter filter) {
  auto& d = dispatch();
  std::lock_guard lock(d.mutex);
  d.filter.store(std::make_shared<const Filter>(std::move(filter)));
  d.update_gate();
}

Filter current_filter() {
  return *dispatch().filter.load();
}

bool enabled(Level level, std::string_view target) {
  if (!passes_gate(level)) return false;
  return dispatch().filter.load()->enabled(level, target);
}

void write(Level level, std::string_view target, std::string message, std::vector<Field> fields,
           SpanRef span, std::source_location location) {
  if (!passes_gate(level)) return;
  auto& d = dispatch();
  const bool to_sink = d.filter.load()->enabled(level, target);
  const auto captures = d.captures.load();
  if (!to_sink && captures->empty()) return;

  Record record{level,
                std::string(target),
                std::move(message),
                std::move(fields),
                std::move(span),
                std::chrono::system_clock::now(),
                std::string(current_thread_name()),
                location};
  for (const auto& capture : *captures) {
    std::lock_guard lock(capture->mutex);
    capture->records.push_back(record);
  }
  if (to_sink) d.current_sink()->write(record);
}

void flush() {
  dispatch().current_sink()->flush();
}

ScopedCapture::ScopedCapture() : state_(std::make_shared<State>()) {
  auto& d = dispatch();
  std::lock_guard lock(d.mutex);
  auto next = std::make_shared<CaptureList>(*d.captures.load());
  next->push_back(state_);
  d.captures.store(std::move(next));
  d.update_gate();
}

ScopedCapture::~ScopedCapture() {
  auto& d = dispatch();
  std::lock_guard lock(d.mutex);
  auto next = std::make_shared<CaptureList>(*d.captures.load());
  std::erase(*next, state_);
  d.captures.store(std::move(next));
  d.update_gate();
}

std::vector<Record> ScopedCapture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

bool ScopedCapture::contains(Level level, std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->records.begin(), state_->records.end(), [&](const Record& record) {
    return record.level == level && record.message.find(text) != std::string::npos;
  });
}

}  // namespace murmurpad::log

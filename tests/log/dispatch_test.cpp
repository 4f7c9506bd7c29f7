/*
 * Follows records from the logging calls through the filter to the installed sink and to captures.
 * The sink and filter are process-wide, so tests that install a sink take it out again with
 * set_sink(nullptr), which brings back the default one. A filter stays in force until another is
 * set, also across tests run in the same process. Captures sit beside this path: they see records
 * that the filter keeps from the sink.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "fd_to_file.hpp"
#include "log/log.hpp"
#include "runtime/panic.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::log {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Keeps the records it receives, for later checks. Writers may call it from several threads, so
// the list is guarded by a mutex, and records() returns a copy that later writes cannot change.
class RecordingSink : public Sink {
 public:
  void write(const Record& record) override {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  void flush() override { flushes_.fetch_add(1); }
  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  int flushes() const { return flushes_.load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  std::atomic<int> flushes_{0};
};

TEST(DispatchTest, InstalledSinkGetsRecordsThatPassTheFilter) {
  auto sink = std::make_shared<RecordingSink>();
  // set_sink returns the sink it replaces; null here means that no sink had been installed.
  EXPECT_EQ(set_sink(sink), nullptr);
  set_filter(*Filter::parse("warn,murmurpad::audio=debug"));

  set_current_thread_name("recorder");
  // The bare "warn" refuses this one, while the debug record below passes because its target is a
  // child of murmurpad::audio.
  info("murmurpad::net", "dropped");
  debug("murmurpad::audio::capture", "kept", {{"frames", "480"}});
  error("murmurpad::net", "also kept");

  const auto records = sink->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, Level::debug);
  EXPECT_EQ(records[0].target, "murmurpad::audio::capture");
  EXPECT_EQ(records[0].message, "kept");
  ASSERT_EQ(records[0].fields.size(), 1u);
  EXPECT_EQ(records[0].fields[0].key, "frames");
  EXPECT_EQ(records[0].fields[0].value, "480");
  EXPECT_EQ(records[0].thread_name, "recorder");
  EXPECT_EQ(records[1].message, "also kept");

  EXPECT_TRUE(enabled(Level::debug, "murmurpad::audio"));
  EXPECT_FALSE(enabled(Level::info, "murmurpad::net"));
  EXPECT_EQ(current_filter().text(), "warn,murmurpad::audio=debug");

  flush();
  EXPECT_EQ(sink->flushes(), 1);
  // Hands back the sink installed above and leaves the default in place for later tests.
  EXPECT_EQ(set_sink(nullptr), sink);
}

TEST(DispatchTest, RecordsCarryTheirSpanAndTime) {
  auto sink = std::make_shared<RecordingSink>();
  set_sink(sink);
  const auto outer = make_span(Level::info, "murmurpad::sessions", "session", {{"id", "7"}});
  const auto inner = make_span(Level::info, "murmurpad::sessions", "upload", {}, outer);
  const auto before = std::chrono::system_clock::now();
  warn("murmurpad::sessions", "slow", {}, inner);
  const auto after = std::chrono::system_clock::now();

  const auto records = sink->records();
  ASSERT_EQ(records.size(), 1u);
  // Must be an ASSERT, since the next lines follow the span to its parent.
  ASSERT_EQ(records[0].span, inner);
  EXPECT_EQ(records[0].span->parent, outer);
  EXPECT_EQ(records[0].span->parent->fields[0].value, "7");
  EXPECT_GE(records[0].time, before);
  EXPECT_LE(records[0].time, after);
  set_sink(nullptr);
}

TEST(DispatchTest, DefaultSinkWritesInfoAndAboveToStandardErrorOneLineEach) {
  testing::TempDir dir;
  const auto path = dir.path() / "stderr.txt";
  // With everything let through by the filter, it is the default sink itself that has to drop the
  // debug record.
  set_filter(*Filter::parse("trace"));
  {
    // The inner scope ends the redirection before the file is read. Its destructor flushes stdio
    // and restores descriptor 2, so later test output reaches the console again.
    testing::FdToFile redirect(2, path);
    debug("murmurpad::app", "too detailed");
    info("murmurpad::app", "started", {{"version", "0.1.0"}});
    error("murmurpad::app", "failed");
  }
  const auto text = testing::read_file(path).value();
  EXPECT_THAT(text, Not(HasSubstr("too detailed")));
  // MatchesRegex has to match the whole text, so an extra line would fail. Level names are padded
  // on the left to five characters, hence two spaces before INFO and one before ERROR.
  EXPECT_THAT(text,
              ::testing::MatchesRegex("[-0-9T:.]+Z  INFO murmurpad::app: started version=0.1.0\n"
                                      "[-0-9T:.]+Z ERROR murmurpad::app: failed\n"));
}

TEST(DispatchTest, CaptureKeepsEveryLevelWhateverTheFilter) {
  auto sink = std::make_shared<RecordingSink>();
  set_sink(sink);
  set_filter(*Filter::parse("error"));
  ScopedCapture capture;
  trace("murmurpad::x", "a trace");
  warn("murmurpad::x", "Failed to read configs: denied");

  // contains needs the exact level and takes any part of the message: "read configs" is found at
  // warn but not at error.
  EXPECT_TRUE(capture.contains(Level::trace, "a trace"));
  EXPECT_TRUE(capture.contains(Level::warn, "read configs"));
  EXPECT_FALSE(capture.contains(Level::error, "read configs"));
  EXPECT_FALSE(capture.contains(Level::warn, "nothing like it"));
  EXPECT_EQ(capture.records().size(), 2u);
  // The filter still decides what reaches the sink.
  EXPECT_TRUE(sink->records().empty());
  set_sink(nullptr);
}

// No filter is set here, so the test needs the one in force to refuse debug records for target
// "t". An inner capture does not take records away from the outer one: "two" reaches both, which
// gives the outer three.
TEST(DispatchTest, CapturesSeeOnlyTheirLifetimeAndNest) {
  auto sink = std::make_shared<RecordingSink>();
  set_sink(sink);
  debug("t", "before");
  std::vector<Record> outer_records;
  {
    ScopedCapture outer;
    debug("t", "one");
    {
      ScopedCapture inner;
      debug("t", "two");
      EXPECT_EQ(inner.records().size(), 1u);
    }
    debug("t", "three");
    // Copied out because the capture ends with this block.
    outer_records = outer.records();
  }
  debug("t", "after");
  ASSERT_EQ(outer_records.size(), 3u);
  EXPECT_EQ(outer_records[0].message, "one");
  EXPECT_EQ(outer_records[2].message, "three");
  // With the captures gone, debug records are below the filter again.
  EXPECT_TRUE(sink->records().empty());
  ScopedCapture later;
  EXPECT_TRUE(later.records().empty());
  set_sink(nullptr);
}

// Eight threads write 2000 records each while another thread keeps swapping the sink and the
// filter. The capture must hold all 16000, and the two sinks must hold 16000 between them, so no
// record is lost or delivered twice during a swap.
TEST(DispatchTest, ConcurrentRecordsAllArriveWhileSinksAndFiltersChange) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  auto first = std::make_shared<RecordingSink>();
  auto second = std::make_shared<RecordingSink>();
  set_sink(first);
  ScopedCapture capture;

  std::atomic<bool> stop{false};
  std::thread changer([&] {
    bool flip = false;
    while (!stop.load()) {
      set_sink(flip ? first : second);
      // Both filters let info through, so a change of filter must not drop any of the writers'
      // records.
      set_filter(*Filter::parse(flip ? "info" : "info,noise=trace"));
      flip = !flip;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        info("murmurpad::worker", std::to_string(t) + ":" + std::to_string(i));
      }
    });
  }
  for (auto& w : writers) w.join();
  // The changer stops after the writers are done and is joined before the sink is cleared;
  // otherwise it could install a sink again afterwards.
  stop = true;
  changer.join();
  set_sink(nullptr);

  const auto captured = capture.records();
  EXPECT_EQ(captured.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(first->records().size() + second->records().size(),
            static_cast<std::size_t>(kThreads * kPerThread));
  // Each thread's records arrive in the order it wrote them.
  std::vector<int> next(kThreads, 0);
  // A message such as "3:17" means thread 3, record 17, and must arrive when next[3] is 17.
  // Records of different threads may interleave freely.
  for (const auto& record : captured) {
    const auto colon = record.message.find(':');
    const int t = std::stoi(record.message.substr(0, colon));
    EXPECT_EQ(std::stoi(record.message.substr(colon + 1)), next[t]++);
  }
}

// A capture is not tied to the thread that made it, and each record keeps the name of the thread
// that wrote it.
TEST(DispatchTest, CaptureMadeOnOneThreadSeesRecordsOfOthers) {
  ScopedCapture capture;
  std::thread other([] {
    set_current_thread_name("helper");
    warn("murmurpad::helper", "Provider 'x' is unknown; using groq");
  });
  other.join();
  EXPECT_TRUE(capture.contains(Level::warn, "Provider 'x' is unknown; using groq"));
  EXPECT_EQ(capture.records().at(0).thread_name, "helper");
}

}  // namespace
}  // namespace murmurpad::log

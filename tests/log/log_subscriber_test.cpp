/*
 * Sends records through an installed LogSubscriber and compares what reaches the console with what
 * reaches the log file's queue. through_subscriber connects both ends to memory, runs the test
 * body and takes the sink down again before the results are read. The filter it sets is not tied
 * to the subscriber and stays in force until the next call replaces it.
 */
#include "log/log_subscriber.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "log/file_only.hpp"

namespace murmurpad::log {
namespace {

// Collects what the file side of the subscriber queued.
class Collected final : public LineOutput {
 public:
  explicit Collected(std::vector<std::string>& lines) : lines_(lines) {}
  void write_line(std::string_view line) override { lines_.emplace_back(line); }
  void flush() override {}

 private:
  // Refers to the caller's vector, which must outlive the writer that owns this object.
  std::vector<std::string>& lines_;
};

struct Outputs {
  std::string console;
  std::vector<std::string> file;
};

// Logs through an installed subscriber with the given filter and returns both outputs.
template <class Body>
Outputs through_subscriber(std::string_view filter, ConsoleFormat format, Body body) {
  Outputs outputs;
  std::ostringstream console;
  auto queue = std::make_shared<LineQueue>();
  {
    // Destroying the guard writes out the queued lines, so outputs.file is complete only after
    // this block.
    WriterGuard writer(queue, std::make_unique<Collected>(outputs.file));
    // The parse result is used unchecked, so a caller must pass filter text that parses.
    set_filter(*Filter::parse(filter));
    set_sink(std::make_shared<LogSubscriber>(
        format, std::make_shared<spdlog::sinks::ostream_sink_mt>(console), queue));
    body();
    // Removed while the guard still lives, so no later record goes to a stopped queue or to the
    // local console stream.
    set_sink(nullptr);
  }
  outputs.console = console.str();
  return outputs;
}

TEST(LogSubscriberTest, FileOnlyRecordsReachTheFileButNotTheConsole) {
  // Only the exact file-only target is kept off the console. Its child "::more" goes to both
  // outputs, which makes three lines in the file and two on the console.
  const auto outputs = through_subscriber("info", ConsoleFormat::compact, [] {
    log_file_only("bubble at 10,20");
    info("murmurpad::tray", "menu opened");
    info("murmurpad::file_only::more", "a child target is an ordinary target");
  });
  ASSERT_EQ(outputs.file.size(), 3u);
  EXPECT_TRUE(outputs.file[0].ends_with("  INFO murmurpad::file_only: bubble at 10,20"))
      << outputs.file[0];
  EXPECT_EQ(outputs.console.find("bubble"), std::string::npos) << outputs.console;
  EXPECT_NE(outputs.console.find("INFO murmurpad::tray: menu opened\n"), std::string::npos);
  EXPECT_NE(outputs.console.find("a child target"), std::string::npos);
}

TEST(LogSubscriberTest, FilterAppliesToBothOutputs) {
  const auto outputs = through_subscriber("warn", ConsoleFormat::pretty, [] {
    log_file_only("bubble at 10,20");
    info("murmurpad::tray", "menu opened");
    warn("murmurpad::tray", "icon missing");
  });
  // The file-only record has level info, so a warn filter drops it along with the menu record.
  ASSERT_EQ(outputs.file.size(), 1u);
  EXPECT_TRUE(outputs.file[0].ends_with("  WARN murmurpad::tray: icon missing")) << outputs.file[0];
  EXPECT_EQ(outputs.console.find("menu opened"), std::string::npos);
  EXPECT_EQ(outputs.console.find("bubble"), std::string::npos);
  // The pretty form: the record line, its source line and an empty line.
  EXPECT_NE(outputs.console.find("  WARN murmurpad::tray: icon missing\n    at "),
            std::string::npos)
      << outputs.console;
  EXPECT_TRUE(outputs.console.ends_with("\n\n")) << outputs.console;
}

}  // namespace
}  // namespace murmurpad::log

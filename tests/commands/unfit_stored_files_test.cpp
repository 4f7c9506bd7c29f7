// A stored file that never ends or is far larger than its kind (a named pipe without a writer, a
// link to /dev/zero, a sparse file of 6 GB) in place of each kind of file the back end reads: the
// driver starts, and every command answers at once, as it would for a corrupt file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

enum class Unfit { fifo, dev_zero, sparse };

const char* name_of(Unfit form) {
  switch (form) {
    case Unfit::fifo:
      return "a named pipe";
    case Unfit::dev_zero:
      return "a link to /dev/zero";
    case Unfit::sparse:
      return "a sparse 6 GB file";
  }
  return "";
}

bool plant(const fs::path& path, Unfit form) {
  fs::create_directories(path.parent_path());
  switch (form) {
    case Unfit::fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case Unfit::dev_zero:
      return ::symlink("/dev/zero", path.c_str()) == 0;
    case Unfit::sparse:
      murmurpad::testing::write_file(path, "{");
      return ::truncate(path.c_str(), 6LL << 30) == 0;
  }
  return false;
}

// Each command reads one of the files below.
const std::vector<std::string> kCommands = {
    "get_vocabulary",          "get_shortcuts",       "get_user_stats_summary",
    "get_beep_sounds_enabled", "get_history_records", "get_history_statistics",
};

TEST(UnfitStoredFiles, EveryCommandAnswersAtOnce) {
  const std::vector<std::string> files = {
      "vocabulary.txt",          "shortcuts.json",        "user_stats.json",
      "beep_sounds_enabled.txt", "history/2025-W01.json", "history/summaries.index",
  };
  for (const std::string& file : files) {
    for (const Unfit form : {Unfit::fifo, Unfit::dev_zero, Unfit::sparse}) {
      const std::string what = file + " as " + name_of(form);
      const murmurpad::testing::TempHome home;
      const murmurpad::testing::TempDir scratch;
      ASSERT_TRUE(plant(home.data_dir() / file, form)) << what;
      murmurpad::testing::HeadlessDriver driver(scratch.path() / "driver.out");
      // The first answer also waits for the start.
      ASSERT_NE(driver.answer(driver.send("get_platform"), 60s), "")
          << what << ": no answer after the start\n"
          << driver.output();
      for (const std::string& command : kCommands) {
        EXPECT_NE(driver.answer(driver.send(command), 10s), "")
            << what << ": " << command << " did not answer\n"
            << driver.output();
      }
      driver.close_input();
      EXPECT_EQ(driver.wait(30s), 0) << what << "\n" << driver.output();
    }
  }
}

}  // namespace
}  // namespace murmurpad::commands

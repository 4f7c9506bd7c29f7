// Listing and exporting the crash directory through the headless back end; the archive is read
// back with the Info-ZIP tools.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "os/process.hpp"
#include "support/temp_home.hpp"
#include "system_headless.hpp"

namespace murmurpad::system {
namespace {

using namespace murmurpad::system::testing;
using murmurpad::testing::TempHome;
namespace fs = std::filesystem;

// Sets a file's modification time to whole seconds plus nanoseconds since 1970.
void set_mtime(const fs::path& path, long seconds, long nanoseconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // value.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Returns what the program wrote to standard output. A failure is recorded without ending the
// test, and a program that could not be run gives an empty string.
std::string run(const std::vector<std::string>& argv) {
  Result<os::ProcessResult> ran = os::run_process(argv);
  EXPECT_TRUE(ran && ran->success()) << argv[0] << (ran ? ran->stderr_data : ran.error());
  return ran ? ran->stdout_data : "";
}

class CrashCommands : public ::testing::Test {
 protected:
  // The fixture does not create this directory. Both tests first run the commands while it is
  // absent, so write_reports() must come after those checks.
  fs::path crash_dir() const { return home_.path() / ".local/share/com.murmurpad.app/crashes"; }

  // Two crash logs, one dump and files the scan must pass over.
  void write_reports() {
    std::string late_timestamp;
    for (int i = 0; i < 64; ++i) late_timestamp += "line " + std::to_string(i) + "\n";
    late_timestamp += "timestamp_utc: too late\n";
    // The crash_id inside the text differs from the one in the file name, and the listing must
    // report "older", from the name. The first timestamp_utc line has no value and is passed over;
    // the indented one after it counts, with its blanks trimmed.
    murmurpad::testing::write_file(crash_dir() / "crash-older.log",
                                   "crash_id: other\ntimestamp_utc:\n  timestamp_utc: 2026-12-01T10:00:00Z \n");
    // The blanks around the id in the file name are trimmed in crash_id but kept in file_name.
    murmurpad::testing::write_file(crash_dir() / "crash- newer .log", late_timestamp);
    murmurpad::testing::write_file(crash_dir() / "Murmurpad-1.dmp", std::string(3000, 'd'));
    // The first two decoys differ from a real report only in the case of their first letter, the
    // third in its ending. The directory below has a fitting name but is not a file.
    murmurpad::testing::write_file(crash_dir() / "Crash-1.log", "decoy");
    murmurpad::testing::write_file(crash_dir() / "murmurpad-1.dmp", "decoy");
    murmurpad::testing::write_file(crash_dir() / "crash-1.log.bak", "decoy");
    fs::create_directories(crash_dir() / "crash-d.log");
    // The three times also cover the printed fractions: none for zero nanoseconds, .500 for half a
    // second and .123456 for whole microseconds.
    set_mtime(crash_dir() / "crash-older.log", 1'700'000'000, 0);
    set_mtime(crash_dir() / "crash- newer .log", 1'800'000'000, 500'000'000);
    set_mtime(crash_dir() / "Murmurpad-1.dmp", 1'750'000'000, 123'456'000);
  }

  TempHome home_;
};

TEST_F(CrashCommands, ListsCrashLogsAndDumpsNewestFirst) {
  // A missing directory is answered with two empty lists, not an error, and listing must not
  // create it.
  const auto missing = run_headless({request(1, "list_crash_reports")});
  EXPECT_EQ(answer(missing, 1),
            ok(json{{"directory", crash_dir().string()},
                    {"crash_logs", json::array()},
                    {"minidumps", json::array()}}));
  EXPECT_FALSE(fs::exists(crash_dir()));

  write_reports();
  const auto session = run_headless({request(1, "list_crash_reports")});
  // ordered_json keeps the keys as inserted, while json would sort them by name. The comparison
  // below is on text, so the order here matters.
  const nlohmann::ordered_json expected = {
      {"directory", crash_dir().string()},
      {"crash_logs",
       {{{"crash_id", "newer"},
         {"file_name", "crash- newer .log"},
         {"timestamp_utc", nullptr},
         {"modified_utc", "2027-01-15T08:00:00.500+00:00"},
         {"size_bytes", fs::file_size(crash_dir() / "crash- newer .log")}},
        {{"crash_id", "older"},
         {"file_name", "crash-older.log"},
         {"timestamp_utc", "2026-12-01T10:00:00Z"},
         {"modified_utc", "2023-11-14T22:13:20+00:00"},
         {"size_bytes", fs::file_size(crash_dir() / "crash-older.log")}}}},
      {"minidumps",
       {{{"file_name", "Murmurpad-1.dmp"},
         {"modified_utc", "2025-06-15T15:06:40.123456+00:00"},
         {"size_bytes", 3000}}}}};
  // Keys in the pages' order, as written.
  EXPECT_EQ(session.answer_line(1), R"({"id":1,"ok":)" + expected.dump() + "}");
}

TEST_F(CrashCommands, ExportsEveryCrashFileIntoOneArchive) {
  const fs::path destination = home_.path() / "bundle.zip";
  // The blank path is refused for being blank although there are no reports either, so the path is
  // checked before the reports are looked for.
  const auto empty = run_headless(
      {request(1, "export_crash_reports_bundle", {{"destinationPath", destination.string()}}),
       request(2, "export_crash_reports_bundle", {{"destinationPath", "  \t"}})});
  EXPECT_EQ(answer(empty, 1), err("No crash reports found"));
  EXPECT_EQ(answer(empty, 2), err("Destination path is required"));
  EXPECT_FALSE(fs::exists(destination));

  write_reports();
  // The export must replace an existing file; the archive checks below would fail on leftover
  // text.
  murmurpad::testing::write_file(destination, "an older bundle");
  // Only the first request can write to the bundle, its path padded with blanks that must be
  // trimmed. The other four name destinations that are each refused at a different point.
  const auto session = run_headless({
      request(1, "export_crash_reports_bundle", {{"destinationPath", "  " + destination.string() + " "}}),
      request(2, "export_crash_reports_bundle",
              {{"destinationPath", (home_.path() / "missing/bundle.zip").string()}}),
      request(3, "export_crash_reports_bundle", {{"destinationPath", home_.path().string()}}),
      request(4, "export_crash_reports_bundle",
              {{"destinationPath", (crash_dir() / "crash-older.log").string()}}),
      request(5, "export_crash_reports_bundle", {{"destinationPath", "/"}}),
  });
  EXPECT_EQ(answer(session, 1), ok(destination.string()));
  EXPECT_EQ(answer(session, 2), err("Destination folder does not exist"));
  // The home directory passes the folder check because its parent exists; the attempt fails only
  // when a file is to be created in its place.
  EXPECT_TRUE(answer(session, 3)["err"].get<std::string>().starts_with("Failed to create zip file: "))
      << answer(session, 3);
  // Writing over a crash file would empty it before it is read.
  EXPECT_EQ(answer(session, 4), err("Destination must be outside the crash reports folder"));
  EXPECT_EQ(murmurpad::testing::read_file(crash_dir() / "crash-older.log")->substr(0, 9), "crash_id:");
  EXPECT_EQ(answer(session, 5), err("Invalid destination path"));

  // zipinfo -v: one block per entry, in archive order.
  const std::string listing = run({"zipinfo", "-1", destination.string()});
  // Logs come first, newest first, and the dumps follow, as in the listing. Each name is stored
  // under crashes/ with its blanks intact.
  EXPECT_EQ(listing, "crashes/crash- newer .log\ncrashes/crash-older.log\ncrashes/Murmurpad-1.dmp\n");
  const std::string details = run({"zipinfo", "-v", destination.string()});
  std::size_t entries = 0;
  // The increment moves one character past the last match so that the next search finds the
  // following entry.
  for (std::size_t at = 0; (at = details.find("compression method:", at)) != std::string::npos; ++at) {
    ++entries;
    const std::string line = details.substr(at, details.find('\n', at) - at);
    EXPECT_NE(line.find("deflated"), std::string::npos) << line;
  }
  EXPECT_EQ(entries, 3u);
  EXPECT_EQ(details.find("Zip64"), std::string::npos) << details;
  // zipinfo pads its keys to a column; compare the value after the key.
  const auto count_entries = [&details](std::string_view key, std::string_view value) {
    // Counts the lines where the key is followed by exactly this value. With three entries in the
    // archive, a count of 3 means that every entry has it.
    std::size_t count = 0;
    for (std::size_t at = 0; (at = details.find(key, at)) != std::string::npos; ++at) {
      const std::size_t end = details.find('\n', at);
      std::string_view rest = std::string_view(details).substr(at + key.size(), end - at - key.size());
      // A value made up of blanks alone gives npos, which the minimum cuts to the length of the
      // rest, since remove_prefix must not go beyond the view.
      rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
      if (rest == value) ++count;
    }
    return count;
  };
  EXPECT_EQ(count_entries("file system or operating system of origin:", "Unix"), 3u) << details;
  // The key itself contains the octal mode, so an entry with another mode would not even match the
  // key.
  EXPECT_EQ(count_entries("Unix file attributes (100644 octal):", "-rw-r--r--"), 3u) << details;
  EXPECT_EQ(count_entries("length of extra field:", "0 bytes"), 3u) << details;
  for (const char* name : {"crash-older.log", "crash- newer .log", "Murmurpad-1.dmp"}) {
    // With -p unzip writes only the file's content to standard output, so it can be compared byte
    // for byte with the source.
    EXPECT_EQ(run({"unzip", "-p", destination.string(), std::string("crashes/") + name}),
              murmurpad::testing::read_file(crash_dir() / name))
        << name;
  }
}

}  // namespace
}  // namespace murmurpad::system

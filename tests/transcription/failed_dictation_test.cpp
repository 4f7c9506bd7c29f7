// The kept failed dictation on disk: one at a time, its file and its recording in a private HOME,
// and a file that names anything but a dictation's own recording refused without touching a
// file. Each test runs in a process of its own, so each reads the file afresh.
#include "transcription/failed_dictation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace murmurpad::transcription {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::read_file;
using murmurpad::testing::write_file;

constexpr const char* kFirst = "0b9d8c7e-6f5a-4b3c-9d2e-1f0a9b8c7d6e";
constexpr const char* kSecond = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";

FailedDictation dictation(const std::string& session_id) {
  FailedDictation kept;
  kept.session_id = session_id;
  kept.duration_ms = 1800;
  kept.language = "auto";
  kept.failed_at_ms = 1797600000000;
  kept.reason = ErrorReason{"error.server", ""};
  return kept;
}

class FailedDictationFile : public ::testing::Test {
 protected:
  fs::path audio(const std::string& session_id) const {
    return home.data_dir() / "audio_history" / (session_id + ".wav");
  }
  fs::path file() const { return home.data_dir() / "failed_dictation.json"; }

  murmurpad::testing::TempHome home;
};

TEST_F(FailedDictationFile, ANewerFailureTakesThePlaceOfTheOlderOneAndItsRecording) {
  write_file(audio(kFirst), "RIFF");
  write_file(audio(kSecond), "RIFF");
  ASSERT_TRUE(keep_failed_dictation(dictation(kFirst), audio(kFirst).string()));
  ASSERT_TRUE(failed_dictation());
  EXPECT_EQ(failed_dictation()->session_id, kFirst);
  EXPECT_NE(read_file(file()).value_or("").find(kFirst), std::string::npos);

  ASSERT_TRUE(keep_failed_dictation(dictation(kSecond), audio(kSecond).string()));
  EXPECT_FALSE(fs::exists(audio(kFirst)));
  EXPECT_TRUE(is_failed_dictation(kSecond));
  EXPECT_FALSE(is_failed_dictation(kFirst));
  EXPECT_EQ(failed_dictation_json(failed_dictation()),
            (nlohmann::ordered_json{{"sessionId", kSecond},
                                    {"durationMs", 1800},
                                    {"failedAt", 1797600000000},
                                    {"message",
                                     "Service temporarily unavailable. Please try "
                                     "again later."},
                                    {"retrying", false}}));

  // Dismissed, the dictation leaves nothing behind; an unknown one dismisses nothing.
  EXPECT_FALSE(dismiss_failed_dictation(kFirst));
  EXPECT_TRUE(dismiss_failed_dictation(kSecond));
  EXPECT_FALSE(failed_dictation());
  EXPECT_FALSE(fs::exists(audio(kSecond)));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(FailedDictationFile, ARetryThatRunsKeepsItsRecordingAndCannotBeDismissed) {
  write_file(audio(kFirst), "RIFF");
  write_file(audio(kSecond), "RIFF");
  ASSERT_TRUE(keep_failed_dictation(dictation(kFirst), audio(kFirst).string()));
  ASSERT_TRUE(update_failed_dictation(kFirst, [](FailedDictation& kept) {
    kept.retrying = true;
    return true;
  }));
  EXPECT_FALSE(dismiss_failed_dictation(kFirst));
  ASSERT_TRUE(keep_failed_dictation(dictation(kSecond), audio(kSecond).string()));
  EXPECT_TRUE(fs::exists(audio(kFirst)));
}

TEST_F(FailedDictationFile, OnlyADictationsOwnRecordingIsKept) {
  const fs::path elsewhere = home.path() / "elsewhere.wav";
  write_file(elsewhere, "RIFF");
  EXPECT_FALSE(keep_failed_dictation(dictation(kFirst), elsewhere.string()));
  EXPECT_FALSE(keep_failed_dictation(dictation("../../elsewhere"), elsewhere.string()));
  EXPECT_FALSE(failed_dictation());
  EXPECT_TRUE(fs::exists(elsewhere));
}

// A file that was changed by hand, or names a recording outside the history's folder, is set
// aside and none of the files it names is touched, not even by a dismissal.
TEST_F(FailedDictationFile, AFileThatNamesNoDictationOfOursIsSetAside) {
  const fs::path precious = home.path() / "precious.wav";
  write_file(precious, "RIFF");
  write_file(file(), R"({"session_id": "../../../precious", "duration_ms": 1, "language": "en",
  "failed_at": 1, "reason": "error.server", "details": ""})");
  EXPECT_FALSE(failed_dictation());
  EXPECT_FALSE(dismiss_failed_dictation("../../../precious"));
  EXPECT_TRUE(fs::exists(precious));
  EXPECT_FALSE(fs::exists(file()));
  std::vector<std::string> aside;
  for (const fs::directory_entry& entry : fs::directory_iterator(home.data_dir())) {
    if (entry.path().filename().string().starts_with("failed_dictation.json.invalid-")) {
      aside.push_back(entry.path().filename().string());
    }
  }
  EXPECT_EQ(aside.size(), 1U);
}

}  // namespace
}  // namespace murmurpad::transcription

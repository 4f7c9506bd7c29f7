// The dictation that failed for good, through the driver's commands: kept with its audio and
// announced, transcribed again on request into the history, or dismissed with its audio; a retry
// of another dictation, or of one whose recording is gone, is refused with its reason.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/groq_dictation_fixture.hpp"
#include "support/build_paths.hpp"
#include "support/dictation_history.hpp"
#include "support/eventually.hpp"
#include "support/headless_dictation.hpp"
#include "support/headless_session.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandInReply;

constexpr const char* kTranscriptionPath = kGroqTranscriptionPath;

class FailedDictationCommands : public GroqDictationFixture {
 protected:
  // The base SetUp comes first because it adds the microphone and writes the key file, so both are
  // in place when the driver process starts.
  void SetUp() override {
    GroqDictationFixture::SetUp();
    driver_.emplace(scratch.path() / "driver.out");
  }

  // A dictation that the service refuses for good, kept for a retry: answers the kept
  // dictation as `get_failed_dictation` gives it.
  json fail_a_dictation() {
    // The refusal has to be registered before the dictation, as the request can arrive as soon as
    // the recording ends.
    service.on("POST", kTranscriptionPath,
               StandInReply::json(R"({"error":{"message":"Invalid API Key"}})", 401));
    testing::dictate_tone(*driver_, pulse, feed_sink(),
                          testing::make_tone(scratch.path(), 440, 1.5));
    // A fatal assertion cannot be used in a function that returns a value, so a timeout is only
    // recorded here and each test asserts on the returned answer itself.
    EXPECT_TRUE(testing::eventually(
        [&] {
          for (const json& kept :
               testing::events_named(driver_->output(), "failed-dictation-changed")) {
            // An event of this name whose payload is no object, null for example, does not end the
            // wait.
            if (kept.is_object()) return true;
          }
          return false;
        },
        60s, 50ms))
        << driver_->output();
    return answer("get_failed_dictation");
  }

  json answer(const std::string& name, json args = json::object()) {
    const std::string line = driver_->ask(name, std::move(args));
    // Parsing an empty line would throw, so a missing answer becomes a null value instead.
    return line.empty() ? json() : json::parse(line);
  }
  fs::path kept_file() const { return home.data_dir() / "failed_dictation.json"; }

  std::optional<testing::HeadlessDriver> driver_;
};

TEST_F(FailedDictationCommands, TheKeptDictationIsTranscribedAgainIntoTheHistory) {
  const json kept = fail_a_dictation();
  ASSERT_TRUE(kept["ok"].is_object()) << kept << driver_->output();
  const std::string session = kept["ok"].value("sessionId", "");
  ASSERT_FALSE(session.empty()) << kept;
  // The bound lies below the length of the 1.5 second tone, so a recording that loses a little at
  // its ends still passes.
  EXPECT_GE(kept["ok"].value("durationMs", 0), 1000) << kept;
  EXPECT_FALSE(kept["ok"].value("message", "").empty()) << kept;
  // The default is true, so an answer without the field fails as well.
  EXPECT_EQ(kept["ok"].value("retrying", true), false) << kept;
  EXPECT_TRUE(fs::exists(kept_file()));

  // The refused id must leave the kept dictation alone, since the retry below still needs it.
  EXPECT_EQ(answer("retry_failed_dictation", {{"sessionId", "another-session"}}).value("err", ""),
            "No failed dictation another-session to retry");

  service.on("POST", kTranscriptionPath, StandInReply::json(R"({"text":"heard the second time"})"));
  const json retried = answer("retry_failed_dictation", {{"sessionId", session}});
  // An error answer has no "ok" and so compares as null, which fails with the answer printed.
  EXPECT_EQ(retried.value("ok", json()), "heard the second time") << retried << driver_->output();
  EXPECT_TRUE(answer("get_failed_dictation")["ok"].is_null());
  EXPECT_FALSE(fs::exists(kept_file()));
  // The driver is ended, and its exit code checked, before the history is read through the same
  // program.
  driver_->close_input();
  EXPECT_EQ(driver_->wait(30s), 0) << driver_->output();

  const json records = testing::history_records(testing::kHeadlessProgram);
  // Exactly one record: the refused first attempt must not appear beside the successful retry.
  ASSERT_EQ(records.size(), 1u) << records.dump();
  EXPECT_EQ(records[0].value("text", ""), "heard the second time") << records.dump();
  ASSERT_TRUE(records[0]["audio_path"].is_string()) << records.dump();
  EXPECT_EQ(fs::path(records[0]["audio_path"].get<std::string>()).filename(), session + ".wav");
}

TEST_F(FailedDictationCommands, ADismissedDictationTakesItsAudioAlong) {
  const json kept = fail_a_dictation();
  ASSERT_TRUE(kept["ok"].is_object()) << kept << driver_->output();
  const std::string session = kept["ok"].value("sessionId", "");
  // The count is taken after the failed attempt, so the comparison at the end shows that neither
  // the dismissal nor the refused retry sent anything to the service.
  const std::size_t sent = service.requests().size();
  const fs::path audio = home.data_dir() / "audio_history" / (session + ".wav");
  ASSERT_TRUE(fs::exists(audio)) << audio;

  EXPECT_TRUE(answer("dismiss_failed_dictation", {{"sessionId", session}}).contains("ok"));
  EXPECT_TRUE(answer("get_failed_dictation")["ok"].is_null());
  EXPECT_FALSE(fs::exists(audio));
  EXPECT_FALSE(fs::exists(kept_file()));
  // A dismissed id is refused in the same words as one that was never kept.
  EXPECT_EQ(answer("retry_failed_dictation", {{"sessionId", session}}).value("err", ""),
            "No failed dictation " + session + " to retry");
  EXPECT_EQ(service.requests().size(), sent);
}

TEST_F(FailedDictationCommands, ARetryWhoseRecordingIsGoneForgetsTheDictation) {
  const json kept = fail_a_dictation();
  ASSERT_TRUE(kept["ok"].is_object()) << kept << driver_->output();
  const std::string session = kept["ok"].value("sessionId", "");
  const std::size_t sent = service.requests().size();
  // fs::remove returns false when there was no file, so this also proves that the recording had
  // been kept.
  ASSERT_TRUE(fs::remove(home.data_dir() / "audio_history" / (session + ".wav")));

  EXPECT_EQ(answer("retry_failed_dictation", {{"sessionId", session}}).value("err", ""),
            "The recording of the failed dictation " + session + " is gone");
  // The refused retry itself clears the kept dictation; no dismissal is sent here.
  EXPECT_TRUE(answer("get_failed_dictation")["ok"].is_null());
  EXPECT_EQ(service.requests().size(), sent);
}

}  // namespace
}  // namespace murmurpad::commands

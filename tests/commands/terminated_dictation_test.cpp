// SIGTERM or SIGKILL while a dictation is being transcribed: the headless back end records from a
// test microphone of a private sound server, the speech service stand-in on loopback holds the
// request, and the driver is signalled once the request has arrived. An answer within the exit's
// bounded wait is recorded in the history; without an answer the driver still ends within that
// bound, and the dictation's audio stays in the history under a record, to be transcribed again.
// A driver killed outright leaves that record to the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "commands/groq_dictation_fixture.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/dictation_history.hpp"
#include "support/eventually.hpp"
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

class TerminatedDictation : public GroqDictationFixture {
 protected:
  // Records a second of tone through the driver, asks for its transcription, waits until the
  // stand-in holds the request and sends the driver `signal`; answers how long the driver took to
  // end after it, or a failure.
  std::chrono::steady_clock::duration dictate_and_signal(int signal = SIGTERM) {
    const fs::path tone = testing::make_tone(scratch.path(), 440.0, 1.5);
    testing::AppProcess driver(testing::kHeadlessProgram, {"--with-logging"},
                               scratch.path() / "driver.out");
    const auto answered = [&driver](int id) {
      return driver.output().find("{\"id\":" + std::to_string(id) + ",") != std::string::npos;
    };
    driver.send_line(
        json{{"id", 1}, {"cmd", "start_voice_recording"}, {"args", json::object()}}.dump());
    EXPECT_TRUE(testing::eventually([&] { return answered(1); }, 20s, 50ms)) << driver.output();
    EXPECT_TRUE(testing::eventually(
        [&] {
          return driver.output().find("\"event\":\"recording-started\"") != std::string::npos;
        },
        20s, 50ms))
        << driver.output();
    std::this_thread::sleep_for(300ms);
    testing::Playback playback = pulse.play(tone, feed_sink());
    EXPECT_TRUE(playback.wait());
    std::this_thread::sleep_for(300ms);
    driver.send_line(
        json{{"id", 2}, {"cmd", "stop_voice_recording_and_transcribe"}, {"args", json::object()}}
            .dump());
    EXPECT_TRUE(service.wait_for_requests(1, 30s)) << driver.output();
    const auto signalled = std::chrono::steady_clock::now();
    driver.signal(signal);
    const int status = driver.wait(20s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(status, signal == SIGKILL ? 128 + SIGKILL : 0) << driver.output();
    return took;
  }

  json history() const { return testing::history_records(testing::kHeadlessProgram); }

  // The one record of the dictation, without a text and naming its kept audio; once the service
  // answers again, that audio is transcribed from the history into the same record.
  void expect_kept_then_transcribed_again() {
    const json records = history();
    ASSERT_EQ(records.size(), 1u) << records.dump();
    EXPECT_EQ(records[0].value("text", "?"), "") << records.dump();
    ASSERT_TRUE(records[0]["audio_path"].is_string()) << records.dump();
    EXPECT_TRUE(unnamed_history_audio(records).empty()) << records.dump();

    service.on("POST", kTranscriptionPath,
               StandInReply::json(R"({"text":"transcribed after the restart"})"));
    const testing::HeadlessSession again = testing::run_headless_command(
        testing::kHeadlessProgram, "retranscribe_history_record", {{"recordId", records[0]["id"]}});
    EXPECT_EQ(again.answer_line(1), R"({"id":1,"ok":"transcribed after the restart"})")
        << again.stderr_text;
    const json transcribed = history();
    ASSERT_EQ(transcribed.size(), 1u) << transcribed.dump();
    EXPECT_EQ(transcribed[0].value("text", ""), "transcribed after the restart")
        << transcribed.dump();
  }
  std::set<std::string> unnamed_history_audio(const json& records) const {
    return testing::unnamed_history_audio(home.data_dir(), records);
  }
};

TEST_F(TerminatedDictation, AnAnswerWithinTheExitWaitIsRecordedInTheHistory) {
  service.on("POST", kTranscriptionPath, [](const testing::RecordedRequest&) {
    std::this_thread::sleep_for(1500ms);
    return StandInReply::json(R"({"text":"finished before the exit gave up"})");
  });
  (void)dictate_and_signal();

  const json records = history();
  ASSERT_EQ(records.size(), 1u) << records.dump();
  EXPECT_EQ(records[0].value("text", ""), "finished before the exit gave up") << records.dump();
  EXPECT_TRUE(unnamed_history_audio(records).empty()) << records.dump();
}

TEST_F(TerminatedDictation, WithoutAnAnswerTheDriverEndsInTimeAndTheAudioStaysInTheHistory) {
  service.on("POST", kTranscriptionPath, StandInReply::stalled());
  const auto took = dictate_and_signal();
  // The exit waits 3 s for the transcription system; the rest of it is quick.
  EXPECT_LT(took, 8s);

  expect_kept_then_transcribed_again();
}

TEST_F(TerminatedDictation, AKilledDriverLeavesTheDictationToTheNextStart) {
  service.on("POST", kTranscriptionPath, StandInReply::stalled());
  (void)dictate_and_signal(SIGKILL);

  // The start that lists the history is the first after the kill.
  expect_kept_then_transcribed_again();
}

}  // namespace
}  // namespace murmurpad::commands

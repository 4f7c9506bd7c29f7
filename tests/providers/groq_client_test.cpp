// The Groq client against a stand-in of Groq's transcription endpoint, on a fake clock.
#include "providers/groq_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/pipeline_cancel.hpp"
#include "providers/groq_prompt.hpp"
#include "providers/service_hooks.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::StandInReply;
using testing::kGroqKey;
using testing::kGroqPath;

// Runs the client against the fixture's local server and passes the fixture's clock, so retry
// waits of many seconds cost no real time. The defaults give the smallest request: file, model,
// response format and prompt.
class GroqClient : public testing::ServiceTest {
 protected:
  boost::asio::awaitable<Result<std::string>> transcribe(std::string language = "auto",
                                                         std::string vocabulary = "",
                                                         std::optional<float> temperature = {}) {
    return groq_transcribe(audio_path, kGroqKey, "whisper-large-v3", std::move(language),
                           std::move(vocabulary), temperature, clock);
  }
};

TEST_F(GroqClient, SendsTheRecordingWithItsFieldsInOrder) {
  // The unknown x_groq member must not upset the parser, and the outer spaces must survive.
  server->on("POST", kGroqPath, StandInReply::json(R"({"text":" Hello there. ","x_groq":{}})"));
  const auto text = run(transcribe("ja", "", 0.2F));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, " Hello there. ");

  const auto sent = server->requests().at(0);
  EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kGroqKey);
  ASSERT_EQ(sent.parts.size(), 6u);
  EXPECT_EQ(sent.parts[0].name, "file");
  EXPECT_EQ(sent.parts[0].file_name, "audio.wav");
  EXPECT_EQ(sent.parts[0].content_type, "audio/wav");
  EXPECT_EQ(sent.parts[0].content, audio);
  // Listed in sending order. The file is part 0, so field i is compared with part i + 1. The
  // temperature is written as 0.2, without the extra digits that widening the float to double
  // would bring.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"model", "whisper-large-v3"},
      {"response_format", "json"},
      {"prompt", std::string(groq_prompt_sample_sentence("ja"))},
      {"temperature", "0.2"},
      {"language", "ja"}};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(sent.parts[i + 1].name, fields[i].first);
    EXPECT_EQ(sent.parts[i + 1].content, fields[i].second);
  }
  EXPECT_TRUE(logged("🚀 发送请求到Groq API (温度: 0.2)..."));
  // The transcript itself never reaches the log, only its length.
  EXPECT_TRUE(logged("✅ 转录成功 (温度: 0.2): 14 bytes"));
  for (const auto& line : api_log()) EXPECT_EQ(line.find("Hello there"), std::string::npos) << line;
}

TEST_F(GroqClient, ChineseScriptCodesAreSentAsZhAndAutoSendsNoLanguage) {
  server->on("POST", kGroqPath, StandInReply::json(R"({"text":"好"})"));
  ASSERT_TRUE(run(transcribe("zh-Hans")));
  ASSERT_TRUE(run(transcribe("auto")));
  const auto requests = server->requests();
  const auto& chinese = requests.at(0).parts;
  // With no temperature set, the language follows the prompt directly: file, model,
  // response_format, prompt, language. The prompt is therefore at index 3.
  EXPECT_EQ(chinese.back().name, "language");
  EXPECT_EQ(chinese.back().content, "zh");
  EXPECT_EQ(chinese.at(3).content, "这次会议讨论了重要议题，达成了广泛共识。");
  const auto& automatic = requests.at(1).parts;
  // For auto the language part is missing altogether, not sent empty, so the prompt is last.
  ASSERT_EQ(automatic.size(), 4u);
  EXPECT_EQ(automatic.back().name, "prompt");
  EXPECT_TRUE(automatic.back().content.starts_with("Please transcribe this audio"));
}

TEST_F(GroqClient, A503IsFollowedByTheLongWait) {
  // Replies in a list are handed out in order, one for each request.
  server->on("POST", kGroqPath,
             {StandInReply::text("busy", 503), StandInReply::json(R"({"text":"second"})")});
  // After a 503 the first wait is 10 s, where other failures wait 2 s.
  const auto text = run_with_waits(transcribe(), {10s});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "second");
  EXPECT_EQ(server->requests().size(), 2u);
  EXPECT_TRUE(logged(
      "⏳ [GROQ_TRANSCRIBE] Attempt 1 failed, retrying in 10.00s: Groq API failed (503 Service "
      "Unavailable): busy"));
  EXPECT_TRUE(logged("🔄 重试第 1 次..."));
}

TEST_F(GroqClient, ThreeRefusalsEndWithTheLastBody) {
  server->on("POST", kGroqPath,
             {StandInReply::text("first", 401), StandInReply::text("second", 401),
              StandInReply::text("third", 401)});
  // A 401 is retried like any other failure. The wait doubles, 2 s then 4 s, and there is none
  // after the third attempt. Only the last body reaches the caller.
  const auto text = run_with_waits(transcribe(), {2s, 4s});
  ASSERT_FALSE(text);
  EXPECT_EQ(
      text.error(),
      "Groq transcription failed after 3 attempts: Groq API failed (401 Unauthorized): third");
  EXPECT_EQ(server->requests().size(), 3u);
}

TEST_F(GroqClient, AnAnswerThatCannotBeReadClearsTheServiceUnavailableMark) {
  server->on("POST", kGroqPath,
             {StandInReply::text("busy", 503), StandInReply::broken_off(R"({"text":"cut"})", 4),
              StandInReply::json(R"({"text":"done"})")});
  // The kind of the latest failure picks the base wait and the attempt number doubles it. The 503
  // gives 10 s; the broken reply is attempt 2 on the ordinary base, so 2 s x 2 = 4 s. Had the 503
  // mark stayed, this wait would be 20 s.
  const auto text = run_with_waits(transcribe(), {10s, 4s});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "done");
  bool second_retry_line = false;
  for (const auto& line : api_log()) {
    // Only the start is compared, because the rest of the line is the transfer error's own text.
    second_retry_line |= line.starts_with(
        "⏳ [GROQ_TRANSCRIBE] Attempt 2 failed, retrying in 4.00s: Failed to read response: ");
  }
  EXPECT_TRUE(second_retry_line);
}

// An error answer whose body breaks off still counts by its status, its body unknown.
TEST_F(GroqClient, AnErrorAnswerThatBreaksOffIsNamedByItsStatus) {
  server->on("POST", kGroqPath,
             {StandInReply::broken_off("over capacity", 4, 503),
              StandInReply::broken_off("over capacity", 4, 503),
              StandInReply::broken_off("over capacity", 4, 503)});
  // The status arrives before the body breaks off, so each attempt still counts as a 503 and the
  // waits are 10 s and 20 s. The body's place in the message is taken by a fixed text.
  const auto text = run_with_waits(transcribe(), {10s, 20s});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(),
            "Groq transcription failed after 3 attempts: Groq API failed (503 Service "
            "Unavailable): Unknown error");
}

TEST_F(GroqClient, AnUnreadableReplyIsRetriedAndNamedWithItsBody) {
  server->on("POST", kGroqPath, StandInReply::text("<html>oops</html>"));
  const auto text = run_with_waits(transcribe(), {2s, 4s});
  ASSERT_FALSE(text);
  // The parser's own wording sits between these two checks, so only the start and the end of the
  // message are fixed.
  EXPECT_TRUE(text.error().starts_with(
      "Groq transcription failed after 3 attempts: Failed to parse response: "))
      << text.error();
  EXPECT_TRUE(text.error().ends_with(". Response was: <html>oops</html>")) << text.error();
}

TEST_F(GroqClient, AnEmptyOrMissingFileSendsNothing) {
  // Empties the fixture's recording. The plain run below expects no waits: a bad file is reported
  // at once, without retries and without the "after 3 attempts" wording.
  murmurpad::testing::write_file(audio_path, "");
  EXPECT_EQ(run(transcribe()).error(), "Audio file is empty");
  // Calls the client directly, since the helper always passes the fixture's recording.
  const auto missing = run(groq_transcribe((home.path() / "none.wav").string(), kGroqKey, "m",
                                           "auto", "", std::nullopt, clock));
  EXPECT_TRUE(missing.error().starts_with("Failed to read audio file metadata: No such file"))
      << missing.error();
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(GroqClient, ACreditPhraseIsTranscribedAgainAtAHigherTemperature) {
  server->on("POST", kGroqPath,
             {StandInReply::json(R"({"text":"多谢您的收看,欢迎订阅我的频道"})"),
              StandInReply::json(R"({"text":"real words"})")});
  // The last two arguments are the temperature, left unset, and the switch for the credit phrase
  // check.
  const TranscriptionOptions options("whisper-large-v3", "auto", "", std::nullopt, true);
  const auto text =
      run(groq_transcribe_with_temperature_fallback(audio_path, kGroqKey, options, clock));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "real words");
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  // Four parts mean that the first run carried no temperature. In the second it is the fifth part,
  // index 4, and the last, as auto sends no language.
  EXPECT_EQ(requests[0].parts.size(), 4u);
  EXPECT_EQ(requests[1].parts.at(4).name, "temperature");
  EXPECT_EQ(requests[1].parts.at(4).content, "0.3");
}

TEST_F(GroqClient, TheCreditPhraseCheckNeedsItsSwitchAndALowTemperature) {
  server->on("POST", kGroqPath, StandInReply::json(R"({"text":"多谢您的收看,欢迎订阅我的频道"})"));
  const TranscriptionOptions off("m", "auto", "", std::nullopt, false);
  // A temperature of 0.2 is already too high for a second run, while an unset one, as in the test
  // above, allows it.
  const TranscriptionOptions warm("m", "auto", "", 0.2F, true);
  for (const auto& options : {off, warm}) {
    const auto text =
        run(groq_transcribe_with_temperature_fallback(audio_path, kGroqKey, options, clock));
    EXPECT_EQ(text.value(), "多谢您的收看,欢迎订阅我的频道");
  }
  // One request for each of the two options: neither started a second run.
  EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(GroqClient, AFailedSecondRunKeepsTheFirstText) {
  server->on("POST", kGroqPath,
             {StandInReply::json(R"({"text":"多谢您的收看,欢迎订阅我的频道"})"),
              StandInReply::text("no", 400)});
  const TranscriptionOptions options("m", "auto", "", std::nullopt, true);
  // The first run succeeds without waiting, so both waits belong to the second one, which uses up
  // its three attempts. Its error is dropped and the phrase returned, so the fallback never turns
  // a finished transcription into a failure.
  const auto text = run_with_waits(
      groq_transcribe_with_temperature_fallback(audio_path, kGroqKey, options, clock), {2s, 4s});
  EXPECT_EQ(text.value(), "多谢您的收看,欢迎订阅我的频道");
}

// Real time: the cancel is seen at the next 100 ms check and the connection is dropped.
TEST(GroqClientCancel, ACancelDuringAStalledRequestEndsItWithin200Milliseconds) {
  // Declared in this order so that the variable is restored first, then the server stops, and the
  // directory goes last.
  murmurpad::testing::TempHome home;
  murmurpad::testing::HttpStandIn server;
  murmurpad::testing::ScopedEnv url("MURMURPAD_GROQ_BASE_URL", server.base_url());
  server.on("POST", kGroqPath, StandInReply::stalled());
  const core::CancelScope scope = std::string("5d1c7e3a-0000-4000-8000-00000000c0de");
  const core::CancelScope other = std::string("5d1c7e3a-0000-4000-8000-00000000beef");
  // Clears any earlier cancel of this scope. It has to run before the request starts, or an old
  // mark could end the request early.
  core::reset_pipeline_cancel(scope);
  const std::string path = (home.path() / "a.wav").string();
  // The content does not matter, but it must not be empty, or the client would return before
  // sending anything.
  murmurpad::testing::write_file(path, "RIFF....WAVE");

  auto handle = runtime::spawn(
      runtime::global().executor(),
      groq_transcribe(path, kGroqKey, "m", "auto", "", std::nullopt, runtime::real_clock(), scope));
  // Waits until the server has the request, so that the cancel meets a stalled answer and not a
  // call that is still starting.
  ASSERT_TRUE(server.wait_for_requests(1));
  // Another dictation's cancel leaves this request alone.
  core::request_hard_cancel(other);
  // Long enough for about three of the 100 ms checks, so a cancel that ignored the scope would
  // have ended the task by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(handle.is_finished());
  // Taken before the cancel is requested, so the measured time covers the whole path: up to 100 ms
  // until the next check, with the rest of the 200 ms left for winding down.
  const auto cancelled_at = std::chrono::steady_clock::now();
  core::request_hard_cancel(scope);
  const auto outcome = handle.wait();
  const auto took = std::chrono::steady_clock::now() - cancelled_at;
  // Two layers: the outer result says that the task ran to its end, the inner one holds the
  // transcription's own error.
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->error(), "Operation cancelled by user");
  EXPECT_LT(took, 200ms);
  EXPECT_TRUE(server.wait_for_dropped_connections(1));
  // A cancel is final: it is not retried as other failures are.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace murmurpad::providers

// The transcription self-test: three seconds from the default microphone of a private sound
// server, handed to a Groq stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "system_headless.hpp"

namespace murmurpad::system {
namespace {

using namespace murmurpad::system::testing;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::PulseSession;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;
using murmurpad::testing::TempHome;

TEST(TranscriptionTest, WithoutAMicrophoneNothingIsWrittenOrSent) {
  TempHome home;
  PulseSession pulse;
  pulse.add_output("speakers", "Desk Speakers");  // its monitor is no microphone
  EXPECT_EQ(answer(run_headless({request(1, "test_transcription_api")}), 1),
            err("录音失败: 没有找到默认输入设备"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "runtime/com.murmurpad.app/test_audio.wav"));
}

TEST(TranscriptionTest, TheRecordingGoesToTheCurrentProvider) {
  TempHome home;
  PulseSession pulse;
  pulse.add_microphone("mic1", "Test Mic");
  pulse.set_default_source("mic1");
  HttpStandIn groq;
  groq.on("POST", "/openai/v1/audio/transcriptions",
          StandInReply::json(R"({"text":"hello from the test","x_groq":{}})"));
  ScopedEnv base("MURMURPAD_GROQ_BASE_URL", groq.base_url());
  ScopedEnv key("GROQ_KEY", "gsk_test_key_0123456789");
  const auto session = run_headless({request(1, "test_transcription_api")});
  EXPECT_EQ(answer(session, 1), ok("转录结果: hello from the test")) << session.stderr_text;
  ASSERT_EQ(groq.requests().size(), 1u);
  // The kept test file is 16 kHz mono, three seconds long, in the private temporary directory.
  std::optional<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    if (entry.path().filename() == "test_audio.wav") kept = entry.path();
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::filesystem::status(kept->parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Three seconds of audio, counted by what arrived: the test microphone (a null sink's monitor)
  // holds its first audio back for up to two seconds, which a wall-clock stop would lose.
  const std::string wav = murmurpad::testing::read_file(*kept).value_or("");
  EXPECT_EQ(wav.size(), 44u + 2 * 16000 * 3);
  EXPECT_EQ(wav.substr(22, 2), std::string("\x01\x00", 2));              // one channel
  EXPECT_EQ(wav.substr(24, 4), std::string("\x80\x3e\x00\x00", 4));  // 16000 Hz
}

}  // namespace
}  // namespace murmurpad::system

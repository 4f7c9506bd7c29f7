// A key tested on the polishing side reaching the Groq transcription provider, in the test's own
// process. The commands are registered once per process over the test's stand-ins, and the key
// stays in the process's application state, so each test has a process of its own.
#include <gtest/gtest.h>

#include "config/key_sync.hpp"
#include "config_in_process.hpp"
#include "polishing_files.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {
namespace {

class PolishingKeyToTranscription : public ::testing::Test {
 protected:
  PolishingKeyToTranscription() : groq_url_("MURMURPAD_GROQ_BASE_URL", groq_.base_url()) {
    groq_.on("GET", "/openai/v1/models", StandInReply::json(R"({"data":[]})"));
    register_with_stand_ins(desktop_);
    write_polishing(home_, "custom",
                    {{"provider", "custom"},
                     {"endpoint", groq_.base_url() + "/openai/v1/chat/completions"},
                     {"model", "m"}});
  }
  TempHome home_;
  HttpStandIn groq_;
  ScopedEnv groq_url_;
  StandInDesktop desktop_;
};

TEST_F(PolishingKeyToTranscription, TestedKeyBecomesTheGroqKey) {
  (void)runtime::block_on(config::sync_ai_polishing_key_to_transcription("gsk_from_polishing"));
  ASSERT_EQ(groq_.requests().size(), 1U);
  EXPECT_EQ(groq_.requests()[0].header("Authorization"), "Bearer gsk_from_polishing");
  EXPECT_EQ(read_file(home_.data_dir() / "groq_api_key.txt"), "gsk_from_polishing");
}

TEST_F(PolishingKeyToTranscription, AGroqKeyInTheEnvironmentIsLeftAlone) {
  ScopedEnv env_key("GROQ_KEY", "gsk_environment_key");
  (void)runtime::block_on(config::sync_ai_polishing_key_to_transcription("gsk_from_polishing"));
  EXPECT_TRUE(groq_.requests().empty());
  EXPECT_EQ(read_file(home_.data_dir() / "groq_api_key.txt"), std::nullopt);
}

}  // namespace
}  // namespace murmurpad::testing

// Transcribing an existing WAV file outside the queue, against a stand-in of Groq.
#include "transcription/transcription_manager.hpp"

#include <gtest/gtest.h>

#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "transcription/provider_config_lookup.hpp"
#include "transcription_fixture.hpp"

namespace murmurpad::transcription {
namespace {

using murmurpad::testing::StandInReply;
using testing::kTranscriptionsPath;
using testing::TranscriptionTest;

class ManagerTest : public TranscriptionTest {
 protected:
  std::string wav_file() const {
    const std::filesystem::path path = home.path() / "last.wav";
    murmurpad::testing::write_file(path, recording(testing::session(1), 1.0).segments[0].wav_data);
    return path.string();
  }
  std::string sent_field(std::size_t request, std::string_view name) const {
    const auto requests = server.requests();
    for (const auto& part : requests.at(request).parts) {
      if (part.name == name) return part.content;
    }
    return "<missing>";
  }
};

TEST_F(ManagerTest, AnOverrideUsesTheProvidersDefaultModelAndTheTranscriptComesBackTidy) {
  server.on("POST", kTranscriptionsPath, StandInReply::json(R"({"text":"  hello , world!! "})"));
  auto outcome = run(transcribe_with_provider_override(wav_file(), "en", std::nullopt, 0.3f, false,
                                                       core::ApiProvider::Groq, state));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->text, "hello, world!");
  EXPECT_FALSE(outcome->native_translation);
  EXPECT_EQ(sent_field(0, "model"), "whisper-large-v3");
  EXPECT_EQ(sent_field(0, "language"), "en");
  EXPECT_EQ(sent_field(0, "temperature"), "0.3");
  EXPECT_TRUE(logged("Starting transcription with provider: groq (override: true)"));
}

TEST_F(ManagerTest, TheCurrentProvidersFailuresAreReturnedWithTheirText) {
  server.on("POST", kTranscriptionsPath, StandInReply::text("bad key", 401));
  auto failed = run(transcribe_file_with_current_provider(wav_file(), state));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("401"), std::string::npos) << failed.error();
  EXPECT_TRUE(logged("Transcription failed"));

  // An unknown current provider cannot be configured: nothing is sent.
  const std::size_t sent = server.requests().size();
  core::global_provider_manager()->invalidate_all_cache();
  core::ProviderManager bare;
  EXPECT_EQ(get_provider_config(bare, "groq").error(), "App handle not initialized");
  EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(ManagerTest, AProvidersConfigurationIsReadOnceFromItsSettingFiles) {
  core::ProviderManager& manager_state = *core::global_provider_manager();
  manager_state.invalidate_all_cache();
  murmurpad::testing::write_file(home.data_dir() / "qwen_model.txt", "   ");
  murmurpad::testing::write_file(home.data_dir() / "qwen_base_url.txt", " https://example.test \n");
  murmurpad::testing::write_file(home.data_dir() / "qwen_language.txt", "");
  murmurpad::testing::write_file(home.data_dir() / "groq_base_url.txt", "https://never.read");
  auto qwen = get_provider_config(manager_state, "qwen");
  ASSERT_TRUE(qwen) << qwen.error();
  EXPECT_EQ(qwen->api_key, std::nullopt);
  EXPECT_EQ(qwen->model, "");
  EXPECT_EQ(qwen->settings.at("base_url"), "https://example.test");
  EXPECT_EQ(qwen->settings.at("language"), "");
  EXPECT_FALSE(qwen->settings.contains("vocabulary"));

  auto groq = get_provider_config(manager_state, "groq");
  ASSERT_TRUE(groq);
  EXPECT_EQ(groq->model, "whisper-large-v3");
  EXPECT_FALSE(groq->settings.contains("base_url"));
  std::filesystem::remove(home.data_dir() / "groq_api_key.txt");
  EXPECT_EQ(get_provider_config(manager_state, "groq")->api_key, testing::kGroqKey);
  EXPECT_EQ(get_provider_config(manager_state, "nobody").error(), "Unknown provider: nobody");
}

// The names of the span and its parents, innermost first; each must carry the provider's id.
std::vector<std::string> provider_spans(log::SpanRef span, std::string_view provider_id) {
  std::vector<std::string> names;
  for (; span; span = span->parent) {
    names.push_back(span->name);
    EXPECT_EQ(span->target, core::kProviderManagerLogTarget) << span->name;
    EXPECT_EQ(span->level, log::Level::info) << span->name;
    EXPECT_EQ(span->fields.size(), 1U) << span->name;
    if (!span->fields.empty()) {
      EXPECT_EQ(span->fields[0].key, "provider_id");
      EXPECT_EQ(span->fields[0].value, provider_id);
    }
  }
  return names;
}

// What the configuration's load logs (setting files that are not text) carries the lookup's span
// and the step's, so a reader sees which provider's load wrote it.
TEST_F(ManagerTest, TheLoadOfAConfigurationLogsInsideItsSpans) {
  core::ProviderManager& manager_state = *core::global_provider_manager();
  manager_state.invalidate_all_cache();
  for (std::string_view setting : {"api_key", "model", "language", "vocabulary"}) {
    murmurpad::testing::write_file(home.data_dir() / ("mistral_" + std::string(setting) + ".txt"),
                                   "\xff\xfe");
  }
  ASSERT_TRUE(get_provider_config(manager_state, "mistral"));
  const std::vector<std::string> load = {"load_provider_config", "get_provider_config"};
  const struct {
    std::string what;
    std::vector<std::string> spans;
  } cases[] = {
      {"mistral API key file", load},
      {"model file", load},
      {"language file", {"load_provider_language", load[0], load[1]}},
      {"vocabulary file", {"load_provider_vocabulary", load[0], load[1]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::string>> seen;
    for (const log::Record& record : capture.records()) {
      if (record.message == c.what + " is not valid UTF-8; ignoring and using defaults") {
        seen.push_back(provider_spans(record.span, "mistral"));
      }
    }
    EXPECT_EQ(seen, std::vector<std::vector<std::string>>{c.spans});
  }
}

}  // namespace
}  // namespace murmurpad::transcription

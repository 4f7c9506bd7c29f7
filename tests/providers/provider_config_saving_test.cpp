// Saving a provider configuration: the manager's entry, and the setting files on disk.
#include "providers/provider_config_saving.hpp"

#include <gtest/gtest.h>

#include "core/provider_manager.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using murmurpad::testing::read_file;

// Each test gets a manager that has been given a host, which is what makes saving reach the disk.
// The test without a host builds its own manager.
class ProviderConfigSaving : public testing::ServiceTest {
 protected:
  ProviderConfigSaving() {
    manager.with_app_handle(core::ProviderManagerHost{runtime::global().executor(), {}, {}});
  }

  std::optional<std::string> file(const std::string& name) const {
    return read_file(home.data_dir() / name);
  }

  core::ProviderManager manager;
};

TEST_F(ProviderConfigSaving, WritesTheKeyTheModelAndTheSettingsThatArePresent) {
  struct Case {
    core::ProviderConfig config;
    std::vector<std::pair<std::string, std::optional<std::string>>> files;
  };
  // The rows run in order against one data directory. The last row carries no key but still
  // expects the key file written by the row before it, so a save without a key must leave the
  // stored one alone. An expected nullopt means there must be no such file: groq's base_url is not
  // written out, while qwen's is.
  const Case cases[] = {
      {{"groq", "whisper-large-v3", std::nullopt, {{"base_url", "https://x"}, {"language", "de"}}},
       {{"groq_model.txt", "whisper-large-v3"},
        {"groq_language.txt", "de"},
        {"groq_base_url.txt", std::nullopt},
        {"groq_api_key.txt", std::nullopt}}},
      {{"qwen", "qwen3-asr-flash", "sk-secret-key-123", {{"base_url", "https://b"}}},
       {{"qwen_model.txt", "qwen3-asr-flash"},
        {"qwen_api_key.txt", "sk-secret-key-123"},
        {"qwen_base_url.txt", "https://b"},
        {"qwen_region.txt", std::nullopt}}},
      {{"qwen", "m2", std::nullopt, {{"region", "mainland"}, {"vocabulary", "a\nb"}}},
       {{"qwen_model.txt", "m2"},
        {"qwen_api_key.txt", "sk-secret-key-123"},
        {"qwen_region.txt", "mainland"},
        {"qwen_vocabulary.txt", "a\nb"}}},
  };
  secrets.push_back("sk-secret-key-123");
  for (const Case& c : cases) {
    ASSERT_TRUE(save_provider_config(manager, c.config.provider_id, c.config));
    // The entry in memory is compared whole, so it keeps even a setting that gets no file, such as
    // groq's base_url.
    EXPECT_EQ(manager.configs().find(c.config.provider_id), c.config);
    for (const auto& [name, content] : c.files) EXPECT_EQ(file(name), content) << name;
  }
  EXPECT_TRUE(logged("🔧 Switching model for provider 'qwen' to: m2"));
  EXPECT_TRUE(logged("✅ Model switched successfully for 'qwen': m2"));
  // The two log checks above guarantee that this loop finds a matching record; without them it
  // could pass by skipping everything.
  for (const auto& record : capture.records()) {
    if (!record.message.starts_with("🔧 Switching model")) continue;
    ASSERT_NE(record.span, nullptr);
    EXPECT_EQ(record.span->name, "save_provider_model");
    ASSERT_NE(record.span->parent, nullptr);
    EXPECT_EQ(record.span->parent->name, "save_provider_config");
    EXPECT_EQ(record.span->target, "murmurpad_speech::modules::provider_manager");
  }
}

TEST_F(ProviderConfigSaving, AManagerWithoutTheApplicationKeepsItInMemory) {
  // No host is given here, so saving still succeeds but leaves the model file unwritten.
  core::ProviderManager bare;
  const core::ProviderConfig config{"mistral", "voxtral", "key-123456789", {{"language", "fr"}}};
  ASSERT_TRUE(save_provider_config(bare, "mistral", config));
  EXPECT_EQ(bare.configs().find("mistral"), config);
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "mistral_model.txt"));
}

TEST_F(ProviderConfigSaving, AFailedModelWriteStopsBeforeTheOtherSettings) {
  // A directory occupying the model file's name makes the write fail without touching permissions.
  std::filesystem::create_directories(home.data_dir() / "groq_model.txt");
  const core::ProviderConfig config{"groq", "m", std::nullopt, {{"language", "de"}}};
  const auto saved = save_provider_config(manager, "groq", config);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to write model file: ")) << saved.error();
  EXPECT_EQ(file("groq_language.txt"), std::nullopt);
  EXPECT_FALSE(logged("✅ Model switched successfully for 'groq': m"));
  // The entry in memory is set before the files are written and is not rolled back when a write
  // fails.
  EXPECT_EQ(manager.configs().find("groq"), config);
}

}  // namespace
}  // namespace murmurpad::providers

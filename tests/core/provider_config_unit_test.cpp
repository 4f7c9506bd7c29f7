/*
 * Checks the cache of provider configurations that a ProviderManager holds: dropping one entry,
 * dropping all of them, and replacing an entry by inserting again. The fixture tests work on a
 * manager of their own, filled with three entries before each test. The last test goes through
 * global_provider_manager() instead, because refresh_provider_configs takes no manager and acts on
 * the shared one.
 */
#include "core/provider_config.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/provider_manager.hpp"

namespace murmurpad::core {
namespace {

ProviderConfig config_of(std::string provider_id, std::string model) {
  // The id is copied, not moved, into the first member because the api_key initializer still reads
  // it. config_of("groq", "m") gives the key "key-of-groq".
  return ProviderConfig{.provider_id = provider_id,
                        .model = std::move(model),
                        .api_key = "key-of-" + provider_id,
                        .settings = {{"language", "auto"}}};
}

class ProviderConfigCacheTest : public ::testing::Test {
protected:
  ProviderConfigCacheTest() {
    for (const char *id : {"groq", "qwen", "soniox"}) {
      manager_.configs().insert(id, config_of(id, std::string(id) + "-model"));
    }
  }

  bool cached(std::string_view id) {
    return manager_.configs().find(id).has_value();
  }

  ProviderManager manager_;
};

TEST_F(ProviderConfigCacheTest, InvalidatingOneProviderKeepsTheOthers) {
  manager_.invalidate_provider_cache("qwen");
  EXPECT_FALSE(cached("qwen"));
  EXPECT_TRUE(cached("groq"));
  EXPECT_TRUE(cached("soniox"));
  // The whole value is compared, so an entry that survived with a changed model or key would fail
  // too.
  EXPECT_EQ(manager_.configs().find("groq"), config_of("groq", "groq-model"));
}

TEST_F(ProviderConfigCacheTest, InvalidationComparesIdsExactly) {
  // Neither a differently cased id nor one that was never inserted may remove anything.
  manager_.invalidate_provider_cache("Qwen");
  manager_.invalidate_provider_cache("mistral");
  for (const char *id : {"groq", "qwen", "soniox"})
    EXPECT_TRUE(cached(id)) << id;
}

TEST_F(ProviderConfigCacheTest, InvalidatingAllDropsEveryEntry) {
  manager_.invalidate_all_cache();
  for (const char *id : {"groq", "qwen", "soniox"})
    EXPECT_FALSE(cached(id)) << id;
  // The cache fills again afterwards.
  manager_.configs().insert("groq",
                            config_of("groq", "whisper-large-v3-turbo"));
  EXPECT_EQ(manager_.configs().find("groq"),
            config_of("groq", "whisper-large-v3-turbo"));
}

TEST_F(ProviderConfigCacheTest, InsertReplacesAnEarlierEntry) {
  manager_.configs().insert("groq",
                            config_of("groq", "distil-whisper-large-v3-en"));
  EXPECT_EQ(manager_.configs().find("groq"),
            config_of("groq", "distil-whisper-large-v3-en"));
}

TEST(ProviderConfigRefreshTest,
     RefreshDropsOnlyThatProviderInTheProcessWideManager) {
  // The groq entry put here outlives this test within the process, so another test on the shared
  // manager must not expect an empty cache.
  const auto manager = global_provider_manager();
  manager->configs().insert("groq", config_of("groq", "whisper-large-v3"));
  manager->configs().insert("mistral",
                            config_of("mistral", "voxtral-mini-latest"));

  refresh_provider_configs("mistral");

  EXPECT_FALSE(manager->configs().find("mistral").has_value());
  EXPECT_TRUE(manager->configs().find("groq").has_value());
}

} // namespace
} // namespace murmurpad::core

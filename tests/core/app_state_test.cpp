#include "core/app_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murmurpad::core {
namespace {

TEST(AppState, FreshRecordHasNoRecordingNoKeysAndTheDefaultSettings) {
  const AppState state = create_app_state(nullptr);

  EXPECT_FALSE(state.recording_shortcut_capture->get());
  EXPECT_EQ(state.current_session_id->get(), std::nullopt);
  EXPECT_EQ(state.current_recording->get(), std::nullopt);
  EXPECT_FALSE(state.initialized->get());
  EXPECT_EQ(state.current_provider->get(), ApiProvider::Groq);
  for (const auto* key :
       {&state.default_api_key, &state.groq_api_key, &state.qwen_api_key, &state.mistral_api_key,
        &state.volcano_credentials, &state.assemblyai_api_key, &state.elevenlabs_api_key}) {
    EXPECT_EQ((*key)->get(), std::nullopt);
  }
  EXPECT_EQ(state.api_provider_id->get(), std::nullopt);
  EXPECT_TRUE(state.provider_configs->get().empty());
  EXPECT_TRUE(state.mute_when_dictating->get());
  EXPECT_TRUE(state.cue_sounds_enabled->get());
  EXPECT_EQ(state.retranscription_count->load(), 0u);
  EXPECT_FALSE(state.output_notice_shown->load());
  EXPECT_FALSE(state.accessibility_granted->load());
  EXPECT_FALSE(state.permission_return_pending->load());
  EXPECT_FALSE(state.has_pending_achievements->load());
  EXPECT_TRUE(state.pending_achievement_ids->get().empty());
  EXPECT_TRUE(state.shortcuts->get().empty());
}

TEST(AppState, RegistryHoldsTheEightBuiltInProviders) {
  const AppState state = create_app_state(nullptr);
  ASSERT_NE(state.provider_registry, nullptr);
  for (ApiProvider provider : kAllApiProviders) {
    const auto id = api_provider_id(provider);
    const auto descriptor = state.provider_registry->lookup_provider_descriptor(id);
    ASSERT_NE(descriptor, nullptr) << id;
    EXPECT_EQ(descriptor->provider_id(), id);
  }
}

TEST(AppState, CopiesShareEverySlot) {
  const AppState state = create_app_state(nullptr);
  const AppState copy = state;

  copy.groq_api_key->set("gsk_example");
  copy.current_provider->set(ApiProvider::Soniox);
  copy.mute_when_dictating->set(false);
  copy.accessibility_granted->store(true);
  copy.shortcuts->lock()->push_back(ShortcutConfig{.id = "s1"});
  set_state_api_key(copy, "mistral");

  EXPECT_EQ(state.groq_api_key->get(), "gsk_example");
  EXPECT_EQ(state.current_provider->get(), ApiProvider::Soniox);
  EXPECT_FALSE(state.mute_when_dictating->get());
  EXPECT_TRUE(state.accessibility_granted->load());
  ASSERT_EQ(state.shortcuts->get().size(), 1u);
  EXPECT_EQ(state.shortcuts->get()[0].id, "s1");
  EXPECT_EQ(state.api_provider_id->get(), "mistral");
  EXPECT_EQ(state.provider_registry, copy.provider_registry);
  // A second record is independent of the first.
  EXPECT_EQ(create_app_state(nullptr).groq_api_key->get(), std::nullopt);
}

TEST(AppState, RetranscriptionTemperatureRisesByATenthUpToHalf) {
  const AppState state = create_app_state(nullptr);
  const std::vector<float> expected = {0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f};
  for (float temperature : expected) {
    EXPECT_FLOAT_EQ(next_retranscription_temperature(state), temperature);
  }
  EXPECT_EQ(state.retranscription_count->load(), 6u);
  EXPECT_FLOAT_EQ(retranscription_temperature(4000000000u), 0.5f);
}

TEST(AppState, ConcurrentRetranscriptionsEachTakeTheirOwnCount) {
  const AppState state = create_app_state(nullptr);
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  std::vector<std::thread> threads;
  std::vector<int> low_temperatures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([copy = state, &low_temperatures, t] {
      for (int i = 0; i < kEach; ++i) {
        if (next_retranscription_temperature(copy) < 0.45f) ++low_temperatures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(state.retranscription_count->load(), std::uint32_t{kThreads * kEach});
  // Exactly the counts 0, 1 and 2 give a temperature below 0.5, whichever thread took them.
  int low = 0;
  for (int count : low_temperatures) low += count;
  EXPECT_EQ(low, 3);
}

}  // namespace
}  // namespace murmurpad::core

// The local preview's end-of-session evaluation over real setting files, and the placeholder
// runtime, with which no preview ever runs.
#include "transcription/local_preview.hpp"

#include <gtest/gtest.h>

#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/provider_manager.hpp"
#include "support/eventually.hpp"
#include "transcription/local_model_warmup.hpp"
#include "transcription_fixture.hpp"

namespace murmurpad::transcription {
namespace {

using namespace std::chrono_literals;
using testing::session;
using testing::TranscriptionTest;

class LocalPreviewTest : public TranscriptionTest {
 protected:
  std::filesystem::path setting_file() const { return home.data_dir() / "local_preview.txt"; }
};

TEST_F(LocalPreviewTest, TheFifthSlowSessionSwitchesThePreviewOff) {
  const PreviewHistoryEntry slow{4, 3, 8.0f};
  const PreviewHistoryEntry steady{4, 2, 8.0f};
  evaluate_preview_session(session(1), slow);
  evaluate_preview_session(session(2), steady);
  evaluate_preview_session(session(3), slow);
  evaluate_preview_session(session(4), slow);
  EXPECT_FALSE(std::filesystem::exists(setting_file()));
  evaluate_preview_session(session(5), slow);
  EXPECT_EQ(murmurpad::testing::read_file(setting_file()), "false");
  const auto changed = testing::front_end_events().named("setting-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload,
            nlohmann::ordered_json::parse(R"({"setting":"localpreview","value":false})"));
  EXPECT_TRUE(logged("[LOCAL PREVIEW] Auto-disabled after slow sessions (session " + session(5) +
                     ", duration 8.0s, timeouts 3/4)"));

  // Once a value is stored, it is the user's: nothing switches it again.
  evaluate_preview_session(session(6), slow);
  EXPECT_EQ(testing::front_end_events().named("setting-changed").size(), 1u);
}

TEST_F(LocalPreviewTest, TwoSteadySessionsOfFiveKeepThePreview) {
  const PreviewHistoryEntry slow{4, 3, 8.0f};
  const PreviewHistoryEntry steady{4, 1, 8.0f};
  for (int i = 0; i < 3; ++i) evaluate_preview_session(session(i), steady);
  evaluate_preview_session(session(3), slow);
  evaluate_preview_session(session(4), slow);
  EXPECT_FALSE(std::filesystem::exists(setting_file()));
}

TEST_F(LocalPreviewTest, ThePlaceholderRuntimeRunsNoPreviewAndWarmsNothing) {
  ASSERT_TRUE(
      start_local_preview(session(7), PreviewInputs{"local", "sensevoice-small", "", "", ""}));
  ASSERT_TRUE(murmurpad::testing::eventually([&] {
    return logged("[LOCAL PREVIEW] Unsupported local model 'sensevoice-small' for session " +
                  session(7));
  }));
  EXPECT_TRUE(stop_local_preview(session(7)));
  EXPECT_TRUE(testing::front_end_events().named("transcription-update").empty());

  ASSERT_TRUE(core::global_provider_manager()->set_current_provider("local"));
  murmurpad::testing::write_file(home.data_dir() / "local_model.txt", "  whisper-small \n");
  EXPECT_EQ(current_local_model_id(), "whisper-small");
  EXPECT_TRUE(run(warm_up_local_model()));
  EXPECT_TRUE(logged("No local manager registered for model 'whisper-small'"));
  ASSERT_TRUE(core::global_provider_manager()->set_current_provider("groq"));
  EXPECT_EQ(current_local_model_id(), std::nullopt);
}

}  // namespace
}  // namespace murmurpad::transcription

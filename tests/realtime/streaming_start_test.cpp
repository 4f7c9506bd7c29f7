// The realtime side of a recording's start, over the settings files: a realtime model's
// credentials are read at every start and a failure to read them is the start's answer; a
// realtime model streams, and the bubble shows its text in the interface language's script, not
// in the input language's.
#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "core/provider_manager.hpp"
#include "core/ui_language.hpp"
#include "realtime/realtime_streaming.hpp"
#include "realtime_fixture.hpp"
#include "runtime/task.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::realtime {
namespace {

class StreamingStart : public RealtimeTest {
 protected:
  static void SetUpTestSuite() {
    core::initialize_provider_manager(
        core::ProviderManagerHost{runtime::global().executor(), {}, {}});
  }
  void TearDown() override {
    core::set_current_ui_language("en");
    RealtimeTest::TearDown();
  }

  Result<> start_streaming(const core::SessionId& id) {
    runtime::JoinResult<Result<>> started = runtime::block_on(sessions->start_realtime_session(id));
    EXPECT_TRUE(started);
    return started ? *started : fail(std::string("the start did not finish"));
  }

  testing::TempHome home;
  core::AppState state = core::create_app_state(nullptr);
  std::shared_ptr<sessions::RealtimeSessions> sessions =
      make_realtime_sessions(state, manager, sink);
};

// A model that does not stream needs no realtime credentials: its start is no failure, so the
// pages never report a running recording as one that did not start.
TEST_F(StreamingStart, ABatchModelStartsWithoutCredentials) {
  auto provider = core::global_provider_manager();
  ASSERT_TRUE(provider->set_current_provider("groq"));
  provider->invalidate_all_cache();
  const core::SessionId id = start_recording();
  const Result<> started = start_streaming(id);
  EXPECT_TRUE(started) << started.error();
  EXPECT_FALSE(manager->has_active_realtime_session());
}

TEST_F(StreamingStart, MissingCredentialsAreTheAnswerAndTheTextFollowsTheInterfaceLanguage) {
  auto provider = core::global_provider_manager();
  ASSERT_TRUE(provider->set_current_provider("soniox"));
  provider->invalidate_all_cache();
  testing::write_file(home.data_dir() / "soniox_model.txt", "realtime");
  testing::write_file(home.data_dir() / "input_language.txt", "zh");
  const core::SessionId id = start_recording();

  const Result<> refused = start_streaming(id);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to resolve credentials for realtime session: "))
      << refused.error();
  EXPECT_FALSE(manager->has_active_realtime_session());

  testing::write_file(home.data_dir() / "soniox_api_key.txt", kTestKey);
  provider->invalidate_all_cache();
  core::set_current_ui_language("zh-Hant");
  finish_soniox_with("简体中文");
  const Result<> started = start_streaming(id);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(manager->has_active_realtime_session());
  // The session connects after its task subscribed to the recording: the audio below then
  // arrives live and passes the silence gate, not as a backlog, which never does.
  ASSERT_TRUE(testing::eventually([&] { return ws.connections() > 0; }));
  for (int i = 0; i < 20; ++i) {
    pool.push_session_audio(std::vector<float>(480, i % 2 == 0 ? 0.3F : -0.3F), 48000);
  }
  // The loud audio has reached the service (and opened the silence gate) before the stop asks
  // for the final text.
  ASSERT_TRUE(ws.wait_for_frames(1 + 20));
  stop();
  EXPECT_TRUE(testing::eventually([&] {
    for (const nlohmann::json& payload : sink->payloads()) {
      if (payload.value("text", "") == "簡體中文") return true;
    }
    return false;
  })) << nlohmann::json(sink->payloads()).dump();
}

}  // namespace
}  // namespace murmurpad::realtime

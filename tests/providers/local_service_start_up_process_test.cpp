// The local provider's fixed answers before and after the application registers, which it does
// once per process: each test has a process of its own.
#include <gtest/gtest.h>

#include <variant>

#include "providers/service_hooks.hpp"
#include "providers/transcription_service.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using TimedServices = testing::ServiceTest;

// The order of the steps matters: everything above the registration must run first, since it
// cannot be undone within the process.
TEST_F(TimedServices, TheLocalBatchServiceAnswersBeforeAndAfterStartUp) {
  const auto& local = transcription_service(core::ApiProvider::Local);
  EXPECT_TRUE(std::holds_alternative<NoCredentials>(run(local.get_api_key(state)).value()));
  // Before registration the answer is a plain "ready", with no look at the model; afterwards the
  // same call checks whether the model is supported.
  EXPECT_EQ(run(local.test_connection(NoCredentials{})).value(), "Local model is ready");
  EXPECT_EQ(run(local.transcribe(audio_path, NoCredentials{}, {})).error(),
            "App handle unavailable for local transcription");
  ASSERT_TRUE(set_app_registered_check([] { return true; }));
  EXPECT_EQ(run(local.test_connection(NoCredentials{})).error(),
            "Unsupported local model: sensevoice-small");
  // A blank model name falls back to sensevoice-small.
  EXPECT_EQ(run(local.transcribe(audio_path, NoCredentials{}, TranscriptionOptions("  ", "", "")))
                .error(),
            "Unsupported local model: sensevoice-small");
  // A name that is not blank is used as given, so its spaces show up in the error.
  EXPECT_EQ(run(local.transcribe(audio_path, NoCredentials{}, TranscriptionOptions(" m ", "", "")))
                .error(),
            "Unsupported local model:  m ");
  const auto reported = run(local.transcribe_and_report(audio_path, state, {}));
  EXPECT_EQ(reported.error(), "Unsupported local model: sensevoice-small");
}

}  // namespace
}  // namespace murmurpad::providers

// The Qwen region probe through the running application's provider manager, which start-up
// installs once per process: each test has a process of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <variant>

#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "providers/timed_transcription_service.hpp"
#include "qwen_fixture.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::providers {
namespace {

using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;

TEST_F(Qwen, CredentialsProbeOnceAndRememberTheRegion) {
  // The key variables outrank the key file, so both are cleared to make the saved file the source
  // of the key.
  ScopedEnv a("QWEN_ASR_API_KEY", std::nullopt);
  ScopedEnv b("DASHSCOPE_API_KEY", std::nullopt);
  // The running application's manager, which writes the configuration files.
  core::initialize_provider_manager(
      core::ProviderManagerHost{runtime::global().executor(), {}, {}});
  ASSERT_TRUE(core::save_provider_api_key_file("qwen", kQwenKey));
  // Mainland refuses the key and international accepts it, which forces the probe to move on to
  // its second candidate.
  server->on("GET", kUploads, StandInReply::text("", 401));
  international.on("GET", kUploads, StandInReply::text("{}"));

  // The result is kept in a named variable because the credentials pointer below points into it.
  const auto first = run(service.get_api_key(state));
  const auto* credentials = std::get_if<ApiKeyWithBaseUrlCredentials>(&first.value());
  ASSERT_NE(credentials, nullptr);
  EXPECT_EQ(credentials->base_url, localhost_url(international));
  const auto url_file = home.data_dir() / "qwen_base_url.txt";
  EXPECT_EQ(murmurpad::testing::read_file(url_file), localhost_url(international));
  EXPECT_EQ(murmurpad::testing::read_file(home.data_dir() / "qwen_region.txt"), "international");
  struct stat info {};
  ASSERT_EQ(::stat(url_file.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  // Requests are summed over both regions, so a repeated probe of either one would show. An
  // unchanged sum means that the second call used the remembered region.
  const auto sent = server->requests().size() + international.requests().size();
  EXPECT_TRUE(run(service.get_api_key(state)));
  EXPECT_EQ(server->requests().size() + international.requests().size(), sent);

  EXPECT_EQ(run(service.test_connection(*credentials)).value(),
            "Qwen API credentials are valid (International (localhost))");
  EXPECT_EQ(run(service.test_connection(AppIdAndTokenCredentials{})).error(),
            "Invalid credentials type for Qwen");
}

}  // namespace
}  // namespace murmurpad::providers

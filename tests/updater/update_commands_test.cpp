// The update checks against signed release manifests on loopback HTTPS stand-ins for the release
// host and its mirror, signed by the minisign tool with a key made for the test.
#include "updater/update_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/process.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"

namespace murmurpad::updater {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::run_on_runtime;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;
using murmurpad::testing::TempDir;
using murmurpad::testing::TempHome;
using murmurpad::testing::TestCa;

// Lies between the 1.8.6 and 1.8.8 served below, so one running version covers the lower, equal
// and higher cases.
constexpr const char* kRunning = "1.8.7-nightly.4";

// ASSERT_TRUE leaves only this function, so a caller continues after a failed tool. In the
// fixture's constructor the fatal failure still keeps the test body from running. The message
// shows the tool's stderr, or the reason it could not be run.
void run_tool(const std::vector<std::string>& argv) {
  Result<os::ProcessResult> ran = os::run_process(argv);
  ASSERT_TRUE(ran && ran->success()) << argv[0] << ": " << (ran ? ran->stderr_data : ran.error());
}

// Only the version varies. The notes text "Fixes" is what serve() alters when it tampers, and the
// .invalid host can never resolve.
std::string manifest(const std::string& version) {
  return R"({"version":")" + version +
         R"(","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",)"
         R"("platforms":{"linux-x86_64":{"url":"https://example.invalid/x","signature":"s"}}})";
}

class UpdateCommands : public ::testing::Test {
 protected:
  // Makes a fresh key pair for each test. -W leaves the secret key without a password, so signing
  // never prompts.
  UpdateCommands() {
    run_tool({"minisign", "-G", "-W", "-p", (keys_.path() / "key.pub").string(), "-s",
              (keys_.path() / "key.sec").string()});
    // The whole key file, comment line included, is encoded once more, and that is the form handed
    // over as public_key.
    public_key_ = base64((murmurpad::testing::read_file(keys_.path() / "key.pub")).value_or(""));
  }

  // Standard base64 with padding: every 3 bytes become 4 characters. "Ma" gives n = 0x4D6100 and
  // so "TWE="; a single leftover byte ends in "==".
  static std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      // Going through unsigned char stops bytes of 0x80 and above from being sign-extended into
      // the other bits.
      std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
      out += kAlphabet[(n >> 18) & 63];
      out += kAlphabet[(n >> 12) & 63];
      out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
      out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
  }

  // The manifest and its signature, as the release host serves them at `path`.
  void serve(HttpStandIn& server, const std::string& path, const std::string& body,
             bool tamper = false) {
    const fs::path file = keys_.path() / "manifest.json";
    murmurpad::testing::write_file(file, body);
    // The signature is always made over the unaltered body; tampering happens only afterwards, on
    // the copy that is served.
    run_tool({"minisign", "-S", "-s", (keys_.path() / "key.sec").string(), "-m", file.string(),
              "-t", "release"});
    std::string served = body;
    // Changes one letter and keeps the JSON valid and equally long, so only the signature can
    // reveal it. The body must contain "Fixes", as manifest() ensures.
    if (tamper) served[served.find("Fixes")] = 'f';
    server.on("GET", path, StandInReply::json(served));
    server.on(
        "GET", path + ".minisig",
        StandInReply::text(murmurpad::testing::read_file(file.string() + ".minisig").value_or("")));
  }

  UpdateSettings settings() const {
    return {.public_key = public_key_, .running_version = kRunning};
  }

  // The declaration order matters because members are initialised in it: the CA comes before the
  // variable naming its file and before the servers using it, and each server comes before the
  // variable built from its base URL.
  TempHome home_;
  TempDir keys_;
  TestCa ca_;
  ScopedEnv trust_{"MURMURPAD_EXTRA_CA_FILE", ca_.ca_file().string()};
  HttpStandIn releases_{ca_};
  HttpStandIn mirror_{ca_};
  ScopedEnv release_host_{"MURMURPAD_UPDATE_MANIFEST_BASE_URL", releases_.base_url() + "/releases"};
  ScopedEnv mirror_host_{"MURMURPAD_UPDATE_MIRROR_BASE_URL", mirror_.base_url()};
  std::string public_key_;
};

constexpr const char* kStable = "/releases/latest-linux.stable.json";
constexpr const char* kNightly = "/releases/latest-linux.nightly.json";

TEST_F(UpdateCommands, AHigherSignedReleaseIsAnUpdate) {
  // Only the stable manifest is served and it is the one found, although the running version is a
  // nightly.
  serve(releases_, kStable, manifest("1.8.8"));
  EXPECT_EQ(run_on_runtime(check_for_updates_silent(settings())), true);
  EXPECT_EQ(run_on_runtime(trigger_update_check(settings())),
            "Update available: 1.8.8 (current: 1.8.7-nightly.4)");
}

TEST_F(UpdateCommands, ALowerOrEqualReleaseIsNoUpdateUnlessTheChannelChanges) {
  serve(releases_, kStable, manifest("1.8.6"));
  EXPECT_EQ(run_on_runtime(check_for_updates_silent(settings())), false);
  EXPECT_EQ(run_on_runtime(trigger_update_check(settings())), "No updates available");
  // Switching installs any other version, lower ones too; there is no package to install here.
  EXPECT_EQ(run_on_runtime(switch_update_channel(settings(), "stable")),
            fail("Failed to download/install update: Platform not supported: install 1.8.6 from "
                 "its release package"));
  // Same version as the running one, so a switch that reads this manifest has nothing to install.
  // The name is accepted despite its blanks and capitals.
  serve(releases_, kNightly, manifest(kRunning));
  EXPECT_EQ(run_on_runtime(switch_update_channel(settings(), " Nightly ")), false);
  // Reading the stable manifest would have attempted to install 1.8.6 and failed as above, so
  // false shows that this name leads to nightly.
  EXPECT_EQ(run_on_runtime(switch_update_channel(settings(), "BETA")), false);
  EXPECT_EQ(run_on_runtime(switch_update_channel(settings(), "Canary")),
            fail("Unsupported update channel: Canary (expected stable or nightly)"));
}

TEST_F(UpdateCommands, AManifestWhoseSignatureFailsIsNeverUsed) {
  serve(releases_, kStable, manifest("1.8.8"), /*tamper=*/true);
  // The mirror's path is a slash followed by the complete release URL. Its copy is tampered with
  // as well, so falling back cannot rescue the check.
  serve(mirror_, "/" + releases_.base_url() + kStable, manifest("1.8.8"), /*tamper=*/true);
  Result<bool> checked = run_on_runtime(check_for_updates_silent(settings()));
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().starts_with("Update check failed: ")) << checked.error();
  // Ties the failure to the signature; a connection or parsing error would not satisfy this.
  EXPECT_NE(checked.error().find("signature"), std::string::npos) << checked.error();
  // Both endpoints were asked, each for its manifest and its signature.
  EXPECT_EQ(releases_.requests().size(), 2u);
  EXPECT_EQ(mirror_.requests().size(), 2u);
}

TEST_F(UpdateCommands, TheMirrorAnswersWhenTheReleaseHostDoesNot) {
  // The release host is running but has no reply registered for the manifest, which is enough to
  // send the check to the mirror.
  serve(mirror_, "/" + releases_.base_url() + kStable, manifest("1.9.0"));
  EXPECT_EQ(run_on_runtime(trigger_update_check(settings())),
            "Update available: 1.9.0 (current: 1.8.7-nightly.4)");
  ASSERT_FALSE(mirror_.requests().empty());
}

TEST_F(UpdateCommands, WithoutKeyOrReleaseHostNothingIsAsked) {
  UpdateSettings unkeyed = settings();
  // The release host is still configured here, so the missing key alone causes the refusal.
  unkeyed.public_key.clear();
  EXPECT_EQ(run_on_runtime(check_for_updates_silent(unkeyed)),
            fail("Failed to get updater: updates are not configured in this build"));
  // From here the key is present and the host is the missing part, with the same message expected.
  ScopedEnv no_host("MURMURPAD_UPDATE_MANIFEST_BASE_URL", std::nullopt);
  EXPECT_EQ(run_on_runtime(trigger_update_check(settings())),
            fail("Failed to get updater: updates are not configured in this build"));
  // Both refusals must come before any network traffic, so not even the manifest was requested.
  EXPECT_TRUE(releases_.requests().empty());
}

}  // namespace
}  // namespace murmurpad::updater

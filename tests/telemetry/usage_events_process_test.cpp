// The usage-event senders against a loopback TLS stand-in of both services, with the analytics
// files in a private directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/boolean_settings.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"
#include "support/without_home.hpp"
#include "telemetry/analytics_storage.hpp"
#include "telemetry/usage_events.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::read_file;
using murmurpad::testing::run_on_runtime;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;
using murmurpad::testing::TempDir;
using murmurpad::testing::TestCa;
using murmurpad::testing::write_file;
using nlohmann::json;

// The expected request body is built from this machine name, so the exact comparison holds on
// whatever architecture runs the test. On an x86_64 machine the body must carry platform_arch
// "x86_64" and platform_code "linux_x86_64".
std::string arch() {
  utsname names{};
  uname(&names);
  return names.machine;
}

// "ok" or the error text, so that a failure shows what went wrong.
std::string outcome(const Result<>& result) {
  return result ? "ok" : result.error();
}

// The environment overrides are members, so they are in place before a test body runs. Their
// initializers read ca_, server_ and dir_, which therefore have to be declared first: members are
// built in declaration order, whatever the constructor says.
class UsageEventsTest : public ::testing::Test {
 protected:
  // Default answers for the happy path. A test that needs another answer registers the same method
  // and path again, and the later reply takes effect.
  UsageEventsTest() {
    server_.on("POST", "/mp/collect", StandInReply::text("", 204));
    server_.on("POST", "/capture/", StandInReply::json(R"({"status":1})"));
  }
  // Both senders get the same storage object. ASSERT_EQ needs a function returning void, and a
  // failure leaves only this helper, not the test that called it.
  void install() {
    auto storage = make_file_analytics_storage("1.2.3", analytics_host_dirs());
    ASSERT_EQ(outcome(install_posthog_storage(storage)), "ok");
    ASSERT_EQ(outcome(install_ga4_storage(storage)), "ok");
  }
  // Blocks until the send has finished, so a test may look at server_.requests() right after the
  // call. std::nullopt means an event without parameters.
  Result<> ga4(std::string name, std::optional<json> params = std::nullopt) {
    Ga4Event event{.name = std::move(name), .params = std::move(params)};
    return run_on_runtime(send_ga4_event(std::move(event)));
  }
  // PostHog events travel in the same Ga4Event type; only the sender called decides which service
  // and body layout are used.
  Result<> posthog(std::string name, std::optional<json> params = std::nullopt) {
    Ga4Event event{.name = std::move(name), .params = std::move(params)};
    return run_on_runtime(send_posthog_event(std::move(event)));
  }
  fs::path file(const char* name) const { return dir_.path() / name; }

  TestCa ca_;
  HttpStandIn server_{ca_};
  TempDir dir_;
  ScopedEnv ca_file_{"MURMURPAD_EXTRA_CA_FILE", ca_.ca_file().string()};
  // Points the analytics files at dir_, which is why file() finds user_id.txt and
  // analytics_settings.txt directly below it.
  ScopedEnv config_{"MURMUR_PAD_TEST_CONFIG_DIR", dir_.path().string()};
  ScopedEnv ga4_url_{"MURMURPAD_GA4_BASE_URL", server_.base_url()};
  ScopedEnv posthog_url_{"MURMURPAD_POSTHOG_BASE_URL", server_.base_url()};
  ScopedEnv id_{"MURMURPAD_GA4_MEASUREMENT_ID", "G-TEST123456"};
  ScopedEnv secret_{"MURMURPAD_GA4_API_SECRET", "secret_of_twenty_two_c"};
  ScopedEnv key_{"MURMURPAD_POSTHOG_PROJECT_KEY", "phc_testkey"};
};

TEST_F(UsageEventsTest, BothBodiesCarryTheSameIdAndThePlatformFields) {
  install();
  // The caller's "platform" collides with a field the sender fills in. The body checked below has
  // "linux" there, so the sender's value wins, while the unrelated "b" passes through.
  ASSERT_EQ(outcome(ga4("settings_open", json{{"platform", "mine"}, {"b", 1}})), "ok");
  ASSERT_EQ(outcome(posthog("app started", json{{"timestamp", 1}, {"ui_language", "ja"}})), "ok");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2U);
  // Read only after the events: no test code writes this file, the first event creates it. Its 36
  // characters are the text form of a UUID, 32 hex digits and 4 hyphens.
  const std::string id = *read_file(file("user_id.txt"));
  ASSERT_EQ(id.size(), 36U);
  EXPECT_EQ(requests[0].target,
            "/mp/collect?measurement_id=G-TEST123456&api_secret=secret_of_twenty_two_c");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Compared as raw text rather than parsed JSON, so key order and the absence of spaces are
  // checked too. The same id has to appear as both client_id and user_id.
  EXPECT_EQ(
      requests[0].body,
      R"({"client_id":")" + id +
          R"(","events":[{"name":"settings_open","params":{"app_version":"1.2.3","b":1,"platform":"linux","platform_arch":")" +
          arch() + R"(","platform_code":"linux_)" + arch() + R"("}}],"user_id":")" + id + R"("})");
  const json capture = json::parse(requests[1].body);
  EXPECT_EQ(capture["distinct_id"], id);
  EXPECT_EQ(capture["api_key"], "phc_testkey");
  EXPECT_EQ(capture["event"], "app started");
  EXPECT_EQ(capture["properties"]["ui_language"], "ja");
  // The caller passed 1 as timestamp; the large lower bound shows that the sender overwrote it,
  // without tying the test to an exact time.
  EXPECT_GT(capture["properties"]["timestamp"].get<std::int64_t>(), 1'700'000'000);
  // nlohmann's default object keeps its keys sorted, so dumping the parsed body gives back the
  // same bytes only if it was sent sorted and compact.
  EXPECT_EQ(capture.dump(), requests[1].body);  // keys sorted at every level
}

// Without a home directory the id goes below a private temporary directory, never into a fixed,
// shared "/tmp/murmurpad" that another user could have made first.
TEST(AnalyticsStorageDeathTest, WithoutAHomeDirectoryTheIdGoesToAPrivateDirectory) {
  if (!murmurpad::testing::can_drop_home()) GTEST_SKIP() << "needs root to drop the home directory";
  // The block runs in a child process, so losing the home directory does not reach the other
  // tests, and the exit code is its only verdict: 0 when made, private_ok and placed all hold. For
  // data_dir() "P/murmurpad/data", two parent_path() steps give P. lstat does not follow links, so
  // a symbolic link at P fails S_ISDIR, and the 07777 mask demands exactly 0700 with no special
  // bits. If P fails that check, only "P/murmurpad" is removed.
  EXPECT_EXIT(
      {
        murmurpad::testing::drop_home();
        const fs::path dir = analytics_host_dirs()->data_dir();
        const bool made = make_file_analytics_storage("v", analytics_host_dirs())
                              ->get_or_create_user_id()
                              .has_value();
        const fs::path private_dir = dir.parent_path().parent_path();
        struct stat st {};
        const bool private_ok = ::lstat(private_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
        const bool placed = fs::is_regular_file(dir / "user_id.txt") && dir.filename() == "data" &&
                            dir.parent_path().filename() == "murmurpad";
        std::fprintf(stderr, "analytics dir: %s\n", dir.c_str());
        // Only what this child made goes; never a shared parent.
        std::error_code ec;
        fs::remove_all(private_ok ? private_dir : dir.parent_path(), ec);
        std::_Exit(made && private_ok && placed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A refusal has to come back as an error with status, reason phrase and body, so these replies
// take the place of the fixture's successful ones.
TEST_F(UsageEventsTest, ServiceRefusalsAreAnsweredWithTheirStatusAndBody) {
  install();
  server_.on("POST", "/mp/collect", StandInReply::text("bad", 400));
  server_.on("POST", "/capture/", StandInReply::text("bad", 400));
  EXPECT_EQ(outcome(ga4("settings_open")),
            "GA4 API returned status: 400 Bad Request with body: bad");
  EXPECT_EQ(outcome(posthog("tray action")),
            "PostHog API returned status: 400 Bad Request with body: bad");
}

// The answer's body is read whatever its status: one that breaks off after its headers is a
// read failure, not a failure to send.
TEST_F(UsageEventsTest, AnAnswerWhoseBodyBreaksOffIsAReadFailure) {
  install();
  // Both statuses must give the same error: the PostHog sender reads the body before it judges the
  // status, so even a 200 fails here.
  for (const int status : {200, 400}) {
    SCOPED_TRACE(status);
    server_.on("POST", "/capture/", StandInReply::broken_off(R"({"status":1})", 4, status));
    const std::string answer = outcome(posthog("tray action"));
    // Only the prefix is compared, as the detail in the parentheses comes from the transfer
    // itself.
    EXPECT_TRUE(answer.starts_with("Failed to read response body: transfer failed (")) << answer;
  }
}

// GA4 reads no successful answer's body: a success whose body breaks off after its headers is
// sent, an error whose body breaks off is named by its status.
TEST_F(UsageEventsTest, AGa4AnswerWhoseBodyBreaksOffIsJudgedByItsStatus) {
  install();
  // The 400 case reads the body for its message. When that read fails, "Unknown error" takes the
  // body's place and the status is still reported.
  const struct {
    int status;
    const char* answer;
  } cases[] = {
      {200, "ok"},
      {400, "GA4 API returned status: 400 Bad Request with body: Unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server_.on("POST", "/mp/collect", StandInReply::broken_off(R"({"status":1})", 4, c.status));
    EXPECT_EQ(outcome(ga4("settings_open")), c.answer);
  }
}

TEST_F(UsageEventsTest, TheSwitchFileAndTheAnalyticsSettingStopSending) {
  install();
  // The space and newline are deliberate: the value is trimmed before it is compared.
  write_file(file("analytics_settings.txt"), " false\n");
  // A switched-off event also answers "ok", so the result alone proves nothing. The empty request
  // list and the absent id file are the real checks.
  EXPECT_EQ(outcome(ga4("settings_open")), "ok");
  EXPECT_EQ(outcome(posthog("app started")), "ok");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(file("user_id.txt")));

  // The match is exact after trimming: "False" with a capital leaves analytics on, and so does an
  // empty file. Of the values tried here, just "false" and "disabled" switch it off.
  for (const char* on : {"False", "off", "1", ""}) {
    write_file(file("analytics_settings.txt"), on);
    EXPECT_TRUE(make_file_analytics_storage("v", analytics_host_dirs())->load_analytics_settings())
        << on;
  }
  write_file(file("analytics_settings.txt"), "disabled");
  EXPECT_FALSE(make_file_analytics_storage("v", analytics_host_dirs())->load_analytics_settings());

  // The switch file has to go first, or its "disabled" would stop the events and hide whether the
  // application's own setting does.
  fs::remove(file("analytics_settings.txt"));
  ASSERT_EQ(core::write_boolean_setting(dir_.path(), core::BooleanSetting::analytics, false),
            Result<>());
  EXPECT_EQ(outcome(ga4("settings_open")), "ok");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UsageEventsTest, WithoutStorageOrKeysNothingIsSentAndNoIdIsMade) {
  EXPECT_EQ(outcome(ga4("settings_open")), "ok");  // not installed yet
  install();
  {
    // One missing value per service is enough: GA4 still has its measurement ID here and is silent
    // all the same.
    ScopedEnv no_secret("MURMURPAD_GA4_API_SECRET", std::nullopt);
    ScopedEnv no_key("MURMURPAD_POSTHOG_PROJECT_KEY", std::nullopt);
    EXPECT_EQ(outcome(ga4("settings_open")), "ok");
    EXPECT_EQ(outcome(posthog("app started")), "ok");
  }
  {
    // Keys from the environment count only next to a base URL on this machine.
    ScopedEnv remote("MURMURPAD_GA4_BASE_URL", "https://analytics.example");
    EXPECT_EQ(outcome(ga4("settings_open")), "ok");
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(file("user_id.txt")));
}

TEST_F(UsageEventsTest, TwoFirstEventsShareOnePrivateId) {
  install();
  // Both sends are spawned before either is joined, so each may find no id file and try to create
  // one. Awaiting them one after the other would remove the overlap under test.
  auto both = []() -> asio::awaitable<std::pair<Result<>, Result<>>> {
    Ga4Event ga4{.name = "app_start", .params = std::nullopt};
    Ga4Event posthog{.name = "app started", .params = std::nullopt};
    auto first = runtime::spawn(co_await asio::this_coro::executor, send_ga4_event(std::move(ga4)));
    auto second =
        runtime::spawn(co_await asio::this_coro::executor, send_posthog_event(std::move(posthog)));
    auto a = co_await first.join();
    auto b = co_await second.join();
    // join() wraps the send's own result in a second one. A task that did not finish normally is
    // turned into a failed Result, so the checks below print its text.
    co_return std::pair{a ? *a : fail(a.error().text()), b ? *b : fail(b.error().text())};
  };
  auto [a, b] = run_on_runtime(both());
  EXPECT_EQ(outcome(a), "ok");
  EXPECT_EQ(outcome(b), "ok");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2U);
  const std::string id = *read_file(file("user_id.txt"));
  EXPECT_EQ(id.size(), 36U);
  // In a UUID's text the version digit sits at index 14, after 8 digits, a hyphen, 4 digits and a
  // hyphen. Version 4 is the random kind.
  EXPECT_EQ(id[14], '4');
  for (const auto& request : requests) {
    const json body = json::parse(request.body);
    // Either request may arrive first, so each body is recognised by its key: client_id belongs to
    // GA4, distinct_id to PostHog.
    EXPECT_EQ(body.contains("client_id") ? body["client_id"] : body["distinct_id"], id);
  }
  struct stat info {};
  ASSERT_EQ(stat(file("user_id.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(UsageEventsTest, TheStoredIdIsTrimmedAndABadOneReplaced) {
  auto storage = make_file_analytics_storage("v", analytics_host_dirs());
  write_file(file("user_id.txt"), "  abc\n");
  EXPECT_EQ(storage->get_or_create_user_id(), Result<std::string>("abc"));
  // Trimming applies to the returned value; a usable file is left exactly as it was found.
  EXPECT_EQ(read_file(file("user_id.txt")), "  abc\n");
  // These bytes are not valid UTF-8. The same storage object returned "abc" a moment ago, so the
  // new answer also shows that the file is read again on each of these calls.
  write_file(file("user_id.txt"), "\xff\xfe");
  auto fresh = storage->get_or_create_user_id();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->size(), 36U);
  EXPECT_EQ(read_file(file("user_id.txt")), *fresh);
}

TEST_F(UsageEventsTest, AnUnreadableIdFailsEveryEventUntilItCanBeRead) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  install();
  write_file(file("user_id.txt"), "abc");
  fs::permissions(file("user_id.txt"), fs::perms::none);
  // Unlike undecodable content, a file that cannot be opened is not replaced. The event fails
  // instead, and the stored id survives for later.
  const Result<> refused = ga4("settings_open");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      refused.error().starts_with("Failed to initialize GA4 analytics state: Failed to "
                                  "load analytics user id: Failed to read user ID file: "))
      << refused.error();
  fs::permissions(file("user_id.txt"), fs::perms::owner_read | fs::perms::owner_write);
  // No second install() is needed: the failure is not remembered, and the next event picks up the
  // old "abc".
  EXPECT_EQ(outcome(ga4("settings_open")), "ok");
  EXPECT_EQ(json::parse(server_.requests().at(0).body)["client_id"], "abc");
}

TEST_F(UsageEventsTest, BuildersFillTheCatalogueParameters) {
  install();
  // A missing source language is reported as "auto", and the path in the error text becomes
  // "[PATH]", which keeps the user's directory and file names out of the event.
  ASSERT_EQ(run_on_runtime(track_translation_complete("Google", std::nullopt, "ja", false, 5, 0,
                                                      "failed at /home/me/x.txt")),
            Result<>());
  // The extra parameters try to override "action". The named argument "quit" wins, and "n" is
  // added beside it.
  ASSERT_EQ(run_on_runtime(track_tray_action("quit", true, json{{"action", "x"}, {"n", 1}})),
            Result<>());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2U);
  const json translation = json::parse(requests[0].body)["events"][0];
  EXPECT_EQ(translation["name"], "translation_complete");
  EXPECT_EQ(translation["params"]["source_language"], "auto");
  EXPECT_EQ(translation["params"]["error_message"], "failed at [PATH]");
  const json tray = json::parse(requests[1].body)["events"][0]["params"];
  EXPECT_EQ(tray["action"], "quit");
  EXPECT_EQ(tray["success"], true);
  EXPECT_EQ(tray["n"], 1);
}

}  // namespace
}  // namespace murmurpad::telemetry

// The statistics, achievement and tracking commands as the pages call them, through the headless
// back end over a private HOME with prepared statistics files and loopback stand-ins of the
// usage-event services.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "support/build_paths.hpp"
#include "support/file_size_limit.hpp"
#include "support/headless_session.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

// Speeds and totals per language, chosen so that the summaries below come out as round numbers.
constexpr std::string_view kLanguages = R"({"zh": {"total_characters": 3750, "total_recordings": 4,
  "average_cpm": 375.0, "total_minutes_saved": 1.0}, "ja": {"total_characters": 100,
  "total_recordings": 1, "average_cpm": 100.0, "total_minutes_saved": 0.5}})";

// Builds the JSON by joining text. "extra" goes in right after the language object, so it must be
// empty or begin with a comma, and "languages" must be a complete JSON object.
std::string stats_file(std::uint64_t characters, std::uint32_t shares, std::string_view extra = "",
                       std::string_view languages = "{}") {
  return "{\"total_characters\": " + std::to_string(characters) +
         R"(, "total_recordings": 10, "first_use_date": "2024-01-01T00:00:00Z",
  "last_use_date": "2024-01-02T00:00:00Z", "daily_streak": 1, "daily_streak_days": 1,
  "weekly_streak": 2, "average_cpm": 80.0, "total_minutes_saved": 3.5, "daily_usage": [],
  "language_stats": )" +
         std::string(languages) + std::string(extra) + R"(, "share_stats": {"total_shares": )" +
         std::to_string(shares) + R"(, "daily_shares": 0, "weekly_shares": 0}})";
}

// Each run() starts the back end anew over the same home directory, so what one run leaves for the
// next has to pass through the files.
class TelemetryCommands : public ::testing::Test {
 protected:
  HeadlessSession run(const std::vector<json>& requests) {
    return run_headless(kHeadlessProgram, requests);
  }
  static json answer(const HeadlessSession& session, int id) {
    const auto found = session.by_id.find(id);
    // An id without an answer gives a marker string, which shows up readably when a test compares
    // the whole answer.
    if (found == session.by_id.end() || found->second.empty()) return json("<no answer>");
    return found->second.front();
  }
  std::filesystem::path stats_path() const { return home_.data_dir() / "user_stats.json"; }
  // The position of the first output line that contains the text, or npos.
  static std::size_t line_of(const HeadlessSession& session, std::string_view text) {
    for (std::size_t i = 0; i < session.lines.size(); ++i) {
      if (session.lines[i].find(text) != std::string::npos) return i;
    }
    return std::string::npos;
  }

  TempHome home_;
};

TEST_F(TelemetryCommands, PendingAchievementsAfterStartAreTakenOnce) {
  // The file has enough characters for the milestone but lists no achievements, so the start
  // itself has to notice that it is complete and put it among the pending ones.
  write_file(stats_path(), stats_file(180000, 0));
  // One process each: the back end serves the lines of one process concurrently, so an
  // acknowledgement could overtake the query before it.
  const HeadlessSession asked = run({headless_request(1, "get_pending_achievements")});
  EXPECT_EQ(answer(asked, 1)["ok"], json::parse(R"(["milestone_classic_story"])"));
  const HeadlessSession first = run({headless_request(2, "acknowledge_achievements")});
  EXPECT_EQ(answer(first, 2)["ok"], json::parse(R"(["milestone_classic_story"])"));
  const std::string written = read_file(stats_path()).value_or("");
  EXPECT_NE(written.find("\"last_viewed_ids\": [\n      \"milestone_classic_story\""),
            std::string::npos)
      << written;

  // Both requests can share a process here, because nothing is pending any more and their order
  // does not change the answers.
  const HeadlessSession second = run({
      headless_request(1, "get_pending_achievements"),
      headless_request(2, "acknowledge_achievements"),
  });
  EXPECT_EQ(answer(second, 1)["ok"], json::array());
  EXPECT_EQ(answer(second, 2)["ok"], json::array());
  // Byte for byte the same: neither the start nor an acknowledgement without pending ids changes
  // the file.
  EXPECT_EQ(read_file(stats_path()), written);
}

TEST_F(TelemetryCommands, SharesAnswerTheirCountersAndTheFifthAnnouncesFirst) {
  write_file(stats_path(), stats_file(10, 4));
  const HeadlessSession session = run({
      headless_request(1, "record_stats_share"),
      headless_request(2, "record_stats_share"),
  });
  // The driver runs both at once: whichever came first counted, the other met the cooldown.
  const int counted = answer(session, 1)["ok"]["counted"] == true ? 1 : 2;
  // Turns 1 into 2 and 2 into 1.
  const int refused = 3 - counted;
  EXPECT_EQ(
      session.answer_line(counted),
      "{\"id\":" + std::to_string(counted) +
          R"(,"ok":{"counted":true,"reason":null,"cooldown_seconds":null,"share_stats":{"total":5,"daily":1,"weekly":1,"daily_limit":3,"weekly_limit":10}}})");
  EXPECT_EQ(answer(session, refused)["ok"]["reason"], "cooldown");
  // The two requests arrive almost together, and the started second is rounded up to the full 180.
  EXPECT_EQ(answer(session, refused)["ok"]["cooldown_seconds"], 180);
  const std::size_t event = line_of(session, R"("event":"achievements-unlocked")");
  ASSERT_NE(event, std::string::npos);
  // Lines are compared by position: the event has to be written before the answer of the share
  // that caused it.
  EXPECT_LT(event, line_of(session, "{\"id\":" + std::to_string(counted) + ","));
  EXPECT_NE(session.lines[event].find(R"("ids":["share_ambassador_bronze"])"), std::string::npos);
}

TEST_F(TelemetryCommands, AShareThatCannotBeSavedIsAnsweredAsAFailure) {
  write_file(stats_path(), stats_file(10, 4));
  const std::string before = read_file(stats_path()).value_or("");
  HeadlessSession session;
  {
    // Enough for the start's small files, too little for the statistics written anew.
    const FileSizeLimit full_disk(before.size() / 2);
    // Writing past a file size limit raises SIGXFSZ, which ends a process by default. Only with
    // that signal ignored does the write return an error that the back end can pass on in its
    // answer.
    std::vector<std::string> arguments = kIgnoringFileSizeSignal;
    arguments.push_back(kHeadlessProgram);
    session = run_headless("/bin/sh", {headless_request(1, "record_stats_share")}, "", arguments);
  }
  const std::string err = answer(session, 1).value("err", "");
  EXPECT_TRUE(err.starts_with("Failed to record share event: Failed to save stats: "))
      << answer(session, 1);
  // The old statistics survive a failed save whole; a half-written file would lose them.
  EXPECT_EQ(read_file(stats_path()), before);
}

TEST_F(TelemetryCommands, SummariesByLanguageAndTheWholeRecord) {
  write_file(stats_path(),
             stats_file(5000, 0,
                        R"(, "last_detected_language": "ja", "achievements": {"completed_ids":
                        ["MILESTONE_CLASSIC_STORY", "retired"], "completed_details": {"retired": "Old"}})",
                        kLanguages));
  const HeadlessSession session = run({
      headless_request(1, "get_user_stats_summary", {{"language", "zh-CN"}}),
      headless_request(2, "get_user_stats_summary", {{"language", "auto"}}),
      headless_request(3, "get_user_stats_summary"),
      headless_request(4, "get_full_user_stats"),
      headless_request(7, "get_user_name"),
  });
  // "zh-CN" selects the figures stored under "zh".
  const json zh = answer(session, 1)["ok"];
  EXPECT_EQ(zh["total_characters"], 3750);
  // 375 per minute against the 37.5 of typed Chinese. The next figure is 3750 characters divided
  // by 10.
  EXPECT_EQ(zh["speed_multiplier"], 10.0);
  EXPECT_EQ(zh["meme_captions_equivalent"], 375);
  // The recordings come from the whole record, not the 4 stored for Chinese.
  EXPECT_EQ(zh["total_recordings"], 10);
  EXPECT_EQ(zh["share_stats"],
            json::parse(R"({"total":0,"daily":0,"weekly":0,"daily_limit":3,"weekly_limit":10})"));
  // The stored ids keep their spelling; the 3750 Chinese characters complete four more at start.
  const json completed = zh["completed_achievements"];
  // Two stored ids and four new ones.
  ASSERT_EQ(completed.size(), 6U);
  // No detail is stored for this id, so the text comes from the built-in definition, which is
  // found despite the capitals. "retired" has no definition; it keeps its stored text and is
  // listed as bronze.
  EXPECT_EQ(
      completed[0],
      json::parse(
          R"({"id":"MILESTONE_CLASSIC_STORY","medal":"bronze","detail":"累计字符达到 180,000 字"})"));
  EXPECT_EQ(completed[1], json::parse(R"({"id":"retired","medal":"bronze","detail":"Old"})"));
  EXPECT_EQ(completed[4]["medal"], "gold");
  EXPECT_EQ(zh["bronze_medals"], 4);
  EXPECT_EQ(zh["silver_medals"], 1);
  EXPECT_EQ(zh["gold_medals"], 1);
  // "auto" stands for the last detected language, which the file gives as "ja".
  const json automatic = answer(session, 2)["ok"];
  EXPECT_EQ(automatic["total_characters"], 100);
  EXPECT_EQ(automatic["speed_multiplier"], 2.0);  // 100 against the Japanese 50
  const json whole = answer(session, 3)["ok"];
  EXPECT_EQ(whole["total_characters"], 5000);
  EXPECT_EQ(whole["speed_multiplier"], 0.5);  // 80 against 160
  // The full record is answered as a string that contains JSON, so it has to be parsed a second
  // time.
  const json full = json::parse(answer(session, 4)["ok"].get<std::string>());
  EXPECT_EQ(full.size(), 15U);
  EXPECT_TRUE(answer(session, 7)["ok"]["name"].is_string());

  // A run of its own, because requests of one process are served concurrently and a changed last
  // language could alter the "auto" summary above.
  const HeadlessSession language = run({
      headless_request(1, "update_last_detected_language", {{"language", "  "}}),
      headless_request(2, "update_last_detected_language", {{"language", "en-US"}}),
  });
  EXPECT_EQ(answer(language, 1)["err"], "Language parameter cannot be empty");
  EXPECT_EQ(answer(language, 2), json({{"id", 2}, {"ok", nullptr}}));
}

// The summary's single-precision figures are written as the statistics file has them.
TEST_F(TelemetryCommands, TheSummaryWritesItsFiguresInTheirShortForm) {
  std::string stats = stats_file(5000, 0);
  // Neither 123.4 nor 0.7 can be held exactly in single precision. Widened to double, 123.4 would
  // be written as 123.4000015258789, which this test would catch. The search text must match
  // stats_file() to the space.
  for (const auto& [stored, wanted] :
       {std::pair{"\"average_cpm\": 80.0", "\"average_cpm\": 123.4"},
        std::pair{"\"total_minutes_saved\": 3.5", "\"total_minutes_saved\": 0.7"}}) {
    stats.replace(stats.find(stored), std::string_view(stored).size(), wanted);
  }
  write_file(stats_path(), stats);
  const HeadlessSession session = run({
      headless_request(1, "get_user_stats_summary"),
      headless_request(2, "get_full_user_stats"),
  });
  // The raw line is searched, since the question is how the digits are written and not which
  // number they parse to.
  const std::string summary = session.answer_line(1);
  // 123.4 against the 160 of English is 0.8 to one decimal.
  for (const std::string_view figure :
       {R"("average_cpm":123.4,)", R"("speed_multiplier":0.8,)", R"("total_minutes_saved":0.7})"}) {
    EXPECT_NE(summary.find(figure), std::string::npos) << figure << " in " << summary;
  }
  const json full = json::parse(answer(session, 2)["ok"].get<std::string>());
  EXPECT_EQ(full["average_cpm"].dump(), "123.4");
}

// The thirteen tracking commands with their arguments, and the event each sends.
std::vector<json> tracking_requests() {
  // The arguments cover the special cases checked later: request 6 passes null for the old
  // provider, request 12 leaves out the old target, request 9 has no details, and request 11
  // carries a file path inside its error text.
  return {
      headless_request(1, "ga4_track_model_changed", {{"oldModel", "a"}, {"newModel", "b"}}),
      headless_request(2, "ga4_track_input_language_changed",
                       {{"oldLanguage", "en"}, {"newLanguage", "ja"}}),
      headless_request(3, "ga4_track_ui_language_changed",
                       {{"oldLanguage", "en"}, {"newLanguage", "ja"}}),
      headless_request(4, "ga4_track_settings_opened"),
      headless_request(5, "ga4_track_analytics_toggled", {{"enabled", false}}),
      headless_request(6, "ga4_track_provider_changed",
                       {{"oldProvider", nullptr}, {"newProvider", "groq"}, {"source", "ui"}}),
      headless_request(7, "ga4_track_setting_toggled",
                       {{"settingName", "x"}, {"enabled", true}, {"source", "tray"}}),
      headless_request(8, "ga4_track_vocabulary_saved", {{"wordCount", 3}}),
      headless_request(9, "ga4_track_vocabulary_validation_failed", {{"reason", "too_many"}}),
      headless_request(10, "ga4_track_punctuation_setting_changed",
                       {{"setting", "s"}, {"changeType", "c"}, {"threshold", 4}}),
      headless_request(
          11, "ga4_track_recording_action",
          {{"action", "recording_complete"},
           {"properties",
            {{"duration_seconds", 3.5}, {"format", "wav"}, {"error", "at /home/me/a.wav"}}}}),
      headless_request(12, "ga4_track_translation_target_changed",
                       {{"newTarget", "ja"}, {"source", "ui"}}),
      headless_request(13, "ga4_track_translation_engine_event",
                       {{"action", "variant_changed"},
                        {"engine", "google"},
                        {"properties", {{"new_variant", "v2"}}}}),
  };
}

class TrackingCommands : public TelemetryCommands {
 protected:
  TrackingCommands() {
    // Both routes are set up before a back end is started, so its first event already finds them.
    server_.on("POST", "/mp/collect", StandInReply::text("", 204));
    server_.on("POST", "/capture/", StandInReply::json("{}"));
  }
  std::vector<json> sent_events() const {
    std::vector<json> events;
    for (const auto& request : server_.requests()) {
      // Only the Google Analytics requests are unpacked, by their first event. PostHog requests go
      // to the other path and would otherwise count the same command twice.
      if (request.path == "/mp/collect") events.push_back(json::parse(request.body)["events"][0]);
    }
    return events;
  }

  // Plain HTTP on this machine: thirteen events go out at once, and TLS handshakes under a
  // sanitizer build on a busy machine could take longer than an event's 10 seconds (the senders'
  // TLS path is tested on its own).
  HttpStandIn server_;
  // These need the server's address, so they are declared after it. A back end started later by
  // run() sends its events here instead of to the real services.
  ScopedEnv ga4_url_{"MURMURPAD_GA4_BASE_URL", server_.base_url()};
  ScopedEnv posthog_url_{"MURMURPAD_POSTHOG_BASE_URL", server_.base_url()};
};

TEST_F(TrackingCommands, WithoutKeysTheStartAndEveryCommandSendNothing) {
  const HeadlessSession session = run(tracking_requests());
  for (int id = 1; id <= 13; ++id) {
    // Tracking that is not set up is no error for the page: the commands still answer with an
    // empty success.
    EXPECT_EQ(answer(session, id), json({{"id", id}, {"ok", nullptr}})) << id;
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TrackingCommands, EachCommandSendsItsEventAndTheSwitchFileStopsThem) {
  ScopedEnv id("MURMURPAD_GA4_MEASUREMENT_ID", "G-ABCDEFGHIJ");
  ScopedEnv secret("MURMURPAD_GA4_API_SECRET", "s");
  ScopedEnv key("MURMURPAD_POSTHOG_PROJECT_KEY", "phc_k");
  // Places the settings directory inside the private home, where the switch file is written
  // further down.
  ScopedEnv dir("MURMUR_PAD_TEST_CONFIG_DIR", (home_.path() / "analytics").string());
  const HeadlessSession session = run(tracking_requests());
  for (int n = 1; n <= 13; ++n)
    EXPECT_EQ(answer(session, n), json({{"id", n}, {"ok", nullptr}})) << n;
  const std::vector<json> events = sent_events();
  // Thirteen commands and the start's own event. Fatal, because events[0] is read next.
  ASSERT_EQ(events.size(), 14U);  // app_start first
  EXPECT_EQ(events[0]["name"], "app_start");
  // Many commands share the name tray_action, so those are told apart by their action. by_name
  // keeps just the last event of a name and is used only for names that a single command sends.
  std::map<std::string, json> by_action;
  std::map<std::string, json> by_name;
  for (const json& event : events) {
    by_name[event["name"]] = event["params"];
    if (event["name"] == "tray_action") by_action[event["params"]["action"]] = event["params"];
  }
  // The expected architecture is asked from the running system, so the test is not tied to one
  // kind of machine.
  utsname names{};
  uname(&names);
  // This command has no arguments, so its parameters are exactly the ones added to events in
  // general, and the whole object can be compared.
  EXPECT_EQ(by_name.at("settings_open"),
            json({{"app_version", "1.8.7-nightly.4"},
                  {"platform", "linux"},
                  {"platform_arch", names.machine},
                  {"platform_code", std::string("linux_") + names.machine}}));
  EXPECT_EQ(by_name.at("analytics_toggle")["enabled"], false);
  // A null old value is sent as an empty string, and so is the left-out old target below. Optional
  // details that are absent are not sent at all.
  EXPECT_EQ(by_action.at("provider_changed")["old_provider"], "");
  EXPECT_EQ(by_action.at("vocabulary_validation_failed")["success"], false);
  EXPECT_FALSE(by_action.at("vocabulary_validation_failed").contains("details"));
  EXPECT_EQ(by_action.at("punctuation_setting_changed")["threshold"], 4);
  EXPECT_FALSE(by_action.at("punctuation_setting_changed").contains("enabled"));
  const json recording = by_action.at("recording_complete");
  EXPECT_EQ(recording["duration_seconds"], 3.5);
  EXPECT_EQ(recording["format"], "wav");
  // The path in the error text is replaced before the event leaves the process.
  EXPECT_EQ(recording["error"], "at [PATH]");
  EXPECT_FALSE(recording.contains("size_bytes"));
  EXPECT_EQ(by_action.at("translation_target_changed")["old_target"], "");
  // The action parameter already holds translation_engine, so the action given by the page travels
  // as engine_action.
  EXPECT_EQ(by_action.at("translation_engine")["engine_action"], "variant_changed");
  EXPECT_EQ(by_action.at("translation_engine")["new_variant"], "v2");

  // Counts the requests to both services, so the comparison at the end covers PostHog too.
  const std::size_t before = server_.requests().size();
  // The space and the line break around the word must not keep it from being understood.
  write_file(home_.path() / "analytics" / "analytics_settings.txt", " false\n");
  const HeadlessSession off = run(tracking_requests());
  for (int n = 1; n <= 13; ++n) EXPECT_EQ(answer(off, n), json({{"id", n}, {"ok", nullptr}})) << n;
  // The keys are still set, so the file alone stops the events, including the one sent at the
  // start.
  EXPECT_EQ(server_.requests().size(), before);
}

}  // namespace
}  // namespace murmurpad::testing

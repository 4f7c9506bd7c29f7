/*
 * Follows the chosen provider through its life: read from current_provider.txt at start-up, or
 * migrated from api_provider.txt when the current file is missing or not text, then switched with
 * set_current_provider. A switch saves the id, announces the release of the local model on leaving
 * local and warms the runtime on entering it. The files live in the fixture's private HOME, and
 * started_manager() repeats what start-up does, so a second call stands for a restart. Much of
 * this shows only in log records, so the place where a capture is created decides which records a
 * count includes.
 */
#include "core/provider_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/api_provider.hpp"
#include "core/boolean_settings.hpp"
#include "core/file_mode.hpp"
#include "log/log.hpp"
#include "provider_manager_fixture.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using log::Level;
using testing::mode_of;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// The target that the manager's spans are expected to carry; the last test compares it.
constexpr std::string_view kTarget =
    "murmurpad_speech::modules::provider_manager";

// Waits for something another thread does; the bound only stops a broken build
// from hanging.
bool eventually(const std::function<bool()> &condition) {
  // The steady clock keeps the bound at 20 seconds even if the system time is changed. The
  // condition is tested before the deadline, so one that already holds returns at once.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The first record with exactly this message.
std::optional<log::Record> find_record(const log::ScopedCapture &capture,
                                       std::string_view text) {
  for (const log::Record &record : capture.records()) {
    if (record.message == text)
      return record;
  }
  return std::nullopt;
}

std::optional<std::string> span_field(const log::Span &span,
                                      std::string_view key) {
  // An absent key gives std::nullopt, so comparing the result with a text fails instead of reading
  // a field that is not there.
  for (const log::Field &field : span.fields) {
    if (field.key == key)
      return field.value;
  }
  return std::nullopt;
}

// The groq default is an answer, not a stored choice: start-up must not write it down.
TEST_F(ProviderManagerTest, WithoutFilesStartUpGivesGroqAndWritesNothing) {
  const auto manager = started_manager();
  EXPECT_EQ(manager->get_current_provider(), "groq");
  EXPECT_FALSE(fs::exists(current_file()));
  EXPECT_FALSE(fs::exists(legacy_file()));
}

TEST_F(ProviderManagerTest, StoredProviderIsLoadedTrimmed) {
  write_file(current_file(), "\n soniox \n");
  write_file(legacy_file(), "mistral");
  const auto manager = started_manager();
  EXPECT_EQ(manager->get_current_provider(), "soniox");
  // With a readable current file the legacy one is not consulted.
  EXPECT_EQ(read_file(legacy_file()), "mistral");
}

// The legacy file is still what start-up reads for the application state's
// provider, so the migration keeps it, rewritten to the migrated identifier:
// both readers agree afterwards.
TEST_F(ProviderManagerTest,
       LegacyProviderIsMigratedAndTheLegacyFileKeptInStep) {
  write_file(legacy_file(), " mistral\n");
  // Created before the manager, because the migration logs while load_state runs.
  log::ScopedCapture capture;
  const auto manager = started_manager();

  EXPECT_EQ(manager->get_current_provider(), "mistral");
  EXPECT_EQ(read_file(current_file()), "mistral");
  EXPECT_EQ(mode_of(current_file()), 0600u);
  EXPECT_EQ(read_file(legacy_file()), "mistral");
  EXPECT_EQ(mode_of(legacy_file()), 0600u);
  EXPECT_EQ(count_records(capture, Level::info,
                          "Migrated provider state from legacy system"),
            1u);

  // Reads the rewritten file the way the other reader does, through parse_api_provider, and
  // compares both answers.
  const auto legacy_answer =
      parse_api_provider(unicode::trim(*read_file(legacy_file())));
  ASSERT_TRUE(legacy_answer.has_value());
  EXPECT_EQ(api_provider_id(*legacy_answer), manager->get_current_provider());

  // The next start reads the current file and leaves the legacy one alone.
  const auto restarted = started_manager();
  EXPECT_EQ(restarted->get_current_provider(), "mistral");
}

TEST_F(ProviderManagerTest, LegacyFileWithAnUnknownProviderIsLeftInPlace) {
  write_file(legacy_file(), "Mistral\n");
  log::ScopedCapture capture;
  // started_manager() also expects load_state to return "ok", so a legacy id that cannot be
  // migrated is logged but does not fail start-up.
  const auto manager = started_manager();

  EXPECT_EQ(manager->get_current_provider(), "groq");
  EXPECT_EQ(count_records(capture, Level::error, "Unknown provider: Mistral"),
            1u);
  EXPECT_FALSE(capture.contains(Level::info, "Migrated provider state"));
  EXPECT_EQ(read_file(legacy_file()), "Mistral\n");
  EXPECT_FALSE(fs::exists(current_file()));
}

// The id is checked on each read, not once at loading, which is why two calls give two warnings.
// The capture starts after loading, so it counts only those calls.
TEST_F(ProviderManagerTest, UnknownStoredIdReadsAsGroqWithAWarningOnEveryCall) {
  write_file(current_file(), "Groq");
  const auto manager = started_manager();
  log::ScopedCapture capture;

  EXPECT_EQ(manager->get_current_provider(), "groq");
  EXPECT_EQ(manager->get_current_provider(), "groq");

  EXPECT_EQ(count_records(capture, Level::warn,
                          "Unknown provider 'Groq', falling back to 'groq'"),
            2u);
  // The stored identifier is not corrected.
  EXPECT_EQ(read_file(current_file()), "Groq");
}

TEST_F(ProviderManagerTest, EmptyCurrentFileIsAnEmptyIdAndStopsTheMigration) {
  // The text trims to "", but the file exists and is readable, so it counts as the stored choice
  // and the legacy qwen is not consulted.
  write_file(current_file(), "  \n");
  write_file(legacy_file(), "qwen");
  const auto manager = started_manager();
  log::ScopedCapture capture;

  EXPECT_EQ(manager->get_current_provider(), "groq");
  EXPECT_EQ(count_records(capture, Level::warn,
                          "Unknown provider '', falling back to 'groq'"),
            1u);
  EXPECT_EQ(read_file(legacy_file()), "qwen");
  EXPECT_EQ(read_file(current_file()), "  \n");
}

TEST_F(ProviderManagerTest,
       CurrentFileThatIsNotTextIsMovedAsideBeforeTheMigrationReplacesIt) {
  // The byte 0xff cannot occur in UTF-8, so the file does not decode as text. Unlike a blank file,
  // it lets the migration go ahead.
  const std::string garbage = "\xff\xfe\x00q";
  write_file(current_file(), garbage);
  write_file(legacy_file(), "qwen");
  const auto manager = started_manager();

  EXPECT_EQ(manager->get_current_provider(), "qwen");
  EXPECT_EQ(read_file(current_file()), "qwen");
  std::vector<fs::path> kept;
  for (const auto &entry : fs::directory_iterator(dir())) {
    // The rest of the name after "invalid-" is left open, so the copy is searched for by its
    // prefix.
    if (entry.path().filename().string().starts_with(
            "current_provider.txt.invalid-")) {
      kept.push_back(entry.path());
    }
  }
  // Fatal, because the next line takes the first element and needs one to exist.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept.front()), garbage);
}

TEST_F(ProviderManagerTest, SettingAProviderPersistsItPrivately) {
  write_file(current_file(), "groq");
  // Widened on purpose, so that 0600 afterwards must come from the save.
  fs::permissions(current_file(), fs::perms(0644));
  const auto manager = started_manager();
  log::ScopedCapture capture;

  ASSERT_EQ(outcome(manager->set_current_provider("elevenlabs")), "ok");

  EXPECT_EQ(manager->get_current_provider(), "elevenlabs");
  EXPECT_EQ(read_file(current_file()), "elevenlabs");
  EXPECT_EQ(mode_of(current_file()), 0600u);
  EXPECT_EQ(
      count_records(capture, Level::info, "Setting provider to: elevenlabs"),
      1u);
  EXPECT_EQ(
      count_records(capture, Level::info, "Provider changed to: elevenlabs"),
      1u);
  // A second manager has only the file to go by, so this shows that the choice survives a restart.
  EXPECT_EQ(started_manager()->get_current_provider(), "elevenlabs");
}

TEST_F(ProviderManagerTest,
       UnknownOrMiscasedProviderIsRefusedAndNothingChanges) {
  write_file(current_file(), "soniox");
  const auto manager = started_manager();
  // Ids must match exactly: "volcengine" is close to the display name, but the id is
  // "volcanoengine".
  for (std::string_view id : {"Qwen", "volcengine", "local-models", ""}) {
    // A new capture for each id, so that the count of one does not depend on those before it.
    log::ScopedCapture capture;
    EXPECT_EQ(outcome(manager->set_current_provider(id)),
              "error: Unknown provider: " + std::string(id));
    EXPECT_EQ(count_records(capture, Level::error,
                            "Unknown provider: " + std::string(id)),
              1u);
    EXPECT_FALSE(capture.contains(Level::info, "Provider changed to"));
  }
  EXPECT_EQ(manager->get_current_provider(), "soniox");
  EXPECT_EQ(read_file(current_file()), "soniox");
}

TEST_F(ProviderManagerTest,
       FailedSaveReportsTheErrorButTheSwitchStandsInMemory) {
  const auto manager = started_manager();
  // Made after start-up, so that loading is not affected and only the save meets the obstacle.
  fs::create_directories(
      current_file()); // a directory where the file should be

  const Result<> set = manager->set_current_provider("qwen");

  ASSERT_FALSE(set.has_value());
  EXPECT_TRUE(
      set.error().starts_with("Failed to write current provider file: "))
      << set.error();
  // An error from set_current_provider therefore does not mean that the old provider is still in
  // use; it only means that the choice was not saved.
  EXPECT_EQ(manager->get_current_provider(), "qwen");
}

TEST_F(ProviderManagerTest, LeavingTheLocalProviderAnnouncesTheModelRelease) {
  struct Case {
    // std::nullopt means that no model file is written at all.
    std::optional<std::string> saved_local_model;
    std::string expected_model;
  };
  const Case cases[] = {
      {"  paraformer-zh\n", "paraformer-zh"},
      {std::nullopt, "sensevoice-small"},
      {"   ", "sensevoice-small"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected_model);
    // Clears the file of the previous case. Removing a file that is not there is no error.
    fs::remove(dir() / "local_model.txt");
    if (c.saved_local_model)
      write_file(dir() / "local_model.txt", *c.saved_local_model);
    const auto manager = started_manager();
    ASSERT_TRUE(manager->set_current_provider("local").has_value());
    // Starts after the switch to local, so only the records of leaving it are counted.
    log::ScopedCapture capture;

    ASSERT_TRUE(manager->set_current_provider("groq").has_value());

    // The model named is the trimmed text of local_model.txt, or sensevoice-small when the file is
    // missing or blank.
    EXPECT_EQ(count_records(capture, Level::info,
                            "Switching from local provider 'local', requesting "
                            "release for model '" +
                                c.expected_model + "'"),
              1u);
  }
}

TEST_F(ProviderManagerTest, NoReleaseAnnouncedUnlessLeavingLocal) {
  const auto manager = started_manager();
  log::ScopedCapture capture;
  ASSERT_TRUE(manager->set_current_provider("groq").has_value());
  ASSERT_TRUE(manager->set_current_provider("mistral").has_value());
  ASSERT_TRUE(manager->set_current_provider("local").has_value());
  // Choosing local again while it is current is not leaving it, so the model must not be released.
  ASSERT_TRUE(manager->set_current_provider("local").has_value());
  EXPECT_FALSE(capture.contains(Level::info, "Switching from local provider"));
  EXPECT_FALSE(capture.contains(Level::warn, "Cannot release local model"));
}

TEST_F(ProviderManagerTest, EnteringLocalWarmsTheRuntimeAndReportsAFailure) {
  // Set before the switch, because the fixture's host hands this outcome out when it is asked to
  // warm up.
  warm_up_outcome_ = fail("model files missing");
  const auto manager = started_manager();
  log::ScopedCapture capture;

  // The switch succeeds although the warm-up fails: the failure is only logged.
  ASSERT_TRUE(manager->set_current_provider("local").has_value());

  // The host is called before set_current_provider returns, so the count can be read at once. The
  // warning follows when the coroutine's result has been handled, so that has to be waited for.
  EXPECT_EQ(warm_up_calls_.load(), 1);
  EXPECT_TRUE(eventually([&] {
    return capture.contains(
        Level::warn,
        "Failed to warm local runtime after provider switch: model files "
        "missing");
  }));
}

TEST_F(ProviderManagerTest,
       NoWarmUpWithoutTheRetainedMicrophoneOrAnOpenStream) {
  const auto manager = started_manager();

  // With the microphone setting still on, the closed stream alone prevents the warm-up.
  stream_open_ = false;
  ASSERT_TRUE(manager->set_current_provider("local").has_value());
  EXPECT_EQ(warm_up_calls_.load(), 0);

  stream_open_ = true;
  ASSERT_TRUE(write_boolean_setting(
      dir(), BooleanSetting::retain_microphone_permission, false));
  // Brings the flag in memory in line with the file just written; the ASSERT below makes sure that
  // the switch really runs with it off.
  load_retain_microphone_permission();
  ASSERT_FALSE(retain_microphone_permission_flag());
  // Goes back to groq first, so that the next call really enters local again.
  ASSERT_TRUE(manager->set_current_provider("groq").has_value());
  ASSERT_TRUE(manager->set_current_provider("local").has_value());
  EXPECT_EQ(warm_up_calls_.load(), 0);

  // Leaving local never warms.
  ASSERT_TRUE(write_boolean_setting(
      dir(), BooleanSetting::retain_microphone_permission, true));
  // With the flag on and the stream open both conditions for warming are met, so only the
  // direction of the switch can prevent it. The flag belongs to no manager, so turning it on again
  // also keeps the change from reaching later tests.
  load_retain_microphone_permission();
  ASSERT_TRUE(manager->set_current_provider("groq").has_value());
  EXPECT_EQ(warm_up_calls_.load(), 0);
}

TEST_F(ProviderManagerTest, ManagerWithoutHostKeepsTheProviderInMemoryOnly) {
  ProviderManager manager;
  log::ScopedCapture capture;

  // Loading needs a host and fails without one, while switching works and skips the file.
  EXPECT_EQ(outcome(manager.load_state()), "error: App handle not initialized");
  ASSERT_EQ(outcome(manager.set_current_provider("local")), "ok");
  ASSERT_EQ(outcome(manager.set_current_provider("mistral")), "ok");

  EXPECT_EQ(manager.get_current_provider(), "mistral");
  EXPECT_FALSE(fs::exists(current_file()));
  // Leaving local without a host cannot release the model, so it only warns, and the switch goes
  // on.
  EXPECT_EQ(count_records(capture, Level::warn,
                          "Cannot release local model when switching providers "
                          "(missing AppHandle)"),
            1u);
  // The fixture's stream counts as open, but its host was never attached, so nothing could ask for
  // a warm-up.
  EXPECT_EQ(warm_up_calls_.load(), 0);
}

TEST_F(ProviderManagerTest, OperationsLogInsideTheirSpans) {
  // Starting from a legacy "local" makes load_state switch the provider itself, which nests one
  // span in another.
  write_file(legacy_file(), "local");
  log::ScopedCapture capture;
  const auto manager = started_manager();
  ASSERT_TRUE(manager->set_current_provider("groq").has_value());

  const auto migrated =
      find_record(capture, "Migrated provider state from legacy system");
  // Both the record and its span must exist before the lines below follow the pointers.
  ASSERT_TRUE(migrated && migrated->span);
  EXPECT_EQ(migrated->span->name, "load_state");
  EXPECT_EQ(migrated->span->target, kTarget);
  EXPECT_EQ(migrated->span->level, Level::info);

  // This record comes from the migration, not from a call in this test, so its span has load_state
  // as parent.
  const auto setting = find_record(capture, "Setting provider to: local");
  ASSERT_TRUE(setting && setting->span);
  EXPECT_EQ(setting->span->name, "set_current_provider");
  EXPECT_EQ(span_field(*setting->span, "provider_id"), "local");
  ASSERT_NE(setting->span->parent, nullptr);
  EXPECT_EQ(setting->span->parent->name, "load_state");

  const auto release = find_record(
      capture,
      "Switching from local provider 'local', requesting release for model "
      "'sensevoice-small'");
  ASSERT_TRUE(release && release->span);
  EXPECT_EQ(release->span->name, "release_local_model_if_switching");
  EXPECT_EQ(release->span->target, kTarget);
  EXPECT_EQ(span_field(*release->span, "previous_provider"), "local");
  EXPECT_EQ(span_field(*release->span, "new_provider"), "groq");
  ASSERT_NE(release->span->parent, nullptr);
  // The release runs inside the switch that causes it, so the parent span carries the new
  // provider, groq.
  EXPECT_EQ(release->span->parent->name, "set_current_provider");
  EXPECT_EQ(span_field(*release->span->parent, "provider_id"), "groq");
}

} // namespace
} // namespace murmurpad::core

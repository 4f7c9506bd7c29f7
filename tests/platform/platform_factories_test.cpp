// The registry keeps the first table it is given for the life of the process. Every test runs in
// its own process, so each starts with nothing registered.

#include "platform/platform_factories.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fallback/fallback_factories.hpp"
#include "platform/linux/linux_platform.hpp"

namespace murmurpad::platform {
namespace {

// A front-window service that only tells which table made it.
class NamedWindow final : public PlatformActiveWindow {
 public:
  explicit NamedWindow(std::string name) : name_(std::move(name)) {}
  std::optional<WindowBounds> frontmost_window_bounds() override { return std::nullopt; }
  std::optional<FrontApp> frontmost_app_and_title() override { return std::nullopt; }
  void active_window_hook() override {}
  // Carries the table's name out through an ordinary service call, which lets a test identify the
  // table without comparing function objects.
  std::optional<std::string> active_window_text() override { return name_; }

 private:
  std::string name_;
};

// Starts from the fallback table so that the other factories stay filled in.
PlatformFactories table_named(std::string name) {
  PlatformFactories table = fallback_platform_factories();
  // Captures the name by copy, because the factory is called after this function has returned.
  table.active_window = [name] { return std::make_unique<NamedWindow>(name); };
  return table;
}

// The name of the table in use; none for the fallback's.
std::optional<std::string> table_in_use() {
  return platform_factories().active_window()->active_window_text();
}

TEST(PlatformFactories, TheFirstRegisteredTableStaysForTheProcess) {
  // Asking before anything is registered yields the fallback and does not take the slot: the
  // registration that follows still succeeds.
  EXPECT_EQ(table_in_use(), std::nullopt);

  EXPECT_TRUE(register_platform_factories(table_named("first")));
  EXPECT_EQ(table_in_use(), "first");

  EXPECT_FALSE(register_platform_factories(table_named("second")));
  EXPECT_EQ(table_in_use(), "first");
}

TEST(PlatformFactories, EachFactoryCallMakesANewService) {
  const auto& table = platform_factories();
  // Both temporaries live until the comparison ends, so different addresses mean two separate
  // objects.
  EXPECT_NE(table.audio(), table.audio());
  EXPECT_NE(table.text_input(), table.text_input());
  EXPECT_NE(table.audio_control(), table.audio_control());
}

TEST(PlatformFactories, LinuxInitialisationRegistersOnceAndKeepsAnEarlierTable) {
  init_linux_platform();
  // The refusal shows that the initialisation filled the slot.
  EXPECT_FALSE(register_platform_factories(table_named("later")));
  init_linux_platform();
  // The table named "later" would answer with its name here.
  EXPECT_EQ(table_in_use(), std::nullopt);
}

TEST(PlatformFactories, LinuxInitialisationLeavesATableRegisteredBeforeIt) {
  ASSERT_TRUE(register_platform_factories(table_named("earlier")));
  init_linux_platform();
  EXPECT_EQ(table_in_use(), "earlier");
}

// Tells itself apart from the fallback by the error its cue answers.
class CountedAudio final : public PlatformAudio {
 public:
  Result<> play_cue_sound(CueSound) override { return fail("counted"); }
  Result<> set_system_volume(float) override { return {}; }
  Result<float> get_system_volume() override { return 1.0F; }
  Result<bool> toggle_system_mute() override { return true; }
  Result<bool> is_system_muted() override { return false; }
};

TEST(PlatformFactories, SharedAudioIsMadeOnceFromTheTableInUse) {
  // Static, so the factory lambda can count without a capture, and atomic because the factory may
  // run on whichever thread asks first.
  static std::atomic<int> made{0};
  PlatformFactories table = fallback_platform_factories();
  table.audio = [] {
    ++made;
    return std::make_unique<CountedAudio>();
  };
  ASSERT_TRUE(register_platform_factories(std::move(table)));

  // Sized up front and not resized, so the references held by the threads stay valid. Each thread
  // writes only its own slot, which needs no lock.
  std::vector<PlatformAudio*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &shared_platform_audio(); });
  // Joining comes before the slots are read, so that every write is finished and visible.
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(made.load(), 1);
  for (PlatformAudio* audio : seen) EXPECT_EQ(audio, seen.front());
  // The error text proves that the shared object came from the registered table and not from the
  // fallback.
  EXPECT_EQ(shared_platform_audio().play_cue_sound(CueSound::Start).error(), "counted");
}

TEST(PlatformFactories, SharedAudioMadeBeforeRegistrationStaysTheFallback) {
  // This first use creates the shared object while only the fallback is available, which settles
  // it for the rest of the process.
  PlatformAudio& early = shared_platform_audio();
  EXPECT_EQ(early.play_cue_sound(CueSound::Success).error(),
            "Platform not supported: Audio playback");

  PlatformFactories table = fallback_platform_factories();
  table.audio = [] { return std::make_unique<CountedAudio>(); };
  // Registration still succeeds, since creating the shared object does not occupy the table's
  // slot.
  ASSERT_TRUE(register_platform_factories(std::move(table)));

  EXPECT_EQ(&shared_platform_audio(), &early);
  EXPECT_EQ(shared_platform_audio().play_cue_sound(CueSound::Success).error(),
            "Platform not supported: Audio playback");
  // A service made directly from the factories does follow the new table, so after a late
  // registration the two routes give different audio services.
  EXPECT_EQ(platform_factories().audio()->play_cue_sound(CueSound::Success).error(), "counted");
}

}  // namespace
}  // namespace murmurpad::platform

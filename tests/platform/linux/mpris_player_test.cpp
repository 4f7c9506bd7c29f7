// The media keys through MPRIS against stand-in players on a private session bus.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/fake_bus_service.hpp"
#include "platform/linux/desktop/desktop_system_actions.hpp"
#include "support/desktop_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::desktop {
namespace {

using murmurpad::testing::FakeBusService;

// The Properties interface is declared beside the player's own, so the handler below can answer
// Get with the playback status.
constexpr const char* kPlayerXml = R"(<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="PlayPause"/><method name="Next"/><method name="Previous"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
  </interface>
</node>)";

// A player that is playing or paused and keeps the commands it was sent.
class FakePlayer {
 public:
  // The handler ignores the arguments of Get: whichever property is asked for, the reply is the
  // playback status, fixed when the player is made.
  FakePlayer(const std::string& name, bool playing)
      : service_(
            "org.mpris.MediaPlayer2." + name, "/org/mpris/MediaPlayer2", kPlayerXml,
            [this, playing](const std::string& method, GVariant*,
                            GDBusMethodInvocation* invocation) {
              if (method == "Get") {
                g_dbus_method_invocation_return_value(
                    invocation,
                    g_variant_new("(v)", g_variant_new_string(playing ? "Playing" : "Paused")));
                // Leaves before the recording step, so status queries stay out of commands(),
                // which the tests compare as a whole.
                return;
              }
              {
                // The command is stored before the reply goes out, so a caller that has its answer
                // can already find it in commands(). The lock is let go before replying.
                std::lock_guard lock(mutex_);
                commands_.push_back(method);
              }
              g_dbus_method_invocation_return_value(invocation, nullptr);
            }) {}
  bool owned() { return service_.owned(); }
  std::vector<std::string> commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  // The handler reaches this mutex and the list through `this`, so both must be built before
  // service_ and outlive it.
  std::mutex mutex_;
  std::vector<std::string> commands_;
  FakeBusService service_;  // last: stopped first
};

TEST(MprisPlayerTest, TheKeysGoToThePlayingPlayer) {
  murmurpad::testing::TempHome home;
  murmurpad::testing::DesktopSession desktop;
  // The paused player comes first both by name and by start, so only its status can make the keys
  // pass it over.
  FakePlayer paused("aaa", false);
  FakePlayer playing("zzz", true);
  ASSERT_TRUE(paused.owned() && playing.owned());
  DesktopSystemActions actions;
  ASSERT_TRUE(actions.music_play_pause());
  ASSERT_TRUE(actions.music_next_track());
  ASSERT_TRUE(actions.music_previous_track());
  EXPECT_EQ(playing.commands(), (std::vector<std::string>{"PlayPause", "Next", "Previous"}));
  EXPECT_TRUE(paused.commands().empty());
}

TEST(MprisPlayerTest, WithNothingPlayingTheFirstPlayerByNameIsUsed) {
  murmurpad::testing::TempHome home;
  murmurpad::testing::DesktopSession desktop;
  // Started in reverse order of name: picking the player that came first on the bus would choose
  // beta and fail.
  FakePlayer second("beta", false);
  FakePlayer first("alpha", false);
  ASSERT_TRUE(first.owned() && second.owned());
  DesktopSystemActions actions;
  ASSERT_TRUE(actions.music_play_pause());
  EXPECT_EQ(first.commands(), std::vector<std::string>{"PlayPause"});
  EXPECT_TRUE(second.commands().empty());
}

}  // namespace
}  // namespace murmurpad::platform::desktop

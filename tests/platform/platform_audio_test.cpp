// The mute and unmute operations every PlatformAudio gets, driven through a fake of the mute
// query and the toggle.

#include "platform/platform_audio.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurpad::platform {
namespace {

// Scripted answers for the query and the toggle; records the calls it receives.
class ScriptedMute final : public PlatformAudio {
 public:
  // True means muted. The answer is fixed for a case and does not follow the toggle.
  Result<bool> query;
  // The state reported after the switch, true for muted, or the failure of the switch itself.
  Result<bool> toggle;
  std::vector<std::string> calls;

  // Calls the mute operations have no need of are recorded too, so an unexpected one breaks the
  // comparison of the call lists.
  Result<> play_cue_sound(CueSound) override { return record("play_cue_sound", Result<>()); }
  Result<> set_system_volume(float) override { return record("set_system_volume", Result<>()); }
  Result<float> get_system_volume() override {
    return record("get_system_volume", Result<float>(1.0F));
  }
  Result<bool> toggle_system_mute() override { return record("toggle_system_mute", toggle); }
  Result<bool> is_system_muted() override { return record("is_system_muted", query); }

 private:
  // Notes the call before handing back the scripted answer, so failing calls are listed as well.
  template <class T>
  T record(const char* name, T answer) {
    calls.emplace_back(name);
    return answer;
  }
};

enum class Goal { Mute, Unmute };

struct Case {
  const char* name;
  Goal goal;
  Result<bool> query;
  Result<bool> toggle;
  std::string outcome;  // empty for success
  std::vector<std::string> calls;
};

// Expected when the output is already in the wanted state or its state can't be learned; the
// toggle's scripted answer then goes unused.
const std::vector<std::string> kQueryOnly = {"is_system_muted"};
const std::vector<std::string> kQueryAndToggle = {"is_system_muted", "toggle_system_mute"};

TEST(ProvidedMute, ChangesTheSwitchOnlyWhenNeededAndChecksTheToggle) {
  // A toggle flips the state, so its answer has to be checked against the goal. Muting with query
  // false and toggle false calls both, then reports the failure because the output ended unmuted.
  // No second query follows.
  const std::vector<Case> cases = {
      {"mute an unmuted output", Goal::Mute, false, true, "", kQueryAndToggle},
      {"mute a muted output", Goal::Mute, true, false, "", kQueryOnly},
      {"unmute a muted output", Goal::Unmute, true, false, "", kQueryAndToggle},
      {"unmute an unmuted output", Goal::Unmute, false, true, "", kQueryOnly},
      {"mute when the query fails", Goal::Mute, fail("query broke"), true, "query broke",
       kQueryOnly},
      {"unmute when the query fails", Goal::Unmute, fail("query broke"), false, "query broke",
       kQueryOnly},
      {"mute when the toggle fails", Goal::Mute, false, fail("toggle broke"), "toggle broke",
       kQueryAndToggle},
      {"unmute when the toggle fails", Goal::Unmute, true, fail("toggle broke"), "toggle broke",
       kQueryAndToggle},
      {"mute when the toggle lands unmuted", Goal::Mute, false, false,
       "Failed to mute: toggle operation did not result in muted state", kQueryAndToggle},
      {"unmute when the toggle lands muted", Goal::Unmute, true, true,
       "Failed to unmute: toggle operation did not result in unmuted state", kQueryAndToggle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case starts with an empty call list.
    ScriptedMute audio;
    audio.query = c.query;
    audio.toggle = c.toggle;
    auto result = c.goal == Goal::Mute ? audio.mute_system_output() : audio.unmute_system_output();
    // Success is mapped to the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(result ? std::string() : result.error(), c.outcome);
    EXPECT_EQ(audio.calls, c.calls);
  }
}

}  // namespace
}  // namespace murmurpad::platform

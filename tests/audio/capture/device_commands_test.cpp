// The device and device-monitor commands through the dispatcher (argument decoding and answers as
// the pages get them), against a private pulse daemon, after the start-up's device manager set-up.
#include "audio/device_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "audio/device_monitor.hpp"
#include "audio/device_priorities.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "commands/command_request.hpp"
#include "commands/dispatcher.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::audio {
namespace {

using nlohmann::json;

// Answers the requests one after the other through the dispatcher, as the pages' calls arrive.
std::vector<json> ask(const std::vector<json>& requests) {
  std::vector<json> answers;
  for (const json& request : requests) {
    std::promise<commands::CommandAnswer> answered;
    std::future<commands::CommandAnswer> answer = answered.get_future();
    // The reply holds the promise by reference. That is sound only because the loop waits for the
    // answer before this iteration's promise goes out of scope.
    commands::CommandReply reply(
        [&answered](commands::CommandAnswer value) { answered.set_value(std::move(value)); });
    const bool handed_over =
        commands::invoke_handler(commands::CommandRequest{.name = request["cmd"].get<std::string>(),
                                                          .args = request["args"],
                                                          .window = "main",
                                                          .reply = std::move(reply)});
    EXPECT_TRUE(handed_over) << request.dump();
    // Without a hand-over nothing would fulfil the promise and get() would block for good. The
    // early return leaves fewer answers than requests, which is why the tests compare the size
    // before they index.
    if (!handed_over) return answers;
    // Blocks until the reply arrives, so a later request in the same list sees what the earlier
    // ones changed.
    const commands::CommandAnswer got = answer.get();
    answers.push_back(json{{got.ok ? "ok" : "err", json::parse(got.json)}});
  }
  return answers;
}

json call(std::string name, json args = json::object()) {
  return json{{"cmd", std::move(name)}, {"args", std::move(args)}};
}

json ok(const json& answer) {
  EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  // A missing "ok" becomes null instead of throwing, so the test runs on. A comparison with
  // nullptr would then pass, and only the expectation above reports the error answer.
  return answer.value("ok", json());
}

class DeviceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    pulse.add_microphone("mic1", "Test Mic One");
    pulse.add_microphone("mic2", "USB Mic");
    pulse.set_default_source("mic1");
    register_device_commands();
    ASSERT_TRUE(init_audio_device_manager(home.path() / "config" / kDevicePrioritiesFile));
  }
  // The monitor and the stream belong to the process, not to the fixture, so they are ended here
  // while the private daemon is still up; the members are destroyed only after TearDown.
  void TearDown() override {
    stop_device_monitor();
    release_persistent_audio_stream();
  }
  testing::TempHome home;
  // Reads home.path() in its initialiser, so it has to stay declared after home.
  testing::ScopedEnv config_dir{"MURMUR_PAD_TEST_CONFIG_DIR", (home.path() / "config").string()};
  testing::PulseSession pulse;
};

TEST_F(DeviceCommands, ListsRanksAndRemembersDevices) {
  std::vector<json> answers = ask({call("get_audio_input_devices"),
                                   call("get_default_input_device"), call("get_audio_devices")});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(ok(answers[0]), (json{"System Default Device", "Test Mic One", "USB Mic"}));
  EXPECT_EQ(ok(answers[1]), "Test Mic One");
  const json listed = ok(answers[2]);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["id"], "system_default");
  // get_audio_devices opens the stream, so the default microphone and the pseudo device are active.
  EXPECT_EQ(listed[0]["is_active"], true);
  // The id is the name in lower case with underscores for spaces. is_system_default is false even
  // though mic1 is the server's default source: being the default does not set the flag on the
  // real device.
  EXPECT_EQ(listed[1], (json{{"id", "test_mic_one"},
                             {"name", "Test Mic One"},
                             {"is_system_default", false},
                             {"is_active", true},
                             {"is_connected", true}}));

  // "gone_mic" matches no device that was ever present. It is accepted without an error but gets
  // no entry, so the list below still has three.
  answers = ask({call("update_device_priorities", {{"deviceIds", {"usb_mic", "gone_mic"}}}),
                 call("get_preferred_audio_device"), call("get_audio_devices")});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(ok(answers[0]), nullptr);
  EXPECT_EQ(ok(answers[1])["id"], "usb_mic");
  const json ranked = ok(answers[2]);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0]["id"], "usb_mic");
  EXPECT_EQ(ranked[0]["is_active"], true);  // the stream now opens the ranked device
  // Unranked devices follow the ranked ones in the order they had before.
  EXPECT_EQ(ranked[1]["id"], "system_default");
  EXPECT_EQ(ranked[2]["id"], "test_mic_one");

  const std::optional<std::string> saved =
      testing::read_file(home.path() / "config" / "device_priorities.json");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("\"usb_mic\""), std::string::npos);

  // A ranked device that is gone is listed in its rank, greyed, with its stored name.
  pulse.pactl({"unload-module", "module-remap-source"});
  answers = ask({call("get_audio_devices")});
  ASSERT_EQ(answers.size(), 1u);
  const json greyed = ok(answers[0]);
  // Unloading by module name removes each instance of that module, so other microphones may go
  // too; only the ranked entry is compared. It keeps its place because its rank and name were
  // stored while it was connected.
  EXPECT_EQ(greyed[0], (json{{"id", "usb_mic"},
                             {"name", "USB Mic"},
                             {"is_system_default", false},
                             {"is_active", false},
                             {"is_connected", false}}));

  // An empty list clears the ranking, after which no device is preferred and the answer is null.
  answers = ask({call("update_device_priorities", {{"deviceIds", json::array()}}),
                 call("get_preferred_audio_device")});
  EXPECT_EQ(ok(answers[1]), nullptr);
}

TEST_F(DeviceCommands, LastInputDeviceAndArguments) {
  // The order of the list matters: each get checks the set before it. The name is stored trimmed,
  // so "  USB Mic \n" comes back as "USB Mic", and " \t " trims to nothing and reads back as null.
  std::vector<json> answers =
      ask({call("get_last_input_device"),
           call("set_last_input_device", {{"deviceName", "  USB Mic \n"}}),
           call("get_last_input_device"), call("set_last_input_device", {{"deviceName", " \t "}}),
           call("get_last_input_device"), call("set_last_input_device", {{"deviceName", 5}}),
           call("toggle_device_auto_switch", {{"enabled", false}})});
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(ok(answers[0]), nullptr);
  EXPECT_EQ(ok(answers[1]), nullptr);
  EXPECT_EQ(ok(answers[2]), "USB Mic");
  EXPECT_EQ(ok(answers[4]), nullptr);
  // Clearing the device leaves an empty file rather than removing it; the optional from read_file
  // would hold no value for a missing one.
  EXPECT_EQ(testing::read_file(home.path() / "config" / "last_input_device.txt"), "");
  EXPECT_TRUE(answers[5].contains("err"));
  // A number where a string belongs fails in decoding, and the error must name the argument as the
  // page spells it.
  EXPECT_NE(answers[5]["err"].get<std::string>().find("deviceName"), std::string::npos);
  EXPECT_EQ(ok(answers[6]), nullptr);
  const std::optional<std::string> saved =
      testing::read_file(home.path() / "config" / "device_priorities.json");
  ASSERT_TRUE(saved);
  // Matches the raw text, including the space after the colon, so it also depends on the file
  // being written in indented form.
  EXPECT_NE(saved->find("\"auto_switch_enabled\": false"), std::string::npos);
}

// The commands that reload the device settings answer a file that cannot be read with the read
// error, and leave it where it is.
TEST_F(DeviceCommands, AnUnreadableDeviceConfigIsTheReloadsAnswer) {
  const std::filesystem::path file = home.path() / "config" / "device_priorities.json";
  // A directory in the file's place makes the read fail whatever the user's permissions. It is
  // created after SetUp, so the device manager was set up without it and only the reload meets it.
  std::filesystem::create_directories(file);
  for (const json& request :
       {call("load_device_config"), call("toggle_device_auto_switch", {{"enabled", false}})}) {
    SCOPED_TRACE(request.dump());
    const std::vector<json> answers = ask({request});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (json{{"err", "Failed to read device config: Is a directory"}}));
    // Still a directory means that the failed reload neither moved it away nor wrote fresh
    // settings over it, even for the toggle, which saves when the reload succeeds.
    EXPECT_TRUE(std::filesystem::is_directory(file));
  }
}

TEST_F(DeviceCommands, MonitorCommands) {
  // The whole batch is answered before the restart below, so the first status shows a monitor that
  // was not started yet.
  std::vector<json> answers =
      ask({call("get_device_monitor_status"), call("get_device_monitor_mode"),
           call("test_system_event_listener"), call("stop_recording_for_device_change"),
           call("select_audio_device", {{"deviceId", "nobody"}}), call("load_device_config")});
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(ok(answers[0]), false);
  EXPECT_EQ(ok(answers[1]), "polling");
  EXPECT_EQ(ok(answers[2]), "ok");
  // Restarting also works on a monitor that is not running: it starts it, as the next status
  // shows.
  EXPECT_EQ(ok(ask({call("restart_device_monitor")})[0]), "设备监听器已重启");
  EXPECT_EQ(ok(ask({call("get_device_monitor_status")})[0]), true);
  // Stopping with no recording under way is an ordinary answer, not an error.
  EXPECT_EQ(ok(answers[3]), "当前未在录音");
  EXPECT_EQ(ok(answers[4]), nullptr);
  // A missing settings file is no error for the reload, unlike one that cannot be read.
  EXPECT_EQ(ok(answers[5]), nullptr);
  // Neither selecting an unknown device nor reloading creates the settings file.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "config" / "device_priorities.json"));
}

}  // namespace
}  // namespace murmurpad::audio

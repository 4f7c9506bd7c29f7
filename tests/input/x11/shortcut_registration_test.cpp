// Shortcut registration: the canonical text, special-source and legacy-text tables, the merge with
// trigger_settings.json on real files, and sync_shortcuts against a plug-in that refuses one
// combination.
#include "input/shortcut_registration.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <mutex>
#include <thread>

#include "input/shortcut_registration_plugin.hpp"
#include "input/trigger_settings_file.hpp"
#include "input/triggers/trigger_fakes.hpp"
#include "log/log.hpp"
#include "platform/linux/x11/x11_shortcut_text.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::input {
namespace {

using core::ShortcutConfig;
using core::ShortcutMode;
using core::TriggerAction;
using K = TriggerSourceKind;

TEST(ShortcutRegistration, CanonicalTexts) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Shift+Cmd+A", "meta+shift+a"},
      {"command-shift-KeyA", "meta+shift+a"},
      {"Option+`", "alt+backquote"},
      {"option + tab", "alt+tab"},
      {"Ctrl+Digit1+1", "control+1"},
      {"win+super+key", "meta+key"},
      {"CommandOrControl+V", "meta+v"},
      {"", ""},
      {" + - ", ""},
      {"Shift+Alt+Control+Meta+F5", "meta+control+alt+shift+f5"},
  };
  for (const auto& [text, canonical] : rows) {
    EXPECT_EQ(canonical_shortcut_text(text), canonical) << text;
  }
}

TEST(ShortcutRegistration, SpecialSources) {
  const std::vector<std::pair<std::string, std::optional<TriggerSource>>> rows = {
      {"Option", K::Option},
      {"RightAlt", K::RightOption},
      {"option+option", K::DoubleOption},
      {"MouseBack", K::MouseX1},
      {"Caps Lock", K::CapsLock},
      {"control+shift", K::ControlShift},
      {"alt+command", K::OptionCommand},
      {"shift+option", std::nullopt},
      {" option", std::nullopt},
      {"Option+Tab", std::nullopt},
      {"fn", K::Fn},
  };
  for (const auto& [text, source] : rows) {
    EXPECT_EQ(parse_special_trigger_source(text), source) << text;
  }
  EXPECT_EQ(standard_shortcut_behavior(ShortcutMode::DoubleTap), TriggerBehavior::Toggle);
  EXPECT_EQ(special_source_behavior(ShortcutMode::DoubleTap), TriggerBehavior::DoubleTap);
  EXPECT_EQ(special_source_behavior(ShortcutMode::SingleOrLong), TriggerBehavior::SingleOrLong);
}

ShortcutConfig shortcut(std::string id, std::string keys, bool enabled, bool is_default = false,
                        TriggerAction action = TriggerAction::Record) {
  return ShortcutConfig{.id = std::move(id),
                        .keys = std::move(keys),
                        .action = action,
                        .enabled = enabled,
                        .is_default = is_default};
}

TEST(ShortcutRegistration, LegacyShortcutText) {
  struct Row {
    std::string name;
    std::vector<ShortcutConfig> list;
    std::optional<std::string> text;
  };
  const std::vector<Row> rows = {
      {"a disabled default gives way to the first enabled recording shortcut",
       {shortcut("default-recording-shortcut", "Option+Space", false),
        shortcut("b", " Option+Tab ", true)},
       "Option+Tab"},
      {"with no enabled candidate the default is kept",
       {shortcut("x", "Ctrl+R", false), shortcut("d", "Option+Space", false, true)},
       "Option+Space"},
      {"a blank first enabled candidate gives no text at all",
       {shortcut("a", "  ", true), shortcut("b", "Option+Tab", true)},
       std::nullopt},
      {"shortcuts that do not record are no candidates",
       {shortcut("p", "Control+Command+V", true, false, TriggerAction::PastePrevious)},
       std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(choose_legacy_shortcut_text(row.list), row.text) << row.name;
  }
}

TEST(ShortcutRegistration, MergeWithTheSettingsFile) {
  murmurpad::testing::TempHome home;
  // No file: the file's defaults, the shortcuts' list.
  TriggerSettings from_shortcuts{
      {{K::Option, TriggerBehavior::Toggle, true, TriggerAction::ExecuteInstruction}}, 320, 500};
  EXPECT_EQ(merge_special_trigger_settings(from_shortcuts, {}), from_shortcuts);

  ASSERT_TRUE(write_trigger_settings(TriggerSettings{
      {{K::Option, TriggerBehavior::Hold, false, TriggerAction::Record},
       {TriggerSource::standard_shortcut("option + tab"), TriggerBehavior::Toggle, true},
       {K::MouseX2, TriggerBehavior::Toggle, true, TriggerAction::Cancel}},
      250,
      700}));
  log::ScopedCapture capture;
  TriggerSettings merged = merge_special_trigger_settings(from_shortcuts, {"Option+Tab"});
  EXPECT_EQ(merged.double_tap_threshold_ms, 250u);
  EXPECT_EQ(merged.hold_threshold_ms, 700u);
  ASSERT_EQ(merged.triggers.size(), 2u);
  // The file disables the entry and sets its behaviour; its Record action keeps the shortcut's.
  EXPECT_EQ(merged.triggers[0], (TriggerConfig{K::Option, TriggerBehavior::Hold, false,
                                               TriggerAction::ExecuteInstruction}));
  EXPECT_EQ(merged.triggers[1].source, TriggerSource(K::MouseX2));
  EXPECT_TRUE(capture.contains(log::Level::info, "'option + tab'"));
  // Without registered texts the standard shortcut of the file is kept.
  EXPECT_EQ(merge_special_trigger_settings(from_shortcuts, {}).triggers.size(), 3u);
}

// Parses like the X11 plug-in and refuses one combination as taken.
class FakePlugin final : public GlobalShortcutPlugin {
 public:
  Result<GlobalShortcut> parse(std::string_view text) const override {
    auto grab = platform::x11::parse_shortcut_text(text);
    if (!grab) return fail(grab.error());
    return GlobalShortcut{std::string(text), grab->modifiers, grab->keysym};
  }
  Result<> register_shortcut(const GlobalShortcut& shortcut) override {
    std::lock_guard lock(mutex);
    if (shortcut.text == "Control+Command+V") return fail("already registered");
    log.push_back("register " + shortcut.text);
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return {};
  }
  Result<> unregister_shortcut(const GlobalShortcut& shortcut) override {
    std::lock_guard lock(mutex);
    log.push_back("unregister " + shortcut.text);
    return {};
  }
  Result<> unregister_all() override {
    {
      std::lock_guard lock(mutex);
      log.push_back("unregister all");
    }
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return {};
  }
  void set_handler(ShortcutHandler) override {}

  std::mutex mutex;
  std::vector<std::string> log;
  bool slow = false;
};

TEST(ShortcutRegistration, SyncRegistersWithThePluginOrHandsOverToTheManager) {
  murmurpad::testing::TempHome home;
  auto plugin = std::make_shared<FakePlugin>();
  ASSERT_TRUE(install_global_shortcut_plugin(plugin));
  boost::asio::io_context io;
  auto host = std::make_shared<testing::FakeHost>(runtime::real_clock());
  auto manager = TriggerManager::create(host, runtime::real_clock(), io.get_executor());
  ASSERT_TRUE(install_trigger_manager(manager));

  core::AppState state = core::create_app_state(nullptr);
  auto caps = shortcut("c", "Cmd+CapsLock", true);
  caps.mode = ShortcutMode::DoubleTap;
  auto option = shortcut("o", "Option", true);
  option.mode = ShortcutMode::DoubleTap;
  state.shortcuts->set(
      {shortcut("default-recording-shortcut", "Option+Tab", true, true),
       shortcut("p", "Control+Command+V", true, false, TriggerAction::PastePrevious),
       shortcut("m", "MouseMiddle", true, false, TriggerAction::RecordWithEnter), caps, option,
       shortcut("off", "Shift+F2", false)});
  ASSERT_TRUE(sync_shortcuts(state));

  EXPECT_EQ(plugin->log, (std::vector<std::string>{"unregister all", "register Option+Tab"}));
  EXPECT_EQ(state.legacy_recording_shortcut->get(), "Option+Tab");
  const std::vector<TriggerConfig> expected = {
      {TriggerSource::standard_shortcut("Control+Command+V"), TriggerBehavior::SingleOrLong, true,
       TriggerAction::PastePrevious},
      {K::MouseMiddle, TriggerBehavior::SingleOrLong, true, TriggerAction::RecordWithEnter},
      {K::CapsLock, TriggerBehavior::Toggle, true, TriggerAction::Record},
      {K::Option, TriggerBehavior::DoubleTap, true, TriggerAction::Record},
  };
  EXPECT_EQ(manager->settings().triggers, expected);
  EXPECT_EQ(rebuild_shortcut_triggers(state).triggers.size(), 2u);  // MouseMiddle and Option

  unregister_escape_shortcut();
  EXPECT_EQ(plugin->log.back(), "unregister Escape");
}

TEST(ShortcutRegistration, TwoSyncRunsNeverInterleave) {
  murmurpad::testing::TempHome home;
  auto plugin = std::make_shared<FakePlugin>();
  plugin->slow = true;
  ASSERT_TRUE(install_global_shortcut_plugin(plugin));
  core::AppState state = core::create_app_state(nullptr);
  state.shortcuts->set({shortcut("a", "Option+Tab", true), shortcut("b", "Shift+F2", true)});
  std::thread other([&] { sync_shortcuts(state); });
  sync_shortcuts(state);
  other.join();
  const std::vector<std::string> one_run = {"unregister all", "register Option+Tab",
                                            "register Shift+F2"};
  std::vector<std::string> two_runs = one_run;
  two_runs.insert(two_runs.end(), one_run.begin(), one_run.end());
  EXPECT_EQ(plugin->log, two_runs);
}

TEST(ShortcutRegistration, PluginShortcutTexts) {
  using platform::x11::parse_shortcut_text;
  for (const char* accepted :
       {"Option+Tab", "Control+Command+V", "ctrl + shift + KeyA", "Super+F12", "Escape",
        "Alt+Numpad7", "CmdOrCtrl+Digit3", "Shift+`"}) {
    EXPECT_TRUE(parse_shortcut_text(accepted)) << accepted;
  }
  for (const char* refused : {"Option", "MouseMiddle", "Option+Command", "DoubleOption", "Fn",
                              "A+B", "Control++", "", "F25", "F0"}) {
    EXPECT_FALSE(parse_shortcut_text(refused)) << refused;
  }
  EXPECT_EQ(parse_shortcut_text("Option+Tab"), parse_shortcut_text("alt+TAB"));
}

TEST(ShortcutRegistration, TheListAnswersInCompactJson) {
  const std::string text = serialize_shortcut_list({shortcut("a", "Option+Tab", true, true)});
  EXPECT_EQ(text,
            "[{\"id\":\"a\",\"keys\":\"Option+Tab\",\"mode\":\"single_or_long\",\"action\":"
            "\"Record\",\"enabled\":true,\"is_default\":true,\"order\":0,\"style_mode\":{"
            "\"type\":\"auto\"}}]");
}

}  // namespace
}  // namespace murmurpad::input

/*
 * Turns the configured shortcut list into live triggers. sync_shortcuts copies the list, refreshes
 * the legacy text, clears the plug-in and then routes the enabled entries: Caps Lock first, then
 * what the plug-in accepts, then the special names, and the rest as standard shortcuts for the key
 * listener. Combinations the plug-in took are remembered, so that merge_special_trigger_settings
 * can leave the same ones out when it adds the settings file, before update_trigger_settings
 * applies the result. sync_mutex covers a whole run, while tray_hook_mutex covers only the hook
 * that announces a changed legacy text.
 */
#include "input/shortcut_registration.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "input/event_tap.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "input/trigger_manager.hpp"
#include "input/trigger_settings_file.hpp"
#include "log/log.hpp"
#include "unicode/text.hpp"

namespace murmurpad::input {
namespace {

using core::ShortcutConfig;
using core::ShortcutMode;
using K = TriggerSourceKind;

constexpr std::string_view kShortcutsTarget = "murmurpad_speech::modules::shortcuts";

std::mutex sync_mutex;  // one sync_shortcuts at a time

// Guards tray_hook, and is held only while the hook is copied or replaced, not while it runs.
std::mutex tray_hook_mutex;
std::function<void()> tray_hook;

struct SpecialName {
  std::string_view text;
  K source;
};
// Spellings must be lower-case, because the lookup lower-cases its input and compares whole
// strings. The order inside a chord counts too: "shift+cmd" is found but "cmd+shift" is not, so a
// new spelling needs its own row and a larger array size.
constexpr std::array<SpecialName, 46> kSpecialNames = {{
    {"doubleoption", K::DoubleOption},
    {"option+option", K::DoubleOption},
    {"doublecommand", K::DoubleCommand},
    {"command+command", K::DoubleCommand},
    {"cmd", K::Command},
    {"command", K::Command},
    {"alt", K::Option},
    {"option", K::Option},
    {"shift", K::Shift},
    {"ctrl", K::Control},
    {"control", K::Control},
    {"rightcmd", K::RightCommand},
    {"rightcommand", K::RightCommand},
    {"rightalt", K::RightOption},
    {"rightoption", K::RightOption},
    {"rightshift", K::RightShift},
    {"rightctrl", K::RightControl},
    {"rightcontrol", K::RightControl},
    {"mousemiddle", K::MouseMiddle},
    {"middlemouse", K::MouseMiddle},
    {"mousex1", K::MouseX1},
    {"mouseback", K::MouseX1},
    {"mousex2", K::MouseX2},
    {"mouseforward", K::MouseX2},
    {"fn", K::Fn},
    {"capslock", K::CapsLock},
    {"caps_lock", K::CapsLock},
    {"caps lock", K::CapsLock},
    {"alt+cmd", K::OptionCommand},
    {"option+cmd", K::OptionCommand},
    {"alt+command", K::OptionCommand},
    {"option+command", K::OptionCommand},
    {"ctrl+cmd", K::ControlCommand},
    {"control+cmd", K::ControlCommand},
    {"ctrl+command", K::ControlCommand},
    {"control+command", K::ControlCommand},
    {"ctrl+alt", K::ControlOption},
    {"ctrl+option", K::ControlOption},
    {"control+alt", K::ControlOption},
    {"control+option", K::ControlOption},
    {"shift+cmd", K::ShiftCommand},
    {"shift+command", K::ShiftCommand},
    {"alt+shift", K::OptionShift},
    {"option+shift", K::OptionShift},
    {"ctrl+shift", K::ControlShift},
    {"control+shift", K::ControlShift},
}};

bool is_recording_action(core::TriggerAction action) {
  return action == core::TriggerAction::Record || action == core::TriggerAction::RecordWithEnter ||
         action == core::TriggerAction::ExecuteInstruction;
}

}  // namespace

// Copies the hook under the lock and calls the copy after releasing it, so a hook that installs
// another one does not deadlock. A hook replaced at that moment may therefore still run once more.
void request_tray_menu_update() {
  std::function<void()> hook;
  {
    std::lock_guard lock(tray_hook_mutex);
    hook = tray_hook;
  }
  if (hook) hook();
}

namespace {

// Stores the chosen text and asks for a tray update only when it differs from the stored one, so
// repeated syncs of an unchanged list leave the tray alone. An empty choice is stored as well: it
// clears the old text and updates the tray, but logs nothing.
void sync_legacy_shortcut_text(const core::AppState& state,
                               const std::vector<ShortcutConfig>& shortcuts) {
  std::optional<std::string> chosen = choose_legacy_shortcut_text(shortcuts);
  {
    // The guard ends with this block, before the tray hook runs, so a hook that reads the same
    // text does not wait on a lock its own caller holds.
    auto stored = state.legacy_recording_shortcut->lock();
    if (*stored == chosen) return;
    *stored = chosen;
  }
  request_tray_menu_update();
  if (chosen) log::info(kShortcutsTarget, "✅ Synced legacy shortcut state to: " + *chosen);
}

}  // namespace

TriggerBehavior standard_shortcut_behavior(ShortcutMode mode) {
  // There is no default label, so compilers that check switches over enums can point out a newly
  // added mode here. Until it gets its own case, such a mode ends up as Toggle.
  switch (mode) {
    case ShortcutMode::Hold:
      return TriggerBehavior::Hold;
    case ShortcutMode::SingleOrLong:
      return TriggerBehavior::SingleOrLong;
    case ShortcutMode::Toggle:
    case ShortcutMode::DoubleTap:
      break;
  }
  return TriggerBehavior::Toggle;
}

TriggerBehavior special_source_behavior(ShortcutMode mode) {
  return mode == ShortcutMode::DoubleTap ? TriggerBehavior::DoubleTap
                                         : standard_shortcut_behavior(mode);
}

std::optional<TriggerSource> parse_special_trigger_source(std::string_view text) {
  // Only the case is normalised. Surrounding blanks are not trimmed, so " fn" matches nothing,
  // while "Caps Lock" matches through its row with the inner space.
  const std::string lower = unicode::to_lower(text);
  for (const SpecialName& name : kSpecialNames) {
    if (name.text == lower) return TriggerSource(name.source);
  }
  return std::nullopt;
}

// Splits the text at blanks, plus signs and hyphens, collects modifiers as flags and keys in a
// list, and then writes both in a fixed order. The flags make repeated or reordered modifiers
// irrelevant: "Alt+Cmd+Digit1" and "cmd-option-1" both become "meta+alt+1". The result serves for
// comparing; registration uses the text as configured.
std::string canonical_shortcut_text(std::string_view text) {
  bool meta = false, control = false, alt = false, shift = false;
  std::vector<std::string> keys;
  std::size_t start = 0;
  // The bound includes size() so that the last piece is handled: there end becomes size() and
  // start size() + 1, which ends the loop. substr is thus not called with a start beyond the end,
  // which would throw.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(" +-", start);
    if (end == std::string_view::npos) end = text.size();
    std::string piece = unicode::to_lower(unicode::trim(text.substr(start, end - start)));
    start = end + 1;
    if (piece.empty()) continue;
    if (piece == "alt" || piece == "opt" || piece == "option") {
      alt = true;
    } else if (piece == "cmd" || piece == "win" || piece == "meta" || piece == "super" ||
               piece == "command" || piece == "windows" || piece == "commandorcontrol") {
      meta = true;
    } else if (piece == "ctrl" || piece == "control") {
      control = true;
    } else if (piece == "shift") {
      shift = true;
    } else {
      // The length checks leave a bare "key" or "digit" as it is, since cutting the prefix would
      // leave nothing. "keya" has four characters and becomes "a"; "digit1" has six and becomes
      // "1".
      if (piece.size() >= 4 && piece.starts_with("key")) {
        piece.erase(0, 3);
      } else if (piece.size() >= 6 && piece.starts_with("digit")) {
        piece.erase(0, 5);
      } else if (piece == "`") {
        piece = "backquote";
      }
      if (piece.empty()) continue;
      // A repeated key counts once, so "A+A" and "a" compare equal.
      if (std::find(keys.begin(), keys.end(), piece) == keys.end()) keys.push_back(piece);
    }
  }
  std::string canonical;
  auto add = [&canonical](std::string_view part) {
    if (!canonical.empty()) canonical += '+';
    canonical += part;
  };
  if (meta) add("meta");
  if (control) add("control");
  if (alt) add("alt");
  if (shift) add("shift");
  for (const std::string& key : keys) add(key);
  return canonical;
}

// One pass remembers three candidates as pointers into the caller's list, and the choice is made
// afterwards. A candidate with blank keys is passed over in favour of the next. Example: with a
// disabled default "F5" and an enabled recording shortcut "Alt+Tab" the result is "Alt+Tab"; once
// that one is disabled too, it is "F5".
std::optional<std::string> choose_legacy_shortcut_text(
    const std::vector<ShortcutConfig>& shortcuts) {
  const ShortcutConfig* default_shortcut = nullptr;
  const ShortcutConfig* first_enabled = nullptr;
  const ShortcutConfig* first = nullptr;
  for (const ShortcutConfig& shortcut : shortcuts) {
    if (!is_recording_action(shortcut.action)) continue;
    if (!first) first = &shortcut;
    if (!first_enabled && shortcut.enabled) first_enabled = &shortcut;
    // Either the fixed id or the flag marks the default, and the first match in list order wins.
    // Whether it is enabled is left to the choice below.
    if (!default_shortcut && (shortcut.id == "default-recording-shortcut" || shortcut.is_default)) {
      default_shortcut = &shortcut;
    }
  }
  auto usable = [](const ShortcutConfig* shortcut) -> std::optional<std::string> {
    if (!shortcut || unicode::trim(shortcut->keys).empty()) return std::nullopt;
    return std::string(unicode::trim(shortcut->keys));
  };
  if (default_shortcut && default_shortcut->enabled) {
    if (auto text = usable(default_shortcut)) return text;
  }
  if (auto text = usable(first_enabled)) return text;
  if (auto text = usable(default_shortcut)) return text;
  return usable(first);
}

TriggerSettings merge_special_trigger_settings(TriggerSettings settings,
                                               const std::vector<std::string>& registered) {
  Result<TriggerSettings> file = load_trigger_settings();
  if (!file) {
    log::warn(
        kShortcutsTarget,
        "⚠️ Failed to load special trigger settings; continuing without them: " + file.error());
    // Without a readable file the triggers built from the shortcuts still go out, with the
    // thresholds they came with.
    return settings;
  }
  settings.double_tap_threshold_ms = file->double_tap_threshold_ms;
  settings.hold_threshold_ms = file->hold_threshold_ms;
  std::vector<std::string> registered_canonical;
  for (const std::string& text : registered) {
    registered_canonical.push_back(canonical_shortcut_text(text));
  }
  for (TriggerConfig& stored : file->triggers) {
    // A combination the plug-in already reports would otherwise be watched by the key listener as
    // well, and one press could act twice.
    if (stored.source.is(K::StandardShortcut) &&
        std::find(registered_canonical.begin(), registered_canonical.end(),
                  canonical_shortcut_text(stored.source.shortcut_text())) !=
            registered_canonical.end()) {
      log::info(kShortcutsTarget, "Skipping standard shortcut '" + stored.source.shortcut_text() +
                                      "' for the key listener: it is already registered with the "
                                      "global-shortcut plugin");
      continue;
    }
    // Searches the growing list, so a second entry of the file with the same source updates the
    // first instead of adding a duplicate.
    auto existing = std::find_if(settings.triggers.begin(), settings.triggers.end(),
                                 [&](const TriggerConfig& c) { return c.source == stored.source; });
    if (existing == settings.triggers.end()) {
      settings.triggers.push_back(std::move(stored));
      continue;
    }
    // The file wins over the shortcut list, so a disabled entry here switches off the trigger of
    // an enabled shortcut. Record counts as "no action given": a shortcut with ExecuteInstruction
    // and Toggle that meets a file entry with Record and Hold ends up with ExecuteInstruction and
    // Hold.
    existing->behavior = stored.behavior;
    existing->enabled = stored.enabled;
    if (stored.action != core::TriggerAction::Record) existing->action = stored.action;
  }
  return settings;
}

Result<> sync_shortcuts(const core::AppState& state) {
  // Held until the merged settings are applied. The tray hook can run inside this lock, so a hook
  // must not call sync_shortcuts on the same thread.
  std::lock_guard serialised(sync_mutex);
  const std::vector<ShortcutConfig> shortcuts = state.shortcuts->get();
  sync_legacy_shortcut_text(state, shortcuts);

  GlobalShortcutPlugin& plugin = global_shortcut_plugin();
  // Clearing everything first drops combinations that were since removed, changed or disabled. A
  // failure here does not stop the run.
  [[maybe_unused]] auto cleared = plugin.unregister_all();

  TriggerSettings settings;
  std::vector<std::string> registered;
  for (const ShortcutConfig& shortcut : shortcuts) {
    if (!shortcut.enabled) continue;
    const bool caps_lock = is_capslock_shortcut(shortcut.keys);
    log::info(kShortcutsTarget,
              "🔍 [Shortcuts] Processing config: keys=" + shortcut.keys +
                  ", enabled=true, is_caps_lock=" + (caps_lock ? "true" : "false"));
    if (caps_lock) {
      upsert_trigger(settings.triggers, K::CapsLock, standard_shortcut_behavior(shortcut.mode),
                     shortcut.action);
      log::info(kShortcutsTarget, "✅ Registered CapsLock shortcut " + shortcut.keys +
                                      " via the key listener as TriggerSource::CapsLock");
      continue;
    }
    // The plug-in is handed only the combination. Mode and action are not passed on, unlike for
    // the triggers of the key listener.
    if (Result<GlobalShortcut> parsed = plugin.parse(shortcut.keys)) {
      if (Result<> done = plugin.register_shortcut(*parsed); done) {
        log::info(kShortcutsTarget,
                  "✅ Registered shortcut " + shortcut.keys + " via global-shortcut plugin");
        // Only successful registrations are listed. A refused combination must stay out, or the
        // merge would drop the file's entry for it although the plug-in does not serve it.
        registered.push_back(shortcut.keys);
      } else {
        log::warn(kShortcutsTarget, "Failed to register shortcut " + shortcut.keys +
                                        " via global-shortcut plugin: " + done.error() +
                                        "; the key listener takes it over");
        upsert_trigger(settings.triggers, TriggerSource::standard_shortcut(shortcut.keys),
                       standard_shortcut_behavior(shortcut.mode), shortcut.action);
        log::info(kShortcutsTarget,
                  "✅ Registered shortcut " + shortcut.keys + " via the key listener as a fallback");
      }
      continue;
    }
    // Reached only when the plug-in could not parse the text, so the plug-in has precedence over
    // the table of special names.
    if (std::optional<TriggerSource> special = parse_special_trigger_source(shortcut.keys)) {
      upsert_trigger(settings.triggers, *special, special_source_behavior(shortcut.mode),
                     shortcut.action);
      continue;
    }
    upsert_trigger(settings.triggers, TriggerSource::standard_shortcut(shortcut.keys),
                   standard_shortcut_behavior(shortcut.mode), shortcut.action);
    log::info(kShortcutsTarget,
              "✅ Registered shortcut " + shortcut.keys +
                  " via the key listener (the global-shortcut plugin does not support "
                  "it)");
  }
  update_trigger_settings(merge_special_trigger_settings(std::move(settings), registered));
  return {};
}

// Standard shortcuts are left out, because only a registration attempt shows which side would
// serve them. The empty list given to the merge means that no standard shortcut of the file is
// skipped.
TriggerSettings rebuild_shortcut_triggers(const core::AppState& state) {
  const std::vector<ShortcutConfig> shortcuts = state.shortcuts->get();
  TriggerSettings settings;
  for (const ShortcutConfig& shortcut : shortcuts) {
    if (!shortcut.enabled) continue;
    if (std::optional<TriggerSource> special = parse_special_trigger_source(shortcut.keys)) {
      upsert_trigger(settings.triggers, *special, special_source_behavior(shortcut.mode),
                     shortcut.action);
    }
  }
  return merge_special_trigger_settings(std::move(settings), {});
}

void unregister_escape_shortcut() {
  GlobalShortcutPlugin& plugin = global_shortcut_plugin();
  // If the text cannot be parsed, this step is passed over without a log line and interception
  // still ends below.
  if (Result<GlobalShortcut> escape = plugin.parse("Escape")) {
    if (Result<> done = plugin.unregister_shortcut(*escape); done) {
      log::info(kShortcutsTarget, "✅ Unregistered Escape shortcut");
    } else {
      log::warn(kShortcutsTarget,
                "⚠️ Warning: Failed to unregister Escape shortcut: " + done.error());
    }
  }
  disable_escape_interception();
}

std::string serialize_shortcut_list(const std::vector<ShortcutConfig>& shortcuts) {
  // Starting from an explicit array makes an empty list come out as "[]"; a default-constructed
  // JSON value would give "null".
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ShortcutConfig& shortcut : shortcuts)
    list.push_back(core::serialize_shortcut(shortcut));
  return list.dump();
}

// An empty function removes the hook, since request_tray_menu_update checks before it calls.
void set_tray_menu_update_hook(std::function<void()> hook) {
  std::lock_guard lock(tray_hook_mutex);
  tray_hook = std::move(hook);
}

}  // namespace murmurpad::input

// Shortcut registration: makes the shortcuts of shortcuts.json (AppState's list) effective. Each
// enabled shortcut goes one of two ways: key combinations the global-shortcut plug-in can parse
// and register ("Option+Tab", "Control+Command+V") go to the plug-in; Caps Lock, texts the plug-in
// cannot parse (a bare modifier, a chord, a double tap, Fn, a mouse button) and combinations the
// plug-in refuses go to the trigger manager as TriggerConfigs, merged with trigger_settings.json.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/shortcuts.hpp"
#include "input/trigger_model.hpp"

namespace murmurpad::input {

// Registers every enabled shortcut again from scratch and applies the merged trigger settings
// (update_trigger_settings). Keeps AppState's legacy recording shortcut in step with the list.
// Never fails: every failure is logged and passed over. Two runs never interleave: a run that
// starts while another is under way waits for it.
Result<> sync_shortcuts(const core::AppState& state);

// The trigger settings that the enabled special-source shortcuts and trigger_settings.json give
// together; registers and applies nothing.
TriggerSettings rebuild_shortcut_triggers(const core::AppState& state);

// `settings` built from the shortcuts, merged with trigger_settings.json: the file's thresholds;
// the file's entries update the list's entries for the same source (behaviour and enabled; the
// action unless the file's is Record) or are appended. A standard shortcut of the file that names
// a combination registered with the plug-in (`registered`, compared canonically) is left out.
TriggerSettings merge_special_trigger_settings(TriggerSettings settings,
                                               const std::vector<std::string>& registered);

// The canonical form that recognises one shortcut written differently: modifiers in the order
// meta, control, alt, shift, then the keys in order of appearance, joined with "+"
// ("command-shift-KeyA" and "Shift+Cmd+A" both give "meta+shift+a").
std::string canonical_shortcut_text(std::string_view text);

// The special source a shortcut text names ("option", "rightalt", "mousemiddle", "ctrl+shift",
// "caps lock", ...), compared as a whole after lower-casing.
std::optional<TriggerSource> parse_special_trigger_source(std::string_view text);

// The trigger behaviour of a shortcut mode: for Caps Lock and standard shortcuts "double_tap" is
// Toggle, for special sources it is DoubleTap.
TriggerBehavior standard_shortcut_behavior(core::ShortcutMode mode);
TriggerBehavior special_source_behavior(core::ShortcutMode mode);

// The recording shortcut text shown in the tray: the enabled default shortcut, else the first
// enabled recording shortcut, else the default shortcut, else the first recording shortcut;
// trimmed; none when the chosen one is blank.
std::optional<std::string> choose_legacy_shortcut_text(
    const std::vector<core::ShortcutConfig>& shortcuts);

// Unregisters the Escape shortcut a recording registered and ends Escape interception, whether or
// not the unregistration worked.
void unregister_escape_shortcut();

// The list as the shortcut commands answer it: compact JSON, the records of shortcuts.json.
std::string serialize_shortcut_list(const std::vector<core::ShortcutConfig>& shortcuts);

// Asks the tray for a rebuild of its menu when the legacy shortcut text changed; the tray installs
// it (with the recording state it shows, forcing the rebuild).
void set_tray_menu_update_hook(std::function<void()> hook);
// Runs the installed hook now (nothing without one).
void request_tray_menu_update();

}  // namespace murmurpad::input

// The status item's menu as data: the recording and the idle layout with every identifier, text
// and enabled state, built anew from what it shows (interface language, provider and keys,
// translation target, last result and audio, pending achievements). The status item turns the
// entries into its native menu; choosing an item hands its identifier to the menu actions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_provider.hpp"
#include "core/app_state.hpp"

namespace murmurpad::tray {

struct MenuEntry {
  enum class Kind { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  std::vector<MenuEntry> children;
  // One of a group of choices, shown as the menu's radio item: whether it is the chosen one.
  std::optional<bool> chosen;
  // The text as the native menu shows it: its access key marked by a '_' before it, its own '_'
  // doubled (menu_access_keys.hpp). Empty: the text as it stands, without a key.
  std::string mnemonic;

  bool operator==(const MenuEntry&) const = default;
};
using TrayMenu = std::vector<MenuEntry>;

struct TrayMenuLabels {
  std::string home, model_provider, support, wechat_group, discord, quit, finish_recording,
      cancel_recording, shortcuts, check_for_updates, paste_last_result, retranscribe,
      achievements_unlocked;
};
TrayMenuLabels load_tray_menu_labels(std::string_view language);

// The 16 translation targets in menu order, "disable" first.
inline constexpr std::array<std::string_view, 16> kTargetLanguageChoices = {
    "disable", "zh-CN", "zh-TW", "en", "ja", "ko", "es", "fr",
    "de",      "it",    "pt",    "ru", "ar", "hi", "th", "vi"};

// Whether the stored translation target selects the menu choice `code`.
bool target_language_matches(std::string_view stored, std::string_view code);

// The first 20 characters (white space trimmed at their end) and "...", or the whole text.
std::string last_result_preview(std::string_view text);

struct TrayMenuInputs {
  std::string language = "en";
  bool recording = false;
  bool achievements_pending = false;
  core::ApiProvider provider = core::ApiProvider::Groq;
  std::string translation_target = "disable";
  // Per provider in catalogue order; "local" is read from local_available instead.
  std::array<bool, core::kAllApiProviders.size()> has_key{};
  // Whether a runtime for the local models is built in.
  bool local_available = false;
  std::optional<std::string> last_result;
  bool last_audio_exists = false;
};

// What a rebuild reads now: the state's slots, the current provider (groq when unreadable), the
// stored target ("disable" when unreadable), the keys and the current interface language.
TrayMenuInputs read_tray_menu_inputs(const core::AppState& state, bool recording);

TrayMenu build_tray_menu(const TrayMenuInputs& inputs);

// The first menu of start-up: home, check for updates, support, community, quit.
TrayMenu startup_tray_menu(std::string_view language);

}  // namespace murmurpad::tray

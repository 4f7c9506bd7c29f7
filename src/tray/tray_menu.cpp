/*
 * Builds the tray menu as plain data, with no native menu calls. Settings, keys and state slots
 * are first read into one inputs value, and the layout functions then work from that value and the
 * translated labels alone. Each public builder makes its layout twice, once in the interface
 * language and once in English, and hands both to the access key step. The two layouts must
 * therefore come from the same function, so that their identifiers agree.
 */
#include "tray/tray_menu.hpp"

#include <algorithm>
#include <filesystem>

#include "core/current_api_provider.hpp"
#include "core/provider_files.hpp"
#include "core/translation_settings.hpp"
#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "providers/local_model_service.hpp"
#include "tray/menu_access_keys.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::tray {
namespace {

// Leaves `chosen` without a value, which differs from false: the entry belongs to no group of
// choices.
MenuEntry item(std::string id, std::string text, bool enabled = true) {
  return MenuEntry{MenuEntry::Kind::Item, std::move(id), std::move(text), enabled, {}, {}, {}};
}

// Always gives `chosen` a value, so the entries not chosen are still part of the radio group.
MenuEntry choice(std::string id, std::string text, bool chosen, bool enabled = true) {
  return MenuEntry{MenuEntry::Kind::Item, std::move(id), std::move(text), enabled, {}, chosen, {}};
}

MenuEntry separator() {
  return MenuEntry{MenuEntry::Kind::Separator, {}, {}, true, {}, {}, {}};
}

MenuEntry submenu(std::string id, std::string text, bool enabled, TrayMenu children) {
  return MenuEntry{MenuEntry::Kind::Submenu,
                   std::move(id),
                   std::move(text),
                   enabled,
                   std::move(children),
                   {},
                   {}};
}

// The community items of a language: the WeChat group for Chinese, Discord unless Simplified.
TrayMenu community_items(std::string_view language, const TrayMenuLabels& labels) {
  TrayMenu items;
  // zh-Hans gets only the WeChat group, zh-Hant gets both entries, and every other language, such
  // as en, gets only Discord.
  if (language == "zh-Hans" || language == "zh-Hant") {
    items.push_back(item("wechat_group", labels.wechat_group));
  }
  if (language != "zh-Hans") items.push_back(item("discord", labels.discord));
  return items;
}

// Whether the provider can transcribe: a cloud provider with its key, the local one with a
// runtime for its models.
bool keyed(const TrayMenuInputs& inputs, core::ApiProvider provider) {
  // The local provider has a slot in has_key as well, but this return comes first, so that slot is
  // never looked at here.
  if (provider == core::ApiProvider::Local) return inputs.local_available;
  return inputs.has_key[core::api_provider_index(provider)];
}

// The provider's name, with the reason it cannot be chosen: "(No API Key)", or for the local
// models "(Not available in this build)".
std::string provider_label(const TrayMenuInputs& inputs, core::ApiProvider provider) {
  std::string name = core::localized_provider_name(provider);
  if (keyed(inputs, provider)) return name;
  const std::string_view reason =
      provider == core::ApiProvider::Local ? "tray.menu.local_unavailable" : "tray.menu.no_api_key";
  return name + " (" + core::translate_ui_text(reason, inputs.language) + ")";
}

MenuEntry target_language_submenu(const TrayMenuInputs& inputs) {
  TrayMenu choices;
  // The label of the matching choice, kept for the submenu's own title so that the current target
  // shows without opening it.
  std::optional<std::string> current_label;
  for (std::string_view code : kTargetLanguageChoices) {
    std::string label = code == "disable"
                            ? core::translate_ui_text("tray.menu.status_off", inputs.language)
                            : core::target_language_label(inputs.language, code);
    const bool selected = target_language_matches(inputs.translation_target, code);
    // The first match names the title. For a stored "en_US" the choice "en" is marked, and its
    // label is used rather than one for the regional code.
    if (selected && !current_label) current_label = label;
    choices.push_back(choice("target_lang_" + std::string(code), label, selected));
  }
  // A stored target outside the list, such as "nl", marks no choice at all. The title then shows
  // the label for the stored code itself, so the setting stays visible.
  if (!current_label) {
    current_label = core::target_language_label(inputs.language, inputs.translation_target);
  }
  return submenu("target_language",
                 core::translate_ui_text("tray.menu.target_language", inputs.language) + " (" +
                     *current_label + ")",
                 true, std::move(choices));
}

MenuEntry provider_submenu(const TrayMenuInputs& inputs, std::string title) {
  TrayMenu choices;
  for (core::ApiProvider provider : core::kAllApiProviders) {
    // The mark and the enabled state are independent: a current provider whose key is gone stays
    // marked as chosen but is disabled, with the reason in its label.
    choices.push_back(choice("provider_select_" + std::string(core::api_provider_id(provider)),
                             provider_label(inputs, provider), provider == inputs.provider,
                             keyed(inputs, provider)));
  }
  return submenu("provider_menu", std::move(title), true, std::move(choices));
}

MenuEntry retranscribe_submenu(const TrayMenuInputs& inputs, const TrayMenuLabels& labels) {
  // Without a last recording there is nothing to send again, so this one flag disables the submenu
  // and each item in it.
  const bool audio = inputs.last_audio_exists;
  TrayMenu items;
  // The current provider has a fixed identifier of its own and depends on the audio alone; the
  // other providers below need their key or runtime too.
  items.push_back(item("retranscribe_current",
                       core::localized_provider_name(inputs.provider) + " (" +
                           core::translate_ui_text("tray.menu.current", inputs.language) + ")",
                       audio));
  items.push_back(separator());
  for (core::ApiProvider provider : core::kAllApiProviders) {
    // Already at the top as "retranscribe_current", so it is left out here and does not appear
    // twice.
    if (provider == inputs.provider) continue;
    items.push_back(item("retranscribe_" + std::string(core::api_provider_id(provider)),
                         provider_label(inputs, provider), audio && keyed(inputs, provider)));
  }
  return submenu("retranscribe_menu", labels.retranscribe, audio, std::move(items));
}

}  // namespace

TrayMenuLabels load_tray_menu_labels(std::string_view language) {
  // Puts the shared prefix before the field name: "home" is looked up as "tray.menu.home". The
  // names below must match the keys in the text tables.
  auto text = [&](std::string_view field) {
    return core::translate_ui_text("tray.menu." + std::string(field), language);
  };
  return TrayMenuLabels{
      .home = text("home"),
      .model_provider = text("model_provider"),
      .support = text("support"),
      .wechat_group = text("wechat_group"),
      .discord = text("discord"),
      .quit = text("quit"),
      .finish_recording = text("finish_recording"),
      .cancel_recording = text("cancel_recording"),
      .shortcuts = text("shortcuts"),
      .check_for_updates = text("check_for_updates"),
      .paste_last_result = text("paste_last_result"),
      .retranscribe = text("retranscribe"),
      .achievements_unlocked = text("achievements_unlocked"),
  };
}

// The two arguments play different parts: `code` is one of the menu's choices, `stored` is free
// text from the settings. "disable" is matched against a list of words, every other code by
// equality or by its language part.
bool target_language_matches(std::string_view stored, std::string_view code) {
  if (unicode::ascii_iequals(code, "disable")) {
    // Trimming and lower case come first because the words below are compared exactly: " Auto "
    // becomes "auto" and counts as off.
    const std::string value = unicode::ascii_lower(unicode::trim(stored));
    static constexpr std::string_view kOff[] = {"",       "none",    "auto",     "same",    "keep",
                                                "source", "disable", "disabled", "original"};
    for (std::string_view off : kOff) {
      if (value == off) return true;
    }
    return false;
  }
  if (unicode::ascii_iequals(stored, code)) return true;
  std::string hyphens(stored);
  std::replace(hyphens.begin(), hyphens.end(), '_', '-');
  // Reached when the whole code differs. A stored "pt_BR" becomes "pt-BR", and its part before the
  // hyphen, "pt", equals the choice "pt". That part never holds a hyphen, so "zh-HK" matches
  // neither "zh-CN" nor "zh-TW".
  const std::size_t dash = hyphens.find('-');
  return dash != std::string::npos &&
         unicode::ascii_iequals(std::string_view(hyphens).substr(0, dash), code);
}

std::string last_result_preview(std::string_view text) {
  constexpr std::size_t kPreviewCharacters = 20;
  // Counted and cut in code points, not bytes, so the cut cannot fall inside a UTF-8 sequence. A
  // character made of several code points counts as several and may be split.
  const std::u32string scalars = unicode::to_utf32(text);
  // A text of exactly 20 code points is returned whole and without dots; one of 21 is cut to 20.
  if (scalars.size() <= kPreviewCharacters) return std::string(text);
  const std::string head =
      unicode::to_utf8(std::u32string_view(scalars).substr(0, kPreviewCharacters));
  // The trim keeps a gap from standing before the dots: when the 20th character is a space, 19
  // characters and "..." remain.
  return std::string(unicode::trim_end(head)) + "...";
}

TrayMenuInputs read_tray_menu_inputs(const core::AppState& state, bool recording) {
  // Starts from the struct's defaults, and a failed read below leaves its default in place, so
  // this function has no error to return and a menu can always be built.
  TrayMenuInputs inputs;
  inputs.language = core::current_ui_language();
  inputs.recording = recording;
  inputs.achievements_pending = state.has_pending_achievements->load();
  if (Result<core::ApiProvider> provider = core::get_api_provider_from_state_or_file()) {
    inputs.provider = *provider;
  }
  if (Result<std::string> target = core::read_translation_target_language()) {
    inputs.translation_target = *target;
  }
  // Fills the slot of every provider, the local one included, so the array stays indexed by
  // api_provider_index without gaps.
  for (core::ApiProvider provider : core::kAllApiProviders) {
    inputs.has_key[core::api_provider_index(provider)] =
        core::provider_has_api_key(core::api_provider_id(provider));
  }
  inputs.local_available =
      providers::find_local_model_runtime(providers::kDefaultLocalModel).has_value();
  inputs.last_result = state.last_result_text->get();
  if (std::optional<std::string> audio = state.last_audio_path->get()) {
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as no
    // audio, and the retranscribe items are then disabled.
    inputs.last_audio_exists = std::filesystem::exists(std::filesystem::path(*audio), error);
  }
  return inputs;
}

namespace {

// Lays out the menu without access keys. Apart from the community items, the order and the
// identifiers do not depend on the language, which lets the English run serve as a counterpart
// entry by entry.
TrayMenu build_menu_texts(const TrayMenuInputs& inputs) {
  const TrayMenuLabels labels = load_tray_menu_labels(inputs.language);
  const MenuEntry achievements =
      item("show_achievements", "🏆  " + labels.achievements_unlocked + "   🏆");
  const std::string provider_title =
      labels.model_provider + " (" + core::localized_provider_name(inputs.provider) + ")";
  TrayMenu menu;
  menu.push_back(item("home", labels.home));
  if (inputs.recording) {
    menu.push_back(separator());
    // Here the entry shares the block of the recording items. The idle layout gives it a separator
    // of its own, added only together with it, so that no two separators meet.
    if (inputs.achievements_pending) menu.push_back(achievements);
    // The identifier is "start" although the text is the one for finishing; code that handles
    // choices sees the identifier, not the text.
    menu.push_back(item("start", labels.finish_recording));
    menu.push_back(item("cancel", labels.cancel_recording));
    menu.push_back(separator());
    menu.push_back(item("check_updates", labels.check_for_updates));
    menu.push_back(separator());
    menu.push_back(target_language_submenu(inputs));
    menu.push_back(provider_submenu(inputs, provider_title));
  } else {
    if (inputs.achievements_pending) {
      menu.push_back(separator());
      menu.push_back(achievements);
    }
    menu.push_back(separator());
    menu.push_back(item("check_updates", labels.check_for_updates));
    menu.push_back(separator());
    // This item stays in place and is only disabled when there is no result, whereas the preview
    // below is left out altogether.
    menu.push_back(
        item("paste_last_result", labels.paste_last_result, inputs.last_result.has_value()));
    // Disabled because it only shows text: it tells which result the item above would paste.
    if (inputs.last_result)
      menu.push_back(item("preview", last_result_preview(*inputs.last_result), false));
    menu.push_back(separator());
    menu.push_back(retranscribe_submenu(inputs, labels));
    menu.push_back(separator());
    menu.push_back(item("shortcuts", labels.shortcuts));
    menu.push_back(target_language_submenu(inputs));
    menu.push_back(provider_submenu(inputs, provider_title));
  }
  // From here on both layouts are the same, so a change to this end part reaches the recording and
  // the idle menu alike.
  menu.push_back(separator());
  menu.push_back(item("open_support", labels.support));
  for (MenuEntry& entry : community_items(inputs.language, labels))
    menu.push_back(std::move(entry));
  menu.push_back(item("quit", labels.quit));
  return menu;
}

// Needs the language only and reads no state, keys or files, so it can be shown before any of
// those are known.
TrayMenu startup_menu_texts(std::string_view language) {
  const TrayMenuLabels labels = load_tray_menu_labels(language);
  TrayMenu menu;
  menu.push_back(item("home", labels.home));
  menu.push_back(separator());
  menu.push_back(item("check_updates", labels.check_for_updates));
  menu.push_back(separator());
  menu.push_back(item("open_support", labels.support));
  for (MenuEntry& entry : community_items(language, labels)) menu.push_back(std::move(entry));
  menu.push_back(item("quit", labels.quit));
  return menu;
}

// The English menu with the community items of `language` too, which English lacks (the WeChat
// group): the texts whose keys come from English find theirs.
TrayMenu with_community_items(TrayMenu english, std::string_view language) {
  // The language picks the items, but their texts are English. Items that English has already are
  // added again: for zh-Hant the list ends with a second "discord". The result therefore serves
  // for looking up texts and is not a menu to show.
  for (MenuEntry& entry : community_items(language, load_tray_menu_labels("en")))
    english.push_back(std::move(entry));
  return english;
}

}  // namespace

TrayMenu build_tray_menu(const TrayMenuInputs& inputs) {
  TrayMenu menu = build_menu_texts(inputs);
  // A copy that differs in language alone, so recording state, provider and results lead to the
  // same branches in both runs.
  TrayMenuInputs english = inputs;
  english.language = "en";
  assign_access_keys(menu, with_community_items(build_menu_texts(english), inputs.language));
  return menu;
}

TrayMenu startup_tray_menu(std::string_view language) {
  TrayMenu menu = startup_menu_texts(language);
  // Same pairing as in build_tray_menu, so the first menu gets its access keys by the same rule as
  // the later ones.
  assign_access_keys(menu, with_community_items(startup_menu_texts("en"), language));
  return menu;
}

}  // namespace murmurpad::tray

// The status item's menu as data: both layouts entry by entry, the submenus' choices and the
// rules for checks, keys, previews and community items.
#include "tray/tray_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <utility>

#include "core/ui_language.hpp"
#include "support/temp_home.hpp"
#include "tray/menu_access_keys.hpp"
#include "unicode/text.hpp"

namespace murmurpad::tray {
namespace {

using Kind = MenuEntry::Kind;

// One line per entry: "id|text|enabled", separators as "-", submenu children indented.
std::vector<std::string> outline(const TrayMenu& menu, const std::string& indent = "") {
  std::vector<std::string> lines;
  for (const MenuEntry& entry : menu) {
    if (entry.kind == Kind::Separator) {
      lines.push_back(indent + "-");
      continue;
    }
    // The mark has three states: an entry that is no choice has no `chosen` value and gets no
    // mark, so a plain item and an unchecked choice give different lines.
    const std::string mark = entry.chosen ? (*entry.chosen ? "(•) " : "( ) ") : "";
    lines.push_back(indent + entry.id + "|" + mark + entry.text + "|" +
                    (entry.enabled ? "on" : "off"));
    // Children follow their parent directly, two spaces deeper per level, so comparing the flat
    // list also checks nesting and order.
    for (const std::string& child : outline(entry.children, indent + "  ")) lines.push_back(child);
  }
  return lines;
}

// Only the top level is listed, and separators are kept as "-", so a comparison covers the
// grouping of the items as well as their order.
std::vector<std::string> top_ids(const TrayMenu& menu) {
  std::vector<std::string> ids;
  for (const MenuEntry& entry : menu) ids.push_back(entry.kind == Kind::Separator ? "-" : entry.id);
  return ids;
}

// Searches one level only; to look inside a submenu, pass its `children`. The result refers into
// `menu`, so a caller that passes a temporary menu must use or copy the entry within the same
// statement.
const MenuEntry& find(const TrayMenu& menu, std::string_view id) {
  for (const MenuEntry& entry : menu) {
    if (entry.id == id) return entry;
  }
  ADD_FAILURE() << "no entry " << id;
  // Static, because the function returns a reference: after a miss the test has failed but goes on
  // reading this empty entry.
  static const MenuEntry none;
  return none;
}

// The interface language is one setting for the whole process. It is set back on both sides of
// each test, so a test that switches it cannot change the texts another one expects.
struct TrayMenuTest : ::testing::Test {
  void SetUp() override { core::set_current_ui_language("en"); }
  void TearDown() override { core::set_current_ui_language("en"); }
};

// The one test here that goes through `read_tray_menu_inputs` with a newly created application
// state; the others fill `TrayMenuInputs` by hand.
TEST_F(TrayMenuTest, IdleLayoutOfAFreshInstallation) {
  // Declared before the state is created, so it is in place for the whole test and goes last.
  murmurpad::testing::TempHome home;
  const TrayMenu menu =
      build_tray_menu(read_tray_menu_inputs(core::create_app_state(nullptr), false));
  // The current provider, Groq, heads the re-transcription list as "(Current)" and is not repeated
  // below the separator, while the provider list names it in place with its check. The
  // re-transcription submenu is off but still carries its children, and the provider submenu stays
  // on although each of its choices is off.
  const std::vector<std::string> expected = {
      "home|Home|on",
      "-",
      "check_updates|Check for Updates|on",
      "-",
      "paste_last_result|Paste Last Result|off",
      "-",
      "retranscribe_menu|Re-transcribe (Correction)|off",
      "  retranscribe_current|Groq (Current)|off",
      "  -",
      "  retranscribe_qwen|Qwen ASR (No API Key)|off",
      "  retranscribe_mistral|Mistral (No API Key)|off",
      "  retranscribe_assemblyai|AssemblyAI (No API Key)|off",
      "  retranscribe_volcanoengine|Volcano Engine (No API Key)|off",
      "  retranscribe_elevenlabs|ElevenLabs (No API Key)|off",
      "  retranscribe_soniox|Soniox (No API Key)|off",
      "  retranscribe_local|Local Models (Not available in this build)|off",
      "-",
      "shortcuts|Shortcuts|on",
      "target_language|Google Translate (Off)|on",
      "  target_lang_disable|(•) Off|on",
      "  target_lang_zh-CN|( ) Chinese (Simplified)|on",
      "  target_lang_zh-TW|( ) Chinese (Traditional)|on",
      "  target_lang_en|( ) English|on",
      "  target_lang_ja|( ) Japanese|on",
      "  target_lang_ko|( ) Korean|on",
      "  target_lang_es|( ) Spanish|on",
      "  target_lang_fr|( ) French|on",
      "  target_lang_de|( ) German|on",
      "  target_lang_it|( ) Italian|on",
      "  target_lang_pt|( ) Portuguese|on",
      "  target_lang_ru|( ) Russian|on",
      "  target_lang_ar|( ) Arabic|on",
      "  target_lang_hi|( ) Hindi|on",
      "  target_lang_th|( ) Thai|on",
      "  target_lang_vi|( ) Vietnamese|on",
      "provider_menu|Model Provider (Groq)|on",
      "  provider_select_groq|(•) Groq (No API Key)|off",
      "  provider_select_qwen|( ) Qwen ASR (No API Key)|off",
      "  provider_select_mistral|( ) Mistral (No API Key)|off",
      "  provider_select_assemblyai|( ) AssemblyAI (No API Key)|off",
      "  provider_select_volcanoengine|( ) Volcano Engine (No API Key)|off",
      "  provider_select_elevenlabs|( ) ElevenLabs (No API Key)|off",
      "  provider_select_soniox|( ) Soniox (No API Key)|off",
      "  provider_select_local|( ) Local Models (Not available in this build)|off",
      "-",
      "open_support|Support / Feedback|on",
      "discord|Join Discord|on",
      "quit|Quit|on",
  };
  EXPECT_EQ(outline(menu), expected);
}

// While recording, the start and cancel items come in, and the items for pasting, previewing,
// re-transcribing and shortcuts are gone.
TEST_F(TrayMenuTest, RecordingLayoutWithPendingAchievements) {
  TrayMenuInputs inputs;
  inputs.recording = true;
  inputs.achievements_pending = true;
  // A result is present on purpose: its paste and preview items must stay away during a recording,
  // and the same inputs bring them back in the idle half of the test.
  inputs.last_result = "kept";
  const TrayMenu menu = build_tray_menu(inputs);
  EXPECT_EQ(top_ids(menu),
            (std::vector<std::string>{"home", "-", "show_achievements", "start", "cancel", "-",
                                      "check_updates", "-", "target_language", "provider_menu", "-",
                                      "open_support", "discord", "quit"}));
  EXPECT_EQ(find(menu, "show_achievements").text, "🏆  Achievements unlocked   🏆");
  EXPECT_EQ(find(menu, "start").text, "Finish Recording");
  EXPECT_EQ(find(menu, "cancel").text, "Cancel Recording");
  inputs.recording = false;
  const std::vector<std::string> idle = top_ids(build_tray_menu(inputs));
  // Only the first eight entries are compared, up to the preview, the last entry this half is
  // about. The slice needs a menu of at least eight entries.
  EXPECT_EQ(std::vector<std::string>(idle.begin(), idle.begin() + 8),
            (std::vector<std::string>{"home", "-", "show_achievements", "-", "check_updates", "-",
                                      "paste_last_result", "preview"}));
}

// The match is exact, case included: "zh-hans" is not taken for "zh-Hans" and gets the same
// community item as English.
TEST_F(TrayMenuTest, CommunityItemsFollowTheExactInterfaceLanguage) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"zh-Hans", {"wechat_group"}},
      {"zh-Hant", {"wechat_group", "discord"}},
      {"zh-hans", {"discord"}},
      {"en", {"discord"}},
  };
  for (const auto& [language, community] : cases) {
    core::set_current_ui_language(language);
    TrayMenuInputs inputs;
    inputs.language = language;
    std::vector<std::string> ids = top_ids(build_tray_menu(inputs));
    // Takes the entries just before the final "quit". For "zh-Hant" with two community items the
    // range runs from the third entry from the end up to, but not including, the last. The size is
    // cast because iterator offsets are signed.
    std::vector<std::string> tail(ids.end() - static_cast<std::ptrdiff_t>(community.size()) - 1,
                                  ids.end() - 1);
    EXPECT_EQ(tail, community) << language;
    EXPECT_EQ(ids.back(), "quit");
    std::vector<std::string> first(top_ids(startup_tray_menu(language)));
    // The startup menu has six entries besides the community items, separators counted, so
    // "zh-Hant" gives 8 and the other languages here give 7.
    EXPECT_EQ(first.size(), 6 + community.size()) << language;
  }
}

// The selected provider has no key while another one has, which separates "is current" from "can
// be used".
TEST_F(TrayMenuTest, ProvidersKeysAndTheLastAudio) {
  TrayMenuInputs inputs;
  inputs.provider = core::ApiProvider::Mistral;
  inputs.has_key[core::api_provider_index(core::ApiProvider::Groq)] = true;
  inputs.last_audio_exists = true;
  const TrayMenu menu = build_tray_menu(inputs);
  const MenuEntry& retranscribe = find(menu, "retranscribe_menu");
  EXPECT_TRUE(retranscribe.enabled);
  // The current provider, a separator and the seven other providers make nine.
  EXPECT_EQ(retranscribe.children.size(), 9U);
  EXPECT_EQ(retranscribe.children[0].text, "Mistral (Current)");
  // Re-transcribing with the current provider is on once there is audio, even without a key for
  // it. The other providers also need their key, as Groq and Qwen show below.
  EXPECT_TRUE(retranscribe.children[0].enabled);
  EXPECT_TRUE(find(retranscribe.children, "retranscribe_groq").enabled);
  EXPECT_FALSE(find(retranscribe.children, "retranscribe_qwen").enabled);
  // The current provider must not turn up a second time under its own id.
  for (const MenuEntry& entry : retranscribe.children) EXPECT_NE(entry.id, "retranscribe_mistral");
  const MenuEntry& providers = find(menu, "provider_menu");
  EXPECT_EQ(providers.text, "Model Provider (Mistral)");
  EXPECT_EQ(find(providers.children, "provider_select_mistral").text, "Mistral (No API Key)");
  // `chosen` is an optional, and an empty one equals neither true nor false, so these two lines
  // also prove that both entries are choices at all.
  EXPECT_EQ(find(providers.children, "provider_select_mistral").chosen, true);
  EXPECT_EQ(find(providers.children, "provider_select_groq").chosen, false);
  // In this submenu the missing key switches off even the selected provider, which keeps its
  // check.
  EXPECT_FALSE(find(providers.children, "provider_select_mistral").enabled);
  EXPECT_EQ(find(providers.children, "provider_select_groq").text, "Groq");
}

// A mnemonic label as a menu shows it, and its access key: "__" is one '_', the first single '_'
// marks the key.
std::pair<std::string, std::string> shown_and_key(const std::string& mnemonic) {
  std::string shown;
  std::string key;
  for (std::size_t i = 0; i < mnemonic.size(); ++i) {
    // Ordinary bytes are copied one by one, including those of the access key: the branch for a
    // single '_' only records the key, and the following rounds add its character to the shown
    // text.
    if (mnemonic[i] != '_') {
      shown += mnemonic[i];
    } else if (i + 1 < mnemonic.size() && mnemonic[i + 1] == '_') {
      // A doubled '_' is text, so "snake__case" shows as "snake_case" and has no key. The second
      // '_' is skipped, or the next round would take it for a marker.
      shown += '_';
      ++i;
    } else if (key.empty()) {
      // The key is a whole UTF-8 character, not a byte: after the lead byte the loop takes in each
      // continuation byte (10xxxxxx). For "_الرئيسية" `end` starts at 2 and moves to 3, which
      // gives the two bytes of the first letter. A single '_' at the very end yields an empty key,
      // since `substr` accepts a start equal to the size.
      std::size_t end = i + 2;
      while (end < mnemonic.size() && (static_cast<unsigned char>(mnemonic[end]) & 0xC0) == 0x80)
        ++end;
      key = mnemonic.substr(i + 1, end - i - 1);
    }
  }
  return {shown, key};
}

// In every menu and submenu the enabled items' keys differ, case aside, disabled items have none,
// and each item shows its text unchanged (with the English key after it where the text has none
// to offer). In the top menu every enabled item has a key; a long list of choices may run out of
// letters.
void expect_distinct_keys(const TrayMenu& menu, const std::string& where, bool top = true) {
  // A new set for each call, so keys have to differ only among the entries of one menu; a submenu
  // may use its parent's letters again.
  std::set<std::string> keys;
  for (const MenuEntry& entry : menu) {
    if (entry.kind == Kind::Separator) continue;
    const auto [shown, key] = shown_and_key(entry.mnemonic);
    // The second form covers a key put behind the text: "ホーム(_H)" shows as "ホーム(H)", which starts
    // with the text and "(".
    EXPECT_TRUE(shown == entry.text || shown.starts_with(entry.text + "("))
        << where << ": " << entry.mnemonic << " shows " << shown << " for " << entry.text;
    if (!entry.enabled) {
      EXPECT_TRUE(key.empty()) << where << ": disabled " << entry.mnemonic << " has a key";
    } else if (!key.empty()) {
      // `insert` reports false when the lower-case form is already there, so "C" and "c" count as
      // the same key.
      EXPECT_TRUE(keys.insert(unicode::to_lower(key)).second)
          << where << ": " << entry.mnemonic << " repeats the key " << key;
    } else {
      EXPECT_FALSE(top) << where << ": " << entry.mnemonic << " has no key";
    }
    // Submenus of disabled entries are checked too. `where` grows into a path such as "en idle >
    // Shortcuts", so that a failure names the menu it came from.
    expect_distinct_keys(entry.children, where + " > " + entry.text, false);
  }
}

TEST_F(TrayMenuTest, EachMenuGivesItsItemsKeysOfTheirOwnInItsLanguage) {
  for (const char* language :
       {"en", "de", "fr", "ru", "ja", "ko", "zh-Hans", "zh-Hant", "ar", "hi"}) {
    core::set_current_ui_language(language);
    for (const bool recording : {false, true}) {
      TrayMenuInputs inputs;
      inputs.language = language;
      inputs.recording = recording;
      // The pending achievements, a kept result and the last audio bring in or switch on further
      // items, so more of them compete for letters than in a plain menu. The '_' in the result
      // also tests the doubling.
      inputs.achievements_pending = true;
      inputs.last_result = "snake_case";
      inputs.last_audio_exists = true;
      expect_distinct_keys(build_tray_menu(inputs),
                           std::string(language) + (recording ? " recording" : " idle"));
    }
    // Outside the inner loop because the startup menu depends on the language alone.
    expect_distinct_keys(startup_tray_menu(language), std::string(language) + " startup");
  }
}

TEST_F(TrayMenuTest, AccessKeysTakeWordStartsThenAnyLetterAndEnglishKeysForEastAsianTexts) {
  struct Case {
    const char* language;
    bool recording;
    const char* id;
    const char* mnemonic;
  } cases[] = {
      {"en", false, "home", "_Home"},
      {"en", false, "quit", "_Quit"},
      // "Cancel Recording" took C: the next word start, after F went to "Finish Recording".
      {"en", true, "start", "_Finish Recording"},
      {"en", true, "cancel", "_Cancel Recording"},
      {"en", true, "check_updates", "Check for _Updates"},
      {"de", false, "home", "_Startseite"},
      {"ja", false, "home", "ホーム(_H)"},
      {"zh-Hans", false, "quit", "退出(_Q)"},
      {"ar", false, "home", "_الرئيسية"},
      {"hi", false, "home", "_होम"},
      // A disabled item keeps its own '_', doubled, and takes no key.
      {"en", false, "preview", "snake__case"},
  };
  // Each case builds the full menu, since an item's key depends on the letters its neighbours have
  // taken.
  for (const Case& c : cases) {
    core::set_current_ui_language(c.language);
    TrayMenuInputs inputs;
    inputs.language = c.language;
    inputs.recording = c.recording;
    inputs.last_result = "snake_case";
    EXPECT_EQ(find(build_tray_menu(inputs), c.id).mnemonic, c.mnemonic)
        << c.language << " " << c.id;
  }
  // Each '_' is doubled by itself: one becomes two, and two in a row become four. `shown_and_key`
  // would turn the result back into "a_b__c" with no key.
  EXPECT_EQ(mnemonic_literal("a_b__c"), "a__b____c");
}

TEST_F(TrayMenuTest, LastResultPreview) {
  // Exactly 20 characters still fit and stay whole.
  EXPECT_EQ(last_result_preview("12345678901234567890"), "12345678901234567890");
  // 21 characters are too many: the first 20 are kept, the space that is now last is dropped, and
  // the dots follow the remaining 19.
  EXPECT_EQ(last_result_preview("1234567890123456789 x"), "1234567890123456789...");
  // The limit counts characters, not bytes: these are 19 ideographs, an ideographic space and one
  // more ideograph. The wide space at the cut is trimmed like an ordinary one.
  EXPECT_EQ(last_result_preview("一二三四五六七八九十一二三四五六七八九\u3000末"),
            "一二三四五六七八九十一二三四五六七八九...");
  TrayMenuInputs inputs;
  // An empty result is still a result: it can be pasted and has a preview entry, unlike the fresh
  // installation, which has no preview and a disabled paste item.
  inputs.last_result = "";
  const TrayMenu menu = build_tray_menu(inputs);
  EXPECT_TRUE(find(menu, "paste_last_result").enabled);
  EXPECT_EQ(find(menu, "preview").text, "");
  EXPECT_FALSE(find(menu, "preview").enabled);
}

// The title and the check are looked at separately. A region is ignored for "en-US" and "pt_BR"
// and letter case for "zh-cn", while the last two rows have a title but no checked choice.
TEST_F(TrayMenuTest, StoredTargetsSelectTheirChoices) {
  struct Case {
    std::string stored;
    std::string checked;
    std::string title;
  };
  const Case cases[] = {
      {"AUTO", "disable", "Google Translate (Off)"},
      {"", "disable", "Google Translate (Off)"},
      {"en-US", "en", "Google Translate (English)"},
      {"pt_BR", "pt", "Google Translate (Portuguese)"},
      {"zh-cn", "zh-CN", "Google Translate (Chinese (Simplified))"},
      {"zh_TW", "", "Google Translate (Chinese (Traditional))"},
      {"zh-Hans", "", "Google Translate (zh-Hans)"},
  };
  for (const Case& c : cases) {
    TrayMenuInputs inputs;
    inputs.translation_target = c.stored;
    // A copy, not a reference: the menu built here is gone at the end of the statement.
    const MenuEntry targets = find(build_tray_menu(inputs), "target_language");
    EXPECT_EQ(targets.text, c.title) << c.stored;
    std::string checked;
    for (const MenuEntry& entry : targets.children) {
      // 12 is the length of "target_lang_", so the bare code remains. The codes are appended
      // rather than assigned, so two checked choices would give a joined string and fail the
      // comparison.
      if (entry.chosen.value_or(false)) checked += entry.id.substr(12);
      EXPECT_TRUE(entry.chosen.has_value()) << entry.id;
    }
    EXPECT_EQ(checked, c.checked) << c.stored;
  }
}

}  // namespace
}  // namespace murmurpad::tray

namespace murmurpad::tray {
namespace {

// The local models are a choice only where a runtime for them is built in; otherwise their items
// say why they cannot be chosen.
TEST_F(TrayMenuTest, TheLocalModelsAreChosenOnlyWithTheirRuntime) {
  // The second value is the text and the on/off state in the form `outline` writes them, so one
  // string serves for both submenus.
  const std::pair<bool, std::string> cases[] = {
      {true, "Local Models|on"},
      {false, "Local Models (Not available in this build)|off"},
  };
  for (const auto& [available, shown] : cases) {
    TrayMenuInputs inputs;
    // With audio at hand the re-transcription item depends on the runtime alone; without it the
    // item could be off for another reason.
    inputs.last_audio_exists = true;
    inputs.local_available = available;
    const std::vector<std::string> lines = outline(build_tray_menu(inputs));
    // The provider's item is one of the provider choices, the re-transcription's a plain one.
    for (const std::string& line :
         {"  provider_select_local|( ) " + shown, "  retranscribe_local|" + shown}) {
      // The whole line must match, so indentation, check mark, text and state are tested together.
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
  }
}

}  // namespace
}  // namespace murmurpad::tray

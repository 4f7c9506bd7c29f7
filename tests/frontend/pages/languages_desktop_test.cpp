// The interface languages in the real application on a private desktop: every view of the main
// window, the settings tabs and the bubble shown in each of the seventeen languages, read back as
// the user sees them (no dictionary key, no empty label, no English left where the language has
// its own text).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "main_window_fixture.hpp"
#include "os/process.hpp"
#include "page_driver.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The seventeen codes of the pages' supported list, in groups of three: each group is one test
// with its own application, so that each stays within a minute.
const std::vector<std::vector<std::string>> kLanguageGroups = {
    {"en", "zh-Hans", "zh-Hant"}, {"ja", "ko", "fr"}, {"de", "es", "it"},
    {"pt", "ru", "nl"},           {"ar", "hi", "th"}, {"tr", "vi"}};

// The views whose texts all come from the dictionaries.
const std::set<std::string> kTranslatedViews = {"home",
                                                "vocabulary",
                                                "styles",
                                                "models",
                                                "notes",
                                                "transcribe-file",
                                                "settings general",
                                                "settings system",
                                                "settings privacy",
                                                "bubble"};

// Texts the pages show alike in every language: a local model's card names the languages it
// hears each in its own name, and the mouse keys' caps in the shortcut table read like the other
// key caps.
const std::set<std::string> kSameInEveryLanguage = {"English", "Mid", "Fwd"};

// A dictionary of the pages flattened to its dotted keys ("stats.daily_messages.3" for list
// entries).
using Messages = std::map<std::string, std::string>;

void flatten(const json& value, const std::string& key, Messages& out) {
  if (value.is_object()) {
    for (const auto& [name, inner] : value.items()) flatten(inner, key + "." + name, out);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      flatten(value[i], key + "." + std::to_string(i), out);
  } else if (value.is_string()) {
    out[key] = value.get<std::string>();
  }
}

// The dictionary of `code` as the pages are built from it: one file per namespace.
Messages dictionary(const std::string& code) {
  Messages messages;
  for (const auto& file : fs::directory_iterator(fs::path(testing::kPageDictionaries) / code)) {
    if (file.path().extension() != ".json") continue;
    flatten(json::parse(testing::read_file(file.path()).value_or("{}")),
            file.path().stem().string(), messages);
  }
  return messages;
}

// The English texts that must not show in `code`: those its dictionary translates and never uses
// itself. Texts with placeholders or markup never show as they stand, so they are left out.
std::set<std::string> untranslated_english(const Messages& english, const std::string& code) {
  const Messages own = dictionary(code);
  std::set<std::string> own_texts;
  for (const auto& [key, text] : own) own_texts.insert(text);
  std::set<std::string> english_only;
  for (const auto& [key, text] : english) {
    const auto translated = own.find(key);
    if (translated == own.end() || translated->second == text || own_texts.contains(text)) continue;
    if (text.find_first_of("{<") != std::string::npos) continue;
    english_only.insert(text);
  }
  return english_only;
}

// A page expression written over several lines, as the one line a request carries.
std::string one_line(std::string expression) {
  std::replace(expression.begin(), expression.end(), '\n', ' ');
  return expression;
}

// Installs in a page `__languageScan(root)`: the texts a user sees below `root` (text nodes of
// visible elements, the chosen entries of visible selects, placeholders of visible fields) and the
// visible labels that say nothing at all; plus `__until` to wait for a state and `__quiet`, which
// resolves once the document has not changed for `pause` ms (at most `bound` ms).
constexpr const char* kInstallScanner = R"JS((() => {
  const shown = (el) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  window.__shown = shown;
  window.__until = async (done, bound = 10000) => {
    const end = performance.now() + bound;
    while (!done()) {
      if (performance.now() > end) throw new Error('timed out waiting for ' + done);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  };
  window.__quiet = (pause = 150, bound = 1000) => new Promise((resolve) => {
    let timer;
    const done = () => { observer.disconnect(); clearTimeout(cap); resolve(); };
    const observer = new MutationObserver(() => { clearTimeout(timer); timer = setTimeout(done, pause); });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    timer = setTimeout(done, pause);
    const cap = setTimeout(done, bound);
  });
  window.__languageScan = (root) => {
    const texts = new Set();
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.data.trim();
      const parent = node.parentElement;
      if (!text || !parent || parent.closest('script, style')) continue;
      const option = parent.closest('option');
      if (option ? option.selected && shown(option.closest('select') ?? option) : shown(parent)) texts.add(text);
    }
    for (const field of root.querySelectorAll('[placeholder]')) {
      if (shown(field) && field.placeholder.trim()) texts.add(field.placeholder.trim());
    }
    const empty = [...root.querySelectorAll('button, label, h1, h2, h3, h4, legend, th, option')]
      .filter((el) => (el.tagName === 'OPTION' ? shown(el.closest('select') ?? el) : shown(el)))
      .filter((el) => !el.textContent.trim() && !el.getAttribute('aria-label') && !el.title)
      .filter((el) => !el.querySelector('svg, img, input, select, textarea, canvas'))
      .map((el) => el.outerHTML.slice(0, 160));
    return { texts: [...texts], empty };
  };
  return true;
})())JS";

// Opens each of `views` through the sidebar and scans the page once the view has settled.
std::string scan_views(std::initializer_list<const char*> views) {
  std::string list;
  for (const char* view : views) list += std::string(list.empty() ? "" : ", ") + json(view).dump();
  return "(async () => { const out = {}; for (const view of [" + list +
         "]) { document.querySelector(`[data-nav=\"${view}\"]`).click();"
         " await __until(() => document.querySelector(`[data-view=\"${view}\"]`)); await __quiet();"
         " out[view] = __languageScan(document.body); } return out; })()";
}

// Opens the settings dialog, scans each of its tabs and closes it again.
constexpr const char* kScanSettings = R"JS((async () => {
  const out = {};
  document.querySelector('[data-nav=settings]').click();
  await __until(() => document.querySelector('[data-settings-dialog]') && __shown(document.querySelector('[data-settings-dialog]')));
  for (const tab of ['general', 'system', 'privacy']) {
    document.querySelector(`[data-settings-tab-button="${tab}"]`).click();
    await __until(() => document.querySelector(`[data-settings-tab="${tab}"]`));
    await __quiet();
    out['settings ' + tab] = __languageScan(document.querySelector('[data-settings-dialog]'));
  }
  document.querySelector('[data-settings-close]').click();
  await __until(() => !document.querySelector('[data-settings-dialog]'));
  return out;
})())JS";

using LanguagesDesktop = testing::MainWindowFixture;

// What a scan found wrong, one line per text: a dictionary key, a record shown as text, an English
// text the language translates, or a label without any text.
std::string faults_of(const std::string& where, const json& scan,
                      const std::set<std::string>& english_only,
                      const std::set<std::string>& namespaces) {
  static const std::regex dotted_key(R"(^([A-Za-z_]+)(\.[A-Za-z0-9_-]+)+$)");
  std::string faults;
  for (const auto& item : scan.at("texts")) {
    const std::string text = item.get<std::string>();
    std::smatch key;
    if (std::regex_match(text, key, dotted_key) && namespaces.contains(key[1].str())) {
      faults += where + ": key \"" + text + "\"\n";
    } else if (text.find("[object Object]") != std::string::npos || text == "undefined") {
      faults += where + ": no text \"" + text + "\"\n";
    } else if (kTranslatedViews.contains(where) && english_only.contains(text) &&
               !kSameInEveryLanguage.contains(text)) {
      faults += where + ": English \"" + text + "\"\n";
    }
  }
  for (const auto& label : scan.at("empty"))
    faults += where + ": empty " + label.get<std::string>() + "\n";
  return faults;
}

class LanguageScanDesktop : public LanguagesDesktop,
                            public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(LanguageScanDesktop, EachLanguageShowsItsOwnTextsInEveryViewTheSettingsAndTheBubble) {
  const Messages english = dictionary("en");
  std::set<std::string> namespaces;
  for (const auto& [key, text] : english) namespaces.insert(key.substr(0, key.find('.')));

  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  ASSERT_EQ(page.settle("bubble", testing::kPageStarted, true, 30s), json({{"ok", true}}))
      << app.output();
  for (const char* window : {"main", "bubble"})
    ASSERT_EQ(page.script(window, one_line(kInstallScanner)), json({{"ok", true}}));

  for (const std::string& code : GetParam()) {
    SCOPED_TRACE(code);
    const std::set<std::string> english_only =
        code == "en" ? std::set<std::string>{} : untranslated_english(english, code);
    page.emit("ui-language-changed", {{"language", code}});
    for (const char* window : {"main", "bubble"}) {
      ASSERT_EQ(page.settle(window, "document.documentElement.lang", code), json({{"ok", code}}))
          << window;
    }
    // The bubble holding a result it could not type, with its actions.
    page.emit("clickable-bubble",
              {{"text", "Draft"}, {"reason", "not_editable"}, {"sessionId", "s1"}});
    ASSERT_EQ(
        page.settle("bubble", "!!document.querySelector('[data-pending-output] button')", true),
        json({{"ok", true}}));

    json scans = json::object();
    for (const std::string& request :
         {scan_views({"home", "vocabulary", "styles"}),
          scan_views({"transcribe-file", "notes", "models"}), one_line(kScanSettings)}) {
      const json answer = page.script("main", request);
      ASSERT_TRUE(answer.contains("ok")) << answer;
      scans.update(answer["ok"]);
    }
    const json bubble = page.script("bubble", "__languageScan(document.body)");
    ASSERT_TRUE(bubble.contains("ok")) << bubble;
    scans["bubble"] = bubble["ok"];

    std::string faults;
    for (const auto& [where, scan] : scans.items()) {
      EXPECT_FALSE(scan.at("texts").empty()) << where;
      faults += faults_of(where, scan, english_only, namespaces);
    }
    EXPECT_EQ(faults, "");
  }
  stop(app);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageScanDesktop, ::testing::ValuesIn(kLanguageGroups),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& group) {
                           std::string name = group.param.front() + "_to_" + group.param.back();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Columns [x0, x1) and rows [y0, y1) of a picture. Bounds below zero count from the right or bottom
// edge, and so do ends of zero (0 is the edge itself).
struct Region {
  int x0, x1, y0, y1;
};

// Share of the pixels of `region` within a small distance of the colour `rgb` ([r, g, b]).
double colour_share(const fs::path& png, const json& rgb, Region region) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (pixbuf == nullptr) return 0;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const auto at = [](int bound, int size, bool end) {
    return std::clamp(bound < 0 || (end && bound == 0) ? size + bound : bound, 0, size);
  };
  const int x0 = at(region.x0, width, false), x1 = at(region.x1, width, true);
  const int y0 = at(region.y0, height, false), y1 = at(region.y1, height, true);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  long matching = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - rgb[c].get<int>()) <= 6;
      matching += near ? 1 : 0;
    }
  }
  g_object_unref(pixbuf);
  const long total = long(x1 - x0) * long(y1 - y0);
  return total > 0 ? double(matching) / double(total) : 0;
}

// The [r, g, b] of a computed colour "rgb(r, g, b)" that a page expression answers.
json rgb_of(const json& answer) {
  const std::string text = answer.value("ok", json("")).get<std::string>();
  static const std::regex colour(R"(rgba?\((\d+), (\d+), (\d+))");
  std::smatch parts;
  if (!std::regex_search(text, parts, colour)) return json::array({-100, -100, -100});
  return json::array({std::stoi(parts[1]), std::stoi(parts[2]), std::stoi(parts[3])});
}

// Arabic turns the main window around: its sidebar stands at the right edge and the content at the
// left, and the language popover opens inside the window; English turns it back. Judged on a
// screenshot of the window: the outer columns of the sidebar show the page's background, the
// inner padding of the content its card colour.
TEST_F(LanguagesDesktop, ArabicPutsTheSidebarOnTheRightAndEnglishBringsItBack) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  const json background =
      rgb_of(page.script("main", "getComputedStyle(document.body).backgroundColor"));
  const json card = rgb_of(page.script(
      "main", "getComputedStyle(document.querySelector('[data-content]')).backgroundColor"));
  ASSERT_NE(background, card);
  const std::string window = page.main_window();
  ASSERT_FALSE(window.empty());

  // Below the header and clear of the card's rounded corners: the outer 8 columns at either edge
  // (the sidebar's own padding on one side, the content's 12 px margin on the other), and the
  // columns 16 to 32 from an edge (the content card's 24 px padding on the content's side, the
  // sidebar's entries on the other).
  const auto edge = [](bool right) {
    return right ? Region{-8, 0, 80, -40} : Region{0, 8, 80, -40};
  };
  const auto inside = [](bool right) {
    return right ? Region{-32, -16, 80, -40} : Region{16, 32, 80, -40};
  };
  struct Case {
    const char* language;
    const char* direction;
    bool sidebar_right;
  };
  for (const Case& turn : {Case{"ar", "rtl", true}, Case{"en", "ltr", false}}) {
    SCOPED_TRACE(turn.language);
    page.emit("ui-language-changed", {{"language", turn.language}});
    ASSERT_EQ(page.settle("main", "document.documentElement.dir", turn.direction),
              json({{"ok", turn.direction}}));

    const fs::path png =
        fs::current_path() / (std::string("languages-main-") + turn.language + ".png");
    const bool right = turn.sidebar_right;
    double sidebar_edge = 0, content_edge = 0, sidebar_card = 1, content_card = 0;
    testing::eventually(
        [&] {
          if (!desktop.screenshot(png, window)) return false;
          sidebar_edge = colour_share(png, background, edge(right));
          content_edge = colour_share(png, background, edge(!right));
          sidebar_card = colour_share(png, card, inside(right));
          content_card = colour_share(png, card, inside(!right));
          return sidebar_edge > 0.97 && content_edge > 0.97 && sidebar_card < 0.5 &&
                 content_card > 0.9;
        },
        15s, 200ms);
    EXPECT_GT(sidebar_edge, 0.97) << png;
    EXPECT_GT(content_edge, 0.97) << "the content's margin, " << png;
    EXPECT_LT(sidebar_card, 0.5) << png;
    EXPECT_GT(content_card, 0.9) << png;

    page.click("[data-language-settings]");
    EXPECT_EQ(
        page.settle("main",
                    "(() => { const r = "
                    "document.querySelector('[data-language-panel]')?.getBoundingClientRect();"
                    " return !!r && r.left >= 0 && r.right <= innerWidth; })()",
                    true),
        json({{"ok", true}}));
    page.click("[data-language-settings]");
    EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-language-panel]')", false),
              json({{"ok", false}}));
  }
  stop(app);
}

// Latin texts inside the Arabic pages keep their own direction: a note written in English ends
// with its exclamation mark on the right, not before its first word, and the greeting puts the
// Arabic comma before the user's name, which stands isolated from the sentence around it.
TEST_F(LanguagesDesktop, ArabicPagesKeepEmbeddedLatinTextsInTheirOwnDirection) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  page.emit("ui-language-changed", {{"language", "ar"}});
  ASSERT_EQ(page.settle("main", "document.documentElement.dir", "rtl"), json({{"ok", "rtl"}}));

  EXPECT_EQ(page.settle("main",
                        "(() => { const h = document.querySelector('[data-welcome-heading]');"
                        " return !!h && h.textContent.includes('،') && !h.textContent.includes(',')"
                        " && !!h.querySelector('bdi'); })()",
                        true),
            json({{"ok", true}}));

  // Notes an earlier version kept in local storage reach the back end when the view opens.
  const std::string notes = R"([{"id":"n-1","text":"Call Anna!","timestamp":1700000000000}])";
  page.script("main",
              "(localStorage.setItem('murmurpad_notes', " + json(notes).dump() + "), true)");
  page.click("[data-nav=notes]");
  // The left edges of the first and the last character of the note's text as laid out.
  const std::string edges = one_line(R"JS((() => {
    const text = document.querySelector('[data-note="n-1"] p')?.firstChild;
    if (!text || text.data !== 'Call Anna!') return null;
    const edge = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1);
      return r.getBoundingClientRect().left; };
    return edge(text.data.length - 1) > edge(0);
  })())JS");
  EXPECT_EQ(page.settle("main", edges, true), json({{"ok", true}}));
  stop(app);
}

// In the Arabic pages a prompt lays out each of its lines in the line's own direction: an English
// line starts at the left edge of the editor, an Arabic line at its right edge.
TEST_F(LanguagesDesktop, ThePromptEditorLaysOutEachLineInItsOwnDirection) {
  onboarded();
  testing::write_file(home.data_dir() / "ui_language.txt", "ar");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  ASSERT_EQ(page.settle("main", "document.documentElement.dir", "rtl"), json({{"ok", "rtl"}}));
  page.click("[data-nav=styles]");
  ASSERT_EQ(
      page.settle("main", "!!document.querySelector('[data-style-card] [data-style-edit]')", true),
      json({{"ok", true}}));
  page.click("[data-style-card] [data-style-edit]");
  // Whether the first character of each line stands at its line's start edge.
  const std::string starts = one_line(R"JS((() => {
    const editor = document.querySelector('[role=textbox][aria-multiline=true]');
    if (!editor) return null;
    editor.textContent = 'Role: editor\nاكتب النص بأسلوب رسمي';
    const text = editor.firstChild;
    const box = editor.getBoundingClientRect();
    const style = getComputedStyle(editor);
    const left = box.left + editor.clientLeft + parseFloat(style.paddingLeft);
    const right = box.left + editor.clientLeft + editor.clientWidth - parseFloat(style.paddingRight);
    const at = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1);
      return r.getBoundingClientRect(); };
    const arabic = text.data.indexOf('\n') + 1;
    return [Math.abs(at(0).left - left) < 3, Math.abs(at(arabic).right - right) < 3];
  })())JS");
  const json both = json::array({true, true});
  EXPECT_EQ(page.settle("main", starts, both), json({{"ok", both}}));
  stop(app);
}

// Vietnamese chosen in the sidebar's language popover is stored, reaches the bubble through the
// back end's announcement, and is the language of the next start, whose first-start overlay
// offers the seventeen languages in the picker's order.
TEST_F(LanguagesDesktop, VietnameseChosenInThePopoverIsStoredFollowedByTheBubbleAndKept) {
  const std::string home_label = dictionary("vi").at("navigation.home");
  onboarded();
  {
    testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
    testing::PageDriver page(app);
    wait_for_frame(app, page);
    ASSERT_EQ(page.settle("bubble", testing::kPageStarted, true, 30s), json({{"ok", true}}))
        << app.output();

    page.click("[data-language-settings]");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-ui-language]')", true),
              json({{"ok", true}}));
    EXPECT_EQ(page.script(
                  "main",
                  "(() => { const s = document.querySelector('[data-ui-language]'); s.value = 'vi';"
                  " s.dispatchEvent(new Event('change', { bubbles: true })); return s.value; })()"),
              json({{"ok", "vi"}}));

    EXPECT_TRUE(testing::eventually(
        [&] {
          return testing::read_file(home.data_dir() / "ui_language.txt")
              .value_or("")
              .starts_with("vi");
        },
        15s, 100ms))
        << testing::read_file(home.data_dir() / "ui_language.txt").value_or("(none)");
    EXPECT_TRUE(testing::eventually(
        [&] {
          return app.output().find("event ui-language-changed {\"language\":\"vi\"}") !=
                 std::string::npos;
        },
        15s, 100ms))
        << app.output();
    EXPECT_EQ(page.settle("bubble", "document.documentElement.lang", "vi"), json({{"ok", "vi"}}));
    EXPECT_EQ(page.settle("main", "document.querySelector('[data-nav=home]').textContent.trim()",
                          home_label),
              json({{"ok", home_label}}));
    stop(app);
  }

  // The next start, as on a machine where the first-start choice is still to be made.
  fs::remove(home.data_dir() / "onboarding_choice.json");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app-again.out");
  testing::PageDriver page(app);
  page.wait_until_ready();
  EXPECT_EQ(page.settle("main", "document.documentElement.lang", "vi"), json({{"ok", "vi"}}));
  EXPECT_EQ(page.settle("bubble", "document.documentElement.lang", "vi", 30s),
            json({{"ok", "vi"}}));
  EXPECT_EQ(
      page.settle("main", "document.querySelector('[data-onboarding-language]')?.value", "vi", 30s),
      json({{"ok", "vi"}}))
      << app.output();
  EXPECT_EQ(
      page.script(
          "main",
          "[...document.querySelectorAll('[data-onboarding-language] option:not([disabled])')]"
          ".map((o) => o.textContent.trim())"),
      json({{"ok",
             {"English", "中文 (简体)", "中文 (繁體)", "日本語", "한국어", "Français", "Español",
              "Deutsch", "Português", "Italiano", "Русский", "العربية", "हिन्दी", "ไทย",
              "Tiếng Việt", "Türkçe", "Nederlands"}}}));
  stop(app);
}

// The scripts the languages are written in, and the emoji the pages show beside texts (the
// streak's U+1F525), have a font on this machine, so that screenshots and users see glyphs, not
// boxes.
TEST(LanguageFonts, EveryScriptOfTheLanguagesHasAFont) {
  for (const char* pattern :
       {":lang=ja", ":lang=ko", ":lang=zh", ":lang=ar", ":lang=hi", ":lang=th", ":charset=1f525"}) {
    const auto fonts = os::run_process({"fc-list", pattern, "family"});
    ASSERT_TRUE(fonts && fonts->success()) << pattern;
    EXPECT_FALSE(fonts->stdout_data.empty()) << "no font for " << pattern;
  }
}

}  // namespace
}  // namespace murmurpad

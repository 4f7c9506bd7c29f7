// The main window as a screen reader and a reader with weak sight meet it: the accessibility tree
// the application puts on the desktop's accessibility bus names every action of a model card, of
// a history row and every drop-down of the shortcut table, and shows the onboarding overlay as a
// dialog; the model tags and the error texts keep a contrast of 4.5:1 in both themes.
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "main_window_fixture.hpp"
#include "page_driver.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"

// The accessibility library keeps a table of the applications it met for the life of the process,
// allocated through GLib, whose frames end the report there.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n";
}

namespace murmurpad {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// (role, name) of an accessible, as "push button: Copy".
using Entry = std::string;

std::string take(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

void walk(AtspiAccessible* node, int depth, std::set<Entry>& out) {
  if (node == nullptr || depth > 80 || out.size() > 50'000) return;
  out.insert(take(atspi_accessible_get_role_name(node, nullptr)) + ": " +
             take(atspi_accessible_get_name(node, nullptr)));
  const gint children = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    walk(child, depth + 1, out);
    if (child != nullptr) g_object_unref(child);
  }
}

// Every (role, name) of every application on the accessibility bus: the window's own widgets and
// the web page's content, which the web process serves.
std::set<Entry> accessibility_tree() {
  std::set<Entry> out;
  // The library learns of applications that came or went through signals on this thread's main
  // context, and keeps what it read before.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  atspi_accessible_clear_cache(desktop);
  walk(desktop, 0, out);
  g_object_unref(desktop);
  return out;
}

// Whether the tree comes to hold all of `wanted`; the missing ones are left in `wanted`, and
// `last` keeps the tree as last read.
bool tree_holds(std::set<Entry>& wanted, std::set<Entry>* last = nullptr) {
  testing::eventually(
      [&] {
        const std::set<Entry> tree = accessibility_tree();
        if (last != nullptr) *last = tree;
        std::erase_if(wanted, [&](const Entry& entry) { return tree.contains(entry); });
        return wanted.empty();
      },
      30s, 500ms);
  return wanted.empty();
}

// The entries of `tree` whose text holds `part`, to show what stands there instead.
std::set<Entry> holding(const std::set<Entry>& tree, const std::string& part) {
  std::set<Entry> out;
  for (const Entry& entry : tree)
    if (entry.find(part) != std::string::npos) out.insert(entry);
  return out;
}

std::string listed(const std::set<Entry>& entries) {
  std::string out;
  for (const Entry& entry : entries) out += "\n  " + entry;
  return out;
}

// A live region of the page as the accessibility bus shows it: its object path, which stays while
// its element lives, and its text.
struct LiveRegion {
  std::string path;
  std::string text;
};

// The text of `node` and of everything within it: a block's own text holds its inner blocks only
// as object replacement characters.
std::string deep_text(AtspiAccessible* node, int depth = 0) {
  std::string out;
  if (AtspiText* iface = atspi_accessible_get_text_iface(node); iface != nullptr) {
    out = take(
        atspi_text_get_text(iface, 0, atspi_text_get_character_count(iface, nullptr), nullptr));
    g_object_unref(iface);
  }
  for (std::size_t at; (at = out.find("\uFFFC")) != std::string::npos;) out.replace(at, 3, " ");
  const gint children = depth > 20 ? 0 : atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (child == nullptr) continue;
    out += " " + deep_text(child, depth + 1);
    g_object_unref(child);
  }
  return out;
}

void collect_polite(AtspiAccessible* node, int depth, std::vector<LiveRegion>& out) {
  if (node == nullptr || depth > 80 || out.size() > 5'000) return;
  GHashTable* attributes = atspi_accessible_get_attributes(node, nullptr);
  const bool polite =
      attributes != nullptr &&
      g_strcmp0(static_cast<const char*>(g_hash_table_lookup(attributes, "live")), "polite") == 0;
  if (attributes != nullptr) g_hash_table_unref(attributes);
  if (polite) out.push_back({ATSPI_OBJECT(node)->path, deep_text(node)});
  const gint children = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    collect_polite(child, depth + 1, out);
    if (child != nullptr) g_object_unref(child);
  }
}

// Every polite live region of every application on the bus.
std::vector<LiveRegion> polite_regions() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  atspi_accessible_clear_cache(desktop);
  std::vector<LiveRegion> out;
  collect_polite(desktop, 0, out);
  g_object_unref(desktop);
  return out;
}

std::string listed(const std::vector<LiveRegion>& regions) {
  std::string out;
  for (const LiveRegion& region : regions) out += "\n  " + region.path + " \"" + region.text + "\"";
  return out;
}

// Adds one history record ("Lunch at noon") and reloads the page until its row shows.
void add_record_and_reload(testing::AppProcess& app, testing::PageDriver& page) {
  ASSERT_EQ(
      page.script(
          "main",
          "window.__murmurpadProbe.call('add_test_history_record', {text: 'Lunch at noon',"
          " durationMs: 1500, language: 'en', model: 'whisper-large-v3'}).then((a) => a.status)"),
      json({{"ok", "ok"}}));
  page.script("main", "(window.__reloading = true, location.reload(), true)");
  ASSERT_EQ(page.settle("main", "!window.__reloading && !!document.querySelector('[data-record]')",
                        true, 40s),
            json({{"ok", true}}))
      << app.output();
}

// A desktop with an accessibility bus, which this process reads once the desktop runs.
class AccessibilityTreeDesktop : public testing::MainWindowFixture {
 protected:
  testing::DesktopSession& accessible_desktop =
      testing::shared_desktop({.accessibility_bus = true});
  int atspi = atspi_init();
};

// One application per test: the accessibility library of this process does not see a second one
// on the same bus.
TEST_F(AccessibilityTreeDesktop, TheOverlayCardsRowsAndShortcutTableNameEveryAction) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  page.wait_until_ready();

  // The first start's overlay is a dialog named by its heading.
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-onboarding=choice]')", true, 20s),
            json({{"ok", true}}));
  std::set<Entry> overlay{"dialog: Choose how Murmurpad runs"};
  std::set<Entry> tree;
  EXPECT_TRUE(tree_holds(overlay, &tree)) << "missing:" << listed(overlay);
  page.click("[data-onboarding-choice=cloud]");
  wait_for_frame(app, page);
  ASSERT_NO_FATAL_FAILURE(add_record_and_reload(app, page));

  // A history row: the transcript opens the editor; Copy and the menu are buttons of their own.
  std::set<Entry> row{"push button: Lunch at noon", "push button: Copy text"};
  EXPECT_TRUE(tree_holds(row, &tree))
      << "missing:" << listed(row) << "\nbuttons:" << listed(holding(tree, "button"));
  // The menu button is a button with a pop-up, whose role the web view names as it likes.
  EXPECT_FALSE(holding(tree, ": More actions").empty()) << listed(tree);

  // The model cards: each card's actions, and each provider's choice named by the provider.
  page.click("[data-nav=models]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-card=mistral]')", true),
            json({{"ok", true}}));
  std::set<Entry> cards{"push button: Test model",  "push button: API Key",
                        "push button: Download",    "radio button: Mistral",
                        "radio button: AssemblyAI", "push button: Groq (Whisper)"};
  EXPECT_TRUE(tree_holds(cards)) << "missing:" << listed(cards);

  // The shortcut table in the settings: every drop-down says what it chooses for which keys.
  page.click("[data-nav=settings]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-shortcut-mode]')", true),
            json({{"ok", true}}));
  std::set<Entry> table{"combo box: Activation for Ctrl + Alt + ␣ Space",
                        "combo box: Keys for Ctrl + Alt + ␣ Space",
                        "combo box: Styles for Ctrl + Alt + ␣ Space"};
  EXPECT_TRUE(tree_holds(table, &tree))
      << "missing:" << listed(table) << "\ndrop-downs:" << listed(holding(tree, "combo"));
  stop(app);
}

// Each of these runs in a process of its own, for the reason above.
using ScreenReaderNamesDesktop = AccessibilityTreeDesktop;

// Fields and buttons are named by what they are for, not by their placeholder or their looks.
TEST_F(ScreenReaderNamesDesktop, FieldsAndButtonsAreNamedInWords) {
  onboarded();
  const json stored = json::array({{{"id", "default-recording-shortcut"},
                                    {"keys", "Control+Option+Space"},
                                    {"mode", "single_or_long"},
                                    {"action", "Record"},
                                    {"enabled", true},
                                    {"is_default", true},
                                    {"order", 0}},
                                   {{"id", "second"},
                                    {"keys", "shift+k"},
                                    {"mode", "Toggle"},
                                    {"action", "Record"},
                                    {"enabled", false},
                                    {"is_default", false},
                                    {"order", 1}}});
  testing::write_file(home.data_dir() / "shortcuts.json", stored.dump());
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  ASSERT_NO_FATAL_FAILURE(add_record_and_reload(app, page));
  std::set<Entry> tree;

  // The transcript editor of a history row.
  page.click("[data-record-open]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-edit-text]')", true),
            json({{"ok", true}}));
  std::set<Entry> editor{"entry: Edit transcript"};
  EXPECT_TRUE(tree_holds(editor, &tree)) << listed(holding(tree, "entry"));
  page.script("main", "(dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})), true)");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-edit-text]')", false),
            json({{"ok", false}}));

  // The row is named by its time and its words; the sidebar's navigation by what it is.
  const json time = page.script("main", "document.querySelector('[data-record] bdi').textContent");
  ASSERT_TRUE(time["ok"].is_string()) << time;
  std::set<Entry> copy{"push button: Copy text"};
  EXPECT_TRUE(tree_holds(copy, &tree));
  const auto row = holding(tree, ": " + time["ok"].get<std::string>() + " Lunch at noon");
  EXPECT_FALSE(row.empty()) << "rows:" << listed(holding(tree, time["ok"].get<std::string>()));
  EXPECT_FALSE(holding(tree, ": Main navigation").empty()) << listed(holding(tree, "landmark"));
  EXPECT_FALSE(holding(tree, ": Daily streak: 0 days, ").empty()) << listed(holding(tree, "CPM"));

  const struct {
    const char* view;
    const char* ready;
    std::set<Entry> names;
  } views[] = {
      {"vocabulary", "[data-vocabulary-input]", {"entry: Hotwords", "entry: Text replacements"}},
      {"notes", "[data-note-input]", {"entry: New note"}},
      {"styles",
       "[data-style-card]",
       {"push button: Edit", "push button: Manage Apps: Personal messages"}},
  };
  for (const auto& v : views) {
    page.click(std::string("[data-nav=") + v.view + "]");
    ASSERT_EQ(page.settle("main", std::string("!!document.querySelector('") + v.ready + "')", true),
              json({{"ok", true}}))
        << v.view;
    std::set<Entry> wanted = v.names;
    EXPECT_TRUE(tree_holds(wanted, &tree))
        << v.view << " misses:" << listed(wanted) << "\nentries:" << listed(holding(tree, "entry"));
  }
  // The card's choice is a toggle of its own, named by the style and not by its Edit button.
  const json style = page.script("main", "document.querySelector('[data-style-name]').textContent");
  const auto toggles = holding(tree, "toggle button: " + style["ok"].get<std::string>());
  EXPECT_EQ(toggles.size(), 1u) << listed(holding(tree, "toggle"));
  for (const Entry& toggle : toggles) EXPECT_EQ(toggle.find("Edit"), std::string::npos) << toggle;

  // The prompt editor of a style.
  page.click("[data-style-card] [data-style-edit]");
  std::set<Entry> prompt{"entry: Prompt"};
  EXPECT_TRUE(tree_holds(prompt, &tree)) << listed(holding(tree, "entry"));
  page.click("[data-editor-back]");

  // The shortcut table: each delete button says which keys it deletes, the style drop-down
  // lists its styles under their kinds, and the capture field is named.
  page.click("[data-nav=settings]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-shortcut-delete]')", true),
            json({{"ok", true}}));
  const json keys = page.script(
      "main",
      "document.querySelector('[data-shortcut-keys=\"shift+k\"]').getAttribute('aria-label')"
      ".replace(/^Keys for /, '')");
  std::set<Entry> table{"push button: Delete " + keys["ok"].get<std::string>()};
  EXPECT_TRUE(tree_holds(table, &tree)) << listed(holding(tree, "Delete"));
  EXPECT_EQ(page.script("main",
                        "[...document.querySelector('[data-shortcut-style]')"
                        ".querySelectorAll('optgroup')].map((g) => g.label).slice(0, 2)"),
            json({{"ok", {"Personal", "Work"}}}));
  page.script("main",
              "(() => { const select = document.querySelector('[data-shortcut-keys=\"shift+k\"]');"
              " select.value = '__record__'; select.dispatchEvent(new Event('change',"
              " {bubbles: true})); return true; })()");
  std::set<Entry> capture{"entry: Keys"};
  EXPECT_TRUE(tree_holds(capture, &tree)) << listed(holding(tree, "entry"));
  stop(app);
}

using LiveRegionsDesktop = AccessibilityTreeDesktop;

// What a screen reader hears without looking: a dictation's start, its work and how it ended, in
// the bubble's polite region; the main window's messages, in its message area, which is on the
// bus before its messages, as a screen reader needs it.
TEST_F(LiveRegionsDesktop, ADictationAndThePagesMessagesAreAnnounced) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  ASSERT_EQ(page.settle("bubble", testing::kPageStarted, true, 40s), json({{"ok", true}}));
  std::vector<LiveRegion> before;
  ASSERT_TRUE(testing::eventually(
      [&] {
        before = polite_regions();
        return !before.empty();
      },
      30s, 500ms))
      << "no polite region in the main window";
  // The message area is one of them, empty.
  EXPECT_TRUE(std::ranges::any_of(before, [](const LiveRegion& region) {
    return region.text.find_first_not_of(' ') == std::string::npos;
  })) << listed(before);

  // The page's messages (a saved key, a file the app cannot take, an edited transcript) all go
  // through the one message area.
  ASSERT_NO_FATAL_FAILURE(add_record_and_reload(app, page));
  page.click("[data-record-open]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-edit-text]')", true),
            json({{"ok", true}}));
  page.script(
      "main",
      "(() => { const field = document.querySelector('[data-edit-text]');"
      " field.value = 'Lunch at one'; field.dispatchEvent(new Event('input', {bubbles: true}));"
      " return true; })()");
  page.click("[data-edit-save]");
  EXPECT_EQ(
      page.settle("main",
                  "document.querySelector('[data-toast-stack][role=status][aria-live=polite]')"
                  "?.textContent.trim() ?? null",
                  "Transcript updated"),
      json({{"ok", "Transcript updated"}}));

  // The bubble, last: it stays over the screen with its error. It shows only while it has
  // something to show, so it is read through its page.
  const std::string session = "0b6f0b3e-8c5e-4c8e-9f5a-1a2b3c4d5e6f";
  const std::string heard =
      "(() => { const e = document.querySelector('[role=status][aria-live=polite]"
      "[data-bubble-announcement]'); return e ? e.textContent : null; })()";
  page.emit("recording-started", {{"session_id", session}});
  EXPECT_EQ(page.settle("bubble", heard, "Recording"), json({{"ok", "Recording"}}));
  page.emit("recording-stopped", {{"session_id", session}, {"phase", "Transcribing"}});
  EXPECT_EQ(page.settle("bubble", heard, "Transcribing"), json({{"ok", "Transcribing"}}));
  page.emit("bubble-phase", {{"session_id", session}, {"phase", "Preparing"}});
  EXPECT_EQ(page.settle("bubble", heard, "Done"), json({{"ok", "Done"}}));
  const std::string failing = "5d7c1a52-93e4-4f0b-8b1e-2c3d4e5f6a7b";
  page.emit("recording-started", {{"session_id", failing}});
  page.emit("transcription-update", {{"session_id", failing},
                                     {"text", ""},
                                     {"is_final", true},
                                     {"error", "Network connection failed."}});
  EXPECT_EQ(page.settle("bubble", heard, "Failed: Network connection failed."),
            json({{"ok", "Failed: Network connection failed."}}));
  stop(app);
}

using ToolkitLanguageDesktop = AccessibilityTreeDesktop;

// In a German interface the file dialog is German: its title is the application's, its buttons
// and places the toolkit's own, which take the interface language the application started in.
TEST_F(ToolkitLanguageDesktop, TheFileDialogSpeaksTheInterfaceLanguage) {
  onboarded();
  testing::write_file(home.data_dir() / "ui_language.txt", "de");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  page.script("main", "window.__murmurpadProbe.call('plugin:window|show', {})");
  page.click("[data-nav=transcribe-file]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-drop-zone]')", true),
            json({{"ok", true}}));
  page.click("[data-drop-zone]");
  std::set<Entry> dialog{"file chooser: Datei öffnen", "push button: Abbrechen",
                         "push button: Öffnen", "label: Andere Orte"};
  std::set<Entry> tree;
  EXPECT_TRUE(tree_holds(dialog, &tree))
      << "missing:" << listed(dialog) << "\nbuttons:" << listed(holding(tree, "button"));
  EXPECT_TRUE(holding(tree, ": Cancel").empty()) << listed(holding(tree, ": Cancel"));
  stop(app);
}

// The contrast of each element `selector` matches with what lies behind it, as the page draws
// them: the text colour painted over the element's and its ancestors' backgrounds on a canvas,
// then the WCAG ratio of the two pixels. Answers [{text, ratio}]. The request takes one line.
std::string contrasts_of(const std::string& selector) {
  std::string script = R"((() => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const paint = canvas.getContext('2d', { willReadFrequently: true });
    const pixel = () => [...paint.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    const luminance = ([r, g, b]) => {
      const lin = (c) => (c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    return [...document.querySelectorAll()" +
                       json(selector).dump() + R"()].map((element) => {
      const layers = [];
      for (let at = element; at; at = at.parentElement) layers.unshift(getComputedStyle(at).backgroundColor);
      paint.fillStyle = getComputedStyle(document.body).backgroundColor;
      paint.fillRect(0, 0, 1, 1);
      for (const layer of layers) { paint.fillStyle = layer; paint.fillRect(0, 0, 1, 1); }
      const back = luminance(pixel());
      paint.fillStyle = getComputedStyle(element).color;
      paint.fillRect(0, 0, 1, 1);
      const front = luminance(pixel());
      const ratio = (Math.max(back, front) + 0.05) / (Math.min(back, front) + 0.05);
      return { text: element.textContent.trim(), ratio: Math.round(ratio * 100) / 100 };
    });
  })())";
  std::replace(script.begin(), script.end(), '\n', ' ');
  return script;
}

// Each measured text reads at 4.5:1 or better; the answer lists the ones that do not.
void expect_readable(const json& measured, const std::string& what) {
  ASSERT_TRUE(measured.contains("ok") && measured["ok"].is_array() && !measured["ok"].empty())
      << what << ": " << measured;
  for (const json& text : measured["ok"])
    EXPECT_GE(text["ratio"].get<double>(), 4.5) << what << ": " << text;
}

using ContrastDesktop = testing::MainWindowFixture;

TEST_F(ContrastDesktop, TagsAndErrorTextsReadInBothThemes) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  ASSERT_NO_FATAL_FAILURE(add_record_and_reload(app, page));

  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    // The header's theme button, as the user switches it.
    if (std::string(theme) == "dark") page.click("[data-theme-toggle]");
    ASSERT_EQ(page.settle("main", "document.documentElement.classList.contains('dark')",
                          std::string(theme) == "dark"),
              json({{"ok", std::string(theme) == "dark"}}));
    // The history editor refuses an empty transcript with an error under the field.
    page.click("[data-record-open]");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-edit-text]')", true),
              json({{"ok", true}}));
    page.script(
        "main",
        "(() => { const field = document.querySelector('[data-edit-text]'); field.value = '';"
        " field.dispatchEvent(new Event('input', {bubbles: true}));"
        " document.querySelector('[data-edit-save]').click(); return true; })()");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-edit-error]')", true),
              json({{"ok", true}}));
    expect_readable(page.script("main", contrasts_of("[data-edit-error]")), "the editor's error");
    page.script("main", "(dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})), true)");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-edit-error]')", false),
              json({{"ok", false}}));

    page.click("[data-nav=models]");
    ASSERT_EQ(page.settle("main", "document.querySelectorAll('[data-tag]').length > 5", true),
              json({{"ok", true}}));
    expect_readable(page.script("main", contrasts_of("[data-tag]")), "the model tags");
    page.click("[data-nav=home]");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-record-open]')", true),
              json({{"ok", true}}));
  }
  stop(app);
}

}  // namespace
}  // namespace murmurpad

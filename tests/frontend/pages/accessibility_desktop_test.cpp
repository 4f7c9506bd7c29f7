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

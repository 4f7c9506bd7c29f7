// The main window's dialogs and the onboarding overlay driven with the keyboard alone, as xdotool
// types into the real application: the focus moves into a dialog when it opens, Tab and Shift+Tab
// keep it inside, Escape closes the top dialog only, and the focus goes back to the button that
// opened it. The menus, the tab rows, the shortcut capture and the language panel answer the keys
// of their desktop counterparts, and every action that takes away what had the focus leaves it on
// a visible element.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "main_window_fixture.hpp"
#include "page_driver.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class DialogsKeyboardDesktop : public testing::MainWindowFixture {
 protected:
  std::optional<testing::AppProcess> app_;
  std::optional<testing::PageDriver> page_;

  // The application of a user past the first start, its frame shown.
  testing::PageDriver& start_onboarded() {
    onboarded();
    app_.emplace(testing::kAppTestHost, std::vector<std::string>{}, scratch.path() / "app.out");
    page_.emplace(*app_);
    wait_for_frame(*app_, *page_);
    return *page_;
  }

  // Whether the focused element lies inside the element `selector` names.
  static std::string focus_inside(const std::string& selector) {
    return "!!document.activeElement?.closest(" + json(selector).dump() + ")";
  }

  // Presses `key` once and waits until the page has seen it let go. The keyboard goes to the
  // window that has the focus, which the window manager gives the main window after a click in
  // its own time: the key waits for the page to have it.
  static void press(testing::PageDriver& page, const std::string& key) {
    ASSERT_EQ(page.settle("main", "document.hasFocus()", true), json({{"ok", true}}))
        << "the main window does not have the keyboard for " << key;
    page.script(
        "main",
        "(window.__released = 0, window.__countsReleases || (addEventListener('keyup', () =>"
        " window.__released++, true), window.__countsReleases = true))");
    testing::xdotool({"key", "--clearmodifiers", key});
    ASSERT_EQ(page.settle("main", "window.__released > 0", true), json({{"ok", true}})) << key;
  }

  // Walks the focus with Tab past the end of the dialog `selector` and back with Shift+Tab:
  // after every press the focus is still inside it.
  static void tab_stays_inside(testing::PageDriver& page, const std::string& selector) {
    const json count = page.script("main", "document.querySelector(" + json(selector).dump() +
                                               ").querySelectorAll('button:not([disabled]), "
                                               "select:not([disabled]), input:not([disabled]),"
                                               " textarea:not([disabled]), a[href]').length");
    ASSERT_TRUE(count["ok"].is_number()) << count;
    const int presses = count["ok"].get<int>() + 2;
    for (const char* key : {"Tab", "shift+Tab"}) {
      for (int i = 0; i < presses; ++i) {
        // A key the page never saw fails the test here, not once for every key left to press.
        ASSERT_NO_FATAL_FAILURE(press(page, key));
        ASSERT_EQ(page.script("main", focus_inside(selector)), json({{"ok", true}}))
            << key << " press " << i + 1 << " left " << selector << " for "
            << page.script("main", "document.activeElement?.outerHTML.slice(0, 120) ?? 'nothing'");
      }
    }
  }

  // Clicks `opener` with the pointer, so that it has the focus as the dialog opens.
  static void open_with(testing::PageDriver& page, const std::string& opener,
                        const std::string& dialog) {
    page.click(opener);
    ASSERT_EQ(page.settle("main", "!!document.querySelector(" + json(dialog).dump() + ")", true),
              json({{"ok", true}}))
        << dialog;
    EXPECT_EQ(page.settle("main", focus_inside(dialog), true), json({{"ok", true}}))
        << dialog << " took no focus";
  }

  // Where the focus is, as the user sees it: "visible", or why not ("nothing", "scrolled away"…).
  // A transparent control over its own drawing (the keys drop-down) shows its focus as a ring of
  // the element beneath it.
  static constexpr const char* kFocusSeen =
      "(() => { const e = document.activeElement; if (!e || e === document.body) return 'nothing';"
      " const r = e.getBoundingClientRect(); if (r.width === 0 || r.height === 0) return 'no box';"
      " if (r.bottom <= 0 || r.top >= innerHeight || r.right <= 0 || r.left >= innerWidth)"
      " return 'off screen';"
      " for (let p = e; p; p = p.parentElement) { const s = getComputedStyle(p);"
      " const stand = p === e && getComputedStyle(p.parentElement).boxShadow !== 'none';"
      " if (s.visibility === 'hidden' || (Number(s.opacity) === 0 && !stand)) return 'hidden';"
      " if (p !== e && /(auto|scroll|hidden)/.test(s.overflowY)) { const q = "
      "p.getBoundingClientRect();"
      " if (r.bottom <= q.top || r.top >= q.bottom) return 'scrolled away'; } }"
      " return 'visible'; })()";

  static json focused(testing::PageDriver& page) {
    return page.script("main", "document.activeElement?.outerHTML.slice(0, 160) ?? 'nothing'");
  }

  static void expect_focus_on(testing::PageDriver& page, const std::string& selector,
                              const std::string& after) {
    EXPECT_EQ(page.settle("main",
                          "!!document.activeElement?.matches(" + json(selector).dump() + ") && " +
                              kFocusSeen + " === 'visible'",
                          true),
              json({{"ok", true}}))
        << "after " << after << " the focus is not on a visible " << selector << " but on "
        << focused(page) << " (" << page.script("main", kFocusSeen) << ")";
  }

  static void expect_focus_back_on(testing::PageDriver& page, const std::string& opener) {
    EXPECT_EQ(
        page.settle(
            "main",
            "document.activeElement === document.querySelector(" + json(opener).dump() + ")", true),
        json({{"ok", true}}))
        << "the focus did not return to " << opener << " but went to "
        << page.script("main", "document.activeElement?.outerHTML.slice(0, 120) ?? 'nothing'");
  }
};

TEST_F(DialogsKeyboardDesktop, SettingsAndTheUpdateDialogAboveIt) {
  testing::HttpStandIn releases;
  testing::StandInReply manifest = testing::StandInReply::json(
      json{{"version", "9.9.9"},
           {"notes", "Faster start"},
           {"platforms", {{"linux-x86_64", {{"url", "https://dl.example.test/M.AppImage"}}}}}}
          .dump());
  manifest.headers.emplace_back("Access-Control-Allow-Origin", "*");
  releases.on("GET", "/releases/latest-linux.stable.json", manifest);
  releases.on("GET", "/releases/latest-linux.nightly.json", manifest);
  testing::ScopedEnv release_host{"MURMURPAD_UPDATE_MANIFEST_BASE_URL",
                                  releases.base_url() + "/releases"};
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);

  const std::string settings = "[data-settings-dialog] [role=dialog]";
  ASSERT_NO_FATAL_FAILURE(open_with(page, "[data-nav=settings]", settings));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, settings));

  const std::string update = "[data-update-dialog]";
  ASSERT_NO_FATAL_FAILURE(open_with(page, "[data-update-button]", update));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, update));

  // Escape closes the update dialog and leaves the settings open beneath it.
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-update-dialog]')", false),
            json({{"ok", false}}));
  EXPECT_EQ(page.script("main", "!!document.querySelector('[data-settings-dialog]')"),
            json({{"ok", true}}));
  expect_focus_back_on(page, "[data-update-button]");

  // The microphone dialog over the settings closes alone too.
  ASSERT_NO_FATAL_FAILURE(
      open_with(page, "[data-input-device]", "[data-device-dialog] [role=dialog]"));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, "[data-device-dialog] [role=dialog]"));
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-device-dialog]')", false),
            json({{"ok", false}}));
  EXPECT_EQ(page.script("main", "!!document.querySelector('[data-settings-dialog]')"),
            json({{"ok", true}}));
  expect_focus_back_on(page, "[data-input-device]");

  // A second Escape closes the settings.
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-settings-dialog]')", false),
            json({{"ok", false}}));
  expect_focus_back_on(page, "[data-nav=settings]");
  stop(app);
}

TEST_F(DialogsKeyboardDesktop,
       TheStatisticsSnapshotAndTheModelTestLeaveByEscapeOrTheirCloseButton) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);

  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-stats-pill]:not([disabled])')",
                        true, 20s),
            json({{"ok", true}}));
  ASSERT_NO_FATAL_FAILURE(open_with(page, "[data-stats-pill]", "[data-snapshot]"));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, "[data-snapshot]"));
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-snapshot]')", false),
            json({{"ok", false}}));
  expect_focus_back_on(page, "[data-stats-pill]");

  ASSERT_NO_FATAL_FAILURE(open_with(page, "[data-stats-pill]", "[data-snapshot]"));
  page.click("[data-snapshot-close]");
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-snapshot]')", false),
            json({{"ok", false}}));

  page.click("[data-nav=models]");
  const std::string test = "[data-card=groq] [data-action=test]";
  ASSERT_NO_FATAL_FAILURE(open_with(page, test, "[data-model-test]"));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, "[data-model-test]"));
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-model-test]')", false),
            json({{"ok", false}}));
  expect_focus_back_on(page, test);

  ASSERT_NO_FATAL_FAILURE(open_with(page, test, "[data-model-test]"));
  page.click("[data-model-test-close]");
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-model-test]')", false),
            json({{"ok", false}}));
  stop(app);
}

// The first start's choice has to be made: the overlay keeps the focus and Escape does not leave
// it.
TEST_F(DialogsKeyboardDesktop, TheOnboardingOverlayKeepsTheFocus) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  page.wait_until_ready();
  const std::string overlay = "[data-onboarding=choice]";
  ASSERT_EQ(page.settle("main", "!!document.querySelector('" + overlay + "')", true, 20s),
            json({{"ok", true}}))
      << app.output();
  EXPECT_EQ(page.script("main", "document.querySelector('" + overlay + "').getAttribute('role')"),
            json({{"ok", "dialog"}}));
  EXPECT_EQ(page.settle("main", focus_inside(overlay), true), json({{"ok", true}}));
  // The pointer rests on the overlay's heading so that the window has the keyboard.
  page.click(overlay + " h1");
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, overlay));
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.script("main",
                        "!!document.querySelector('" + overlay + "') && " + focus_inside(overlay)),
            json({{"ok", true}}));
  stop(app);
}

// The focused element's `data-*` attribute `name`, or null.
std::string focused_attribute(const std::string& name) {
  return "document.activeElement?.getAttribute(" + json(name).dump() + ") ?? null";
}

// A pop-up menu answers the keys of desktop menus: the focus starts on its first item, the arrows
// walk the items round, Home and End go to the ends, Return presses one, Escape closes the menu
// with the focus back on its button. The Help menu does so in the style editor too, and a
// history row's "…" menu alike.
TEST_F(DialogsKeyboardDesktop, TheHelpAndRowMenusAnswerTheArrowKeys) {
  testing::PageDriver& page = start_onboarded();
  page.click("[data-nav=help]");
  ASSERT_EQ(page.settle("main", "document.querySelectorAll('[data-help-entry]').length > 2", true),
            json({{"ok", true}}));
  const json entries = page.script(
      "main",
      "[...document.querySelectorAll('[data-help-entry]')].map((e) => e.dataset.helpEntry)");
  ASSERT_TRUE(entries["ok"].is_array()) << entries;
  ASSERT_EQ(page.settle("main", focused_attribute("data-help-entry"), entries["ok"][0]),
            json({{"ok", entries["ok"][0]}}))
      << "opened, the menu's first item has no focus: " << focused(page);
  const std::string entry = focused_attribute("data-help-entry");
  const struct {
    const char* key;
    json expected;
  } walk[] = {{"Down", entries["ok"][1]},
              {"End", entries["ok"].back()},
              {"Down", entries["ok"][0]},
              {"Up", entries["ok"].back()},
              {"Home", entries["ok"][0]}};
  for (const auto& step : walk) {
    ASSERT_NO_FATAL_FAILURE(press(page, step.key));
    EXPECT_EQ(page.script("main", entry), json({{"ok", step.expected}})) << step.key;
  }
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-help-menu]')", false),
            json({{"ok", false}}));
  expect_focus_on(page, "[data-nav=help]", "Escape in the Help menu");

  // In the style editor, which its card's Edit opens with the focus on its first field.
  page.click("[data-nav=styles]");
  page.click("[data-style-card] [data-style-edit]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-view=style-editor]')", true),
            json({{"ok", true}}));
  expect_focus_on(page, "[data-view=style-editor] [data-field=name]", "Edit on a style card");
  page.click("[data-nav=help]");
  ASSERT_EQ(page.settle("main", "!!document.activeElement?.matches('[data-help-entry]')", true),
            json({{"ok", true}}));
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-help-menu]')", false),
            json({{"ok", false}}))
      << "Escape did not close Help in the style editor";
  expect_focus_on(page, "[data-nav=help]", "Escape in the Help menu of the style editor");
  page.click("[data-editor-back]");

  // A history row's menu. The record has neither audio nor a polished text, so the walk over
  // its items is the Help menu's; the focus goes in and comes back alike.
  page.click("[data-nav=home]");
  ASSERT_EQ(page.script("main",
                        "window.__murmurpadProbe.call('add_test_history_record', {text: 'Lunch at"
                        " noon', durationMs: 1500, language: 'en', model: 'whisper-large-v3'})"
                        ".then((a) => a.status)"),
            json({{"ok", "ok"}}));
  page.script("main", "(window.__reloading = true, location.reload(), true)");
  ASSERT_EQ(page.settle("main", "!window.__reloading && !!document.querySelector('[data-record]')",
                        true, 40s),
            json({{"ok", true}}));
  page.click("[data-record-menu]");
  const std::string item =
      "[...document.querySelectorAll('[data-record-menu-items] [role=menuitem]:not(:disabled)')]"
      ".indexOf(document.activeElement)";
  EXPECT_EQ(page.settle("main", item, 0), json({{"ok", 0}})) << focused(page);
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-record-menu-items]')", false),
            json({{"ok", false}}));
  expect_focus_on(page, "[data-record-menu]", "Escape in a history row's menu");

  // Return presses the focused item: the last one deletes the record.
  page.click("[data-record-menu]");
  ASSERT_EQ(page.settle("main", item, 0), json({{"ok", 0}}));
  ASSERT_NO_FATAL_FAILURE(press(page, "End"));
  EXPECT_EQ(page.script("main", "document.activeElement?.hasAttribute('data-delete')"),
            json({{"ok", true}}))
      << focused(page);
  ASSERT_NO_FATAL_FAILURE(press(page, "Return"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-record]')", false),
            json({{"ok", false}}));
  stop(*app_);
}

// "Record shortcut…" keeps Escape and Tab for leaving, as desktop shortcut editors do: Tab moves
// on to the dialog's buttons without being recorded, Backspace clears the keys, Escape and Cancel
// close the dialog, and the focus lands on the row's keys again.
TEST_F(DialogsKeyboardDesktop, TheShortcutCaptureDialogLeavesByEscapeTabAndCancel) {
  testing::PageDriver& page = start_onboarded();
  page.click("[data-nav=settings]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-shortcut-keys]')", true),
            json({{"ok", true}}));
  const json keys = page.script("main",
                                "document.querySelector('[data-shortcut-keys]')"
                                ".getAttribute('data-shortcut-keys')");
  ASSERT_TRUE(keys["ok"].is_string()) << keys;
  const std::string row = "[data-shortcut-keys=\"" + keys["ok"].get<std::string>() + "\"]";
  const auto open_capture = [&] {
    page.script("main", "(() => { const select = document.querySelector(" + json(row).dump() +
                            "); select.focus(); select.value = '__record__';"
                            " select.dispatchEvent(new Event('change', {bubbles: true}));"
                            " return true; })()");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-capture-field]')", true),
              json({{"ok", true}}));
  };
  const std::string field = "document.querySelector('[data-capture-field]')?.value ?? null";

  ASSERT_NO_FATAL_FAILURE(open_capture());
  page.click("[data-capture-field]");
  ASSERT_NO_FATAL_FAILURE(press(page, "Tab"));
  EXPECT_EQ(page.script("main", field), json({{"ok", ""}})) << "Tab was recorded";
  EXPECT_EQ(page.script("main",
                        "!!document.activeElement?.closest('[data-shortcut-capture]') &&"
                        " document.activeElement.tagName === 'BUTTON'"),
            json({{"ok", true}}))
      << focused(page);
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-capture-field]')", false),
            json({{"ok", false}}))
      << "Escape did not close the dialog once Tab had left the field";
  expect_focus_on(page, row, "Escape in the capture dialog");

  // Backspace clears what was recorded, and the dialog listens again.
  ASSERT_NO_FATAL_FAILURE(open_capture());
  page.click("[data-capture-field]");
  ASSERT_NO_FATAL_FAILURE(press(page, "shift+k"));
  EXPECT_EQ(page.settle("main", field, "Shift+K"), json({{"ok", "Shift+K"}}));
  ASSERT_NO_FATAL_FAILURE(press(page, "BackSpace"));
  EXPECT_EQ(page.settle("main", field, ""), json({{"ok", ""}}));
  ASSERT_NO_FATAL_FAILURE(press(page, "shift+j"));
  EXPECT_EQ(page.settle("main", field, "Shift+J"), json({{"ok", "Shift+J"}}))
      << "the dialog did not listen again after Backspace";
  page.click("[data-shortcut-capture] button:not([data-capture-done])");
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-capture-field]')", false),
            json({{"ok", false}}));
  expect_focus_on(page, row, "Cancel in the capture dialog");
  stop(*app_);
}

// The model filters and the style tabs are each one stop of Tab: the arrow keys choose within the
// row, and Tab leaves it.
TEST_F(DialogsKeyboardDesktop, FilterChipsAndStyleTabsAreOneTabStopWithArrowKeys) {
  testing::PageDriver& page = start_onboarded();
  const struct {
    const char* view;
    const char* tab;
    const char* attribute;
  } rows[] = {{"models", "[data-filter]", "data-filter"},
              {"styles", "[data-style-tab]", "data-style-tab"}};
  for (const auto& c : rows) {
    SCOPED_TRACE(c.view);
    page.click(std::string("[data-nav=") + c.view + "]");
    const json names = page.settle(
        "main", std::string("[...document.querySelectorAll('") + c.tab + "')].length > 3", true);
    ASSERT_EQ(names, json({{"ok", true}}));
    const json all =
        page.script("main", std::string("[...document.querySelectorAll('") + c.tab +
                                "')].map((e) => e.getAttribute('" + c.attribute + "'))");
    EXPECT_EQ(page.script("main", std::string("[...document.querySelectorAll('") + c.tab +
                                      "')].filter((e) => e.tabIndex >= 0).length"),
              json({{"ok", 1}}))
        << "more than one Tab stop in the row";
    page.click(std::string(c.tab) + ":first-child");
    ASSERT_NO_FATAL_FAILURE(press(page, "Right"));
    const std::string second = all["ok"][1].get<std::string>();
    EXPECT_EQ(page.settle("main", focused_attribute(c.attribute), second), json({{"ok", second}}));
    EXPECT_EQ(page.settle("main",
                          std::string("document.querySelector('[") + c.attribute + "=\"" + second +
                              "\"]').getAttribute('aria-selected')",
                          "true"),
              json({{"ok", "true"}}));
    ASSERT_NO_FATAL_FAILURE(press(page, "End"));
    EXPECT_EQ(page.settle("main", focused_attribute(c.attribute), all["ok"].back()),
              json({{"ok", all["ok"].back()}}));
    ASSERT_NO_FATAL_FAILURE(press(page, "Tab"));
    EXPECT_EQ(
        page.script("main", std::string("!!document.activeElement?.matches('") + c.tab + "')"),
        json({{"ok", false}}))
        << "Tab stayed in the row: " << focused(page);
  }
  stop(*app_);
}

// The language panel closes when Tab carries the focus past it, so that it never covers the
// element that has the focus.
TEST_F(DialogsKeyboardDesktop, TheLanguagePanelClosesWhenTheFocusLeavesIt) {
  testing::PageDriver& page = start_onboarded();
  page.click("[data-language-settings]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-language-panel]')", true),
            json({{"ok", true}}));
  const json stops = page.script(
      "main", "document.querySelectorAll('[data-language-panel] select:not(:disabled)').length");
  ASSERT_TRUE(stops["ok"].is_number()) << stops;
  for (int i = 0; i <= stops["ok"].get<int>(); ++i) ASSERT_NO_FATAL_FAILURE(press(page, "Tab"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-language-panel]')", false),
            json({{"ok", false}}))
      << "the panel stayed open with the focus on " << focused(page);
  EXPECT_EQ(page.script("main", kFocusSeen), json({{"ok", "visible"}}));
  stop(*app_);
}

// After an action that closes or replaces what had the focus, the focus is on a visible element
// that says what comes next: the key field after the first start's cloud choice, the provider's
// name after its key was saved, the "Test model" button brought back into view.
TEST_F(DialogsKeyboardDesktop, TheFocusLandsWhereTheNextStepIs) {
  testing::HttpStandIn service;
  service.on("GET", "/openai/v1/models", testing::StandInReply::json(R"({"data":[]})"));
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  page.wait_until_ready();
  const std::string overlay = "[data-onboarding=choice]";
  ASSERT_EQ(page.settle("main", "!!document.querySelector('" + overlay + "')", true, 20s),
            json({{"ok", true}}))
      << app.output();
  page.click(overlay + " h1");
  page.script("main", "(document.querySelector('[data-onboarding-choice=cloud]').focus(), true)");
  ASSERT_NO_FATAL_FAILURE(press(page, "Return"));
  ASSERT_EQ(page.settle("main", "!!document.querySelector('" + overlay + "')", false, 20s),
            json({{"ok", false}}));
  expect_focus_on(page, "[data-field=api-key]", "the cloud choice");

  // "Test and Save" with a key the service takes: the panel closes, its provider keeps the focus.
  testing::xdotool({"type", "--delay", "5", "gsk_" + std::string(52, 'k')});
  ASSERT_EQ(page.settle("main", "document.querySelector('[data-field=api-key]').value.length", 56),
            json({{"ok", 56}}));
  const json provider = page.script(
      "main", "document.querySelector('[data-key-panel]').getAttribute('data-key-panel')");
  ASSERT_EQ(provider, json({{"ok", "groq"}}));
  page.click("[data-key-panel] [data-action=test-and-save]");
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-key-panel]')", false, 20s),
            json({{"ok", false}}))
      << page.script("main", "document.querySelector('[data-key-status]')?.textContent ?? null");
  expect_focus_on(page, "[data-card=groq] [data-card-name]", "Test and Save");

  // The provider's "Test model" button, scrolled out of view while its dialog was open.
  page.script("main", "(document.querySelector('[data-filter=all]').click(), true)");
  const std::string test = "[data-card=groq] [data-action=test]";
  ASSERT_EQ(page.settle("main", "!!document.querySelector('" + test + "')", true),
            json({{"ok", true}}));
  ASSERT_NO_FATAL_FAILURE(open_with(page, test, "[data-model-test]"));
  ASSERT_EQ(page.script("main",
                        "(() => { const list = document.querySelector('[data-content]');"
                        " list.scrollTop = list.scrollHeight;"
                        " return document.querySelector('" +
                            test +
                            "')"
                            ".getBoundingClientRect().bottom < list.getBoundingClientRect().top;"
                            " })()"),
            json({{"ok", true}}))
      << "the models page is too short to scroll the button away";
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-model-test]')", false),
            json({{"ok", false}}));
  expect_focus_on(page, test, "closing the model test");
  stop(app);
}

}  // namespace
}  // namespace murmurpad

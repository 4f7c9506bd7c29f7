// The contrast of the main window as a reader with weak sight meets it, measured on screenshots of
// the window in both themes, not on the style sheet: texts (primary buttons, the selected filter,
// links, placeholders, tags, descriptions) read at 4.5:1 against what is drawn behind them, and
// the focus ring and the selected settings entry stand out at 3:1.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "main_window_fixture.hpp"
#include "page_driver.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

struct Box {
  int x0, y0, x1, y1;
};

double luminance(std::uint32_t rgb) {
  const auto linear = [](double c) {
    c /= 255;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) +
         0.0722 * linear(rgb & 0xFF);
}

double ratio(std::uint32_t a, std::uint32_t b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How often each colour is drawn in `box` of a screenshot.
class Screenshot {
 public:
  explicit Screenshot(const fs::path& png)
      : pixbuf_(gdk_pixbuf_new_from_file(png.c_str(), nullptr)) {}
  ~Screenshot() {
    if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
  }
  Screenshot(const Screenshot&) = delete;
  Screenshot& operator=(const Screenshot&) = delete;

  bool loaded() const { return pixbuf_ != nullptr; }

  std::map<std::uint32_t, int> colours(Box box) const {
    std::map<std::uint32_t, int> out;
    const int width = gdk_pixbuf_get_width(pixbuf_), height = gdk_pixbuf_get_height(pixbuf_);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf_);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf_);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf_);
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, height); ++y) {
      for (int x = std::max(box.x0, 0); x < std::min(box.x1, width); ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        ++out[std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]];
      }
    }
    return out;
  }

  // The colour drawn most in `box`.
  std::uint32_t most(Box box) const {
    const auto all = colours(box);
    const auto top =
        std::ranges::max_element(all, {}, [](const auto& entry) { return entry.second; });
    return top == all.end() ? 0 : top->first;
  }

 private:
  GdkPixbuf* pixbuf_;
};

// A text over its background: the colour drawn most in the box is the background, the one of the
// greatest contrast to it (drawn at least twice, so that a stray pixel does not count) the text.
double text_contrast(const Screenshot& shot, Box box) {
  const std::uint32_t back = shot.most(box);
  double best = 1;
  for (const auto& [colour, count] : shot.colours(box))
    if (count >= 2) best = std::max(best, ratio(colour, back));
  return best;
}

std::string hex(std::uint32_t rgb) {
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", rgb);
  return out;
}

enum class Kind {
  kText,  // the text in the element against its background
  kFill,  // the element's background against the one of the element `around`
  kRing,  // the focus ring beside the element's start edge against what lies beyond it
};

struct Check {
  const char* what;
  const char* selector;
  Kind kind;
  double minimum;
  const char* around = nullptr;
};

class ContrastPixelsDesktop : public testing::MainWindowFixture {
 protected:
  // The box of the first element `selector` names, in the window's pixels.
  static Box box_of(testing::PageDriver& page, const std::string& selector) {
    const json at = page.script(
        "main", "(() => { const e = document.querySelector(" + json(selector).dump() +
                    "); if (!e) return null; e.scrollIntoView({block: 'nearest'});"
                    " const r = e.getBoundingClientRect(); return [Math.round(r.left),"
                    " Math.round(r.top), Math.round(r.right), Math.round(r.bottom)]; })()");
    EXPECT_TRUE(at["ok"].is_array()) << selector << ": " << at;
    if (!at["ok"].is_array()) return {0, 0, 0, 0};
    return {at["ok"][0].get<int>(), at["ok"][1].get<int>(), at["ok"][2].get<int>(),
            at["ok"][3].get<int>()};
  }

  // Measures each check on one screenshot of the window, taken once the page has drawn a frame.
  void measure(testing::PageDriver& page, const std::string& name,
               const std::vector<Check>& checks) {
    std::map<const Check*, Box> boxes;
    for (const Check& check : checks) boxes[&check] = box_of(page, check.selector);
    page.script("main",
                "new Promise((done) => requestAnimationFrame(() =>"
                " requestAnimationFrame(() => done(true))))");
    const fs::path png = fs::current_path() / ("contrast-" + name + ".png");
    ASSERT_TRUE(desktop.screenshot(png, page.main_window()));
    const Screenshot shot(png);
    ASSERT_TRUE(shot.loaded()) << png;
    for (const Check& check : checks) {
      const Box b = boxes[&check];
      double measured = 0;
      std::string seen;
      if (check.kind == Kind::kText) {
        measured = text_contrast(shot, b);
      } else if (check.kind == Kind::kFill) {
        const std::uint32_t fill = shot.most(b);
        const std::uint32_t beside = shot.most(box_of(page, check.around));
        measured = ratio(fill, beside);
        seen = hex(fill) + " on " + hex(beside);
      } else {
        // The ring stands 2 to 4 pixels outside the element; beyond it, what the page shows there.
        const std::uint32_t ring = shot.most({b.x0 - 4, b.y0 + 2, b.x0 - 2, b.y1 - 2});
        const std::uint32_t beyond = shot.most({b.x0 - 9, b.y0 + 2, b.x0 - 7, b.y1 - 2});
        measured = ratio(ring, beyond);
        seen = hex(ring) + " on " + hex(beyond);
      }
      EXPECT_GE(measured, check.minimum)
          << name << ": " << check.what << " " << seen << " in " << png;
    }
  }

  // Presses Tab with the focus on the element before `selector`, so that it takes the focus as
  // from the keyboard and shows its ring. The window manager hands the window the keyboard in its
  // own time: a Tab that went elsewhere is pressed again.
  static void tab_to(testing::PageDriver& page, const std::string& selector) {
    const std::string before =
        "(() => { const all = [...document.querySelectorAll('button, select, input, textarea,"
        " a[href], [tabindex]')].filter((e) => e.tabIndex >= 0); const at = all.indexOf("
        "document.querySelector(" +
        json(selector).dump() + ")); all[at - 1].focus(); return true; })()";
    const std::string there = "!!document.activeElement?.matches(" + json(selector).dump() + ")";
    EXPECT_TRUE(testing::eventually(
        [&] {
          page.script("main", before);
          if (page.settle("main", "document.hasFocus()", true) != json({{"ok", true}}))
            return false;
          testing::xdotool({"key", "--clearmodifiers", "Tab"});
          return page.settle("main", there, true, 2s) == json({{"ok", true}});
        },
        30s, 100ms))
        << selector << " has no focus, but "
        << page.script("main", "document.activeElement?.outerHTML.slice(0, 200) ?? null");
  }
};

TEST_F(ContrastPixelsDesktop, EveryViewReadsInBothThemes) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    if (theme == "dark") page.click("[data-theme-toggle]");
    ASSERT_EQ(
        page.settle("main", "document.documentElement.classList.contains('dark')", theme == "dark"),
        json({{"ok", theme == "dark"}}));

    page.click("[data-nav=models]");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-card=groq] [data-description]')",
                          true),
              json({{"ok", true}}));
    page.click("[data-filter=all]");
    ASSERT_NO_FATAL_FAILURE(tab_to(page, "[data-card=groq] [data-action=test]"));
    ASSERT_NO_FATAL_FAILURE(measure(
        page, "models-" + theme,
        {{"the header's Beta", "[data-beta]", Kind::kText, 4.5},
         {"the selected filter", "[data-filter][aria-selected=true]", Kind::kText, 4.5},
         {"a provider's description", "[data-card=groq] [data-description]", Kind::kText, 4.5},
         {"a model tag", "[data-card=groq] [data-tag]", Kind::kText, 4.5},
         {"the focus ring on a card", "[data-card=groq] [data-action=test]", Kind::kRing, 3.0}}));

    page.click("[data-nav=vocabulary]");
    ASSERT_EQ(page.settle("main", "document.querySelector('[data-vocabulary-input]')?.value", ""),
              json({{"ok", ""}}));
    ASSERT_NO_FATAL_FAILURE(
        measure(page, "vocabulary-" + theme,
                {{"the hotwords' placeholder", "[data-vocabulary-input]", Kind::kText, 4.5}}));

    page.click("[data-nav=styles]");
    page.click("[data-style-card] [data-style-edit]");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-editor-save]')", true),
              json({{"ok", true}}));
    ASSERT_NO_FATAL_FAILURE(
        measure(page, "style-editor-" + theme,
                {{"a primary button", "[data-editor-save]", Kind::kText, 4.5}}));
    page.click("[data-editor-back]");

    page.click("[data-nav=settings]");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-task-fixed]')", true),
              json({{"ok", true}}));
    ASSERT_NO_FATAL_FAILURE(tab_to(page, "[data-settings-tab-button]:not([aria-current])"));
    ASSERT_NO_FATAL_FAILURE(
        measure(page, "settings-" + theme,
                {{"the \"fixed\" tag", "[data-task-fixed]", Kind::kText, 4.5},
                 {"the selected entry", "[data-settings-tab-button][aria-current=page]",
                  Kind::kFill, 3.0, "[data-settings-sidebar]"},
                 {"the focus ring on the sidebar", "[data-settings-tab-button]:not([aria-current])",
                  Kind::kRing, 3.0}}));
    page.click("[data-settings-close]");
    ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-settings-dialog]')", false),
              json({{"ok", false}}));
  }
  stop(app);
}

}  // namespace
}  // namespace murmurpad

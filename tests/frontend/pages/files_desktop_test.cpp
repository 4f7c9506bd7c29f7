// The file views of the main window in the real application on a private desktop: files dragged
// in from another program, file transcription through the Groq stand-in, the vocabulary's
// autosave and the move of legacy notes.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "page_desktop_fixture.hpp"
#include "support/app_process.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string file_uri(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

class FilesDesktop : public testing::PageDesktopFixture {
 protected:
  // The main window is moved clear of the drag source (top left); answers the centre of its page
  // in root coordinates.
  std::pair<int, int> main_page_centre(testing::AppProcess& app) {
    script(app, "main",
           "window.__murmurpadProbe.call('plugin:window|set_position', {value: {Logical: {x: 320, y: 40}}})");
    json origin;
    wait_for(
        [&] {
          origin = script(app, "main",
                          "window.__murmurpadProbe.call('plugin:window|inner_position', {})"
                          ".then((r) => [r.data.x, r.data.y, innerWidth, innerHeight])");
          return origin.contains("ok") && origin["ok"].is_array() && origin["ok"][0].get<int>() >= 320;
        },
        10s);
    EXPECT_TRUE(origin.contains("ok")) << origin;
    if (!origin.contains("ok")) return {0, 0};
    const json& o = origin["ok"];
    return {o[0].get<int>() + o[2].get<int>() / 2, o[1].get<int>() + o[3].get<int>() / 2};
  }
};

TEST_F(FilesDesktop, FilesDraggedFromAnotherProgramReachThePageAsPaths) {
  const fs::path take = scratch.path() / "take one.wav";
  const fs::path notes = scratch.path() / "notes.txt";
  testing::write_file(take, "RIFF");
  testing::write_file(notes, "text");
  testing::AppProcess app(MURMURPAD_APP_TEST_HOST, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_EQ(script(app, "main",
                   "(window.__drops = [], Promise.all(['drag-enter', 'drag-leave', 'drop'].map((name) =>"
                   " window.__MURMURPAD__.listen(name, (m) => window.__drops.push([name, m.payload])))).then(() => true))"),
            json({{"ok", true}}));
  const auto [to_x, to_y] = main_page_centre(app);

  testing::AppProcess source(MURMURPAD_GTK_DRAG_SOURCE,
                             {file_uri(take), file_uri(notes), "https://example.org/page.html"},
                             scratch.path() / "source.out");
  std::string ready;
  ASSERT_TRUE(wait_for(
      [&] {
        ready = source.output();
        return ready.find('\n') != std::string::npos;
      },
      20s))
      << source.output();
  int from_x = 0;
  int from_y = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready %d %d", &from_x, &from_y), 2) << ready;

  testing::drag_with_pointer(from_x, from_y, to_x, to_y);

  // The page hears the drag arrive, then (GTK leaves before it drops) the paths of the local
  // files, decoded; the web address is no file and is left out.
  const json dropped = json::array({"drop", {{"paths", {take.string(), notes.string()}}}});
  EXPECT_EQ(settle(app, "main", "window.__drops[window.__drops.length - 1]", dropped),
            json({{"ok", dropped}}))
      << source.output();
  const json drops = script(app, "main", "window.__drops.map(([name]) => name)");
  EXPECT_EQ(drops, json({{"ok", {"drag-enter", "drag-leave", "drop"}}}));
  EXPECT_TRUE(wait_for([&] { return source.output().find("dropped") != std::string::npos; }, 5s))
      << "the drag source was not told the drop was taken";

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad

// Typing into a real Qt editor, which loads the whole key map again at each change of it
// (FeatherPad), read back from the file it saves.
#include <filesystem>

#include "output/output_desktop.hpp"
#include "output/text_injection.hpp"
#include "support/app_process.hpp"
#include "support/xdotool.hpp"

namespace murmurpad::output::testing {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::AppProcess;
using murmurpad::testing::read_file;
using murmurpad::testing::TempDir;
using murmurpad::testing::write_file;
using murmurpad::testing::xdotool;

TEST_F(OutputDesktop, ChineseArrivesExactlyInTheQtEditor) {
  TempDir scratch;
  const fs::path file = scratch.path() / "note.txt";
  write_file(file, "");
  AppProcess editor("/usr/bin/featherpad", {file.string()}, scratch.path() / "featherpad.out");
  auto front_window = platform::platform_factories().active_window();
  ASSERT_TRUE(eventually(
      [&] {
        auto front = front_window->frontmost_app_and_title();
        return front && front->app_name == "FeatherPad" &&
               front->window_title.find("note.txt") != std::string::npos;
      },
      30s, 100ms))
      << editor.output();
  const std::string text =
      "今天下午我们在会议室讨论了新版本的发布计划，大家都觉得时间有点紧张，需要加班。";
  run([&] {
    ASSERT_TRUE(type_text(text));
    // Saved once the last character is in, and again until the file holds it (the editor ends
    // the file with a line feed).
    EXPECT_TRUE(eventually(
        [&] {
          xdotool({"key", "ctrl+s"});
          return read_file(file) == text + "\n";
        },
        20s, 300ms))
        << "«" << read_file(file).value_or("?") << "»";
  });
}

}  // namespace
}  // namespace murmurpad::output::testing

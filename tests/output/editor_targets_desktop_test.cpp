// Typing into real editors: a word processor that falls behind the keys at each line break
// (LibreOffice Writer), read back over the accessibility bus, and a Qt editor that loads the
// whole key map again at each change of it (FeatherPad), read back from the file it saves.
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

// A profile of its own without the first start's dialogs.
constexpr std::string_view kWriterSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
)";

// The text of the focused element with the breaks a word processor reports as separators made
// line feeds; none while it cannot be read.
std::optional<std::string> focused_text() {
  auto value = platform::platform_factories().text_input()->focused_element_value();
  if (!value) return std::nullopt;
  std::string text = *value;
  for (std::string_view separator : {"\u2028", "\u2029"}) {
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator)) {
      text.replace(at, separator.size(), "\n");
    }
  }
  return text;
}

TEST_F(OutputDesktop, ALongDictationOfSeveralLinesArrivesInTheWordProcessorInOrder) {
  TempDir scratch;
  write_file(scratch.path() / "profile/user/registrymodifications.xcu", kWriterSettings);
  // The GTK plug-in, as on a GNOME desktop, puts the word processor on the accessibility bus.
  AppProcess writer(
      "/usr/bin/env",
      {"SAL_USE_VCLPLUGIN=gtk3", "/usr/bin/soffice", "--writer", "--norestore", "--nologo",
       "-env:UserInstallation=file://" + (scratch.path() / "profile").string()},
      scratch.path() / "writer.out");
  auto text_input = platform::platform_factories().text_input();
  ASSERT_TRUE(eventually(
      [&] {
        auto snapshot = text_input->focus_snapshot();
        return snapshot && snapshot->app_name == "paragraph" && snapshot->is_editable;
      },
      90s, 200ms))
      << "the document never had the focus\n"
      << writer.output();
  const std::string text =
      "The weather report for the mountains came in late this evening.\n"
      "It talks about the weather in the mountains where the snow falls early.\n"
      "Please read the notes in the right order before the meeting starts.\n"
      "We will meet at the station at nine and take the first train north.\n"
      "Bring warm clothes and enough water for the whole day on the trail.\n"
      "The guide will wait for us at the old bridge near the village.";
  ASSERT_GE(text.size(), 400u);
  run([&] {
    for (int round = 1; round <= 5; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(type_text(text));
      EXPECT_TRUE(eventually([&] { return focused_text() == text; }, 20s, 100ms))
          << "«" << focused_text().value_or("?") << "»";
      // Emptied for the next round.
      xdotool({"key", "ctrl+a", "BackSpace"});
      ASSERT_TRUE(eventually([&] { return focused_text() == ""; }, 20s, 100ms));
    }
  });
}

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

// Typing into real editors, read back from what they hold: a Qt editor, which loads the whole key
// map again at each change of it (FeatherPad), and a word processor, which lays out its page after
// each line break (LibreOffice Writer).
#include <filesystem>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "output/output_desktop.hpp"
#include "output/output_desktop_x11.hpp"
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

// Characters outside the layout share the spare keys two to a key, the second on the Shift level,
// and each change of the map has Qt load it again: the text arrives exactly with Caps Lock off and
// on, ß (whose capital has no keysym) included.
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
  // Each case its own text, so that the file saved for one cannot pass for the next; a case's
  // texts are typed one right after the other.
  struct Case {
    bool caps;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {false, {"今天下午我们在会议室讨论了新版本的发布计划，大家都觉得时间有点紧张，需要加班。"}},
      // The second text has only keys of the layout, and the editor the map the first left it:
      // it still knows that Caps Lock is on.
      {true, {"明天上午大家在小会议室继续讨论，Grüße an die Straße, Ñandú ñ.", " Done at Ten."}},
  };
  run([&] {
    for (const Case& c : cases) {
      set_caps_lock(c.caps);
      xdotool({"key", "ctrl+a", "Delete"});
      std::string typed;
      for (const std::string& text : c.texts) {
        ASSERT_TRUE(type_text(text));
        typed += text;
      }
      // Saved once the last character is in, and again until the file holds it (the editor ends
      // the file with a line feed).
      EXPECT_TRUE(eventually(
          [&] {
            xdotool({"key", "ctrl+s"});
            return read_file(file) == typed + "\n";
          },
          20s, 300ms))
          << "caps " << c.caps << ": «" << read_file(file).value_or("?") << "»";
    }
    set_caps_lock(false);
  });
}

// A profile of the word processor's own, without the first start's dialogs and with nothing
// that rewrites what is typed (word completion takes a Return of its own).
void write_writer_profile(const fs::path& profile) {
  const auto item = [](const std::string& path, const std::string& name, const std::string& value) {
    return "<item oor:path=\"" + path + "\"><prop oor:name=\"" + name +
           "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>\n";
  };
  fs::create_directories(profile / "user");
  write_file(profile / "user" / "registrymodifications.xcu",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
             "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
                 item("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false") +
                 item("/org.openoffice.Office.Common/Misc", "FirstRun", "false") +
                 item("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true") +
                 item("/org.openoffice.Office.Writer/AutoFunction/Completion", "Enable", "false") +
                 "</oor:items>\n");
}

// What the focused document holds, through the clipboard.
std::string document_text() {
  xdotool({"key", "ctrl+a"});
  xdotool({"key", "ctrl+c"});
  // A busy document may answer the clipboard's request late; a copy is asked for again.
  os::ProcessOptions options;
  options.timeout = std::chrono::seconds(5);
  auto copied = os::run_process({"xclip", "-o", "-selection", "clipboard"}, options);
  return copied && copied->success() ? copied->stdout_data : "(nothing copied)";
}

TEST_F(OutputDesktop, ADictationOfSeveralLinesArrivesInOrderInTheWordProcessor) {
  TempDir scratch;
  const fs::path profile = scratch.path() / "writer-profile";
  write_writer_profile(profile);
  // The word processor joins the accessibility bus, as it does on a user's desktop; this
  // process's own toolkit has started off it already.
  our_bridge_.reset();
  AppProcess writer(
      "/usr/bin/soffice",
      {"-env:UserInstallation=file://" + profile.string(), "--norestore", "--nologo", "--writer"},
      scratch.path() / "writer.out");
  auto front_window = platform::platform_factories().active_window();
  ASSERT_TRUE(eventually(
      [&] {
        auto front = front_window->frontmost_app_and_title();
        return front && front->window_title.find("Writer") != std::string::npos;
      },
      60s, 200ms))
      << writer.output();
  const std::string lines =
      "The meeting moved to Thursday at ten in the small room.\n"
      "Please bring the printed budget and the notes from March.\n"
      "We start with the road works, then the school garden.\n"
      "After that each group reports for five minutes at most.\n"
      "The minutes go out on Friday to everyone on the list.\n"
      "Questions before then reach me by mail or by phone.\n"
      "Thank you all, and see you there on time.";
  run([&] {
    // Typed once the document's page has the focus, as the output's own check sees it.
    auto text_input = platform::platform_factories().text_input();
    ASSERT_TRUE(eventually(
        [&] {
          auto snapshot = text_input->focus_snapshot();
          return snapshot && snapshot->can_output();
        },
        30s, 200ms))
        << "the document never had the focus";
    for (int round = 1; round <= 5; ++round) {
      // Each round's text is its own: the clipboard's copy of an earlier one cannot pass for it.
      const std::string text = "Round " + std::to_string(round) + " of the notes.\n" + lines;
      ASSERT_TRUE(type_text(text));
      std::string held;
      EXPECT_TRUE(eventually([&] { return (held = document_text()) == text; }, 10s, 300ms))
          << "round " << round << ": «" << held << "»";
      xdotool({"key", "ctrl+a", "Delete"});
    }
  });
}

}  // namespace
}  // namespace murmurpad::output::testing

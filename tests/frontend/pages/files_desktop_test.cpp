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
#include <thread>
#include <utility>
#include <vector>

#include "os/process.hpp"
#include "page_desktop_fixture.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

using testing::file_uri;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kGroqPath = "/openai/v1/audio/transcriptions";

void run_tool(const std::vector<std::string>& argv) {
  os::ProcessOptions options;
  options.timeout = std::chrono::seconds(60);
  auto result = os::run_process(argv, options);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->success()) << argv[0] << ": " << result->stderr_data;
}

class FilesDesktop : public testing::PageDesktopFixture {
 protected:
  // Opens a view through the main page's navigation; false when it did not open.
  bool open_view(testing::AppProcess& app, const std::string& view) {
    const std::string button = "document.querySelector('[data-nav=\"" + view + "\"]')";
    if (script(app, "main", "!!" + button) != json({{"ok", true}})) return false;
    script(app, "main", "(" + button + ".click(), true)");
    return settle(app, "main", "!!document.querySelector('[data-view=\"" + view + "\"]')", true) ==
           json({{"ok", true}});
  }

  // Drags the files (and any further URIs) from a drag source, another program, onto the middle
  // of the main page.
  void drop_files(testing::AppProcess& app, const std::vector<fs::path>& files,
                  std::vector<std::string> uris = {}) {
    const auto [to_x, to_y] = main_page_centre(app);
    for (const fs::path& file : files) uris.push_back(file_uri(file));
    testing::AppProcess source(testing::kGtkDragSource, uris, scratch.path() / "source.out");
    std::string ready;
    ASSERT_TRUE(wait_for(
        [&] {
          ready = source.output();
          return ready.find('\n') != std::string::npos;
        },
        20s));
    int from_x = 0;
    int from_y = 0;
    ASSERT_EQ(std::sscanf(ready.c_str(), "ready %d %d", &from_x, &from_y), 2) << ready;
    testing::drag_with_pointer(from_x, from_y, to_x, to_y);
    EXPECT_TRUE(wait_for([&] { return source.output().find("dropped") != std::string::npos; }, 5s))
        << "the drag source was not told the drop was taken";
  }

  // The main window is moved clear of the drag source (top left); answers the centre of its page
  // in root coordinates.
  std::pair<int, int> main_page_centre(testing::AppProcess& app) {
    script(app, "main",
           "window.__murmurpadProbe.call('plugin:window|set_position', {value: {Logical: {x: 320, "
           "y: 40}}})");
    json origin;
    wait_for(
        [&] {
          origin = script(app, "main",
                          "window.__murmurpadProbe.call('plugin:window|inner_position', {})"
                          ".then((r) => [r.data.x, r.data.y, innerWidth, innerHeight])");
          return origin.contains("ok") && origin["ok"].is_array() &&
                 origin["ok"][0].get<int>() >= 320;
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
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_EQ(
      script(app, "main",
             "(window.__drops = [], Promise.all(['drag-enter', 'drag-leave', 'drop'].map((name) =>"
             " window.__MURMURPAD__.listen(name, (m) => window.__drops.push([name, "
             "m.payload])))).then(() => true))"),
      json({{"ok", true}}));
  drop_files(app, {take, notes}, {"https://example.org/page.html"});

  // The page hears the drag arrive, then (GTK leaves before it drops) the paths of the local
  // files, decoded; the web address is no file and is left out.
  const json dropped = json::array({"drop", {{"paths", {take.string(), notes.string()}}}});
  EXPECT_EQ(settle(app, "main", "window.__drops[window.__drops.length - 1]", dropped),
            json({{"ok", dropped}}));
  const json drops = script(app, "main", "window.__drops.map(([name]) => name)");
  EXPECT_EQ(drops, json({{"ok", {"drag-enter", "drag-leave", "drop"}}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// Two files, one dropped from another program and one chosen in the file dialog, run one after
// the other through the Groq stand-in; the finished rows show the start of their text, a drop of
// a text file is refused, the subtitles read back in ffmpeg, and a task left running when the
// page went away runs again after a reload.
TEST_F(FilesDesktop, MediaFilesRunOneAtATimeThroughGroq) {
  testing::HttpStandIn groq;
  testing::ScopedEnv base_url{"MURMURPAD_GROQ_BASE_URL", groq.base_url()};
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk-test\n");
  const std::string reply =
      R"({"text":"Alpha one.\nBeta two.\nGamma three.\nDelta four.","segments":[)"
      R"({"start":0,"end":1.25,"text":"Alpha one."},{"start":1.25,"end":2.5,"text":"Beta two."}]})";
  groq.on("POST", kGroqPath, testing::StandInReply::json(reply));
  const fs::path wav = scratch.path() / "tone.wav";
  const fs::path mp4 = scratch.path() / "clip.mp4";
  const fs::path text = scratch.path() / "readme.txt";
  run_tool({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", wav.string(), "synth", "2.5", "sine",
            "440"});
  run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", "-c:a",
            "aac", "-y", mp4.string()});
  testing::write_file(text, "not media");

  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  script(app, "main", "window.__murmurpadProbe.call('plugin:window|show', {})");
  ASSERT_TRUE(open_view(app, "transcribe-file")) << app.output();
  // Samples how many rows run at once while the queue works.
  script(app, "main",
         "(window.__mostRunning = 0, setInterval(() => { window.__mostRunning = "
         "Math.max(window.__mostRunning,"
         " document.querySelectorAll('[data-task][data-status=processing]').length) }, 20), true)");

  drop_files(app, {wav});
  script(app, "main", "(document.querySelector('[data-drop-zone]').click(), true)");
  testing::choose_in_file_dialog("Open File", mp4.string());

  const std::string rows =
      "[...document.querySelectorAll('[data-task][data-status=completed] [data-preview]')]"
      ".map((row) => [...row.querySelectorAll('p')].map((line) => line.textContent))";
  const json three = json::array({"Alpha one.", "Beta two.", "Gamma three."});
  EXPECT_EQ(settle(app, "main", rows, json::array({three, three}), 40s),
            json({{"ok", json::array({three, three})}}))
      << app.output();
  EXPECT_EQ(groq.requests().size(), 2u);
  EXPECT_EQ(script(app, "main", "window.__mostRunning"), json({{"ok", 1}}));
  EXPECT_EQ(settle(app, "main",
                   "JSON.parse(localStorage.getItem('transcribe-file-history')).map((t) => t.fileName)",
                   {"tone.wav", "clip.mp4"}),
            json({{"ok", {"tone.wav", "clip.mp4"}}}));

  drop_files(app, {text});
  EXPECT_EQ(
      settle(app, "main", "document.body.innerText.includes('Unsupported file format')", true),
      json({{"ok", true}}));

  // The subtitles of the timed result, as the SRT download writes them, read back by ffmpeg.
  const fs::path srt = scratch.path() / "tone.srt";
  const json saved = script(
      app, "main",
      "(async () => { const task = JSON.parse(localStorage.getItem('transcribe-file-history'))[0];"
      " const srt = await window.__MURMURPAD__.invoke('convert_to_srt', {result: "
      "task.timedResult});"
      " return window.__murmurpadProbe.call('save_transcription_result', {filePath: " +
          json(srt.string()).dump() + ", content: srt}); })()");
  EXPECT_EQ(saved, json({{"ok", {{"status", "ok"}, {"data", nullptr}}}}));
  const fs::path back = scratch.path() / "back.srt";
  run_tool({"ffmpeg", "-v", "error", "-i", srt.string(), "-y", back.string()});
  const std::string subtitles = testing::read_file(back).value_or("");
  EXPECT_NE(subtitles.find("00:00:01,250 --> 00:00:02,500"), std::string::npos) << subtitles;
  EXPECT_NE(subtitles.find("Beta two."), std::string::npos) << subtitles;

  // A task stored while it ran starts again from the beginning after a reload.
  reload_page(app,
              "localStorage.setItem('transcribe-file-history', JSON.stringify([{id: "
              "'task_1_again', fileName: 'tone.wav',"
              " filePath: " +
                  json(wav.string()).dump() +
                  ", status: 'processing', modelId: 'groq:whisper-large-v3'}]))");
  EXPECT_EQ(
      settle(app, "main", "JSON.parse(localStorage.getItem('transcribe-file-history'))[0].status",
             "completed", 30s),
      json({{"ok", "completed"}}));
  EXPECT_EQ(groq.requests().size(), 3u);

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// Notes an earlier version kept in local storage move to the back end and their key goes; a move
// the back end refuses keeps the key for the next start.
TEST_F(FilesDesktop, LegacyNotesMoveToTheBackEndAndTheirKeyGoesOnlyThen) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  // A note without its text is refused by the back end.
  const std::string broken = R"([{"id":"n-broken","timestamp":1700000000000}])";
  script(app, "main",
         "(localStorage.setItem('murmurpad_notes', " + json(broken).dump() + "), true)");
  ASSERT_TRUE(open_view(app, "notes")) << app.output();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(script(app, "main", "localStorage.getItem('murmurpad_notes')"), json({{"ok", broken}}));

  const std::string legacy =
      R"([{"id":"n-1","text":"Buy milk","timestamp":1700000000000},{"id":"n-2","text":"Call Anna","timestamp":1700000100000}])";
  reload_page(app, "localStorage.setItem('murmurpad_notes', " + json(legacy).dump() + ")");
  ASSERT_TRUE(open_view(app, "notes"));
  EXPECT_EQ(settle(app, "main", "localStorage.getItem('murmurpad_notes')", nullptr),
            json({{"ok", nullptr}}));
  EXPECT_EQ(
      settle(app, "main",
             "[...document.querySelectorAll('[data-note]')].map((n) => n.dataset.note).sort()",
             json::array({"n-1", "n-2"})),
      json({{"ok", {"n-1", "n-2"}}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// The vocabulary typed on the page reaches vocabulary.txt three seconds after the last key, at
// once when the field is left, and a list over the limit shows the back end's refusal.
TEST_F(FilesDesktop, TypedVocabularyIsSavedAfterAPauseAndOnLeavingTheField) {
  // A user past the first start: the onboarding overlay would keep the keyboard to itself.
  testing::write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\"");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  script(app, "main", "window.__murmurpadProbe.call('plugin:window|show', {})");
  ASSERT_TRUE(open_view(app, "vocabulary")) << app.output();
  const fs::path stored = home.data_dir() / "vocabulary.txt";
  auto stored_text = [&] { return testing::read_file(stored).value_or(""); };
  testing::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Murmurpad$", "windowactivate",
                    "--sync", "%1"});
  script(app, "main", "(document.querySelector('[data-vocabulary-input]').focus(), true)");
  testing::xdotool({"type", "--delay", "40", "Kubernetes"});
  ASSERT_EQ(settle(app, "main", "document.querySelector('[data-vocabulary-input]').value",
                   "Kubernetes", 5s),
            json({{"ok", "Kubernetes"}}));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(stored_text().find("Kubernetes"), std::string::npos) << "saved before the pause ended";
  EXPECT_TRUE(wait_for([&] { return stored_text().find("Kubernetes") != std::string::npos; }, 3s))
      << stored_text();

  testing::xdotool({"key", "Return"});
  testing::xdotool({"type", "--delay", "40", "Murmurpad"});
  ASSERT_EQ(settle(app, "main", "document.querySelector('[data-vocabulary-input]').value",
                   "Kubernetes\nMurmurpad", 5s),
            json({{"ok", "Kubernetes\nMurmurpad"}}));
  script(app, "main", "(document.querySelector('[data-vocabulary-input]').blur(), true)");
  EXPECT_TRUE(
      wait_for([&] { return stored_text().find("Murmurpad") != std::string::npos; }, 1500ms))
      << stored_text();

  script(
      app, "main",
      "(() => { const area = document.querySelector('[data-vocabulary-input]');"
      " area.value = Array.from({length: 101}, (_, i) => 'word' + i).join('\\n');"
      " area.dispatchEvent(new Event('input', {bubbles: true})); area.blur(); return true; })()");
  const std::string refused =
      "❌ Failed to save vocabulary: Vocabulary cannot exceed 100 words (one per line)";
  EXPECT_EQ(
      settle(app, "main",
             "document.querySelector('[data-view=vocabulary] [data-status]')?.innerText ?? ''",
             refused),
      json({{"ok", refused}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// A reload a second after typing, long before the pause would save, still keeps the text: the
// page going away sends it.
TEST_F(FilesDesktop, VocabularyTypedJustBeforeAReloadIsKept) {
  // A user past the first start: the onboarding overlay would keep the keyboard to itself.
  testing::write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\"");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_TRUE(open_view(app, "vocabulary")) << app.output();
  const fs::path stored = home.data_dir() / "vocabulary.txt";
  testing::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Murmurpad$", "windowactivate",
                    "--sync", "%1"});
  script(app, "main", "(document.querySelector('[data-vocabulary-input]').focus(), true)");
  testing::xdotool({"type", "--delay", "40", "Grafana"});
  ASSERT_EQ(
      settle(app, "main", "document.querySelector('[data-vocabulary-input]').value", "Grafana", 5s),
      json({{"ok", "Grafana"}}));
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(testing::read_file(stored).value_or("").find("Grafana"), std::string::npos)
      << "saved before the reload";
  reload_page(app);

  EXPECT_TRUE(wait_for(
      [&] { return testing::read_file(stored).value_or("").find("Grafana") != std::string::npos; },
      10s))
      << testing::read_file(stored).value_or("(no file)");
  ASSERT_TRUE(open_view(app, "vocabulary"));
  EXPECT_EQ(
      settle(app, "main", "document.querySelector('[data-vocabulary-input]').value", "Grafana"),
      json({{"ok", "Grafana"}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad

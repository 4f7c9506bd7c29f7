// The dialog plug-in on a private desktop: this process runs the GTK main loop, a request shows
// its dialog, and xdotool plays the user (finds the dialog by its title, presses keys).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_answer.hpp"
#include "frontend/generated_context.hpp"
#include "host/plugin_registry.hpp"
#include "os/process.hpp"
#include "plugin_call.hpp"
#include "plugins/builtins.hpp"
#include "plugins/dialog.hpp"
#include "runtime/main_thread.hpp"
#include "support/desktop_session.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commands::CommandAnswer;
using nlohmann::json;
using testing::json_answer;

}  // namespace
}  // namespace murmurpad::plugins

// GTK's one-time allocations through fontconfig, which this process makes when it draws its
// dialogs (the desktop tests' child processes get the same from tests/support/lsan_desktop.supp).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace murmurpad::plugins {
namespace {

gboolean run_queue(gpointer) {
  runtime::run_main_queue();
  return G_SOURCE_REMOVE;
}

// One request in flight; counts its answers.
struct Call {
  std::atomic<int> answers{0};
  std::optional<CommandAnswer> answer;  // the first one, written on the main thread
};

bool xdotool(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "xdotool");
  os::ProcessOptions bounded;
  bounded.timeout = 10s;
  auto ran = os::run_process(argv, bounded);
  return ran && ran->success();
}

// Whether GTK has the toplevel titled `title` as its focused window (on the main thread).
bool gtk_focused(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  bool focused = false;
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* name = gtk_window_get_title(window);
    if (name != nullptr && title == name && gtk_window_is_active(window)) focused = true;
  }
  g_list_free(windows);
  return focused;
}

// Plays the user: finds the visible window titled `title`, activates it and, once GTK sees it
// focused (keys sent before that are lost), runs the xdotool `steps` on it.
bool drive(const std::string& title, const std::vector<std::string>& steps) {
  if (!xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$", "windowactivate",
                "--sync"})) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!runtime::query_on_main<bool>([title] { return gtk_focused(title); }).value_or(false)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return steps.empty() || xdotool(steps);
}

class DialogPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    runtime::install_main_thread(
        [] { g_idle_add_full(G_PRIORITY_DEFAULT, run_queue, nullptr, nullptr); });
    register_builtin_plugins(frontend::build_generated_context());
    register_dialog_plugin();
  }

  // Sends the request from the main window (which this process does not have: the dialog has no
  // parent) and runs the main loop until `user` (on its own thread) is done and the request has
  // its answer, or 15 seconds passed.
  std::shared_ptr<Call> call(const std::string& name, json args,
                             const std::function<void()>& user) {
    auto call = std::make_shared<Call>();
    commands::CommandRequest request{
        .name = name,
        .args = std::move(args),
        .window = "main",
        .reply = commands::CommandReply([call](CommandAnswer answer) {
          if (call->answers++ == 0) call->answer = std::move(answer);
        }),
    };
    EXPECT_TRUE(host::invoke_plugin(request));
    std::atomic<bool> user_done{false};
    std::thread acting([&] {
      user();
      user_done = true;
    });
    pump_until([&] { return user_done && call->answers > 0; }, 15s);
    // The user may still wait for the main loop (its own waits are bounded).
    pump_until([&] { return user_done.load(); }, 60s);
    acting.join();
    // Late or second answers would arrive now.
    pump_until(nullptr, 200ms);
    return call;
  }

  static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (done && done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static void expect_one_answer(const Call& call, const CommandAnswer& expected) {
    EXPECT_EQ(call.answers.load(), 1);
    ASSERT_TRUE(call.answer.has_value());
    EXPECT_EQ(*call.answer, expected);
  }

  murmurpad::testing::TempHome home;
  murmurpad::testing::DesktopSession desktop;
  // GTK's file chooser reads its settings through GSettings; kept in memory, this process opens no
  // dconf connection to the session bus, which ends the process when the bus goes away with the
  // test's desktop.
  murmurpad::testing::ScopedEnv settings_backend{"GSETTINGS_BACKEND", "memory"};
  murmurpad::testing::ScopedEnv local_files{"GIO_USE_VFS", "local"};
};

TEST_F(DialogPlugin, ConfirmAnswersTrueForReturnAndFalseForEscape) {
  const json args = {{"message", "Delete every record?"},
                     {"title", "Clear history"},
                     {"kind", "warning"},
                     {"okButtonLabel", "Delete"},
                     {"cancelButtonLabel", "Keep"}};
  auto accepted = call("plugin:dialog|confirm", args, [] {
    EXPECT_TRUE(drive("Clear history", {"key", "Return"}));
  });
  expect_one_answer(*accepted, commands::bool_answer(true));
  auto dismissed = call("plugin:dialog|confirm", args, [] {
    EXPECT_TRUE(drive("Clear history", {"key", "Escape"}));
  });
  expect_one_answer(*dismissed, commands::bool_answer(false));
}

TEST_F(DialogPlugin, AskClosedByTheWindowManagerAnswersNoOnce) {
  auto closed =
      call("plugin:dialog|ask", {{"message", "Download the update?"}, {"title", "Update"}}, [] {
        EXPECT_TRUE(drive("Update", {"key", "alt+F4"}));
      });
  expect_one_answer(*closed, commands::bool_answer(false));
}

TEST_F(DialogPlugin, ADialogDestroyedWithoutAResponseAnswersOnce) {
  auto destroyed =
      call("plugin:dialog|confirm", {{"message", "Quit?"}, {"title", "Going away"}}, [] {
        ASSERT_TRUE(drive("Going away", {}));
        // As when its parent window is closed: destroyed, no response.
        runtime::run_on_main([] {
          GList* windows = gtk_window_list_toplevels();
          for (GList* item = windows; item != nullptr; item = item->next) {
            if (GTK_IS_MESSAGE_DIALOG(item->data)) {
              gtk_widget_destroy(GTK_WIDGET(item->data));
            }
          }
          g_list_free(windows);
        });
      });
  expect_one_answer(*destroyed, commands::bool_answer(false));
}

TEST_F(DialogPlugin, MessageAnswersThePressedButton) {
  struct Row {
    json buttons;
    std::vector<std::string> keys;
    std::string expected;
  } rows[] = {
      {nullptr, {"key", "Return"}, "Ok"},
      {"OkCancel", {"key", "Escape"}, "Cancel"},
      {"YesNo", {"key", "Return"}, "Yes"},
      {"YesNo", {"key", "Escape"}, "No"},
      {{{"YesNoCancelCustom", {"Save", "Discard", "Back"}}}, {"key", "Return"}, "Save"},
      {{{"OkCustom", "Got it"}}, {"key", "Escape"}, "Got it"},
  };
  for (const Row& row : rows) {
    json args = {{"message", "Something happened"}, {"title", "Notice"}, {"kind", "error"}};
    if (!row.buttons.is_null()) args["buttons"] = row.buttons;
    auto pressed =
        call("plugin:dialog|message", args, [&row] { EXPECT_TRUE(drive("Notice", row.keys)); });
    expect_one_answer(*pressed, commands::string_to_json_response(row.expected));
  }
}

TEST_F(DialogPlugin, BadArgumentsAreRefusedWithoutADialog) {
  auto no_message = call("plugin:dialog|ask", {{"title", "x"}}, [] {});
  expect_one_answer(*no_message, commands::error_answer(
                                     "invalid args `message` for command `plugin:dialog|ask`: "
                                     "command plugin:dialog|ask missing required key message"));
  auto kind = call("plugin:dialog|confirm", {{"message", "x"}, {"kind", "fatal"}}, [] {});
  expect_one_answer(*kind, commands::error_answer(
                               "invalid args `kind` for command `plugin:dialog|confirm`: unknown "
                               "variant `fatal`, expected one of `info`, `warning`, `error`"));
  auto filters =
      call("plugin:dialog|open", {{"options", {{"filters", {{{"name", "Audio"}}}}}}}, [] {});
  expect_one_answer(
      *filters, commands::error_answer("invalid args `options` for command `plugin:dialog|open`: "
                                       "missing field `extensions`"));
}

TEST_F(DialogPlugin, SaveAnswersTheTypedNameInTheDefaultFolder) {
  const fs::path folder = home.path() / "Exports";
  fs::create_directories(folder);
  const json args = {{"options",
                      {{"title", "Export history"},
                       {"defaultPath", (folder / "history.csv").string()},
                       {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}}};
  auto saved = call("plugin:dialog|save", args, [] {
    EXPECT_TRUE(drive("Export history", {"key", "ctrl+a", "type", "week 12.csv"}));
    EXPECT_TRUE(drive("Export history", {"key", "Return"}));
  });
  expect_one_answer(*saved, commands::string_to_json_response((folder / "week 12.csv").string()));

  auto cancelled = call("plugin:dialog|save", args, [] {
    EXPECT_TRUE(drive("Export history", {"key", "Escape"}));
  });
  expect_one_answer(*cancelled, commands::null_answer());
}

TEST_F(DialogPlugin, OpenAnswersOnePathOrTheListOfPaths) {
  const fs::path folder = home.path() / "Recordings";
  for (const char* name : {"a.wav", "b.WAV", "notes.txt"}) {
    murmurpad::testing::write_file(folder / name, "x");
  }
  json args = {{"options",
                {{"title", "Transcribe files"},
                 {"defaultPath", (folder / "a.wav").string()},
                 {"filters", {{{"name", "Audio"}, {"extensions", {"wav"}}}}}}}};
  auto one = call("plugin:dialog|open", args, [] {
    EXPECT_TRUE(drive("Transcribe files", {"key", "Return"}));
  });
  expect_one_answer(*one, commands::string_to_json_response((folder / "a.wav").string()));

  // With the filter, ctrl+a selects the two sound files (either case) and not the notes.
  args["options"]["multiple"] = true;
  auto both = call("plugin:dialog|open", args, [] {
    EXPECT_TRUE(drive("Transcribe files", {"key", "ctrl+a", "sleep", "0.3", "key", "Return"}));
  });
  expect_one_answer(*both, json_answer({(folder / "a.wav").string(), (folder / "b.WAV").string()}));

  auto folders =
      call("plugin:dialog|open",
           {{"options",
             {{"title", "Pick a folder"}, {"directory", true}, {"defaultPath", folder.string()}}}},
           [] {
             EXPECT_TRUE(drive("Pick a folder", {"key", "Escape"}));
           });
  expect_one_answer(*folders, commands::null_answer());
}

}  // namespace
}  // namespace murmurpad::plugins

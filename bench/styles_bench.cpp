// The style matcher and the installed-application matching. A full fall-through of
// match_style_for_app (14 built-in styles, 146 default rules, two associations, an executable
// without a desktop entry, nothing matching) must stay under 1 ms; listing 500 desktop entries plus
// match_all_installed_presets under 100 ms. The commands get_all_available_apps and
// get_all_preset_app_names over those 500 entries and 200 discovered applications must answer in
// under 150 ms each, and get_app_icon answers a cached icon without loading an image.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/installed_apps.hpp"
#include "styles/style_commands.hpp"
#include "styles/style_matcher.hpp"
#include "styles/style_types.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::styles {
namespace {

namespace fs = std::filesystem;

class QuietLog : public log::Sink {
 public:
  void write(const log::Record&) override {}
};

void BM_MatchFallThrough(benchmark::State& state) {
  log::set_sink(std::make_shared<QuietLog>());
  const std::vector<Style> styles = builtin_styles();
  std::vector<StyleType> types = builtin_types_config();
  for (StyleType& t : types) t.default_style_id = std::string(builtin_default_style_id(t.id));
  const TypeApps apps{{SceneType::Work, {"Acme Chat", "Tracker"}}};
  FrontWindow window;
  window.app_name = "Gimp";
  window.title = "Untitled image - 1920x1080 - GNU Image Manipulation Program";
  window.focused_title = "Layer name";
  window.process_path = "/opt/gimp/bin/gimp";
  for (auto _ : state) {
    auto id = match_style_for_app(styles, types, window, apps);
    benchmark::DoNotOptimize(id);
  }
  log::set_sink(nullptr);
}
BENCHMARK(BM_MatchFallThrough)->Unit(benchmark::kMicrosecond);

// 500 entries in a private data directory, a few named like the presets; the rest unrelated.
void write_entries(const fs::path& dir) {
  const char* known[] = {"Slack",
                         "Telegram Desktop",
                         "Visual Studio Code",
                         "Thunderbird Mail",
                         "Xcode",
                         "Zoom Uninstaller",
                         "Notion",
                         "Kate",
                         "Konsole",
                         "Signal"};
  fs::create_directories(dir);
  for (int i = 0; i < 500; ++i) {
    const std::string name =
        i < 10 ? known[i] : "Utility Number " + std::to_string(i) + " Workbench";
    testing::write_file(dir / ("org.example.app" + std::to_string(i) + ".desktop"),
                        "[Desktop Entry]\nType=Application\nName=" + name +
                            "\nExec=/bin/true\nCategories=Utility;\n");
  }
}

// GLib reads the data directories once per process, so every run of the benchmark shares one.
struct EntryFixture {
  EntryFixture() : dirs("XDG_DATA_DIRS", (home.path() / "system").string()) {
    write_entries(home.path() / "system/applications");
  }
  testing::TempHome home;
  testing::ScopedEnv dirs;
};

void BM_ListAndMatchAllPresets(benchmark::State& state) {
  log::set_sink(std::make_shared<QuietLog>());
  static EntryFixture fixture;
  std::size_t listed = 0;
  for (auto _ : state) {
    auto installed = list_installed_apps();
    auto all = match_all_installed_presets();
    listed = installed->size();
    benchmark::DoNotOptimize(all);
  }
  state.counters["entries"] = static_cast<double>(listed);
  log::set_sink(nullptr);
}
BENCHMARK(BM_ListAndMatchAllPresets)->Unit(benchmark::kMillisecond);

// The fixture's entries, 200 discovered applications beside them and one cached icon, with the
// style commands registered.
struct CommandFixture {
  CommandFixture() {
    static const bool registered = (register_style_commands(), true);
    (void)registered;
    nlohmann::ordered_json discovered = nlohmann::ordered_json::object();
    for (int i = 0; i < 200; ++i) {
      const std::string path = "/opt/tools/tool" + std::to_string(i);
      discovered[path] = {{"name", "Tool " + std::to_string(i)},
                          {"process_path", path},
                          {"discovered_at", 1700000000 + i}};
    }
    testing::write_file(entries.home.data_dir() / "discovered_apps.json",
                        json::to_pretty(discovered));
    testing::write_file(entries.home.data_dir() / "app_icons/org.example.app3.png", "cached");
  }
  EntryFixture entries;
};

commands::CommandAnswer call(std::string_view name, commands::CommandArgs args = {}) {
  const commands::NamedBody* body = commands::find_body(name);
  auto answer = runtime::block_on(
      body->async_body(commands::AsyncCommandCall{name, "bench", std::move(args)}));
  return answer ? std::move(*answer) : commands::error_answer("the command did not finish");
}

void run_command(benchmark::State& state, std::string_view name) {
  log::set_sink(std::make_shared<QuietLog>());
  static CommandFixture fixture;
  for (auto _ : state) {
    commands::CommandAnswer answer = call(name);
    if (!answer.ok) state.SkipWithError(answer.json.c_str());
    benchmark::DoNotOptimize(answer);
  }
  log::set_sink(nullptr);
}

void BM_GetAllAvailableApps(benchmark::State& state) {
  run_command(state, "get_all_available_apps");
}
BENCHMARK(BM_GetAllAvailableApps)->Unit(benchmark::kMillisecond);

void BM_GetAllPresetAppNames(benchmark::State& state) {
  run_command(state, "get_all_preset_app_names");
}
BENCHMARK(BM_GetAllPresetAppNames)->Unit(benchmark::kMillisecond);

void BM_GetCachedAppIcon(benchmark::State& state) {
  log::set_sink(std::make_shared<QuietLog>());
  static CommandFixture fixture;
  for (auto _ : state) {
    commands::CommandArgs args;
    args.add("bundleId", std::string("org.example.app3"));
    commands::CommandAnswer answer = call("get_app_icon", std::move(args));
    if (answer.json != R"("app_icons/org.example.app3.png")") state.SkipWithError("not cached");
    benchmark::DoNotOptimize(answer);
  }
  log::set_sink(nullptr);
}
BENCHMARK(BM_GetCachedAppIcon)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurpad::styles

BENCHMARK_MAIN();

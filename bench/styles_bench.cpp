// The style matcher and the installed-application matching. A full fall-through of
// match_style_for_app (14 built-in styles, 146 default rules, two associations, an executable
// without a desktop entry, nothing matching) must stay under 1 ms; listing 500 desktop entries plus match_all_installed_presets under 100 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "log/log.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/installed_apps.hpp"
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
  const char* known[] = {"Slack", "Telegram Desktop", "Visual Studio Code", "Thunderbird Mail",
                         "Xcode", "Zoom Uninstaller", "Notion", "Kate", "Konsole", "Signal"};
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

}  // namespace
}  // namespace murmurpad::styles

BENCHMARK_MAIN();

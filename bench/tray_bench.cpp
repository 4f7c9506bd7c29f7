// The status item's drawing work: every picture rendered and PNG-encoded, one redraw's picture
// with its read of the monochrome setting, and one menu rebuild from the settings files.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "core/app_state.hpp"
#include "core/boolean_settings.hpp"
#include "frontend/window_icon.hpp"
#include "support/temp_home.hpp"
#include "tray/indicator_status_item.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_pictures.hpp"

namespace murmurpad::tray {
namespace {

const TrayImage& app_icon() {
  static const TrayImage icon = frontend::default_window_icon();
  return icon;
}

// The sixteen pictures: the dot twice, the busy figure at its ten phases, the idle icon in
// colour and grey, each with and without the badge.
void AllTrayPicturesRenderedAndEncoded(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    auto encode = [&](const TrayImage& image) { bytes += encode_tray_png(image)->size(); };
    encode(render_recording_dot(0.0F));
    encode(render_recording_dot(1.0F));
    float phase = 0.0F;
    for (int i = 0; i < 10; ++i, phase += 0.1F)
      encode(render_busy_frame((phase + phase) * 3.1415927F));
    for (bool grey : {false, true}) {
      for (bool badge : {false, true})
        encode(choose_tray_picture(TrayIconRequest{}, grey, badge, app_icon()));
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(AllTrayPicturesRenderedAndEncoded)->Unit(benchmark::kMillisecond);

// A redraw's work before the status item: the setting read under its file lock and the picture.
void RedrawPictureWithMonochromeRead(benchmark::State& state) {
  testing::TempDir dir;
  for (auto _ : state) {
    const bool grey =
        core::read_boolean_setting(dir.path(), core::BooleanSetting::monochrome_tray_icon)
            .value_or(false);
    benchmark::DoNotOptimize(choose_tray_picture(TrayIconRequest{}, grey, true, app_icon()));
  }
}
BENCHMARK(RedrawPictureWithMonochromeRead)->Unit(benchmark::kMicrosecond);

// The menu's inputs read from an empty home, its entries built and turned into a GTK menu.
void RebuildTrayMenu(benchmark::State& state) {
  testing::TempHome home;
  const core::AppState app = core::create_app_state(nullptr);
  const bool native = gtk_init_check(nullptr, nullptr);
  for (auto _ : state) {
    const TrayMenu menu = build_tray_menu(read_tray_menu_inputs(app, false));
    if (native) benchmark::DoNotOptimize(make_native_menu(menu, [](std::string) {}));
    benchmark::DoNotOptimize(menu.size());
  }
  state.SetLabel(native ? "with the GTK menu" : "entries only (no display)");
}
BENCHMARK(RebuildTrayMenu)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurpad::tray

BENCHMARK_MAIN();

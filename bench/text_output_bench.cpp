// Text output on a private desktop (Xvfb, openbox, session and accessibility buses) with the GTK
// text target focused:
// - the cost of typing one character beyond the 2 ms pause between characters, for a character
//   of the layout and for characters typed through lent keycodes: under 1 ms (a text with more
//   distinct characters than spare keycodes waits for keycodes to settle; measured apart);
// - the same two costs through the virtual keyboard of a private sway into foot: no more than
//   XTest's per character;
// - a focus snapshot of the target over the accessibility bus: median under 30 ms;
// - a text of 200 and one of 2,000 characters of the layout typed into the text view, the time
//   to send its keys (the view then checked to hold it), against `xdotool type --delay 2` typing
//   the same text into the same view in the same run (counter "ratio"): within 1.1 times
//   xdotool's time;
// - 38 Chinese characters typed into a Qt editor (FeatherPad) and a GTK one (Mousepad), from the
//   first key until the file the editor saves holds them: the Qt editor within 1.5 times the GTK
//   editor's time (counter ratio).
// The benchmarks run on a thread of their own while the main thread turns the GTK main loop,
// which the accessibility calls need.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/keyboard_simulator.hpp"
#include "log/log.hpp"
#include "os/process.hpp"
#include "output/text_injection.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/wayland/wayland_keyboard_simulator.hpp"
#include "platform/linux/x11/x11_keyboard_simulator.hpp"
#include "platform/platform_factories.hpp"
#include "platform/text_input.hpp"
#include "support/app_process.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_main_loop.hpp"
#include "support/gtk_text_target.hpp"
#include "support/sway_session.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;

testing::GtkTextTarget* target = nullptr;

std::unique_ptr<input::KeyboardSimulator> simulator() {
  auto keys = input::create_keyboard_simulator();
  if (!keys) {
    std::fprintf(stderr, "no keyboard simulator: %s\n", keys.error().c_str());
    std::abort();
  }
  return std::move(*keys);
}

// Each character of `text`, in its UTF-8 form.
std::vector<std::string> characters_of(std::string_view text) {
  std::vector<std::string> characters;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    (void)unicode::decode_next(text, pos);
    characters.emplace_back(text.substr(start, pos - start));
  }
  return characters;
}

// One character an iteration, cycling through `text`; the view is emptied (untimed) now and
// then so that the target's work per character stays the same.
void type_characters(benchmark::State& state, std::string_view text) {
  auto keys = simulator();
  const std::vector<std::string> characters = characters_of(text);
  std::size_t next = 0;
  for (auto _ : state) {
    if (auto typed = keys->enter_text(characters[next]); !typed) {
      state.SkipWithError(typed.error().c_str());
      break;
    }
    if (++next == characters.size()) {
      next = 0;
      state.PauseTiming();
      keys->end_text_entry();
      (void)target->set_text("view", "");
      state.ResumeTiming();
    }
  }
  keys->end_text_entry();
  state.SetItemsProcessed(state.iterations());
}

void BM_TypeLayoutCharacter(benchmark::State& state) {
  type_characters(state, "the quick brown fox jumps over the lazy dog THE QUICK BROWN FOX");
}
BENCHMARK(BM_TypeLayoutCharacter)->Unit(benchmark::kMillisecond)->Iterations(640);

// Fewer distinct characters than the keyboard map has spare keycodes: each is lent once.
void BM_TypeLentCharacter(benchmark::State& state) {
  type_characters(state, "语音输入法把说话的声音转换成文字😀");
}
BENCHMARK(BM_TypeLentCharacter)->Unit(benchmark::kMillisecond)->Iterations(640);

// More distinct characters than spare keycodes: keycodes are taken back and lent again within
// one text, each no sooner than the settle time after it was last typed.
void BM_TypeLentCharacterBeyondTheSpareKeys(benchmark::State& state) {
  type_characters(state,
                  "语音输入法把说话的声音转换成文字然后输入到当前的应用程序里面用户可以随时开始"
                  "和结束录音识别结果经过清理和润色之后再发送出去😀ßéñü");
}
BENCHMARK(BM_TypeLentCharacterBeyondTheSpareKeys)->Unit(benchmark::kMillisecond)->Iterations(640);

// The same through the virtual keyboard of a wlroots compositor (a private sway, headless) into
// foot, whose shell reads the keys raw: the characters of its first keymap, and characters the
// keymap is grown for (each new one uploads the keymap again). No slower than XTest's rows.
void type_characters_under_sway(benchmark::State& state, std::string_view text) {
  testing::TempDir scratch;
  testing::SwaySession sway;
  testing::AppProcess foot("/usr/bin/foot", {"sh", "-c", "stty raw -echo; exec cat > /dev/null"},
                           scratch.path() / "foot.out");
  if (!testing::eventually([&] { return sway.focused_app() == "foot"; }, 30s, 50ms)) {
    state.SkipWithError("foot never had the focus");
    return;
  }
  auto keys = platform::wayland::create_wayland_keyboard_simulator();
  if (!keys) {
    state.SkipWithError(keys.error().c_str());
    return;
  }
  if (auto claimed = (*keys)->release_held_modifiers(); !claimed) {
    state.SkipWithError(claimed.error().c_str());
    return;
  }
  const std::vector<std::string> characters = characters_of(text);
  std::size_t next = 0;
  for (auto _ : state) {
    if (auto typed = (*keys)->enter_text(characters[next]); !typed) {
      state.SkipWithError(typed.error().c_str());
      break;
    }
    next = (next + 1) % characters.size();
  }
  (*keys)->end_text_entry();
}

void BM_TypeLayoutCharacterUnderSway(benchmark::State& state) {
  type_characters_under_sway(state,
                             "the quick brown fox jumps over the lazy dog THE QUICK BROWN FOX");
}
BENCHMARK(BM_TypeLayoutCharacterUnderSway)->Unit(benchmark::kMillisecond)->Iterations(640);

void BM_TypeGrownKeymapCharacterUnderSway(benchmark::State& state) {
  type_characters_under_sway(state, "语音输入法把说话的声音转换成文字😀");
}
BENCHMARK(BM_TypeGrownKeymapCharacterUnderSway)->Unit(benchmark::kMillisecond)->Iterations(640);

// A text of `length` characters of the layout: words of a sentence, cased and uncased.
std::string layout_text(std::size_t length) {
  constexpr std::string_view kWords = "The quick brown fox jumps over the lazy dog, 42 times. ";
  std::string text;
  while (text.size() < length) text += kWords;
  text.resize(length);
  if (text.back() == ' ') text.back() = '.';
  return text;
}

// Milliseconds `type` took to send `text` (xdotool too ends once its keys are sent, without
// waiting for the application); negative when the view did not then receive the whole text.
template <typename Type>
double milliseconds_to_send(const std::string& text, Type type) {
  (void)target->set_text("view", "");
  const auto start = std::chrono::steady_clock::now();
  type();
  const double took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const bool arrived = testing::eventually([&] { return target->text("view") == text; }, 60s, 50ms);
  if (!arrived) {
    std::fprintf(stderr, "the view holds: %s\n", target->text("view").value_or("?").c_str());
  }
  return arrived ? took : -1;
}

void BM_TypeTextAgainstXdotool(benchmark::State& state) {
  const std::string text = layout_text(static_cast<std::size_t>(state.range(0)));
  std::vector<double> ours;
  std::vector<double> xdotool;
  for (auto _ : state) {
    const double typed = milliseconds_to_send(text, [&] { (void)output::type_text(text); });
    const double floor = milliseconds_to_send(text, [&] {
      os::ProcessOptions options;
      options.timeout = std::chrono::seconds(60);  // 2,000 characters on a busy machine
      (void)os::run_process({"xdotool", "type", "--delay", "2", "--", text}, options);
    });
    if (typed <= 0 || floor <= 0) {
      state.SkipWithError("the view did not receive the whole text");
      break;
    }
    ours.push_back(typed);
    xdotool.push_back(floor);
  }
  if (ours.empty()) return;
  std::ranges::sort(ours);
  std::ranges::sort(xdotool);
  state.counters["murmurpad_ms"] = ours[ours.size() / 2];
  state.counters["xdotool_ms"] = xdotool[xdotool.size() / 2];
  state.counters["ratio"] = ours[ours.size() / 2] / xdotool[xdotool.size() / 2];
}
BENCHMARK(BM_TypeTextAgainstXdotool)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_FocusSnapshot(benchmark::State& state) {
  auto text_input = platform::platform_factories().text_input();
  std::vector<double> took_ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto snapshot = text_input->focus_snapshot();
    took_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (!snapshot || !snapshot->is_focused) {
      state.SkipWithError(snapshot ? "the target lost the focus" : snapshot.error().c_str());
      break;
    }
  }
  if (took_ms.empty()) return;
  std::ranges::sort(took_ms);
  state.counters["median_ms"] = took_ms[took_ms.size() / 2];
}
BENCHMARK(BM_FocusSnapshot)->Unit(benchmark::kMillisecond)->Iterations(200);

// Milliseconds from the first key of `text` until the file the editor (started on an empty file
// and in front) saves holds it; negative when it did not come up or the text never arrived.
double milliseconds_into_editor(const std::string& program, const std::string& window_class,
                                const std::string& text) {
  testing::TempDir scratch;
  const auto file = scratch.path() / "note.txt";
  testing::write_file(file, "");
  testing::AppProcess editor(program, {file.string()}, scratch.path() / "editor.out");
  auto front_window = platform::platform_factories().active_window();
  if (!testing::eventually(
          [&] {
            auto front = front_window->frontmost_app_and_title();
            return front && front->app_name == window_class &&
                   front->window_title.find("note.txt") != std::string::npos;
          },
          30s, 100ms)) {
    std::fprintf(stderr, "%s never came to the front\n", window_class.c_str());
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  (void)output::type_text(text);
  // Saved again and again until the file holds the text: the time includes one save.
  const bool arrived = testing::eventually(
      [&] {
        testing::xdotool({"key", "ctrl+s"});
        // FeatherPad ends the file it saves with a line feed.
        const auto saved = testing::read_file(file);
        return saved == text || saved == text + "\n";
      },
      20s, 20ms);
  const double took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!arrived) std::fprintf(stderr, "%s: the saved file differs\n", window_class.c_str());
  return arrived ? took : -1;
}

void BM_ChineseIntoQtEditorOverGtkEditor(benchmark::State& state) {
  const std::string text =
      "今天下午我们在会议室讨论了新版本的发布计划，大家都觉得时间有点紧张，需要加班";
  for (auto _ : state) {
    const double gtk = milliseconds_into_editor("/usr/bin/mousepad", "Mousepad", text);
    const double qt = milliseconds_into_editor("/usr/bin/featherpad", "FeatherPad", text);
    if (gtk <= 0 || qt <= 0) {
      state.SkipWithError("an editor did not come up or lost characters");
      break;
    }
    state.counters["mousepad_ms"] = gtk;
    state.counters["featherpad_ms"] = qt;
    state.counters["ratio"] = qt / gtk;
  }
  (void)target->focus("view");
}
BENCHMARK(BM_ChineseIntoQtEditorOverGtkEditor)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace murmurpad

int main(int argc, char** argv) {
  using namespace murmurpad;
  benchmark::Initialize(&argc, argv);
  log::set_filter(*log::Filter::parse("error"));
  testing::TempHome home;
  testing::DesktopSession desktop{testing::DesktopOptions{.accessibility_bus = true}};
  // This process stays off the accessibility bus; the target joins it.
  testing::ScopedEnv our_bridge("NO_AT_BRIDGE", "1");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  testing::install_gtk_main_thread();
  platform::init_linux_platform();
  input::install_keyboard_simulator_factory(
      [] { return platform::x11::create_x11_keyboard_simulator({}); });

  testing::GtkTextTarget gtk_target;
  target = &gtk_target;
  int status = 0;
  testing::run_beside_gtk_loop([&] {
    auto text_input = platform::platform_factories().text_input();
    const bool focused =
        gtk_target.focus("view") && testing::eventually(
                                        [&] {
                                          auto s = text_input->focus_snapshot();
                                          return s && s->is_focused && s->app_name == "text";
                                        },
                                        10s, 50ms);
    if (focused) {
      benchmark::RunSpecifiedBenchmarks();
    } else {
      std::fprintf(stderr, "the GTK text target never had the focus\n");
      status = 1;
    }
  });
  benchmark::Shutdown();
  return status;
}

// Whole dictations through the release application on a private desktop (Xvfb, openbox, session
// and accessibility buses, a PulseAudio test microphone): the default shortcut is held while a
// sentence plays into the microphone, a Groq stand-in on loopback answers the transcription and
// the polishing request after 5 ms each, and the text is typed into a GTK text view of this
// process that has the focus. The stand-in, the text view and the key presses (XTest) all live
// in this process, so one clock (steady_clock, CLOCK_MONOTONIC) times every step. Per trial:
//   key release → the transcription request arrives;
//   the transcription answer is sent → the first character is in the field, and the whole text;
//   the chat stand-ins' own time in between (arrival → answer of each request);
//   "our share": answer → first character less the stand-ins' time.
// Goal: a median share under 20 ms.
// Memory over a day of dictation: the application's private memory (smaps_rollup) after the
// first 50 dictations and after the last, and its growth between them
// ("private_growth_after_50_mb"). Goal, over --trials=1050: under 5 MB.
//
// --trials=N sets the number of dictations (default 10); --app=PATH measures another build of the
// application (default: this build's), so two builds can be compared in one run; --keep-log=PATH
// keeps the application's log there.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_option.hpp"
#include "held_shortcut.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_main_loop.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::RecordedRequest;
using testing::StandInReply;

constexpr auto kServiceTime = 5ms;
constexpr std::string_view kExpected = "did the build pass?";
constexpr std::string_view kSessionCreated = "✅ 创建新的录音会话 ID: ";

std::string application = testing::kApplication;
std::optional<fs::path> kept_log;
testing::TempHome* home = nullptr;
int trials = 10;

// What the stand-in and the text view saw in one trial, written by their threads.
struct Seen {
  std::optional<Clock::time_point> transcription_arrived;
  std::optional<Clock::time_point> transcription_answered;
  Clock::duration chat_time{};  // arrival → answer of the chat requests
  std::optional<Clock::time_point> first_character;
  std::optional<Clock::time_point> whole_text;
};

struct Observed {
  std::mutex mutex;
  Seen seen;

  void reset() {
    std::lock_guard lock(mutex);
    seen = {};
  }
  Seen copy() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

Observed observed;
GtkTextBuffer* field = nullptr;

void on_field_changed(GtkTextBuffer* buffer, gpointer) {
  const auto now = Clock::now();
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  const std::string_view held(text);
  std::lock_guard lock(observed.mutex);
  if (!held.empty() && !observed.seen.first_character) observed.seen.first_character = now;
  if (held == kExpected && !observed.seen.whole_text) observed.seen.whole_text = now;
  g_free(text);
}

// Runs `work` on the GTK main loop and waits for it.
void on_gtk_loop(void (*work)()) {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  struct Call {
    void (*work)();
    std::mutex* mutex;
    std::condition_variable* signal;
    bool* done;
  } call{work, &mutex, &done_signal, &done};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        c->work();
        std::lock_guard lock(*c->mutex);
        *c->done = true;
        c->signal->notify_all();
        return G_SOURCE_REMOVE;
      },
      &call);
  std::unique_lock lock(mutex);
  done_signal.wait(lock, [&] { return done; });
}

GtkWidget* make_window() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Dictation target");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 240);
  GtkWidget* view = gtk_text_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  field = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  g_signal_connect(field, "changed", G_CALLBACK(on_field_changed), nullptr);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(view);
  return window;
}

StandInReply answer_after_service_time(std::string body) {
  std::this_thread::sleep_for(kServiceTime);
  return StandInReply::json(std::move(body));
}

void script_service(testing::HttpStandIn& service) {
  service.on("POST", "/openai/v1/audio/transcriptions", [](const RecordedRequest&) {
    const auto arrived = Clock::now();
    StandInReply reply = answer_after_service_time(R"({"text":"um did the build pass ?"})");
    std::lock_guard lock(observed.mutex);
    observed.seen.transcription_arrived = arrived;
    observed.seen.transcription_answered = Clock::now();
    return reply;
  });
  service.on("POST", "/openai/v1/chat/completions", [](const RecordedRequest&) {
    const auto arrived = Clock::now();
    StandInReply reply = answer_after_service_time(
        R"({"choices":[{"message":{"role":"assistant","content":"did the build pass?"}}]})");
    std::lock_guard lock(observed.mutex);
    observed.seen.chat_time += Clock::now() - arrived;
    return reply;
  });
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The private memory of a process (clean and dirty pages of its own), in MB.
double private_mb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  double kb = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) {
      kb += std::atof(line.c_str() + line.find(':') + 1);
    }
  }
  return kb / 1024;
}

// The dictations after which the memory is first taken: the caches fill over the first ones.
constexpr int kWarmDictations = 50;

double ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

struct Trial {
  double request_after_release = 0;
  double first_character = 0;  // after the transcription answer
  double whole_text = 0;       // after the transcription answer
  double stand_ins = 0;        // the chat stand-ins' own time
  double our_share = 0;
};

struct Figures {
  double min = 0;
  double median = 0;
  double max = 0;
};

Figures figures_of(std::vector<double> values) {
  std::ranges::sort(values);
  if (values.empty()) return {};
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

void BM_Dictation(benchmark::State& state) {
  for (auto _ : state) {
    testing::PulseSession pulse;
    testing::TempDir scratch;
    const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
    const fs::path speech = testing::make_speech(scratch.path(), "did the build pass");

    testing::HttpStandIn service;
    script_service(service);
    testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
    testing::ScopedEnv no_compositing{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
    testing::write_file(home->data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));

    testing::AppProcess app(application, {}, home->path() / "app.out");
    const auto log_text = [&] { return testing::daily_log_text(home->path()); };
    if (!testing::eventually(
            [&] { return log_text().find("✅ Screen monitor initialized") != std::string::npos; },
            60s)) {
      state.SkipWithError("the application did not start");
      return;
    }
    on_gtk_loop([] {
      static GtkWidget* window = make_window();
      gtk_window_present(GTK_WINDOW(window));
    });
    std::this_thread::sleep_for(2s);  // the application's windows settle

    bench::HeldShortcut shortcut;
    if (!shortcut.usable()) {
      state.SkipWithError("no X display");
      return;
    }
    std::vector<Trial> results;
    double warm_mb = 0;
    for (int trial = 0; trial < trials; ++trial) {
      if (trial == std::min(kWarmDictations, trials - 1)) warm_mb = private_mb(app.pid());
      on_gtk_loop([] { gtk_text_buffer_set_text(field, "", -1); });
      observed.reset();
      shortcut.press();
      const std::size_t started = static_cast<std::size_t>(trial) + 1;
      if (!testing::eventually([&] { return count_of(log_text(), kSessionCreated) >= started; },
                               10s, 20ms)) {
        state.SkipWithError("the recording did not start");
        return;
      }
      std::this_thread::sleep_for(300ms);
      testing::Playback playback = pulse.play(speech, microphone.feed_sink);
      (void)playback.wait();
      std::this_thread::sleep_for(300ms);
      const Clock::time_point released = shortcut.release();
      const bool typed =
          testing::eventually([&] { return observed.copy().whole_text.has_value(); }, 20s, 5ms);
      const Seen seen = observed.copy();
      if (!typed || !seen.transcription_arrived || !seen.first_character) {
        state.SkipWithError("the text never arrived in the field");
        std::fprintf(stderr, "%s\n", log_text().c_str());
        return;
      }
      Trial result;
      result.request_after_release = ms(*seen.transcription_arrived - released);
      result.first_character = ms(*seen.first_character - *seen.transcription_answered);
      result.whole_text = ms(*seen.whole_text - *seen.transcription_answered);
      result.stand_ins = ms(seen.chat_time);
      result.our_share = result.first_character - result.stand_ins;
      results.push_back(result);
      std::this_thread::sleep_for(1500ms);  // the bubble hides, the session ends
    }
    const double last_mb = private_mb(app.pid());
    app.signal(SIGTERM);
    (void)app.wait(15s);
    if (kept_log)
      fs::copy_file(testing::daily_log_file(home->path()), *kept_log,
                    fs::copy_options::overwrite_existing);

    const auto column = [&](double Trial::*field_of) {
      std::vector<double> values;
      for (const Trial& t : results) values.push_back(t.*field_of);
      return figures_of(values);
    };
    const std::pair<const char*, double Trial::*> rows[] = {
        {"key release -> transcription request", &Trial::request_after_release},
        {"transcription answer -> first character", &Trial::first_character},
        {"transcription answer -> whole text", &Trial::whole_text},
        {"chat stand-ins' own time", &Trial::stand_ins},
        {"our share (first character - stand-ins)", &Trial::our_share},
    };
    std::printf("%d dictations of %s\n%-42s %9s %9s %9s\n", trials, application.c_str(), "",
                "min ms", "median ms", "max ms");
    for (const auto& [name, member] : rows) {
      const Figures f = column(member);
      std::printf("%-42s %9.1f %9.1f %9.1f\n", name, f.min, f.median, f.max);
    }
    std::fflush(stdout);
    state.counters["request_after_release_ms"] = column(&Trial::request_after_release).median;
    state.counters["first_character_ms"] = column(&Trial::first_character).median;
    state.counters["whole_text_ms"] = column(&Trial::whole_text).median;
    state.counters["stand_ins_ms"] = column(&Trial::stand_ins).median;
    state.counters["our_share_ms"] = column(&Trial::our_share).median;
    state.counters["private_after_50_mb"] = warm_mb;
    state.counters["private_last_mb"] = last_mb;
    state.counters["private_growth_after_50_mb"] = last_mb - warm_mb;
  }
}
BENCHMARK(BM_Dictation)->Iterations(1)->Unit(benchmark::kSecond);

// Takes --app, --keep-log and --trials out of the arguments.
void take_own_flags(int& argc, char** argv) {
  application = bench::take_app_option(argc, argv, application);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--keep-log=")) {
      kept_log = fs::path(argument.substr(11));
    } else if (argument.starts_with("--trials=")) {
      trials = std::max(1, std::atoi(argv[i] + 9));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
}

}  // namespace
}  // namespace murmurpad

int main(int argc, char** argv) {
  using namespace murmurpad;
  XInitThreads();
  take_own_flags(argc, argv);
  benchmark::Initialize(&argc, argv);
  testing::TempHome temp_home;
  home = &temp_home;
  // The text view joins the accessibility bus, as any application the text goes into.
  testing::DesktopSession desktop{testing::DesktopOptions{.accessibility_bus = true}};
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  testing::run_beside_gtk_loop([] { benchmark::RunSpecifiedBenchmarks(); });
  benchmark::Shutdown();
  return 0;
}

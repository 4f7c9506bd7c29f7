/*
 * Runs a throwaway PulseAudio daemon under HOME and drives it through the pactl, sox, soxi,
 * espeak-ng and ffmpeg programs, while sound itself moves through libpulse. Playback writes
 * samples from a thread of its own into a sink; a test microphone's source hears that sink's
 * monitor, and SourceRecorder collects what a source delivers. Programs and libpulse clients find
 * the daemon through environment variables, so these are set before it starts. A failing tool
 * becomes a std::runtime_error, but the player thread reports its failures through a shared flag
 * instead.
 */
#include "support/pulse_session.hpp"

#include <fcntl.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "os/process.hpp"

// Handed to posix_spawnp, so the daemon inherits the variables PulseSession has set by then.
extern char** environ;

namespace murmurpad::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Standard output goes to /dev/null, standard error stays the test's so failures say why.
pid_t spawn_quiet(const std::vector<std::string>& argv) {
  // The pointers borrow the strings of `argv`, which must outlive the spawn call and hold at least
  // the program name. The const_cast is there because posix_spawnp takes char* elements, and the
  // list has to end with a null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp looks the program up in PATH and returns the error number itself, so the message
  // is made from `rc`, not errno. The caller owns the returned pid and has to reap it.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Turns both kinds of failure into an exception: a result without a value (its error is the
// message) and a program that ran but did not succeed (the message is the command line with its
// output). Callers can therefore use stdout without checking.
os::ProcessResult run_checked(const std::vector<std::string>& argv) {
  os::ProcessOptions options;
  options.timeout = 30s;
  auto result = os::run_process(argv, options);
  if (!result) throw std::runtime_error(result.error());
  if (!result->success()) {
    std::string line;
    for (const auto& a : argv) line += a + " ";
    throw std::runtime_error(line + "failed: " + result->stderr_data + result->stdout_data);
  }
  return std::move(*result);
}

// pactl ends its answers with a newline; "23\n" becomes "23", which can be passed back as an
// argument or compared with a name.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A property list value for a module argument: the description in single quotes (apostrophes
// escaped) inside the double-quoted value, which is how pulse's argument parsers take spaces.
std::string description_property(const std::string& key, const std::string& description) {
  // Either character would end or alter the double-quoted value built below, so it is refused
  // rather than escaped.
  if (description.find_first_of("\"\\") != std::string::npos) {
    throw std::invalid_argument("test device descriptions hold no quotes or backslashes");
  }
  // For key "source_properties" and description "Bob's Mic" the result is
  // source_properties="device.description='Bob\'s Mic'".
  std::string quoted;
  for (char c : description) {
    if (c == '\'') quoted += '\\';
    quoted += c;
  }
  return key + "=\"device.description='" + quoted + "'\"";
}

// The test player's pieces and buffer. Each piece is one write, so the server keeps the pieces
// apart as separate blocks.
constexpr int kPiecesPerSecond = 100;
constexpr std::uint32_t kBufferSeconds = 2;

// The pid keeps test processes that share a directory apart, the counter keeps calls within one
// process apart. The .wav ending matters too, since sox chooses the output format by it.
fs::path unique_file(const fs::path& dir, const std::string& stem) {
  static int counter = 0;
  return dir / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".wav");
}

}  // namespace

// The thread captures copies and the shared flag, never `this`, so a Playback can be moved while
// its thread is still playing.
Playback::Playback(std::vector<float> interleaved, int rate, int channels, const std::string& sink)
    : played_(std::make_shared<std::atomic<bool>>(false)) {
  thread_ = std::thread([interleaved = std::move(interleaved), rate, channels, sink,
                         played = played_] {
    const pa_sample_spec format{.format = PA_SAMPLE_FLOAT32LE,
                                .rate = static_cast<std::uint32_t>(rate),
                                .channels = static_cast<std::uint8_t>(channels)};
    // Counted in floats, not frames: 48000 Hz stereo gives 48000 / 100 * 2 = 960. Dividing before
    // multiplying by the channels keeps a piece a whole number of frames (44100 Hz stereo: 441 * 2
    // = 882). The rate must be at least 100, or the piece would be empty and the write loop would
    // not advance.
    const std::size_t piece = static_cast<std::size_t>(rate / kPiecesPerSecond * channels);
    // Sizes here are in bytes, and -1 leaves a value to the server. At 48000 Hz stereo a second is
    // 384000 bytes, so tlength is 768000 and minreq is 960 * 4 = 3840, one piece.
    const pa_buffer_attr buffer{
        .maxlength = static_cast<std::uint32_t>(-1),
        .tlength = static_cast<std::uint32_t>(kBufferSeconds * pa_bytes_per_second(&format)),
        .prebuf = static_cast<std::uint32_t>(-1),
        .minreq = static_cast<std::uint32_t>(piece * sizeof(float)),
        .fragsize = static_cast<std::uint32_t>(-1)};
    int error = 0;
    // The null server argument makes libpulse use PULSE_SERVER, which leads to the private daemon.
    pa_simple* stream =
        pa_simple_new(nullptr, "murmurpad-test-player", PA_STREAM_PLAYBACK, sink.c_str(),
                      "test sound", &format, nullptr, &buffer, &error);
    // An exception leaving the thread would end the whole process, so a failure is printed and the
    // flag stays false, which wait() then reports.
    if (stream == nullptr) {
      std::fprintf(stderr, "player: cannot play into %s: %s\n", sink.c_str(), pa_strerror(error));
      return;
    }
    bool written = true;
    // The last piece may be shorter: 1000 samples in pieces of 960 go out as 960 and 40.
    for (std::size_t at = 0; written && at < interleaved.size(); at += piece) {
      const std::size_t count = std::min(piece, interleaved.size() - at);
      written =
          pa_simple_write(stream, interleaved.data() + at, count * sizeof(float), &error) == 0;
    }
    // Writing only fills the server's buffer; the drain waits until the buffered sound has been
    // played. It is skipped after a failed write, which keeps that write's error for the message.
    if (written) written = pa_simple_drain(stream, &error) == 0;
    if (!written) std::fprintf(stderr, "player: %s\n", pa_strerror(error));
    pa_simple_free(stream);
    played->store(written);
  });
}

// The moved-from object is left with no thread and a null flag; its wait() and destructor test
// joinable() first and so do not touch the flag.
Playback::Playback(Playback&& other) noexcept
    : thread_(std::move(other.thread_)), played_(std::move(other.played_)) {}

// Destroying a joinable std::thread terminates the process, hence the join. After wait() or a move
// there is nothing left to join.
Playback::~Playback() {
  if (thread_.joinable()) thread_.join();
}

// The join makes the flag final before it is read. Only the first call can answer true: a second
// one finds no thread and answers false.
bool Playback::wait() {
  if (!thread_.joinable()) return false;
  thread_.join();
  return played_->load();
}

// The order matters: directories, daemon script, client configuration and environment all have to
// be in place before start_daemon(), because the daemon and the pactl probes read them.
PulseSession::PulseSession() {
  const char* home = std::getenv("HOME");
  if (home == nullptr)
    throw std::runtime_error("PulseSession needs a HOME (create TempHome first)");
  dir_ = fs::path(home) / "pulse";
  fs::create_directories(dir_ / "runtime");
  fs::create_directories(dir_ / "state");
  ::chmod((dir_ / "runtime").c_str(), 0700);
  const fs::path socket = dir_ / "runtime" / "native";
  server_ = "unix:" + socket.string();

  // The daemon loads nothing of the system's configuration (-n), only its socket.
  const fs::path script = dir_ / "daemon.pa";
  // The temporary stream is closed at the end of the statement, so the script is complete on disk
  // before the daemon reads it. With auth-anonymous=1 clients connect without sharing a cookie.
  std::ofstream(script) << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                        << socket.string() << "\n";
  // No client may start a daemon of its own when ours is missing.
  const fs::path client_conf = fs::path(home) / ".config" / "pulse" / "client.conf";
  fs::create_directories(client_conf.parent_path());
  std::ofstream(client_conf) << "autospawn = no\n";

  env_.emplace_back("PULSE_RUNTIME_PATH", (dir_ / "runtime").string());
  env_.emplace_back("PULSE_STATE_PATH", (dir_ / "state").string());
  env_.emplace_back("PULSE_SERVER", server_);
  // libpulse lets PULSE_SINK and PULSE_SOURCE override the server's default devices, so values
  // inherited from the user's session would defeat set_default_sink() and set_default_source().
  env_.emplace_back("PULSE_SINK", std::nullopt);
  env_.emplace_back("PULSE_SOURCE", std::nullopt);

  start_daemon();
}

// A spawned daemon does not accept clients at once, so this polls with `pactl info` and returns
// only when a probe succeeds; callers can load modules straight away.
void PulseSession::start_daemon() {
  const fs::path script = dir_ / "daemon.pa";
  // Running as root needs no --system: a per-user daemon only warns about it.
  daemon_ = spawn_quiet({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                         "--disallow-exit", "--use-pid-file=false", "--log-target=stderr",
                         "--log-level=error", "-F", script.string()});
  os::ProcessOptions probe_options;
  probe_options.timeout = 5s;
  // The deadline is looked at only after a failed probe, and a probe has a 5 s timeout of its own,
  // so the wait can run somewhat past 15 s.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (true) {
    auto probe = os::run_process({"pactl", "info"}, probe_options);
    if (probe && probe->success()) break;
    int status = 0;
    // With WNOHANG, waitpid answers 0 while the daemon runs and its pid once it has exited. That
    // call also reaps it, so daemon_ is reset to keep stop_daemon() from signalling a pid the
    // system may have given to another process.
    if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
      daemon_ = -1;
      throw std::runtime_error("pulseaudio exited at start");
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("pulseaudio timeout");
    std::this_thread::sleep_for(20ms);
  }
}

PulseSession::~PulseSession() {
  stop_daemon();
}

// Asks with SIGTERM and polls for up to 300 * 10 ms = 3 s before using SIGKILL. The guard makes a
// second call do nothing, and matters because kill() with 0 or -1 addresses whole groups of
// processes.
void PulseSession::stop_daemon() {
  if (daemon_ <= 0) return;
  kill(daemon_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    // Anything but 0 ends the wait: the pid when the daemon was reaped, or -1 when there is no
    // such child to wait for.
    if (waitpid(daemon_, &status, WNOHANG) != 0) {
      daemon_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(daemon_, SIGKILL);
  waitpid(daemon_, &status, 0);
  daemon_ = -1;
}

// Module indexes belong to the daemon that issued them, so they are forgotten along with it.
// Socket path, script and environment stay, but a test has to add its devices and defaults again.
void PulseSession::restart() {
  stop_daemon();
  module_of_source_.clear();
  start_daemon();
}

// The arguments reach pactl without a shell, so the quotes made by description_property() arrive
// unchanged for pulse's parser.
std::string PulseSession::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_checked(argv).stdout_data;
}

void PulseSession::add_output(const std::string& name, const std::string& description, int rate,
                              int channels) {
  // The module index that pactl prints is not kept, so the sink stays until the daemon stops.
  pactl({"load-module", "module-null-sink", "sink_name=" + name, "rate=" + std::to_string(rate),
         "channels=" + std::to_string(channels),
         description_property("sink_properties", description)});
}

TestMicrophone PulseSession::add_speakers_and_microphone() {
  add_output("speakers", "Desk Speakers");
  // A default can only name a device that exists, so each one is set after its device has been
  // added.
  set_default_sink("speakers");
  TestMicrophone microphone = add_microphone("mic1", "Test Mic One");
  set_default_source("mic1");
  return microphone;
}

TestMicrophone PulseSession::add_microphone(const std::string& name, const std::string& description,
                                            int rate, int channels) {
  TestMicrophone microphone{
      .source = name, .description = description, .feed_sink = name + "_feed"};
  // The feed sink comes first because the remapped source names its monitor as master: "mic1"
  // needs "mic1_feed.monitor", which exists only once "mic1_feed" does.
  add_output(microphone.feed_sink, description + " feed", rate, channels);
  const std::string module =
      trimmed(pactl({"load-module", "module-remap-source", "source_name=" + name,
                     "master=" + microphone.feed_sink + ".monitor",
                     description_property("source_properties", description)}));
  // load-module prints the index of the new module, which remove_microphone() needs to unload it.
  module_of_source_.emplace_back(name, module);
  return microphone;
}

void PulseSession::remove_microphone(const TestMicrophone& microphone) {
  for (auto it = module_of_source_.begin(); it != module_of_source_.end(); ++it) {
    if (it->first == microphone.source) {
      // The entry is erased only after the unload succeeds; if pactl fails, its exception leaves
      // the entry in place.
      pactl({"unload-module", it->second});
      module_of_source_.erase(it);
      return;
    }
  }
  throw std::runtime_error("no such test microphone: " + microphone.source);
}

void PulseSession::set_default_source(const std::string& name) {
  pactl({"set-default-source", name});
}

void PulseSession::set_default_sink(const std::string& name) {
  pactl({"set-default-sink", name});
}

std::string PulseSession::default_source() const {
  return trimmed(pactl({"get-default-source"}));
}

std::string PulseSession::sink_state(const std::string& sink) const {
  // Lines of "index<TAB>name<TAB>driver<TAB>sample format<TAB>state".
  std::istringstream lines(pactl({"list", "short", "sinks"}));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
    // The whole name is compared, so asking for "mic1" does not match "mic1_feed". Shorter lines
    // are passed over.
    if (columns.size() >= 5 && columns[1] == sink) return columns[4];
  }
  throw std::runtime_error("no such sink: " + sink);
}

Playback PulseSession::play(const fs::path& file, const std::string& sink) const {
  // The raw samples decoded below carry no header, so rate and channels are asked for separately.
  // std::stoi stops at the newline soxi prints.
  const int rate = std::stoi(run_checked({"soxi", "-r", file.string()}).stdout_data);
  const int channels = std::stoi(run_checked({"soxi", "-c", file.string()}).stdout_data);
  const std::string raw =
      run_checked({"sox", file.string(), "-t", "raw", "-e", "floating-point", "-b", "32", "-"})
          .stdout_data;
  // The bytes are copied into a float vector rather than reinterpreted in the string, which gives
  // no alignment for floats. An incomplete sample at the end would be dropped.
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  return Playback(std::move(samples), rate, channels, sink);
}

// What the mainloop thread shares with the test thread. The callbacks run on the mainloop thread
// and only copy and notify.
struct SourceRecorder::State {
  pa_threaded_mainloop* mainloop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  // Guards the flags and samples below, and `changed` is waited on with it. The three PulseAudio
  // objects above are used under the main loop's own lock instead.
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  bool failed = false;
  // Once set it stays set, even when SourceRecorder::restart() empties the samples.
  bool data_arrived = false;
  std::vector<float> samples;

  // Also cleans up when the SourceRecorder constructor throws halfway, as state_ is already built
  // by then; hence the null checks. The callbacks are removed before disconnecting, so that no
  // state change during teardown calls back into this object.
  ~State() {
    if (mainloop == nullptr) return;
    pa_threaded_mainloop_lock(mainloop);
    if (stream != nullptr) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context != nullptr) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    // The loop has to be unlocked before it is stopped: stopping joins its thread, which needs the
    // lock to finish.
    pa_threaded_mainloop_unlock(mainloop);
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
  }

  template <class Change>
  void notify(Change change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  static void on_context(pa_context* context, void* self) {
    auto* state = static_cast<State*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      state->notify([&] { state->failed = true; });
    }
    // Wakes the constructor, which sleeps in pa_threaded_mainloop_wait() and reads the context
    // state again. After construction nobody waits there, and a lost connection reaches record()
    // through `failed`.
    pa_threaded_mainloop_signal(state->mainloop, 0);
  }

  static void on_stream(pa_stream* stream, void* self) {
    auto* state = static_cast<State*>(self);
    const pa_stream_state_t stream_state = pa_stream_get_state(stream);
    state->notify([&] {
      // Recomputed at each state change, so `ready` can fall back to false, whereas `failed` is
      // never cleared.
      state->ready = stream_state == PA_STREAM_READY && pa_stream_is_corked(stream) == 0;
      if (!PA_STREAM_IS_GOOD(stream_state)) state->failed = true;
    });
  }

  static void on_read(pa_stream* stream, std::size_t, void* self) {
    auto* state = static_cast<State*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    // A peek has three outcomes: data, a hole (null data with a size), or nothing (size 0). The
    // first two must be dropped to move on; the last ends the loop, as there is no fragment to
    // drop.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
           bytes > 0) {
      // The stream is mono, so samples equal frames: a 2.5 ms fragment at 48000 Hz is 480 bytes,
      // or 120 samples.
      const std::size_t count = bytes / sizeof(float);
      state->notify([&] {
        const std::size_t at = state->samples.size();
        state->samples.resize(at + count);  // a hole (no data) is silence
        if (data != nullptr) std::memcpy(state->samples.data() + at, data, count * sizeof(float));
        state->data_arrived = true;
      });
      pa_stream_drop(stream);
    }
  }
};

// Works in two stages: connecting under the main loop's lock, then waiting for the stream on the
// State mutex. The first lock must be released before the second wait, because the callbacks that
// set the flags run with it held.
SourceRecorder::SourceRecorder(const std::string& source, Wake wake, int rate)
    : rate_(rate), state_(std::make_unique<State>()) {
  State& state = *state_;
  state.mainloop = pa_threaded_mainloop_new();
  if (state.mainloop == nullptr || pa_threaded_mainloop_start(state.mainloop) < 0) {
    throw std::runtime_error("recorder: cannot start a PulseAudio main loop");
  }
  pa_threaded_mainloop_lock(state.mainloop);
  state.context =
      pa_context_new(pa_threaded_mainloop_get_api(state.mainloop), "murmurpad-test-recorder");
  pa_context_set_state_callback(state.context, &State::on_context, &state);
  bool connected = pa_context_connect(state.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0;
  // pa_threaded_mainloop_wait() gives up the lock while it sleeps, which lets on_context() run.
  // The state is read before each sleep, so a context that is already ready or has failed is not
  // waited for.
  while (connected) {
    const pa_context_state_t context_state = pa_context_get_state(state.context);
    if (context_state == PA_CONTEXT_READY) break;
    connected = PA_CONTEXT_IS_GOOD(context_state);
    if (connected) pa_threaded_mainloop_wait(state.mainloop);
  }
  if (connected) {
    const pa_sample_spec format{
        .format = PA_SAMPLE_FLOAT32LE, .rate = static_cast<std::uint32_t>(rate), .channels = 1};
    state.stream = pa_stream_new(state.context, "monitor recording", &format, nullptr);
    // Small fragments (2.5 ms), which the sink takes up as how far it renders ahead: a sound
    // that starts is mixed in from there on, so a monitor misses no more than that of it.
    const pa_buffer_attr buffer{.maxlength = static_cast<std::uint32_t>(-1),
                                .tlength = static_cast<std::uint32_t>(-1),
                                .prebuf = static_cast<std::uint32_t>(-1),
                                .minreq = static_cast<std::uint32_t>(-1),
                                .fragsize = static_cast<std::uint32_t>(rate / 400 * sizeof(float))};
    // Both callbacks are set before connecting, so that the first state change and the first data
    // are not missed.
    pa_stream_set_state_callback(state.stream, &State::on_stream, &state);
    pa_stream_set_read_callback(state.stream, &State::on_read, &state);
    // PA_STREAM_ADJUST_LATENCY asks the server to fit the device's latency to the requested
    // fragment size; without it only the stream's own buffering would follow.
    const auto flags = wake == kKeepAwake
                           ? PA_STREAM_ADJUST_LATENCY
                           : static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                            PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    connected = pa_stream_connect_record(state.stream, source.c_str(), &buffer, flags) == 0;
  }
  // Read while the loop is still locked, since later work on the context could replace the error.
  const std::string error = pa_strerror(pa_context_errno(state.context));
  pa_threaded_mainloop_unlock(state.mainloop);
  if (!connected) throw std::runtime_error("recorder: cannot record " + source + ": " + error);
  std::unique_lock lock(state.mutex);
  const bool running = state.changed.wait_for(lock, 10s, [&] {
    // A suspended source delivers nothing, so kLetSuspend must not wait for data. A failure ends
    // the wait at once instead of after 10 s.
    return state.failed || (state.ready && (wake == kLetSuspend || state.data_arrived));
  });
  if (!running || state.failed) {
    throw std::runtime_error("recorder: the stream on " + source + " does not run");
  }
}

SourceRecorder::~SourceRecorder() = default;

void SourceRecorder::restart() {
  std::lock_guard lock(state_->mutex);
  state_->samples.clear();
}

// Copies from the front and removes nothing: 0.5 s at 48000 Hz answers the first 24000 samples,
// and a second call without restart() answers the same ones again. A failed stream throws even
// when enough samples had arrived.
std::vector<float> SourceRecorder::record(double seconds, std::chrono::milliseconds limit) {
  const auto wanted = static_cast<std::size_t>(seconds * rate_);
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(
          lock, limit, [&] { return state_->failed || state_->samples.size() >= wanted; })) {
    throw std::runtime_error("recorder: the audio did not arrive in time");
  }
  if (state_->failed) throw std::runtime_error("recorder: the stream failed");
  return std::vector<float>(state_->samples.begin(),
                            state_->samples.begin() + static_cast<std::ptrdiff_t>(wanted));
}

fs::path make_tone(const fs::path& dir, double frequency, double seconds, double amplitude,
                   int rate, int channels) {
  const fs::path file = unique_file(dir, "tone");
  // With -n sox reads no input and synth generates the sound. The sine is full scale before vol,
  // so an amplitude of 0.5 gives peaks of about ±0.5.
  run_checked({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-e",
               "floating-point", "-b", "32", file.string(), "synth", std::to_string(seconds),
               "sine", std::to_string(frequency), "vol", std::to_string(amplitude)});
  return file;
}

fs::path make_speech(const fs::path& dir, const std::string& text, int rate, int channels) {
  const fs::path spoken = unique_file(dir, "espeak");
  run_checked({"espeak-ng", "-w", spoken.string(), text});
  const fs::path file = unique_file(dir, "speech");
  // espeak-ng writes at a rate of its own, so sox converts in a second step; the intermediate file
  // stays in `dir`.
  run_checked({"sox", spoken.string(), "-e", "floating-point", "-b", "32", "-r",
               std::to_string(rate), "-c", std::to_string(channels), file.string()});
  return file;
}

fs::path make_speech_video(const fs::path& dir, const std::string& text) {
  const fs::path spoken = unique_file(dir, "espeak");
  run_checked({"espeak-ng", "-w", spoken.string(), text});
  // ffmpeg picks the container by the file's ending, so .wav is replaced by .mp4.
  const fs::path video = unique_file(dir, "speech").replace_extension(".mp4");
  // -shortest ends the video with the shorter input: the picture lasts 2 s, so speech beyond that
  // is cut off.
  run_checked({"ffmpeg",
               "-loglevel",
               "error",
               "-f",
               "lavfi",
               "-i",
               "color=c=black:s=64x64:d=2",
               "-i",
               spoken.string(),
               "-shortest",
               "-c:v",
               "libx264",
               "-c:a",
               "aac",
               "-ar",
               "44100",
               "-ac",
               "2",
               "-y",
               video.string()});
  return video;
}

Sound read_sound(const fs::path& file) {
  Sound sound;
  sound.rate = std::stoi(run_checked({"soxi", "-r", file.string()}).stdout_data);
  // Unlike play(), this asks sox for one channel, so a second of 48000 Hz stereo comes back as
  // 48000 samples, not 96000.
  const std::string raw = run_checked({"sox", file.string(), "-t", "raw", "-e", "floating-point",
                                       "-b", "32", "-c", "1", "-"})
                              .stdout_data;
  sound.samples.resize(raw.size() / sizeof(float));
  std::memcpy(sound.samples.data(), raw.data(), sound.samples.size() * sizeof(float));
  return sound;
}

}  // namespace murmurpad::testing

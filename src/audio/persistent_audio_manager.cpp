/*
 * Keeps one capture thread with an open record stream across recordings, together with the sample
 * buffer, start times and level events of the current recording. A start opens the stream if
 * needed, switches it to short fragments, and then raises the recording flag and empties the
 * buffer. Taking, discarding or aborting a recording lowers the flag and pauses the stream, or
 * closes it. The thread owns the stream; other threads reach it only through a borrowed pointer
 * under stream_mutex, while capture_thread_mutex covers launching and joining the thread.
 */
#include "audio/persistent_audio_manager.hpp"

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "audio/audio_devices.hpp"
#include "audio/audio_sinks.hpp"
#include "audio/capture_callback.hpp"
#include "core/boolean_settings.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "platform/linux/pulse/pulse_connection.hpp"
#include "platform/linux/pulse/pulse_record_stream.hpp"
#include "platform/linux/pulse/pulse_sources.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/blocking.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/panic.hpp"
#include "runtime/timeout.hpp"
#include "unicode/text.hpp"

namespace murmurpad::audio {
namespace {

namespace pulse = platform::pulse;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a starter waits for the capture thread to report that its stream is open or has failed.
constexpr auto kStartWait = 5s;
// Room for this much of a recording is made at its start, so the callback seldom grows the list.
constexpr std::uint32_t kReservedSeconds = 10;

// Entries must be lower case, because they are searched for in a lower-cased device name.
constexpr std::array<std::string_view, 12> kEchoRiskKeywords = {
    "stereo mix", "立体声混音", "loopback", "virtual", "vb-audio", "cable",
    "wave",       "broadcast",  "nvidia",   "zoom",    "teams",    "obs"};

// Level state shared by every stream and recording.
std::atomic<bool> g_first_level_emitted{false};
std::mutex g_latency_start_mutex;
// Start of the latest recording, used by send_level to log how long the first level event took. It
// is kept apart from the instant below, which callers can clear.
std::optional<SteadyTime> g_level_latency_start;
std::mutex g_start_instant_mutex;
std::optional<SteadyTime> g_recording_start_instant;

// Never destroyed, like the manager: a capture thread still waiting on it when the process exits
// must not find its condition variable torn down under it.
LevelMailbox& level_mailbox() {
  static LevelMailbox* mailbox = new LevelMailbox();
  return *mailbox;
}

// Held across the whole open, so a second starter waits and then finds the stream already open
// instead of launching another thread.
runtime::AsyncMutex& start_lock() {
  static runtime::AsyncMutex lock;
  return lock;
}

// Matches a keyword anywhere in the name: "CABLE Output" becomes "cable output" and matches
// "cable". A match only leads to a warning; the device is still used.
bool looks_like_loopback(std::string_view name) {
  const std::string lower = unicode::to_lower(name);
  for (std::string_view keyword : kEchoRiskKeywords) {
    if (lower.find(keyword) != std::string::npos) return true;
  }
  return false;
}

// Logs the devices as one list, for example "[Mic A [default] [active], Mic B [disconnected]]",
// followed by a warning for each name that looks like a loopback.
void log_devices(const log::SpanRef& span) {
  std::string described;
  const std::vector<AudioDevice> devices = enumerate_input_devices();
  for (const AudioDevice& device : devices) {
    if (!described.empty()) described += ", ";
    described += device.name;
    if (device.is_system_default) described += " [default]";
    if (device.is_active) described += " [active]";
    if (!device.is_connected) described += " [disconnected]";
  }
  log::info(kCaptureTarget, "enumerated input devices", {{"devices", "[" + described + "]"}}, span);
  for (const AudioDevice& device : devices) {
    if (looks_like_loopback(device.name)) {
      log::warn(kCaptureTarget, "device name looks like loopback/virtual; may cause echo",
                {{"device", device.name}}, span);
    }
  }
}

// The source to open: the preferred device when it is present, else the server's default.
Result<pulse::SourceInfo> choose_source() {
  Result<std::optional<AudioDevice>> preferred = preferred_input_device();
  // A preference that cannot be read, is the system default, or no longer names a source falls
  // through to the server's default.
  if (preferred && *preferred && !(*preferred)->is_system_default) {
    Result<std::optional<pulse::SourceInfo>> named = pulse::input_source_named((*preferred)->name);
    if (named && *named) return std::move(**named);
  }
  Result<std::optional<pulse::SourceInfo>> fallback = pulse::default_input_source();
  // A failed query and a server without a default source give the same error text.
  if (!fallback || !*fallback) return fail(std::string(kNoInputDeviceText));
  return std::move(**fallback);
}

void on_stream_error(const std::string& text) {
  log::error(kCaptureTarget, "audio stream error", {{"error", text}});
  // Marks the stream as unusable without stopping its thread. The next start sees the flag down,
  // joins the old thread and opens a new stream.
  persistent_audio_manager().stream_open.store(false);
  if (RecordingAudioSink* sink = recording_audio_sink()) sink->on_stream_error(text);
}

// Steps of the open up to a playing stream; the lines carry `span`, the start that opens it.
Result<std::unique_ptr<pulse::RecordStream>> open_stream(
    const std::shared_ptr<AudioEventSink>& event_sink, const log::SpanRef& span) {
  PersistentAudioManager& manager = persistent_audio_manager();
  log_devices(span);
  Result<pulse::SourceInfo> source = choose_source();
  if (!source) return fail(source.error());
  // The description is used for logs, the event and the device selection, while source->name is
  // what the stream is opened with.
  const std::string& name = source->description;
  if (looks_like_loopback(name)) {
    log::warn(kCaptureTarget, "selected device name matches loopback/virtual keywords; echo risk",
              {{"device", name}}, span);
  }
  log::info(kCaptureTarget, "selected recording device", {{"device", name}}, span);
  select_input_device(name);
  {
    std::lock_guard lock(manager.device_name_mutex);
    manager.active_device_name = name;
  }
  if (event_sink) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["device_name"] = name;
    event_sink->emit("active-audio-device-changed", payload);
  }
  Result<pulse::StreamFormat> format = pulse::source_format(source->name);
  if (!format) return fail("无法获取音频配置: " + format.error());
  // Stored before the stream starts, so the rate is known by the time a recording reserves its
  // buffer or hands out its samples.
  manager.sample_rate.store(format->rate);
  Result<std::unique_ptr<pulse::RecordStream>> stream = pulse::RecordStream::create(
      *format, CaptureCallback(format->channels, format->rate, level_mailbox()), &on_stream_error);
  if (!stream) return fail("创建音频流失败: " + stream.error());
  // On failure the local owner destroys the stream on return, so no half-started stream remains.
  if (Result<> started = (*stream)->start(source->name); !started) {
    return fail("启动录音失败: " + started.error());
  }
  return stream;
}

// JSON has no NaN or infinity, so such values are sent as null.
nlohmann::ordered_json number_or_null(float value) {
  if (!std::isfinite(value)) return nullptr;
  return json::single_precision(value);
}

// Turns one level tick into an "audio-level" event with the level and its waveform points. Without
// an event sink the tick is dropped, after the debug line if waveform debugging is on.
void send_level(const LevelTick& tick, const std::shared_ptr<AudioEventSink>& event_sink) {
  const std::span<const float> points(tick.waveform.points.data(), tick.waveform.count);
  if (waveform_debug_enabled()) {
    std::string preview;
    // The debug preview shows at most the first six points.
    for (std::size_t i = 0; i < std::min<std::size_t>(points.size(), 6); ++i) {
      if (i > 0) preview += ", ";
      preview += json::to_compact(number_or_null(points[i]));
    }
    log::info(kCaptureTarget, "[persistent] rms=" + json::to_compact(number_or_null(tick.level)) +
                                  ", preview=[" + preview + "]");
  }
  if (!event_sink) {
    if (waveform_debug_enabled()) {
      log::warn(kCaptureTarget, "[persistent] event_sink is None, cannot emit audio-level");
    }
    return;
  }
  // The exchange lets only the first tick after a start write this line;
  // start_persistent_recording lowers the flag again. Ticks dropped for want of a sink do not use
  // it up.
  if (!g_first_level_emitted.exchange(true)) {
    std::vector<log::Field> fields;
    std::optional<SteadyTime> started;
    {
      std::lock_guard lock(g_latency_start_mutex);
      started = g_level_latency_start;
    }
    if (started) {
      const auto delay = std::max(Clock::now() - *started, Clock::duration::zero());
      fields.push_back(
          {"delay_ms",
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count())});
    }
    fields.push_back({"rms", json::to_compact(number_or_null(tick.level))});
    log::info(kCaptureTarget, "[persistent] first audio-level emit after recording start",
              std::move(fields));
  }
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["level"] = number_or_null(tick.level);
  nlohmann::ordered_json samples = nlohmann::ordered_json::array();
  for (float point : points) samples.push_back(number_or_null(point));
  payload["samples"] = std::move(samples);
  event_sink->emit("audio-level", payload);
}

// Whether the data callback collects what arrives (its gate).
bool collecting() {
  RecordingAudioSink* sink = recording_audio_sink();
  // A registered recording sink decides alone; the manager's own flag counts only when there is
  // none.
  return sink != nullptr ? sink->is_recording() : persistent_audio_manager().recording.load();
}

// Pauses or resumes the open stream; a failure is logged (the stream goes on as it was). The
// caller holds stream_mutex.
void cork_locked(PersistentAudioManager& manager, bool corked, const log::SpanRef& span) {
  if (Result<> done = manager.stream->set_corked(corked); !done) {
    log::warn(kCaptureTarget, "capture pause change failed", {{"error", done.error()}}, span);
  }
}

// The capture thread: opens the stream, answers the starter, then keeps the stream (and sends
// the level events of its callback) until a stop is requested. The open's lines carry `span`.
void run_persistent_stream(runtime::OneshotSender<Result<>> signal, const log::SpanRef& span) {
  set_current_thread_name("persistent-audio");
  PersistentAudioManager& manager = persistent_audio_manager();
  // Taken once for the life of the thread, so a sink registered later is used only after a
  // relaunch.
  const std::shared_ptr<AudioEventSink> event_sink = audio_event_sink();
  Result<std::unique_ptr<pulse::RecordStream>> stream = open_stream(event_sink, span);
  if (!stream) {
    log::error(kCaptureTarget, "persistent audio stream failed", {{"error", stream.error()}}, span);
    (void)signal.send(fail(stream.error()));
    // The thread ends here, but its object stays joinable until the next launch or release joins
    // it.
    return;
  }
  {
    std::lock_guard lock(manager.stream_mutex);
    // Borrowed from the local owner, and valid only until it is set back to null below.
    manager.stream = stream->get();
    // Opened between recordings: paused until the next one starts.
    if (!collecting()) cork_locked(manager, true, span);
  }
  // Set before the answer is sent, so a starter that hears of success also finds the stream marked
  // open.
  manager.stream_open.store(true);
  (void)signal.send({});
  // A wait that returns nothing, as after a wake, sends no event and leads back to the stop check.
  while (!manager.stop_requested.load()) {
    if (std::optional<LevelTick> tick = level_mailbox().wait()) send_level(*tick, event_sink);
  }
  {
    // The pointer is cleared under the lock before the stream is destroyed, so switch_capture
    // finds either a live stream or null.
    std::lock_guard lock(manager.stream_mutex);
    manager.stream = nullptr;
  }
  stream->reset();
}

// Switches the open stream, if any, to a recording's short fragments and lets it run, or back to
// long ones and pauses it, so that an idle microphone costs the sound server nothing. A failure is
// logged (the stream goes on as it was). Not on the sound server's own thread, where a stream
// error ends a recording: a round trip cannot be waited for there, and the broken stream is
// replaced anyway.
void switch_capture(bool recording, const log::SpanRef& span) {
  if (pulse::PulseConnection::instance().in_mainloop_thread()) return;
  PersistentAudioManager& manager = persistent_audio_manager();
  std::lock_guard lock(manager.stream_mutex);
  if (manager.stream == nullptr) return;
  // Going idle, the stream is paused before its fragments change. Starting, the order is reversed,
  // so data begins to flow only once the short fragments have been requested.
  if (!recording) cork_locked(manager, true, span);
  // Starting, what the server still holds from before the press is not the recording's.
  const bool discard_buffered = recording && !collecting();
  // A switch made while samples are already being collected keeps the buffered audio, since it
  // belongs to the running recording.
  if (Result<> changed = manager.stream->use_fragment(
          recording ? pulse::kRecordingFragment : pulse::kIdleFragment, discard_buffered);
      !changed) {
    log::warn(kCaptureTarget, "capture fragment change failed", {{"error", changed.error()}}, span);
  }
  if (recording) cork_locked(manager, false, span);
}

// Ends the running capture thread, if any. The caller holds capture_thread_mutex.
void stop_capture_thread_locked(PersistentAudioManager& manager) {
  // The flag must be set before the wake. Otherwise the thread could wake, find no stop requested
  // and go back to waiting while the join below blocks.
  manager.stop_requested.store(true);
  level_mailbox().wake();
  if (manager.capture_thread) {
    // Blocks until the thread has ended, including an open still in progress, because the thread
    // looks at the stop flag only after that. It must not be called from the capture thread
    // itself.
    if (manager.capture_thread->joinable()) manager.capture_thread->join();
    manager.capture_thread.reset();
  }
}

// Replaces the capture thread and returns the receiver for the result of its open. The old thread
// is joined first, so two streams of this manager never exist side by side.
runtime::OneshotReceiver<Result<>> launch_capture_thread(log::SpanRef span) {
  PersistentAudioManager& manager = persistent_audio_manager();
  std::lock_guard lock(manager.capture_thread_mutex);
  stop_capture_thread_locked(manager);
  // Lowered only after the join, or the old thread could miss the request and keep running.
  manager.stop_requested.store(false);
  manager.restart_pending.store(false);
  auto [sender, receiver] = runtime::oneshot<Result<>>();
  manager.capture_thread.emplace([signal = std::move(sender), span = std::move(span)]() mutable {
    run_persistent_stream(std::move(signal), span);
  });
  return std::move(receiver);
}

// The open did not finish in time or the thread vanished: another attempt would not help.
bool is_wait_failure(const std::string& error) {
  // Compared by exact text, so start_capture has to return these two messages unchanged.
  return error == kSignalLostText || error == kStartTimeoutText;
}

// start_persistent_audio_manager, with the lines of the open carrying `span`.
boost::asio::awaitable<Result<>> start_capture(log::SpanRef span) {
  PersistentAudioManager& manager = persistent_audio_manager();
  runtime::AsyncMutex::Guard guard = co_await start_lock().lock();
  // An open stream is reused unless a restart is pending, in which case it is replaced.
  if (manager.stream_open.load() && !manager.restart_pending.load()) co_return Result<>{};
  const auto launch = [span] { return launch_capture_thread(span); };
  // Runs on the pool because joining the previous thread can block.
  Result<runtime::OneshotReceiver<Result<>>> launched = co_await runtime::run_blocking(launch);
  if (!launched) co_return fail(launched.error());
  runtime::Timed<runtime::ChannelResult<Result<>>> answer =
      co_await runtime::with_timeout(kStartWait, launched->recv());
  // The result has three layers: the time limit, a sender lost without an answer, and the outcome
  // of the open itself. After a timeout the thread is not stopped; if its open succeeds later, the
  // next start finds the stream open.
  if (!answer) co_return fail(std::string(kStartTimeoutText));
  if (!*answer) co_return fail(std::string(kSignalLostText));
  co_return std::move(**answer);
}

}  // namespace

PersistentAudioManager& persistent_audio_manager() {
  static PersistentAudioManager* manager = new PersistentAudioManager();
  return *manager;
}

boost::asio::awaitable<Result<>> start_persistent_audio_manager() {
  return start_capture(nullptr);
}

// Makes sure a stream is open, switches it to recording and resets the state of the previous
// recording. An ordinary open error is retried once; a timeout or lost answer is returned at once.
boost::asio::awaitable<Result<std::string>> start_persistent_recording(log::SpanRef span) {
  PersistentAudioManager& manager = persistent_audio_manager();
  Result<> first = co_await start_capture(span);
  if (!first && is_wait_failure(first.error())) co_return fail(first.error());
  // Checks the flag rather than the first result, so a stream that broke just after a successful
  // open also gets the second attempt.
  if (!manager.stream_open.load()) {
    Result<> second = co_await start_capture(span);
    if (!second) co_return fail(second.error());
  }
  // Must come before the recording flag is raised, because switch_capture drops audio buffered
  // before the press only while nothing is being collected. It runs on the pool since it waits for
  // the sound server.
  const auto prepare = [span] { prepare_capture_for_recording(span); };
  (void)co_await runtime::run_blocking(prepare);
  // One instant serves all three start times, so durations and delays measured from them agree.
  const SteadyTime now = Clock::now();
  manager.recording.store(true);
  {
    std::lock_guard lock(manager.samples_mutex);
    manager.samples.clear();
    // At 48000 samples per second this makes room for 480000 entries.
    manager.samples.reserve(static_cast<std::size_t>(manager.sample_rate.load()) *
                            kReservedSeconds);
  }
  {
    std::lock_guard lock(manager.started_at_mutex);
    manager.recording_started_at = now;
  }
  g_first_level_emitted.store(false);
  {
    std::lock_guard lock(g_latency_start_mutex);
    g_level_latency_start = now;
  }
  {
    std::lock_guard lock(g_start_instant_mutex);
    g_recording_start_instant = now;
  }
  co_return std::string(kRecordingStartedText);
}

void prepare_capture_for_recording(const log::SpanRef& span) {
  switch_capture(true, span);
}

void return_capture_to_idle() {
  switch_capture(false, nullptr);
}

// Closes the stream by ending its thread, and blocks until that thread has finished.
void release_persistent_audio_stream() {
  PersistentAudioManager& manager = persistent_audio_manager();
  {
    std::lock_guard lock(manager.capture_thread_mutex);
    stop_capture_thread_locked(manager);
  }
  // Lowered after the join, because a thread caught while opening still raises this flag before it
  // notices the stop.
  manager.stream_open.store(false);
  manager.recording.store(false);
}

bool capture_stream_open() {
  return persistent_audio_manager().stream_open.load();
}

// Names the device chosen by the latest open. Releasing the stream does not clear it, so a name
// alone does not mean that capture is running.
std::optional<std::string> active_input_device_name() {
  PersistentAudioManager& manager = persistent_audio_manager();
  std::lock_guard lock(manager.device_name_mutex);
  return manager.active_device_name;
}

void abort_recording_for_device_change() {
  PersistentAudioManager& manager = persistent_audio_manager();
  // The exchange lets one caller do the clean-up; with no recording running, nothing is touched.
  if (!manager.recording.exchange(false)) return;
  {
    std::lock_guard lock(manager.samples_mutex);
    manager.samples.clear();
  }
  {
    std::lock_guard lock(manager.started_at_mutex);
    manager.recording_started_at.reset();
  }
  touch_audio_activity();
  return_capture_to_idle();
}

void touch_audio_activity() {
  PersistentAudioManager& manager = persistent_audio_manager();
  std::lock_guard lock(manager.activity_mutex);
  manager.last_activity = Clock::now();
}

// Ends the recording and returns its samples with the rate they were captured at. Depending on the
// permission setting it then closes the stream or only pauses it.
RecordedSamples take_recorded_samples() {
  PersistentAudioManager& manager = persistent_audio_manager();
  // Lowered before the copy, since without a recording sink this flag is what makes the callback
  // stop collecting.
  manager.recording.store(false);
  {
    std::lock_guard lock(manager.started_at_mutex);
    manager.recording_started_at.reset();
  }
  RecordedSamples taken;
  {
    std::lock_guard lock(manager.samples_mutex);
    // Copied, not moved, so the manager keeps the samples until a later start, discard or abort
    // clears them.
    taken.samples = manager.samples;
  }
  taken.sample_rate = manager.sample_rate.load();
  touch_audio_activity();
  // Without the retain setting the stream is closed completely, which joins the capture thread,
  // and the next start has to open it again.
  if (!core::retain_microphone_permission_flag()) {
    release_persistent_audio_stream();
  } else {
    return_capture_to_idle();
  }
  return taken;
}

// Drops the recording without returning it. Unlike take_recorded_samples, it leaves the stream
// open and paused whatever the retain setting says.
void discard_recording_buffer() {
  PersistentAudioManager& manager = persistent_audio_manager();
  manager.recording.store(false);
  {
    std::lock_guard lock(manager.samples_mutex);
    manager.samples.clear();
  }
  return_capture_to_idle();
}

// The instant outlives its recording: it stays until it is cleared explicitly or replaced by the
// next start.
std::optional<SteadyTime> recording_start_instant() {
  std::lock_guard lock(g_start_instant_mutex);
  return g_recording_start_instant;
}

void clear_recording_start_instant() {
  std::lock_guard lock(g_start_instant_mutex);
  g_recording_start_instant.reset();
}

}  // namespace murmurpad::audio

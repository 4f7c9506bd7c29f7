// The persistent capture stream: the microphone stays open between dictations so that a recording
// starts without the delay of opening a device. One capture thread opens a pulse record stream on
// the preferred device and keeps it until told to stop; the stream's data callback (on the pulse
// mainloop thread) mixes each buffer to mono and, while a recording runs, collects it, hands it
// to the session pool and ticks the audio level (at most every 50 ms), which the capture thread
// sends to the front end as "audio-level". The capture thread sleeps until a level tick or its
// stop wakes it.
//
// Between recordings the stream is paused (corked: open and ready, but the sound server neither
// fills it nor runs its source for it) with long fragments, which keeps an idle process and the
// server asleep; a recording's start switches it to short ones and lets it run first
// (prepare_capture_for_recording), and its end pauses it again.
//
// Starts are serialised: one start runs at a time and a release waits for a start's thread
// hand-over, so there is never more than one capture thread. A start answers the outcome of the
// open itself, so a device that cannot be opened is an error, not a silent success.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::pulse {
class RecordStream;
}

namespace murmurpad::audio {

inline constexpr std::string_view kCaptureTarget = "murmurpad_audio::persistent_audio_manager";

inline constexpr std::string_view kRecordingStartedText = "录音已开始";
inline constexpr std::string_view kNoInputDeviceText = "找不到可用的输入设备";
inline constexpr std::string_view kSignalLostText = "音频流启动失败：激活信号丢失";
inline constexpr std::string_view kStartTimeoutText = "音频流启动超时";

using SteadyTime = std::chrono::steady_clock::time_point;

// The process-wide state of the capture stream (PERSISTENT_AUDIO_MANAGER).
struct PersistentAudioManager {
  std::mutex samples_mutex;
  std::vector<float> samples;  // mono samples of the current recording, at sample_rate
  std::atomic<bool> stream_open{false};
  std::atomic<bool> recording{false};
  std::atomic<std::uint32_t> sample_rate{16000};
  std::mutex activity_mutex;
  SteadyTime last_activity = std::chrono::steady_clock::now();
  std::mutex capture_thread_mutex;  // held by start and release while they change the thread
  std::optional<std::thread> capture_thread;
  std::atomic<bool> stop_requested{false};
  std::mutex started_at_mutex;
  std::optional<SteadyTime> recording_started_at;
  std::atomic<bool> restart_pending{false};
  std::mutex device_name_mutex;
  std::optional<std::string> active_device_name;
  // The capture thread's open stream, for the fragment changes of recording starts and ends.
  std::mutex stream_mutex;
  platform::pulse::RecordStream* stream = nullptr;
};

PersistentAudioManager& persistent_audio_manager();

// Opens the stream unless it is open and no restart is pending. Errors: the open's own text
// ("找不到可用的输入设备", "无法获取音频配置: …", "创建音频流失败: …", "启动录音失败: …"),
// "音频流启动失败：激活信号丢失" when the capture thread ended without a word, "音频流启动超时"
// after 5 seconds without an answer.
boost::asio::awaitable<Result<>> start_persistent_audio_manager();

// Makes sure the stream runs (a second open attempt when the first did not open it) and arms the
// collection of a new recording. Answers "录音已开始" or the open's error. The lines of the
// start, those of an open it makes on the capture thread included, carry `span`.
boost::asio::awaitable<Result<std::string>> start_persistent_recording(log::SpanRef span);

// Switches an open stream to the short fragments of a recording and lets it run (blocking, a few
// round trips to the sound server). While no recording collects yet, the sound the server gathered
// for the idle stream's long fragment is dropped, so it cannot reach the recording; once collection
// runs, nothing is dropped. Without an open stream it does nothing. Called before the collection
// starts, by the recording start of the sessions and by start_persistent_recording. Its warnings
// carry `span`.
void prepare_capture_for_recording(const log::SpanRef& span);
// Paused with long fragments again (blocking): the recording ended or did not start. Recording ends
// here (take_recorded_samples, discard_recording_buffer, abort_recording_for_device_change) call
// it.
void return_capture_to_idle();

// Stops the capture thread and waits for it; the stream is closed afterwards.
void release_persistent_audio_stream();

bool capture_stream_open();
std::optional<std::string> active_input_device_name();

// Ends a running recording for a device change: its samples are dropped. The stream stays.
void abort_recording_for_device_change();
void touch_audio_activity();

// For the recording sessions: the collected samples with their rate; the
// stream is released afterwards when the microphone is not retained.
struct RecordedSamples {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};
RecordedSamples take_recorded_samples();
void discard_recording_buffer();

// RECORDING_START_INSTANT: set at each recording start, read and cleared by the recording end.
std::optional<SteadyTime> recording_start_instant();
void clear_recording_start_instant();

}  // namespace murmurpad::audio

// A private PulseAudio daemon for one test, started by the constructor and stopped by the
// destructor. While it lives, PULSE_SERVER and PULSE_RUNTIME_PATH of this process (and so of its
// children) point at it, and client autospawn is off, so nothing reaches another sound server.
//
// The daemon starts with nothing but its socket: a test adds null sinks as outputs and test
// microphones, each a remapped (non-monitor) source over the monitor of a null sink of its own,
// so that a sound played into that sink is what the microphone hears.
//
// Create it after TempHome: its files live under the temporary HOME.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"

namespace murmurpad::testing {

struct TestMicrophone {
  std::string source;       // pulse name of the microphone source, e.g. "mic1"
  std::string description;  // its description, the name the application shows
  std::string feed_sink;    // the null sink whose sound the microphone hears
};

// A sound file played into a sink by a thread of this process over a connection of its own; the
// destructor waits for it.
//
// The samples go out in 10 ms pieces, as a sound card delivers them, and up to 2 seconds of them
// wait in the server's buffer: a player that a busy machine leaves waiting that long still tears
// no gap into the sound (paplay with 100 ms of buffer did, and a test microphone heard the tone
// stretched), and the pieces a microphone's reader receives keep their even size.
class Playback {
 public:
  Playback(std::vector<float> interleaved, int rate, int channels, const std::string& sink);
  Playback(Playback&& other) noexcept;
  Playback& operator=(Playback&&) = delete;
  ~Playback();
  // Waits until the file has been played; true when it all went to the server.
  bool wait();

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> played_;
};

class PulseSession {
 public:
  PulseSession();
  ~PulseSession();
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  // The server address ("unix:<path>").
  const std::string& server() const { return server_; }
  // The daemon's process (a test may stop it to hold a client's request).
  pid_t daemon_pid() const { return daemon_; }

  // A null sink (an output nobody hears) with the given pulse name and description.
  void add_output(const std::string& name, const std::string& description, int rate = 48000,
                  int channels = 2);
  // A test microphone named `name` ("mic1"), described as `description`, at the given rate and
  // channels.
  TestMicrophone add_microphone(const std::string& name, const std::string& description,
                                int rate = 48000, int channels = 2);
  // Unloads the microphone's source (its feed sink stays), as when a device is unplugged.
  void remove_microphone(const TestMicrophone& microphone);

  void set_default_source(const std::string& name);
  void set_default_sink(const std::string& name);
  // A dictation's desk: the default output "speakers" (the one a recording mutes) and the
  // default microphone "mic1".
  TestMicrophone add_speakers_and_microphone();
  // The server's current default source name.
  std::string default_source() const;
  // The state of a sink as pactl names it: "RUNNING", "IDLE" or "SUSPENDED".
  std::string sink_state(const std::string& sink) const;

  // Stops the daemon and starts a new one on the same socket, as when the sound server is
  // restarted: its clients lose their connections, and its devices are gone.
  void restart();

  // Runs pactl with the arguments; throws with its output when it fails; answers its stdout.
  std::string pactl(const std::vector<std::string>& args) const;

  // Starts playing a sound file into a sink (for a microphone: its feed_sink). The sound starts at
  // once: its first 2 seconds reach the server's buffer in a moment.
  Playback play(const std::filesystem::path& file, const std::string& sink) const;

 private:
  void start_daemon();
  void stop_daemon();

  std::filesystem::path dir_;
  std::string server_;
  pid_t daemon_ = -1;
  std::deque<ScopedEnv> env_;
  std::vector<std::pair<std::string, std::string>> module_of_source_;  // source, module index
};

// Records one source of the daemon (a microphone, or "<sink>.monitor" to hear an output) as mono
// 32-bit float samples, over a connection of its own. The constructor returns once the stream
// runs: connected, not corked, and its first data has arrived, so a sound played afterwards is
// heard from its first sample.
//
// Waiting for that first data matters for a monitor: a null sink that nobody plays to renders
// 2 seconds ahead, and its monitor holds that much back so that a new stream can still be mixed
// in. The recorder asks for 2.5 ms, but the sink takes that up only when its 2 seconds have run
// out, so a recorder that starts just before a sound and stops soon after receives nothing.
//
// With kLetSuspend the recorder does not keep the source awake (module-suspend-on-idle may
// suspend it) and the constructor waits only for the connection; audio arrives once something
// else wakes the source.
class SourceRecorder {
 public:
  enum Wake { kKeepAwake, kLetSuspend };
  explicit SourceRecorder(const std::string& source, Wake wake = kKeepAwake, int rate = 48000);
  ~SourceRecorder();
  SourceRecorder(const SourceRecorder&) = delete;
  SourceRecorder& operator=(const SourceRecorder&) = delete;

  int rate() const { return rate_; }
  // Drops what has been recorded so far.
  void restart();
  // Waits (by the audio that arrives, at most `limit` of real time) until `seconds` of audio
  // have been recorded since the start or the last restart, and answers them. Throws when the
  // stream fails or the audio does not arrive in time.
  std::vector<float> record(double seconds,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct State;
  int rate_;
  std::unique_ptr<State> state_;
};

// Sound files for the test microphones, written into `dir`:
// a sine tone of `frequency` Hz at `amplitude` (0..1) for `seconds`, 32-bit float WAV (sox).
std::filesystem::path make_tone(const std::filesystem::path& dir, double frequency, double seconds,
                                double amplitude = 0.5, int rate = 48000, int channels = 2);
// Spoken text (espeak-ng), converted to the given rate and channels (sox).
std::filesystem::path make_speech(const std::filesystem::path& dir, const std::string& text,
                                  int rate = 48000, int channels = 2);
// An MP4 video (2 s of black, H.264) whose AAC sound track (44.1 kHz stereo) speaks the text.
std::filesystem::path make_speech_video(const std::filesystem::path& dir, const std::string& text);

// Samples of a WAV file as mono floats (channels averaged) with its sample rate; read with sox,
// so any format sox knows works. Throws when the file cannot be read.
struct Sound {
  std::vector<float> samples;
  int rate = 0;
};
Sound read_sound(const std::filesystem::path& file);

}  // namespace murmurpad::testing

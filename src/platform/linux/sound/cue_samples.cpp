/*
 * Loads up to four sounds at first use, keeps them decoded in memory and plays them by name from
 * the sound server's cache. A cue goes through play(), which takes the connection lock, picks a
 * sound with choose(), sends it with upload() if the current connection has not had it, and then
 * starts it without waiting. The server's answer arrives later in on_played(), which sets lost_ on
 * failure; the next play() reads that flag and forgets the earlier uploads. The lock guards lost_
 * and each sample's uploaded_on.
 */
#include "platform/linux/sound/cue_samples.hpp"

#include <pulse/scache.h>
#include <pulse/stream.h>

#include <algorithm>

#include "log/log.hpp"
#include "platform/linux/sound/sound_log.hpp"

namespace murmurpad::platform::sound {
namespace {

namespace fs = std::filesystem;
using pulse::PulseConnection;

// Stand-ins from the desktop's sound theme for the system sounds of the original design.
constexpr std::string_view kPopEvent = "audio-volume-change";
constexpr std::string_view kHeroEvent = "complete";
constexpr std::string_view kAlertEvent = "bell";

template <class T>
std::optional<T> first_of(std::optional<T> a, std::optional<T> b) {
  return a ? std::move(a) : std::move(b);
}

// No path gives no sound silently; a file that is found but does not decode is logged, and
// choose() then falls back to another sound if there is one.
std::optional<PcmSound> load(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  auto sound = decode_sound_file(*path);
  if (!sound) {
    log::error(kAudioLogTarget, "❌ Failed to load cue sound",
               {{"path", path->string()}, {"error", sound.error()}});
    return std::nullopt;
  }
  return std::move(*sound);
}

// Wakes the wait in upload(), which then reads the stream's state itself.
void on_stream_state(pa_stream*, void* connection) {
  static_cast<PulseConnection*>(connection)->signal();
}

void on_stream_writable(pa_stream*, std::size_t, void* connection) {
  static_cast<PulseConnection*>(connection)->signal();
}

}  // namespace

CueSamples& CueSamples::instance() {
  // Never destroyed: a play callback may still run while the process exits.
  static CueSamples* samples = new CueSamples();
  return *samples;
}

CueSamples::CueSamples() {
  const auto sample = [](std::string name, std::optional<PcmSound> pcm) -> std::optional<Sample> {
    if (!pcm) return std::nullopt;
    return Sample{.name = std::move(name), .pcm = std::move(*pcm)};
  };
  const auto theme = [](std::string_view event) { return load(find_theme_sound(event)); };

  hero_ = sample("murmurpad-hero", first_of(load(find_sound_file("hero.wav")), theme(kHeroEvent)));
  pop_ = sample("murmurpad-pop", theme(kPopEvent));
  // Without tink.wav this slot stays empty and Stop falls to the pop. When the halved copy cannot
  // be made, the pop is loaded here under the tink's name.
  if (auto tink = find_sound_file("tink.wav")) {
    auto quiet = quiet_copy_of(*tink);
    quiet_tink_ = sample("murmurpad-tink-quiet", quiet ? load(quiet) : theme(kPopEvent));
  }
  alert_ = sample("murmurpad-alert", theme(kAlertEvent));
}

CueSamples::Sample* CueSamples::choose(CueSound cue) {
  const auto first = [](std::initializer_list<std::optional<Sample>*> order) -> Sample* {
    for (std::optional<Sample>* candidate : order) {
      // The pointer stays valid after the return, because the slots are filled in the constructor
      // and not reassigned later.
      if (candidate->has_value()) return &**candidate;
    }
    return nullptr;
  };
  switch (cue) {
    case CueSound::Start:
      return first({&pop_, &alert_});
    case CueSound::Stop:
      return first({&quiet_tink_, &pop_, &alert_});
    case CueSound::Success:
      return first({&hero_, &alert_});
    case CueSound::Error:
      return first({&alert_});
  }
  return nullptr;
}

Result<> CueSamples::play(CueSound cue) {
  PulseConnection& connection = PulseConnection::instance();
  PulseConnection::Locked locked(connection);
  Sample* sample = choose(cue);
  if (sample == nullptr) return fail("No sound available for the cue");
  Result<pa_context*> context = locked.context();
  if (!context) return fail(context.error());
  // The callback does not say which sample was missing, so all four are marked as not uploaded;
  // each goes up again when a cue next picks it.
  if (lost_) {
    for (auto* slot : {&hero_, &pop_, &quiet_tink_, &alert_}) {
      if (*slot) (*slot)->uploaded_on = 0;
    }
    lost_ = false;
  }
  if (sample->uploaded_on != locked.connection_number()) {
    if (auto uploaded = upload(locked, *context, *sample); !uploaded) return uploaded;
  }
  pa_operation* operation = pa_context_play_sample(*context, sample->name.c_str(), nullptr,
                                                   PA_VOLUME_NORM, &on_played, this);
  if (operation == nullptr) return fail("Failed to play cue sound: " + locked.last_error());
  // Dropping the reference does not cancel the request; on_played() still gets the answer.
  pa_operation_unref(operation);
  return {};
}

Result<> CueSamples::upload(PulseConnection::Locked& locked, pa_context* context, Sample& sample) {
  const pa_sample_spec sample_format{
      .format = PA_SAMPLE_FLOAT32LE, .rate = sample.pcm.rate, .channels = sample.pcm.channels};
  pa_stream* stream = pa_stream_new(context, sample.name.c_str(), &sample_format, nullptr);
  if (stream == nullptr) return fail("Failed to upload cue sound: " + locked.last_error());
  PulseConnection& connection = PulseConnection::instance();
  pa_stream_set_state_callback(stream, &on_stream_state, &connection);
  pa_stream_set_write_callback(stream, &on_stream_writable, &connection);

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(sample.pcm.samples.data());
  // Counted in bytes: one second of stereo at 48000 Hz is 96000 floats, 384000 bytes.
  std::size_t remaining = sample.pcm.samples.size() * sizeof(float);
  const bool connected = pa_stream_connect_upload(stream, remaining) == 0;
  // Each pass looks at the state again, writes what the server has room for and waits only when
  // nothing was written. After the last write the loop goes on until the stream is terminated,
  // since that is what confirms the upload.
  while (connected) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_TERMINATED || !PA_STREAM_IS_GOOD(state)) break;
    if (state == PA_STREAM_READY && remaining > 0) {
      const std::size_t writable = std::min(pa_stream_writable_size(stream), remaining);
      if (writable > 0 && writable != static_cast<std::size_t>(-1)) {
        if (pa_stream_write(stream, bytes, writable, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        bytes += writable;
        remaining -= writable;
        if (remaining == 0 && pa_stream_finish_upload(stream) < 0) break;
        continue;
      }
    }
    locked.wait_for_signal();
  }
  const bool uploaded = pa_stream_get_state(stream) == PA_STREAM_TERMINATED && remaining == 0;
  // Read before the cleanup below, whose calls could replace the last error.
  const std::string error = uploaded ? std::string() : locked.last_error();
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  if (!uploaded) return fail("Failed to upload cue sound: " + error);
  // Set only after success, so a failed upload is tried again at the next cue that picks this
  // sample.
  sample.uploaded_on = locked.connection_number();
  return {};
}

void CueSamples::on_played(pa_context*, int success, void* self) {
  if (success != 0) return;
  static_cast<CueSamples*>(self)->lost_ = true;
  log::warn(kAudioLogTarget, "cue sound was not played; it is uploaded again for the next cue");
}

}  // namespace murmurpad::platform::sound

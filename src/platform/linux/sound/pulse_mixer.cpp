/*
 * Reads and changes sinks through PulseAudio's asynchronous calls and makes each look synchronous.
 * The volume and mute functions take the connection lock, start a request whose callback fills a
 * local variable, and wait for the reply; read_sink() and change() hold that pattern for queries
 * and changes. The mute functions first ask the server for its default sink, while the volume
 * functions take the sink's name from the caller.
 */
#include "platform/linux/sound/pulse_mixer.hpp"

#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <cmath>

#include "log/log.hpp"
#include "platform/linux/pulse/pulse_connection.hpp"
#include "platform/linux/sound/sound_log.hpp"

namespace murmurpad::platform::sound {
namespace {

using pulse::PulseConnection;

struct SinkState {
  // Stays false when the server sends no entry for the name, which read_sink() reports as an
  // error.
  bool found = false;
  bool muted = false;
  pa_cvolume volume{};
};

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) {
  // A list reply ends with a call that has eol set and carries no sink; a failed lookup also sets
  // eol.
  if (eol != 0 || info == nullptr) return;
  auto* state = static_cast<SinkState*>(data);
  state->found = true;
  state->muted = info->mute != 0;
  state->volume = info->volume;
}

void on_success(pa_context*, int success, void* data) {
  *static_cast<bool*>(data) = success != 0;
}

std::unexpected<std::string> failed(std::string_view operation, const std::string& cause) {
  return fail("Failed to " + std::string(operation) + ": " + cause);
}

// Reads the sink; the caller holds the lock.
Result<SinkState> read_sink(PulseConnection::Locked& locked, const std::string& sink,
                            std::string_view operation) {
  Result<pa_context*> context = locked.context();
  if (!context) return failed(operation, context.error());
  SinkState state;
  Result<> done =
      locked.wait(pa_context_get_sink_info_by_name(*context, sink.c_str(), &on_sink_info, &state),
                  "Reading the output");
  if (!done) return failed(operation, done.error());
  // The wait itself succeeded, so the reason is taken from the connection's last error, such as an
  // unknown sink name.
  if (!state.found) return failed(operation, locked.last_error());
  return state;
}

// Runs a request answered by a success flag; the caller holds the lock.
template <class Request>
Result<> change(PulseConnection::Locked& locked, std::string_view operation, Request request) {
  Result<pa_context*> context = locked.context();
  if (!context) return failed(operation, context.error());
  // Starts false, so only an explicit yes from the server counts as success.
  bool succeeded = false;
  Result<> done = locked.wait(request(*context, &succeeded), "Changing the output");
  if (!done) return failed(operation, done.error());
  if (!succeeded) return failed(operation, locked.last_error());
  return {};
}

}  // namespace

Result<std::string> get_default_output_device() {
  auto info = PulseConnection::instance().server_info();
  if (!info) return failed("get default output device", info.error());
  if (info->default_sink.empty()) return fail("No default output device found");
  return std::move(info->default_sink);
}

Result<float> get_volume(const std::string& sink) {
  PulseConnection::Locked locked(PulseConnection::instance());
  auto state = read_sink(locked, sink, "get system volume");
  if (!state) return fail(std::move(state.error()));
  // PA_VOLUME_NORM is 65536, so a loudest channel at 32768 gives 0.5, and a boosted one at 98304
  // gives 1.5.
  return static_cast<float>(pa_cvolume_max(&state->volume)) / static_cast<float>(PA_VOLUME_NORM);
}

Result<> set_volume(const std::string& sink, float level) {
  PulseConnection::Locked locked(PulseConnection::instance());
  auto state = read_sink(locked, sink, "set system volume");
  if (!state) return fail(std::move(state.error()));
  pa_cvolume volume = state->volume;
  // Level 0.5 gives 32768. pa_volume_t is unsigned, so level must not be negative;
  // PulsePlatformAudio checks the range before it calls.
  const auto target = static_cast<pa_volume_t>(std::lround(level * PA_VOLUME_NORM));
  // A sink at zero on every channel has no balance left to keep.
  if (pa_cvolume_max(&volume) == PA_VOLUME_MUTED) {
    pa_cvolume_set(&volume, volume.channels, target);
  } else {
    // Scales so that the loudest channel reaches target: left 65536 and right 32768 with target
    // 32768 become 32768 and 16384.
    pa_cvolume_scale(&volume, target);
  }
  return change(locked, "set system volume", [&](pa_context* context, bool* succeeded) {
    return pa_context_set_sink_volume_by_name(context, sink.c_str(), &volume, &on_success,
                                              succeeded);
  });
}

Result<bool> get_mute_state() {
  // Asked anew on each call, so the answer follows the default sink when the user changes it.
  auto sink = get_default_output_device();
  if (!sink) return fail(std::move(sink.error()));
  PulseConnection::Locked locked(PulseConnection::instance());
  auto state = read_sink(locked, *sink, "get mute state");
  if (!state) return fail(std::move(state.error()));
  return state->muted;
}

Result<> set_mute_state(bool muted) {
  auto sink = get_default_output_device();
  if (!sink) return fail(std::move(sink.error()));
  {
    // The block ends the lock before the log line is written.
    PulseConnection::Locked locked(PulseConnection::instance());
    auto changed = change(locked, "set mute state", [&](pa_context* context, bool* succeeded) {
      return pa_context_set_sink_mute_by_name(context, sink->c_str(), muted ? 1 : 0, &on_success,
                                              succeeded);
    });
    if (!changed) return changed;
  }
  log::info(kMixerLogTarget,
            std::string("[PulseAudio] set mute state: ") + (muted ? "muted" : "unmuted"));
  return {};
}

const std::string& default_output_device_cache() {
  static const std::string cache = [] {
    auto sink = get_default_output_device();
    return sink ? *sink : std::string();
  }();
  return cache;
}

}  // namespace murmurpad::platform::sound

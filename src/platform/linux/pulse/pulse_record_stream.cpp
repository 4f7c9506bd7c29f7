/*
 * Records one source as float samples over the shared PulseAudio connection. create() makes the
 * stream and its callbacks, start() connects it, and only then can use_fragment() and set_corked()
 * work, since both need a ready stream. Samples go from on_read() to the data callback, and a
 * break after the start goes from on_state() to the error callback. The callbacks hold a plain
 * pointer to the RecordStream, and the mainloop lock guards its flags against them.
 */
#include "platform/linux/pulse/pulse_record_stream.hpp"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <optional>
#include <utility>

#include "platform/linux/pulse/pulse_connection.hpp"

namespace murmurpad::platform::pulse {
namespace {

// The buffer attributes for fragments of one length; the server chooses the rest.
pa_buffer_attr fragment_attributes(std::chrono::milliseconds fragment,
                                   const pa_sample_spec* sample_format) {
  // For 48000 Hz stereo a frame is 8 bytes, so 10 ms are 480 frames or 3840 bytes, and 500 ms are
  // 192000 bytes.
  const auto usec = static_cast<pa_usec_t>(fragment.count()) * PA_USEC_PER_MSEC;
  const auto bytes = static_cast<std::uint32_t>(pa_usec_to_bytes(usec, sample_format));
  return pa_buffer_attr{.maxlength = static_cast<std::uint32_t>(-1),
                        .tlength = static_cast<std::uint32_t>(-1),
                        .prebuf = static_cast<std::uint32_t>(-1),
                        .minreq = static_cast<std::uint32_t>(-1),
                        .fragsize = bytes};
}

// The closing call leaves the optional untouched, so an empty one means that no source was
// reported.
void on_source_format(pa_context*, const pa_source_info* info, int eol, void* data) {
  if (eol != 0 || info == nullptr) return;
  auto* out = static_cast<std::optional<StreamFormat>*>(data);
  *out = StreamFormat{.rate = info->sample_spec.rate, .channels = info->sample_spec.channels};
}

// The code belongs to the whole context, so read it under the same lock as the call that failed.
std::string server_error(pa_stream* stream) {
  return pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
}

}  // namespace

Result<StreamFormat> source_format(const std::string& source) {
  PulseConnection::Locked locked(PulseConnection::instance());
  Result<pa_context*> context = locked.context();
  if (!context) return fail(context.error());
  std::optional<StreamFormat> format;
  Result<> done = locked.wait(
      pa_context_get_source_info_by_name(*context, source.c_str(), &on_source_format, &format),
      "Reading the source");
  if (!done) return fail(done.error());
  // A request for an unknown name still completes; the empty optional shows the failure, and the
  // context's error gives the reason.
  if (!format) return fail(locked.last_error());
  return *format;
}

RecordStream::RecordStream(StreamFormat format, DataCallback on_data, ErrorCallback on_error)
    : format_(format), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

Result<std::unique_ptr<RecordStream>> RecordStream::create(StreamFormat format,
                                                           DataCallback on_data,
                                                           ErrorCallback on_error) {
  // Native-endian floats let on_read() pass the bytes on without converting them. A StreamFormat
  // left at its zeros fails the check below before any connection is made.
  const pa_sample_spec sample_format{
      .format = PA_SAMPLE_FLOAT32NE, .rate = format.rate, .channels = format.channels};
  if (pa_sample_spec_valid(&sample_format) == 0) return fail(pa_strerror(PA_ERR_INVALID));
  // Declared before the lock, so that an early return releases the lock before ~RecordStream(),
  // which takes it itself.
  std::unique_ptr<RecordStream> stream(
      new RecordStream(format, std::move(on_data), std::move(on_error)));
  PulseConnection::Locked locked(PulseConnection::instance());
  Result<pa_context*> context = locked.context();
  if (!context) return fail(context.error());
  stream->stream_ = pa_stream_new(*context, "Murmurpad capture", &sample_format, nullptr);
  if (stream->stream_ == nullptr) return fail(locked.last_error());
  // The raw pointer stays right when the unique_ptr is moved, as the object keeps its address.
  pa_stream_set_state_callback(stream->stream_, &RecordStream::on_state, stream.get());
  pa_stream_set_read_callback(stream->stream_, &RecordStream::on_read, stream.get());
  return stream;
}

Result<> RecordStream::start(const std::string& source) {
  PulseConnection& connection = PulseConnection::instance();
  PulseConnection::Locked locked(connection);
  const pa_buffer_attr attributes =
      fragment_attributes(kIdleFragment, pa_stream_get_sample_spec(stream_));
  // ADJUST_LATENCY lets the fragment length set the source's own latency too. DONT_MOVE makes a
  // vanished source end the stream, which on_state() then reports.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) {
    return fail(server_error(stream_));
  }
  // on_state() signals at every change; other requests may wake this too, so the state decides.
  while (true) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return fail(server_error(stream_));
    locked.wait_for_signal();
  }
  // Set under the same lock that saw the ready state: an earlier failure is returned above, a
  // later one goes to the error callback, and none falls in between.
  started_ = true;
  return {};
}

Result<> RecordStream::use_fragment(std::chrono::milliseconds fragment, bool discard_buffered) {
  PulseConnection::Locked locked(PulseConnection::instance());
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return fail(server_error(stream_));
  const pa_buffer_attr attributes =
      fragment_attributes(fragment, pa_stream_get_sample_spec(stream_));
  Result<> changed = locked.wait(
      pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr),
      "Changing the capture fragments");
  // The flush comes second, so that sound gathered while the server was still answering the first
  // request is dropped too. After a failed change nothing is dropped.
  if (!changed || !discard_buffered) return changed;
  return locked.wait(pa_stream_flush(stream_, nullptr, nullptr),
                     "Discarding the buffered capture");
}

Result<> RecordStream::set_corked(bool corked) {
  PulseConnection::Locked locked(PulseConnection::instance());
  // Tested before the comparison below, so a broken stream gives an error even when nothing would
  // change.
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return fail(server_error(stream_));
  if (corked == corked_) return {};
  Result<> changed = locked.wait(pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr),
                                 corked ? "Pausing the capture" : "Resuming the capture");
  // Kept only on success, so that a failed request can be repeated and is not taken for done.
  if (changed) corked_ = corked;
  return changed;
}

RecordStream::~RecordStream() {
  if (stream_ == nullptr) return;
  // Callbacks run with this lock held, so getting it means that none is running, and clearing them
  // below means that none will follow.
  PulseConnection::Locked locked(PulseConnection::instance());
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  // A stream that already failed or ended has nothing to disconnect. With the state callback gone,
  // this ending is not reported as an error.
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

// Signals on every change, for start() to see, but reports only the first failure after a
// successful start.
void RecordStream::on_state(pa_stream* stream, void* self) {
  auto* record = static_cast<RecordStream*>(self);
  PulseConnection::instance().signal();
  const pa_stream_state_t state = pa_stream_get_state(stream);
  // Failures while connecting are start()'s to report; afterwards they are stream errors.
  if (!record->started_ || PA_STREAM_IS_GOOD(state) || record->error_reported_) return;
  record->error_reported_ = true;
  const int error = pa_context_errno(pa_stream_get_context(stream));
  std::string text;
  // These two codes are taken as the device being gone; others, such as a terminated connection,
  // get the prefix and libpulse's own text.
  if (error == PA_ERR_KILLED || error == PA_ERR_NOENTITY) {
    text = kDeviceGoneText;
  } else {
    text = std::string(kBackendErrorPrefix) + pa_strerror(error);
  }
  if (record->on_error_) record->on_error_(text);
}

void RecordStream::on_read(pa_stream* stream, std::size_t, void* self) {
  auto* record = static_cast<RecordStream*>(self);
  const void* data = nullptr;
  std::size_t bytes = 0;
  // Empties the buffer in one call. On an error the size is the largest size_t, which passes this
  // test, and the failing peek then ends the loop.
  while (pa_stream_readable_size(stream) > 0) {
    // Zero bytes mean an empty buffer, for which there is nothing to drop.
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (data lost on the server side) has no samples to hand on.
    if (data != nullptr && record->on_data_) {
      // The span points into libpulse's buffer and ends with the drop below, so the receiver must
      // copy what it keeps. 3840 bytes make 960 floats, 480 stereo frames.
      record->on_data_(std::span(static_cast<const float*>(data), bytes / sizeof(float)));
    }
    // Holes are dropped as well; otherwise the next peek would answer the same one again.
    pa_stream_drop(stream);
  }
}

}  // namespace murmurpad::platform::pulse

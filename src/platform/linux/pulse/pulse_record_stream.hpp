// A capture stream on one PulseAudio source: 32-bit float samples at the source's own rate and
// channel count, delivered in fragments on the mainloop thread. While nothing is recorded the
// stream asks for long fragments (half a second), so an open microphone costs the process two
// wake-ups a second instead of a hundred, and its owner may pause (cork) it, which costs the
// server nothing; a recording switches it to short ones (10 ms).
//
// The stream is pinned to its source: when the source goes away (a device unplugged, a module
// unloaded) the server ends the stream instead of moving it elsewhere, and the error callback
// says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

struct pa_stream;

namespace murmurpad::platform::pulse {

// The fragment lengths of an idle and of a recording stream.
inline constexpr std::chrono::milliseconds kIdleFragment{500};
inline constexpr std::chrono::milliseconds kRecordingFragment{10};

struct StreamFormat {
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
};

// The error texts of a broken stream, by kind.
inline constexpr std::string_view kDeviceGoneText =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr std::string_view kBackendErrorPrefix = "A backend-specific error has occurred: ";

// The native format of a source, by pulse name; blocking. The error is the server's text.
Result<StreamFormat> source_format(const std::string& source);

class RecordStream {
 public:
  // Interleaved samples of whole or partial frames; called on the mainloop thread, so it must be
  // quick and must never make a blocking pulse request.
  using DataCallback = std::function<void(std::span<const float> interleaved)>;
  // The stream broke; called once, on the mainloop thread.
  using ErrorCallback = std::function<void(const std::string& text)>;

  // Creates the stream object; nothing is recorded yet. The error is the server's text.
  static Result<std::unique_ptr<RecordStream>> create(StreamFormat format, DataCallback on_data,
                                                      ErrorCallback on_error);
  // Connects the stream to the source with idle fragments and waits until it records.
  Result<> start(const std::string& source);
  // Asks the server for fragments of this length from now on and waits for its answer. With
  // `discard_buffered`, what the server holds for the stream is dropped as well: the sound
  // gathered for a long fragment before a recording started is not the recording's.
  // The error is the server's text.
  Result<> use_fragment(std::chrono::milliseconds fragment, bool discard_buffered);
  // Pauses the stream (corked: it stays connected and ready, and the server neither fills it nor
  // keeps its source running for it) or lets it run again; waits for the server's answer. The
  // error is the server's text.
  Result<> set_corked(bool corked);
  // Stops and frees the stream; once it returns no callback of this stream runs any more.
  // Never call it on the mainloop thread.
  ~RecordStream();

  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  const StreamFormat& format() const { return format_; }

 private:
  RecordStream(StreamFormat format, DataCallback on_data, ErrorCallback on_error);
  static void on_state(pa_stream* stream, void* self);
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);

  StreamFormat format_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
  bool started_ = false;  // the stream reached the ready state once
  bool error_reported_ = false;
  bool corked_ = false;
};

}  // namespace murmurpad::platform::pulse

// Splitting a server-sent-event body into lines as its chunks arrive. Chunks may end anywhere,
// inside a line or a multi-byte character; a line is handed over once its line feed arrived, so
// the result does not depend on where the network cut the body. Each byte is scanned once.
//
//   SseLineSplitter lines;
//   lines.push(chunk, [&](std::string_view line) { ...; return true; });  // false: stop
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::net {

class SseLineSplitter {
 public:
  // Calls `on_line` with the bytes of each completed line, its line feed left out, in order.
  // When `on_line` answers false the remaining lines stay unread and push answers false.
  template <class OnLine>
  bool push(std::string_view chunk, OnLine&& on_line) {
    if (!buffer_.empty() || chunk.find('\n') == std::string_view::npos) {
      buffer_.append(chunk);
      return drain(on_line);
    }
    // The common case of chunks holding whole lines: no copy into the buffer.
    std::size_t begin = 0;
    for (std::size_t feed = chunk.find('\n'); feed != std::string_view::npos;
         feed = chunk.find('\n', begin)) {
      if (!on_line(chunk.substr(begin, feed - begin))) return false;
      begin = feed + 1;
    }
    buffer_.assign(chunk.substr(begin));
    scanned_ = buffer_.size();
    return true;
  }

  // Bytes received after the last line feed.
  std::string_view pending() const { return std::string_view(buffer_).substr(consumed_); }

 private:
  template <class OnLine>
  bool drain(OnLine& on_line) {
    for (std::size_t feed = buffer_.find('\n', scanned_); feed != std::string::npos;
         feed = buffer_.find('\n', scanned_)) {
      const std::string_view line = std::string_view(buffer_).substr(consumed_, feed - consumed_);
      consumed_ = feed + 1;
      scanned_ = consumed_;
      if (!on_line(line)) return false;
    }
    scanned_ = buffer_.size();
    if (consumed_ > 0) {
      buffer_.erase(0, consumed_);
      scanned_ -= consumed_;
      consumed_ = 0;
    }
    return true;
  }

  std::string buffer_;
  // Bytes of the buffer already handed over as lines, and already searched for a line feed.
  std::size_t consumed_ = 0;
  std::size_t scanned_ = 0;
};

// The payload of an event-stream data line: the line decoded as UTF-8 (invalid sequences become
// U+FFFD) and trimmed of white space; when it then begins with "data:" (exact case), the rest
// with its leading white space removed. Any other line gives none.
std::optional<std::string> sse_data_payload(std::string_view line);

}  // namespace murmurpad::net

// Why a channel operation delivered no value. The texts follow the usual channel wording:
// "channel closed", "channel empty", "no available capacity", "channel lagged by <n>".
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace murmurpad::runtime {

class ChannelError {
 public:
  enum class Kind {
    empty,   // nothing to receive yet (non-waiting receive)
    full,    // a bounded channel has no room (non-waiting send)
    closed,  // the other side is gone (or the receiver closed the channel)
    lagged,  // a broadcast receiver fell behind and skipped messages
  };

  static ChannelError empty() { return ChannelError(Kind::empty, 0); }
  static ChannelError full() { return ChannelError(Kind::full, 0); }
  static ChannelError closed() { return ChannelError(Kind::closed, 0); }
  static ChannelError lagged(std::uint64_t skipped) { return ChannelError(Kind::lagged, skipped); }

  Kind kind() const { return kind_; }
  // The number of messages a lagged receiver skipped; 0 for the other kinds.
  std::uint64_t skipped() const { return skipped_; }
  std::string text() const;

  bool operator==(const ChannelError&) const = default;

 private:
  ChannelError(Kind kind, std::uint64_t skipped) : kind_(kind), skipped_(skipped) {}
  Kind kind_;
  std::uint64_t skipped_;
};

template <class T>
using ChannelResult = std::expected<T, ChannelError>;

}  // namespace murmurpad::runtime

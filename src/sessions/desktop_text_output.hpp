// The desktop's text output for the recording sessions: the clipboard paste or typed keys of the
// output module, run on the blocking pool.
#pragma once

#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

class DesktopTextOutput final : public TextOutput {
 public:
  asio::awaitable<Result<>> inject_text(std::string text) override;
};

}  // namespace murmurpad::sessions

#include "sessions/desktop_text_output.hpp"

#include "output/text_injection.hpp"
#include "runtime/blocking.hpp"

namespace murmurpad::sessions {

asio::awaitable<Result<>> DesktopTextOutput::inject_text(std::string text) {
  // A named step: g++ 12 destroys twice the captures of a lambda written inside an awaited call.
  auto type = [text = std::move(text)]() mutable {
    return output::inject_text(std::move(text), false);
  };
  Result<Result<>> typed = co_await runtime::run_blocking(std::move(type));
  if (!typed) co_return fail(typed.error());
  co_return *typed;
}

}  // namespace murmurpad::sessions

// The application as the tests run it: the real run function, with two test-only additions kept
// here: every event for the pages is also printed on standard output as one line
// "event <name> <payload>", and with MURMURPAD_TEST_SLOW_SHUTDOWN set the transcription system's
// shut-down is a stand-in that takes 5 seconds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/run_app.hpp"
#include "commands/front_end_events.hpp"
#include "platform/linux/x11/x11_init.hpp"
#include "runtime/clock.hpp"
#include "shell/bridge.hpp"

namespace {

boost::asio::awaitable<murmurpad::Result<>> slow_shutdown() {
  co_await murmurpad::runtime::sleep_for(std::chrono::seconds(5));
  co_return murmurpad::Result<>();
}

}  // namespace

int main(int argc, char** argv) {
  murmurpad::platform::x11::init_x11_threads();
  murmurpad::commands::set_event_sink([](std::string_view name, std::string_view payload) {
    std::printf("event %.*s %.*s\n", static_cast<int>(name.size()), name.data(),
                static_cast<int>(payload.size()), payload.data());
    std::fflush(stdout);
    murmurpad::shell::emit_to_all_windows(name, payload);
  });
  murmurpad::app::AppOptions options;
  if (std::getenv("MURMURPAD_TEST_SLOW_SHUTDOWN") != nullptr) {
    options.adjust_entry_points = [](murmurpad::shell::SubsystemEntryPoints& entries) {
      entries.transcription.shutdown = [] { return slow_shutdown(); };
    };
  }
  murmurpad::app::run_app(argc, argv, std::move(options));
}

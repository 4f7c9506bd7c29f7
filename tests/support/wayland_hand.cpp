/*
 * Drives the keyboard program as a child process: the constructor waits for its "ready" line, then
 * each send writes one line and polls the program's collected output for the answer.
 */
#include "support/wayland_hand.hpp"

#include <chrono>
#include <stdexcept>

#include "support/build_paths.hpp"
#include "support/eventually.hpp"

namespace murmurpad::testing {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

WaylandHand::WaylandHand(const std::filesystem::path& output) : process_(kWaylandHand, {}, output) {
  if (!eventually([&] { return process_.output().find("ready\n") != std::string::npos; }, 20s,
                  20ms)) {
    throw std::runtime_error("the hand's keyboard did not start: " + process_.output());
  }
}

bool WaylandHand::send(const std::string& line) {
  process_.send_line(line);
  // The output keeps earlier answers, so the third line sent waits until three "ok" lines are
  // there.
  ++answered_;
  return eventually([&] { return count_of(process_.output(), "ok\n") >= answered_; }, 20s, 10ms);
}

}  // namespace murmurpad::testing

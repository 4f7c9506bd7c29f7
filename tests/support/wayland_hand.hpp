// The user's hand on a keyboard of the running wlroots compositor (wayland_hand_main.cpp): each
// call returns once the compositor has handled the key. The keys still held when it goes are let
// go of.
#pragma once

#include <filesystem>
#include <string>

#include "support/app_process.hpp"

namespace murmurpad::testing {

class WaylandHand {
 public:
  // Starts the hand's program (its output in `output`) and waits until its keyboard is there.
  explicit WaylandHand(const std::filesystem::path& output);

  // Keys: ctrl, alt, shift, space, a, t, v. False when the compositor did not answer in time.
  bool press(const std::string& key) { return send("press " + key); }
  bool release(const std::string& key) { return send("release " + key); }
  bool tap(const std::string& key) { return send("tap " + key); }

 private:
  bool send(const std::string& line);

  AppProcess process_;
  std::size_t answered_ = 0;
};

}  // namespace murmurpad::testing

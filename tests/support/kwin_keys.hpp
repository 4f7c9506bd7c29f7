// The test's keyboard under KWin (kwin_keys_main.cpp) as a child process: keys by their evdev
// codes, each answered once KWin has taken it. The PortalDesktop must have been told the program
// (kKwinKeys) so that KWin lets it press keys.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace murmurpad::testing {

class KwinKeys {
 public:
  // Starts the hand; throws when KWin does not let it press keys.
  KwinKeys();
  ~KwinKeys();
  KwinKeys(const KwinKeys&) = delete;
  KwinKeys& operator=(const KwinKeys&) = delete;

  bool press(std::uint32_t key);
  bool release(std::uint32_t key);

 private:
  std::string request(const std::string& line);

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

}  // namespace murmurpad::testing

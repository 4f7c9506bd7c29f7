// For tests of what happens when the home directory cannot be determined: in a
// forked child (a death-test body), forget HOME and the XDG variables and
// switch to a user id that has no entry in the user database. Needs root; tests
// skip otherwise.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace murmurpad::testing {

inline constexpr uid_t kUserWithoutEntry = 54321;

inline bool can_drop_home() {
  return ::geteuid() == 0 && ::getpwuid(kUserWithoutEntry) == nullptr;
}

// Call only inside the forked child; exits with 99 when the switch fails.
inline void drop_home() {
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
        "XDG_RUNTIME_DIR", "TMPDIR", "MURMUR_PAD_TEST_CONFIG_DIR"}) {
    ::unsetenv(name);
  }
  if (::setgid(kUserWithoutEntry) != 0 || ::setuid(kUserWithoutEntry) != 0) std::_Exit(99);
}

}  // namespace murmurpad::testing

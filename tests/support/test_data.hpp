// The tests' own data folders, written into the generated source of build_paths.hpp.
#pragma once

namespace murmurpad::testing {

// XDG_DATA_DIRS of every test and of the programs it starts (set by the test run, TempHome and the
// shared desktop): the tests' data folder (tests/support/xdg_data) and the toolkit data the build
// lends beside it, never the machine's installed applications.
extern const char* const kTestDataFolder;
extern const char* const kTestDataDirs;

// tests/support/icon_leak_probe_main.cpp, for the check of the leak suppressions.
extern const char* const kIconLeakProbe;

}  // namespace murmurpad::testing

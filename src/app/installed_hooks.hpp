// What start-up installs into the subsystems beyond its seams: the recording environment,
// the result pipeline's calls, the history's recorder and vocabulary learning, and a body for
// every command of the table. The application and the headless driver check them once start-up
// is done and refuse to go on with one left out, so a missing wiring stops the start instead of
// reaching a user.
#pragma once

#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::app {

// The names of what is missing ("pipeline.resolve_style", "command save_vocabulary", …).
std::vector<std::string> missing_hooks();

// Fails with "Hooks not installed: <names>" when anything is missing.
Result<> check_installed_hooks();

}  // namespace murmurpad::app

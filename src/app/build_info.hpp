// The facts of this build: the version of the application context and what the build fixed.
#pragma once

#include "frontend/generated_context.hpp"
#include "shell/crash_build_info.hpp"

namespace murmurpad::app {

shell::BuildInfo collect_build_info(const frontend::GeneratedContext& context);

}  // namespace murmurpad::app

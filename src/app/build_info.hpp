// The facts of this build: the version of the application context and what the build fixed.
#pragma once

#include "crash/crash_build_info.hpp"
#include "frontend/generated_context.hpp"

namespace murmurpad::app {

crash::BuildInfo collect_build_info(const frontend::GeneratedContext& context);

}  // namespace murmurpad::app

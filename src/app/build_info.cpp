/*
 * Gathers the facts of the build for crash handling: the version comes from the context at run
 * time, the rest is fixed when this code is compiled.
 */
#include "app/build_info.hpp"

namespace murmurpad::app {

crash::BuildInfo collect_build_info(const frontend::GeneratedContext& context) {
  return crash::BuildInfo{.app_version = context.package.version.to_string(),
                          .git_commit = MURMURPAD_GIT_COMMIT,
                          .build_time_utc = MURMURPAD_BUILD_TIME,
                          .compiler_version = __VERSION__,
                          .target_triple = MURMURPAD_TARGET_TRIPLE};
}

}  // namespace murmurpad::app

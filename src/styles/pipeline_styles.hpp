// The styles as the result pipeline reaches them: the style of each finished dictation.
#pragma once

#include <memory>

#include "core/host_dirs.hpp"
#include "pipeline/pipeline_hooks.hpp"

namespace murmurpad::styles {

// Fills the style entry of `hooks` over the styles of the data directory of `hosts` and the
// front window.
void install_pipeline_styles(pipeline::PipelineHooks& hooks,
                             std::shared_ptr<const core::HostDirs> hosts);

}  // namespace murmurpad::styles

// The styles as the result pipeline reaches them: the style of each finished dictation and the
// polishing and text-processing choices of a style.
#pragma once

#include <memory>

#include "core/host_dirs.hpp"
#include "pipeline/pipeline_hooks.hpp"
#include "styles/style.hpp"

namespace murmurpad::styles {

// The style in the pipeline's terms, with its built-in prompt in the interface language.
pipeline::ResultStyle result_style_of(const Style& style);

// Fills the style entries of `hooks` over the styles of the data directory of `hosts` and the
// front window.
void install_pipeline_styles(pipeline::PipelineHooks& hooks,
                             std::shared_ptr<const core::HostDirs> hosts);

}  // namespace murmurpad::styles

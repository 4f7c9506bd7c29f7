// The history as the result pipeline reaches it: each output updates its session's record, the
// record names the front window's style when the result has none, and polishing takes its first
// context from the newest records.
#pragma once

#include <memory>

#include "core/host_dirs.hpp"
#include "pipeline/pipeline_hooks.hpp"

namespace murmurpad::history {

// Fills the history entries of `hooks`; the styles are those of the data directory of `hosts`.
void install_pipeline_history(pipeline::PipelineHooks& hooks,
                              std::shared_ptr<const core::HostDirs> hosts);

}  // namespace murmurpad::history

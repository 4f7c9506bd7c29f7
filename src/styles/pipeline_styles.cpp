#include "styles/pipeline_styles.hpp"

#include "styles/front_style.hpp"
#include "styles/front_window.hpp"

namespace murmurpad::styles {

void install_pipeline_styles(pipeline::PipelineHooks& hooks,
                             std::shared_ptr<const core::HostDirs> hosts) {
  hooks.resolve_style = [hosts = std::move(hosts)](const std::optional<core::StyleMode>& choice) {
    return resolve_style_for_result(styles_directory(*hosts), choice, probe_front_window);
  };
}

}  // namespace murmurpad::styles

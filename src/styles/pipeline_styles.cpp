/*
 * Connects the stored styles to the result pipeline. The installed hooks read the front window and
 * pick a style from the user's choice and that window, and the picked style is then converted into
 * the pipeline's own type.
 */
#include "styles/pipeline_styles.hpp"

#include "core/ui_language.hpp"
#include "styles/default_style_prompts.hpp"
#include "styles/front_style.hpp"
#include "styles/front_window.hpp"
#include "styles/styles_storage.hpp"

namespace murmurpad::styles {

pipeline::ResultStyle result_style_of(const Style& style) {
  pipeline::ResultStyle result;
  result.id = style.id;
  result.name = style.name;
  result.scene_type = std::string(scene_type_json_name(style.type_id));
  result.ai_polishing = style.ai_polishing;
  result.text_processing = style.text_processing;
  const std::string language = core::current_ui_language();
  // A style without a default prompt leaves builtin_prompt unset.
  if (auto prompt = default_style_prompt(style.id, language))
    result.builtin_prompt.emplace(*prompt);
  // The prompt a built-in style came with polishes in the interface language's version; one the
  // user wrote stays as it is.
  if (style.is_builtin && is_default_style_prompt(style.id, result.ai_polishing.prompt))
    result.ai_polishing.prompt.clear();
  return result;
}

// Overwrites two hooks and leaves the others alone.
void install_pipeline_styles(pipeline::PipelineHooks& hooks,
                             std::shared_ptr<const core::HostDirs> hosts) {
  hooks.front_window = probe_front_window;
  hooks.resolve_style =
      [hosts](const std::optional<core::StyleMode>& choice,
              const pipeline::FrontWindowRead& window) -> std::optional<pipeline::ResultStyle> {
    // The closure holds its own shared pointer to `hosts`, and the directory is worked out at each
    // call, not at installation.
    std::optional<Style> style = resolve_style_for_result(styles_directory(*hosts), choice, window);
    if (!style) return std::nullopt;
    return result_style_of(*style);
  };
}

}  // namespace murmurpad::styles

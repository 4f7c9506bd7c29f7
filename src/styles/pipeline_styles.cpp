#include "styles/pipeline_styles.hpp"

#include "core/ui_language.hpp"
#include "styles/default_style_prompts.hpp"
#include "styles/front_style.hpp"
#include "styles/front_window.hpp"
#include "styles/styles_storage.hpp"

namespace murmurpad::styles {
namespace {

pipeline::StyleTextProcessing text_processing_of(const StyleTextProcessing& style) {
  pipeline::StyleTextProcessing processing;
  processing.enabled = style.enabled;
  processing.punctuation_master = style.punctuation_master;
  processing.cjk_latin_spacing = style.cjk_latin_spacing;
  processing.filler_words_filter = style.filler_words_filter;
  processing.capitalize = style.capitalize;
  processing.line_breaks_enabled = style.line_breaks_enabled;
  processing.line_breaks_max_words = style.line_breaks_max_words;
  processing.line_breaks_max_cjk = style.line_breaks_max_cjk;
  processing.punctuation_word_threshold = style.punctuation_word_threshold;
  processing.punctuation_character_threshold = style.punctuation_character_threshold;
  return processing;
}

pipeline::StylePolishing polishing_of(const StyleAiPolishing& style) {
  pipeline::StylePolishing polishing;
  polishing.enabled = style.enabled;
  polishing.use_style_model = style.use_style_model;
  polishing.provider = style.provider;
  polishing.model = style.model;
  polishing.temperature = style.temperature;
  polishing.prompt = style.prompt;
  polishing.context_rounds = style.context_rounds;
  polishing.min_words = style.min_words;
  polishing.similarity_threshold = style.similarity_threshold;
  polishing.check_similarity = style.check_similarity;
  return polishing;
}

}  // namespace

pipeline::ResultStyle result_style_of(const Style& style) {
  pipeline::ResultStyle result;
  result.id = style.id;
  result.name = style.name;
  result.scene_type = std::string(scene_type_json_name(style.type_id));
  result.ai_polishing = polishing_of(style.ai_polishing);
  result.text_processing = text_processing_of(style.text_processing);
  const std::string language = core::current_ui_language();
  if (auto prompt = default_style_prompt(style.id, language))
    result.builtin_prompt.emplace(*prompt);
  return result;
}

void install_pipeline_styles(pipeline::PipelineHooks& hooks,
                             std::shared_ptr<const core::HostDirs> hosts) {
  hooks.front_window = probe_front_window;
  hooks.resolve_style = [hosts](const std::optional<core::StyleMode>& choice,
                                const pipeline::FrontWindowRead& window)
      -> std::optional<pipeline::ResultStyle> {
    std::optional<Style> style = resolve_style_for_result(styles_directory(*hosts), choice, window);
    if (!style) return std::nullopt;
    return result_style_of(*style);
  };
}

}  // namespace murmurpad::styles

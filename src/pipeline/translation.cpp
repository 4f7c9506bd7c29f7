#include "pipeline/translation.hpp"

#include "core/config_dir.hpp"
#include "core/pipeline_cancel.hpp"
#include "core/settings_text.hpp"
#include "log/log.hpp"
#include "pipeline/language_match.hpp"
#include "pipeline/pipeline_log.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

TranslationEngine web_engine() {
  return {"google", "Google Translate (Free)", "free"};
}
TranslationEngine local_engine() {
  return {"ollama_fanyi", "Ollama Fanyi (Local)", "local"};
}

bool translation_off(std::string_view target) {
  const std::string lower = unicode::ascii_lower(target);
  return lower.empty() || lower == "auto" || lower == "disable" || lower == "disabled";
}

asio::awaitable<void> send_usage(ResultProcessorState& state, std::string name,
                                 nlohmann::ordered_json params) {
  if (state.hooks.send_usage_event) co_await state.hooks.send_usage_event(name, params);
}

}  // namespace

TranslationEngine chosen_translation_engine() {
  auto dir = core::app_data_dir();
  if (!dir) return web_engine();
  auto text =
      core::read_text_file_locked(*dir / "translation_engine.txt", "translation engine file");
  if (!text || !*text) return web_engine();
  return unicode::ascii_lower(unicode::trim(**text)) == "ollama_fanyi" ? local_engine()
                                                                       : web_engine();
}

asio::awaitable<std::string> translate_final_text(TranslationRequest request,
                                                  ResultProcessorState& state) {
  if (!request.target) co_return request.text;
  const std::string target(unicode::trim(*request.target));
  if (translation_off(target)) co_return request.text;
  if (is_text_in_target_language(request.text, target)) co_return request.text;
  if (request.skip || core::pipeline_cancelled(request.session_id)) co_return request.text;
  if (request.session_id && state.hooks.emit_bubble_phase) {
    state.hooks.emit_bubble_phase(input::BubblePhase::Translating, request.session_id);
  }
  const TranslationEngine engine = chosen_translation_engine();
  nlohmann::ordered_json attempt;
  attempt["engine"] = engine.display_name;
  attempt["target_language"] = target;
  co_await send_usage(state, std::string("translation_attempt"), std::move(attempt));
  Result<std::string> translated =
      co_await state.hooks.translate(engine.id, engine.credentials, target, request.text);
  nlohmann::ordered_json complete;
  complete["engine"] = engine.display_name;
  complete["source_language"] = "auto";
  complete["target_language"] = target;
  complete["success"] = translated.has_value();
  complete["input_chars"] = request.text.size();
  complete["output_chars"] = translated ? translated->size() : 0;
  if (!translated) {
    if (unicode::ascii_lower(translated.error()).find("cancelled") == std::string::npos) {
      log::error(kPipelineLogTarget, "Translation failed: " + translated.error());
    }
    complete["error_message"] = translated.error();
    co_await send_usage(state, std::string("translation_complete"), std::move(complete));
    co_return request.text;
  }
  co_await send_usage(state, std::string("translation_complete"), std::move(complete));
  co_return *translated;
}

}  // namespace murmurpad::pipeline

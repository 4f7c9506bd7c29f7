/*
 * Picks the model, input language and vocabulary for a transcription that was given none. For the
 * model, the selected provider leads to a ModelSource entry, which names the default and decides
 * whether the stored value is read from a file here or through read_provider_model. Inside,
 * failures travel as Result values; the public functions end that chain by logging and returning a
 * default, so their callers get plain strings.
 */
#include "providers/fallback_settings.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/app_state_access.hpp"
#include "core/config_dir.hpp"
#include "core/current_api_provider.hpp"
#include "core/provider_files.hpp"
#include "core/settings_text.hpp"
#include "log/log.hpp"
#include "providers/log_targets.hpp"
#include "providers/transcription_service.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

using core::ApiProvider;

// Where a provider's fallback model comes from and how its lookup is logged.
struct ModelSource {
  // Used both when nothing is stored and when the lookup fails.
  std::string_view default_model;
  // Read by this module from the settings directory, else through read_provider_model.
  std::string_view direct_file;
  std::string_view file_label;
  // In the notices: "🔍 [FALLBACK] <name>模型: ", "⚠️ [FALLBACK]
  // 无法获取<failure_name>模型设置:
  // ".
  std::string_view name;
  // Level of the notice about a failed lookup; the notice about a found model is logged at info
  // for each provider.
  log::Level failure_level = log::Level::info;
  // Takes over `name` unless an entry sets its own, which works only while `name` is declared
  // before it, since members are initialised in order. Local needs both: "Local " for success and
  // " Local " for failure, where text stands on both sides.
  std::string_view failure_name = name;
};

// An empty direct_file sends the lookup through read_provider_model. For AssemblyAI and ElevenLabs
// only the default model counts, because resolve_fallback_model returns before any lookup. The
// members are views, so entries must be built from literals or other text that outlives them.
ModelSource model_source(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::Groq:
      return {"whisper-large-v3-turbo", "groq_model.txt", "Groq model file", "Groq"};
    case ApiProvider::Qwen:
      return {"qwen3-asr-flash", "", "", "Qwen"};
    case ApiProvider::Mistral:
      return {"voxtral-small-latest", "mistral_model.txt", "Mistral model file", "Mistral"};
    case ApiProvider::VolcanoEngine:
      return {"seedasr-streaming", "volcanoengine_model.txt", "Volcengine model file",
              "Volcengine"};
    case ApiProvider::Soniox:
      return {"async", "", "", "Soniox", log::Level::warn};
    case ApiProvider::Local:
      return {"sensevoice-small", "", "", "Local ", log::Level::warn, " Local "};
    case ApiProvider::AssemblyAI:
      return {"universal", "", "", "AssemblyAI"};
    case ApiProvider::ElevenLabs:
      return {"scribe_v1", "", "", "ElevenLabs"};
  }
  return {"whisper-large-v3-turbo", "groq_model.txt", "Groq model file", "Groq"};
}

// The trimmed content, nullopt for nothing usable (missing, unreadable metadata, not UTF-8,
// blank), or the failure.
Result<std::optional<std::string>> read_model_file(std::string_view file_name,
                                                   std::string_view label) {
  auto dir = core::resolve_app_config_dir();
  if (!dir) return fail(std::move(dir.error()));
  const std::filesystem::path path = *dir / file_name;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A file that is missing or cannot be examined counts as "nothing stored" and leads quietly to
  // the default. An unknown settings directory or a failed read is returned as a failure instead,
  // which the caller logs.
  if (error || !std::filesystem::exists(status)) return std::optional<std::string>();
  auto text = core::read_text_file_locked(path, label);
  if (!text) return fail(std::move(text.error()));
  // Two layers are unwrapped here: the Result above tells whether the read failed, the optional
  // inside it whether there was usable text.
  if (!*text) return std::optional<std::string>();
  const std::string_view trimmed = unicode::trim(**text);
  if (trimmed.empty()) return std::optional<std::string>();
  // `trimmed` is a view into `text`, so it has to be copied into a string before the function
  // returns.
  return std::optional<std::string>(std::string(trimmed));
}

// The lowercased copy serves the comparison alone: "BigModel" becomes "bigmodel-standard", while a
// name that is not listed keeps its own letter case.
std::string map_volcano_engine_model(std::string model) {
  const std::string lower = unicode::ascii_lower(model);
  if (lower == "bigmodel" || lower == "bigmodel-flash") return "bigmodel-standard";
  return model;
}

Result<std::string> lookup_model(ApiProvider provider, const ModelSource& source) {
  if (source.direct_file.empty()) {
    return core::read_provider_model(core::api_provider_id(provider), source.default_model);
  }
  auto stored = read_model_file(source.direct_file, source.file_label);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return std::string(source.default_model);
  // Only a name read from the file is mapped; the default above is returned as it stands.
  if (provider == ApiProvider::VolcanoEngine) return map_volcano_engine_model(std::move(**stored));
  return std::move(**stored);
}

// Calls `read` once and at once, so the callers' lambdas may capture by reference. The notice is
// fixed text; the error itself is not logged.
template <class Read>
std::string value_or(Read read, std::string_view notice, std::string fallback) {
  auto value = read();
  if (value) return std::move(*value);
  log::info(kFallbackTarget, fmt::format("⚠️ {}", notice));
  return fallback;
}

}  // namespace

std::string resolve_fallback_model() {
  const ApiProvider provider =
      core::get_api_provider_from_state_or_file().value_or(ApiProvider::Groq);
  log::info(kFallbackTarget,
            fmt::format("🔍 [FALLBACK] 获取模型，当前提供者: {}", provider_variant_name(provider)));
  const ModelSource source = model_source(provider);
  if (provider == ApiProvider::AssemblyAI) {
    log::info(kFallbackTarget, "🔍 [FALLBACK] AssemblyAI using default model: universal");
    return std::string(source.default_model);
  }
  // Like AssemblyAI above, this provider skips the lookup, so a model stored for it has no effect
  // here.
  if (provider == ApiProvider::ElevenLabs) return std::string(source.default_model);
  auto model = lookup_model(provider, source);
  if (!model) {
    // Soniox and Local log this as a warning, the others at info; in each case the default is
    // returned.
    log::write(source.failure_level, kFallbackTarget,
               fmt::format("⚠️ [FALLBACK] 无法获取{}模型设置: {}，使用默认",
                           source.failure_name, model.error()));
    return std::string(source.default_model);
  }
  log::info(kFallbackTarget, fmt::format("🔍 [FALLBACK] {}模型: {}", source.name, *model));
  return std::move(*model);
}

std::string input_language_or_auto(const core::AppState& state) {
  return value_or([&] { return core::load_input_language(state); },
                  "无法获取输入语言设置，使用自动模式", "auto");
}

std::string vocabulary_or_empty(const core::AppState& state) {
  return value_or([&] { return core::load_vocabulary(state); }, "无法获取词汇表设置，使用空词汇表",
                  "");
}

}  // namespace murmurpad::providers

/*
 * Gathers what an AI polishing or editing request needs: settings, provider configuration, key,
 * endpoint, model and vocabulary. Most lookups fall back step by step, from values held in the
 * application state or chosen by a style to stored files and then presets. resolve_request_model
 * settles the provider first and keeps the configuration it read in the request;
 * resolve_chat_endpoint takes such a configuration, so the key can be found without reading it
 * again.
 */
#include "pipeline/polish_config.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/config_dir.hpp"
#include "core/settings_text.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/default_prompts.hpp"
#include "polish/provider_config_store.hpp"
#include "polish/provider_presets.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr std::string_view kGroqKeyPrefix = "gsk_";
constexpr std::size_t kMinGroqKeyBytes = 11;

// Measures the trimmed key, so padding does not help a short one: after the 4-byte prefix at least
// 7 more bytes are needed. This tests the form only, not whether the service accepts the key.
bool acceptable_groq_key(std::string_view key) {
  const std::string_view trimmed = unicode::trim(key);
  return trimmed.size() >= kMinGroqKeyBytes && trimmed.starts_with(kGroqKeyPrefix);
}

// A missing configuration directory, a failed read and an absent file all give nullopt, so callers
// simply go on to their next source. The double dereference unwraps the Result and then the
// optional inside it.
std::optional<std::string> settings_file_text(std::string_view name) {
  auto dir = core::resolve_app_config_dir();
  if (!dir) return std::nullopt;
  auto text = core::read_text_file_locked(*dir / name, name);
  if (!text || !*text) return std::nullopt;
  return **text;
}

}  // namespace

// Settings that cannot be loaded are replaced by the defaults; loaded ones are sanitized against
// the same default prompt.
polish::AiPolishingSettings load_editing_polishing_settings() {
  auto loaded = polish::load_ai_polishing_settings();
  if (!loaded) return polish::default_ai_polishing_settings(polish::default_ai_polishing_prompt());
  return polish::sanitize_ai_polishing_settings(*loaded, polish::default_ai_polishing_prompt());
}

polish::AiPolishingProviderConfig read_polishing_provider_config(const std::string& provider) {
  auto loaded = polish::load_ai_polishing_provider_config(provider);
  if (!loaded) return polish::default_provider_config(provider);
  polish::AiPolishingProviderConfig config = std::move(*loaded);
  config.endpoint = polish::endpoint_or_preset(provider, config);
  config.model = polish::model_or_preset(provider, config);
  // Written as a negated range test so that NaN, which fails every comparison, is also replaced:
  // 2.5 and NaN become 1.0, while 0.0 and 2.0 stay.
  if (!(config.temperature >= 0.0F && config.temperature <= 2.0F)) config.temperature = 1.0F;
  return config;
}

namespace {

// The Groq key as resolve_groq_key_for_editing finds it, with the "groq" polishing configuration
// read only when the in-memory key does not do (`groq_config` when the caller has read it).
Result<std::string> groq_key_for_editing(const core::AppState& state,
                                         const polish::AiPolishingProviderConfig* groq_config) {
  // The sources are tried in a fixed order, and a key that fails the form test counts as absent,
  // so the search goes on to the next one. The order decides which key wins when several are
  // present.
  if (state.groq_api_key) {
    if (auto key = state.groq_api_key->get(); key && acceptable_groq_key(*key)) return *key;
  }
  // A null groq_config means that the caller has not read the configuration; only then is it
  // loaded here.
  const std::optional<std::string> stored = groq_config != nullptr
                                                ? groq_config->api_key
                                                : read_polishing_provider_config("groq").api_key;
  if (stored && acceptable_groq_key(*stored)) return std::string(unicode::trim(*stored));
  if (auto key = settings_file_text("groq_api_key.txt"); key && acceptable_groq_key(*key)) {
    return std::string(unicode::trim(*key));
  }
  if (state.default_api_key) {
    if (auto key = state.default_api_key->get(); key && acceptable_groq_key(*key)) return *key;
  }
  // getenv returns null for an unset variable, so that test must come first; the UTF-8 test keeps
  // arbitrary bytes from the environment out of the key.
  if (const char* env = std::getenv("GROQ_KEY");
      env != nullptr && unicode::is_valid_utf8(env) && acceptable_groq_key(env)) {
    return std::string(env);
  }
  if (auto key = settings_file_text("api_key.txt"); key && acceptable_groq_key(*key)) {
    return std::string(unicode::trim(*key));
  }
  return fail("Groq API key not set");
}

}  // namespace

Result<std::string> resolve_groq_key_for_editing(const core::AppState& state) {
  return groq_key_for_editing(state, nullptr);
}

std::string load_vocabulary_text(const core::AppState& state) {
  // A vocabulary held in memory is returned as it stands; the trimming, sorting and removal of
  // duplicates below apply to the file alone.
  if (state.vocabulary) {
    if (auto vocabulary = state.vocabulary->get()) return *vocabulary;
  }
  auto text = settings_file_text("vocabulary.txt");
  if (!text) return {};
  std::vector<std::string> lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = unicode::trim(rest.substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    // The last line may lack a newline. Without this exit, npos + 1 would wrap to 0, nothing would
    // be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first: the lines b, a, b
  // become a, b.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

Result<ChatEndpoint> resolve_chat_endpoint(const std::string& provider,
                                           const polish::AiPolishingProviderConfig& config,
                                           const core::AppState& state, std::string_view purpose) {
  // Groq has its own key search and uses the provider's default endpoint, so an endpoint set in
  // `config` has no effect on this branch.
  if (provider == "groq") {
    // The caller read the provider's configuration already: its key is the stored one.
    auto key = groq_key_for_editing(state, &config);
    if (!key) {
      return fail("Groq API key unavailable for AI " + std::string(purpose) + ": " + key.error());
    }
    return ChatEndpoint{*key, polish::ai_polishing_provider_default_endpoint("groq")};
  }
  auto key = polish::configured_api_key(provider, config);
  if (!key) return fail("AI " + std::string(purpose) + " API key unavailable: not set");
  return ChatEndpoint{std::move(*key), polish::endpoint_or_preset(provider, config)};
}

RequestModel resolve_request_model(const polish::AiPolishingSettings& settings,
                                   const std::optional<ResultStyle>& style) {
  // The style's provider, model and temperature count only while its use_style_model switch is on.
  const bool style_model = style && style->ai_polishing.use_style_model;
  RequestModel request;
  request.provider = settings.active_provider;
  if (style_model) {
    const std::string_view provider = unicode::trim(style->ai_polishing.provider);
    if (!provider.empty()) request.provider = std::string(provider);
  }
  // Must follow the choice of provider, since a style may have replaced the active one and the
  // configuration belongs to the final choice.
  request.config = read_polishing_provider_config(request.provider);
  const std::string_view style_chosen =
      style_model ? unicode::trim(style->ai_polishing.model) : std::string_view();
  request.model = style_chosen.empty() ? polish::model_or_preset(request.provider, request.config)
                                       : std::string(style_chosen);
  // Follows the switch alone: a style with a blank model takes the provider's model but still
  // applies its own temperature.
  request.temperature = style_model ? style->ai_polishing.temperature : request.config.temperature;
  // Comes last because it depends on the final provider and model, not on the configured ones.
  request.reasoning_effort = polish::reasoning_effort_for(request.provider, request.model,
                                                          request.config.reasoning_effort);
  return request;
}

}  // namespace murmurpad::pipeline

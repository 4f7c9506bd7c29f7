/*
 * Looks up what a polishing provider starts with in one constant table. Ids are trimmed and
 * lower-cased before the search, except in the display-name lookup, which compares the id as
 * given. An id without a row gets Groq's endpoint and model but keeps its own text as display
 * name. The endpoint joins the host's base URL, asked for on each call, with the path of the row.
 */
#include "polish/provider_presets.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "net/provider_hosts.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {
namespace {

using net::ProviderHost;

// The views refer to string literals, so a preset copied out of the table stays valid.
struct Preset {
  std::string_view id;
  std::string_view display_name;
  ProviderHost host;
  std::string_view path;
  std::string_view model;
};

// Groq's row must stay first, as preset_or_groq falls back to the front, and its model must match
// kFallbackModel. The size has to equal the number of rows: a larger one would add blank presets
// at the end, and an empty id would match them.
constexpr std::array<Preset, 15> kPresets = {{
    {"groq", "Groq (Default)", ProviderHost::groq, "/openai/v1/chat/completions",
     "moonshotai/kimi-k2-instruct-0905"},
    {"openrouter", "OpenRouter", ProviderHost::openrouter, "/api/v1/chat/completions",
     "x-ai/grok-4.1-fast:free"},
    {"openai", "OpenAI", ProviderHost::openai, "/v1/chat/completions", "gpt-4.1-mini"},
    {"volcengine", "火山引擎 / Volcengine", ProviderHost::volcengine_ark,
     "/api/v3/chat/completions", "doubao-seed-1-6-251015"},
    {"deepseek", "DeepSeek", ProviderHost::deepseek, "/v1/chat/completions", "deepseek-chat"},
    {"kimi", "Kimi / Moonshot", ProviderHost::kimi, "/v1/chat/completions", "kimi-k2-0905-preview"},
    {"qwen", "通义千问 / Qwen", ProviderHost::qwen_mainland, "/compatible-mode/v1/chat/completions",
     "qwen-plus"},
    {"cerebras", "Cerebras", ProviderHost::cerebras, "/v1/chat/completions", "gpt-oss-120b"},
    {"gemini", "Gemini (Google)", ProviderHost::gemini, "/v1beta/openai/chat/completions",
     "gemini-2.5-flash"},
    {"fireworks", "Fireworks AI", ProviderHost::fireworks, "/inference/v1/chat/completions",
     "accounts/fireworks/models/llama4-maverick-instruct-basic"},
    {"together", "Together AI", ProviderHost::together, "/v1/chat/completions",
     "meta-llama/Llama-4-Maverick"},
    {"siliconflow", "SiliconFlow", ProviderHost::siliconflow, "/v1/chat/completions",
     "Qwen/Qwen2.5-7B-Instruct"},
    {"ollama", "Ollama (Local)", ProviderHost::ollama, "/v1/chat/completions", "gemma3:4b"},
    {"nvidia", "NVIDIA NIM", ProviderHost::nvidia, "/v1/chat/completions",
     "moonshotai/kimi-k2-instruct"},
    // The custom provider starts from OpenAI's endpoint and model.
    {"custom", "自定义 / Custom", ProviderHost::openai, "/v1/chat/completions", "gpt-4.1-mini"},
}};

std::optional<Preset> find_preset(std::string_view id) {
  const auto it = std::ranges::find(kPresets, id, &Preset::id);
  if (it == kPresets.end()) return std::nullopt;
  return *it;
}

// The preset of the normalised id, Groq's for an id without one.
Preset preset_or_groq(std::string_view provider) {
  return find_preset(normalize_ai_polishing_provider_id(provider)).value_or(kPresets.front());
}

}  // namespace

std::string normalize_ai_polishing_provider_id(std::string_view provider) {
  return unicode::to_lower(unicode::trim(provider));
}

bool is_known_ai_polishing_provider(std::string_view provider) {
  return find_preset(normalize_ai_polishing_provider_id(provider)).has_value();
}

std::string ai_polishing_provider_display_name(std::string_view provider) {
  const std::optional<Preset> preset = find_preset(provider);
  return std::string(preset ? preset->display_name : provider);
}

std::string ai_polishing_provider_default_endpoint(std::string_view provider) {
  const Preset preset = preset_or_groq(provider);
  // The path begins with the slash that separates it from the base URL, so the two are joined as
  // they are.
  return net::provider_base_url(preset.host) + std::string(preset.path);
}

// " Kimi " is normalised to "kimi" and gives "kimi-k2-0905-preview"; an unlisted id gives Groq's
// model.
std::string ai_polishing_provider_default_model(std::string_view provider) {
  return std::string(preset_or_groq(provider).model);
}

}  // namespace murmurpad::polish

// The AI polishing providers the user can choose from, with the display name, chat-completions
// endpoint and model each one starts with.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::polish {

// The model of a polishing request whose provider names none (Groq's preset model).
inline constexpr std::string_view kFallbackModel = "moonshotai/kimi-k2-instruct-0905";

// The id trimmed of white space and lower-cased, as file names and presets use it.
std::string normalize_ai_polishing_provider_id(std::string_view provider);

// True when the normalised id is one of the fifteen providers with a preset.
bool is_known_ai_polishing_provider(std::string_view provider);

// The preset display name; the id itself when it has none. The id is compared as given, so
// callers pass a normalised one.
std::string ai_polishing_provider_display_name(std::string_view provider);

// The preset endpoint and model of the normalised id; an id without a preset gets Groq's. Hosts
// come from the provider host table, so their base-URL overrides apply.
std::string ai_polishing_provider_default_endpoint(std::string_view provider);
std::string ai_polishing_provider_default_model(std::string_view provider);

}  // namespace murmurpad::polish

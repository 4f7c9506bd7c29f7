// The choice made at the end of the first-run onboarding, kept in "onboarding_choice.json" in
// the settings directory as a JSON string: "Local" or "Cloud". A stored choice marks onboarding
// as completed.
#pragma once

#include <optional>
#include <string_view>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

enum class OnboardingChoice { Local, Cloud };

std::string_view onboarding_choice_name(OnboardingChoice choice);

// "Local" or "Cloud" exactly, as a string or as {"Local": null}.
Result<OnboardingChoice> deserialize_onboarding_choice(const json::Value& value);
inline Result<OnboardingChoice> decode_json(const json::Value& value, json::As<OnboardingChoice>) {
  return deserialize_onboarding_choice(value);
}

// The stored choice; nullopt when there is none or the file holds anything else (silently). Fails
// only when the settings directory cannot be resolved or the file exists but cannot be read.
Result<std::optional<OnboardingChoice>> read_onboarding_choice();

// Replaces the file with the choice as a JSON string ("\"Cloud\"", no line break), atomically
// and readable by the owner only. Failure: "Failed to write onboarding choice: <cause>".
Result<> write_onboarding_choice(OnboardingChoice choice);

}  // namespace murmurpad::core

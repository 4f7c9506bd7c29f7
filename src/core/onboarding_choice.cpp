/*
 * Stores the onboarding choice as a JSON string and reads it back. Reading and writing share the
 * file name and the decoder: the reader turns undecodable text into nullopt, while the writer
 * passes the decoder to replace_settings_file as a predicate on the current content.
 */
#include "core/onboarding_choice.hpp"

#include <array>
#include <string>

#include "core/settings_text.hpp"
#include "core/text_setting.hpp"
#include "json/writer.hpp"

namespace murmurpad::core {
namespace {

// Indexed by the enumerator's value, so the order must match OnboardingChoice: Local is 0, Cloud
// is 1.
constexpr std::array<std::string_view, 2> kChoiceNames = {"Local", "Cloud"};
constexpr std::string_view kChoiceFile = "onboarding_choice.json";

}  // namespace

std::string_view onboarding_choice_name(OnboardingChoice choice) {
  return kChoiceNames[static_cast<std::size_t>(choice)];
}

// The header's decode_json forwards here, so the read path and the write predicate accept the same
// names.
Result<OnboardingChoice> deserialize_onboarding_choice(const json::Value& value) {
  return json::decode_enum<OnboardingChoice>(value, kChoiceNames);
}

Result<std::optional<OnboardingChoice>> read_onboarding_choice() {
  auto path = settings_file_path(kChoiceFile);
  if (!path) return fail(path.error());
  auto text = read_text_file_locked(*path, "onboarding choice");
  if (!text) return fail(text.error());
  if (!*text) return std::optional<OnboardingChoice>();
  auto choice = json::decode<OnboardingChoice>(**text);
  if (!choice) return std::optional<OnboardingChoice>();
  return std::optional<OnboardingChoice>(*choice);
}

Result<> write_onboarding_choice(OnboardingChoice choice) {
  auto path = settings_file_path(kChoiceFile);
  if (!path) return fail(path.error());
  return replace_settings_file(
      *path, json::quote(onboarding_choice_name(choice)), "onboarding choice",
      [](std::string_view current) { return json::decode<OnboardingChoice>(current).has_value(); });
}

}  // namespace murmurpad::core

// The prompt families behind default_style_prompt, one text per family and language.
#pragma once

#include <string_view>

namespace murmurpad::styles::prompts {

enum class Family {
  PersonalStrong,
  WorkStrong,
  EmailStrong,
  CasualFidelity,
  UpbeatEmoji,
  ExpressiveFidelity,
  EmailComposition,
  FidelityEditor,
  VibeCoding,
  VibeCodingPlain,
  SpecDriven,
};

std::string_view english(Family family);
std::string_view chinese(Family family);

}  // namespace murmurpad::styles::prompts

// Words that sentence casing must recognise: abbreviations whose dot ends no sentence, and
// given names that keep their capital. Membership is exact and case-sensitive.
#pragma once

#include <string_view>
#include <unordered_set>

namespace murmurpad::pipeline {

const std::unordered_set<std::string_view>& abbreviation_set();
const std::unordered_set<std::string_view>& given_name_set();

}  // namespace murmurpad::pipeline

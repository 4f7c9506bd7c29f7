// A style: a named writing profile with its polishing and text-processing options and the rules
// that bind it to applications or window titles.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/strict_reader.hpp"
#include "pipeline/result_style.hpp"
#include "runtime/result.hpp"
#include "styles/scene_type.hpp"

namespace murmurpad::styles {

// Which texts of the front window a rule tests.
enum class MatchField { Any = 0, AppName = 1, Title = 2 };

std::string_view match_field_json_name(MatchField field);  // "any", "app_name", "title"
std::string_view match_field_log_name(MatchField field);   // "Any", "AppName", "Title"

struct MatchRule {
  MatchField field = MatchField::AppName;
  std::string pattern;  // a wildcard pattern: * any run, ? one character

  bool operator==(const MatchRule&) const = default;
};

// The polishing and text-processing records are the pipeline's, which reads them as they are.
using pipeline::StyleAiPolishing;
using pipeline::StyleTextProcessing;

struct Style {
  std::string id;
  SceneType type_id = SceneType::Other;
  std::string name;
  std::string color;
  std::string tagline;
  std::string example_text;
  std::string example_source_text;
  std::uint32_t order = 0;
  bool is_builtin = false;
  StyleAiPolishing ai_polishing;
  StyleTextProcessing text_processing;
  std::vector<MatchRule> match_rules;

  bool operator==(const Style&) const = default;
};

Result<MatchField> decode_json(const json::Value& value, json::As<MatchField>);
Result<MatchRule> decode_json(const json::Value& value, json::As<MatchRule>);
Result<Style> decode_json(const json::Value& value, json::As<Style>);

// The stored forms: keys in field order, optional booleans left out when unset, floats in their
// shortest single-precision form.
nlohmann::ordered_json to_json(const MatchRule& rule);
nlohmann::ordered_json to_json(const Style& style);
nlohmann::ordered_json to_json(const std::vector<Style>& styles);

}  // namespace murmurpad::styles

// The stored forms of a style's polishing and text processing belong to the styles file; they are
// declared in the namespace of their records, where the strict reader looks for a record's reader.
namespace murmurpad::pipeline {

Result<StyleAiPolishing> decode_json(const json::Value& value, json::As<StyleAiPolishing>);
Result<StyleTextProcessing> decode_json(const json::Value& value, json::As<StyleTextProcessing>);

}  // namespace murmurpad::pipeline

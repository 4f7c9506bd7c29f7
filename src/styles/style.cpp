/*
 * Converts styles between their structs and stored JSON. Reading goes through a record reader that
 * collects the fields and decides in finish whether the struct or an error comes back; nested
 * records and rules are decoded by their own overloads. Writing builds the nested objects first
 * and then inserts them in a fixed key order. A key added or renamed on one side has to be changed
 * on the other too, or saved styles will not read back.
 */
#include "styles/style.hpp"

#include <array>
#include <cstddef>

#include "json/writer.hpp"

namespace murmurpad::styles {
namespace {

// Indexed by the value of MatchField, so AppName, which is 1, gives "app_name". The log table
// below must keep the same order.
constexpr std::array<std::string_view, 3> kFieldJsonNames{"any", "app_name", "title"};
constexpr std::array<std::string_view, 3> kFieldLogNames{"Any", "AppName", "Title"};

}  // namespace

std::string_view match_field_json_name(MatchField field) {
  return kFieldJsonNames[static_cast<std::size_t>(field)];
}

std::string_view match_field_log_name(MatchField field) {
  return kFieldLogNames[static_cast<std::size_t>(field)];
}

Result<MatchField> decode_json(const json::Value& value, json::As<MatchField>) {
  return json::decode_enum<MatchField>(value, kFieldJsonNames);
}

// Designated initializers are evaluated in order, so "field" is read before "pattern".
Result<MatchRule> decode_json(const json::Value& value, json::As<MatchRule>) {
  json::Record r(value, "MatchRule");
  MatchRule rule{.field = r.field<MatchField>("field"), .pattern = r.field<std::string>("pattern")};
  return r.finish(std::move(rule));
}

Result<Style> decode_json(const json::Value& value, json::As<Style>) {
  json::Record r(value, "Style");
  Style s;
  s.id = r.field<std::string>("id");
  s.type_id = r.field<SceneType>("type_id");
  s.name = r.field<std::string>("name");
  s.color = r.field<std::string>("color");
  s.tagline = r.field<std::string>("tagline");
  s.example_text = r.field<std::string>("example_text");
  // Read with an empty fallback, unlike its neighbours, so a style stored without this key can
  // still load.
  s.example_source_text = r.field_or<std::string>("example_source_text", "");
  s.order = r.field<std::uint32_t>("order");
  s.is_builtin = r.field<bool>("is_builtin");
  s.ai_polishing = r.field<StyleAiPolishing>("ai_polishing");
  s.text_processing = r.field<StyleTextProcessing>("text_processing");
  s.match_rules = r.field<std::vector<MatchRule>>("match_rules");
  return r.finish(std::move(s));
}

nlohmann::ordered_json to_json(const MatchRule& rule) {
  nlohmann::ordered_json out;
  out["field"] = match_field_json_name(rule.field);
  out["pattern"] = rule.pattern;
  return out;
}

// ordered_json keeps keys in insertion order, so the order of the assignments is the order in the
// stored file.
nlohmann::ordered_json to_json(const Style& style) {
  const StyleAiPolishing& p = style.ai_polishing;
  nlohmann::ordered_json polishing;
  polishing["enabled"] = p.enabled;
  polishing["use_style_model"] = p.use_style_model;
  polishing["provider"] = p.provider;
  polishing["model"] = p.model;
  // Widening a float to double exposes its rounding: 0.7f would print as 0.699999988079071. The
  // helper keeps the short form.
  polishing["temperature"] = json::single_precision(p.temperature);
  polishing["prompt"] = p.prompt;
  polishing["context_rounds"] = p.context_rounds;
  polishing["min_words"] = p.min_words;
  polishing["similarity_threshold"] = json::single_precision(p.similarity_threshold);
  polishing["check_similarity"] = p.check_similarity;

  const StyleTextProcessing& t = style.text_processing;
  nlohmann::ordered_json processing;
  processing["enabled"] = t.enabled;
  processing["punctuation_master"] = t.punctuation_master;
  processing["cjk_latin_spacing"] = t.cjk_latin_spacing;
  processing["filler_words_filter"] = t.filler_words_filter;
  // The test is for presence, not value: an explicit false is written, and only an unset option is
  // left out. Writing null or false for an unset one would lose that difference on the next load.
  if (t.capitalize) processing["capitalize"] = *t.capitalize;
  if (t.line_breaks_enabled) processing["line_breaks_enabled"] = *t.line_breaks_enabled;
  processing["line_breaks_max_words"] = t.line_breaks_max_words;
  processing["line_breaks_max_cjk"] = t.line_breaks_max_cjk;
  processing["punctuation_word_threshold"] = t.punctuation_word_threshold;
  processing["punctuation_character_threshold"] = t.punctuation_character_threshold;

  // Created explicitly as an array, because a default-constructed value is null and a style
  // without rules would then store null instead of [].
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  for (const MatchRule& rule : style.match_rules) rules.push_back(to_json(rule));

  nlohmann::ordered_json out;
  out["id"] = style.id;
  // Stored as a name instead of the enum's number, matching what the reader expects.
  out["type_id"] = scene_type_json_name(style.type_id);
  out["name"] = style.name;
  out["color"] = style.color;
  out["tagline"] = style.tagline;
  out["example_text"] = style.example_text;
  out["example_source_text"] = style.example_source_text;
  out["order"] = style.order;
  out["is_builtin"] = style.is_builtin;
  // The nested objects are finished and not used again, so they are moved in instead of copied.
  out["ai_polishing"] = std::move(polishing);
  out["text_processing"] = std::move(processing);
  out["match_rules"] = std::move(rules);
  return out;
}

// An empty vector gives [], and the list order is kept as it is; the order field is not used for
// sorting here.
nlohmann::ordered_json to_json(const std::vector<Style>& styles) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Style& style : styles) list.push_back(to_json(style));
  return list;
}

}  // namespace murmurpad::styles

namespace murmurpad::pipeline {

// Three keys have fallbacks when absent: use_style_model is false, model is empty and temperature
// is 1.0. The remaining keys are read without one.
Result<StyleAiPolishing> decode_json(const json::Value& value, json::As<StyleAiPolishing>) {
  json::Record r(value, "StyleAiPolishing");
  StyleAiPolishing p;
  p.enabled = r.field<bool>("enabled");
  p.use_style_model = r.field_or<bool>("use_style_model", false);
  p.provider = r.field<std::string>("provider");
  p.model = r.field_or<std::string>("model", "");
  p.temperature = r.field_or<float>("temperature", 1.0f);
  p.prompt = r.field<std::string>("prompt");
  p.context_rounds = r.field<std::uint32_t>("context_rounds");
  p.min_words = r.field<std::uint32_t>("min_words");
  p.similarity_threshold = r.field<float>("similarity_threshold");
  p.check_similarity = r.field<bool>("check_similarity");
  return r.finish(std::move(p));
}

Result<StyleTextProcessing> decode_json(const json::Value& value,
                                        json::As<StyleTextProcessing>) {
  json::Record r(value, "StyleTextProcessing");
  StyleTextProcessing t;
  t.enabled = r.field<bool>("enabled");
  t.punctuation_master = r.field<bool>("punctuation_master");
  t.cjk_latin_spacing = r.field<bool>("cjk_latin_spacing");
  t.filler_words_filter = r.field<bool>("filler_words_filter");
  // These two stay unset when absent, instead of taking a default, so to_json leaves them out
  // again and a load followed by a save does not add keys.
  t.capitalize = r.optional_field<bool>("capitalize");
  t.line_breaks_enabled = r.optional_field<bool>("line_breaks_enabled");
  // The four limits fall back to 10 words, 18 CJK characters, 6 words and 15 characters when their
  // keys are absent.
  t.line_breaks_max_words = r.field_or<std::uint32_t>("line_breaks_max_words", 10);
  t.line_breaks_max_cjk = r.field_or<std::uint32_t>("line_breaks_max_cjk", 18);
  t.punctuation_word_threshold = r.field_or<std::uint32_t>("punctuation_word_threshold", 6);
  t.punctuation_character_threshold =
      r.field_or<std::uint32_t>("punctuation_character_threshold", 15);
  return r.finish(std::move(t));
}

}  // namespace murmurpad::pipeline

/*
 * Builds the JSON body of a submit request and reads transcripts or silence out of replies. On the
 * way out, the language is mapped, the vocabulary is cut down to a bounded hotword list, and the
 * audio is inserted into the already serialized text. On the way back, several reply layouts are
 * tried in a fixed order. The functions keep no state between calls.
 */
#include "providers/volcano_request_body.hpp"

#include <algorithm>
#include <cctype>

#include "providers/json_members.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::size_t kMaxHotwords = 50;
constexpr std::size_t kMaxHotwordCharacters = 200;
constexpr std::string_view kNonNumericUid = "1000000";

struct LanguageRow {
  std::string_view input;
  std::string_view sent;
};

constexpr LanguageRow kLanguages[] = {
    {"zh-Hans", "zh-CN"}, {"zh", "zh-CN"},    {"zh-CN", "zh-CN"}, {"en", "en-US"},
    {"en-US", "en-US"},   {"ja", "ja-JP"},    {"ja-JP", "ja-JP"}, {"ko", "ko-KR"},
    {"ko-KR", "ko-KR"},   {"fr", "fr-FR"},    {"fr-FR", "fr-FR"}, {"de", "de-DE"},
    {"de-DE", "de-DE"},   {"es", "es-ES"},    {"es-ES", "es-ES"}, {"it", "it-IT"},
    {"it-IT", "it-IT"},   {"ru", "ru-RU"},    {"ru-RU", "ru-RU"}, {"pt", "pt-PT"},
    {"pt-PT", "pt-PT"},   {"pt-BR", "pt-PT"},
};

// An id made up of numeric characters is its own uid; others share the fixed one. An empty id
// passes the test as well and is returned empty.
std::string volcano_uid(std::string_view app_id) {
  const std::u32string scalars = unicode::to_utf32(app_id);
  const bool numeric = std::ranges::all_of(scalars, [](char32_t c) { return unicode::is_numeric(c); });
  return numeric ? std::string(app_id) : std::string(kNonNumericUid);
}

// Null means that `value` is no object or lacks the name; a member holding JSON null still gives a
// pointer. The pointer refers into `value` and must not outlive it.
const nlohmann::json* member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> joined_segments(const nlohmann::json& data) {
  const nlohmann::json* segments = member(data, "segments");
  if (segments == nullptr || !segments->is_array()) return std::nullopt;
  std::string joined;
  for (const nlohmann::json& segment : *segments) {
    if (auto text = string_member(segment, "text")) joined += *text;
  }
  // Reported as absent rather than empty, so that the extractor goes on to the top-level fields.
  if (joined.empty()) return std::nullopt;
  return joined;
}

bool has_duration(const nlohmann::json& value) {
  const nlohmann::json* info = member(value, "audio_info");
  return info != nullptr && info->is_object() && info->contains("duration");
}

// An absent member is not blank; callers that accept absence test for null themselves.
bool blank_string(const nlohmann::json* value) {
  return value != nullptr && value->is_string() &&
         unicode::is_blank(value->get_ref<const std::string&>());
}

}  // namespace

// Matches exactly, including case; a tag that is not in the table is sent unchanged.
std::string map_volcano_language(std::string_view language) {
  for (const LanguageRow& row : kLanguages) {
    if (row.input == language) return std::string(row.sent);
  }
  return std::string(language);
}

std::vector<std::string> volcano_hotwords(std::string_view vocabulary) {
  std::vector<std::string> words;
  if (unicode::is_blank(vocabulary)) return words;
  std::size_t characters = 0;
  std::size_t start = 0;
  // `<=` lets the last piece be read even when it is empty after a final newline; `start` then
  // becomes size + 1 and ends the loop.
  while (start <= vocabulary.size() && words.size() < kMaxHotwords) {
    std::size_t end = vocabulary.find('\n', start);
    if (end == std::string_view::npos) end = vocabulary.size();
    const std::string_view piece = unicode::trim(vocabulary.substr(start, end - start));
    start = end + 1;
    // Skipped before counting, so blank lines and repeats use up neither limit.
    if (piece.empty() || std::ranges::find(words, piece) != words.end()) continue;
    characters += unicode::scalar_count(piece);
    // The limit covers all words together, and the first word that exceeds it ends the list. With
    // words of 150, 60 and 10 characters the sum reaches 210 at the second, so only the first is
    // kept; the third is not tried.
    if (characters > kMaxHotwordCharacters) break;
    words.emplace_back(piece);
  }
  return words;
}

std::string build_volcano_hotwords(const std::vector<std::string>& hotwords) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& word : hotwords) list.push_back(nlohmann::json{{"word", word}});
  try {
    // Returned as text because the body carries it as a string value, which is escaped once more
    // when the body is dumped. Text that is not valid UTF-8 makes dump() throw; the request then
    // goes out with "{}" instead of failing.
    return nlohmann::json{{"hotwords", std::move(list)}}.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

Result<std::string> build_volcano_request_body(std::string_view app_id, std::string_view audio_base64,
                                               std::string_view language,
                                               std::string_view vocabulary) {
  nlohmann::json request = {{"enable_ddc", true},
                            {"language", map_volcano_language(language)},
                            {"model_name", "bigmodel"},
                            {"show_utterances", false}};
  const std::vector<std::string> hotwords = volcano_hotwords(vocabulary);
  if (!hotwords.empty())
    request["corpus"] = nlohmann::json{{"context", build_volcano_hotwords(hotwords)}};
  // The audio is most of the body: it is spliced in rather than copied into the JSON value, so
  // the body costs one copy of it. Base64 text needs no escaping.
  const bool plain_base64 = std::ranges::all_of(audio_base64, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
  });
  nlohmann::json body = {
      {"audio", nlohmann::json{{"data", plain_base64 ? std::string_view() : audio_base64}}},
      {"request", std::move(request)},
      {"user", nlohmann::json{{"uid", volcano_uid(app_id)}}}};
  std::string text;
  try {
    text = body.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail("创建请求数据失败: " + std::string(error.what()) + "。请重试。");
  }
  if (!plain_base64) return text;
  // Must equal the start of the dumped body. That holds because nlohmann::json sorts object keys,
  // which puts "audio" first, and "data" is its only member. A new key sorting before either would
  // break the splice.
  constexpr std::string_view kSlot = R"({"audio":{"data":")";
  std::string spliced;
  spliced.reserve(text.size() + audio_base64.size());
  // Copying resumes at the closing quote of the empty string: with audio "UklG",
  // `{"audio":{"data":""},...` becomes `{"audio":{"data":"UklG"},...`.
  spliced.append(kSlot).append(audio_base64).append(text, kSlot.size());
  return spliced;
}

// The first match wins, nested `data` before the top level. Only an empty data.result is passed
// over: {"data":{"result":"","text":"hi"},"text":"x"} gives "hi". Other fields may come back
// empty, so callers must check for blank text.
std::optional<std::string> extract_volcano_transcript(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  if (const nlohmann::json* data = member(reply, "data"); data != nullptr && data->is_object()) {
    if (auto result = string_member(*data, "result"); result && !result->empty()) return result;
    if (auto text = string_member(*data, "text")) return text;
    if (auto transcription = string_member(*data, "transcription")) return transcription;
    if (auto segments = joined_segments(*data)) return segments;
  }
  if (auto text = string_member(reply, "text")) return text;
  if (auto result = string_member(reply, "result")) return result;
  if (const nlohmann::json* result = member(reply, "result"); result != nullptr) {
    if (auto text = string_member(*result, "text")) return text;
  }
  return std::nullopt;
}

// The evidence needed depends on whether audio_info.duration is present, at the top or under
// `data`. With it, a result that is empty, no object, or without non-blank text is enough, as in
// {"audio_info":{"duration":1200},"result":{}}. Without it, the text must be present and blank,
// and the result's own `additions` must hold a duration.
bool is_volcano_silence_response(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const nlohmann::json* data = member(reply, "data");
  const bool duration = has_duration(reply) || (data != nullptr && has_duration(*data));
  std::vector<const nlohmann::json*> candidates;
  if (const nlohmann::json* result = member(reply, "result")) candidates.push_back(result);
  if (data != nullptr) {
    if (const nlohmann::json* result = member(*data, "result")) candidates.push_back(result);
  }
  for (const nlohmann::json* candidate : candidates) {
    const nlohmann::json* text = member(*candidate, "text");
    if (duration) {
      if (!candidate->is_object() || candidate->empty() || text == nullptr || blank_string(text)) {
        return true;
      }
    } else {
      const nlohmann::json* additions = member(*candidate, "additions");
      if (blank_string(text) && additions != nullptr && additions->is_object() &&
          additions->contains("duration")) {
        return true;
      }
    }
  }
  if (!duration) return false;
  // Reached when no result decided; a missing top-level text is not taken as silence.
  return blank_string(member(reply, "text"));
}

Result<std::string> parse_volcano_transcript_json(std::string_view text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return fail("解析响应失败: " + std::string(error.what()) + "。响应内容: " + std::string(text));
  }
  auto transcript = extract_volcano_transcript(value);
  if (!transcript) return fail("无法从响应中提取转录文本。响应数据: " + std::string(text));
  // Catches the empty or blank strings that the extractor lets through.
  if (unicode::is_blank(*transcript)) return fail("转录结果为空，音频中可能没有检测到语音内容。");
  return std::move(*transcript);
}

}  // namespace murmurpad::providers

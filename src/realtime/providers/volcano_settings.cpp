/*
 * Works out where a speech session connects and what it says first: the WebSocket URL, the
 * resource id, the upgrade headers and the opening JSON request. Environment variables take
 * precedence over the built-in URL and the resource id chosen by model. The header builder trims
 * and checks the credentials, while separate masking functions decide how much of them a log line
 * may show. The opening request draws on the session config for the language and the hotwords, and
 * leaves out either one when it has no value.
 */
#include "realtime/providers/volcano_settings.hpp"

#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "net/provider_hosts.hpp"
#include "net/url.hpp"
#include "realtime/providers/provider_utils.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

constexpr std::size_t kMaxHotwords = 50;
constexpr std::size_t kShownAppIdCharacters = 4;

// A variable that is set but empty gives an empty string, not nullopt. volcano_resource_id uses
// that empty value as it is, while volcano_ws_url falls back to the built-in endpoint.
std::optional<std::string> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !unicode::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The keys must be lower case, because volcano_language lower-cases the setting and compares it
// exactly. Some regions are folded into one: es-es becomes es-MX and pt-pt becomes pt-BR.
constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"zh", "zh-CN"},     {"zh-cn", "zh-CN"}, {"zh-hans", "zh-CN"}, {"en", "en-US"},
    {"en-us", "en-US"},  {"ja", "ja-JP"},    {"ja-jp", "ja-JP"},   {"ko", "ko-KR"},
    {"ko-kr", "ko-KR"},  {"fr", "fr-FR"},    {"fr-fr", "fr-FR"},   {"de", "de-DE"},
    {"de-de", "de-DE"},  {"es", "es-MX"},    {"es-es", "es-MX"},   {"es-mx", "es-MX"},
    {"it", "it-IT"},     {"it-it", "it-IT"}, {"ru", "ru-RU"},      {"ru-ru", "ru-RU"},
    {"pt", "pt-BR"},     {"pt-pt", "pt-BR"}, {"pt-br", "pt-BR"},   {"id", "id-ID"},
    {"id-id", "id-ID"},  {"ms", "ms-MY"},    {"ms-my", "ms-MY"},   {"th", "th-TH"},
    {"th-th", "th-TH"},  {"ar", "ar-SA"},    {"ar-sa", "ar-SA"},   {"fil", "fil-PH"},
    {"fil-ph", "fil-PH"},
};

std::optional<std::string> volcano_language(std::string_view setting) {
  const std::string code = unicode::to_lower(unicode::trim(setting));
  // nullopt makes build_volcano_init_request leave the language field out.
  if (code.empty() || code == "auto") return std::nullopt;
  for (const auto& [from, to] : kLanguages) {
    if (code == from) return std::string(to);
  }
  // A code missing from the table is passed on in lower case, so "vi-VN" becomes "vi-vn".
  return code;
}

// The first 50 distinct non-empty trimmed lines, as the corpus context's compact JSON text.
std::optional<std::string> hotword_context(std::string_view vocabulary) {
  nlohmann::json words = nlohmann::json::array();
  std::set<std::string, std::less<>> taken;
  std::size_t start = 0;
  while (start < vocabulary.size() && taken.size() < kMaxHotwords) {
    // find returns npos for a last line without a newline, and min turns that into the end of the
    // text. start then moves past the end and the loop stops.
    const std::size_t end = std::min(vocabulary.find('\n', start), vocabulary.size());
    const std::string_view line = unicode::trim(vocabulary.substr(start, end - start));
    start = end + 1;
    // Skipped lines do not use up the limit. The comparison is exact, so "API" and "api" count as
    // two words.
    if (line.empty() || taken.contains(line)) continue;
    taken.emplace(line);
    words.push_back(nlohmann::json{{"word", std::string(line)}});
  }
  if (words.empty()) return std::nullopt;
  return nlohmann::json{{"hotwords", std::move(words)}}.dump();
}

}  // namespace

std::string default_volcano_ws_url() {
  return net::to_websocket_url(net::provider_base_url(net::ProviderHost::volcanoengine)) +
         std::string(kVolcanoEndpointPath);
}

// Only the built-in endpoint gets kVolcanoEndpointPath; a URL given here must bring its own path.
std::string normalize_volcano_ws_url(std::string_view url) {
  std::string_view text = unicode::trim(url);
  if (text.empty()) return default_volcano_ws_url();
  if (text.starts_with("wss://") || text.starts_with("ws://")) return std::string(text);
  if (text.starts_with("https://")) return "wss://" + std::string(text.substr(8));
  if (text.starts_with("http://")) return "ws://" + std::string(text.substr(7));
  while (text.starts_with('/')) text.remove_prefix(1);
  return "wss://" + std::string(text);
}

std::string volcano_ws_url() {
  return normalize_volcano_ws_url(utf8_env("VOLCANO_ENGINE_RT_WS_URL").value_or(""));
}

std::string volcano_resource_id(std::string_view model) {
  if (auto from_env = utf8_env("VOLCANO_ENGINE_RT_RESOURCE_ID")) return *from_env;
  return model.starts_with("seedasr") ? "volc.seedasr.sauc.duration" : "volc.bigasr.sauc.duration";
}

Result<net::HttpHeaders> volcano_request_headers(std::string_view app_id,
                                                 std::string_view access_token,
                                                 const VolcanoConnection& connection) {
  const std::pair<const char*, std::string_view> rows[] = {
      {"X-Api-App-Key", app_id},
      {"X-Api-Access-Key", access_token},
      {"X-Api-Resource-Id", connection.resource_id},
      {"X-Api-Connect-Id", connection.connect_id},
  };
  // Matched to rows by index, so both arrays must keep the same order and length.
  const char* errors[] = {"Invalid Volcengine app_id header: ",
                          "Invalid Volcengine access token header: ",
                          "Invalid Volcengine resource id header: ",
                          "Invalid Volcengine connect id header: "};
  net::HttpHeaders headers;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string_view value = unicode::trim(rows[i].second);
    if (!is_header_value(value)) return fail(errors[i] + std::string(kInvalidHeaderValue));
    headers.add(rows[i].first, std::string(value));
  }
  return headers;
}

// Compares exactly, so callers must lower-case the name first: the headers are added as
// X-Api-App-Key and the like. A new credential header needs an entry here and in
// volcano_header_for_log.
bool is_masked_volcano_header(std::string_view lower_case_name) {
  return lower_case_name == "x-api-app-key" || lower_case_name == "x-api-access-key";
}

std::string masked_volcano_app_id(std::string_view app_id) {
  // An id of four characters or fewer would be shown whole by the line below, so it is hidden
  // completely. "12345678" becomes "1234***...".
  if (unicode::scalar_count(app_id) <= kShownAppIdCharacters) return "***";
  return first_characters(app_id, kShownAppIdCharacters) + "***...";
}

std::string volcano_header_for_log(std::string_view lower_case_name, std::string_view value) {
  if (lower_case_name == "x-api-app-key") return masked_volcano_app_id(value);
  // No part of the access token goes to a log.
  if (lower_case_name == "x-api-access-key") return "***";
  return std::string(value);
}

Result<std::string> build_volcano_init_request(const RealtimeSessionConfig& config,
                                               std::string_view app_id) {
  // Text that is not UTF-8 cannot be written as JSON.
  try {
    // Rate and bits must agree with append_volcano_audio_chunk, which resamples to 16000 Hz and
    // writes 16-bit samples.
    nlohmann::json audio = {
        {"format", "pcm"}, {"codec", "raw"}, {"rate", 16000}, {"bits", 16}, {"channel", 1}};
    if (auto language = volcano_language(config.language)) audio["language"] = *language;
    nlohmann::json request = {{"model_name", "bigmodel"},
                              {"enable_itn", true},
                              {"enable_punc", true},
                              {"enable_ddc", true},
                              {"show_utterances", true}};
    // hotword_context writes JSON itself and can throw on text that is not UTF-8, so the call has
    // to stay inside the try.
    if (auto context = hotword_context(config.vocabulary)) {
      // The context is a string that holds JSON, not a nested object, so its quotes are escaped
      // when the whole request is written.
      request["corpus"] = {{"context", *context}};
    }
    const nlohmann::json user = {{"uid", std::string(app_id)},
                                 {"platform", "linux"},
                                 {"sdk_version", "0.1.0"},
                                 {"app_version", "0.1.0"}};
    return nlohmann::json{
        {"user", user}, {"audio", std::move(audio)}, {"request", std::move(request)}}
        .dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(std::string("Failed to serialize Volcengine realtime config: ") + error.what());
  }
}

}  // namespace murmurpad::realtime

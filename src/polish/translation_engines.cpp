/*
 * Sends a text to a web endpoint or to a local server and brings back its translation, with both
 * engines behind one interface. translate_with_credentials drives a translation: it asks the
 * engine for its credential, awaits translate, logs the result and awaits the reporter. Each
 * engine builds one HTTP request and tests the answer in a fixed order: transport, status, JSON
 * syntax, JSON shape. Those stages have their own error texts, so a failure names the step that
 * broke.
 */
#include "polish/translation_engines.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/pipeline_cancel.hpp"
#include "log/log.hpp"
#include "net/cancellable_request.hpp"
#include "net/http_error.hpp"
#include "net/http_status.hpp"
#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "net/url.hpp"

namespace murmurpad::polish {

namespace {

namespace asio = boost::asio;
constexpr std::string_view kServiceTarget = "murmurpad_speech::modules::translation_service";
constexpr std::chrono::seconds kTranslationTimeout{30};

LanguageList web_targets() {
  return {{"zh-CN", "中文 (简体)"}, {"zh-TW", "中文 (繁體)"}, {"en", "English"},
          {"ja", "日本語"},         {"ko", "한국어"},         {"fr", "Français"},
          {"de", "Deutsch"},        {"es", "Español"},        {"ru", "Русский"},
          {"ar", "العربية"},        {"pt", "Português"},      {"it", "Italiano"},
          {"hi", "हिन्दी"}};
}

// The codes here are English language names and none of them occurs among the web codes, so a
// target chosen for one engine does not carry over: "zh-CN" matches only the web list, "Chinese"
// only this one.
LanguageList local_targets() {
  return {{"Chinese", "中文"},         {"English", "English"},      {"Japanese", "日本語"},
          {"Korean", "한국어"},        {"French", "Français"},      {"German", "Deutsch"},
          {"Spanish", "Español"},      {"Russian", "Русский"},      {"Portuguese", "Português"},
          {"Italian", "Italiano"},     {"Arabic", "العربية"},       {"Hindi", "हिन्दी"},
          {"Thai", "ไทย"},             {"Vietnamese", "Tiếng Việt"}, {"Turkish", "Türkçe"},
          {"Dutch", "Nederlands"}};
}

// Called after a non-throwing parse has already rejected the text. Parsing again with exceptions
// on is how the parser's own message is obtained, so the second pass costs time only on failure.
std::string json_error_text(const std::string& text) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return error.what();
  }
  return "invalid JSON";
}

// The translation of each segment that begins with a text, joined.
std::optional<std::string> web_translation(const nlohmann::json& reply) {
  // The expected shape is an array whose first element is the array of segments. For example
  // [[["Hallo ","Hello "],["Welt","world"]],null,"en"] gives "Hallo Welt".
  if (!reply.is_array() || reply.empty() || !reply[0].is_array()) return std::nullopt;
  // Stays unset until a segment supplies a string, which keeps "no translation found" apart from
  // an empty translation: [[]] gives none, [[[""]]] gives "".
  std::optional<std::string> text;
  for (const nlohmann::json& segment : reply[0]) {
    // A segment without a leading string, such as [null,"x"], is passed over and does not spoil
    // the others.
    if (!segment.is_array() || segment.empty() || !segment[0].is_string()) continue;
    text = text.value_or("") + segment[0].get<std::string>();
  }
  return text;
}

class GoogleFreeService final : public TranslationService {
 public:
  // An empty function is replaced here because translate_web calls the callback without testing
  // it, and calling an empty std::function throws.
  explicit GoogleFreeService(std::function<bool()> cancel_requested)
      : cancel_requested_(cancel_requested
                              ? std::move(cancel_requested)
                              : [] { return core::pipeline_cancelled(std::nullopt); }) {}

  std::string engine_name() const override { return "Google Translate (Free)"; }
  Result<TranslationCredentials> get_credentials() const override {
    return TranslationCredentials("free");
  }
  // The credentials passed in are ignored. A cancel during the probe also answers false, since it
  // reaches this point as an ordinary failure.
  asio::awaitable<bool> test_connection(TranslationCredentials) const override {
    TranslationCredentials own("free");
    auto probe = co_await translate(std::move(own), "Hello", "en", "zh-CN");
    co_return probe.has_value();
  }
  asio::awaitable<Result<std::string>> translate(TranslationCredentials, std::string text,
                                                 std::optional<std::string> source,
                                                 std::string target) const override {
    // The callback is copied into a static coroutine that has no access to this object, so the
    // returned awaitable does not depend on the service staying alive.
    return translate_web(cancel_requested_, std::move(text), std::move(source), std::move(target));
  }
  LanguageList target_languages() const override { return web_targets(); }

 private:
  static asio::awaitable<Result<std::string>> translate_web(std::function<bool()> cancel,
                                                            std::string text,
                                                            std::optional<std::string> source,
                                                            std::string target) {
    // Asked before the request is built, so a translation that is already cancelled sends nothing.
    if (cancel()) co_return fail("Translation cancelled");
    // The whole text travels in the query. Encoding keeps an "&" or "=" in it from being read as a
    // parameter separator, and a missing source becomes "auto".
    net::HttpRequest request(net::provider_base_url(net::ProviderHost::google_translate) +
                             "/translate_a/single?client=gtx&dt=t&sl=" +
                             percent_encode(source.value_or("auto")) +
                             "&tl=" + percent_encode(target) + "&q=" + percent_encode(text));
    request.headers.set("User-Agent",
                        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
    request.timeout = kTranslationTimeout;
    auto sent = co_await net::await_request_or_cancel(std::move(request), cancel);
    if (!sent) {
      // Tested before the other failures and worded like the early check above, so a caller sees
      // one text whenever the cancel struck.
      if (sent.error().cancelled) co_return fail("Translation cancelled");
      // When the failed send still yields an answer, its status is reported in the same words as
      // an error status below.
      if (auto refused = net::unread_error_answer(sent.error().error, "")) {
        co_return fail("Google Free Translate API error: " + refused->status_text());
      }
      co_return fail(net::failure_text(sent.error().error, "Google Free Translate request failed: ",
                                       "Failed to get Google Free Translate response text: "));
    }
    // The status comes before the parse, so an error page is reported by its status and not as
    // malformed JSON.
    if (!sent->is_success()) {
      co_return fail("Google Free Translate API error: " + sent->status_text());
    }
    const std::string body = sent->text();
    // The false argument turns exceptions off: bad input gives a discarded value, which must be
    // tested before the reply is used.
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded()) {
      co_return fail("Failed to parse Google Free Translate response: " + json_error_text(body));
    }
    std::optional<std::string> translated = web_translation(reply);
    if (!translated) {
      co_return fail("Google Free Translate: Could not extract translation from response");
    }
    co_return std::move(*translated);
  }

  std::function<bool()> cancel_requested_;
};

// "host:port" of the local server, as its error text names it.
std::string local_server_address(const std::string& base_url) {
  const std::optional<net::UrlParts> url = net::parse_url(base_url);
  if (!url) return "localhost:5001";
  // Used for the error text only; the request itself is built from the base URL.
  return url->host + ":" + std::to_string(url->port.value_or(5001));
}

// Posts the text as a JSON list of one and takes the first translation of the reply. With no
// cancel callback, a request that has started ends only by an answer, a failure or the timeout.
class OllamaFanyiService final : public TranslationService {
 public:
  std::string engine_name() const override { return "OllamaFanyi"; }
  Result<TranslationCredentials> get_credentials() const override {
    return TranslationCredentials("local");
  }
  asio::awaitable<bool> test_connection(TranslationCredentials) const override {
    TranslationCredentials own("local");
    // The probe uses language names because this engine's codes are names, not "en" and "zh-CN".
    auto probe = co_await translate(std::move(own), "Hello", "English", "Chinese");
    co_return probe.has_value();
  }
  asio::awaitable<Result<std::string>> translate(TranslationCredentials, std::string text,
                                                 std::optional<std::string> source,
                                                 std::string target) const override {
    return translate_local(std::move(text), std::move(source), std::move(target));
  }
  LanguageList target_languages() const override { return local_targets(); }

 private:
  static asio::awaitable<Result<std::string>> translate_local(std::string text,
                                                              std::optional<std::string> source,
                                                              std::string target) {
    const std::string base = net::provider_base_url(net::ProviderHost::local_translation);
    nlohmann::ordered_json body;
    body["source_lang"] = source.value_or("auto");
    body["target_lang"] = target;
    // Makes a one-element array, so "Hello" is sent as ["Hello"].
    body["text_list"] = nlohmann::ordered_json::array({text});
    net::HttpRequest request("POST", base + "/translate");
    request.headers.set("Content-Type", "application/json");
    // dump() throws on a string that is not valid UTF-8, so the text must be UTF-8 by this point.
    request.body = body.dump();
    request.timeout = kTranslationTimeout;
    auto sent = co_await net::shared_http_client().send(std::move(request));
    // Only a failure other than one of the body gets the hint that the service may not be running;
    // a body failure shows that the server did answer and is handled below.
    if (!sent && sent.error().kind != net::HttpErrorKind::body) {
      co_return fail("OllamaFanyi request failed: " + sent.error().message +
                     ". Make sure ollama_fanyi service is running on " +
                     local_server_address(base));
    }
    // An answer came: an error status is named whatever its body, a body that broke off is one
    // that could not be parsed.
    auto response = net::answer_or_failure_text(std::move(sent), "", "",
                                                "Failed to parse OllamaFanyi response: ");
    if (!response) co_return fail(std::move(response.error()));
    if (!response->is_success()) co_return fail("OllamaFanyi API error: " + response->status_text());
    const nlohmann::json reply = nlohmann::json::parse(response->body, nullptr, false);
    if (reply.is_discarded()) {
      co_return fail("Failed to parse OllamaFanyi response: " + json_error_text(response->body));
    }
    // For a reply that is not an object, end() merely fills the variable. The next condition tests
    // is_object() first, so that iterator is never dereferenced.
    const auto translations = reply.is_object() ? reply.find("translations") : reply.end();
    if (!reply.is_object() || translations == reply.end() || !translations->is_array()) {
      co_return fail("OllamaFanyi: Invalid response format - missing translations array");
    }
    if (translations->empty()) co_return fail("OllamaFanyi: Empty translations array in response");
    // One text was sent, so the first entry is its translation; further entries are ignored.
    const nlohmann::json& first = (*translations)[0];
    const auto translated = first.is_object() ? first.find("text") : first.end();
    if (!first.is_object() || translated == first.end() || !translated->is_string()) {
      co_return fail("OllamaFanyi: No translation text found in response");
    }
    co_return translated->get<std::string>();
  }
};

// An empty reporter is skipped here. The reference must stay valid until the await ends, which
// holds because the caller keeps the reporter in its own coroutine frame.
asio::awaitable<void> report_outcome(const TranslationReporter& report, TranslationOutcome outcome) {
  if (report) co_await report(std::move(outcome));
}

}  // namespace

// A value other than Google gives "ollama_fanyi", and make_translation_service falls back the same
// way, so a new engine needs a case in both.
std::string_view translation_engine_text(core::TranslationEngine engine) {
  return engine == core::TranslationEngine::Google ? "google" : "ollama_fanyi";
}

LanguageList TranslationService::source_languages() const { return {{"auto", "Auto Detect"}}; }

bool TranslationService::supports_target_language(std::string_view code) const {
  const LanguageList targets = target_languages();
  // Case counts: "zh-CN" is found, "zh-cn" is not.
  return std::ranges::any_of(targets, [code](const auto& entry) { return entry.first == code; });
}

std::unique_ptr<TranslationService> make_google_free_service(std::function<bool()> cancel_requested) {
  return std::make_unique<GoogleFreeService>(std::move(cancel_requested));
}

std::unique_ptr<TranslationService> make_ollama_fanyi_service() {
  return std::make_unique<OllamaFanyiService>();
}

std::unique_ptr<TranslationService> make_translation_service(core::TranslationEngine engine) {
  // No callback is passed, so this engine watches the default pipeline cancel.
  if (engine == core::TranslationEngine::Google) return make_google_free_service();
  return make_ollama_fanyi_service();
}

asio::awaitable<Result<std::string>> translate_with_credentials(const TranslationService& service,
                                                                std::string text,
                                                                std::optional<std::string> source,
                                                                std::string target,
                                                                TranslationReporter report) {
  const std::string engine = service.engine_name();
  Result<TranslationCredentials> credentials = service.get_credentials();
  // A credential failure returns before the start is logged, and it is not reported either.
  if (!credentials) {
    co_return fail("Failed to get credentials for " + engine + ": " + credentials.error());
  }
  log::info(kServiceTarget, fmt::format("Starting translation with {} from {} to {}", engine,
                                        source.value_or("auto"), target));
  // Taken now because the text is moved into the call below. It counts bytes: "你好" counts as 6.
  const std::size_t input_chars = text.size();
  // Source and target are copied, not moved, because the outcome below still needs them.
  Result<std::string> translated =
      co_await service.translate(std::move(*credentials), std::move(text), source, target);
  TranslationOutcome outcome;
  outcome.engine = engine;
  outcome.source = source;
  outcome.target = target;
  outcome.input_chars = input_chars;
  if (translated) {
    log::info(kServiceTarget,
              fmt::format("Translation completed successfully with {}: {} chars -> {} chars", engine,
                          input_chars, translated->size()));
    outcome.success = true;
    outcome.output_chars = translated->size();
  } else {
    log::error(kServiceTarget, "Translation failed with " + engine + ": " + translated.error());
    outcome.error = translated.error();
  }
  // Awaited before the result is returned, so a slow reporter delays the caller.
  co_await report_outcome(report, std::move(outcome));
  co_return translated;
}

// Works byte by byte, so one character may become several escapes: "你" is E4 BD A0 in UTF-8 and
// gives "%E4%BD%A0", while "a b&c" gives "a%20b%26c".
std::string percent_encode(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // char may be signed; without the cast a byte above 7F could be negative and would not format
    // as two hex digits.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += fmt::format("%{:02X}", byte);
    }
  }
  return encoded;
}

}  // namespace murmurpad::polish

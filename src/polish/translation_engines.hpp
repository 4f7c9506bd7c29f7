// The two translation engines: the free web endpoint (no key) and a translation server on this
// machine's port 5001. Both are stateless; each call makes at most one request through the
// shared HTTP client, bounded by 30 s.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/translation_settings.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

// "google", "ollama_fanyi".
std::string_view translation_engine_text(core::TranslationEngine engine);

// The credential value an engine hands out ("free" or "local"); the engines never read it.
// Not an aggregate: GCC 12 miscopies brace-initialised aggregates passed to a co_await'ed call.
struct TranslationCredentials {
  TranslationCredentials() = default;
  explicit TranslationCredentials(std::string text) : value(std::move(text)) {}
  std::string value;
};

// (code, label) pairs in display order.
using LanguageList = std::vector<std::pair<std::string, std::string>>;

// The usage report of a finished translation: engine name, source (none for automatic),
// target, success, input and output byte lengths, and the error text of a failure.
struct TranslationOutcome {
  std::string engine;
  std::optional<std::string> source;
  std::string target;
  bool success = false;
  std::size_t input_chars = 0;
  std::size_t output_chars = 0;
  std::optional<std::string> error;
};
using TranslationReporter = std::function<boost::asio::awaitable<void>(TranslationOutcome)>;

class TranslationService {
 public:
  virtual ~TranslationService() = default;
  virtual std::string engine_name() const = 0;
  virtual Result<TranslationCredentials> get_credentials() const = 0;
  // Translates "Hello" with the engine's own probe languages; false on any failure.
  virtual boost::asio::awaitable<bool> test_connection(TranslationCredentials credentials) const = 0;
  virtual boost::asio::awaitable<Result<std::string>> translate(
      TranslationCredentials credentials, std::string text, std::optional<std::string> source,
      std::string target) const = 0;
  virtual LanguageList target_languages() const = 0;
  // [("auto", "Auto Detect")].
  LanguageList source_languages() const;
  // Exact match against a code of target_languages.
  bool supports_target_language(std::string_view code) const;
};

// The web engine. `cancel_requested` (none: the sessionless pipeline cancel) is asked before
// the request and every 100 ms while waiting: "Translation cancelled".
std::unique_ptr<TranslationService> make_google_free_service(
    std::function<bool()> cancel_requested = {});
// The local server engine; it does not watch the cancel.
std::unique_ptr<TranslationService> make_ollama_fanyi_service();
std::unique_ptr<TranslationService> make_translation_service(core::TranslationEngine engine);

// Translation with the engine's own credentials, logged ("Starting translation with ...",
// "Translation completed successfully with ..." or "Translation failed with ...") and reported.
// The engine's result is returned unchanged.
boost::asio::awaitable<Result<std::string>> translate_with_credentials(
    const TranslationService& service, std::string text, std::optional<std::string> source,
    std::string target, TranslationReporter report = {});

// The web endpoint's query text: RFC 3986 unreserved bytes as they are, every other byte of the
// UTF-8 form as "%XX" (upper case), so a blank is "%20".
std::string percent_encode(std::string_view text);

}  // namespace murmurpad::polish

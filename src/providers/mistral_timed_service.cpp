/*
 * Transcribes a media file with a single multipart request to Mistral and checks a key against the
 * models endpoint. transcribe refuses unusable credentials and unsupported languages before it
 * opens the file, then builds the form, sends it through the shared HTTP client and parses the
 * answer. Each stage that can fail returns its own message, so the error text tells where it
 * stopped. Nothing is kept between calls.
 */
#include "providers/mistral_timed_service.hpp"

#include "core/languages.hpp"
#include "net/http_status.hpp"
#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "providers/audio_file.hpp"
#include "providers/chat_completion.hpp"
#include "providers/key_check.hpp"
#include "providers/log_text.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kMistralNeedsKey = "Mistral requires an API key";

}  // namespace

Async<std::string> MistralTimedService::check_credentials(ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kMistralNeedsKey));
  auto status = co_await bearer_key_status(
      net::provider_base_url(net::ProviderHost::mistral) + "/v1/models", *key);
  if (!status) co_return fail(std::move(status.error()));
  // Only 200 to 299 counts as valid. Other statuses, server errors included, end in the failure
  // below with the status in its text.
  if (*status >= 200 && *status < 300) co_return std::string("Mistral API credentials are valid");
  co_return fail("Mistral credential check failed (status " + net::status_text(*status) + ")");
}

Async<std::string> MistralTimedService::transcribe(std::string audio_path,
                                                   ProviderCredentials credentials,
                                                   TranscriptionOptions options) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kMistralNeedsKey));
  if (!unicode::ascii_iequals(options.language, "auto") &&
      !core::provider_supports_language(core::ApiProvider::Mistral, options.language)) {
    co_return fail("Language '" + options.language + "' is not supported by Mistral models");
  }
  // Not const, so that the upload can be moved into the form; with one request there is no later
  // use for it.
  auto audio = open_audio_upload(audio_path);
  if (!audio) co_return fail("Failed to read audio file: " + audio.error());
  net::MultipartForm form;
  form.file("file", std::move(*audio), audio_file_name(audio_path), "audio/wav")
      .text("model", options.model);
  // The comparison is exact, unlike the check above: "auto" leaves the field out, while "en" is
  // sent as it stands.
  if (options.language != "auto") form.text("language", options.language);
  if (options.temperature) form.text("temperature", form_number(*options.temperature));
  // Trimming only decides whether there is anything to send; a vocabulary of spaces and newlines
  // adds no field.
  if (!unicode::trim(options.vocabulary).empty()) form.text("prompt", options.vocabulary);
  net::HttpRequest request(
      "POST", net::provider_base_url(net::ProviderHost::mistral) + "/v1/audio/transcriptions");
  request.headers.set("Authorization", "Bearer " + *key);
  request.form = std::move(form);
  auto response = co_await net::shared_http_client().send(std::move(request));
  if (!response) {
    // The two prefixes separate a request that got no usable response from a response whose body
    // could not be read.
    co_return fail(net::failure_text(response.error(),
                                     "Network error: ", "Failed to read Mistral response: "));
  }
  // An HTTP error status arrives as a normal response, not as a failed send, so it needs this
  // check before the body is parsed as a transcript.
  if (!response->is_success()) {
    co_return fail("Mistral transcription failed (" + response->status_text() +
                   "): " + response->body);
  }
  auto parsed = parse_transcription_response(response->body);
  // The raw body is added to the message, because the parser's error alone would not show what was
  // received.
  if (!parsed) {
    co_return fail("Failed to parse Mistral response: " + parsed.error() +
                   "; body=" + response->body);
  }
  co_return std::move(parsed->text);
}

}  // namespace murmurpad::providers

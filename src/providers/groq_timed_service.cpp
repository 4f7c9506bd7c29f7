/*
 * Sends a whole audio file to Groq and turns the reply into plain or timed text. transcribe and
 * transcribe_timed share post_transcription, which checks the key, opens the audio, builds the
 * vocabulary prompt and returns the reply body. They differ in the response format they ask for
 * and in the decoder they apply to that body. If Groq refuses the request because of the prompt,
 * the same request goes out once more without it, so a bad vocabulary need not cost the user the
 * transcript.
 */
#include "providers/groq_timed_service.hpp"

#include <fmt/format.h>

#include "json/strict_reader.hpp"
#include "net/http_status.hpp"
#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "providers/audio_file.hpp"
#include "providers/chat_completion.hpp"
#include "providers/groq_prompt.hpp"
#include "providers/key_check.hpp"
#include "providers/log_text.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

struct GroqSegment {
  double start = 0.0;
  double end = 0.0;
  std::string text;
};

struct GroqVerboseResponse {
  std::string text;
  std::vector<GroqSegment> segments;
};

// Found by argument-dependent lookup from the strict reader, in the namespace of the types.
Result<GroqSegment> decode_json(const json::Value& value, json::As<GroqSegment>) {
  json::Record record(value, "GroqSegment");
  GroqSegment segment{record.field<double>("start"), record.field<double>("end"),
                      record.field<std::string>("text")};
  return record.finish(std::move(segment));
}

Result<GroqVerboseResponse> decode_json(const json::Value& value, json::As<GroqVerboseResponse>) {
  json::Record record(value, "GroqVerboseResponse");
  // A reply without "segments" still decodes, to its text and an empty list.
  GroqVerboseResponse response{record.field<std::string>("text"),
                               record.optional_field<std::vector<GroqSegment>>("segments")
                                   .value_or(std::vector<GroqSegment>{})};
  return record.finish(std::move(response));
}

constexpr std::string_view kGroqNeedsKey = "Groq requires an API key";

// The pieces are views into `text`, so that text must outlive them. "Kafka, gRPC;\nRedis" gives
// three pieces, as the empty stretch between ";" and the line feed is dropped.
std::vector<std::string_view> prompt_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Running up to i == text.size() treats the end as a separator; otherwise a last piece with none
  // after it would be lost. The size test comes first, so text[i] is not read there.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == ',' || text[i] == ';') {
      const std::string_view piece = unicode::trim(text.substr(start, i - start));
      if (!piece.empty()) pieces.push_back(piece);
      start = i + 1;
    }
  }
  return pieces;
}

// What the first request and its repeat have in common. The pointers are borrowed from
// post_transcription's frame, which lives across both sends; the struct must not outlast what it
// points to.
struct FormRequest {
  const std::string* api_key;
  const net::UploadBytes* audio;
  const std::string* file_name;
  const TranscriptionOptions* options;
  std::string_view response_format;
};

// A null `prompt` leaves the part out, which is how the repeat differs from the first request. The
// language and temperature parts are likewise omitted, not sent empty, for "auto" and for an
// absent temperature.
net::HttpRequest build_request(const FormRequest& form_request, const std::string* prompt) {
  const TranscriptionOptions& options = *form_request.options;
  net::MultipartForm form;
  form.file("file", *form_request.audio, *form_request.file_name, "audio/wav")
      .text("model", options.model)
      .text("response_format", std::string(form_request.response_format));
  if (options.language != "auto") form.text("language", options.language);
  if (prompt != nullptr) form.text("prompt", *prompt);
  if (options.temperature) form.text("temperature", form_number(*options.temperature));
  net::HttpRequest request(
      "POST", net::provider_base_url(net::ProviderHost::groq) + "/openai/v1/audio/transcriptions");
  request.headers.set("Authorization", "Bearer " + *form_request.api_key);
  request.form = std::move(form);
  return request;
}

// Searches the raw body for either spelling, case-sensitively, without parsing it, so the error's
// JSON layout does not matter. The caller has already established that the reply is a refusal.
bool complains_about_prompt(const net::HttpResponse& response) {
  return response.body.find("prompt length") != std::string::npos ||
         response.body.find("prompt_length") != std::string::npos;
}

// The body of the accepted reply. A refusal that blames the prompt is answered by one more
// request without it.
boost::asio::awaitable<Result<std::string>> post_transcription(std::string audio_path,
                                                               ProviderCredentials credentials,
                                                               TranscriptionOptions options,
                                                               std::string_view response_format) {
  // The key and the file are checked before the first request, so neither failure costs network
  // traffic.
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kGroqNeedsKey));
  const auto audio = open_audio_upload(audio_path);
  if (!audio) co_return fail("Failed to read audio file: " + audio.error());
  const std::string file_name = audio_file_name(audio_path);
  const std::string prompt = build_vocabulary_prompt(options.vocabulary);
  const FormRequest form_request{key, &*audio, &file_name, &options, response_format};

  auto response = co_await net::shared_http_client().send(
      build_request(form_request, prompt.empty() ? nullptr : &prompt));
  // All four conditions are needed: a reply came, it was a refusal, a prompt was sent, and the
  // body blames it. A network error is therefore not repeated here. The second reply replaces the
  // first, so the checks below judge and report the last request, and there is no third.
  if (response && !response->is_success() && !prompt.empty() && complains_about_prompt(*response)) {
    response = co_await net::shared_http_client().send(build_request(form_request, nullptr));
  }
  if (!response) {
    co_return fail(
        net::failure_text(response.error(), "Network error: ", "Failed to read Groq response: "));
  }
  if (!response->is_success()) {
    co_return fail(
        fmt::format("Groq transcription failed ({}): {}", response->status_text(), response->body));
  }
  co_return std::move(response->body);
}

}  // namespace

std::string build_vocabulary_prompt(std::string_view vocabulary) {
  const std::string_view trimmed = unicode::trim(vocabulary);
  // Text within the limit keeps its own separators and line feeds; only longer text is split and
  // rejoined with ", ".
  if (trimmed.size() <= kGroqPromptLimit) return std::string(trimmed);
  const auto pieces = prompt_pieces(trimmed);
  // Reached when the long text holds nothing but separators and blanks, such as 900 commas; the
  // caller then sends no prompt.
  if (pieces.empty()) return {};
  if (pieces.front().size() > kGroqPromptLimit) return truncate_prompt(pieces.front());
  std::string prompt(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    // The 2 counts the ", " before the piece. After 890 bytes a 4-byte term makes exactly 896 and
    // is taken, while a 5-byte one makes 897 and ends the loop. Later, shorter terms are not
    // tried, so the prompt holds an unbroken run from the start of the user's list, and whole
    // terms only.
    if (prompt.size() + 2 + pieces[i].size() > kGroqPromptLimit) break;
    prompt += ", ";
    prompt += pieces[i];
  }
  return prompt;
}

Async<std::string> GroqTimedService::check_credentials(ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kGroqNeedsKey));
  // The reply's status is returned whatever it is, so a refused key is told apart from a network
  // failure below.
  auto status = co_await bearer_key_status(
      net::provider_base_url(net::ProviderHost::groq) + "/openai/v1/models", *key);
  if (!status) co_return fail(std::move(status.error()));
  if (*status >= 200 && *status < 300) co_return std::string("Groq API credentials are valid");
  co_return fail("Groq credential check failed (status " + net::status_text(*status) + ")");
}

Async<std::string> GroqTimedService::transcribe(std::string audio_path,
                                                ProviderCredentials credentials,
                                                TranscriptionOptions options) const {
  auto body = co_await post_transcription(std::move(audio_path), std::move(credentials),
                                          std::move(options), "json");
  if (!body) co_return fail(std::move(body.error()));
  auto parsed = parse_transcription_response(*body);
  if (!parsed) {
    // `body` is only read by the parser and stays whole, so the error can quote the complete
    // reply.
    co_return fail("Failed to parse Groq response: " + parsed.error() + "; body=" + *body);
  }
  co_return std::move(parsed->text);
}

Async<TimedTranscriptionResult> GroqTimedService::transcribe_timed(
    std::string audio_path, ProviderCredentials credentials, TranscriptionOptions options) const {
  auto body = co_await post_transcription(std::move(audio_path), std::move(credentials),
                                          std::move(options), "verbose_json");
  if (!body) co_return fail(std::move(body.error()));
  auto parsed = json::decode<GroqVerboseResponse>(*body);
  if (!parsed) {
    co_return fail("Failed to parse Groq verbose response: " + parsed.error() + "; body=" + *body);
  }
  TimedTranscriptionResult result;
  result.text = std::move(parsed->text);
  result.segments.reserve(parsed->segments.size());
  // Segments keep Groq's order and times, and their texts are moved out of the parsed reply. With
  // no segments the result carries the text alone.
  for (auto& segment : parsed->segments) {
    result.segments.push_back(
        TranscriptionSegment{segment.start, segment.end, std::move(segment.text)});
  }
  co_return result;
}

}  // namespace murmurpad::providers

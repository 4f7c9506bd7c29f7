/*
 * Sends a recording to ElevenLabs as a multipart form and turns the answer into a transcript or an
 * error message. Both public requests build their own form, pass it through
 * speech_to_text_request, which adds the endpoint and the key header, and send it over the shared
 * HTTP client. The transcription then decodes the JSON reply, while the key test judges the key by
 * the status alone. Nothing is retried here: the first failure goes back to the caller as text.
 */
#include "providers/elevenlabs_request.hpp"

#include <vector>

#include "json/strict_reader.hpp"
#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "providers/audio_file.hpp"
#include "providers/test_recording_file.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

// Decoded to hold the reply to its documented form; only `text` is used.
struct WordTiming {
  std::string text;
  float start = 0;
  float end = 0;
  std::string type;
  std::optional<std::string> speaker_id;
  std::optional<float> logprob;
};

struct ElevenLabsResponse {
  std::string text;
  std::optional<std::string> language_code;
  std::optional<float> language_probability;
  std::optional<std::vector<WordTiming>> words;
};

// The first four members are read as required fields and the last two as optional ones. The
// outcome comes out of finish, so it has to stay the last call on the record.
Result<WordTiming> decode_json(const json::Value& value, json::As<WordTiming>) {
  json::Record record(value, "WordTiming");
  WordTiming word;
  word.text = record.field<std::string>("text");
  word.start = record.field<float>("start");
  word.end = record.field<float>("end");
  word.type = record.field<std::string>("type");
  word.speaker_id = record.optional_field<std::string>("speaker_id");
  word.logprob = record.optional_field<float>("logprob");
  return record.finish(std::move(word));
}

// The element type of `words` leads to the WordTiming decoder above, so the word list is decoded
// along with the transcript although callers get `text` alone.
Result<ElevenLabsResponse> decode_json(const json::Value& value, json::As<ElevenLabsResponse>) {
  json::Record record(value, "ElevenLabsResponse");
  ElevenLabsResponse response;
  response.text = record.field<std::string>("text");
  response.language_code = record.optional_field<std::string>("language_code");
  response.language_probability = record.optional_field<float>("language_probability");
  response.words = record.optional_field<std::vector<WordTiming>>("words");
  return record.finish(std::move(response));
}

net::HttpRequest speech_to_text_request(const std::string& api_key, net::MultipartForm form) {
  net::HttpRequest request(
      "POST", net::provider_base_url(net::ProviderHost::elevenlabs) + "/v1/speech-to-text");
  request.headers.set("xi-api-key", api_key);
  request.form = std::move(form);
  return request;
}

}  // namespace

std::string elevenlabs_model_id(std::string_view model) {
  const std::string_view trimmed = unicode::trim(model);
  if (trimmed.empty()) return "scribe_v1";
  if (unicode::ascii_iequals(trimmed, "scribe_v2_realtime")) return "scribe_v2";
  // Case is ignored for the comparison but kept in the result: " Scribe_V1 " becomes "Scribe_V1",
  // not a lowercased name.
  return std::string(trimmed);
}

boost::asio::awaitable<Result<std::string>> elevenlabs_speech_to_text(
    std::string audio_path, std::string api_key, std::string model_id,
    std::optional<std::string> language_code) {
  auto audio = open_audio_upload(audio_path);
  if (!audio) co_return fail("Failed to read audio file: " + audio.error());
  net::MultipartForm form;
  // audio_path is still needed for the part's file name, so it must not be moved into
  // open_audio_upload above.
  form.file("file", std::move(*audio), audio_file_name(audio_path), "audio/wav")
      .text("model_id", std::move(model_id))
      .text("tag_audio_events", "false");
  if (language_code) form.text("language_code", std::move(*language_code));
  // An unreadable error body counts as empty.
  auto response_sent =
      co_await net::shared_http_client().send(speech_to_text_request(api_key, std::move(form)));
  auto response = net::answer_or_failure_text(
      std::move(response_sent), "",
      "Network error during transcription: ", "Failed to read response: ");
  if (!response) co_return fail(std::move(response.error()));
  // The status is tested before the JSON is decoded, so an error body is quoted as it came and not
  // reported as a parse failure.
  if (!response->is_success()) {
    co_return fail("ElevenLabs API error (Status " + response->status_text() +
                   "): " + response->body);
  }
  auto parsed = json::decode<ElevenLabsResponse>(response->body);
  if (!parsed) co_return fail("Failed to parse ElevenLabs response: " + parsed.error());
  // Trimming serves the test alone: "\n " fails as no speech, while " hello " is returned with its
  // spaces.
  if (unicode::trim(parsed->text).empty()) {
    co_return fail(std::string("No speech detected in the audio"));
  }
  co_return std::move(parsed->text);
}

boost::asio::awaitable<Result<std::string>> elevenlabs_key_test(std::string api_key) {
  // The local owns the temporary recording, so it has to outlive the read below.
  auto file = TestRecordingFile::create("elevenlabs");
  if (!file) co_return fail(std::move(file.error()));
  auto audio = read_audio_file(file->path());
  if (!audio) co_return fail("Failed to read test file: " + audio.error());
  net::MultipartForm form;
  form.file("file", std::move(*audio), "test.wav", "audio/wav").text("model_id", "scribe_v1");
  // A success is not read, so a success whose body broke off counts as valid; an unreadable
  // error body counts as empty.
  auto sent =
      co_await net::shared_http_client().send(speech_to_text_request(api_key, std::move(form)));
  auto response = net::answer_without_body(std::move(sent), "");
  if (!response) co_return fail("Network error: " + response.error().message);
  // The reply's text is not looked at, so a silent recording can prove the key even where a
  // transcription would end with "No speech detected in the audio".
  if (response->is_success()) co_return std::string("ElevenLabs API credentials are valid");
  co_return fail("Invalid ElevenLabs API credentials (Status: " + response->status_text() +
                 "): " + response->body);
}

}  // namespace murmurpad::providers

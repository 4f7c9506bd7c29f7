/*
 * Runs a complete AssemblyAI job: it uploads the audio, creates a transcript job from the returned
 * URL and polls that job by its id until it completes, reports an error or the polls run out. Each
 * step needs a value from the reply before it, so the order is fixed. The first failure ends the
 * coroutine with a message that names the step. The separate key check posts to the same upload
 * path but sends no audio.
 */
#include "providers/assemblyai_timed_service.hpp"

#include <nlohmann/json.hpp>

#include "net/shared_http_client.hpp"
#include "providers/assemblyai_client.hpp"
#include "providers/audio_file.hpp"
#include "providers/service_hooks.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kAssemblyAiNeedsKey = "AssemblyAI requires an API key";
// With the 3 s interval this bounds the waiting: 100 polls have 99 pauses between them, so 297 s,
// plus the time the requests themselves take.
constexpr std::uint32_t kTimedMaxPolls = 100;
constexpr std::chrono::seconds kTimedPollInterval{3};

}  // namespace

Async<std::string> AssemblyAITimedService::check_credentials(
    ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kAssemblyAiNeedsKey));
  // No body is attached, so a 400 or 422 for the missing audio also ends in the failure below;
  // only a 2xx passes.
  auto response =
      co_await net::shared_http_client().send(assemblyai_request("POST", "/v2/upload", *key));
  if (!response) co_return fail("Network error: " + response.error().message);
  if (response->is_success()) co_return std::string("AssemblyAI API credentials are valid");
  co_return fail("AssemblyAI credential check failed (status " + response->status_text() + ")");
}

Async<std::string> AssemblyAITimedService::transcribe(std::string audio_path,
                                                      ProviderCredentials credentials,
                                                      TranscriptionOptions options) const {
  const std::string* found = api_key_of(credentials);
  if (found == nullptr) co_return fail(std::string(kAssemblyAiNeedsKey));
  // The copy lives in the coroutine frame, so the upload, the job creation and every poll can use
  // it across suspensions without relying on the pointer into the credentials.
  const std::string key = *found;
  auto audio = open_audio_upload(audio_path);
  if (!audio) co_return fail("Failed to read audio file: " + audio.error());

  net::HttpRequest upload = assemblyai_request("POST", "/v2/upload", key);
  // The opened audio is moved into the request and must not be used after this line; a second
  // upload would have to open the path again.
  upload.upload = std::move(*audio);
  auto uploaded = co_await net::shared_http_client().send(std::move(upload));
  // The two prefixes tell a request that could not be sent from a reply that could not be read. A
  // reply with an error status is a separate case, handled next.
  if (!uploaded) {
    co_return fail(net::failure_text(uploaded.error(), "AssemblyAI upload failed: ",
                                     "Failed to read AssemblyAI upload response: "));
  }
  if (!uploaded->is_success()) {
    co_return fail("AssemblyAI upload error (" + uploaded->status_text() + "): " + uploaded->body);
  }
  auto upload_url = parse_assemblyai_upload_url(uploaded->body);
  if (!upload_url) {
    co_return fail("Failed to parse AssemblyAI upload response: " + upload_url.error() +
                   "; body=" + uploaded->body);
  }

  nlohmann::ordered_json job_body{{"audio_url", *upload_url}};
  // The member is left out only for the exact text "auto". A language of "en" adds
  // "language_code":"en" after "audio_url".
  if (options.language != "auto") job_body["language_code"] = options.language;
  net::HttpRequest create = assemblyai_request("POST", "/v2/transcript", key);
  create.headers.set("content-type", "application/json");
  create.body = job_body.dump();
  auto created = co_await net::shared_http_client().send(std::move(create));
  if (!created) {
    co_return fail(net::failure_text(created.error(), "Failed to create AssemblyAI transcript: ",
                                     "Failed to read AssemblyAI transcript response: "));
  }
  if (!created->is_success()) {
    co_return fail("AssemblyAI transcript create error (" + created->status_text() +
                   "): " + created->body);
  }
  auto job = parse_assemblyai_transcript(created->body);
  if (!job) {
    co_return fail("Failed to parse AssemblyAI transcript create response: " + job.error() +
                   "; body=" + created->body);
  }
  // Only the id is taken from the creation reply. Its status is not examined here, so a job that
  // has already ended is noticed by the first poll.
  const std::string poll_path = "/v2/transcript/" + job->id;

  runtime::Clock& clock = services_clock();
  for (std::uint32_t polls = 0; polls < kTimedMaxPolls; ++polls) {
    // The pause comes before every poll but the first, so a job that is already done returns
    // without a 3 s delay.
    if (polls > 0) co_await clock.sleep_for(kTimedPollInterval);
    auto polled =
        co_await net::shared_http_client().send(assemblyai_request("GET", poll_path, key));
    if (!polled) {
      co_return fail(net::failure_text(polled.error(), "Failed to poll AssemblyAI transcript: ",
                                       "Failed to read AssemblyAI poll response: "));
    }
    // A poll's status is not looked at: the body decides.
    auto state = parse_assemblyai_transcript(polled->body);
    // A reply that cannot be parsed ends the whole transcription at once; it is not skipped in
    // favour of the next poll.
    if (!state) {
      co_return fail("Failed to parse AssemblyAI poll response: " + state.error() +
                     "; body=" + polled->body);
    }
    // A completed job without a text is a failure, so the optional is checked before it is
    // dereferenced and moved out.
    if (state->status == "completed") {
      if (!state->text) co_return fail(std::string("AssemblyAI returned empty transcript"));
      co_return std::move(*state->text);
    }
    // The service's own error text is preferred, with a fixed sentence when it gave none. Any
    // status other than "completed" and "error" goes round the loop again.
    if (state->status == "error") {
      co_return fail(state->error.value_or("AssemblyAI transcription failed"));
    }
  }
  // Reached only when all 100 polls were answered and none of them showed a final state.
  co_return fail(std::string("AssemblyAI transcription timed out"));
}

}  // namespace murmurpad::providers

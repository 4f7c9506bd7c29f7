/*
 * Transcribes a recording through AssemblyAI's asynchronous job interface. The audio goes up
 * first, the URL from that reply is named in a new job, and the job is then polled by its id until
 * its status settles. Each reply passes the same three gates in turn: the request was answered,
 * the HTTP status is a success, and the body decodes. The first gate that fails ends the workflow
 * with an error text; no step is retried.
 */
#include "providers/assemblyai_client.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "json/strict_reader.hpp"
#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "providers/audio_file.hpp"
#include "providers/log_targets.hpp"

namespace murmurpad::providers {

namespace {

// Counts only the polls, not the creation request. With the interval below, a job is given 100 × 3
// = 300 seconds of waiting, plus the time the requests take.
constexpr std::uint32_t kMaxPolls = 100;
constexpr std::chrono::seconds kAssemblyAiPollInterval{3};

struct AssemblyAIUploadResponse {
  std::string upload_url;
};

// The json::As tag carries no data; it picks the overload for the type being decoded. Fields are
// read first and finish comes last, since it yields the Result.
Result<AssemblyAIUploadResponse> decode_json(const json::Value& value,
                                             json::As<AssemblyAIUploadResponse>) {
  json::Record record(value, "AssemblyAIUploadResponse");
  AssemblyAIUploadResponse response{record.field<std::string>("upload_url")};
  return record.finish(std::move(response));
}

}  // namespace

net::HttpRequest assemblyai_request(std::string method, std::string_view path,
                                    const std::string& api_key) {
  // The path is appended with no separator, so callers pass it with a leading slash.
  net::HttpRequest request(
      std::move(method), net::provider_base_url(net::ProviderHost::assemblyai) + std::string(path));
  request.headers.set("authorization", api_key);
  return request;
}

Result<AssemblyAITranscriptResponse> decode_json(const json::Value& value,
                                                 json::As<AssemblyAITranscriptResponse>) {
  json::Record record(value, "AssemblyAITranscriptResponse");
  AssemblyAITranscriptResponse response;
  response.id = record.field<std::string>("id");
  response.status = record.field<std::string>("status");
  // Optional because a job that is still running need not have a text or an error; the polling
  // loop decides when a missing text is a fault.
  response.text = record.optional_field<std::string>("text");
  response.error = record.optional_field<std::string>("error");
  return record.finish(std::move(response));
}

Result<std::string> parse_assemblyai_upload_url(std::string_view body) {
  auto parsed = json::decode<AssemblyAIUploadResponse>(body);
  if (!parsed) return fail(std::move(parsed.error()));
  return std::move(parsed->upload_url);
}

Result<AssemblyAITranscriptResponse> parse_assemblyai_transcript(std::string_view body) {
  return json::decode<AssemblyAITranscriptResponse>(body);
}

// The strings are copied into the coroutine frame, but the clock is only referenced and has to
// outlive the whole workflow.
boost::asio::awaitable<Result<std::string>> assemblyai_upload_and_poll(std::string audio_path,
                                                                       std::string api_key,
                                                                       std::string speech_model,
                                                                       runtime::Clock& clock) {
  log_api("📤 [ASSEMBLYAI] Starting upload-and-poll workflow");
  // Opened before any request, so an unreadable recording fails without network traffic.
  auto audio = open_audio_upload(audio_path);
  if (!audio) co_return fail("Failed to read audio file: " + audio.error());
  log_api(fmt::format("📁 [ASSEMBLYAI] Audio file size: {} bytes", audio->size()));

  // No Content-Type: the service takes the raw bytes as they are.
  net::HttpRequest upload = assemblyai_request("POST", "/v2/upload", api_key);
  upload.upload = std::move(*audio);
  auto uploaded_sent = co_await net::shared_http_client().send(std::move(upload));
  auto uploaded = net::answer_or_failure_text(
      std::move(uploaded_sent), "Unknown upload error",
      "Failed to upload to AssemblyAI: ", "Failed to parse upload response: ");
  if (!uploaded) co_return fail(std::move(uploaded.error()));
  log_api("📊 [ASSEMBLYAI] Upload response status: " + uploaded->status_text());
  if (!uploaded->is_success()) {
    co_return fail(
        fmt::format("AssemblyAI upload failed ({}): {}", uploaded->status_text(), uploaded->body));
  }
  auto upload_url = parse_assemblyai_upload_url(uploaded->body);
  if (!upload_url) co_return fail("Failed to parse upload response: " + upload_url.error());
  log_api("✅ [ASSEMBLYAI] Upload successful, URL: " + *upload_url);
  log_api("🎯 [ASSEMBLYAI] Using speech model: " + speech_model);

  net::HttpRequest create = assemblyai_request("POST", "/v2/transcript", api_key);
  create.headers.set("content-type", "application/json");
  // Each inner pair starts with a string, so nlohmann builds an object from the list; ordered_json
  // keeps audio_url ahead of speech_model.
  create.body =
      nlohmann::ordered_json{{"audio_url", *upload_url}, {"speech_model", speech_model}}.dump();
  auto created_sent = co_await net::shared_http_client().send(std::move(create));
  auto created = net::answer_or_failure_text(
      std::move(created_sent), "Unknown transcript error",
      "Failed to submit transcript request: ", "Failed to parse transcript response: ");
  if (!created) co_return fail(std::move(created.error()));
  log_api("📊 [ASSEMBLYAI] Transcript request status: " + created->status_text());
  if (!created->is_success()) {
    co_return fail(fmt::format("AssemblyAI transcript request failed ({}): {}",
                               created->status_text(), created->body));
  }
  auto job = parse_assemblyai_transcript(created->body);
  if (!job) co_return fail("Failed to parse transcript response: " + job.error());
  log_api("📝 [ASSEMBLYAI] Transcript ID: " + job->id);
  // Built once from the creation reply, because job is replaced after each poll while the path
  // stays the same.
  const std::string poll_path = "/v2/transcript/" + job->id;

  // The job is examined before any waiting, so one that is already completed in the creation reply
  // returns without a poll.
  for (std::uint32_t polls = 0;;) {
    if (job->status == "error") {
      co_return fail("AssemblyAI transcription error: " + job->error.value_or("Unknown error"));
    }
    if (job->status == "completed") {
      if (!job->text) co_return fail("AssemblyAI transcription completed but no text found");
      // The transcript is the user's speech: only its length goes to the log.
      log_api(fmt::format("✅ [ASSEMBLYAI] Transcription completed: {} bytes", job->text->size()));
      co_return std::move(*job->text);
    }
    // Only these two statuses mean "wait"; any other ends the workflow at once and does not use up
    // the polls.
    if (job->status != "queued" && job->status != "processing") {
      co_return fail("Unexpected AssemblyAI status: " + job->status);
    }
    // Tested after the status checks, so the answer to poll 100 is still examined. If that job is
    // unfinished, polls is 100 and the timeout is reported without another wait.
    if (polls >= kMaxPolls) co_return fail("AssemblyAI transcription timeout");
    ++polls;
    log_api(fmt::format("🔄 [ASSEMBLYAI] Polling attempt {}/{}, status: {}", polls, kMaxPolls,
                        job->status));
    co_await clock.sleep_for(kAssemblyAiPollInterval);
    auto polled_sent =
        co_await net::shared_http_client().send(assemblyai_request("GET", poll_path, api_key));
    auto polled = net::answer_or_failure_text(
        std::move(polled_sent), "Unknown poll error",
        "Failed to poll transcript status: ", "Failed to parse poll response: ");
    if (!polled) co_return fail(std::move(polled.error()));
    // One unsuccessful answer ends the polling, even if the job itself is still running at the
    // service.
    if (!polled->is_success()) co_return fail("AssemblyAI poll failed: " + polled->body);
    auto next = parse_assemblyai_transcript(polled->body);
    if (!next) co_return fail("Failed to parse poll response: " + next.error());
    // next was checked just above, so job holds a value again when the loop reads its status.
    job = std::move(next);
  }
}

}  // namespace murmurpad::providers

// The timed services of media-file transcription: Groq's segments and prompt retry, Mistral's
// single request, the default credential check with its private test file, and the local
// provider's check.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "providers/local_model_service.hpp"
#include "providers/timed_transcription_service.hpp"
#include "providers/transcription_service.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using murmurpad::testing::StandInReply;
using testing::kGroqKey;
using testing::kGroqPath;
using testing::kMistralKey;

class TimedServices : public testing::ServiceTest {
 protected:
  const TimedTranscriptionService& groq = timed_transcription_service(core::ApiProvider::Groq);
  const TimedTranscriptionService& mistral =
      timed_transcription_service(core::ApiProvider::Mistral);
  const ApiKeyCredentials groq_key{kGroqKey};
};

TEST_F(TimedServices, GroqSegmentsArriveUnchanged) {
  // The adjacent raw literals join into one JSON body with two segments that meet at 1.25 seconds.
  server->on("POST", kGroqPath,
             StandInReply::json(R"({"text":" a b","language":"en","segments":[)"
                                R"({"id":0,"start":0.0,"end":1.25,"text":" a"},)"
                                R"({"id":1,"start":1.25,"end":2.5,"text":" b"}]})"));
  // "auto" and the empty prompt are the values that add no form field, while a temperature of 0 is
  // a set value and is sent.
  const TranscriptionOptions options("whisper-large-v3", "auto", "", 0.0F);
  const auto result = run(groq.transcribe_timed(audio_path, groq_key, options)).value();
  EXPECT_EQ(result.text, " a b");
  ASSERT_EQ(result.segments.size(), 2u);
  // 1.25 and 2.5 have exact binary forms, so comparing with == is sound here. Leading blanks in
  // the segment texts are kept as well.
  EXPECT_EQ(result.segments[1].start, 1.25);
  EXPECT_EQ(result.segments[1].end, 2.5);
  EXPECT_EQ(result.segments[1].text, " b");
  const auto parts = server->requests().at(0).parts;
  // The language and prompt fields are missing, which puts the temperature at index 3. It is
  // written as "0", not "0.0".
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].file_name, "recording.wav");
  EXPECT_EQ(parts[2].content, "verbose_json");
  EXPECT_EQ(parts[3].name, "temperature");
  EXPECT_EQ(parts[3].content, "0");
}

TEST_F(TimedServices, GroqRepliesWithoutSegmentsOrTextAreHandled) {
  // The list is served in order, one reply per request. The first lacks segments, which is allowed
  // and gives an empty list; the second lacks the text, which is an error.
  server->on("POST", kGroqPath,
             {StandInReply::json(R"({"text":"only"})"), StandInReply::json(R"({"segments":[]})")});
  const auto plain = run(groq.transcribe_timed(audio_path, groq_key, {})).value();
  EXPECT_EQ(plain.text, "only");
  EXPECT_TRUE(plain.segments.empty());
  const auto missing = run(groq.transcribe_timed(audio_path, groq_key, {}));
  EXPECT_TRUE(missing.error().starts_with("Failed to parse Groq verbose response: missing field"))
      << missing.error();
  // The raw body is appended to the parse error, so a changed reply format can be read from the
  // message alone.
  EXPECT_TRUE(missing.error().ends_with(R"(; body={"segments":[]})"));
}

TEST_F(TimedServices, APromptLengthRefusalIsRetriedOnceWithoutThePrompt) {
  // The first request is refused for its prompt and the second is accepted, so the call succeeds
  // only if the refusal leads to another request.
  server->on("POST", kGroqPath,
             {StandInReply::text(R"({"error":"prompt_length exceeded"})", 400),
              StandInReply::json(R"({"text":"fine"})")});
  const TranscriptionOptions options("m", "en", "alpha, beta");
  EXPECT_EQ(run(groq.transcribe(audio_path, groq_key, options)).value(), "fine");
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The prompt comes after the language, at index 4. The repeated request has four parts, the same
  // form without its last field.
  EXPECT_EQ(requests[0].parts.at(4).name, "prompt");
  EXPECT_EQ(requests[0].parts.at(4).content, "alpha, beta");
  EXPECT_EQ(requests[1].parts.size(), 4u);

  // Without a prompt the same refusal ends the call at once.
  server->on("POST", kGroqPath, StandInReply::text("prompt length", 400));
  // This refusal is spelled with a blank, the earlier one with an underscore. There is no prompt
  // left to drop, so the refusal becomes the error.
  EXPECT_EQ(run(groq.transcribe(audio_path, groq_key, TranscriptionOptions("m", "en", ""))).error(),
            "Groq transcription failed (400 Bad Request): prompt length");
  // Two requests from the first call and one from this one: the server keeps its record across
  // calls.
  EXPECT_EQ(server->requests().size(), 3u);
}

TEST_F(TimedServices, GroqSendsLanguagesOtherThanAutoUnchanged) {
  server->on("POST", kGroqPath, StandInReply::json(R"({"text":"x"})"));
  // Only the exact lower-case "auto" leaves the language out. "AUTO" and the empty string are sent
  // as they are, the latter as a field without content.
  for (const char* language : {"AUTO", ""}) {
    ASSERT_TRUE(
        run(groq.transcribe(audio_path, groq_key, TranscriptionOptions("m", language, ""))));
  }
  for (const auto& request : server->requests()) EXPECT_EQ(request.parts.at(3).name, "language");
  EXPECT_EQ(server->requests().at(1).parts.at(3).content, "");
  // The credentials are checked by type, so a call without a key ends with this message and not
  // with an answer from the server.
  EXPECT_EQ(run(groq.transcribe(audio_path, NoCredentials{}, {})).error(),
            "Groq requires an API key");
}

TEST_F(TimedServices, CredentialChecksAnswerByTheModelListStatus) {
  // Both paths answer first with success and then with 401, so for each service the valid check
  // has to run before the failing one.
  server->on("GET", "/openai/v1/models", {StandInReply::json("{}"), StandInReply::text("", 401)});
  server->on("GET", "/v1/models", {StandInReply::json("{}"), StandInReply::text("", 401)});
  EXPECT_EQ(run(groq.check_credentials(groq_key)).value(), "Groq API credentials are valid");
  EXPECT_EQ(run(groq.check_credentials(groq_key)).error(),
            "Groq credential check failed (status 401 Unauthorized)");
  const ApiKeyCredentials mistral_key{kMistralKey};
  EXPECT_EQ(run(mistral.check_credentials(mistral_key)).value(),
            "Mistral API credentials are valid");
  EXPECT_EQ(run(mistral.check_credentials(mistral_key)).error(),
            "Mistral credential check failed (status 401 Unauthorized)");
}

TEST_F(TimedServices, MistralSendsOneRequestWithItsOwnFields) {
  // The second reply is for the "auto" request further down. The blanks around "t" show that the
  // text is returned untrimmed.
  server->on("POST", "/v1/audio/transcriptions",
             {StandInReply::json(R"({"text":" t "})"), StandInReply::text("nope", 401)});
  const ApiKeyCredentials key{kMistralKey};
  EXPECT_EQ(
      run(mistral.transcribe(audio_path, key,
                             TranscriptionOptions("voxtral-small-latest", "AUTO", "terms\n", 0.0F)))
          .value(),
      " t ");
  const auto parts = server->requests().at(0).parts;
  // The form holds the language at index 2, the temperature at 3 and the prompt at 4. "AUTO" and
  // the newline after "terms" go out untouched.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0].file_name, "recording.wav");
  EXPECT_EQ(parts[2].name, "language");
  EXPECT_EQ(parts[2].content, "AUTO");
  EXPECT_EQ(parts[3].content, "0");
  EXPECT_EQ(parts[4].name, "prompt");
  EXPECT_EQ(parts[4].content, "terms\n");
  EXPECT_EQ(run(mistral.transcribe(audio_path, key, TranscriptionOptions("m", "auto", ""))).error(),
            "Mistral transcription failed (401 Unauthorized): nope");
  // With "auto", an empty prompt and no temperature the three optional fields disappear, which
  // leaves two parts.
  EXPECT_EQ(server->requests().at(1).parts.size(), 2u);
  // An unsupported language is refused before anything is sent, which is why the request count
  // below stays at 2.
  EXPECT_EQ(run(mistral.transcribe(audio_path, key, TranscriptionOptions("m", "zh", ""))).error(),
            "Language 'zh' is not supported by Mistral models");
  EXPECT_EQ(server->requests().size(), 2u);
}

// A reply whose body breaks off after its headers, whatever its status, is an unreadable reply,
// not a network error.
TEST_F(TimedServices, AReplyThatBreaksOffIsNamedUnreadable) {
  const ApiKeyCredentials mistral_key{kMistralKey};
  // A success and a server error have to give the same message: the failure to read the body is
  // reported in place of the status.
  for (const int status : {200, 500}) {
    SCOPED_TRACE(status);
    const StandInReply cut = StandInReply::broken_off(R"({"text":"cut short"})", 4, status);
    // Both services get the reply for this pass; registering it again on the second pass puts the
    // new status in force.
    server->on("POST", kGroqPath, cut);
    server->on("POST", "/v1/audio/transcriptions", cut);
    const auto groq_result = run(groq.transcribe_timed(audio_path, groq_key, {}));
    ASSERT_FALSE(groq_result);
    // The comparison stops at the opening bracket, because what follows is the detail of the
    // failed transfer and not wording that this test fixes.
    EXPECT_TRUE(groq_result.error().starts_with("Failed to read Groq response: transfer failed ("))
        << groq_result.error();
    const auto mistral_result = run(mistral.transcribe(
        audio_path, mistral_key, TranscriptionOptions("voxtral-small-latest", "auto", "", 0.0F)));
    ASSERT_FALSE(mistral_result);
    EXPECT_TRUE(
        mistral_result.error().starts_with("Failed to read Mistral response: transfer failed ("))
        << mistral_result.error();
  }
}

// The Mistral reply used here has no times, so the whole text becomes a single segment whose start
// and end are both 0. Code that uses the segments cannot take a length from it.
TEST_F(TimedServices, MistralTextBecomesOneSegment) {
  server->on("POST", "/v1/audio/transcriptions", StandInReply::json(R"({"text":"whole"})"));
  const auto result = run(mistral.transcribe_timed(audio_path, ApiKeyCredentials{kMistralKey},
                                                   TranscriptionOptions("m", "auto", "")))
                          .value();
  EXPECT_EQ(result.text, "whole");
  ASSERT_EQ(result.segments.size(), 1u);
  EXPECT_EQ(result.segments[0].start, 0.0);
  EXPECT_EQ(result.segments[0].end, 0.0);
  EXPECT_EQ(result.segments[0].text, "whole");
}

TEST_F(TimedServices, TheLocalCheckFailsAndLeavesNoTestFileBehind) {
  const auto& local = timed_transcription_service(core::ApiProvider::Local);
  // The message has two layers: the prefix comes from the credential check and the rest is the
  // local provider's own refusal to transcribe.
  EXPECT_EQ(run(local.check_credentials(NoCredentials{})).error(),
            "Invalid local API credentials: Local model transcription is handled by "
            "murmurpad-speech-local-models");
  const auto dir = os::private_temp_dir(os::kAppIdentifier).value();
  // Any entry at all counts as a failure, whatever its name, so other tests must not leave files
  // in this directory either.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace murmurpad::providers

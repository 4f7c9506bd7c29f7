// ElevenLabs' batch and timed services against a TLS stand-in of its speech-to-text endpoint.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_state_access.hpp"
#include "core/provider_files.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "providers/audio_file.hpp"
#include "providers/elevenlabs_service.hpp"
#include "providers/timed_transcription_service.hpp"
#include "providers/transcription_service.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;

constexpr const char* kElevenLabsKey = "xi-test-key-0123456789";
constexpr const char* kElevenLabsPath = "/v1/speech-to-text";
// The outer spaces in the text show that nothing trims it on the way back. The word carries a type
// because a reply whose words lack one is refused.
constexpr const char* kReply =
    R"({"text":" Hallo Welt ","language_code":"de","language_probability":0.9,)"
    R"("words":[{"text":"Hallo","start":0.1,"end":0.5,"type":"word","speaker_id":null}]})";

// Points both ElevenLabs services at the fixture's local server through the base URL variable. The
// variable is restored before the server goes away, since a derived class's members are destroyed
// before its base.
class ElevenLabs : public testing::TlsServiceTest {
 protected:
  ElevenLabs() : url_("MURMURPAD_ELEVENLABS_BASE_URL", server->base_url()) {
    secrets.push_back(kElevenLabsKey);
  }

  // Files in the private temporary directory, where key tests write their recording.
  std::size_t temp_files() const {
    // A directory that cannot be resolved counts as holding no files.
    auto dir = os::private_temp_dir(os::kAppIdentifier);
    if (!dir) return 0;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(*dir)) ++count;
    return count;
  }

  // Both references are bound before url_ sets the variable, because members are initialised in
  // declaration order. That works because the services look up the base URL when they are called,
  // not when they are obtained.
  const TranscriptionService& service = transcription_service(core::ApiProvider::ElevenLabs);
  const TimedTranscriptionService& timed =
      timed_transcription_service(core::ApiProvider::ElevenLabs);

 private:
  ScopedEnv url_;
};

TEST_F(ElevenLabs, SendsTheFormAndReturnsTheTextAsReceived) {
  // This one reply answers all ten requests: five cases through each of the two services.
  server->on("POST", kElevenLabsPath, StandInReply::json(kReply));
  const std::string named = (home.path() / "my note.wav").string();
  murmurpad::testing::write_file(named, audio);
  // The first three members are the input, the rest what the server should receive. The language
  // has two expectations because the batch service shortens zh-Hans and zh-Hant to zh, while the
  // timed one sends the code as given.
  struct Case {
    std::string path;
    std::string model;
    std::string language;
    std::string file_name;
    std::string model_id;
    std::optional<std::string> batch_language;
    std::optional<std::string> timed_language;
  };
  // An empty model becomes scribe_v1. Model names are trimmed, and the realtime name is recognised
  // in any case and replaced by scribe_v2, while an unknown name such as Scribe_X keeps its case.
  // Only an empty language or the exact word auto leaves the language out; Auto is sent as it
  // stands.
  const Case cases[] = {
      {named, "", "auto", "my note.wav", "scribe_v1", std::nullopt, std::nullopt},
      {audio_path, " SCRIBE_V2_Realtime ", "zh-Hans", "recording.wav", "scribe_v2", "zh",
       "zh-Hans"},
      {audio_path, " Scribe_X ", "", "recording.wav", "Scribe_X", std::nullopt, std::nullopt},
      {audio_path, "scribe_v2", "Auto", "recording.wav", "scribe_v2", "Auto", "Auto"},
      {audio_path, "scribe_v1", "zh-Hant", "recording.wav", "scribe_v1", "zh", "zh-Hant"},
  };
  for (bool use_timed : {false, true}) {
    for (const Case& c : cases) {
      // The vocabulary is given but has no form field: the part counts checked below leave no room
      // for it.
      TranscriptionOptions options(c.model, c.language, "vocab");
      auto text = use_timed
                      ? run(timed.transcribe(c.path, ApiKeyCredentials{kElevenLabsKey}, options))
                      : run(service.transcribe(c.path, ApiKeyCredentials{kElevenLabsKey}, options));
      EXPECT_EQ(text.value(), " Hallo Welt ");
    }
  }
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2 * std::size(cases));
  std::size_t index = 0;
  // The loops must nest in the same order as those that sent the requests, since the recordings
  // are matched to the cases by arrival: index 0 to 4 are the batch calls, 5 to 9 the timed ones.
  for (bool use_timed : {false, true}) {
    for (const Case& c : cases) {
      const auto& request = requests[index++];
      EXPECT_EQ(request.header("xi-api-key"), kElevenLabsKey);
      // The key travels in its own header, not as a bearer token.
      EXPECT_EQ(request.header("Authorization"), std::nullopt);
      const auto language = use_timed ? c.timed_language : c.batch_language;
      // Three parts are fixed and the language is an optional fourth. The check must stop the test
      // on a mismatch, because the lines below index into the parts. The index has already moved
      // on, so the message counts requests from 1.
      ASSERT_EQ(request.parts.size(), language ? 4u : 3u) << index;
      EXPECT_EQ(request.parts[0].name, "file");
      EXPECT_EQ(request.parts[0].file_name, c.file_name);
      EXPECT_EQ(request.parts[0].content_type, "audio/wav");
      EXPECT_EQ(request.parts[0].content, audio);
      EXPECT_EQ(request.parts[1].name, "model_id");
      EXPECT_EQ(request.parts[1].content, c.model_id);
      EXPECT_EQ(request.parts[2].name, "tag_audio_events");
      EXPECT_EQ(request.parts[2].content, "false");
      if (language) {
        EXPECT_EQ(request.parts[3].name, "language_code");
        EXPECT_EQ(request.parts[3].content, *language);
      }
    }
  }
  // Only the batch service names the realtime model it replaced, once.
  std::vector<std::string> mapping_lines;
  for (const auto& record : capture.records()) {
    if (record.message.starts_with("[ElevenLabs]")) mapping_lines.push_back(record.message);
  }
  // The logged name is trimmed but keeps the caller's case. The timed run replaces the same model
  // and adds no line.
  EXPECT_EQ(mapping_lines,
            std::vector<std::string>{"[ElevenLabs] Mapping realtime-only model "
                                     "'SCRIBE_V2_Realtime' to batch model 'scribe_v2' for HTTP "
                                     "transcription"});
}

TEST_F(ElevenLabs, AudioPathsWithoutAnOrdinaryNameAreSentAsAudioWav) {
  // A path that ends in a slash or a dot entry has no usable last component, so a fixed name takes
  // its place; a name with a space is kept.
  EXPECT_EQ(audio_file_name("/tmp/rec/.."), "audio.wav");
  EXPECT_EQ(audio_file_name("/tmp/rec/."), "audio.wav");
  EXPECT_EQ(audio_file_name("/tmp/rec/"), "audio.wav");
  EXPECT_EQ(audio_file_name("/tmp/rec/a b.wav"), "a b.wav");
}

TEST_F(ElevenLabs, RepliesThatAreNoTranscriptFail) {
  struct Case {
    StandInReply reply;
    std::string error;  // a prefix
  };
  // White space alone counts as no speech, although a real transcript is returned untrimmed. One
  // word without a type fails the whole reply, even though its text is present.
  const Case cases[] = {
      {StandInReply::json(R"({"text":" \n "})"), "No speech detected in the audio"},
      {StandInReply::json(R"({"words":[]})"),
       "Failed to parse ElevenLabs response: missing field `text`"},
      {StandInReply::json(R"({"text":"a","words":[{"text":"a","start":0,"end":1}]})"),
       "Failed to parse ElevenLabs response: missing field `type`"},
      {StandInReply::text("nope", 401), "ElevenLabs API error (Status 401 Unauthorized): nope"},
      // Replies that break off after their headers: an error's body counts as empty.
      {StandInReply::broken_off("nope", 2, 401),
       "ElevenLabs API error (Status 401 Unauthorized): "},
      {StandInReply::broken_off(R"({"text":"a"})", 4),
       "Failed to read response: transfer failed ("},
  };
  for (const Case& c : cases) {
    // Registering the path again replaces the previous case's reply, so this has to come before
    // both services are called.
    server->on("POST", kElevenLabsPath, c.reply);
    for (bool use_timed : {false, true}) {
      TranscriptionOptions options("scribe_v1", "en", "");
      auto text =
          use_timed
              ? run(timed.transcribe(audio_path, ApiKeyCredentials{kElevenLabsKey}, options))
              : run(service.transcribe(audio_path, ApiKeyCredentials{kElevenLabsKey}, options));
      ASSERT_FALSE(text);
      EXPECT_TRUE(text.error().starts_with(c.error)) << text.error();
    }
  }
  // The last case's broken reply is still registered, so this message shows that reading the file
  // fails before any answer matters.
  const auto missing =
      run(service.transcribe((home.path() / "none.wav").string(), ApiKeyCredentials{kElevenLabsKey},
                             TranscriptionOptions()));
  EXPECT_TRUE(missing.error().starts_with("Failed to read audio file: ")) << missing.error();
  // The two services refuse missing credentials in different words.
  EXPECT_EQ(run(service.transcribe(audio_path, NoCredentials{}, TranscriptionOptions())).error(),
            "Invalid credentials type for ElevenLabs");
  EXPECT_EQ(run(timed.transcribe(audio_path, NoCredentials{}, TranscriptionOptions())).error(),
            "ElevenLabs requires an API key");
}

TEST_F(ElevenLabs, KeyTestsSendTheTestRecordingAndLeaveNoFileBehind) {
  struct Case {
    StandInReply reply;
    std::string outcome;  // "" = valid
  };
  // The status alone decides a success: an empty body with 200 is valid, though the same body
  // would fail as a transcription.
  const Case cases[] = {
      {StandInReply::text("", 200), ""},
      {StandInReply::text("bad", 401),
       "Invalid ElevenLabs API credentials (Status: 401 Unauthorized): bad"},
      // Replies that break off after their headers: a success is not read, an error's body
      // counts as empty.
      {StandInReply::broken_off(R"({"text":""})", 4), ""},
      {StandInReply::broken_off("bad", 1, 401),
       "Invalid ElevenLabs API credentials (Status: 401 Unauthorized): "},
  };
  for (const Case& c : cases) {
    server->on("POST", kElevenLabsPath, c.reply);
    for (bool use_timed : {false, true}) {
      auto result = use_timed ? run(timed.check_credentials(ApiKeyCredentials{kElevenLabsKey}))
                              : run(service.test_connection(ApiKeyCredentials{kElevenLabsKey}));
      if (c.outcome.empty()) {
        EXPECT_EQ(result.value(), "ElevenLabs API credentials are valid");
      } else {
        EXPECT_EQ(result.error(), c.outcome);
      }
      // Counted after each call, so a recording left behind is caught in the case that left it.
      EXPECT_EQ(temp_files(), 0u);
    }
  }
  // All eight requests are checked, those with broken replies included. A key test sends just the
  // file and the model, without the tag_audio_events field of a transcription.
  for (const auto& request : server->requests()) {
    ASSERT_EQ(request.parts.size(), 2u);
    EXPECT_EQ(request.parts[0].file_name, "test.wav");
    EXPECT_EQ(request.parts[0].content.size(), 3244u);
    EXPECT_EQ(request.parts[1].name, "model_id");
    EXPECT_EQ(request.parts[1].content, "scribe_v1");
  }
  // A refused connection: a network error, and still no file left.
  ScopedEnv nowhere("MURMURPAD_ELEVENLABS_BASE_URL", "http://127.0.0.1:9");
  const auto offline = run(service.test_connection(ApiKeyCredentials{kElevenLabsKey}));
  EXPECT_TRUE(offline.error().starts_with("Network error: ")) << offline.error();
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(ElevenLabs, KeyLookupTriesTheSlotTheFileAndTheEnvironment) {
  ScopedEnv env("ELEVEN_LABS_KEY", "  env-key-with-spaces  ");
  // The environment only when neither the slot nor the file holds a key; kept as found.
  auto from_env = run(service.get_api_key(state));
  EXPECT_EQ(*api_key_of(from_env.value()), "  env-key-with-spaces  ");
  EXPECT_EQ(core::get_provider_api_key_from_state(state, "elevenlabs"), std::nullopt);

  ASSERT_TRUE(core::save_provider_api_key_file("elevenlabs", "  file-key \n"));
  // The file's key comes back trimmed and, unlike the one from the environment, is stored in the
  // slot.
  auto from_file = run(service.get_api_key(state));
  EXPECT_EQ(*api_key_of(from_file.value()), "file-key");
  EXPECT_EQ(core::get_provider_api_key_from_state(state, "elevenlabs"), "file-key");

  // Overwrites the key that the file lookup has just stored. The slot wins over the file and the
  // environment, and its value is returned with its spaces.
  core::set_provider_api_key_in_state(state, "elevenlabs", " slot-key ");
  auto from_slot = run(service.get_api_key(state));
  EXPECT_EQ(*api_key_of(from_slot.value()), " slot-key ");

  // Blank values count as missing in all three places. Each one has to be blanked, because any key
  // left in a later source would be found and no error returned.
  core::set_provider_api_key_in_state(state, "elevenlabs", "   ");
  ScopedEnv blank("ELEVEN_LABS_KEY", " ");
  ASSERT_TRUE(core::save_provider_api_key_file("elevenlabs", "\n"));
  EXPECT_EQ(run(service.get_api_key(state)).error(),
            "Unable to get ElevenLabs API key. Please configure ElevenLabs API key in settings");
}

}  // namespace
}  // namespace murmurpad::providers

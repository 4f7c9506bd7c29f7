// Groq's service: the key lookup over real files, state slots, the environment and the polishing
// configuration, and the key test against a stand-in (plain and over TLS).
#include "providers/groq_service.hpp"

#include <gtest/gtest.h>

#include "core/provider_files.hpp"
#include "polish/provider_config_store.hpp"
#include "providers/transcription_service.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;
using testing::kGroqKey;

class GroqKeyLookup : public testing::ServiceTest {
 protected:
  // The legacy key is a bare text file in the data directory, written directly so that a test
  // controls its exact bytes.
  void write_legacy_key(std::string_view key) {
    murmurpad::testing::write_file(home.data_dir() / "api_key.txt", key);
  }
  // Loads the stored configuration and changes only the key, so the other settings stay as loaded.
  // A failed ASSERT here ends this helper, not the test that called it.
  void save_polishing_key(std::string key) {
    auto config = polish::load_ai_polishing_provider_config("groq").value();
    config.api_key = std::move(key);
    ASSERT_TRUE(polish::save_ai_polishing_provider_config(config));
  }
};

TEST_F(GroqKeyLookup, SourcesAreTriedInOrder) {
  // The sources are added from the lowest rank to the highest and none is removed, so each
  // expectation shows that the new source wins over all those set before it. Reordering the steps
  // would lose that proof.
  ScopedEnv env("GROQ_KEY", "gsk_from_environment");
  write_legacy_key("gsk_from_legacy_file");
  EXPECT_EQ(get_groq_api_key(state).value(), "gsk_from_environment");
  state.default_api_key->set("gsk_from_default_slot");
  EXPECT_EQ(get_groq_api_key(state).value(), "gsk_from_default_slot");
  // The key file is written with surrounding blanks and comes back without them, unlike a key held
  // in a slot.
  ASSERT_TRUE(core::save_provider_api_key_file("groq", "  gsk_from_key_file \n"));
  EXPECT_EQ(get_groq_api_key(state).value(), "gsk_from_key_file");
  save_polishing_key(" gsk_from_polishing ");
  EXPECT_EQ(get_groq_api_key(state).value(), "gsk_from_polishing");
  // The slot's key is returned as held, spaces and all.
  state.groq_api_key->set("  gsk_from_groq_slot ");
  EXPECT_EQ(get_groq_api_key(state).value(), "  gsk_from_groq_slot ");
}

TEST_F(GroqKeyLookup, CandidatesOfTheWrongFormArePassedOverSilently) {
  // A usable key starts with "gsk_" and has at least 11 bytes. This one has the prefix but is a
  // byte short; the default slot and the environment hold longer texts with the wrong prefix.
  state.groq_api_key->set("gsk_123456");  // 10 bytes
  state.default_api_key->set("xyz_1234567890");
  ScopedEnv env("GROQ_KEY", "not-a-groq-key");
  write_legacy_key("gsk_1234567");  // 11 bytes
  EXPECT_EQ(get_groq_api_key(state).value(), "gsk_1234567");
  // The legacy file is the last source, so a badly formed key there is reported as an error
  // instead of being passed over.
  write_legacy_key("sk-1234567890");
  EXPECT_EQ(get_groq_api_key(state).error(), "API key format is invalid");
}

TEST_F(GroqKeyLookup, WithoutAnyKeyTheServiceNamesTheMissingFile) {
  // With no source set, the lookup ends at the legacy file, and the service wraps that file's
  // error in its own advice.
  const auto credentials = run(transcription_service(core::ApiProvider::Groq).get_api_key(state));
  EXPECT_EQ(credentials.error(),
            "Unable to get Groq API key: API key file does not exist. Please configure Groq API "
            "key in settings");
  state.groq_api_key->set(kGroqKey);
  const auto found = run(transcription_service(core::ApiProvider::Groq).get_api_key(state));
  ASSERT_TRUE(found);
  EXPECT_EQ(*api_key_of(*found), kGroqKey);
}

class GroqKeyTest : public testing::ServiceTest {};

// Shared by the plain and the TLS fixture, so both transports must give the same answers.
void expect_key_test_answers(testing::ServiceTest& test, murmurpad::testing::HttpStandIn& server,
                             const TranscriptionService& service) {
  // The replies are used up in order: the first key test gets the model list, the second the 401.
  server.on("GET", "/openai/v1/models",
            {StandInReply::json(R"({"data":[]})"), StandInReply::text("no", 401)});
  EXPECT_EQ(test.run(service.test_connection(ApiKeyCredentials{kGroqKey})).value(),
            "Groq API credentials are valid");
  EXPECT_EQ(test.run(service.test_connection(ApiKeyCredentials{kGroqKey})).error(),
            "Invalid Groq API credentials (Status: 401 Unauthorized)");
  EXPECT_EQ(server.requests().at(0).header("Authorization"), std::string("Bearer ") + kGroqKey);
  // Credentials of another kind are refused with a fixed text instead of being sent as a key.
  EXPECT_EQ(test.run(service.test_connection(NoCredentials{})).error(),
            "Invalid credentials type for Groq");
}

TEST_F(GroqKeyTest, AnswersByTheModelListStatus) {
  expect_key_test_answers(*this, *server, transcription_service(core::ApiProvider::Groq));
}

TEST_F(GroqKeyTest, UnreachableHostIsANetworkError) {
  // Nothing is expected to listen on this local port, so the connection itself fails and no HTTP
  // status exists to report.
  ScopedEnv nowhere("MURMURPAD_GROQ_BASE_URL", "http://127.0.0.1:9");
  const auto answer =
      run(transcription_service(core::ApiProvider::Groq).test_connection(ApiKeyCredentials{"k"}));
  // Only the prefix is compared; the rest describes the transport failure and is printed if the
  // check fails.
  EXPECT_TRUE(answer.error().starts_with("Network error: ")) << answer.error();
}

class GroqKeyTestOverTls : public testing::TlsServiceTest {};

TEST_F(GroqKeyTestOverTls, AnswersByTheModelListStatus) {
  expect_key_test_answers(*this, *server, transcription_service(core::ApiProvider::Groq));
}

TEST_F(GroqKeyTestOverTls, TranscribesThroughTheService) {
  server->on("POST", "/openai/v1/audio/transcriptions", StandInReply::json(R"({"text":"hi"})"));
  const auto& groq = transcription_service(core::ApiProvider::Groq);
  const TranscriptionOptions options("whisper-large-v3-turbo", "en", "Murmurpad");
  EXPECT_EQ(run(groq.transcribe(audio_path, ApiKeyCredentials{kGroqKey}, options)).value(), "hi");
  EXPECT_EQ(run(groq.transcribe(audio_path, AppIdAndTokenCredentials{"a", "t"}, options)).error(),
            "Invalid credentials type for Groq");
  // One request for two calls: the wrong credentials were refused before anything was sent.
  EXPECT_EQ(server->requests().size(), 1u);
}

}  // namespace
}  // namespace murmurpad::providers

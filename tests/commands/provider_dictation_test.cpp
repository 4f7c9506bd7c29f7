// A whole dictation through each speech provider, as a user sets it up: the provider, its key and
// model chosen through the commands, a tone recorded from the default microphone of a private
// sound server, and the service's loopback stand-in (HTTPS, or a WebSocket for a streaming model)
// answering with the provider's own text, which must come back as the dictation's result. These
// tests run in the optimised build too: faults of coroutine frames show only there.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "realtime/providers/volcano_frames.hpp"
#include "support/eventually.hpp"
#include "support/headless_dictation.hpp"
#include "support/headless_session.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"
#include "support/ws_stand_in.hpp"

namespace murmurpad::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::events_named;
using testing::StandInReply;
using testing::WsFrame;
using testing::WsReply;

std::string u32(std::uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
  return out;
}

// A Volcano Engine server response: header, sequence (when the flags carry one) and gzip JSON.
std::string volcano_response(std::uint8_t flags, const json& payload) {
  const std::string packed = realtime::gzip_compress_payload(payload.dump()).value_or("");
  std::string frame{'\x11', static_cast<char>(0x90 | flags), '\x11', '\0'};
  if ((flags & 0x1) != 0) frame += u32(1);
  return frame + u32(static_cast<std::uint32_t>(packed.size())) + packed;
}

bool is_last_volcano_frame(const WsFrame& frame) {
  return frame.kind == WsFrame::Kind::binary && frame.bytes.size() >= 2 && frame.bytes[1] == '\x23';
}

// The stand-ins of every provider's hosts: one HTTPS server for the batch services and one
// WebSocket server for the streaming ones. Every host the driver could reach points at them.
struct Services {
  testing::HttpStandIn& https;
  testing::WsStandIn& stream;
};

struct ProviderCase {
  std::string name;
  std::string provider;     // as save_api_provider takes it
  std::string key_command;  // the command that stores its key
  std::string key;
  std::string model;  // empty: the provider's default model
  std::string words;  // what the service answers
  // Where the dictation must have gone: the path of a batch request, or empty for the stream.
  std::string route;
  std::function<void(Services&, const std::string& words)> answer;
};

void answer_groq(Services& s, const std::string& words) {
  s.https.on("POST", "/openai/v1/audio/transcriptions",
             StandInReply::json(json{{"text", words}}.dump()));
}

void answer_mistral(Services& s, const std::string& words) {
  s.https.on("POST", "/v1/audio/transcriptions", StandInReply::json(json{{"text", words}}.dump()));
  s.https.on("POST", "/v1/chat/completions",
             StandInReply::json(json{{"choices", {{{"message", {{"content", words}}}}}}}.dump()));
}

void answer_elevenlabs(Services& s, const std::string& words) {
  s.https.on("POST", "/v1/speech-to-text",
             StandInReply::json(json{{"text", words}, {"language_code", "en"}}.dump()));
}

void answer_soniox(Services& s, const std::string& words) {
  s.https.on("POST", "/v1/files", StandInReply::json(R"({"id":"file-1"})"));
  s.https.on("POST", "/v1/transcriptions", StandInReply::json(R"({"id":"job-1"})"));
  s.https.on("GET", "/v1/transcriptions/job-1", StandInReply::json(R"({"status":"completed"})"));
  s.https.on("GET", "/v1/transcriptions/job-1/transcript",
             StandInReply::json(json{{"tokens", {{{"text", words}}}}}.dump()));
}

void answer_qwen(Services& s, const std::string& words) {
  const json certificate{{"oss_access_key_id", "AK"},
                         {"signature", "SIG"},
                         {"policy", "POLICY"},
                         {"upload_dir", "dashscope/2026/"},
                         {"upload_host", s.https.base_url() + "/oss"},
                         {"x_oss_object_acl", "private"},
                         {"x_oss_forbid_overwrite", "true"}};
  s.https.on("GET", "/api/v1/uploads",
             StandInReply::json(json{{"output", certificate}, {"request_id", "r-1"}}.dump()));
  s.https.on("POST", "/oss", StandInReply::text(""));
  s.https.on("POST", "/api/v1/services/aigc/multimodal-generation/generation",
             StandInReply::json(json{
                 {"output", {{"choices", {{{"message", {{"content", {{{"text", words}}}}}}}}}}}}
                                    .dump()));
}

// The streaming token on the WebSocket's own port, then the turn once the client terminates.
void answer_assemblyai(Services& s, const std::string& words) {
  s.stream.on_http([](const testing::WsHandshake&) {
    return testing::WsHttpReply{200, R"({"expires_in_seconds":60,"token":"tok-1"})"};
  });
  s.stream.on_frame([words](const WsFrame& frame, std::size_t) {
    std::vector<WsReply> replies;
    const json message = json::parse(frame.bytes, nullptr, false);
    if (message.is_object() && message.value("type", "") == "Terminate") {
      replies.push_back(WsReply::text(
          json{{"type", "Turn"}, {"transcript", words}, {"end_of_turn", true}}.dump()));
      replies.push_back(WsReply::text(R"({"type":"Termination"})"));
    }
    return replies;
  });
}

// Ready at the initialisation frame, the final text at the last audio frame.
void answer_volcano(Services& s, const std::string& words) {
  s.stream.on_frame([words](const WsFrame& frame, std::size_t index) {
    std::vector<WsReply> replies;
    if (index == 0) replies.push_back(WsReply::binary(volcano_response(0x1, json::object())));
    if (is_last_volcano_frame(frame)) {
      replies.push_back(WsReply::binary(volcano_response(0x3, {{"result", {{"text", words}}}})));
    }
    return replies;
  });
}

class ProviderDictation : public ::testing::TestWithParam<ProviderCase> {
 protected:
  ProviderDictation() {
    env_.emplace_back("MURMURPAD_EXTRA_CA_FILE", ca_.ca_file().string());
    for (const char* host :
         {"MURMURPAD_GROQ_BASE_URL", "MURMURPAD_MISTRAL_BASE_URL", "MURMURPAD_ASSEMBLYAI_BASE_URL",
          "MURMURPAD_ELEVENLABS_BASE_URL", "MURMURPAD_SONIOX_BASE_URL",
          "MURMURPAD_QWEN_MAINLAND_BASE_URL", "MURMURPAD_QWEN_INTERNATIONAL_BASE_URL",
          "MURMURPAD_VOLCANOENGINE_BASE_URL"}) {
      env_.emplace_back(host, https_.base_url());
    }
    env_.emplace_back("MURMURPAD_ASSEMBLYAI_STREAMING_BASE_URL", stream_.http_url());
    env_.emplace_back("MURMURPAD_SONIOX_REALTIME_BASE_URL", stream_.http_url());
    env_.emplace_back("VOLCANO_ENGINE_RT_WS_URL", stream_.url() + "/api/v3/sauc/bigmodel_async");
    env_.emplace_back("VOLCANO_ENGINE_RT_RESOURCE_ID", std::nullopt);
    feed_sink_ = pulse_.add_speakers_and_microphone().feed_sink;
    tone_ = testing::make_tone(scratch_.path(), 440.0, 1.5);
    // Started once its environment is complete.
    driver_.emplace(scratch_.path() / "driver.out");
  }

  std::string answer_of(const std::string& name, json args) {
    return driver_->ask(name, std::move(args));
  }

  void dictate() { testing::dictate_tone(*driver_, pulse_, feed_sink_, tone_); }

  // The texts the dictation's result carried so far.
  std::vector<std::string> results() const {
    std::vector<std::string> texts;
    for (const json& done : events_named(driver_->output(), "transcription_complete")) {
      texts.push_back(done.value("text", ""));
    }
    return texts;
  }

  testing::TempHome home_;
  testing::PulseSession pulse_;
  testing::TempDir scratch_;
  testing::TestCa ca_;
  testing::HttpStandIn https_{ca_};
  testing::WsStandIn stream_;
  std::deque<testing::ScopedEnv> env_;
  std::string feed_sink_;
  fs::path tone_;
  std::optional<testing::HeadlessDriver> driver_;
};

TEST_P(ProviderDictation, AnswersWithTheServicesText) {
  const ProviderCase& c = GetParam();
  Services services{https_, stream_};
  c.answer(services, c.words);
  ASSERT_NE(answer_of("save_api_provider", {{"provider", c.provider}}).find("\"ok\":"),
            std::string::npos)
      << driver_->output();
  ASSERT_NE(answer_of(c.key_command, {{"apiKey", c.key}}).find("\"ok\":"), std::string::npos)
      << driver_->output();
  if (!c.model.empty()) {
    ASSERT_NE(answer_of("save_model", {{"model", c.model}}).find("\"ok\":"), std::string::npos)
        << driver_->output();
  }
  dictate();
  if (HasFatalFailure()) return;

  const bool answered = testing::eventually(
      [&] {
        for (const std::string& text : results()) {
          if (text.find(c.words) != std::string::npos) return true;
        }
        return false;
      },
      60s, 50ms);
  EXPECT_TRUE(answered) << driver_->output();
  if (c.route.empty()) {
    EXPECT_FALSE(stream_.handshakes().empty());
  } else {
    bool sent = false;
    for (const testing::RecordedRequest& request : https_.requests()) {
      if (request.path == c.route) sent = true;
    }
    EXPECT_TRUE(sent) << c.route;
  }
  driver_->close_input();
  EXPECT_EQ(driver_->wait(30s), 0) << driver_->output();
}

const std::string kVolcanoKey = R"({"app_id":"app-12345678","token":"volc-token-0123"})";

INSTANTIATE_TEST_SUITE_P(
    EveryProvider, ProviderDictation,
    ::testing::Values(
        ProviderCase{"Groq", "groq", "save_api_key", "gsk_" + std::string(52, 'k'), "",
                     "Dictated through Groq.", "/openai/v1/audio/transcriptions", answer_groq},
        ProviderCase{"MistralTranscription", "mistral", "save_mistral_api_key",
                     "mistral-key-0123456789abcdef", "voxtral-mini-latest",
                     "Dictated through the Mistral transcription endpoint.",
                     "/v1/audio/transcriptions", answer_mistral},
        ProviderCase{"MistralChat", "mistral", "save_mistral_api_key",
                     "mistral-key-0123456789abcdef", "voxtral-small-latest",
                     "Dictated through the Mistral chat route.", "/v1/chat/completions",
                     answer_mistral},
        ProviderCase{"ElevenLabs", "elevenlabs", "save_elevenlabs_api_key",
                     "sk_elevenlabs_0123456789abcdef", "", "Dictated through ElevenLabs.",
                     "/v1/speech-to-text", answer_elevenlabs},
        ProviderCase{"AssemblyAi", "assemblyai", "save_assemblyai_api_key",
                     "assemblyai-key-0123456789abcdef", "", "Dictated through AssemblyAI.", "",
                     answer_assemblyai},
        ProviderCase{"Soniox", "soniox", "save_soniox_api_key", "soniox-key-0123456789abcdef", "",
                     "Dictated through Soniox.", "/v1/transcriptions", answer_soniox},
        ProviderCase{"Qwen", "qwen", "save_qwen_api_key", "sk-qwen-0123456789abcdef", "",
                     "Dictated through Qwen.",
                     "/api/v1/services/aigc/multimodal-generation/generation", answer_qwen},
        ProviderCase{"VolcanoEngine", "volcanoengine", "save_volcanoengine_api_key", kVolcanoKey,
                     "", "Dictated through Volcano Engine.", "", answer_volcano}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace murmurpad::commands

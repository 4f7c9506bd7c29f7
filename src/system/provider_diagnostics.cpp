/*
 * Reports which models the current speech-to-text provider offers and whether they stream. Each
 * handler starts from the provider id held by the global provider manager. The two list commands
 * turn it into a fixed model list through current_models, while check_realtime_support takes the
 * model from the provider's configuration and adds the live state of recording sessions and the
 * capture stream. Both realtime reports leave the decision to realtime_kind_for_model, so they
 * apply the same rule to the same provider and model.
 */
#include "system/provider_diagnostics.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/persistent_audio_manager.hpp"
#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "core/api_provider.hpp"
#include "core/provider_manager.hpp"
#include "realtime/realtime_kind.hpp"
#include "sessions/session_pool.hpp"
#include "transcription/provider_config_lookup.hpp"

namespace murmurpad::system {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;

// The transcription models each provider offers, in the order the pages list them.
std::vector<std::string> transcription_model_ids(core::ApiProvider provider) {
  using core::ApiProvider;
  // A new provider needs its own case here. A value that matches none falls through to the empty
  // list, which the commands pass on as a success without models.
  switch (provider) {
    case ApiProvider::Groq:
      return {"whisper-large-v3", "whisper-large-v3-turbo", "distil-whisper-large-v3-en"};
    case ApiProvider::Qwen: return {"qwen3-asr-flash", "qwen3-asr-flash-realtime"};
    case ApiProvider::Mistral: return {"voxtral-mini-latest", "voxtral-small-latest"};
    case ApiProvider::AssemblyAI: return {"universal"};
    case ApiProvider::VolcanoEngine:
      return {"seedasr-streaming", "seedasr-standard", "bigmodel-streaming", "bigmodel-standard"};
    case ApiProvider::ElevenLabs: return {"scribe_v1", "scribe_v1_experimental", "scribe_v2_realtime"};
    case ApiProvider::Soniox: return {"realtime", "async"};
    case ApiProvider::Local:
      return {"sensevoice-small", "whisper-large-v3-turbo", "paraformer-zh", "paraformer-en"};
  }
  return {};
}

// The id travels with the models because the realtime lookup needs both: "whisper-large-v3-turbo",
// for example, is listed under Groq and under Local.
struct ProviderModels {
  std::string provider_id;
  std::vector<std::string> models;
};

// The id is read once, so the id and the list belong to the same provider even if the current
// provider changes meanwhile. An id that does not parse is an error, not an empty list.
Result<ProviderModels> current_models() {
  const std::string id = core::global_provider_manager()->get_current_provider();
  const std::optional<core::ApiProvider> provider = core::parse_api_provider(id);
  if (!provider) return fail("Unknown provider: " + id);
  return ProviderModels{.provider_id = id, .models = transcription_model_ids(*provider)};
}

boost::asio::awaitable<CommandAnswer> get_supported_models(AsyncCommandCall) {
  Result<ProviderModels> found = current_models();
  if (!found) co_return commands::error_answer(found.error());
  co_return commands::value_answer(found->models);
}

// Gives one object per model in list order, so Qwen yields two entries, "qwen3-asr-flash" first.
// Only whether a realtime kind exists is reported, not which one.
boost::asio::awaitable<CommandAnswer> get_models_realtime_status(AsyncCommandCall) {
  Result<ProviderModels> found = current_models();
  if (!found) co_return commands::error_answer(found.error());
  nlohmann::ordered_json statuses = nlohmann::ordered_json::array();
  for (const std::string& model : found->models) {
    nlohmann::ordered_json status;
    status["model"] = model;
    status["supports_realtime"] =
        realtime::realtime_kind_for_model(found->provider_id, model).has_value();
    statuses.push_back(std::move(status));
  }
  co_return commands::value_answer(statuses);
}

// Receivers of the audio of sessions that are recording now; a snapshot, one session at a time.
bool has_audio_consumers() {
  // Sessions in another state are skipped even if they still have subscribers. Two recording
  // sessions with 0 and 2 receivers add up to 2, which answers true.
  std::uint64_t receivers = 0;
  for (const sessions::SessionRef& session : sessions::global_session_pool().sessions()) {
    if (session->state() == sessions::SessionState::Recording) receivers += session->subscriber_count();
  }
  return receivers > 0;
}

boost::asio::awaitable<CommandAnswer> check_realtime_support(AsyncCommandCall) {
  const std::string id = core::global_provider_manager()->get_current_provider();
  Result<core::ProviderConfig> config = transcription::get_provider_config(id);
  if (!config) co_return commands::error_answer(config.error());
  // The configured model is looked up as it stands; it is not checked against the fixed list
  // above.
  const std::optional<realtime::RealtimeKind> kind =
      realtime::realtime_kind_for_model(id, config->model);
  nlohmann::ordered_json report;
  report["provider_id"] = id;
  report["model"] = config->model;
  report["is_realtime_supported"] = kind.has_value();
  // The key is present in every report, with JSON null when the model does not stream. Both
  // branches are wrapped so that the conditional has a single type.
  report["realtime_kind"] = kind ? nlohmann::ordered_json(std::string(realtime::realtime_kind_name(*kind)))
                                 : nlohmann::ordered_json(nullptr);
  // This and the next value are separate live readings taken one after the other, so they need not
  // describe the same instant.
  report["has_audio_consumers"] = has_audio_consumers();
  report["audio_bus_active"] = audio::capture_stream_open();
  co_return commands::value_answer(report);
}

}  // namespace

void register_provider_diagnostics() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_supported_models", .async_body = &get_supported_models},
      {.name = "get_models_realtime_status", .async_body = &get_models_realtime_status},
      {.name = "check_realtime_support", .async_body = &check_realtime_support},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system

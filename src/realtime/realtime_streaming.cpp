/*
 * Connects the session manager to the rest of the application through small adapters. One turns a
 * recording's start into a full session configuration, read from settings and credentials, and
 * passes starts and stops on to the manager. Another offers the manager's results to the
 * transcription side, and a third sends session events to the front end. The manager that runs the
 * sessions must also be the one installed for results, or their text will not be found.
 */
#include "realtime/realtime_streaming.hpp"

#include "commands/front_end_events.hpp"
#include "core/api_provider.hpp"
#include "core/app_state_access.hpp"
#include "core/provider_manager.hpp"
#include "core/ui_language.hpp"
#include "pipeline/result_processor_state.hpp"
#include "providers/transcription_service.hpp"
#include "transcription/provider_config_lookup.hpp"
#include "transcription/realtime_results.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;

class FrontEndEventSink final : public telemetry::EventEmitter {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    // The default json type keeps its keys sorted by name, so this conversion suits the channel's
    // parameter type but does not bring back the order in which the keys were added.
    commands::emit_event(event, nlohmann::ordered_json(payload));
  }
};

class ManagedRealtimeSessions final : public sessions::RealtimeSessions {
 public:
  ManagedRealtimeSessions(core::AppState state, std::shared_ptr<RealtimeManager> manager,
                          std::shared_ptr<telemetry::EventEmitter> event_sink)
      : state_(std::move(state)), manager_(std::move(manager)), event_sink_(std::move(event_sink)) {
    // One query serves every session this object starts. It captures the state's slot, not the id
    // inside, and reads it at each call, so a running session sees whichever recording is current
    // at that moment. Without a slot it reports none.
    query_ = std::make_shared<const ActiveSessionQuery>(
        [slot = state_.current_session_id]() -> std::optional<core::SessionId> {
          if (!slot) return std::nullopt;
          return slot->get();
        });
  }

  // A realtime model's settings and credentials are read at every start, and a failure to read
  // them is the start's answer while the recording goes on. A model that does not stream needs
  // none of them: its start is never reported as failed for a recording that runs.
  asio::awaitable<Result<>> start_realtime_session(core::SessionId session_id) override {
    std::string provider_id = core::current_provider_id();
    Result<core::ProviderConfig> config = transcription::get_provider_config(provider_id);
    if (!config) co_return fail(config.error());
    // Decided before the credentials are fetched, so a model that does not stream costs no lookup.
    // The manager repeats the same test when it starts.
    if (!realtime_kind_for_model(provider_id, config->model)) co_return Result<>();
    std::optional<core::ApiProvider> provider = core::parse_api_provider(provider_id);
    if (!provider) co_return fail("Unsupported provider '" + provider_id + "' for realtime");
    Result<std::string> language = core::load_input_language(state_);
    if (!language) co_return fail(language.error());
    Result<std::string> vocabulary = core::load_vocabulary(state_);
    if (!vocabulary) co_return fail(vocabulary.error());
    // The only wait in a start. The settings above are read before it, so a change made meanwhile
    // applies from the next start.
    Result<providers::ProviderCredentials> credentials =
        co_await providers::transcription_service(*provider).get_api_key(state_);
    if (!credentials) {
      co_return fail("Failed to resolve credentials for realtime session: " + credentials.error());
    }
    // provider_id and the model are moved only here, after the last test and error text that need
    // them.
    RealtimeSessionConfig session(std::move(*credentials), std::move(provider_id),
                                  std::move(config->model), std::move(*language),
                                  std::move(*vocabulary), core::current_ui_language());
    // This call returns nothing: if another session is already active, the manager skips the new
    // one with a warning and the answer below is still success.
    manager_->start_realtime_session(std::move(session), std::move(session_id), event_sink_,
                                     query_);
    co_return Result<>();
  }

  asio::awaitable<Result<>> stop_realtime_session() override {
    co_return co_await manager_->stop_realtime_session();
  }

  bool has_active_session() override { return manager_->has_active_realtime_session(); }

 private:
  core::AppState state_;
  std::shared_ptr<RealtimeManager> manager_;
  std::shared_ptr<telemetry::EventEmitter> event_sink_;
  std::shared_ptr<const ActiveSessionQuery> query_;
};

// Forwards each call unchanged. Its shared pointer keeps the manager alive for as long as the
// transcription system holds this source.
class ManagerResults final : public transcription::RealtimeResultSource {
 public:
  explicit ManagerResults(std::shared_ptr<RealtimeManager> manager)
      : manager_(std::move(manager)) {}
  bool has_realtime_result(const core::SessionId& session_id) override {
    return manager_->has_realtime_result(session_id);
  }
  std::optional<RealtimeFinalResult> take_realtime_result(
      const core::SessionId& session_id) override {
    return manager_->take_realtime_result(session_id);
  }
  std::optional<RealtimeFinalResult> promote_realtime_preview_to_final(
      const core::SessionId& session_id) override {
    return manager_->promote_realtime_preview_to_final(session_id);
  }
  void cleanup_unconsumed_realtime_result() override {
    manager_->cleanup_unconsumed_realtime_result();
  }

 private:
  std::shared_ptr<RealtimeManager> manager_;
};

}  // namespace

std::shared_ptr<sessions::RealtimeSessions> make_realtime_sessions(
    core::AppState state, std::shared_ptr<RealtimeManager> manager,
    std::shared_ptr<telemetry::EventEmitter> event_sink) {
  return std::make_shared<ManagedRealtimeSessions>(std::move(state), std::move(manager),
                                                   std::move(event_sink));
}

// Uses the same manager that install_realtime_results takes by default, so starts and results meet
// when neither is given one.
std::shared_ptr<sessions::RealtimeSessions> make_realtime_sessions(core::AppState state) {
  return make_realtime_sessions(std::move(state), global_realtime_manager(),
                                front_end_event_sink());
}

std::shared_ptr<telemetry::EventEmitter> front_end_event_sink() {
  return std::make_shared<FrontEndEventSink>();
}

void install_realtime_results(std::shared_ptr<RealtimeManager> manager) {
  transcription::install_realtime_result_source(
      std::make_shared<ManagerResults>(std::move(manager)));
  // The hook asks the transcription system rather than the manager, so the pipeline and the batch
  // stage go through the same source.
  pipeline::result_processor_state().hooks.has_realtime_result = transcription::has_realtime_result;
}

}  // namespace murmurpad::realtime

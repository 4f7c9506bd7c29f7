#include "app/pipeline_neighbours.hpp"

#include <nlohmann/json.hpp>

#include "history/history_commands.hpp"
#include "history/pipeline_history.hpp"
#include "pipeline/result_processor_state.hpp"
#include "realtime/realtime_streaming.hpp"
#include "styles/pipeline_styles.hpp"
#include "telemetry/redaction.hpp"
#include "telemetry/stats_update.hpp"
#include "telemetry/usage_events.hpp"
#include "transcription/error_handling.hpp"
#include "tray/pipeline_bubble.hpp"

namespace murmurpad::app {
namespace {

// The action and text the transcription errors have for a failed AI request.
void install_ai_stage_errors(pipeline::PipelineHooks& hooks) {
  hooks.suggest_error_action = transcription::suggest_error_action;
  hooks.localize_error = [](std::string_view error) {
    return transcription::localize_transcription_error(error);
  };
}

// The result pipeline's statistics and usage events. Free texts of the events are redacted here,
// where the events are built; the sender sends what it is given.
boost::asio::awaitable<Result<>> count_in_statistics(
    std::shared_ptr<telemetry::UserStatsStore> store, std::string text, float seconds,
    std::optional<std::string> language) {
  co_return co_await telemetry::update_stats(*store, std::move(text), seconds, std::move(language));
}

boost::asio::awaitable<void> send_pipeline_usage(std::string name, nlohmann::ordered_json params) {
  nlohmann::json plain = nlohmann::json::parse(params.dump());
  if (plain.contains("error_message") && plain["error_message"].is_string()) {
    plain["error_message"] =
        telemetry::redact_sensitive_text(plain["error_message"].get<std::string>());
  }
  telemetry::Ga4Event event{.name = std::move(name), .params = std::move(plain)};
  (void)co_await telemetry::send_ga4_event(std::move(event));
}

void install_pipeline_telemetry(pipeline::PipelineHooks& hooks, const core::AppState& state) {
  hooks.update_stats = [store = state.user_stats](std::string text, float seconds,
                                                  std::optional<std::string> language) {
    return count_in_statistics(store, std::move(text), seconds, std::move(language));
  };
  hooks.send_usage_event = send_pipeline_usage;
}

}  // namespace

void install_pipeline_neighbours(const core::AppState& state,
                                 std::shared_ptr<const core::HostDirs> hosts,
                                 std::shared_ptr<tray::DesktopBubble> bubble) {
  // Before the result processor starts: the pipeline reads its calls without a lock.
  pipeline::PipelineHooks& hooks = pipeline::result_processor_state().hooks;
  styles::install_pipeline_styles(hooks, hosts);
  history::install_pipeline_history(hooks, std::move(hosts));
  history::set_vocabulary_learning(history::polish_vocabulary_learning(state));
  install_ai_stage_errors(hooks);
  tray::install_pipeline_bubble(hooks, state, std::move(bubble));
  install_pipeline_telemetry(hooks, state);
  realtime::install_realtime_results();
}

}  // namespace murmurpad::app

/*
 * Connects the result pipeline to the history by filling four hooks. Three of them take the
 * history lock afresh on each call, work with the manager found under it and let go on return. The
 * two that gather context texts answer an empty list on failure, so the pipeline can go on without
 * history, while storing the final text passes a failed write on. The fourth picks a style for the
 * front window.
 */
#include "history/pipeline_history.hpp"

#include "history/history_manager.hpp"
#include "history/record_operations.hpp"
#include "history/week_files.hpp"
#include "styles/front_style.hpp"

namespace murmurpad::history {
namespace {

// A history that cannot be locked or has no manager yet leaves the record alone, silently.
Result<bool> persist_final_text(const FinalTextUpdate& update) {
  Result<HistoryAccess> access = lock_history_manager();
  if (!access || access->manager() == nullptr) return false;
  return persist_history_final_text(*access->manager(), update);
}

std::vector<std::string> recent_texts(const std::optional<core::SessionId>& leave_out) {
  std::vector<std::string> texts;
  Result<HistoryAccess> access = lock_history_manager();
  if (!access || access->manager() == nullptr) return texts;
  Result<std::vector<HistoryRecord>> records =
      load_recent_history_records(*access->manager(), kContextRecords);
  if (!records) return texts;
  for (HistoryRecord& record : *records) {
    // The count is applied before this filter, so leaving out a session can yield fewer texts than
    // kContextRecords.
    if (leave_out && record.session_id == leave_out) continue;
    texts.push_back(std::move(record.text));
  }
  return texts;
}

// The record texts of the scene type named as stored ("work"); an unknown name has none.
std::vector<std::string> recent_scene_texts(const std::string& scene_name,
                                            const std::optional<core::SessionId>& leave_out) {
  std::vector<std::string> texts;
  std::optional<SceneType> scene;
  for (const SceneType candidate : {SceneType::Personal, SceneType::Work, SceneType::Coding,
                                    SceneType::Email, SceneType::Other}) {
    if (scene_type_name(candidate) == scene_name) scene = candidate;
  }
  // Settled before the lock is asked for, so an unknown name never waits for it.
  if (!scene) return texts;
  Result<HistoryAccess> access = lock_history_manager();
  if (!access || access->manager() == nullptr) return texts;
  Result<std::vector<HistoryRecord>> records =
      get_recent_records_for_context(*access->manager(), *scene, leave_out);
  if (!records) return texts;
  for (HistoryRecord& record : *records) texts.push_back(std::move(record.text));
  return texts;
}

}  // namespace

void install_pipeline_history(pipeline::PipelineHooks& hooks,
                              std::shared_ptr<const core::HostDirs> hosts) {
  hooks.persist_history_final_text = persist_final_text;
  hooks.recent_history_texts = recent_texts;
  hooks.recent_scene_texts = recent_scene_texts;
  // The hook owns a share of `hosts`, so it does not depend on the caller keeping its pointer; the
  // styles directory is worked out at each call.
  hooks.history_style_match = [hosts = std::move(hosts)](const pipeline::FrontWindowRead& window) {
    return styles::auto_match_style(styles::styles_directory(*hosts), window,
                                    "Failed to get foreground window for history style match: ");
  };
}

}  // namespace murmurpad::history

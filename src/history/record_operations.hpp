// Operations on single stored records. Each is given the HistoryManager by a caller that holds
// the history manager lock for the whole call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/history_manager.hpp"
#include "history/history_record.hpp"
#include "pipeline/pipeline_hooks.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {

// The newest record, for pasting the previous result again.
Result<std::optional<HistoryRecord>> get_last_history_record(const HistoryManager& manager);
// Up to three of the ten newest records with this scene type, newest first (polishing context),
// without the record of the session `leave_out` names.
Result<std::vector<HistoryRecord>> get_recent_records_for_context(
    const HistoryManager& manager, SceneType scene,
    const std::optional<std::string>& leave_out = std::nullopt);
Result<std::optional<HistoryRecord>> find_history_record(const HistoryManager& manager,
                                                         const std::string& record_id);
// Stores the user's correction and the vocabulary learned from it; answers the record.
Result<HistoryRecord> apply_user_edit(const HistoryManager& manager, const std::string& record_id,
                                      const std::string& edited_text,
                                      const std::vector<std::string>& hotwords,
                                      const std::vector<std::string>& confusable_words);
// Replaces provider and model of the session's record; false when the session has none.
Result<bool> update_history_metadata(const HistoryManager& manager, const std::string& session_id,
                                     const std::optional<std::string>& provider_id,
                                     const std::string& model);

// What was finally output for a session; the result pipeline hands it over as it is.
using FinalTextUpdate = pipeline::HistoryFinalText;
// Writes the session's settled text into its record; true when a record was written.
Result<bool> persist_history_final_text(const HistoryManager& manager,
                                        const FinalTextUpdate& update);

// Stores a new polished text (shown at once) with the style it came from.
Result<HistoryRecord> update_polished_text(const HistoryManager& manager,
                                           const std::string& record_id,
                                           const std::string& polished_text,
                                           const std::optional<std::string>& style_id);
// Shows the stored polished text or the original text; takes the history manager lock itself.
Result<HistoryRecord> toggle_polish_display(const std::string& record_id, bool use_polished);

}  // namespace murmurpad::history

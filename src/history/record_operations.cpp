#include "history/record_operations.hpp"

#include <chrono>

#include "core/ui_language.hpp"
#include "history/week_files.hpp"
#include "log/log.hpp"
#include "text/chinese_variant.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::history {
namespace {

using Steady = std::chrono::steady_clock;

std::string elapsed_ms(Steady::time_point start) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count());
}

template <class T>
bool assign(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

HistoryRecord* find_by_id(std::vector<HistoryRecord>& records, const std::string& id) {
  for (HistoryRecord& record : records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

HistoryRecord* find_by_session(std::vector<HistoryRecord>& records, const std::string& session) {
  for (HistoryRecord& record : records) {
    if (record.session_id == session) return &record;
  }
  return nullptr;
}

// Saves the list and tells the pages about the changed record.
Result<> save_changed(const HistoryManager& manager, const std::vector<HistoryRecord>& records,
                      const HistoryRecord& changed) {
  if (Result<> saved = save_history_records(*manager.hosts, records); !saved) return saved;
  emit_history_record_updated(manager.emitter, changed);
  return {};
}

std::vector<HistoryRecord> load_or_empty(const HistoryManager& manager) {
  Result<std::vector<HistoryRecord>> records = load_all_history_records(manager);
  return records ? std::move(*records) : std::vector<HistoryRecord>{};
}

}  // namespace

Result<std::optional<HistoryRecord>> get_last_history_record(const HistoryManager& manager) {
  Result<std::vector<HistoryRecord>> records = load_recent_history_records(manager, 1);
  if (!records) return fail(std::move(records.error()));
  if (records->empty()) return std::optional<HistoryRecord>{};
  return std::optional<HistoryRecord>(std::move(records->front()));
}

Result<std::vector<HistoryRecord>> get_recent_records_for_context(const HistoryManager& manager,
                                                                  SceneType scene) {
  Result<std::vector<HistoryRecord>> records = load_recent_history_records(manager, 10);
  if (!records) return fail(std::move(records.error()));
  std::vector<HistoryRecord> taken;
  for (HistoryRecord& record : *records) {
    if (record.scene_type != scene) continue;
    taken.push_back(std::move(record));
    if (taken.size() == 3) break;
  }
  return taken;
}

Result<std::optional<HistoryRecord>> find_history_record(const HistoryManager& manager,
                                                         const std::string& record_id) {
  Result<std::vector<HistoryRecord>> records = load_all_history_records(manager);
  if (!records) return fail(std::move(records.error()));
  HistoryRecord* found = find_by_id(*records, record_id);
  if (found == nullptr) return std::optional<HistoryRecord>{};
  return std::optional<HistoryRecord>(std::move(*found));
}

Result<HistoryRecord> apply_user_edit(const HistoryManager& manager, const std::string& record_id,
                                      const std::string& edited_text,
                                      const std::vector<std::string>& hotwords,
                                      const std::vector<std::string>& confusable_words) {
  const Steady::time_point start = Steady::now();
  std::vector<HistoryRecord> records = load_or_empty(manager);
  HistoryRecord* record = find_by_id(records, record_id);
  if (record == nullptr) return fail("Record " + record_id + " not found");
  bool changed = false;
  if (record->text != edited_text) {
    record->user_edit_before_text = record->text;
    record->user_edit_after_text = edited_text;
    record->text = edited_text;
    record->is_ai_polished = false;
    changed = true;
  }
  changed |= assign(record->hotwords, hotwords);
  changed |= assign(record->confusable_words, confusable_words);
  if (!changed) {
    log::info(kHistoryTarget, "ℹ️ [History] User edit no-op (record=" + record_id +
                                  ", elapsed=" + elapsed_ms(start) + "ms)");
    return *record;
  }
  if (Result<> saved = save_changed(manager, records, *record); !saved) {
    return fail(std::move(saved.error()));
  }
  log::info(kHistoryTarget, "📝 [History] Applied user edit for record " + record_id +
                                " (elapsed=" + elapsed_ms(start) + "ms)");
  return *record;
}

Result<bool> update_history_metadata(const HistoryManager& manager, const std::string& session_id,
                                     const std::optional<std::string>& provider_id,
                                     const std::string& model) {
  const Steady::time_point start = Steady::now();
  Result<std::vector<HistoryRecord>> records = load_all_history_records(manager);
  if (!records) return false;
  HistoryRecord* record = find_by_session(*records, session_id);
  if (record == nullptr) return false;
  bool changed = assign(record->provider_id, provider_id);
  changed |= assign(record->model, model);
  if (!changed) return true;
  if (Result<> saved = save_changed(manager, *records, *record); !saved) {
    return fail(std::move(saved.error()));
  }
  log::info(kHistoryTarget, "📝 [History] updated provider/model metadata",
            {{"session_id", session_id},
             {"provider_id", record->provider_id.value_or("")},
             {"model", record->model},
             {"latency_ms", elapsed_ms(start)}});
  return true;
}

Result<bool> persist_history_final_text(const HistoryManager& manager,
                                        const FinalTextUpdate& update) {
  const Steady::time_point start = Steady::now();
  Result<std::vector<HistoryRecord>> records = load_all_history_records(manager);
  if (!records) return false;
  HistoryRecord* record = find_by_session(*records, update.session_id);
  if (record == nullptr) return false;
  repair_record(*record);
  bool changed = assign(record->text, update.final_text);
  if (update.transcript) {
    const std::string converted =
        text::convert_chinese_variant(*update.transcript, core::current_ui_language());
    const std::string_view candidate = unicode::trim(converted);
    if (!candidate.empty()) {
      if (!update.ai_stage && candidate == unicode::trim(update.final_text)) {
        // The output is the bare transcript: nothing polished belongs to the record any more.
        changed |= assign(record->original_text, converted);
        changed |= assign(record->ai_polished_text, std::optional<std::string>());
        changed |= assign(record->rejected_polished_text, std::optional<std::string>());
        changed |= assign(record->style_id, std::optional<std::string>());
      } else {
        const std::string_view original = unicode::trim(record->original_text);
        const bool grows = unicode::scalar_count(original) < unicode::scalar_count(candidate) &&
                           (candidate.starts_with(original) || candidate.ends_with(original));
        if (original.empty() || grows) changed |= assign(record->original_text, converted);
      }
    }
  }
  if (update.ai_stage) {
    changed |= assign(record->ai_polished_text, std::optional<std::string>(update.final_text));
  }
  changed |= assign(record->is_ai_polished, update.ai_stage);
  if (update.style_id) changed |= assign(record->style_id, update.style_id);
  if (update.rejected_polished_text &&
      assign(record->ai_polished_text, update.rejected_polished_text)) {
    changed = true;
    log::info(kHistoryTarget, "📝 [History] captured rejected polished text for reference",
              {{"session_id", update.session_id},
               {"chars", std::to_string(update.rejected_polished_text->size())}});
  }
  if (!changed) return true;
  if (Result<> saved = save_changed(manager, *records, *record); !saved) {
    return fail(std::move(saved.error()));
  }
  log::info(kHistoryTarget, "📝 [History] persisted final text update",
            {{"session_id", update.session_id},
             {"polished", update.ai_stage ? "true" : "false"},
             {"latency_ms", elapsed_ms(start)}});
  return true;
}

Result<HistoryRecord> update_polished_text(const HistoryManager& manager,
                                           const std::string& record_id,
                                           const std::string& polished_text,
                                           const std::optional<std::string>& style_id) {
  const Steady::time_point start = Steady::now();
  std::vector<HistoryRecord> records = load_or_empty(manager);
  log::info(kHistoryTarget, "🔄 [History] updating polished text",
            {{"record_id", record_id},
             {"new_text_len", std::to_string(polished_text.size())},
             {"loaded_records", std::to_string(records.size())},
             {"style_id", style_id.value_or("none")}});
  HistoryRecord* record = find_by_id(records, record_id);
  if (record == nullptr) return fail("Record " + record_id + " not found");
  repair_record(*record);
  record->ai_polished_text = polished_text;
  record->text = polished_text;
  record->is_ai_polished = true;
  record->style_id = style_id;
  if (Result<> saved = save_changed(manager, records, *record); !saved) {
    return fail(std::move(saved.error()));
  }
  log::info(kHistoryTarget, "📝 [History] Updated polished text for record " + record_id +
                                " (elapsed=" + elapsed_ms(start) + "ms)");
  return *record;
}

Result<HistoryRecord> toggle_polish_display(const std::string& record_id, bool use_polished) {
  auto locked = lock_installed_history_manager();
  if (!locked) return fail(std::move(locked.error()));
  const HistoryManager& manager = *locked->second;
  const Steady::time_point start = Steady::now();
  std::vector<HistoryRecord> records = load_or_empty(manager);
  const std::string flag = use_polished ? "true" : "false";
  log::info(kHistoryTarget, "🔄 [History] toggling polish display state",
            {{"record_id", record_id},
             {"use_polished", flag},
             {"loaded_records", std::to_string(records.size())}});
  HistoryRecord* record = find_by_id(records, record_id);
  if (record == nullptr) return fail("Record " + record_id + " not found");
  repair_record(*record);
  bool changed = false;
  if (use_polished) {
    if (!record->ai_polished_text) return fail("No AI-polished text stored for this record");
    if (record->text != *record->ai_polished_text || !record->is_ai_polished) {
      record->text = *record->ai_polished_text;
      record->is_ai_polished = true;
      changed = true;
    }
  } else if (record->text != record->original_text || record->is_ai_polished) {
    record->text = record->original_text;
    record->is_ai_polished = false;
    changed = true;
  }
  if (!changed) {
    log::info(kHistoryTarget, "ℹ️ [History] Toggle polish no-op (record=" + record_id +
                                  ", use_polished=" + flag + ", elapsed=" + elapsed_ms(start) +
                                  "ms)");
    return *record;
  }
  if (Result<> saved = save_changed(manager, records, *record); !saved) {
    return fail(std::move(saved.error()));
  }
  log::info(kHistoryTarget, "📝 [History] Toggled polish for record " + record_id +
                                " (use_polished=" + flag + ", elapsed=" + elapsed_ms(start) +
                                "ms)");
  return *record;
}

}  // namespace murmurpad::history

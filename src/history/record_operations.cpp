/*
 * Finds single records in the stored weeks, changes them in memory and writes the whole week back.
 * The changing operations share one path: locate_or_none loads the week that holds the record, the
 * operation edits that loaded copy, and save_changed writes the week and then announces the
 * record. Operations that track whether a field really differed skip both the write and the event
 * when none did. Because the edit works on a copy, the history lock has to stay held from the
 * lookup to the write, or a change made to the same week in between would be overwritten.
 */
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

// Whole milliseconds with the fraction cut off, so 1.9 ms gives "1". The steady clock does not
// follow changes of the system time, so the difference cannot turn negative.
std::string elapsed_ms(Steady::time_point start) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count());
}

// Answers whether the value really differed, which decides later if the week is written. Callers
// collect the answers with `|=` because it runs the right side even when `changed` is already
// true; with `||` the later fields would be skipped. Both arguments must have the same type, so a
// plain string for an optional field has to be wrapped first.
template <class T>
bool assign(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// The first record whose id (or session id) is `text`, in the order of load_all_history_records
// (weeks newest first, each in file order), with the records of its week.
struct LocatedRecord {
  std::string week;
  // Holds the neighbours too, because save_changed hands the full list to write_week_file.
  std::vector<HistoryRecord> records;
  // Valid from the start, since locate_record builds this struct only after it has found a match.
  std::size_t index = 0;
  HistoryRecord& record() { return records[index]; }
};

// Has three outcomes: the record with its week, an empty optional when no week matches, and an
// error. An unreadable week ends the search at once, even if a later one in the list would hold
// the record.
Result<std::optional<LocatedRecord>> locate_record(const HistoryManager& manager, RecordKey key,
                                                   const std::string& text) {
  Result<std::vector<std::string>> weeks = weeks_that_may_hold(manager, key, text);
  if (!weeks) return fail(std::move(weeks.error()));
  const auto matches = [&](const HistoryRecord& record) {
    return key == RecordKey::Id ? record.id == text : record.session_id == text;
  };
  for (const std::string& name : *weeks) {
    Result<std::vector<HistoryRecord>> records = read_week_file(*manager.hosts, name);
    if (!records) return fail(std::move(records.error()));
    const auto found = std::ranges::find_if(*records, matches);
    if (found == records->end()) continue;
    // Worked out before `records` is moved into the result, because the position is measured from
    // the start of that vector.
    const auto index = static_cast<std::size_t>(found - records->begin());
    return LocatedRecord{.week = name, .records = std::move(*records), .index = index};
  }
  return std::optional<LocatedRecord>{};
}

// The located record, or none when it is missing or the history cannot be read.
std::optional<LocatedRecord> locate_or_none(const HistoryManager& manager, RecordKey key,
                                            const std::string& text) {
  Result<std::optional<LocatedRecord>> located = locate_record(manager, key, text);
  return located ? std::move(*located) : std::nullopt;
}

// Writes the record's week and tells the pages about the changed record.
Result<> save_changed(const HistoryManager& manager, LocatedRecord& located) {
  // The event follows a successful write only, so the pages are not told about a change that was
  // not stored. The caller's in-memory record stays changed after a failed write and is simply
  // dropped.
  if (Result<> saved = write_week_file(*manager.hosts, located.week, located.records); !saved) {
    return saved;
  }
  emit_history_record_updated(manager.emitter, located.record());
  return {};
}

}  // namespace

Result<std::optional<HistoryRecord>> get_last_history_record(const HistoryManager& manager) {
  Result<std::vector<HistoryRecord>> records = load_recent_history_records(manager, 1);
  if (!records) return fail(std::move(records.error()));
  if (records->empty()) return std::optional<HistoryRecord>{};
  return std::optional<HistoryRecord>(std::move(records->front()));
}

Result<std::vector<HistoryRecord>> get_recent_records_for_context(
    const HistoryManager& manager, SceneType scene, const std::optional<std::string>& leave_out) {
  // The filters run on these ten records alone. If one of them fits the scene, the answer has one
  // record, even when older history holds more.
  Result<std::vector<HistoryRecord>> records = load_recent_history_records(manager, 10);
  if (!records) return fail(std::move(records.error()));
  std::vector<HistoryRecord> taken;
  for (HistoryRecord& record : *records) {
    if (record.scene_type != scene) continue;
    if (leave_out && record.session_id == leave_out) continue;
    taken.push_back(std::move(record));
    if (taken.size() == 3) break;
  }
  return taken;
}

// Goes to locate_record directly, so a caller can tell a read error from a record that does not
// exist. The changing operations treat both as missing.
Result<std::optional<HistoryRecord>> find_history_record(const HistoryManager& manager,
                                                         const std::string& record_id) {
  Result<std::optional<LocatedRecord>> located = locate_record(manager, RecordKey::Id, record_id);
  if (!located) return fail(std::move(located.error()));
  if (!*located) return std::optional<HistoryRecord>{};
  return std::optional<HistoryRecord>(std::move((*located)->record()));
}

Result<HistoryRecord> apply_user_edit(const HistoryManager& manager, const std::string& record_id,
                                      const std::string& edited_text,
                                      const std::vector<std::string>& hotwords,
                                      const std::vector<std::string>& confusable_words) {
  const Steady::time_point start = Steady::now();
  std::optional<LocatedRecord> located = locate_or_none(manager, RecordKey::Id, record_id);
  if (!located) return fail("Record " + record_id + " not found");
  // Points into located->records, so that vector must not grow or be replaced while the pointer is
  // in use.
  HistoryRecord* record = &located->record();
  bool changed = false;
  if (record->text != edited_text) {
    // The old text has to be saved before it is overwritten. Editing "teh cat" to "the cat" leaves
    // "teh cat" as before, "the cat" as after and as the shown text. The original and polished
    // texts are not touched here, so toggle_polish_display can still bring them back.
    record->user_edit_before_text = record->text;
    record->user_edit_after_text = edited_text;
    record->text = edited_text;
    record->is_ai_polished = false;
    changed = true;
  }
  // The lists replace the stored ones and are not merged, so an empty list clears the field. They
  // are compared even when the text is the same, so new vocabulary alone is enough for a write.
  changed |= assign(record->hotwords, hotwords);
  changed |= assign(record->confusable_words, confusable_words);
  if (!changed) {
    log::info(kHistoryTarget, "ℹ️ [History] User edit no-op (record=" + record_id +
                                  ", elapsed=" + elapsed_ms(start) + "ms)");
    return *record;
  }
  if (Result<> saved = save_changed(manager, *located); !saved) {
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
  std::optional<LocatedRecord> located = locate_or_none(manager, RecordKey::SessionId, session_id);
  // An unreadable history also ends here, since locate_or_none drops the error; only a failed
  // write is reported as one.
  if (!located) return false;
  HistoryRecord* record = &located->record();
  // An empty optional is a value like any other here and clears the stored provider.
  bool changed = assign(record->provider_id, provider_id);
  changed |= assign(record->model, model);
  if (!changed) return true;
  if (Result<> saved = save_changed(manager, *located); !saved) {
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
  std::optional<LocatedRecord> located =
      locate_or_none(manager, RecordKey::SessionId, update.session_id);
  if (!located) return false;
  HistoryRecord* record = &located->record();
  // What the repair changes is not counted in `changed`, so a repair alone does not cause a write.
  repair_record(*record);
  bool changed = assign(record->text, update.final_text);
  if (update.transcript) {
    // Has to outlive `candidate`, which is only a view into this string. The trimmed view is used
    // for comparing, while the untrimmed text is what gets stored.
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
        // Without a bare transcript, the stored original is replaced only when it is empty or the
        // new one extends it at either end. With "hello" stored, "hello world" and "oh hello"
        // replace it, while "hello" does not replace a stored "hello world", and "say hello now"
        // is ignored because it neither starts nor ends with "hello".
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
  // Comes after the block that clears the style of a bare transcript, so a style named by the
  // update is kept. An update without one leaves the field as it is.
  if (update.style_id) changed |= assign(record->style_id, update.style_id);
  if (update.rejected_polished_text &&
      assign(record->ai_polished_text, update.rejected_polished_text)) {
    changed = true;
    log::info(kHistoryTarget, "📝 [History] captured rejected polished text for reference",
              {{"session_id", update.session_id},
               {"chars", std::to_string(update.rejected_polished_text->size())}});
  }
  // True means that the session has a record, not that a write took place.
  if (!changed) return true;
  if (Result<> saved = save_changed(manager, *located); !saved) {
    return fail(std::move(saved.error()));
  }
  log::info(kHistoryTarget, "📝 [History] persisted final text update",
            {{"session_id", update.session_id},
             {"polished", update.ai_stage ? "true" : "false"},
             {"latency_ms", elapsed_ms(start)}});
  return true;
}

// Has no comparison with the stored values, so each call that finds the record writes the week and
// sends the event, even for the same text.
Result<HistoryRecord> update_polished_text(const HistoryManager& manager,
                                           const std::string& record_id,
                                           const std::string& polished_text,
                                           const std::optional<std::string>& style_id) {
  const Steady::time_point start = Steady::now();
  std::optional<LocatedRecord> located = locate_or_none(manager, RecordKey::Id, record_id);
  // Logged before the check for a missing record, so a failed lookup leaves a trace with
  // loaded_records 0.
  log::info(kHistoryTarget, "🔄 [History] updating polished text",
            {{"record_id", record_id},
             {"new_text_len", std::to_string(polished_text.size())},
             {"loaded_records", std::to_string(located ? located->records.size() : 0)},
             {"style_id", style_id.value_or("none")}});
  if (!located) return fail("Record " + record_id + " not found");
  HistoryRecord* record = &located->record();
  repair_record(*record);
  record->ai_polished_text = polished_text;
  record->text = polished_text;
  record->is_ai_polished = true;
  // Replaced even by an empty optional, so the stored style belongs to this polished text and not
  // to an earlier one.
  record->style_id = style_id;
  if (Result<> saved = save_changed(manager, *located); !saved) {
    return fail(std::move(saved.error()));
  }
  log::info(kHistoryTarget, "📝 [History] Updated polished text for record " + record_id +
                                " (elapsed=" + elapsed_ms(start) + "ms)");
  return *record;
}

Result<HistoryRecord> toggle_polish_display(const std::string& record_id, bool use_polished) {
  // `locked` lives until the function returns, so the lookup, the change and the write run under
  // one lock.
  auto locked = lock_installed_history_manager();
  if (!locked) return fail(std::move(locked.error()));
  const HistoryManager& manager = *locked->second;
  const Steady::time_point start = Steady::now();
  std::optional<LocatedRecord> located = locate_or_none(manager, RecordKey::Id, record_id);
  const std::string flag = use_polished ? "true" : "false";
  log::info(kHistoryTarget, "🔄 [History] toggling polish display state",
            {{"record_id", record_id},
             {"use_polished", flag},
             {"loaded_records", std::to_string(located ? located->records.size() : 0)}});
  if (!located) return fail("Record " + record_id + " not found");
  HistoryRecord* record = &located->record();
  repair_record(*record);
  bool changed = false;
  if (use_polished) {
    // Refused before any field is changed, so the record goes on showing its present text.
    if (!record->ai_polished_text) return fail("No AI-polished text stored for this record");
    // The flag is checked as well as the text: when both texts are equal, switching still has to
    // update is_ai_polished. A user's edit in `text` is replaced by the switch, but
    // user_edit_after_text is left alone.
    if (record->text != *record->ai_polished_text || !record->is_ai_polished) {
      record->text = *record->ai_polished_text;
      record->is_ai_polished = true;
      changed = true;
    }
  } else if (record->text != record->original_text || record->is_ai_polished) {
    // The polished text stays stored, which is what makes switching back possible.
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
  if (Result<> saved = save_changed(manager, *located); !saved) {
    return fail(std::move(saved.error()));
  }
  log::info(kHistoryTarget, "📝 [History] Toggled polish for record " + record_id +
                                " (use_polished=" + flag + ", elapsed=" + elapsed_ms(start) +
                                "ms)");
  return *record;
}

}  // namespace murmurpad::history

/*
 * Turns a finished transcription into a history record, appends it to the file of its week and
 * then applies the retention rules. The clock, the foreground window, the scene and the
 * instruction mark come through a set of neighbours that can be installed once and otherwise falls
 * back to defaults. The retention pass sorts the week files into expired and live ones, deletes
 * the expired, trims the live ones to the record limit and last clears old audio. Before an audio
 * file is deleted, the paths that remaining records name are gathered and passed along. Recording
 * holds the history access throughout; the pass itself takes no lock, so its caller must hold it.
 */
#include "history/history_recording.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "audio/recorded_audio.hpp"
#include "core/ui_language.hpp"
#include "history/audio_files.hpp"
#include "history/history_settings.hpp"
#include "history/stored_summary.hpp"
#include "history/week_files.hpp"
#include "log/log.hpp"
#include "runtime/set_once.hpp"
#include "sessions/recording_marks.hpp"
#include "styles/front_style.hpp"
#include "styles/front_window.hpp"
#include "text/chinese_variant.hpp"
#include "text/language_detector.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;

runtime::SetOnce<RecordingNeighbours> g_neighbours;

// The record's scene type: the built-in application type the window belongs to.
std::optional<SceneType> scene_of_window(const ForegroundWindow& window) {
  styles::FrontWindow front;
  front.app_name = window.app_name;
  front.title = window.title;
  front.focused_title = window.input_title;
  front.process_path = window.process_path;
  const std::optional<styles::SceneType> scene = styles::builtin_scene_of_window(front);
  if (!scene) return std::nullopt;
  // The two scene enums are mapped case by case, so their numeric values need not agree. The
  // return after the switch is reached only by a value outside the named ones.
  switch (*scene) {
    case styles::SceneType::Personal:
      return SceneType::Personal;
    case styles::SceneType::Work:
      return SceneType::Work;
    case styles::SceneType::Coding:
      return SceneType::Coding;
    case styles::SceneType::Email:
      return SceneType::Email;
    case styles::SceneType::Other:
      return SceneType::Other;
  }
  return std::nullopt;
}

// An empty provider id is stored as absent, which the JSON form writes as null.
std::optional<std::string> non_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The new record starts with `text` and `original_text` equal and no polished text. Input mode,
// window and scene keep their defaults here; the caller fills them in afterwards.
HistoryRecord build_record(const transcription::HistoryEntry& entry, const std::string& text,
                           const std::string& detected, Timestamp now) {
  HistoryRecord record;
  record.id = audio::uuid_text(audio::new_uuid_v4());
  record.session_id = entry.session_id;
  record.timestamp = now;
  record.text = text;
  record.original_text = text;
  record.duration_ms = entry.duration_ms;
  record.language = entry.language;
  record.detected_language = detected;
  record.model = entry.model;
  record.provider_id = non_empty(entry.provider_id);
  record.segments_count = entry.segments;
  record.audio_path = entry.audio_path;
  return record;
}

ForegroundWindow foreground_of(const styles::FrontWindow& front) {
  return ForegroundWindow{.app_name = front.app_name,
                          .title = front.title,
                          .input_title = front.focused_title,
                          .process_path = front.process_path};
}

// The window the dictation read when its transcript came back, else the neighbours' read now.
void add_window(HistoryRecord& record, const transcription::HistoryEntry& entry,
                const RecordingNeighbours& neighbours) {
  std::optional<ForegroundWindow> window;
  // A reading made by the dictation wins even when it found no window: the record then stays
  // without one. The neighbours are asked only when the dictation made no reading, since by now
  // another window may be in front.
  if (entry.front_window) {
    if (*entry.front_window) window = foreground_of(**entry.front_window);
  } else if (neighbours.foreground_window) {
    window = neighbours.foreground_window();
  }
  if (!window) return;
  record.app_name = window->app_name;
  record.window_title = window->title;
  record.input_title = window->input_title;
  std::optional<SceneType> scene;
  if (neighbours.scene_of_window) scene = neighbours.scene_of_window(*window);
  // With no scene hook, or a window that matches no built-in type, the scene is `Other`.
  record.scene_type = scene.value_or(SceneType::Other);
}

// The summaries of the kept week files that could be read, by name.
using LiveWeeks = std::map<std::string, SharedSummary>;

// The audio files that the newest `limit` records of the kept weeks name (the weeks taken oldest
// first, each in file order, for records of the same time).
std::set<std::string> paths_kept(const LiveWeeks& weeks, std::uint64_t limit) {
  struct Staying {
    Timestamp time;
    const std::string* audio;
  };
  std::vector<Staying> staying;
  for (const auto& [name, week] : weeks) {
    // `audio` holds pairs of record index and path, and this single forward walk needs them in
    // ascending index order. With entries for records 1 and 4, record 0 gets null, record 1 takes
    // the first path and moves the iterator on to the entry for record 4.
    auto audio = week->audio.begin();
    for (std::size_t i = 0; i < week->size(); ++i) {
      const bool named = audio != week->audio.end() && audio->first == i;
      staying.push_back({week->times[i], named ? &(audio++)->second : nullptr});
    }
  }
  // A limit of `UINT64_MAX` never enters this branch, so the paths of all records in the weeks are
  // kept.
  if (staying.size() > limit) {
    std::ranges::stable_sort(staying, std::ranges::greater{}, &Staying::time);
    staying.resize(static_cast<std::size_t>(limit));
  }
  std::vector<std::string> paths;
  for (const Staying& record : staying) {
    // The entries only point at strings inside the summaries; the paths are copied here, so the
    // result does not depend on `weeks` afterwards.
    if (record.audio) paths.push_back(*record.audio);
  }
  return kept_audio_paths(paths);
}

// Computes `make` on first use only: most passes delete no audio file at all.
class KeptPaths {
 public:
  explicit KeptPaths(std::function<std::set<std::string>()> make) : make_(std::move(make)) {}
  const std::set<std::string>& operator()() {
    // The set is computed once and then reused, so it describes the weeks as they were summarized
    // before the deletions began.
    if (!paths_) paths_ = make_();
    return *paths_;
  }

 private:
  // The retention pass supplies lambdas that capture its local variables by reference, so this
  // object must not outlive that call.
  std::function<std::set<std::string>()> make_;
  std::optional<std::set<std::string>> paths_;
};

// Removes the expired week files with their records' audio; `kept_paths` gives the files that a
// record of a kept week names.
Result<> delete_expired_weeks(const HistoryManager& manager,
                              const std::vector<std::string>& expired, KeptPaths& kept_paths) {
  const core::HostDirs& hosts = *manager.hosts;
  for (const std::string& name : expired) {
    Result<fs::path> path = week_file_path(hosts, name);
    if (!path) return fail(std::move(path.error()));
    // A week that cannot be read yields no audio paths and is not an error here; its file is still
    // removed below.
    if (Result<SharedRecords> records = view_week_file(hosts, name)) {
      for (const HistoryRecord& record : **records) {
        if (record.audio_path) delete_history_audio_file(hosts, *record.audio_path, kept_paths());
      }
    }
    std::error_code ec;
    // A file that is already gone is skipped rather than reported as a failure.
    if (!fs::exists(*path, ec)) continue;
    // The parsed copy and the stored summary go along with the file, so neither is left to
    // describe a week that no longer exists.
    parsed_weeks().forget(*path);
    remove_stored_summary(*path);
    fs::remove(*path, ec);
    if (ec) return fail("Failed to delete expired week file: " + ec.message());
    log::info(kHistoryTarget, "🧹 [History] deleted expired week file", {{"file", name}});
  }
  return {};
}

// Takes the oldest records out of the oldest weeks until `excess` are gone.
Result<> trim_to_limit(const HistoryManager& manager, std::vector<std::string> live,
                       std::uint64_t excess, KeptPaths& kept_paths) {
  const core::HostDirs& hosts = *manager.hosts;
  // This relies on `live` running from the newest week to the oldest; reversed, the loop starts at
  // the oldest.
  std::ranges::reverse(live);
  std::uint64_t removed = 0;
  for (const std::string& name : live) {
    if (removed >= excess) break;
    Result<std::vector<HistoryRecord>> records = read_week_file(hosts, name);
    if (!records) return fail(std::move(records.error()));
    if (records->empty()) continue;
    std::ranges::stable_sort(*records, [](const HistoryRecord& a, const HistoryRecord& b) {
      return a.timestamp < b.timestamp;
    });
    // Takes the whole week or just what is still missing, whichever is smaller. With an excess of
    // 5 and weeks of 3 and 10 records, the first gives min(3, 5) = 3 and the second min(10, 2) =
    // 2, after which the loop stops.
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(records->size(), excess - removed));
    for (std::size_t i = 0; i < n; ++i) {
      if ((*records)[i].audio_path) {
        delete_history_audio_file(hosts, *(*records)[i].audio_path, kept_paths());
      }
    }
    // The sort above put the oldest records first, so cutting the front removes them. What stays
    // is written back in time order, whatever order the file had before.
    records->erase(records->begin(), records->begin() + static_cast<std::ptrdiff_t>(n));
    if (Result<> written = write_week_file(hosts, name, std::move(*records)); !written) {
      return written;
    }
    log::info(kHistoryTarget, "🧹 [History] trimmed records for max_records limit",
              {{"file", name}, {"removed", std::to_string(n)}});
    removed += n;
  }
  return {};
}

// Clears the audio of records dated before the cutoff; only the weeks that hold such a record
// are read in full and written.
Result<> expire_audio(const HistoryManager& manager, const std::vector<std::string>& live,
                      Timestamp cutoff, std::uint32_t days) {
  const core::HostDirs& hosts = *manager.hosts;
  // Changed weeks are collected before any is written, so a week that fails to read ends the pass
  // with no file altered.
  std::vector<std::pair<std::string, std::vector<HistoryRecord>>> changed;
  std::vector<std::string> expired_paths;
  for (const std::string& name : live) {
    Result<SharedSummary> summary = read_week_summary(hosts, name);
    if (!summary) return fail(std::move(summary.error()));
    const WeekSummary& week = **summary;
    // Each audio entry's first part is the record's index into `times`, so the summary alone shows
    // whether the week has anything to expire.
    if (std::ranges::none_of(week.audio,
                             [&](const auto& audio) { return week.times[audio.first] < cutoff; })) {
      continue;
    }
    Result<std::vector<HistoryRecord>> records = read_week_file(hosts, name);
    if (!records) return fail(std::move(records.error()));
    for (HistoryRecord& record : *records) {
      if (record.audio_path && record.timestamp < cutoff) {
        expired_paths.push_back(*record.audio_path);
        // Only the link to the audio is dropped; the record keeps its text and remains in the
        // history.
        record.audio_path.reset();
      }
    }
    changed.emplace_back(name, std::move(*records));
  }
  for (auto& [name, records] : changed) {
    if (Result<> written = write_week_file(hosts, name, std::move(records)); !written) {
      return written;
    }
  }
  if (expired_paths.empty()) return {};
  // The files that the kept weeks still name, as they are now written.
  std::vector<std::string> named;
  // The summaries are read again after the writes, so the paths just cleared no longer count as
  // named. A file shared by an old and a newer record stays in the set because the newer record
  // still names it. Files are deleted last: if a write fails, the function returns while the audio
  // of every record is still in place.
  for (const std::string& name : live) {
    Result<SharedSummary> summary = read_week_summary(hosts, name);
    if (!summary) return fail(std::move(summary.error()));
    for (const auto& [index, path] : (*summary)->audio) named.push_back(path);
  }
  const std::set<std::string> still_named = kept_audio_paths(named);
  for (const std::string& path : expired_paths) {
    delete_history_audio_file(hosts, path, still_named);
  }
  log::info(kHistoryTarget, "🧹 [History] removed expired audio files",
            {{"cleaned", std::to_string(expired_paths.size())},
             {"retention_days", std::to_string(days)}});
  return {};
}

}  // namespace

RecordingNeighbours default_recording_neighbours() {
  RecordingNeighbours neighbours;
  neighbours.foreground_window = []() -> std::optional<ForegroundWindow> {
    Result<styles::FrontWindow> front = styles::probe_front_window();
    // A failed probe only means that the record carries no window; it does not stop the recording.
    if (!front) return std::nullopt;
    return foreground_of(*front);
  };
  neighbours.scene_of_window = scene_of_window;
  neighbours.take_execute_instruction_mark = [](const std::string& session_id) {
    return sessions::take_execute_instruction_mark(session_id);
  };
  return neighbours;
}

// The installed neighbours must carry a clock, which is used without a check. The window, scene
// and instruction mark hooks may be left empty, since each is tested before it is called.
void set_recording_neighbours(RecordingNeighbours neighbours) {
  (void)g_neighbours.set(std::move(neighbours));
}

const RecordingNeighbours& recording_neighbours() {
  // The defaults are built on first use and never put into the slot, so neighbours installed later
  // still take over.
  if (const RecordingNeighbours* set = g_neighbours.get()) return *set;
  static const RecordingNeighbours defaults = default_recording_neighbours();
  return defaults;
}

Timestamp to_timestamp(runtime::Clock::SystemTime time) {
  // The system clock's tick differs between platforms; the history counts in nanoseconds
  // throughout.
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(time);
}

Result<> record_transcription_in_history(transcription::HistoryEntry entry) {
  // The conversion comes first, so the detected language and the stored text both belong to the
  // converted form.
  const std::string text = text::convert_chinese_variant(entry.text, core::current_ui_language());
  const std::string detected = text::detect_language(text);
  // Held until the function returns, so migration, append and retention form one locked sequence.
  Result<HistoryAccess> access = lock_history_manager();
  if (!access) return fail(std::move(access.error()));
  const HistoryManager* manager = access->manager();
  // A slot without a manager means nothing is stored and the call succeeds; a slot that was never
  // created has already failed above.
  if (manager == nullptr) return {};
  const RecordingNeighbours& neighbours = recording_neighbours();
  HistoryRecord record =
      build_record(entry, text, detected, to_timestamp(neighbours.clock->system_now()));
  // The mark can only be looked up by session id, so an entry without one stays a plain
  // transcription.
  if (entry.session_id && neighbours.take_execute_instruction_mark &&
      neighbours.take_execute_instruction_mark(*entry.session_id)) {
    record.input_mode = InputMode::Command;
  }
  add_window(record, entry, neighbours);
  const std::string details =
      " (model=" + entry.model + ", duration_ms=" + std::to_string(entry.duration_ms) + ")";
  log::info(kHistoryTarget,
            entry.session_id
                ? "📝 [History] Recorded transcription for session " + *entry.session_id + details
                : "📝 [History] Recorded transcription without session id" + details);
  // Migration runs before the append, and its failure returns before the new record is written.
  if (Result<bool> migrated = migrate_legacy_history(*manager); !migrated) {
    return fail(std::move(migrated.error()));
  }
  // The name must be worked out before the record is moved into the append.
  const std::string name = week_file_name(record.timestamp);
  // The week written and the pass after it store the week summaries once.
  const StoredSummaryBatch batch;
  if (Result<> written = append_to_week_file(*manager->hosts, name, std::move(record)); !written) {
    return written;
  }
  // An error from here on reaches the caller although the new record is already stored.
  return run_retention_pass(*manager, to_timestamp(neighbours.clock->system_now()));
}

Result<> run_retention_pass(const HistoryManager& manager, Timestamp now) {
  const StoredSummaryBatch batch;
  Result<HistorySettings> loaded = load_history_settings(manager);
  // Settings that cannot be loaded do not stop the pass; the default settings apply instead.
  const HistorySettings settings = loaded ? *loaded : HistorySettings{};
  const std::optional<Timestamp> cutoff = retention_cutoff(now, settings.retention_days);
  const std::optional<IsoWeek> cutoff_week =
      cutoff ? std::optional<IsoWeek>(iso_week(*cutoff)) : std::nullopt;
  Result<std::vector<std::string>> names = list_week_files(*manager.hosts);
  if (!names) return fail(std::move(names.error()));
  std::vector<std::string> expired;
  std::vector<std::string> live;
  LiveWeeks weeks;
  std::uint64_t total = 0;
  for (const std::string& name : *names) {
    const std::optional<IsoWeek> week = parse_week_file_name(name);
    // Expiry works on whole weeks: the week that holds the cutoff stays complete. With a cutoff on
    // the Wednesday of 2025-W02, the file of W01 expires, while W02 keeps even its Monday records.
    // A name that does not parse as a week counts as live.
    if (week && cutoff_week && *week < *cutoff_week) {
      expired.push_back(name);
      continue;
    }
    live.push_back(name);
    // A week without a readable summary stays in `live` but adds nothing to the total and names no
    // audio to keep.
    if (Result<SharedSummary> summary = read_week_summary(*manager.hosts, name)) {
      total += (*summary)->size();
      weeks.emplace(name, std::move(*summary));
    }
  }
  // Files that a record in a kept week still names are never removed with an expired week.
  if (!expired.empty()) {
    KeptPaths kept([&] { return paths_kept(weeks, UINT64_MAX); });
    if (Result<> deleted = delete_expired_weeks(manager, expired, kept); !deleted) {
      return deleted;
    }
  }
  // The total covers live weeks only, so expired records do not push out newer ones. With 1003
  // records and a limit of 1000, the excess to trim is 3.
  if (total > settings.max_records) {
    // A trimmed record's file may be named by a record that stays.
    KeptPaths kept([&] { return paths_kept(weeks, settings.max_records); });
    if (Result<> trimmed = trim_to_limit(manager, live, total - settings.max_records, kept);
        !trimmed) {
      return trimmed;
    }
  }
  // Audio expiry comes last and reads the summaries afresh, so it works on the weeks as trimming
  // left them. It has its own cutoff, and without a setting or a cutoff no audio is cleared.
  if (settings.audio_retention_days) {
    if (std::optional<Timestamp> audio_cutoff =
            retention_cutoff(now, *settings.audio_retention_days)) {
      if (Result<> cleaned =
              expire_audio(manager, live, *audio_cutoff, *settings.audio_retention_days);
          !cleaned) {
        return cleaned;
      }
    }
  }
  return {};
}

}  // namespace murmurpad::history

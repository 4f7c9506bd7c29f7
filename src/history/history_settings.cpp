/*
 * Loads and saves the history limits as JSON and applies them to a list of records in memory.
 * Loading and saving share decode_json, so an existing file is replaced on the same terms on which
 * it is read. Retention turns day counts into cutoff instants, drops records by age and then by
 * count, clears the audio of older survivors, and deletes audio files against the list that
 * remains. The caller supplies the instant.
 */
#include "history/history_settings.hpp"

#include <filesystem>

#include "core/settings_text.hpp"
#include "history/audio_files.hpp"
#include "history/week_files.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/file_lock.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSettingsFile = "history_settings.json";

// Older than `days` days: now minus the time is more than that (a record dated in the future
// never expires).
bool older_than(Timestamp now, Timestamp time, std::uint64_t days) {
  // The comparison is strict, so a record exactly `days` old stays. With 0 days the cutoff is
  // `now` itself, and whatever is dated earlier has expired.
  std::optional<Timestamp> cutoff = retention_cutoff(now, days);
  return cutoff && time < *cutoff;
}

}  // namespace

std::optional<Timestamp> retention_cutoff(Timestamp now, std::uint64_t days) {
  using std::chrono::nanoseconds;
  const auto now_seconds = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch();
  const auto earliest =
      std::chrono::floor<std::chrono::seconds>(Timestamp::min()).time_since_epoch();
  // Compared in seconds, which hold any count of days the settings can give.
  if (days > static_cast<std::uint64_t>((now_seconds - earliest).count()) / kSecondsPerDay) {
    return std::nullopt;
  }
  // The check above bounds `days`, so neither the cast nor the product can overflow; 7 days give
  // 604800 seconds.
  const std::int64_t seconds = static_cast<std::int64_t>(days) * kSecondsPerDay;
  // Landing exactly on `earliest` counts as out of reach too: that second was rounded down, so the
  // subtraction below could pass Timestamp::min().
  if (now_seconds.count() - seconds <= earliest.count()) return std::nullopt;
  return now - std::chrono::seconds(seconds);
}

nlohmann::ordered_json settings_json(const HistorySettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["retention_days"] = settings.retention_days;
  out["max_records"] = settings.max_records;
  out["audio_retention_days"] = settings.audio_retention_days
                                    ? nlohmann::ordered_json(*settings.audio_retention_days)
                                    : nlohmann::ordered_json(nullptr);
  return out;
}

Result<HistorySettings> decode_json(const json::Value& value, json::As<HistorySettings>) {
  // The keys have to match those settings_json writes, since a saved file comes back through here
  // on load and in the check before the next save.
  json::Record r(value, "HistorySettings");
  HistorySettings settings;
  settings.retention_days = r.field<std::uint32_t>("retention_days");
  settings.max_records = r.field<std::uint64_t>("max_records");
  settings.audio_retention_days = r.optional_field<std::uint32_t>("audio_retention_days");
  return r.finish(settings);
}

Result<HistorySettings> load_history_settings(const HistoryManager& manager) {
  Result<fs::path> base = history_base_dir(*manager.hosts);
  if (!base) return fail(std::move(base.error()));
  const fs::path path = *base / std::string(kSettingsFile);
  std::error_code ec;
  // A path whose status cannot be read counts as missing and gives the defaults, whereas a file
  // that exists but cannot be read or parsed is a failure below.
  if (!fs::exists(fs::status(path, ec)) || ec) return HistorySettings{};
  Result<std::string> text = os::with_file_lock(path, [&] { return os::read_file(path); });
  if (!text) return fail("Failed to read history settings file: " + text.error());
  if (text->find_first_not_of(" \t\r\n\f\v") == std::string::npos) return HistorySettings{};
  Result<HistorySettings> settings = json::decode<HistorySettings>(*text);
  if (!settings) return fail("Failed to parse history settings: " + settings.error());
  return settings;
}

Result<> write_history_settings(const HistoryManager& manager, const HistorySettings& settings) {
  Result<fs::path> base = history_base_dir(*manager.hosts);
  if (!base) return fail(std::move(base.error()));
  // A file the load refuses is kept: the user's settings in it are not lost to this save.
  return core::replace_settings_file(
      *base / std::string(kSettingsFile), json::to_pretty(settings_json(settings)),
      "history settings file", [](std::string_view current) {
        // These are the two cases load_history_settings accepts; the whitespace set has to stay
        // the same in both places.
        return current.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos ||
               json::decode<HistorySettings>(current).has_value();
      });
}

void apply_history_retention(const core::HostDirs& hosts, std::vector<HistoryRecord>& records,
                             const HistorySettings& settings, Timestamp now) {
  std::vector<std::string> dropped;
  std::vector<HistoryRecord> kept;
  kept.reserve(records.size());
  for (HistoryRecord& record : records) {
    if (older_than(now, record.timestamp, settings.retention_days)) {
      if (record.audio_path) dropped.push_back(*record.audio_path);
    } else {
      kept.push_back(std::move(record));
    }
  }
  // The count limit cuts from the tail, so the list must be newest first before it runs.
  if (kept.size() > 1) sort_newest_first(kept);
  if (kept.size() > settings.max_records) {
    // With a limit of 1000 and 1003 records left, the audio paths at indices 1000 to 1002 are
    // collected before those records are cut off. A limit of 0 empties the list.
    for (std::size_t i = settings.max_records; i < kept.size(); ++i) {
      if (kept[i].audio_path) dropped.push_back(*kept[i].audio_path);
    }
    kept.resize(settings.max_records);
  }
  if (settings.audio_retention_days) {
    const std::uint32_t days = *settings.audio_retention_days;
    std::vector<std::string> expired;
    // The record outlives its audio: just the path is cleared. An audio limit longer than the
    // record limit, say 10 days against 7, finds nothing here because those records are already
    // gone.
    for (HistoryRecord& record : kept) {
      if (record.audio_path && older_than(now, record.timestamp, days)) {
        expired.push_back(*record.audio_path);
        record.audio_path.reset();
      }
    }
    // Removed only once no kept record names the file any more.
    const std::set<std::string> still_named = kept_audio_paths(kept);
    for (const std::string& path : expired) delete_history_audio_file(hosts, path, still_named);
    if (!expired.empty()) {
      log::info(
          kHistoryTarget, "🧹 [History] removed expired audio files",
          {{"cleaned", std::to_string(expired.size())}, {"retention_days", std::to_string(days)}});
    }
  }
  // Built anew from the final list, so a path shared by a dropped record and one whose audio has
  // just expired no longer counts as named.
  const std::set<std::string> still_named = kept_audio_paths(kept);
  for (const std::string& path : dropped) delete_history_audio_file(hosts, path, still_named);
  records = std::move(kept);
}

}  // namespace murmurpad::history

// UserStatsStore: the one shared owner of the usage statistics while the application runs. It
// lives in AppState from start-up to exit.
//
// It keeps the working record behind an asynchronous lock taken with a 5-second limit, a snapshot
// of the record for readers that must not wait, the path of "user_stats.json", a write permit
// that makes the counting updates run one at a time, the language patterns, two hooks (the
// unlock listener and the event emitter) and, for the achievement definitions, their directory
// and cache. No lock covers the whole store. A change to the working record reaches the snapshot
// and the file only through replace_cached_user_stats and save_user_stats, each given a copy.
//
// Lock order: the write permit before the working record; the file path before the achievements
// directory before the definitions cache.
//
// The file is replaced atomically (a temporary file renamed over it), so a crash never leaves a
// half-written file. Saves run one at a time, and a copy older than the one last written (by the
// sequence number its taker drew under the record lock) is dropped, so a slow save can never put
// older figures back over newer ones. A file that existed but could not be loaded is moved aside
// ("user_stats.json.invalid-<UTC time>") by the first save after that failed load.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/host_dirs.hpp"
#include "os/file_lock.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "telemetry/achievement_definition.hpp"
#include "telemetry/event_emitter.hpp"
#include "telemetry/language_patterns.hpp"
#include "telemetry/user_stats.hpp"

namespace murmurpad::telemetry {

namespace asio = boost::asio;

inline constexpr std::string_view kStatsFileName = "user_stats.json";
inline constexpr std::string_view kUserStatsLogTarget = "murmurpad_speech_telemetry::user_stats";

// Which file stood at a path when this process last read or wrote it.
struct FileStamp {
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

class UserStatsStore {
 public:
  // Gives the achievement definitions a load reconciles against; it may use the store's
  // achievements directory and definitions cache.
  using DefinitionsLoader = std::function<asio::awaitable<AchievementDefinitions>(UserStatsStore&)>;
  // Called with newly unlocked achievement ids.
  using UnlockListener = std::function<void(std::vector<std::string>)>;

  struct Options {
    // Null means the real clock; the clock must outlive the store.
    runtime::Clock* clock = nullptr;
    // Empty means: whatever the definitions cache holds, else none.
    DefinitionsLoader load_definitions{};
  };

  // The new record, no snapshot, the file "./user_stats.json", the achievements directory ".".
  explicit UserStatsStore(Options options);
  UserStatsStore(const UserStatsStore&) = delete;
  UserStatsStore& operator=(const UserStatsStore&) = delete;

  // Read and write access to the working record until destroyed or unlock()ed.
  class StatsLock {
   public:
    UserStats& operator*() const { return *stats_; }
    UserStats* operator->() const { return stats_; }
    void unlock() { guard_.unlock(); }
    // The order of a copy taken now for save_user_stats; call while the lock is held.
    std::uint64_t save_sequence() { return ++*sequence_; }
    // The file's lock that a lock for a change holds, for whoever saves the change to keep until
    // the save is done; null for any other lock.
    std::unique_ptr<os::FileLockGuard> take_file_hold() { return std::move(file_hold_); }

   private:
    friend class UserStatsStore;
    StatsLock(runtime::AsyncMutex::Guard guard, UserStats* stats, std::uint64_t* sequence)
        : guard_(std::move(guard)), stats_(stats), sequence_(sequence) {}
    runtime::AsyncMutex::Guard guard_;
    UserStats* stats_;
    std::uint64_t* sequence_;
    std::unique_ptr<os::FileLockGuard> file_hold_;
  };

  // Waits at most 5 seconds (monotonic, from the call) for the working record. The limit covers
  // the wait only. Failure: "Stats lock timeout in <label>".
  asio::awaitable<Result<StatsLock>> lock_user_stats(std::string label);

  // The working record for a change that is saved. First the file's cross-process lock
  // ("user_stats.lock" beside the file) is taken and, when another process has replaced the file
  // since this one last read or wrote it, the file is read into the working record, so that what
  // the other process saved is changed rather than written over; the lock rides with the answer
  // (take_file_hold) until the change is saved. A language noted here since the last
  // publication stays. A file missing or unreadable leaves the working record as it is. Failures:
  // "Failed to create file lock: <cause>", "Failed to acquire file lock: <cause>" and the record
  // lock's time-out.
  asio::awaitable<Result<StatsLock>> lock_user_stats_for_change(std::string label);

  // Stores the record as the snapshot, and publishes it as the immutable copy that
  // published_stats() answers.
  asio::awaitable<void> replace_cached_user_stats(UserStats stats);
  // The last published snapshot, without waiting on anything; null before the first.
  std::shared_ptr<const UserStats> published_stats() const;
  // The snapshot; empty until the first replace_cached_user_stats. Callers that must not wait
  // long bound this with runtime::with_timeout and treat empty as the new record.
  asio::awaitable<std::optional<UserStats>> cached_user_stats();

  // Writes the record to the file. Failures are logged and returned ("Failed to save stats:
  // <cause>"); the next save writes the whole record again. A copy with a sequence number
  // (StatsLock::save_sequence) is dropped, with success, when a copy taken later has already
  // been written.
  asio::awaitable<Result<>> save_user_stats(UserStats stats,
                                            std::optional<std::uint64_t> sequence = std::nullopt);

  // Reads the file into the working record and the snapshot, completing the achievements that
  // the definitions say are reached; writes the file back only when that unlocked something.
  // No file means the new record. Failures leave the store unchanged:
  // "Failed to read stats file: <cause>", "Failed to parse stats: <reader's message>", and the
  // lock time-out.
  asio::awaitable<Result<>> load_stats();

  // Points the store at "<data dir>/user_stats.json" (and the achievements at the data
  // directory, emptying the definitions cache), loads the statistics, and hands any pending
  // notifications to the application state's pending achievement ids and flag. Failure: the
  // load's error.
  asio::awaitable<Result<>> set_user_stats_directory(std::shared_ptr<const core::HostDirs> dirs,
                                                     core::AppState state);

  asio::awaitable<std::filesystem::path> stats_file_path();

  // Held for their whole run by the updates that count (a dictation, a share).
  asio::awaitable<runtime::AsyncMutex::Guard> acquire_write_permit();

  // The achievement definitions through the store's loader (else whatever the cache holds);
  // null when there are none.
  asio::awaitable<AchievementDefinitions> definitions();

  const LanguagePatterns& language_patterns() const { return *patterns_; }
  runtime::Clock& clock() const { return *clock_; }

  // The hooks; setting one replaces what was there.
  asio::awaitable<void> set_event_emitter(std::shared_ptr<EventEmitter> emitter);
  asio::awaitable<std::shared_ptr<EventEmitter>> event_emitter();
  asio::awaitable<void> set_unlock_listener(UnlockListener listener);
  asio::awaitable<UnlockListener> unlock_listener();
  // Calls the installed listener, if any, while holding its lock.
  asio::awaitable<void> call_unlock_listener(std::vector<std::string> ids);

  // For the definitions loader; short blocking locks, held only for the copy or replacement.
  std::filesystem::path achievements_dir() const;
  // Null while the cache is empty.
  AchievementDefinitions cached_definitions() const;
  void store_definitions(AchievementDefinitions definitions);

 private:
  struct FileState {
    std::filesystem::path path;
    // The file at `path` failed to load; it is moved aside before anything overwrites it.
    bool unreadable = false;
  };

  std::optional<FileStamp> seen_file() const;
  void note_seen_file(std::optional<FileStamp> stamp);
  asio::awaitable<void> mark_unreadable(std::filesystem::path path);
  asio::awaitable<void> mark_readable(std::filesystem::path path);

  runtime::Clock* clock_;
  DefinitionsLoader load_definitions_;
  const LanguagePatterns* patterns_;

  runtime::AsyncMutex record_mutex_;
  UserStats record_;
  std::uint64_t save_sequence_ = 0;  // under record_mutex_
  runtime::AsyncMutex save_mutex_;
  std::uint64_t last_saved_sequence_ = 0;  // under save_mutex_
  runtime::AsyncMutex file_mutex_;
  FileState file_;
  mutable std::mutex seen_file_mutex_;
  std::optional<FileStamp> seen_file_;  // the file as this process last read or wrote it
  runtime::AsyncMutex snapshot_mutex_;
  std::optional<UserStats> snapshot_;
  mutable std::mutex published_mutex_;
  std::shared_ptr<const UserStats> published_;
  runtime::AsyncMutex write_permit_;
  runtime::AsyncMutex emitter_mutex_;
  std::shared_ptr<EventEmitter> emitter_;
  runtime::AsyncMutex listener_mutex_;
  UnlockListener unlock_listener_;

  mutable std::mutex achievements_dir_mutex_;
  std::filesystem::path achievements_dir_;
  mutable std::mutex definitions_mutex_;
  AchievementDefinitions definitions_cache_;
};

// A new, empty store on the real clock, as the application state is created with.
std::shared_ptr<UserStatsStore> make_user_stats_store();

}  // namespace murmurpad::telemetry

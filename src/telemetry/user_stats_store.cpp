/*
 * Loads, changes, publishes and saves the usage record, with separate locks for the record, the
 * file path, the saves and the copies that readers see. A load reads the file, completes the
 * achievements, then fills the working record, the snapshot and, if something unlocked, the file.
 * A change takes lock_user_stats_for_change, edits the record, draws a sequence number under that
 * lock, and hands copies to replace_cached_user_stats and save_user_stats. The stamp of the file
 * last read or written reveals a replacement by another process. Paths are relative until
 * set_user_stats_directory is called.
 */
#include "telemetry/user_stats_store.hpp"

#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "core/settings_text.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "runtime/blocking.hpp"
#include "runtime/timeout.hpp"
#include "telemetry/achievement_config.hpp"
#include "telemetry/achievement_reconciliation.hpp"
#include "unicode/utf8.hpp"

// GCC 12 mistakes Asio's recycling frame allocator (aligned_alloc behind operator new, with
// the matching operator delete) for a mismatched pair once both are inlined into a coroutine.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

namespace fs = std::filesystem;

// Bounds only the wait for the record lock. The file lock and the file read that come first in
// lock_user_stats_for_change are outside it.
constexpr auto kStatsLockLimit = std::chrono::seconds(5);

// Which file stands at the path: its inode, size and modification time (an atomic replacement
// makes a new file); none when there is none.
std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat info {};
  // Any failure of stat gives no stamp, not only a missing file.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Seconds are widened to 64 bits before the multiplication, then the nanoseconds are added: 2 s
  // and 5 ns give 2000000005. The nanoseconds help to tell apart two replacements within one
  // second.
  return FileStamp{.inode = info.st_ino,
                   .size = info.st_size,
                   .modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                                  info.st_mtim.tv_nsec};
}

// The stored record, or none when the file's metadata cannot be read (no file).
Result<std::optional<UserStats>> read_stored_stats(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // The error_code overload keeps a missing file from throwing. An error while reading the
  // metadata counts as no file as well, so it is not reported as a failure.
  if (ec || !fs::exists(status)) return std::nullopt;
  auto bytes = os::read_file(path);
  if (!bytes) return fail("Failed to read stats file: " + bytes.error().text);
  // Checked before parsing, so that broken bytes are reported as a read failure and not as a parse
  // failure.
  if (!unicode::is_valid_utf8(*bytes)) {
    return fail(std::string("Failed to read stats file: stream did not contain valid UTF-8"));
  }
  auto stats = parse_user_stats(*bytes);
  if (!stats) return fail("Failed to parse stats: " + stats.error());
  return std::move(*stats);
}

// The stored record, or the new record when there is no file.
Result<UserStats> read_stats_file(const fs::path& path) {
  // The outer Result tells failure from success and the inner optional tells a record from no
  // file; only the second kind of nothing turns into a default record.
  Result<std::optional<UserStats>> stored = read_stored_stats(path);
  if (!stored) return fail(std::move(stored.error()));
  return std::move(*stored).value_or(UserStats{});
}

}  // namespace

// Touches no file. A null clock is replaced at once because lock_user_stats and load_stats
// dereference clock_ without a check.
UserStatsStore::UserStatsStore(Options options)
    : clock_(options.clock != nullptr ? options.clock : &runtime::real_clock()),
      load_definitions_(std::move(options.load_definitions)),
      patterns_(&telemetry::language_patterns()),
      file_{.path = fs::path(".") / kStatsFileName},
      achievements_dir_(".") {}

asio::awaitable<Result<UserStatsStore::StatsLock>> UserStatsStore::lock_user_stats(
    std::string label) {
  // The label only serves the error message. The StatsLock made from the guard points straight at
  // record_ and save_sequence_, so it must not outlive the store.
  auto guard = co_await runtime::with_timeout(*clock_, kStatsLockLimit, record_mutex_.lock());
  if (!guard) co_return fail("Stats lock timeout in " + label);
  co_return StatsLock(std::move(*guard), &record_, &save_sequence_);
}

asio::awaitable<Result<UserStatsStore::StatsLock>> UserStatsStore::lock_user_stats_for_change(
    std::string label) {
  const fs::path path = co_await stats_file_path();
  // The lock is on a separate path beside the file, because an atomic save puts a new file at the
  // stats path and a lock on the old one would no longer meet other processes there.
  const fs::path lock_path = path.parent_path() / "user_stats";
  auto take = [lock_path]() -> Result<std::unique_ptr<os::FileLockGuard>> {
    Result<os::FileLockGuard> guard = os::lock_file(lock_path);
    if (!guard) return fail(std::move(guard.error()));
    return std::make_unique<os::FileLockGuard>(std::move(*guard));
  };
  auto taken = co_await runtime::run_blocking(std::move(take));
  // Two layers can fail: the outer Result belongs to run_blocking, the inner one to the file lock
  // itself.
  if (!taken) co_return fail(std::move(taken.error()));
  if (!*taken) co_return fail(std::move(taken->error()));
  // From here on the file lock lives in this local, so the early return on a record time-out lets
  // go of it.
  std::unique_ptr<os::FileLockGuard> hold = std::move(**taken);
  // Read only when another writer has replaced the file since this process last read or wrote
  // it: otherwise the working record is newer than the file.
  auto read_file = [path, seen = seen_file()]() -> Result<std::optional<UserStats>> {
    const std::optional<FileStamp> now = file_stamp(path);
    if (!now || now == seen) return std::nullopt;
    return read_stored_stats(path);
  };
  auto read = co_await runtime::run_blocking(std::move(read_file));
  auto lock = co_await lock_user_stats(std::move(label));
  if (!lock) co_return fail(std::move(lock.error()));
  // The three tests ask whether the blocking call ran, whether the read succeeded, and whether
  // there was a newer record. If one says no, the working record stays as it is and the change
  // still goes ahead.
  if (read && *read && **read) {
    UserStats stored = std::move(***read);
    const std::shared_ptr<const UserStats> published = published_stats();
    // A language that differs from the published one was noted in memory only, so it must outlive
    // the file's record. With "en" published, "de" in the working record and "en" in the file, the
    // result keeps "de"; with "en" in both copies the file's value wins.
    if (published && published->last_detected_language != (*lock)->last_detected_language) {
      stored.last_detected_language = (*lock)->last_detected_language;
    }
    **lock = std::move(stored);
  }
  lock->file_hold_ = std::move(hold);
  co_return lock;
}

asio::awaitable<void> UserStatsStore::replace_cached_user_stats(UserStats stats) {
  // The copy is made before either lock is taken. Both locks are then held together for the two
  // assignments, so that concurrent calls cannot leave the snapshot and the published copy from
  // different records.
  auto published = std::make_shared<const UserStats>(stats);
  auto guard = co_await snapshot_mutex_.lock();
  snapshot_ = std::move(stats);
  std::lock_guard lock(published_mutex_);
  published_ = std::move(published);
}

std::shared_ptr<const UserStats> UserStatsStore::published_stats() const {
  // The mutex covers just the copying of the pointer. The caller's copy keeps its record alive and
  // unchanged even when a newer one is published meanwhile.
  std::lock_guard lock(published_mutex_);
  return published_;
}

asio::awaitable<std::optional<UserStats>> UserStatsStore::cached_user_stats() {
  auto guard = co_await snapshot_mutex_.lock();
  co_return snapshot_;
}

asio::awaitable<fs::path> UserStatsStore::stats_file_path() {
  auto guard = co_await file_mutex_.lock();
  co_return file_.path;
}

asio::awaitable<void> UserStatsStore::mark_unreadable(fs::path path) {
  auto guard = co_await file_mutex_.lock();
  // The directory may have been changed while the file was being read; the comparison keeps an
  // outcome for the old path from marking the new one.
  if (file_.path == path) file_.unreadable = true;
}

asio::awaitable<void> UserStatsStore::mark_readable(fs::path path) {
  auto guard = co_await file_mutex_.lock();
  if (file_.path == path) file_.unreadable = false;
}

asio::awaitable<Result<>> UserStatsStore::save_user_stats(UserStats stats,
                                                          std::optional<std::uint64_t> sequence) {
  // Held to the end of the coroutine, so the sequence check and the write form one step with
  // regard to other saves.
  auto in_order = co_await save_mutex_.lock();
  if (sequence) {
    // If copy 2 is handled first, copy 1 arrives with 1 <= 2 and returns success without writing.
    // A save without a sequence number skips this test and leaves last_saved_sequence_ alone.
    if (*sequence <= last_saved_sequence_) co_return Result<>();
    last_saved_sequence_ = *sequence;
  }
  fs::path path;
  {
    auto guard = co_await file_mutex_.lock();
    path = file_.path;
    if (file_.unreadable) {
      // Moved while the path is held, so no other save can write the file before it is kept.
      auto move_aside = [path] { return core::move_aside_invalid(path); };
      auto moved = co_await runtime::run_blocking(std::move(move_aside));
      // A move that fails is logged and does not stop the save.
      if (moved && !*moved) {
        log::warn(kUserStatsLogTarget, "Failed to move the unreadable stats file aside",
                  {{"path", path.string()}, {"error", moved->error()}});
      }
      // Cleared so that the next save does not move aside the good file that this one is about to
      // write.
      file_.unreadable = false;
    }
  }
  std::string text = user_stats_to_pretty(stats);
  // The stamp is taken in the same blocking step, right after the write. Mode 0600 lets only the
  // file's owner read and write it.
  auto write = [path, text = std::move(text)] {
    Result<> written = os::write_file_atomic(path, text, 0600);
    return std::pair{written, written ? file_stamp(path) : std::nullopt};
  };
  auto written = co_await runtime::run_blocking(std::move(write));
  // The outer result has to be tested first, since written->first exists only when the blocking
  // call itself succeeded.
  const std::string cause = !written          ? written.error()
                            : !written->first ? written->first.error()
                                              : std::string();
  if (!written || !written->first) {
    log::error(kUserStatsLogTarget, "Failed to save stats: " + cause);
    co_return fail("Failed to save stats: " + cause);
  }
  // Without this, the next lock for a change would take our own save for another process's file
  // and read it back.
  note_seen_file(written->second);
  co_return Result<>();
}

std::optional<FileStamp> UserStatsStore::seen_file() const {
  std::lock_guard lock(seen_file_mutex_);
  return seen_file_;
}

void UserStatsStore::note_seen_file(std::optional<FileStamp> stamp) {
  std::lock_guard lock(seen_file_mutex_);
  seen_file_ = stamp;
}

asio::awaitable<AchievementDefinitions> UserStatsStore::definitions() {
  // A loader takes precedence over the cache. It receives the store itself, so it can find the
  // directory and fill the cache through store_definitions.
  if (load_definitions_) {
    auto loaded = co_await load_definitions_(*this);
    co_return loaded;
  }
  co_return cached_definitions();
}

asio::awaitable<Result<>> UserStatsStore::load_stats() {
  fs::path path = co_await stats_file_path();
  AchievementDefinitions definitions = co_await this->definitions();
  // The stamp is taken before the read: a file replaced in between is read again later.
  auto read_file = [path] { return std::pair{file_stamp(path), read_stats_file(path)}; };
  auto read = co_await runtime::run_blocking(std::move(read_file));
  if (!read) co_return fail("Failed to read stats file: " + read.error());
  // Returns before the working record is touched. The mark makes the next save keep the broken
  // file by moving it aside.
  if (!read->second) {
    co_await mark_unreadable(path);
    co_return fail(read->second.error());
  }
  co_await mark_readable(path);
  note_seen_file(read->first);
  UserStats stats = std::move(*read->second);
  static const std::vector<AchievementDefinition> kNoDefinitions;
  // Works on the local copy, so the record lock is not held meanwhile. Null definitions are
  // replaced by an empty list because the call needs one to refer to.
  const bool unlocked =
      reconcile_achievements(stats, definitions != nullptr ? *definitions : kNoDefinitions,
                             Timestamp(clock_->system_now()));

  auto lock = co_await lock_user_stats("load_stats");
  if (!lock) co_return fail(lock.error());
  **lock = stats;
  // Drawn before unlock so that the number matches the copy just stored: a change made after the
  // unlock draws a higher one, and its save wins over this one whichever runs first.
  const std::uint64_t sequence = lock->save_sequence();
  lock->unlock();

  co_await replace_cached_user_stats(stats);
  if (unlocked) co_await save_user_stats(stats, sequence);
  co_return Result<>();
}

asio::awaitable<Result<>> UserStatsStore::set_user_stats_directory(
    std::shared_ptr<const core::HostDirs> dirs, core::AppState state) {
  const fs::path data_dir = dirs->data_dir();
  {
    auto guard = co_await file_mutex_.lock();
    // Replacing the whole FileState also clears the unreadable mark, which belonged to the old
    // path.
    file_ = FileState{.path = data_dir / kStatsFileName};
    {
      std::lock_guard dir_lock(achievements_dir_mutex_);
      achievements_dir_ = data_dir;
    }
    std::lock_guard cache_lock(definitions_mutex_);
    // Cached definitions came from the former directory, so they are dropped before load_stats
    // asks for them again.
    definitions_cache_.reset();
  }

  auto loaded = co_await load_stats();
  if (!loaded) co_return loaded;

  std::vector<std::string> pending;
  auto lock = co_await lock_user_stats("get_pending_achievements");
  // A time-out here is not an error: the statistics are loaded, and the call succeeds without
  // handing over pending ids.
  if (lock) {
    pending = (*lock)->achievements.pending_notifications;
    lock->unlock();
  }
  if (!pending.empty()) {
    // The ids are set before the flag is raised, so that a reader acting on the flag finds them in
    // place.
    state.pending_achievement_ids->set(std::move(pending));
    state.has_pending_achievements->store(true);
  }
  co_return Result<>();
}

// The permit lasts as long as the returned guard, so the caller has to keep the guard in a
// variable for the whole update.
asio::awaitable<runtime::AsyncMutex::Guard> UserStatsStore::acquire_write_permit() {
  return write_permit_.lock();
}

asio::awaitable<void> UserStatsStore::set_event_emitter(std::shared_ptr<EventEmitter> emitter) {
  auto guard = co_await emitter_mutex_.lock();
  emitter_ = std::move(emitter);
}

asio::awaitable<std::shared_ptr<EventEmitter>> UserStatsStore::event_emitter() {
  auto guard = co_await emitter_mutex_.lock();
  // Hands out a shared copy, so an emitter in use stays alive after set_event_emitter has replaced
  // it.
  co_return emitter_;
}

asio::awaitable<void> UserStatsStore::set_unlock_listener(UnlockListener listener) {
  auto guard = co_await listener_mutex_.lock();
  unlock_listener_ = std::move(listener);
}

asio::awaitable<UserStatsStore::UnlockListener> UserStatsStore::unlock_listener() {
  auto guard = co_await listener_mutex_.lock();
  co_return unlock_listener_;
}

asio::awaitable<void> UserStatsStore::call_unlock_listener(std::vector<std::string> ids) {
  auto guard = co_await listener_mutex_.lock();
  // The listener runs synchronously under the lock, so it cannot be replaced in the middle of a
  // call, and slow work in it delays whoever sets or fetches the listener.
  if (unlock_listener_) unlock_listener_(std::move(ids));
}

fs::path UserStatsStore::achievements_dir() const {
  std::lock_guard lock(achievements_dir_mutex_);
  return achievements_dir_;
}

AchievementDefinitions UserStatsStore::cached_definitions() const {
  std::lock_guard lock(definitions_mutex_);
  return definitions_cache_;
}

void UserStatsStore::store_definitions(AchievementDefinitions definitions) {
  std::lock_guard lock(definitions_mutex_);
  definitions_cache_ = std::move(definitions);
}

// Only builds the store; the record stays at its defaults until set_user_stats_directory or
// load_stats reads a file.
std::shared_ptr<UserStatsStore> make_user_stats_store() {
  return std::make_shared<UserStatsStore>(
      UserStatsStore::Options{.clock = nullptr, .load_definitions = load_achievement_definitions});
}

}  // namespace murmurpad::telemetry

/*
 * Turns voice notes into JSON text and back, and keeps them as files that are listed, written and
 * deleted by id. An id is checked before a path is built from it, and that path is then locked for
 * a single read, write or removal. Listing gathers JSON and legacy notes in a map keyed by file
 * name stem, fills in the times they lack and sorts them. Writing builds the whole text first,
 * then takes the lock and replaces the file in one step. Nothing is cached between calls.
 */
#include "history/notes_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "core/config_dir.hpp"
#include "core/settings_text.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "os/file_lock.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;

// The limit is spelled out in this text by hand, so a change of kMaxNoteIdLength or of the allowed
// characters has to be made here too.
constexpr std::string_view kInvalidNoteId =
    "Invalid note id (allowed: a-z, A-Z, 0-9, '-', '_', max 64 chars)";
constexpr std::size_t kMaxNoteIdLength = 64;

// The content of "<id>.json".
struct NoteFileRecord {
  std::string id;
  std::string text;
  std::optional<std::string> audio_path;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> updated_at;
};

Result<NoteFileRecord> decode_json(const json::Value& value, json::As<NoteFileRecord>) {
  json::Record record(value, "NoteFileRecordOwned");
  NoteFileRecord note{.id = record.field<std::string>("id"),
                      .text = record.field<std::string>("text"),
                      .audio_path = record.optional_field<std::string>("audio_path"),
                      .created_at = record.optional_field<std::int64_t>("created_at"),
                      .updated_at = record.optional_field<std::int64_t>("updated_at")};
  return record.finish(std::move(note));
}

// A default-built JSON value is null, so a key written through this stays in the object with null
// instead of dropping out.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

void warn_skipped(const std::string& text) {
  log::error(kNotesCommandsTarget, "⚠️ [Backend] " + text);
}

// The whole file, read under its lock.
Result<std::string> read_locked_bytes(const fs::path& path) {
  Result<os::FileLockGuard> guard = os::lock_file(path);
  if (!guard) return fail(std::move(guard.error()));
  std::error_code ec;
  // Answers a folder with the system's own text for it. For a folder named like a legacy note the
  // listing logs this and goes on; one named like a JSON note is caught in read_note_file first.
  if (fs::is_directory(path, ec)) return fail(std::string(std::strerror(EISDIR)));
  return os::read_file(path, os::kHistoryFileLimit);
}

// The same as UTF-8 text.
Result<std::string> read_locked_text(const fs::path& path) {
  Result<std::string> bytes = read_locked_bytes(path);
  if (bytes && !unicode::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

// The note of a JSON note file; the reason it is none (a folder, not UTF-8, not a note) in
// `invalid`. Failure: the file cannot be read.
Result<std::optional<NotePayload>> read_note_file(const fs::path& path, std::string& invalid) {
  // Looked for ahead of the read: read_locked_bytes would answer a folder with a failure, and a
  // failure ends the whole listing, while `invalid` costs only this entry.
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    invalid = "not a file";
    return std::nullopt;
  }
  Result<std::string> bytes = read_locked_bytes(path);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!unicode::is_valid_utf8(*bytes)) {
    invalid = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  // A file without created_at and updated_at gets the moment of this reading for both, so it lists
  // among the newest until it is saved with times of its own.
  Result<NotePayload> note = parse_note_file(*bytes, note_time_now());
  if (!note) {
    invalid = std::move(note.error());
    return std::nullopt;
  }
  return std::move(*note);
}

// The modification time in milliseconds, or now when it cannot be read or lies before 1970.
std::int64_t modified_ms(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return note_time_now();
  // Whole seconds and the nanosecond rest are joined: 1700000000 s and 250000000 ns give
  // 1700000000250.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// `failure` is the start of the error text, up to the path. A file that is gone by the time the
// lock is held still answers true, since fs::remove reports no error for a missing path.
Result<bool> remove_locked(const fs::path& path, std::string_view failure) {
  Result<os::FileLockGuard> guard = os::lock_file(path);
  if (!guard) return fail(std::move(guard.error()));
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return fail(std::string(failure) + path.string() + ": " + ec.message());
  return true;
}

}  // namespace

Result<NotePayload> decode_json(const json::Value& value, json::As<NotePayload>) {
  json::Record record(value, "NotePayload");
  NotePayload note{.id = record.field<std::string>("id"),
                   .text = record.field<std::string>("text"),
                   .timestamp = record.optional_field<std::int64_t>("timestamp"),
                   .audio_path = record.optional_field<std::string>("audio_path"),
                   .created_at = record.optional_field<std::int64_t>("created_at"),
                   .updated_at = record.optional_field<std::int64_t>("updated_at")};
  return record.finish(std::move(note));
}

nlohmann::ordered_json note_json(const NotePayload& note) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = note.id;
  out["text"] = note.text;
  out["timestamp"] = or_null(note.timestamp);
  out["audio_path"] = or_null(note.audio_path);
  out["created_at"] = or_null(note.created_at);
  out["updated_at"] = or_null(note.updated_at);
  return out;
}

std::int64_t note_time_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<fs::path> voice_notes_dir() {
  Result<fs::path> settings = core::resolve_app_config_dir();
  if (!settings) return fail(std::move(settings.error()));
  fs::path dir = *settings / "voice_notes";
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    if (Result<> made = os::create_private_dirs(dir); !made) {
      return fail("Failed to create voice_notes dir: " + made.error());
    }
  }
  return dir;
}

// Tests bytes against fixed ranges, so neither the locale nor a multi-byte letter can widen the
// set. With no dot and no slash let through, an id can only name an entry directly in the notes
// folder: "a_b-1" passes, "../x" fails at its first character and a 65-byte id fails on length.
Result<> validate_note_id(std::string_view id) {
  const bool allowed =
      !id.empty() && id.size() <= kMaxNoteIdLength && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
      });
  if (!allowed) return fail(std::string(kInvalidNoteId));
  return {};
}

// The check comes before the join, because joining an absolute path to `dir` would drop `dir`
// altogether.
Result<fs::path> note_file_path(const fs::path& dir, std::string_view id) {
  if (Result<> valid = validate_note_id(id); !valid) return fail(std::move(valid.error()));
  return dir / (std::string(id) + ".json");
}

Result<fs::path> legacy_note_file_path(const fs::path& dir, std::string_view id) {
  if (Result<> valid = validate_note_id(id); !valid) return fail(std::move(valid.error()));
  return dir / (std::string(id) + ".txt");
}

// The creation time is settled first, since both `timestamp` and the update time lean on it. With
// created_at 5 and no updated_at all three times are 5; with neither and `now` 9 all are 9; with
// only updated_at 7 and `now` 9 the update time stays 7.
Result<NotePayload> parse_note_file(std::string_view text, std::int64_t now) {
  Result<NoteFileRecord> record = json::decode<NoteFileRecord>(text);
  if (!record) return fail(std::move(record.error()));
  const std::int64_t created = record->created_at.value_or(now);
  return NotePayload{.id = std::move(record->id),
                     .text = std::move(record->text),
                     .timestamp = created,
                     .audio_path = std::move(record->audio_path),
                     .created_at = created,
                     .updated_at = record->updated_at.value_or(created)};
}

// `timestamp` is not written; it only stands in for a missing created_at. A note with timestamp 5
// alone, written at 9, gets created_at 5 and updated_at 9.
std::string note_file_text(const NotePayload& note, std::int64_t now) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["id"] = note.id;
  record["text"] = note.text;
  record["audio_path"] = or_null(note.audio_path);
  record["created_at"] = note.created_at.value_or(note.timestamp.value_or(now));
  record["updated_at"] = note.updated_at.value_or(now);
  return json::to_pretty(record);
}

Result<std::vector<NotePayload>> read_all_notes(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) return fail("Failed to read notes dir " + dir.string() + ": " + ec.message());
  // Keyed by stem, so "a.txt" and "a.json" meet in one slot, and kept in stem order, which decides
  // between equal times below.
  std::map<std::string, NotePayload> notes;
  for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(ec)) {
    if (ec) return fail("Failed to read entry: " + ec.message());
    const fs::path path = entry->path();
    const std::string name = path.filename().string();
    // The extension follows the last dot; a name whose only dot leads it has none.
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0;
    // So "a.json" splits into "a" and "json", "a.b.json" leaves the stem "a.b", which the id check
    // refuses for its dot, and ".json" is a stem without extension, refused likewise.
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot + 1) : std::string();
    if (stem.empty() || !unicode::is_valid_utf8(stem)) continue;
    if (Result<> valid = validate_note_id(stem); !valid) {
      warn_skipped("Skipping note file with invalid id " + path.string() + ": " + valid.error());
      continue;
    }
    if (extension == "txt") {
      // The legacy note only fills a free slot, while the JSON branch assigns over whatever is
      // there; the result is thus the same in whichever order the folder gives the two files.
      if (notes.contains(stem)) continue;
      Result<std::string> text = read_locked_text(path);
      if (!text) {
        warn_skipped("Skipping unreadable legacy note " + path.string() + ": " + text.error());
        continue;
      }
      const std::int64_t time = modified_ms(path);
      notes[stem] = NotePayload{.id = stem,
                                .text = std::move(*text),
                                .timestamp = time,
                                .audio_path = std::nullopt,
                                .created_at = time,
                                .updated_at = time};
    } else if (extension == "json") {
      std::string invalid;
      Result<std::optional<NotePayload>> note = read_note_file(path, invalid);
      if (!note) return fail("Failed to read note file " + path.string() + ": " + note.error());
      if (*note) {
        notes[stem] = std::move(**note);
        continue;
      }
      // Kept aside with its bytes: it hides no other note, and a save of its id cannot write
      // over it.
      warn_skipped("Skipping invalid note file " + path.string() + ": " + invalid);
      if (Result<fs::path> aside = core::move_aside_invalid(path); !aside) {
        warn_skipped("Failed to move the invalid note file aside: " + aside.error());
      }
    }
  }
  std::vector<NotePayload> listed;
  listed.reserve(notes.size());
  for (auto& [stem, note] : notes) listed.push_back(std::move(note));
  auto key = [](const NotePayload& note) {
    return note.updated_at.value_or(note.created_at.value_or(0));
  };
  // Equal times keep the stem order of the map: a at 30, b at 30 and c at 50 list as c, a, b.
  std::ranges::stable_sort(
      listed, [&](const NotePayload& a, const NotePayload& b) { return key(a) > key(b); });
  return listed;
}

Result<bool> write_note_file(const fs::path& dir, const NotePayload& note, bool overwrite) {
  Result<fs::path> path = note_file_path(dir, note.id);
  if (!path) return fail(std::move(path.error()));
  // Done before the lock is taken, which keeps the hold short; a missing time gets the moment
  // before any wait for the lock.
  const std::string text = note_file_text(note, note_time_now());
  Result<os::FileLockGuard> guard = os::lock_file(*path);
  if (!guard) return fail(std::move(guard.error()));
  // Looked for under the lock every writer of the note holds, so a note saved by another
  // process in the meantime is never replaced by a copy that was not to overwrite it.
  std::error_code ec;
  if (!overwrite && fs::exists(*path, ec)) return false;
  // A private temporary file renamed over the note: a failed write never empties a note that
  // was there.
  if (Result<> written = os::write_file_atomic(*path, text, 0600); !written) {
    return fail("Failed to write note file " + path->string() + ": " + written.error());
  }
  return true;
}

// Takes the note by value so that the fallback can be filled in without touching the caller's. An
// empty audio path counts as present and keeps the fallback out.
Result<> save_note_file(const fs::path& dir, NotePayload note,
                        std::optional<std::string> fallback_audio_path) {
  if (!note.audio_path) note.audio_path = std::move(fallback_audio_path);
  Result<bool> written = write_note_file(dir, note, true);
  if (!written) return fail(std::move(written.error()));
  return {};
}

Result<bool> delete_note_file(const fs::path& dir, std::string_view id) {
  Result<fs::path> path = note_file_path(dir, id);
  if (!path) return fail(std::move(path.error()));
  Result<fs::path> legacy = legacy_note_file_path(dir, id);
  if (!legacy) return fail(std::move(legacy.error()));
  std::error_code ec;
  // One call removes one file. With both "a.json" and "a.txt" there the JSON note goes first, and
  // the next listing answers the legacy one.
  if (fs::exists(*path, ec)) return remove_locked(*path, "Failed to delete note file ");
  if (fs::exists(*legacy, ec)) return remove_locked(*legacy, "Failed to delete legacy note file ");
  return false;
}

}  // namespace murmurpad::history

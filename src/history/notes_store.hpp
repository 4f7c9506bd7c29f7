// The voice notes store: one JSON file per note in "voice_notes" under the settings directory,
// plus the plain-text notes of earlier versions ("<id>.txt"), which are listed and deleted but
// never written. Every file is read, written and removed under its settings file lock. All
// operations block; they answer a value or an error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {

inline constexpr std::string_view kNotesCommandsTarget =
    "murmurpad_speech::modules::commands::notes_commands";

// A note as the front end sends it and as the listing answers it. Times are milliseconds since
// the Unix epoch; `timestamp` is the older form of the creation time.
struct NotePayload {
  std::string id{};
  std::string text{};
  std::optional<std::int64_t> timestamp{};
  std::optional<std::string> audio_path{};
  std::optional<std::int64_t> created_at{};
  std::optional<std::int64_t> updated_at{};

  bool operator==(const NotePayload&) const = default;
};

Result<NotePayload> decode_json(const json::Value& value, json::As<NotePayload>);

// {"id","text","timestamp","audio_path","created_at","updated_at"}, null for what is absent.
nlohmann::ordered_json note_json(const NotePayload& note);

// Now, in milliseconds since the Unix epoch.
std::int64_t note_time_now();

// "<settings dir>/voice_notes", created when missing: "Failed to create voice_notes dir: <cause>".
Result<std::filesystem::path> voice_notes_dir();

// 1 to 64 characters of [A-Za-z0-9_-]; else
// "Invalid note id (allowed: a-z, A-Z, 0-9, '-', '_', max 64 chars)".
Result<> validate_note_id(std::string_view id);
Result<std::filesystem::path> note_file_path(const std::filesystem::path& dir, std::string_view id);
Result<std::filesystem::path> legacy_note_file_path(const std::filesystem::path& dir,
                                                    std::string_view id);

// A note file's text as a note. A note without a creation time counts as created `now`, one
// without an update time as unchanged since; the creation time also stands as `timestamp`.
Result<NotePayload> parse_note_file(std::string_view text, std::int64_t now);
// The text of a note's file; a time the note lacks becomes `now`.
std::string note_file_text(const NotePayload& note, std::int64_t now);

// Every note, newest first (by updated_at). A JSON note wins over a legacy note of the same
// name; unreadable or invalid files are logged and skipped, except a JSON note file that cannot
// be read, which fails the listing ("Failed to read note file <path>: <cause>").
Result<std::vector<NotePayload>> read_all_notes(const std::filesystem::path& dir);

// Writes "<id>.json" atomically (a failed write leaves the old file whole), mode 0600. False when
// the file exists and `overwrite` is off (nothing touched).
Result<bool> write_note_file(const std::filesystem::path& dir, const NotePayload& note,
                             bool overwrite);

// Overwrites the note's file; a note without an audio path takes `fallback_audio_path`.
Result<> save_note_file(const std::filesystem::path& dir, NotePayload note,
                        std::optional<std::string> fallback_audio_path);

// Removes "<id>.json", or else the legacy "<id>.txt"; false when neither exists. The audio file a
// note names is left in place.
Result<bool> delete_note_file(const std::filesystem::path& dir, std::string_view id);

}  // namespace murmurpad::history

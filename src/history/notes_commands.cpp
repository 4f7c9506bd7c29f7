/*
 * Implements the page's commands for voice notes on top of the note store. The plain commands
 * decode their arguments, then run one blocking job that finds the notes directory, calls the
 * store and builds the answer. Editing is a coroutine with several steps: it compares the trimmed
 * texts, lets the vocabulary learn from a real change, and then reads, changes and saves the note
 * in one job. No note is cached between calls, so the directory is read afresh when a note is
 * needed.
 */
#include "history/notes_commands.hpp"

#include <array>
#include <string>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "history/command_support.hpp"
#include "history/edit_learning.hpp"
#include "history/notes_store.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "sessions/session_services.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::history {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// The symbol, not the level, tells progress from success: whatever the outcome, these lines go out
// at error level.
void note_log(std::string_view symbol, const std::string& text) {
  log::error(kNotesCommandsTarget, std::string(symbol) + " [Backend] " + text);
}

// The notes directory, logged as the page's commands log it.
Result<fs::path> logged_notes_dir() {
  Result<fs::path> dir = voice_notes_dir();
  if (dir) note_log("🔵", "voice_notes directory: " + json::quote(dir->string()));
  return dir;
}

// The audio of the most recent recording, which a note saved without one belongs to.
std::optional<std::string> last_recording_path() {
  // Without a recording environment or a stored path the result is empty, and the note is saved
  // with no audio to fall back on.
  sessions::Env env = sessions::find_recording_environment();
  if (!env || !env->state.last_audio_path) return std::nullopt;
  return env->state.last_audio_path->get();
}

CommandAnswer save_note(NotePayload note) {
  // The length is counted in Unicode scalar values and not bytes, so "é" as a single code point
  // counts as 1 although it takes two bytes in UTF-8.
  note_log("🔵", "save_note_text called for note " + note.id + ": " +
                     std::to_string(unicode::scalar_count(note.text)) + " chars");
  Result<fs::path> dir = logged_notes_dir();
  if (!dir) return commands::error_answer(dir.error());
  // Copied because the note is moved into the save, and the closing log line still needs its id.
  const std::string id = note.id;
  if (Result<> saved = save_note_file(*dir, std::move(note), last_recording_path()); !saved) {
    return commands::error_answer(saved.error());
  }
  note_log("✅", "Note " + id + " saved successfully to filesystem");
  return commands::null_answer();
}

CommandAnswer migrate_notes(const std::vector<NotePayload>& notes) {
  note_log("🔵", "migrate_local_notes called with " + std::to_string(notes.size()) + " notes");
  // Answered before the directory is looked up, so an empty migration cannot fail on it.
  if (notes.empty()) {
    note_log("🟡", "No notes to migrate, returning early");
    return commands::value_answer(0);
  }
  Result<fs::path> dir = logged_notes_dir();
  if (!dir) return commands::error_answer(dir.error());
  std::size_t count = 0;
  for (const NotePayload& note : notes) {
    // The first failure ends the migration with an error, while notes written before it stay on
    // disk. A note the store answers false for is passed over without being counted: three notes
    // with one such answer give 2.
    Result<bool> written = write_note_file(*dir, note, false);
    if (!written) {
      return commands::error_answer("Failed to migrate note " + note.id + ": " + written.error());
    }
    if (*written) ++count;
  }
  note_log("✅", "Migration complete: saved " + std::to_string(count) + " notes");
  return commands::value_answer(count);
}

CommandAnswer list_all_notes() {
  Result<fs::path> dir = voice_notes_dir();
  if (!dir) return commands::error_answer(dir.error());
  Result<std::vector<NotePayload>> notes = read_all_notes(*dir);
  if (!notes) return commands::error_answer(notes.error());
  // Starts as an array so that an empty store answers [] and not null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const NotePayload& note : *notes) out.push_back(note_json(note));
  return commands::value_answer(out);
}

CommandAnswer delete_one_note(const std::string& id) {
  note_log("🔵", "delete_note called for note " + id);
  Result<fs::path> dir = voice_notes_dir();
  if (!dir) return commands::error_answer(dir.error());
  Result<bool> removed = delete_note_file(*dir, id);
  if (!removed) return commands::error_answer(removed.error());
  // A note that is already gone is no error; the page gets the same null answer either way and
  // only the log differs.
  if (*removed) {
    note_log("✅", "Note " + id + " deleted from filesystem");
  } else {
    note_log("🟡", "Note " + id + " does not exist on filesystem, skipped");
  }
  return commands::null_answer();
}

// The note `id` as the store lists it.
Result<NotePayload> find_note(const std::string& id) {
  Result<fs::path> dir = voice_notes_dir();
  if (!dir) return fail(std::move(dir.error()));
  Result<std::vector<NotePayload>> notes = read_all_notes(*dir);
  if (!notes) return fail(std::move(notes.error()));
  for (NotePayload& note : *notes) {
    // The list is local and about to be discarded, so the matching note is moved out of it and not
    // copied.
    if (note.id == id) return std::move(note);
  }
  return fail("Note " + id + " not found");
}

// Stores the edited text of note `id`; its other fields stay.
Result<NotePayload> store_note_edit(const std::string& id, const std::string& edited) {
  Result<NotePayload> found = find_note(id);
  if (!found) return found;
  NotePayload note = std::move(*found);
  note.text = edited;
  note.updated_at = note_time_now();
  Result<fs::path> dir = voice_notes_dir();
  if (!dir) return fail(std::move(dir.error()));
  // No fallback audio is passed here, unlike in save_note: the most recent recording has nothing
  // to do with an older note being edited.
  if (Result<> saved = save_note_file(*dir, note, std::nullopt); !saved) {
    return fail(std::move(saved.error()));
  }
  return note;
}

// The blocking steps of the edit as named jobs: g++ 12 can copy a closure written inside a
// coroutine bitwise.
struct FindNote {
  explicit FindNote(std::string id_value) : id(std::move(id_value)) {}
  Result<NotePayload> operator()() const { return find_note(id); }
  std::string id;
};

struct StoreNoteEdit {
  StoreNoteEdit(std::string id_value, std::string edited_value)
      : id(std::move(id_value)), edited(std::move(edited_value)) {}
  Result<NotePayload> operator()() const { return store_note_edit(id, edited); }
  std::string id;
  std::string edited;
};

// Both outcomes of edit_note_with_vocabulary share this shape; an unchanged text passes an empty
// LearnedTerms, so the page can read the same keys.
nlohmann::ordered_json edit_answer(const NotePayload& note, const LearnedTerms& terms) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["note"] = note_json(note);
  out["candidate_vocabulary"] = terms.candidates;
  out["added_vocabulary"] = terms.added;
  return out;
}

// Runs a note job on the blocking pool and folds the two layers of result into one, so callers see
// a single error whether the pool or the job failed.
template <class Job>
asio::awaitable<Result<NotePayload>> blocking_note(Job job) {
  Result<Result<NotePayload>> done = co_await runtime::run_blocking(std::move(job));
  if (!done) co_return fail(std::move(done.error()));
  co_return std::move(*done);
}

// The note's original text comes from the page; the note itself is read only once the
// vocabulary has been asked, so a missing note is found out last.
asio::awaitable<CommandAnswer> edit_note_with_vocabulary(AsyncCommandCall call) {
  const std::string id = call.args.get<std::string>("noteId");
  const std::string original = call.args.get<std::string>("originalText");
  // The trimmed text is what gets compared, learned from and stored, so surrounding whitespace
  // does not reach the note.
  const std::string edited(unicode::trim(call.args.get<std::string>("editedText")));
  if (edited.empty()) co_return commands::error_answer("Edited text is empty");
  // A change in surrounding whitespace alone, such as "Hello " to "Hello", is no edit: the note is
  // read for the answer but not written, its update time stays, and the vocabulary is not asked.
  if (unicode::trim(original) == edited) {
    Result<NotePayload> note = co_await blocking_note(FindNote(id));
    if (!note) co_return commands::error_answer(note.error());
    co_return commands::value_answer(edit_answer(*note, LearnedTerms{}));
  }
  LearningLog where(kNotesCommandsTarget, "Notes", "note=" + id);
  LearnedTerms terms = co_await learn_from_edit(std::move(where), original, edited);
  // Runs after the learning has finished. If the note is missing or cannot be saved, the page gets
  // just the error, without the terms found above.
  Result<NotePayload> note = co_await blocking_note(StoreNoteEdit(id, edited));
  if (!note) co_return commands::error_answer(note.error());
  log::info(kNotesCommandsTarget, "✅ [Notes] Note " + id +
                                      " edited with vocabulary learning, candidates: " +
                                      debug_list(terms.candidates) +
                                      ", added: " + debug_list(terms.added));
  co_return commands::value_answer(edit_answer(*note, terms));
}

// Wraps a ready answer for the plain functions below, which have to return an awaitable even when
// they fail early. The answer is taken by value because the coroutine body starts only when it is
// awaited.
asio::awaitable<CommandAnswer> answered(CommandAnswer answer) { co_return answer; }

asio::awaitable<CommandAnswer> save_note_text(AsyncCommandCall call) {
  Result<NotePayload> note = commands::record_argument<NotePayload>(call.args, "note", call.name);
  if (!note) return answered(commands::error_answer(note.error()));
  // The closure is written in a plain function, not a coroutine, so the g++ 12 problem that led to
  // FindNote does not arise. It is not mutable either, so save_note gets a copy of the captured
  // note.
  auto job = [note = std::move(*note)] { return save_note(note); };
  return blocking_answer(std::move(job));
}

asio::awaitable<CommandAnswer> migrate_local_notes(AsyncCommandCall call) {
  // The whole list is decoded before the job starts, so an argument that does not decode is
  // refused before a file is written.
  Result<std::vector<NotePayload>> notes =
      commands::record_argument<std::vector<NotePayload>>(call.args, "notes", call.name);
  if (!notes) return answered(commands::error_answer(notes.error()));
  auto job = [notes = std::move(*notes)] { return migrate_notes(notes); };
  return blocking_answer(std::move(job));
}

asio::awaitable<CommandAnswer> list_notes(AsyncCommandCall) {
  auto job = [] { return list_all_notes(); };
  return blocking_answer(std::move(job));
}

asio::awaitable<CommandAnswer> delete_note(AsyncCommandCall call) {
  const std::string id = call.args.get<std::string>("noteId");
  auto job = [id] { return delete_one_note(id); };
  return blocking_answer(std::move(job));
}

}  // namespace

void register_notes_commands() {
  // The static table outlives this call. The name strings are what the page calls by, so renaming
  // a function leaves the command as it is.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "save_note_text", .async_body = &save_note_text},
      {.name = "migrate_local_notes", .async_body = &migrate_local_notes},
      {.name = "list_notes", .async_body = &list_notes},
      {.name = "delete_note", .async_body = &delete_note},
      {.name = "edit_note_with_vocabulary", .async_body = &edit_note_with_vocabulary},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::history

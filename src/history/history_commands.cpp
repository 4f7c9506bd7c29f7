/*
 * Carries out the front end's history commands: settings, paging, statistics, audio, export,
 * import and deletion. A command body copies its arguments into a job and hands that to
 * blocking_answer; most jobs call a function ending in _locked, which obtains the installed
 * history manager first and works on the stored weeks through it. Failures travel back as error
 * answers rather than exceptions thrown by these functions. Operations that change many records
 * load the full list, alter it in memory and save it whole, while deleting one record rewrites
 * single week files. The table at the end binds command names to bodies.
 */
#include "history/history_commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ranges>
#include <set>
#include <string>
#include <unordered_set>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "history/audio_files.hpp"
#include "history/command_support.hpp"
#include "history/history_recording.hpp"
#include "history/history_settings.hpp"
#include "history/record_operations.hpp"
#include "history/week_files.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "transcription/transcription_system.hpp"
#include "unicode/text.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// Shows the pattern the other _locked functions follow: the lock result stays in a local until the
// return, so the manager reached through `second` is used only while that result is alive. Don't
// let a reference to the manager outlive it.
CommandAnswer get_settings_locked() {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  Result<HistorySettings> settings = load_history_settings(*locked->second);
  if (!settings) return commands::error_answer(settings.error());
  return commands::value_answer(settings_json(*settings));
}

// Writes the settings first and then applies their retention rules to the records already stored,
// so a stricter choice takes effect on saving. An error from the second save therefore doesn't
// mean the settings were left unwritten.
CommandAnswer save_settings_locked(const HistorySettings& settings) {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  const HistoryManager& manager = *locked->second;
  if (Result<> written = write_history_settings(manager, settings); !written) {
    return commands::error_answer(written.error());
  }
  Result<std::vector<HistoryRecord>> records = load_all_history_records(manager);
  // When the records can't be loaded, pruning is skipped and the command still succeeds, because
  // the settings themselves are stored. Nothing is saved in that case, so the history isn't
  // replaced by an incomplete list.
  if (records) {
    apply_history_retention(*manager.hosts, *records, settings, history_now());
    if (Result<> saved = save_history_records(*manager.hosts, std::move(*records)); !saved) {
      return commands::error_answer(saved.error());
    }
  }
  return commands::null_answer();
}

// Clamps instead of wrapping where size_t is narrower than 64 bits. With a 32-bit size_t,
// 4294967301 would wrap to 5, but here becomes 4294967295; with a 64-bit one the value passes
// unchanged.
std::size_t saturated_size(std::uint64_t value) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(value, SIZE_MAX));
}

// The `limit` newest records after skipping the `offset` newest: the page's "load more" asks for
// the next page only, so a long scroll costs each record once in the answer.
CommandAnswer recent_records_locked(std::size_t limit, std::size_t offset) {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  // The page loader takes the offset before the limit, the reverse of this function's own order.
  // Both are size_t, so the compiler won't notice a swap. A limit of 50 with an offset of 100 asks
  // for the 101st to the 150th newest record.
  Result<std::vector<HistoryRecord>> records = load_history_page(*locked->second, offset, limit);
  if (!records) return commands::error_answer(records.error());
  return commands::value_answer(records_json(*records));
}

// Asks for a list of one. An empty history is a normal outcome and gives null, so that the caller
// can tell it from a failed load.
CommandAnswer last_record_locked() {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  Result<std::vector<HistoryRecord>> records = load_recent_history_records(*locked->second, 1);
  if (!records) return commands::error_answer(records.error());
  if (records->empty()) return commands::null_answer();
  return commands::value_answer(record_json(records->front()));
}

// Summed from the week summaries: no record is parsed for a week the store has seen unchanged.
CommandAnswer statistics_locked() {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  Result<std::vector<SharedSummary>> weeks = load_history_summaries(*locked->second);
  if (!weeks) return commands::error_answer(weeks.error());
  std::uint64_t total = 0;
  std::uint64_t duration = 0;
  std::uint64_t recent = 0;
  std::map<std::string, std::uint64_t> languages;
  std::map<std::string, std::uint64_t> models;
  // A sliding window of 7 times 24 hours back from now, not a calendar week. A record exactly on
  // the boundary still counts, as the comparison below is >=.
  const Timestamp week_ago = history_now() - std::chrono::seconds(7 * kSecondsPerDay);
  for (const SharedSummary& week : *weeks) {
    total += week->size();
    duration += week->duration_ms;
    for (const auto& [language, count] : week->languages) languages[language] += count;
    for (const auto& [model, count] : week->models) models[model] += count;
    // The single times are compared because the boundary usually falls inside a stored week, so
    // that week's total can't be added as a whole.
    recent += static_cast<std::uint64_t>(
        std::ranges::count_if(week->times, [&](Timestamp time) { return time >= week_ago; }));
  }
  nlohmann::ordered_json stats = nlohmann::ordered_json::object();
  stats["total_records"] = total;
  // An empty history answers with total_records alone, so a reader must treat the other fields as
  // optional.
  if (total == 0) return commands::value_answer(stats);
  stats["total_duration_ms"] = duration;
  stats["language_distribution"] = languages;
  stats["model_distribution"] = models;
  stats["recent_week_count"] = recent;
  return commands::value_answer(stats);
}

// Takes no manager lock itself: it needs only the hosts, to resolve the path, and then the file.
// The answer is a JSON array with one number for each byte of the file.
CommandAnswer read_audio(const std::string& path) {
  log::info(kHistoryCommandsTarget, "🎵 Reading audio file: " + path);
  const std::optional<fs::path> file = history_audio_file(*history_hosts(), path);
  // This initial failure stands when the path doesn't resolve to a history audio file, so that
  // case reads like a missing file in the answer.
  Result<std::string> bytes = fail("No such file or directory");
  if (file) bytes = os::read_file(*file, transcription::kMaxRecordingAudioBytes);
  if (!bytes) {
    return commands::error_answer("Failed to read audio file '" + path + "': " + bytes.error());
  }
  log::info(kHistoryCommandsTarget,
            "🎵 Successfully read " + std::to_string(bytes->size()) + " bytes");
  // Written by hand: a JSON library array of this size would cost more than the file.
  std::string out;
  // A byte needs at most three digits and a comma, hence 4 per byte, plus 2 for the brackets. The
  // bytes 0 and 255 reserve 10 characters and produce "[0,255]", which is 7, so the string doesn't
  // grow again while it is filled.
  out.reserve(bytes->size() * 4 + 2);
  out += '[';
  // Three digits and the terminating null that snprintf writes.
  char digits[4];
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    if (i != 0) out += ',';
    // The cast through unsigned char keeps the value within 0 to 255. Where char is signed, the
    // byte 0xFF would otherwise become 4294967295, which is too long for the buffer, and the
    // returned length would exceed what was written.
    const int length =
        std::snprintf(digits, sizeof digits, "%u",
                      static_cast<unsigned>(static_cast<unsigned char>((*bytes)[i])));
    out.append(digits, static_cast<std::size_t>(length));
  }
  out += ']';
  return CommandAnswer{.ok = true, .json = std::move(out)};
}

// Cuts the text by position: characters 0 to 9 are the date, 10 is the T, and 11 to 15 are the
// hour and minute. It relies on this fixed layout; substr throws when the text is shorter than the
// start position.
std::string markdown_date(Timestamp time) {
  const std::string full = format_timestamp(time);  // YYYY-MM-DDTHH:MM:SS...
  return full.substr(0, 10) + " " + full.substr(11, 5);
}

// Joins the records from oldest to newest. Only the format "md" adds dates and rules; any other
// value gives plain text. The records are taken by value, so sorting doesn't disturb the caller's
// list.
std::string export_text(std::vector<HistoryRecord> records, const std::string& format) {
  // Stable, so records with equal timestamps keep the order in which they were loaded.
  std::ranges::stable_sort(records, [](const HistoryRecord& a, const HistoryRecord& b) {
    return a.timestamp < b.timestamp;
  });
  const bool markdown = format == "md";
  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The separator goes before all records but the first, so two plain texts A and B give A, a
    // blank line and B, with nothing trailing.
    if (i != 0) out += markdown ? "\n\n---\n\n" : "\n\n";
    if (markdown) out += "**" + markdown_date(records[i].timestamp) + "**\n\n";
    out += unicode::trim(records[i].text);
  }
  return out;
}

CommandAnswer export_to_file_locked(const std::string& file_path, const std::string& format) {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  Result<std::vector<HistoryRecord>> records = load_all_history_records(*locked->second);
  if (!records) return commands::error_answer(records.error());
  // Refused before the target is touched, so an empty history doesn't overwrite a file the user
  // already has there.
  if (records->empty()) return commands::error_answer("No records to export");
  // Taken now because the records are moved into export_text below.
  const std::size_t count = records->size();
  if (Result<> written = write_user_file(file_path, export_text(std::move(*records), format));
      !written) {
    return commands::error_answer(written.error());
  }
  log::info(kHistoryCommandsTarget, "📤 [History] Exported " + std::to_string(count) +
                                        " records to " + file_path + " (format=" + format + ")");
  return commands::value_answer(count);
}

// Adds records to the text one week at a time, so the full history never has to sit in memory as
// one vector of records. If a week fails, the text gathered so far is dropped and the error is
// answered. Unlike the file export, it doesn't refuse an empty history.
CommandAnswer export_json_locked() {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  RecordArrayText text;
  Result<std::size_t> weeks = visit_history_weeks(*locked->second, [&](const auto& week) {
    for (const HistoryRecord& record : week) text.add(record);
  });
  if (!weeks) return commands::error_answer(weeks.error());
  return commands::string_to_json_response(std::move(text).finish());
}

CommandAnswer export_audio_locked(const std::string& record_id, const std::string& target) {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  const HistoryManager& manager = *locked->second;
  Result<std::optional<HistoryRecord>> found = find_history_record(manager, record_id);
  if (!found) return commands::error_answer(found.error());
  // Two layers: the outer result fails when the lookup itself did, while an empty inner value
  // means that the lookup worked and no record has this id.
  if (!*found) return commands::error_answer("Record " + record_id + " not found");
  const std::optional<std::string>& audio = (*found)->audio_path;
  if (!audio) return commands::error_answer("No audio available for this record");
  // The stored path is resolved before copying; one that yields no file is reported apart from a
  // record that never had audio.
  const std::optional<fs::path> source = history_audio_file(*manager.hosts, *audio);
  if (!source) return commands::error_answer("Audio file not found at " + *audio);
  return commands::to_answer(copy_to_user_file(*source, target));
}

// Refuses records that would land in a week file no listing reads.
Result<> check_import_weeks(const std::vector<HistoryRecord>& records) {
  for (const HistoryRecord& record : records) {
    // A round trip: the file name made from the timestamp must parse as a week file name again.
    // The first record that fails ends the check, so the import is refused as a whole and not in
    // part.
    if (!parse_week_file_name(week_file_name(record.timestamp))) {
      return fail("record `" + record.id + "` is dated " + format_timestamp(record.timestamp) +
                  ", outside the years 1970 to 2100");
    }
  }
  return {};
}

// Parses and checks the document before loading the store, merges by id, applies retention to the
// merged list and saves it. Nothing is written until that last step, so an earlier error leaves
// the history as it was.
CommandAnswer import_json_locked(const std::string& data) {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  const HistoryManager& manager = *locked->second;
  Result<std::vector<HistoryRecord>> imported = parse_records(data);
  if (imported) {
    // Turns the parsed list into a failure, so a date out of range is reported through the same
    // message as malformed JSON.
    if (Result<> weeks = check_import_weeks(*imported); !weeks) imported = fail(weeks.error());
  }
  if (!imported) return commands::error_answer("Failed to parse JSON data: " + imported.error());
  Result<std::vector<HistoryRecord>> records = load_all_history_records(manager);
  // Must stop here: the save below takes the complete list, just as clear_all_locked saves an
  // empty one to empty the history. Going on without the stored records would drop them.
  if (!records) return commands::error_answer(records.error());
  // Counts the records in the document, not those added. With a stored and a, b, b imported, only
  // one b is added, yet the answer is 3.
  const std::size_t count = imported->size();
  // By id: a record already stored (or earlier in the document) is not added again, so an
  // import that was cut short, or sent twice, can be run again without duplicating records.
  std::unordered_set<std::string> ids;
  ids.reserve(records->size() + count);
  for (const HistoryRecord& record : *records) ids.insert(record.id);
  records->reserve(records->size() + count);
  for (HistoryRecord& record : *imported) {
    // The insert reports true only for an id not seen before, and the record is moved only then. A
    // stored record thus wins over an imported one with the same id.
    if (ids.insert(record.id).second) records->push_back(std::move(record));
  }
  Result<HistorySettings> settings = load_history_settings(manager);
  // Retention runs over old and new records together, so imported ones may be pruned at once.
  // Settings that can't be loaded don't stop the import; default ones are used instead.
  apply_history_retention(*manager.hosts, *records, settings ? *settings : HistorySettings{},
                          history_now());
  if (Result<> saved = save_history_records(*manager.hosts, std::move(*records)); !saved) {
    return commands::error_answer(saved.error());
  }
  return commands::value_answer(count);
}

// Rewrites only the weeks that held the record.
CommandAnswer delete_record_locked(const std::string& record_id) {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  const HistoryManager& manager = *locked->second;
  // The listed weeks are candidates only, so one of them may turn out not to hold the record;
  // erasing from it then returns an empty list.
  Result<std::vector<std::string>> weeks = weeks_that_may_hold(manager, RecordKey::Id, record_id);
  if (!weeks) return commands::bool_answer(false);
  std::vector<std::string> audio;
  bool deleted = false;
  const auto named = [&](const HistoryRecord& record) { return record.id == record_id; };
  for (const std::string& name : *weeks) {
    // Checked before the rewrite, so a week that can't be viewed is answered with false, while a
    // failure to erase is answered as an error.
    if (!view_week_file(*manager.hosts, name)) return commands::bool_answer(false);
    Result<std::vector<HistoryRecord>> taken = erase_from_week_file(*manager.hosts, name, named);
    if (!taken) return commands::error_answer(taken.error());
    for (const HistoryRecord& record : *taken) {
      // The paths are only collected here. Deleting the files waits until all the weeks are
      // rewritten, when the remaining records show which files are still named.
      if (record.audio_path) audio.push_back(*record.audio_path);
    }
    // Once true it stays true, since a later candidate week may return nothing.
    deleted = deleted || !taken->empty();
  }
  if (!deleted) return commands::bool_answer(false);
  if (audio.empty()) return commands::bool_answer(true);
  // Without the paths the other records name, every audio file stays.
  if (Result<std::set<std::string>> still_named = stored_audio_paths(manager)) {
    // The set was read after the erasure, so it no longer reflects the deleted record. If another
    // record names the same file, its path is still in the set passed along with each deletion.
    for (const std::string& path : audio) {
      delete_history_audio_file(*manager.hosts, path, *still_named);
    }
  }
  return commands::bool_answer(true);
}

CommandAnswer clear_all_locked() {
  auto locked = lock_installed_history_manager();
  if (!locked) return commands::error_answer(locked.error());
  const HistoryManager& manager = *locked->second;
  // The audio goes first because the paths are known only from the records, which the final save
  // removes. If the records can't be loaded, the audio files are left and the history is still
  // emptied.
  if (Result<std::vector<HistoryRecord>> records = load_all_history_records(manager)) {
    for (const HistoryRecord& record : *records) {
      // No set of names still in use is passed, unlike in delete_record_locked, because all the
      // records are about to go.
      if (record.audio_path) delete_history_audio_file(*manager.hosts, *record.audio_path);
    }
  }
  return commands::to_answer(save_history_records(*manager.hosts, {}));
}

// The bodies below are plain functions that hand their locked work to the blocking pool: no
// coroutine frame holds the closures (g++ 12 can copy a closure bitwise across a co_await).
boost::asio::awaitable<CommandAnswer> answer_now(CommandAnswer answer) {
  // Wraps an answer that is already known in an awaitable, so a plain function can return early
  // with an error. The parameter is taken by value and so lives in the coroutine frame until it is
  // awaited.
  co_return answer;
}

boost::asio::awaitable<CommandAnswer> get_history_settings(AsyncCommandCall) {
  auto job = [] { return get_settings_locked(); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> save_history_settings(AsyncCommandCall call) {
  Result<HistorySettings> settings =
      commands::record_argument<HistorySettings>(call.args, "settings", call.name);
  // Settings that don't parse are answered right away, without sending a job to the blocking pool.
  if (!settings) return answer_now(commands::error_answer(settings.error()));
  const HistorySettings chosen = *settings;
  auto job = [chosen] { return save_settings_locked(chosen); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_history_records(AsyncCommandCall call) {
  // Without arguments the page is the 50 newest records. The values are read as 64-bit numbers and
  // then clamped, so a huge limit means "as many as possible" and doesn't wrap to a small one.
  const std::size_t limit = saturated_size(call.args.optional<std::uint64_t>("limit").value_or(50));
  const std::size_t offset =
      saturated_size(call.args.optional<std::uint64_t>("offset").value_or(0));
  auto job = [limit, offset] { return recent_records_locked(limit, offset); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_last_successful_record(AsyncCommandCall) {
  auto job = [] { return last_record_locked(); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_history_statistics(AsyncCommandCall) {
  auto job = [] { return statistics_locked(); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> read_history_audio(AsyncCommandCall call) {
  // Copied out of `call` because that parameter ends when this plain function returns, while the
  // job runs later. A job that captured `call` by reference would be left dangling; the same holds
  // for the other bodies.
  const std::string path = call.args.get<std::string>("audioPath");
  auto job = [path] { return read_audio(path); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> export_history_to_file(AsyncCommandCall call) {
  const std::string path = call.args.get<std::string>("filePath");
  const std::string format = call.args.get<std::string>("format");
  auto job = [path, format] { return export_to_file_locked(path, format); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> export_history_json(AsyncCommandCall) {
  auto job = [] { return export_json_locked(); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> export_history_audio(AsyncCommandCall call) {
  const std::string id = call.args.get<std::string>("recordId");
  const std::string target = call.args.get<std::string>("targetPath");
  auto job = [id, target] { return export_audio_locked(id, target); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> import_history_json(AsyncCommandCall call) {
  // The init-capture makes `data` a non-const member, so moving the job moves the document text.
  // Capturing a const local by name, as the bodies with short strings do, would copy it on each
  // move, which matters for a large import.
  auto job = [data = call.args.get<std::string>("jsonData")] { return import_json_locked(data); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> delete_history_record(AsyncCommandCall call) {
  const std::string id = call.args.get<std::string>("recordId");
  auto job = [id] { return delete_record_locked(id); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> clear_all_history(AsyncCommandCall) {
  auto job = [] { return clear_all_locked(); };
  return blocking_answer(std::move(job));
}

boost::asio::awaitable<CommandAnswer> add_test_history_record(AsyncCommandCall call) {
  // Filled from the arguments alone, with the segment count fixed at 1, and stored through
  // record_transcription_in_history rather than by a write of its own.
  transcription::HistoryEntry entry;
  entry.text = call.args.get<std::string>("text");
  entry.duration_ms = call.args.get<std::uint64_t>("durationMs");
  entry.language = call.args.get<std::string>("language");
  entry.model = call.args.get<std::string>("model");
  entry.segments = 1;
  auto job = [entry] { return commands::to_answer(record_transcription_in_history(entry)); };
  return blocking_answer(std::move(job));
}

}  // namespace

void register_history_commands() {
  // Static, so the table outlives the call whatever the registration keeps of it. The names are
  // the strings the bodies are registered under, so renaming a function doesn't change its
  // command, but changing a string does.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_history_settings", .async_body = &get_history_settings},
      {.name = "save_history_settings", .async_body = &save_history_settings},
      {.name = "get_history_records", .async_body = &get_history_records},
      {.name = "get_last_successful_record", .async_body = &get_last_successful_record},
      {.name = "get_history_statistics", .async_body = &get_history_statistics},
      {.name = "read_history_audio", .async_body = &read_history_audio},
      {.name = "export_history_to_file", .async_body = &export_history_to_file},
      {.name = "export_history_json", .async_body = &export_history_json},
      {.name = "export_history_audio", .async_body = &export_history_audio},
      {.name = "import_history_json", .async_body = &import_history_json},
      {.name = "delete_history_record", .async_body = &delete_history_record},
      {.name = "clear_all_history", .async_body = &clear_all_history},
      {.name = "add_test_history_record", .async_body = &add_test_history_record},
  });
  commands::register_command_bodies(kBodies);
  // The commands that edit records are registered by their own function; calling it here means one
  // call at startup covers both groups.
  register_record_edit_commands();
}

}  // namespace murmurpad::history

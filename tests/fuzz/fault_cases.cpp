/*
 * Puts saved data at risk, by bursts of saves, by a run cut short and by damaged files, and counts
 * what was tried, what failed and what was lost. Three cases send request lines to driver runs
 * that share a home, and judge the outcome by a later run there, so that the answers show what the
 * earlier one left behind. The .env case instead works on the environment of this process and must
 * restore it before the next case starts its drivers. The public function at the end runs these
 * cases one after another, then the two dictation cases, and collects their figures in that order.
 */
#include "fault_cases.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/startup/dotenv.hpp"
#include "dictation_fault_cases.hpp"
#include "os/env.hpp"

namespace murmurpad::fuzz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Private like the files of the back end, so that the privacy count sees only what it makes.
void write_bytes(const fs::path& path, const std::string& bytes) {
  // Missing folders further up are created too, but only the direct parent is narrowed to its
  // owner.
  fs::create_directories(path.parent_path());
  fs::permissions(path.parent_path(), fs::perms::owner_all);
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before the mode changes.
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// A file that cannot be opened reads as an empty string, so it differs from whatever non-empty
// bytes a caller expects.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Null stands both for a request without an answer and for one whose answer has no "ok"; an "ok"
// that holds a JSON null still counts as success. The pointer leads into `run`, so that Run must
// outlive it.
const json* ok_of(const Run& run, const std::string& id) {
  const auto found = run.by_id.find(id);
  if (found == run.by_id.end() || !found->second.contains("ok")) return nullptr;
  return &found->second["ok"];
}

// ---- ordered saves ----------------------------------------------------------------------------

struct Store {
  const char* name;
  std::function<json(int n)> save;  // {"cmd", "args"} of the save of value n
  const char* read;
  json read_args;
  // Picks the saved value out of the answer to `read`, in the same JSON shape that `value` gives,
  // because the two are compared directly.
  std::function<json(const json& answer)> stored;
  // What the store must hold when the save of n was the last one.
  std::function<json(int n)> value;
};

// Sends a burst of saves for all stores to one driver run and reads each store in a second run. A
// store is lost when it holds anything but the value of its last save, as it would if an earlier
// save had overtaken a later one.
CaseFigures ordered_saves(const Options& options) {
  const auto start = Clock::now();
  CaseFigures figures("ordered saves");
  const Home home("ordered-saves");
  const Run styles = run_driver(options, home, request_line(1, "get_all_styles", json::object()),
                                std::chrono::minutes(1));
  const json* listed = ok_of(styles, "1");
  const json style = listed && listed->is_array() && !listed->empty() ? (*listed)[0] : json();
  const std::string style_id = style.is_object() ? style.value("id", "") : "";
  // An answer that is no array, an unknown id and a missing field all end as JSON null, which
  // equals none of the expected strings and so counts as lost.
  const auto find_in = [](const json& list, const std::string& id, const char* field) {
    for (const json& item : list.is_array() ? list : json::array()) {
      if (item.is_object() && item.value("id", "") == id) return item.value(field, json());
    }
    return json();
  };
  const std::vector<Store> stores = {
      {"vocabulary",
       [](int n) {
         return json{{"save_vocabulary", {{"vocabulary", "w" + std::to_string(n)}}}};
       },
       "get_vocabulary", json::object(), [](const json& a) { return a; },
       [](int n) { return json("w" + std::to_string(n)); }},
      {"text replacements",
       [](int n) {
         return json{
             {"save_text_replacements", {{"replacements", {"a" + std::to_string(n) + " -> b"}}}}};
       },
       "get_text_replacements", json::object(), [](const json& a) { return a; },
       [](int n) { return json::array({"a" + std::to_string(n) + " -> b"}); }},
      {"boolean setting",
       [](int n) {
         // The value flips with n: round 0 ends with n = 49, which stores true, while the save
         // before it stores false.
         return json{{"save_boolean_setting",
                      {{"settingName", "punctuation_master"}, {"value", n % 2 == 1}}}};
       },
       "get_boolean_setting",
       {{"settingName", "punctuation_master"}},
       [](const json& a) { return a; },
       [](int n) { return json(n % 2 == 1); }},
      {"note",
       [](int n) {
         // The id stays the same, so all saves of the burst address one note.
         return json{
             {"save_note_text", {{"note", {{"id", "n1"}, {"text", "t" + std::to_string(n)}}}}}};
       },
       "list_notes", json::object(), [&](const json& a) { return find_in(a, "n1", "text"); },
       [](int n) { return json("t" + std::to_string(n)); }},
      {"style",
       [&](int n) {
         // Starts from the style as it was listed before the first burst and changes nothing but
         // its name.
         json changed = style;
         changed["name"] = "s" + std::to_string(n);
         return json{{"save_style", {{"style", changed}}}};
       },
       "get_all_styles", json::object(),
       [&](const json& a) { return find_in(a, style_id, "name"); },
       [](int n) { return json("s" + std::to_string(n)); }},
      {"polishing prompt",
       [](int n) {
         return json{{"save_ai_polishing_prompt", {{"prompt", "p" + std::to_string(n)}}}};
       },
       "get_ai_polishing_settings", json::object(),
       [](const json& a) { return a.is_object() ? a.value("prompt", json()) : json(); },
       [](int n) { return json("p" + std::to_string(n)); }},
      {"history settings",
       [](int n) {
         return json{{"save_history_settings",
                      {{"settings", {{"retention_days", 30}, {"max_records", 100 + n}}}}}};
       },
       "get_history_settings", json::object(),
       [](const json& a) { return a.is_object() ? a.value("max_records", json()) : json(); },
       [](int n) { return json(100 + n); }},
  };
  constexpr int kBurst = 50;
  for (int round = 0; round < options.rounds; ++round) {
    std::string input;
    int id = 1;
    // The range moves up by one each round, so the final value is new: round 0 ends on 49 and
    // round 1 on 50. A value left over from the round before therefore cannot pass for the new
    // one.
    for (int n = round; n < round + kBurst; ++n) {
      // The stores take turns within each n, so with seven stores a burst makes 350 requests, and
      // `id` ends at 351, one past the last.
      for (const Store& store : stores) {
        const json save = store.save(n);
        // The save is an object with a single member: its key is the command, its value the
        // arguments.
        input += request_line(id++, save.begin().key(), save.begin().value());
      }
    }
    const Run saved = run_driver(options, home, input, std::chrono::minutes(3));
    for (int answered = 1; answered < id; ++answered) {
      if (!ok_of(saved, std::to_string(answered))) ++figures.failed;
    }
    std::string reads;
    for (std::size_t i = 0; i < stores.size(); ++i) {
      reads += request_line(static_cast<int>(i) + 1, stores[i].read, stores[i].read_args);
    }
    const Run read = run_driver(options, home, reads, std::chrono::minutes(1));
    for (std::size_t i = 0; i < stores.size(); ++i) {
      ++figures.tried;
      const json* answer = ok_of(read, std::to_string(i + 1));
      // The placeholder matches no store's value, so an unanswered read counts as lost and shows
      // up as such in the note.
      const json found = answer ? stores[i].stored(*answer) : json("<no answer>");
      if (found != stores[i].value(round + kBurst - 1)) {
        ++figures.lost;
        figures.notes.push_back(std::string(stores[i].name) + " read " + found.dump());
      }
    }
  }
  figures.elapsed = Clock::now() - start;
  return figures;
}

// ---- .env names -------------------------------------------------------------------------------

CaseFigures dotenv_names() {
  const auto start = Clock::now();
  CaseFigures figures(".env names");
  // The .env lies two levels above the folder given to load_dotenv, so a name not yet set can
  // arrive only if the parent folders are searched.
  const fs::path dir = g_root / "dotenv" / "a" / "b";
  // Each level is named so that each gets its own mode; creating just the innermost would leave
  // the outer two with the default one.
  for (const fs::path& folder : {g_root / "dotenv", g_root / "dotenv" / "a", dir}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
  }
  const std::vector<std::string> refused = {"SSLKEYLOGFILE",
                                            "OPENSSL_CONF",
                                            "GIO_EXTRA_MODULES",
                                            "GTK_MODULES",
                                            "PULSE_SERVER",
                                            "MURMURPAD_QA_PANIC",
                                            "MURMURPAD_GROQ_BASE_URL",
                                            "MURMUR_PAD_TEST_CONFIG_DIR"};
  const std::vector<std::string> supplied = {"GROQ_KEY", "SONIOX_API_KEY", "MURMURPAD_LOG_LEVEL"};
  std::string file;
  for (const std::string& name : refused)
    file += name + "=" + (g_root / "elsewhere").string() + "\n";
  for (const std::string& name : supplied) file += name + "=from-dotenv\n";
  write_bytes(g_root / "dotenv" / ".env", file);
  // Has to be gathered before the load, since afterwards a variable from the file looks like one
  // that was there all along. Variables set beforehand stay out of the list and survive the
  // clean-up.
  std::vector<std::string> unset;
  for (const std::string& name : refused) {
    if (!os::env_raw(name.c_str())) unset.push_back(name);
  }
  for (const std::string& name : supplied) {
    if (!os::env_raw(name.c_str())) unset.push_back(name);
  }
  (void)app::load_dotenv(dir);
  for (const std::string& name : refused) {
    ++figures.tried;
    // Compares the value, not mere presence: a refused name may already be set in this process,
    // and only the file's value shows that the file set it.
    if (os::env_raw(name.c_str()) == (g_root / "elsewhere").string()) {
      ++figures.failed;
      figures.notes.push_back("set from .env: " + name);
    }
  }
  for (const std::string& name : supplied) {
    ++figures.tried;
    // Presence is enough here, as a variable set before the load may hold something other than the
    // file's value.
    if (!os::env_raw(name.c_str())) {
      ++figures.lost;
      figures.notes.push_back("not supplied: " + name);
    }
  }
  // The variables this run set are taken back: the drivers after it get their own.
  for (const std::string& name : unset) ::unsetenv(name.c_str());
  figures.elapsed = Clock::now() - start;
  return figures;
}

// ---- kills during an import -------------------------------------------------------------------

CaseFigures killed_imports(const Options& options) {
  // Times a whole import, repeats it from an empty history under a shorter limit, then imports the
  // same records once more. After that retry each record must be there exactly once, whatever the
  // cut run had already stored.
  const auto start = Clock::now();
  CaseFigures figures("kills during an import");
  std::mt19937_64 rng(options.seed + 68);
  constexpr int kRecords = 5000;
  json records = json::array();
  for (int n = 0; n < kRecords; ++n) {
    // Days stay within 1 to 28, so they exist in every month. Record 30 gets day 3, month 2,
    // minute 0 and second 30: 2025-02-03T10:00:30Z. No two of the 5000 records share a stamp.
    const int day = 1 + n % 28;
    const int month = 1 + (n / 28) % 12;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2025-%02d-%02dT10:%02d:%02dZ", month, day, (n / 60) % 60,
                  n % 60);
    records.push_back({{"id", "r" + std::to_string(n)}, {"timestamp", stamp}, {"text", "t"}});
  }
  // Both limits lie far above the age and number of the records, so that a missing record cannot
  // be put down to retention.
  const std::string settings =
      request_line(1, "save_history_settings",
                   {{"settings", {{"retention_days", 4000000000u}, {"max_records", 1000000}}}});
  const std::string import = request_line(2, "import_history_json", {{"jsonData", records.dump()}});
  // At least one round runs, even when the options ask for none.
  const int rounds = std::max(1, options.rounds);
  for (int round = 0; round < rounds; ++round) {
    const Home home("import-" + std::to_string(round));
    (void)run_driver(options, home, settings, std::chrono::minutes(1));
    const Run timed = run_driver(options, home, import, std::chrono::minutes(3));
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(timed.elapsed);
    // Only the history goes; the settings saved above must still hold for the two imports that
    // follow.
    fs::remove_all(home.data_dir() / "history");
    ++figures.tried;
    // Falls between a third and five sixths of the measured time: an import of 900 ms gets 300 ms
    // plus 0 to 450 ms. The added 1 keeps the divisor from being zero when the measured time is
    // below 2 ms.
    const auto limit = std::chrono::milliseconds(
        whole.count() / 3 +
        static_cast<long>(rng() % static_cast<std::uint64_t>(whole.count() / 2 + 1)));
    (void)run_driver(options, home, import, limit);
    const Run retried = run_driver(options, home, import, std::chrono::minutes(3));
    // A failed retry counts as failed alone; its records are not read, so the round is not also
    // counted as lost.
    if (!ok_of(retried, "2")) {
      ++figures.failed;
      continue;
    }
    const Run read =
        run_driver(options, home, request_line(1, "get_history_records", {{"limit", 1000000}}),
                   std::chrono::minutes(1));
    // A multiset keeps repeated ids, which a set would hide. Without a usable answer it stays
    // empty, and all 5000 records count as missing.
    std::multiset<std::string> ids;
    if (const json* list = ok_of(read, "1"); list && list->is_array()) {
      for (const json& record : *list) ids.insert(record.value("id", ""));
    }
    std::size_t missing = 0, twice = 0;
    for (int n = 0; n < kRecords; ++n) {
      const std::size_t count = ids.count("r" + std::to_string(n));
      missing += count == 0 ? 1 : 0;
      twice += count > 1 ? 1 : 0;
    }
    if (missing + twice > 0) {
      // Goes up once per round, however many records are affected; the note gives their numbers.
      ++figures.lost;
      figures.notes.push_back("round " + std::to_string(round) + ": " + std::to_string(missing) +
                              " records missing, " + std::to_string(twice) + " twice");
    }
  }
  figures.elapsed = Clock::now() - start;
  return figures;
}

// ---- corrupt files at start -------------------------------------------------------------------

CaseFigures corrupt_files(const Options& options) {
  // Seeds a good record and a good note, puts damaged files or folders in place of the driver's
  // own, and starts the driver again. Its requests must still succeed, the good items must still
  // be listed, and each damaged item must be found set aside unchanged.
  const auto start = Clock::now();
  CaseFigures figures("corrupt files at start");
  const Home home("corrupt");
  // A good record in a week of its own, which no damaged file may hide.
  // The settings first, in a run of their own: the import's retention pass must see them.
  (void)run_driver(
      options, home,
      request_line(1, "save_history_settings",
                   {{"settings", {{"retention_days", 4000000000u}, {"max_records", 1000}}}}),
      std::chrono::minutes(1));
  const Run seeded = run_driver(
      options, home,
      request_line(1, "get_platform", json::object()) +
          request_line(2, "import_history_json",
                       {{"jsonData",
                         R"([{"id":"good","timestamp":"2025-03-05T10:00:00Z","text":"kept"}])"}}) +
          request_line(3, "save_note_text", {{"note", {{"id", "good"}, {"text", "kept"}}}}),
      std::chrono::minutes(1));
  const fs::path data = home.data_dir();
  struct Damage {
    fs::path path;
    std::string bytes;  // empty: a folder
  };
  // The damage ranges from bytes that are not UTF-8, through broken or cut JSON, to a folder where
  // a file belongs. The good record of 5 March falls in ISO week 10, clear of the three weeks
  // damaged here.
  const std::vector<Damage> damages = {
      {data / "history" / "2025-W01.json", "[{\"id\": \xff}]"},
      {data / "history" / "2025-W02.json", "not json"},
      {data / "history" / "2025-W03.json", ""},
      {data / "voice_notes" / "latin.json", "{\"id\":\"latin\",\"text\":\"caf\xe9\"}"},
      {data / "styles" / "styles.json", "[{"},
      {data / "discovered_apps.json", "{\"/x\": 1"},
      {data / "shortcuts.json", ""},
  };
  for (const Damage& damage : damages) {
    // The seeding runs may have left a file at this path, and a folder cannot be created over it.
    fs::remove_all(damage.path);
    if (damage.bytes.empty()) {
      // The inner folder makes the damaged one non-empty, and is the mark by which it is
      // recognised later.
      fs::create_directories(damage.path / "inside");
      fs::permissions(damage.path, fs::perms::owner_all);
      fs::permissions(damage.path / "inside", fs::perms::owner_all);
    } else {
      write_bytes(damage.path, damage.bytes);
    }
  }
  // Requests 1 to 5 read, while 6 and 7 write to the history and the discovered apps, both of
  // which have damaged files.
  const Run run = run_driver(
      options, home,
      request_line(1, "get_history_records", {{"limit", 1000}}) +
          request_line(2, "list_notes", json::object()) +
          request_line(3, "get_all_styles", json::object()) +
          request_line(4, "get_discovered_apps", json::object()) +
          request_line(5, "get_shortcuts", json::object()) +
          request_line(6, "add_test_history_record",
                       {{"text", "new"}, {"durationMs", 10}, {"language", "en"}, {"model", "m"}}) +
          request_line(7, "register_discovered_app", {{"appName", "A"}, {"processPath", "/opt/a"}}),
      std::chrono::minutes(1));
  for (int id = 1; id <= 7; ++id) {
    if (!ok_of(run, std::to_string(id))) {
      ++figures.failed;
      figures.notes.push_back("request " + std::to_string(id) + " failed: " +
                              (run.by_id.contains(std::to_string(id))
                                   ? run.by_id.at(std::to_string(id)).dump()
                                   : std::string("no answer")));
    }
  }
  // A missing answer or one that is no array is treated as an empty list, so the item counts as
  // not listed.
  const auto listed = [&](const char* id, const char* field, const char* value) {
    const json* list = ok_of(run, id);
    for (const json& item : list && list->is_array() ? *list : json::array()) {
      if (item.is_object() && item.value(field, "") == value) return true;
    }
    return false;
  };
  // Seeding is checked as well: if the import itself was not accepted, the record counts as lost
  // too.
  if (!ok_of(seeded, "2") || !listed("1", "id", "good")) {
    ++figures.lost;
    figures.notes.push_back("the good history record is hidden");
  }
  if (!listed("2", "id", "good")) {
    ++figures.lost;
    figures.notes.push_back("the good note is hidden");
  }
  for (const Damage& damage : damages) {
    ++figures.tried;
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(damage.path.parent_path())) {
      const std::string name = entry.path().filename().string();
      // Looks next to the damaged path for its name with a suffix, such as "styles.json.invalid-"
      // and whatever follows.
      if (!name.starts_with(damage.path.filename().string() + ".invalid-")) continue;
      // A file must hold exactly the damaged bytes, while a folder is known by its inner folder.
      kept = damage.bytes.empty() ? fs::is_directory(entry.path() / "inside")
                                  : read_bytes(entry.path()) == damage.bytes;
    }
    if (!kept) {
      ++figures.lost;
      figures.notes.push_back("not kept aside: " + damage.path.string());
    }
  }
  figures.elapsed = Clock::now() - start;
  return figures;
}

}  // namespace

std::vector<CaseFigures> fault_cases(const Options& options) {
  std::vector<CaseFigures> all;
  all.push_back(ordered_saves(options));
  all.push_back(dotenv_names());
  all.push_back(killed_imports(options));
  all.push_back(corrupt_files(options));
  all.push_back(full_disk_dictations(options));
  all.push_back(killed_transcriptions(options));
  return all;
}

}  // namespace murmurpad::fuzz

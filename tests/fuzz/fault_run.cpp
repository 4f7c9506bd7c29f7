// fault_run: the headless back end as a hostile caller, a kill and a second process find it, with
// the figures of each part and how long it took.
//
//   fault_run --headless PATH [--requests N] [--kills N] [--rounds N] [--dictations N]
//             [--jobs N] [--seed N] [--keep DIR]
//
// 1. Malformed and mutated requests over every command of the table, in batches of a hundred
//    per process, each batch followed by a probe only a live process answers: crashed processes
//    (a signal, a failing exit or a sanitizer report), unanswered request lines, hung processes.
// 2. A driver killed with SIGKILL while it saves history records, notes, styles, word lists and
//    polishing models, and a read-back after each kill: changes answered as saved but missing or
//    older, stores that no longer read, and the ".NAME.tmp-<hex>" files left beside them (after
//    the kills, and after a fresh start once they are old enough to be removed).
// 3. Two drivers saving into one settings directory at once: the records each store lost.
// 4. Single faults (fault_cases.hpp, dictation_fault_cases.hpp): ordered saves, .env names, kills
//    during an import, corrupt files at start, a full disk during each of --dictations
//    dictations and kills during a transcription, each as tried / failed / lost.
// 5. Files and folders under every HOME used whose mode goes beyond 0600 / 0700 (autostart
//    entries aside; files at paths the requests named are listed apart).
//
// Every driver runs with a private HOME, without a display, sound server or session bus, and with
// every provider host pointed at a closed local port; the dictations' drivers have a private
// sound server and a speech service stand-in on 127.0.0.1. scripts/fault-run also runs the whole
// tool without a network. Failing batches are kept under --keep.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/argument_spec.hpp"
#include "commands/command_table.hpp"
#include "fault_cases.hpp"
#include "fault_driver.hpp"
#include "mutator.hpp"
#include "os/process.hpp"

namespace murmurpad::fuzz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- 1. malformed and mutated requests -------------------------------------------------------

json sample_text(std::string_view key, const Home& home) {
  // Leaving out the first letter matches "path" as well as names ending in "Path". The value is
  // the a.txt that hostile_requests writes before any driver runs.
  if (key.find("ath") != std::string_view::npos) return (home.path / "files" / "a.txt").string();
  if (key == "provider") return "openai";
  if (key == "language" || key == "uiLanguage" || key == "locale") return "en";
  if (key == "keys" || key == "shortcut") return "Control+Alt+K";
  if (key == "styleId") return "default";
  if (key == "endpoint") return "http://127.0.0.1:9/v1";
  return "text";
}

json sample_record(std::string_view type) {
  static const std::map<std::string_view, json> samples = {
      {"ShortcutMode", "Hold"},
      {"TriggerAction", "Record"},
      {"StyleMode", {{"type", "auto"}}},
      {"SceneType", "general"},
      {"NotePayload", {{"id", "n1"}, {"text", "a note"}}},
      {"NotePayload[]", json::array({{{"id", "n2"}, {"text", "b"}}})},
      {"TimedTranscriptionResult",
       {{"text", "t"}, {"segments", json::array({{{"start", 0}, {"end", 1}, {"text", "a"}}})}}},
      {"Style", {{"id", "custom-1"}, {"type_id", "general"}, {"name", "Mine"}}},
  };
  const auto found = samples.find(type);
  // A record type without a sample gets an empty object, so its command still has a base request
  // to vary.
  return found != samples.end() ? found->second : json::object();
}

json sample_value(const commands::ArgSpec& arg, const Home& home) {
  using commands::ArgKind;
  switch (arg.kind) {
    case ArgKind::kText:
      return sample_text(arg.key, home);
    case ArgKind::kUuid:
      return "123e4567-e89b-42d3-a456-426614174000";
    case ArgKind::kFlag:
      return true;
    case ArgKind::kU32:
    case ArgKind::kU64:
      return 3;
    case ArgKind::kF32:
    case ArgKind::kF64:
      return 0.5;
    case ArgKind::kTextList:
      return json::array({"a", "b"});
    case ArgKind::kByteList:
      return json::array({1, 2, 3});
    case ArgKind::kRecord:
      return sample_record(arg.type);
  }
  // Reached only by a kind the switch does not list. The switch has no default, which lets the
  // compiler warn when a kind is added.
  return nullptr;
}

// For example, nested('[', ']', 3) gives "[[[]]]".
std::string nested(char open, char close, int depth) {
  return std::string(static_cast<std::size_t>(depth), open) +
         std::string(static_cast<std::size_t>(depth), close);
}

// The structural variants of one command's request: missing, null and wrongly typed arguments,
// hostile texts and numbers, and arguments nested thousands of levels deep.
std::vector<std::string> structural_variants(const commands::CommandRow& row, const Home& home,
                                             int& next_id) {
  // The base holds a sample for each argument of the row. The hostile lines below change one
  // argument at a time, so the changed one is the only odd part of its request.
  json base = json::object();
  for (const commands::ArgSpec& arg : row.args)
    base[std::string(arg.key)] = sample_value(arg, home);
  const std::string name(row.command->name);
  // A command with n arguments gets 5 + 16n lines: five on the args as a whole, then fourteen
  // values and two deep nestings per argument. Two arguments make 37 lines.
  std::vector<std::string> lines;
  // The id counter belongs to the caller and runs on from command to command, so structural lines
  // that share a batch have different ids.
  const auto add = [&](const json& args) { lines.push_back(request_line(next_id++, name, args)); };
  // The plain base must stay first: hostile_requests takes the front line as the seed of this
  // command's mutations.
  add(base);
  add(json::object());
  add(nullptr);
  add(json::array());
  // Here args is absent altogether, where the lines above send it empty, null or as an array.
  lines.push_back(json{{"id", next_id++}, {"cmd", name}}.dump() + "\n");
  // The length 3 keeps the NUL byte inside its text, which would otherwise end at "a".
  // 18446744073709551615 is 2^64 - 1, too large for any signed 64-bit field. The last entry is
  // only a marker that the loop below swaps, as dump() would throw on its invalid UTF-8.
  const std::vector<json> hostile_values = {nullptr,
                                            12345,
                                            -1,
                                            "x",
                                            json::array({json::object()}),
                                            json::object({{"a", 1}}),
                                            std::string("a\0b", 3),
                                            std::string(300, 'a'),
                                            std::string(100000, 'z'),
                                            "../../outside",
                                            "",
                                            1.5e300,
                                            18446744073709551615ULL,
                                            "\xed\xa0\x80"};
  for (const commands::ArgSpec& arg : row.args) {
    for (const json& value : hostile_values) {
      json args = base;
      args[std::string(arg.key)] = value;
      // A lone surrogate cannot go through the writer: it goes into the line as written.
      if (value.is_string() && value.get<std::string>() == "\xed\xa0\x80") {
        lines.push_back("{\"id\":" + std::to_string(next_id++) + ",\"cmd\":\"" + name +
                        "\",\"args\":{\"" + std::string(arg.key) + "\":\"\\ud800\"}}\n");
        continue;
      }
      add(args);
    }
    // These lines are put together as text. Arrays can nest empty, as in [[]], but an object needs
    // a key at each level: two levels are {"a":{"a":1}}.
    for (const auto& [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
      std::string deep = open == '[' ? nested('[', ']', 5000) : "";
      if (open == '{') {
        for (int i = 0; i < 5000; ++i) deep += "{\"a\":";
        deep += "1" + std::string(5000, '}');
      }
      lines.push_back("{\"id\":" + std::to_string(next_id++) + ",\"cmd\":\"" + name +
                      "\",\"args\":{\"" + std::string(arg.key) + "\":" + deep + "}}\n");
    }
  }
  return lines;
}

// crashed and hung count processes, while unanswered counts request lines, the probe's included.
// requests leaves the probes out.
struct HostileFigures {
  std::size_t requests = 0, processes = 0, crashed = 0, unanswered = 0, hung = 0;
  Clock::duration elapsed{};
};

std::size_t request_lines(const std::string& input) {
  std::size_t count = 0;
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);) {
    // A mutated line may come down to blanks, for which no answer is expected; counting it would
    // report an unanswered request.
    if (line.find_first_not_of(" \t\r") != std::string::npos) ++count;
  }
  return count;
}

HostileFigures hostile_requests(const Options& options) {
  const auto start = Clock::now();
  // The path arguments name a file of this HOME.
  const Home sample_home("hostile-samples");
  std::ofstream(sample_home.path / "files" / "a.txt") << "some text\n";
  // The file lies under files/, where privacy() lists anything open to group or others, so it is
  // set to 0600 whatever the umask gave it.
  fs::permissions(sample_home.path / "files" / "a.txt",
                  fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::vector<std::string>> by_command;
  std::size_t structural = 0;
  int next_id = 1;
  for (const commands::CommandSpec& command : commands::command_table()) {
    // The row carries the argument specs. The dereference below relies on find_command knowing
    // each name in command_table().
    const commands::CommandRow* row = commands::find_command(command.name);
    by_command.push_back(structural_variants(*row, sample_home, next_id));
    structural += by_command.back().size();
  }
  // Mutations of every request line so far, spread evenly to reach the number asked for.
  std::vector<std::string> corpus;
  // The corpus is a copy made before the lists grow, so mutations are drawn from structural lines
  // and not from earlier mutations.
  for (const auto& lines : by_command) corpus.insert(corpus.end(), lines.begin(), lines.end());
  // With 8000 requests asked for, 2000 structural lines and 100 commands, each command gets 6000 /
  // 100 + 1 = 61 mutations, 8100 lines in all. The + 1 makes up for the division rounding down.
  // When the structural lines alone reach the number, none are added, and the subtraction cannot
  // wrap around.
  const std::size_t per_command =
      options.requests > structural ? (options.requests - structural) / by_command.size() + 1 : 0;
  fuzz::Mutator mutator(options.seed);
  for (auto& lines : by_command) {
    // This has to be a copy: push_back below may move the vector's contents and leave a reference
    // dangling.
    const std::string base = lines.front();
    for (std::size_t i = 0; i < per_command; ++i) {
      std::string mutated = mutator.mutate(base, corpus);
      // A newline inside a mutation would split it into two request lines, so all are taken out
      // and one is put back at the end.
      std::erase(mutated, '\n');
      lines.push_back(mutated + "\n");
    }
  }
  // Batches run on across commands: 250 lines make batches of 100, 100 and 50, the short one being
  // added after the loop.
  std::vector<std::string> batches;
  std::string batch;
  std::size_t in_batch = 0;
  for (const auto& lines : by_command) {
    for (const std::string& line : lines) {
      batch += line;
      if (++in_batch == 100) {
        batches.push_back(std::move(batch));
        // A moved-from string has no specified content, so it is cleared before the next line is
        // appended.
        batch.clear();
        in_batch = 0;
      }
    }
  }
  if (!batch.empty()) batches.push_back(std::move(batch));

  HostileFigures figures;
  // Guards figures and the writing of kept files. The driver runs before the lock is taken, so the
  // jobs overlap where the time is spent.
  std::mutex mutex;
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    // The atomic counter gives each index to one worker, and a worker stops when it draws one past
    // the end. The batches are only read from here on and need no lock.
    for (std::size_t index; (index = next++) < batches.size();) {
      // A HOME per batch keeps parallel drivers out of each other's stores. The same index names
      // the kept files, which ties a finding to its batch.
      const Home home("hostile-" + std::to_string(index));
      // The text id keeps the probe apart from the numeric ids of the structural lines.
      const std::string input = batches[index] + request_line("probe", "get_platform", {});
      const Run run = run_driver(options, home, input, std::chrono::minutes(3));
      const std::size_t expected = request_lines(input);
      const bool probe = run.by_id.contains("\"probe\"");
      // A sanitizer can print a report and still let the process end with 0, so the error output
      // is searched besides the signal and the exit code.
      const bool crashed = run.result.term_signal.has_value() ||
                           (run.result.exit_code && *run.result.exit_code != 0) ||
                           sanitizer_report(run.result.stderr_data);
      std::lock_guard lock(mutex);
      // The 1 taken off is the probe.
      figures.requests += expected - 1;
      ++figures.processes;
      if (run.result.timed_out) ++figures.hung;
      // A driver stopped at its time limit may show a signal too; the test keeps it from being
      // counted as both hung and crashed.
      if (crashed && !run.result.timed_out) ++figures.crashed;
      // The sizes are unsigned, so they are compared first: more answers than request lines would
      // wrap the difference around to a huge number.
      if (run.answers.size() < expected) figures.unanswered += expected - run.answers.size();
      if (crashed || run.result.timed_out || !probe || run.answers.size() < expected) {
        fs::create_directories(options.keep);
        // The name carries the batch index alone, so a later run with the same keep folder
        // overwrites files of the same index.
        const fs::path kept = options.keep / ("batch-" + std::to_string(index));
        std::ofstream(kept.string() + ".in") << input;
        std::ofstream(kept.string() + ".err") << run.result.stderr_data;
        std::ofstream(kept.string() + ".out") << run.result.stdout_data;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < options.jobs; ++i) threads.emplace_back(worker);
  // After the joins no worker is left, so figures can be read without the mutex.
  for (std::thread& thread : threads) thread.join();
  figures.elapsed = Clock::now() - start;
  return figures;
}

// ---- 2. kills with a read-back -----------------------------------------------------------------

// What the stores must hold: every record answered as saved, and for each whole-value setting
// either a value sent since the last read-back or, when none of those was answered, the value read
// back before.
struct Expected {
  // Nothing is taken out of these sets, so an item that stays missing is counted as lost again at
  // each later read-back.
  std::set<std::string> history, notes, models;
  std::map<std::string, std::set<std::string>> settings;  // store -> the values it may show
};

// kills counts the runs that their time limit ended and iterations counts all rounds. They differ
// when a driver finishes its saves before the limit.
struct KillFigures {
  int kills = 0, iterations = 0;
  std::size_t saves_answered = 0, lost = 0, corrupted = 0, temporary_after_kills = 0,
              temporary_after_start = 0;
  std::vector<std::string> notes;
  Clock::duration elapsed{};
};

std::size_t count_temporary_files(const fs::path& root) {
  std::size_t count = 0;
  std::error_code ec;
  // The error_code forms keep an unreadable folder from throwing; the walk then stops and the
  // count so far is returned.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Both marks are needed: ".notes.json.tmp-1a" counts, "notes.json.tmp-1a" does not.
    if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) ++count;
  }
  return count;
}

// JSON stores that no longer parse, and files moved aside as unreadable.
std::size_t unreadable_stores(const fs::path& data_dir, std::vector<std::string>& notes) {
  std::size_t count = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(data_dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Names with a leading dot are left out because a temporary file may well be half written
    // after a kill; count_temporary_files deals with those.
    if (!it->is_regular_file() || name.starts_with(".")) continue;
    bool bad = name.find(".invalid-") != std::string::npos;
    if (!bad && it->path().extension() == ".json") {
      std::ifstream in(it->path());
      // An empty .json file is a parse error too, so a store cut down to no bytes counts as
      // unreadable.
      bad = json::parse(in, nullptr, false).is_discarded();
    }
    if (bad) {
      ++count;
      notes.push_back("unreadable: " + it->path().string());
    }
  }
  return count;
}

std::string text_of(const json& answer) {
  if (!answer.contains("ok")) return "<error " + answer.dump() + ">";
  // A string comes back without its quotes and a list as compact JSON, the two forms in which
  // kills() notes the values it sends. That is why they can be compared as plain text.
  return answer["ok"].is_string() ? answer["ok"].get<std::string>() : answer["ok"].dump();
}

// One HOME serves all the rounds, so records pile up and a read-back checks those of the earlier
// rounds as well. A round reads, compares, sends new saves under a random time limit, and then
// works out what the next read may show.
KillFigures kills(const Options& options) {
  const auto start = Clock::now();
  const Home home("kills");
  KillFigures figures;
  Expected expected;
  // The seed fixes the sequence of random delays, though where a kill falls among the saves still
  // depends on the speed of the machine.
  std::mt19937_64 rng(options.seed);
  // How long a driver takes to start and answer; the kills fall from then on.
  const Run first =
      run_driver(options, home, request_line(1, "get_all_styles", {}), std::chrono::minutes(1));
  const auto started = std::chrono::duration_cast<std::chrono::milliseconds>(first.elapsed);
  json style = first.by_id.contains("1") ? first.by_id.at("1")["ok"][0] : json();
  // The first style of the list is the one the rounds rename. When it is no object, no save_style
  // is sent.
  const std::string style_id = style.is_object() ? style.value("id", "") : "";

  // Not every run lasts until its limit, so rounds go on until enough kills are reached, but for
  // no more than three times that number: 200 kills allow 600 rounds.
  for (int i = 0; figures.kills < options.kills && i < 3 * options.kills; ++i) {
    ++figures.iterations;
    // Read back what the last driver left.
    const std::string reads =
        request_line(1, "get_history_records", {{"limit", 1000000}}) +
        request_line(2, "list_notes", {}) + request_line(3, "get_all_styles", {}) +
        request_line(4, "get_vocabulary", {}) + request_line(5, "get_custom_filler_words", {}) +
        request_line(6, "get_text_replacements", {});
    const Run read = run_driver(options, home, reads, std::chrono::minutes(1));
    std::set<std::string> found_history, found_notes, found_models;
    // An unanswered read counts as an empty list, so everything expected of that store is then
    // reported as lost.
    for (const json& record : read.by_id.contains("1") ? read.by_id.at("1")["ok"] : json::array()) {
      if (record.is_object()) found_history.insert(record.value("text", ""));
    }
    for (const json& note : read.by_id.contains("2") ? read.by_id.at("2")["ok"] : json::array()) {
      if (note.is_object()) found_notes.insert(note.value("id", ""));
    }
    // The models are taken from the file, as none of the six reads asks for them. A missing or
    // unparsable file gives an empty list, and the expected models then count as lost.
    const json stored_models = [&] {
      std::ifstream in(home.data_dir() / "ai_polishing" / "openai.json");
      const json config = json::parse(in, nullptr, false);
      return config.is_object() ? config.value("custom_models", json::array()) : json::array();
    }();
    for (const json& model : stored_models) {
      if (model.is_string()) found_models.insert(model.get<std::string>());
    }
    std::map<std::string, std::string> found_settings;
    for (const json& stored : read.by_id.contains("3") ? read.by_id.at("3")["ok"] : json::array()) {
      if (stored.is_object() && stored.value("id", "") == style_id) {
        found_settings["style"] = stored.value("name", "");
      }
    }
    found_settings["vocabulary"] = read.by_id.contains("4") ? text_of(read.by_id.at("4")) : "";
    found_settings["filler"] = read.by_id.contains("5") ? text_of(read.by_id.at("5")) : "";
    found_settings["replacements"] = read.by_id.contains("6") ? text_of(read.by_id.at("6")) : "";
    for (const auto& [id, answer] : read.by_id) {
      if (!answer.contains("ok")) {
        ++figures.corrupted;
        figures.notes.push_back("read-back " + id + " failed: " + answer.dump());
      }
    }
    // Only absence is a loss. Extra items are accepted, since a save may have reached the disk
    // before the kill cut off its answer.
    const auto missing = [&](const std::set<std::string>& wanted,
                             const std::set<std::string>& found, const char* store) {
      for (const std::string& item : wanted) {
        if (!found.contains(item)) {
          ++figures.lost;
          figures.notes.push_back(std::string("lost ") + store + ": " + item);
        }
      }
    };
    missing(expected.history, found_history, "history record");
    missing(expected.notes, found_notes, "note");
    missing(expected.models, found_models, "polishing model");
    for (const auto& [store, value] : found_settings) {
      const auto allowed = expected.settings.find(store);
      // In the first round expected.settings has no entry for the store, so the value read is
      // simply taken as the starting point.
      if (allowed != expected.settings.end() && !allowed->second.contains(value)) {
        ++figures.lost;
        figures.notes.push_back("lost " + store + ": read " + value);
      }
    }
    figures.corrupted += unreadable_stores(home.data_dir(), figures.notes);

    // Save, and kill the driver somewhere in it.
    const std::string tag = "k" + std::to_string(i);
    std::string saves;
    // Holds, by request id, what to add to expected once the answer says ok. The ids are plain
    // numbers, so to_string gives the same key as the dumped id in by_id.
    std::map<std::string, std::function<void()>> on_saved;
    // Whole values: the store and value of each request.
    std::map<std::string, std::pair<std::string, std::string>> whole;
    int id = 1;
    // A round sends ten history records, five notes (n = 0, 2, 4, 6, 8) and, at n = 0, 3, 6 and 9,
    // a model and the whole values: 35 requests, or 31 without a style.
    for (int n = 0; n < 10; ++n) {
      const std::string text = tag + "-h" + std::to_string(n);
      saves +=
          request_line(id, "add_test_history_record",
                       {{"text", text}, {"durationMs", 10}, {"language", "en"}, {"model", "m"}});
      // The id is raised here and not in the request, so that both carry the same number. The text
      // is captured by value because the callback runs after this pass of the loop has ended.
      on_saved[std::to_string(id++)] = [&expected, text] { expected.history.insert(text); };
      if (n % 2 == 0) {
        const std::string note = tag + "n" + std::to_string(n);
        saves += request_line(id, "save_note_text", {{"note", {{"id", note}, {"text", "t"}}}});
        on_saved[std::to_string(id++)] = [&expected, note] { expected.notes.insert(note); };
      }
      if (n % 3 == 0) {
        const std::string value = tag + "-" + std::to_string(n);
        const std::string model = tag + "-m" + std::to_string(n);
        saves += request_line(id, "add_ai_polishing_custom_model",
                              {{"provider", "openai"}, {"model", model}});
        on_saved[std::to_string(id++)] = [&expected, model] { expected.models.insert(model); };
        // From here on each save replaces the store's former value, so it is noted as a store and
        // value pair, not as an item that must stay.
        saves += request_line(id, "save_vocabulary", {{"vocabulary", "v" + value}});
        whole[std::to_string(id++)] = {"vocabulary", "v" + value};
        saves += request_line(id, "save_custom_filler_words", {{"words", {"f" + value}}});
        whole[std::to_string(id++)] = {"filler", json::array({"f" + value}).dump()};
        const std::string rule = "r" + value + " -> x";
        saves += request_line(id, "save_text_replacements", {{"replacements", {rule}}});
        whole[std::to_string(id++)] = {"replacements", json::array({rule}).dump()};
        if (style.is_object()) {
          // The style goes back as it was read, with the name alone changed.
          json changed = style;
          changed["name"] = "s" + value;
          saves += request_line(id, "save_style", {{"style", changed}});
          whole[std::to_string(id++)] = {"style", "s" + value};
        }
      }
    }
    // With a start measured at 200 ms the limit lies between 150 and 1049 ms, so a kill can fall
    // before the first save, among the saves or after them.
    const auto limit =
        std::chrono::milliseconds(started.count() * 3 / 4 + static_cast<long>(rng() % 900));
    const Run saved = run_driver(options, home, saves, limit);
    // A driver that got through its saves before the limit adds a round but no kill.
    if (saved.result.timed_out) ++figures.kills;
    std::set<std::string> answered_stores;
    for (const auto& [answer_id, answer] : saved.by_id) {
      // A refused save promises nothing and is passed over. One answered with ok must be found
      // from now on.
      if (!answer.contains("ok")) continue;
      ++figures.saves_answered;
      if (const auto found = on_saved.find(answer_id); found != on_saved.end()) found->second();
      if (const auto found = whole.find(answer_id); found != whole.end()) {
        answered_stores.insert(found->second.first);
      }
    }
    // A whole value may next read as any value sent now (a later one may have been written before
    // the kill), and as the value read before only when none sent now was answered as saved.
    for (const auto& [store, value] : found_settings) {
      // Say the vocabulary read A, and B and C were sent. If either was answered, the next read
      // may show B or C; if neither was, A is allowed too. Values from older rounds are dropped,
      // so a fall back to one of them is a loss.
      std::set<std::string>& allowed = expected.settings[store];
      allowed.clear();
      if (!answered_stores.contains(store)) allowed.insert(value);
      for (const auto& [request, sent] : whole) {
        if (sent.first == store) allowed.insert(sent.second);
      }
    }
  }
  // Counted ahead of the fresh start below, which is expected to remove these files.
  figures.temporary_after_kills = count_temporary_files(home.path);
  // Left-over temporary files are removed at start-up once they are older than a running write
  // could be.
  std::this_thread::sleep_for(std::chrono::seconds(11));
  (void)run_driver(options, home, request_line(1, "get_platform", {}), std::chrono::minutes(1));
  figures.temporary_after_start = count_temporary_files(home.path);
  figures.elapsed = Clock::now() - start;
  return figures;
}

// ---- 3. two processes on one settings directory ------------------------------------------------

struct StoreCount {
  // found counts wanted items only, so it cannot exceed wanted and the subtraction in run_all
  // cannot wrap around.
  std::size_t wanted = 0, found = 0;
};

struct TwoProcessFigures {
  std::map<std::string, StoreCount> stores;
  Clock::duration elapsed{};
};

TwoProcessFigures two_processes(const Options& options) {
  const auto start = Clock::now();
  TwoProcessFigures figures;
  for (int round = 0; round < options.rounds; ++round) {
    const Home home("two-" + std::to_string(round));
    // This driver runs alone beforehand, because the styles it lists are needed to build both
    // inputs.
    const Run seeded =
        run_driver(options, home, request_line(1, "get_all_styles", {}), std::chrono::minutes(1));
    const json styles = seeded.by_id.contains("1") ? seeded.by_id.at("1")["ok"] : json::array();
    std::string inputs[2];
    // Filled while the requests are built, from both processes. Unlike in kills(), no answer is
    // consulted, so a save that was refused counts as lost too.
    std::map<std::string, std::set<std::string>> wanted;
    for (int who = 0; who < 2; ++who) {
      // The tag keeps the two sets of names apart: a0 to a49 and b0 to b49 make 100 history
      // records a round.
      const std::string tag = who == 0 ? "a" : "b";
      int id = 1;
      std::string& input = inputs[who];
      for (int n = 0; n < 50; ++n) {
        const std::string text = tag + std::to_string(n);
        input +=
            request_line(id++, "add_test_history_record",
                         {{"text", text}, {"durationMs", 10}, {"language", "en"}, {"model", "m"}});
        wanted["history records"].insert(text);
      }
      for (int n = 0; n < 10; ++n) {
        const std::string suffix = tag + std::to_string(n);
        input +=
            request_line(id++, "save_note_text", {{"note", {{"id", "n" + suffix}, {"text", "t"}}}});
        wanted["notes"].insert("n" + suffix);
        input += request_line(id++, "add_ai_polishing_custom_model",
                              {{"provider", "openai"}, {"model", "m" + suffix}});
        wanted["polishing models"].insert("m" + suffix);
        input += request_line(
            id++, "register_discovered_app",
            {{"appName", "App " + suffix}, {"processPath", "/opt/" + suffix + "/app"}});
        wanted["discovered apps"].insert("App " + suffix);
        // The first process takes F1 to F10 and the second F11 to F20, so no combination is sent
        // twice.
        const std::string keys = "Control+Alt+F" + std::to_string(who * 10 + n + 1);
        input += request_line(id++, "add_shortcut",
                              {{"keys", keys}, {"mode", "Hold"}, {"action", "Record"}});
        wanted["shortcuts"].insert(keys);
      }
      // Each process renames styles of its own half of the list.
      for (std::size_t n = static_cast<std::size_t>(who); n < styles.size(); n += 2) {
        json changed = styles[n];
        changed["name"] = tag + "-" + changed.value("id", "");
        input += request_line(id++, "save_style", {{"style", changed}});
        wanted["styles"].insert(changed["name"].get<std::string>());
      }
    }
    // The two requests change different fields of one file. A process that writes the file back
    // from an old reading would undo the other's field.
    inputs[0] += request_line(900, "update_device_priorities", {{"deviceIds", {"usb_mic"}}});
    inputs[1] += request_line(900, "toggle_device_auto_switch", {{"enabled", false}});
    // These are labels, not stored values: the check of the file adds one for each change it
    // finds.
    wanted["device settings"] = {"priorities", "switch"};

    Run runs[2];
    // The second driver gets a thread while the first runs on this one, so their saves overlap.
    // Each thread writes its own element of runs, which needs no lock.
    std::thread other(
        [&] { runs[1] = run_driver(options, home, inputs[1], std::chrono::minutes(3)); });
    runs[0] = run_driver(options, home, inputs[0], std::chrono::minutes(3));
    other.join();

    const Run read = run_driver(
        options, home,
        request_line(1, "get_history_records", {{"limit", 1000000}}) +
            request_line(2, "list_notes", {}) + request_line(3, "get_discovered_apps", {}) +
            request_line(4, "get_shortcuts", {}) + request_line(5, "get_all_styles", {}),
        std::chrono::minutes(1));
    std::map<std::string, std::set<std::string>> found;
    // A missing, failed or unexpected answer becomes an empty list, so that store's items are
    // reported as lost and the read-back goes on.
    const auto list = [&](const char* id) {
      return read.by_id.contains(id) && read.by_id.at(id).contains("ok") &&
                     read.by_id.at(id)["ok"].is_array()
                 ? read.by_id.at(id)["ok"]
                 : json::array();
    };
    for (const json& r : list("1")) found["history records"].insert(r.value("text", ""));
    for (const json& r : list("2")) found["notes"].insert(r.value("id", ""));
    for (const json& r : list("3")) {
      // The list gives as "name" what was sent as "appName".
      if (r.is_object()) found["discovered apps"].insert(r.value("name", ""));
    }
    for (const json& r : list("4")) found["shortcuts"].insert(r.value("keys", ""));
    for (const json& r : list("5")) found["styles"].insert(r.value("name", ""));
    {
      // Models and device settings are read from their files, which is done after the read-back
      // driver has ended.
      std::ifstream in(home.data_dir() / "ai_polishing" / "openai.json");
      const json config = json::parse(in, nullptr, false);
      for (const json& model :
           config.is_object() ? config.value("custom_models", json::array()) : json::array()) {
        if (model.is_string()) found["polishing models"].insert(model.get<std::string>());
      }
    }
    {
      std::ifstream in(home.data_dir() / "device_priorities.json");
      const json config = json::parse(in, nullptr, false);
      if (config.is_object() && config["device_priorities"] == json::array({"usb_mic"})) {
        found["device settings"].insert("priorities");
      }
      // The default of true makes a file without the field count as not switched off.
      if (config.is_object() && !config.value("auto_switch_enabled", true)) {
        found["device settings"].insert("switch");
      }
    }
    for (const auto& [store, items] : wanted) {
      StoreCount& count = figures.stores[store];
      count.wanted += items.size();
      // Only the wanted names are looked up, so whatever else a store holds does not matter. A
      // store nothing was read from gets an empty set here.
      for (const std::string& item : items) count.found += found[store].contains(item) ? 1 : 0;
    }
  }
  figures.elapsed = Clock::now() - start;
  return figures;
}

// ---- 4. private files and folders --------------------------------------------------------------

struct PrivacyFigures {
  // files and folders count what was checked, and the open pair those of them with any permission
  // for group or others. Named files are in none of the four.
  std::size_t files = 0, folders = 0, open_files = 0, open_folders = 0;
  std::vector<std::string> open;
  // Files the requests' path arguments named (exports, saved transcripts): written where and as
  // the caller asked, so listed apart.
  std::vector<std::string> named;
};

PrivacyFigures privacy() {
  PrivacyFigures figures;
  std::error_code ec;
  // The iterator does not yield g_root itself and does not follow links to folders, so the walk
  // stays among the HOMEs.
  for (auto it = fs::recursive_directory_iterator(g_root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.string().find("/.config/autostart") != std::string::npos) continue;
    struct stat info {};
    // lstat looks at a link itself, whose own mode bits say nothing about access on Linux, so
    // links are passed over. So is an entry that can no longer be read.
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    const bool folder = S_ISDIR(info.st_mode);
    // The slash at the end matches what lies inside files/ but not that folder itself, which is
    // checked like the other folders.
    const bool named = path.string().find("/files/") != std::string::npos;
    if (named) {
      // 077 covers the bits of group and others: 0644 leaves 044 and is listed, 0600 leaves 0.
      if (!folder && (info.st_mode & 077) != 0) {
        char mode[8];
        // 07777 drops the file type and keeps the permission, setuid, setgid and sticky bits, so
        // the text has four octal digits, such as 0644.
        std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
        figures.named.push_back(std::string(mode) + " " + path.string());
      }
      continue;
    }
    (folder ? figures.folders : figures.files) += 1;
    if ((info.st_mode & 077) != 0) {
      (folder ? figures.open_folders : figures.open_files) += 1;
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
      figures.open.push_back(std::string(mode) + " " + path.string());
    }
  }
  return figures;
}

Options parse_options(int argc, char** argv) {
  Options options;
  // Arguments are taken two at a time, a flag and its value. The bound keeps argv[i + 1] inside
  // the list, so a last flag without a value is not read.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--headless")
      options.headless = value;
    else if (flag == "--requests")
      options.requests = std::stoul(value);
    else if (flag == "--kills")
      options.kills = std::stoi(value);
    else if (flag == "--rounds")
      options.rounds = std::stoi(value);
    else if (flag == "--dictations")
      options.dictations = std::stoi(value);
    else if (flag == "--jobs")
      options.jobs = std::stoi(value);
    else if (flag == "--seed")
      options.seed = std::stoull(value);
    else if (flag == "--keep")
      options.keep = value;
  }
  // The driver's path is the one option without a usable default. Status 2 matches run_driver's
  // for a driver that cannot be run.
  if (options.headless.empty()) {
    std::fprintf(stderr,
                 "usage: fault_run --headless PATH [--requests N] [--kills N] [--rounds N] "
                 "[--dictations N] [--jobs N] [--seed N] [--keep DIR]\n");
    std::exit(2);
  }
  return options;
}

}  // namespace

int run_all(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  // The process id keeps the folders of runs going on at the same time apart.
  g_root = fs::temp_directory_path() / ("murmurpad-fault-run-" + std::to_string(::getpid()));
  fs::create_directories(g_root);
  fs::permissions(g_root, fs::perms::owner_all);

  const HostileFigures hostile = hostile_requests(options);
  std::printf(
      "malformed requests: %zu over %zu commands in %zu processes: %zu crashed processes, "
      "%zu unanswered requests, %zu hung processes (%s)\n",
      hostile.requests, commands::command_table().size(), hostile.processes, hostile.crashed,
      hostile.unanswered, hostile.hung, seconds_text(hostile.elapsed).c_str());
  // Flushed so that the figures show up while the next long part runs, even when the output goes
  // to a pipe.
  std::fflush(stdout);

  const KillFigures killed = kills(options);
  std::printf(
      "kills: %d SIGKILLs of a saving driver in %d rounds, a read-back after each: %zu saves "
      "answered, %zu lost, %zu corrupted; %zu temporary files after the kills, %zu after a "
      "fresh start (%s)\n",
      killed.kills, killed.iterations, killed.saves_answered, killed.lost, killed.corrupted,
      killed.temporary_after_kills, killed.temporary_after_start,
      seconds_text(killed.elapsed).c_str());
  for (const std::string& note : killed.notes) std::printf("  %s\n", note.c_str());
  std::fflush(stdout);

  const TwoProcessFigures two = two_processes(options);
  std::printf("two processes on one directory, %d rounds (%s):\n", options.rounds,
              seconds_text(two.elapsed).c_str());
  for (const auto& [store, count] : two.stores) {
    std::printf("  %-18s %zu of %zu kept, %zu lost\n", store.c_str(), count.found, count.wanted,
                count.wanted - count.found);
  }

  const std::vector<CaseFigures> cases = fault_cases(options);
  std::printf("single faults:\n");
  for (const CaseFigures& c : cases) {
    std::printf("  %-30s %zu tried, %zu failed, %zu lost (%s)\n", c.name.c_str(), c.tried, c.failed,
                c.lost, seconds_text(c.elapsed).c_str());
    for (const std::string& note : c.notes) std::printf("    %s\n", note.c_str());
  }
  std::fflush(stdout);

  // This has to follow the other parts and come before the removal below, as it looks at the files
  // they left under g_root.
  const PrivacyFigures open = privacy();
  std::printf("private: %zu of %zu files and %zu of %zu folders beyond 0600/0700\n",
              open.open_files, open.files, open.open_folders, open.folders);
  for (const std::string& line : open.open) std::printf("  %s\n", line.c_str());
  std::printf("files written at paths the requests named, not private: %zu\n", open.named.size());
  for (const std::string& line : open.named) std::printf("  %s\n", line.c_str());

  std::error_code ec;
  // With the error_code form, a tree that cannot be removed completely neither throws nor changes
  // the result.
  fs::remove_all(g_root, ec);
  // A single loss, crash or open file is enough for status 1. Temporary files found right after
  // the kills and files at named paths are printed but not held against the run.
  const bool clean =
      hostile.crashed == 0 && hostile.unanswered == 0 && hostile.hung == 0 && killed.lost == 0 &&
      killed.corrupted == 0 && killed.temporary_after_start == 0 && open.open_files == 0 &&
      open.open_folders == 0 &&
      std::all_of(two.stores.begin(), two.stores.end(),
                  [](const auto& store) { return store.second.found == store.second.wanted; }) &&
      std::all_of(cases.begin(), cases.end(),
                  [](const CaseFigures& c) { return c.failed == 0 && c.lost == 0; });
  return clean ? 0 : 1;
}

}  // namespace murmurpad::fuzz

int main(int argc, char** argv) {
  return murmurpad::fuzz::run_all(argc, argv);
}

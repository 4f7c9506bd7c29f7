// The history commands over long histories: 1,000, 10,000, 100,000 and 1,000,000 records spread
// over 52 and over 260 weeks, stored through the store's own writers and timed through the command
// bodies the pages call. Goals at 100,000 records over 260 weeks: a page of 40, the statistics, one
// added and one deleted record each under 50 ms; export and import linear in the records and under
// 1 s per 10,000 of them. At 1,000,000 records over 260 weeks one added and one deleted record stay
// under 20 ms: a change costs what it changes, not what the history holds.
//
// The "cold_" cases time the first statistics and the first page of 40 from the middle in a fresh
// process over the same store, the page cache warm: a user's first opening of the history after a
// start, which the process's own earlier repetitions cannot have prepared.
//
// Every figure comes with its floor from the same run: reading every week file of the store and
// parsing it with the JSON library, once. "floor_ratio" is the command's time over that floor: a
// command that grows with the history keeps its ratio, one that does not sees it fall. The times
// are wall-clock times (a command waits for its writes to reach the disk); "cpu_ms" is the CPU
// time of the whole process meanwhile, with "cpu_floor_ratio" against the floor's, which a
// loaded machine disturbs less.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "history/history_commands.hpp"
#include "history/history_manager.hpp"
#include "history/history_recording.hpp"
#include "history/history_settings.hpp"
#include "history/week_files.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/process.hpp"
#include "runtime/task.hpp"
#include "support/single_dir_host.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The CPU time of every thread of the process (the commands run on the blocking pool), in ms.
double process_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall-clock and CPU milliseconds of one timed call.
struct Spent {
  double wall_ms = 0;
  double cpu_ms = 0;
};

template <class Body>
Spent measure(Body&& body) {
  const Clock::time_point start = Clock::now();
  const double cpu_start = process_cpu_ms();
  body();
  return Spent{.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
               .cpu_ms = process_cpu_ms() - cpu_start};
}

struct Shape {
  std::size_t records = 0;
  int weeks = 0;
};

// `count` records spread evenly over the `weeks` weeks before now, as dictations leave them.
std::vector<HistoryRecord> spread(const Shape& shape) {
  const Timestamp now = to_timestamp(std::chrono::system_clock::now());
  const auto span = std::chrono::hours(24 * 7 * shape.weeks) - std::chrono::hours(1);
  const char* languages[] = {"en", "de", "zh", "auto"};
  const char* models[] = {"whisper-large-v3", "whisper-large-v3-turbo", "paraformer"};
  std::vector<HistoryRecord> records;
  records.reserve(shape.records);
  for (std::size_t i = 0; i < shape.records; ++i) {
    HistoryRecord record;
    record.id = "record-" + std::to_string(i);
    record.session_id = "session-" + std::to_string(i);
    record.timestamp = now - span + span * static_cast<long>(i) / static_cast<long>(shape.records);
    record.text =
        "A dictated sentence of ordinary length, with a few words more. " + std::to_string(i);
    record.original_text = record.text;
    record.duration_ms = 1000 + i % 9000;
    record.language = languages[i % 4];
    record.detected_language = "en";
    record.model = models[i % 3];
    record.provider_id = "groq";
    record.segments_count = 1;
    record.app_name = "Text Editor";
    record.window_title = "notes.txt - Text Editor";
    records.push_back(std::move(record));
  }
  return records;
}

commands::CommandAnswer call(std::string_view name, commands::CommandArgs args = {}) {
  const commands::NamedBody* body = commands::find_body(name);
  auto answer = runtime::block_on(
      body->async_body(commands::AsyncCommandCall{name, "bench", std::move(args)}));
  return answer ? std::move(*answer) : commands::error_answer("the command did not finish");
}

HistoryManager installed_manager() {
  Result<HistoryAccess> access = lock_history_manager();
  return *access->manager();
}

// Reads every week file and parses it with the JSON library: one plain pass over the store.
Spent parse_all(const HistoryManager& manager) {
  return measure([&] {
    std::size_t values = 0;
    const Result<std::vector<std::string>> names = list_week_files(*manager.hosts);
    for (const std::string& name : *names) {
      const Result<std::string> text = os::read_file(*week_file_path(*manager.hosts, name));
      values += nlohmann::json::parse(*text).size();
    }
    benchmark::DoNotOptimize(values);
  });
}

// The store of the shape being measured, built once for all the commands timed on it.
struct Store {
  Shape shape;
  Spent floor;           // the median of five passes
  std::string exported;  // the answer of export_history_json, for the import
};

Store& store() {
  static Store current;
  return current;
}

void build(const Shape& shape) {
  Store& current = store();
  if (current.shape.records == shape.records && current.shape.weeks == shape.weeks) return;
  const HistoryManager manager = installed_manager();
  (void)write_history_settings(manager, HistorySettings{36500, 10'000'000, std::nullopt});
  (void)call("clear_all_history");
  (void)save_history_records(*manager.hosts, spread(shape));
  std::vector<Spent> floors;
  for (int i = 0; i < 5; ++i) floors.push_back(parse_all(manager));
  std::ranges::sort(floors, {}, &Spent::wall_ms);
  Spent floor{.wall_ms = floors[2].wall_ms, .cpu_ms = 0};
  std::ranges::sort(floors, {}, &Spent::cpu_ms);
  floor.cpu_ms = floors[2].cpu_ms;
  current = Store{.shape = shape, .floor = floor, .exported = {}};
}

commands::CommandArgs page_args(std::uint64_t limit, std::uint64_t offset) {
  commands::CommandArgs args;
  args.add("limit", limit);
  args.add("offset", offset);
  return args;
}

commands::CommandArgs added_record_args() {
  commands::CommandArgs args;
  args.add("text", std::string("One more dictation for the history."));
  args.add("durationMs", std::uint64_t{2500});
  args.add("language", std::string("en"));
  args.add("model", std::string("whisper-large-v3"));
  return args;
}

void report(benchmark::State& bench, const Spent& total, std::size_t iterations) {
  const Spent& floor = store().floor;
  const double count = static_cast<double>(iterations);
  bench.counters["floor_ms"] = floor.wall_ms;
  bench.counters["floor_ratio"] = total.wall_ms / count / floor.wall_ms;
  bench.counters["cpu_ms"] = total.cpu_ms / count;
  bench.counters["cpu_floor_ratio"] = total.cpu_ms / count / floor.cpu_ms;
}

// One command per iteration, its arguments made fresh for each; `prepare` runs untimed before it.
template <class Args, class Prepare>
void time_command(benchmark::State& bench, const Shape& shape, std::string_view name,
                  Args make_args, Prepare prepare) {
  build(shape);
  std::size_t iteration = 0;
  Spent total;
  for (auto _ : bench) {
    prepare();
    commands::CommandArgs args = make_args(iteration++);
    commands::CommandAnswer answer;
    const Spent spent = measure([&] { answer = call(name, std::move(args)); });
    bench.SetIterationTime(spent.wall_ms / 1000);
    total.wall_ms += spent.wall_ms;
    total.cpu_ms += spent.cpu_ms;
    if (!answer.ok) bench.SkipWithError(answer.json.c_str());
    if (name == "export_history_json") store().exported = std::move(answer.json);
    benchmark::DoNotOptimize(answer);
  }
  report(bench, total, iteration);
}

void no_preparation() {}

// The options of a fresh process that times one command over an existing store and prints its
// wall-clock and CPU milliseconds.
constexpr std::string_view kColdDirOption = "--cold-store=";
constexpr std::string_view kColdCommandOption = "--cold-command=";
constexpr std::string_view kColdOffsetOption = "--cold-offset=";

// One command in a fresh process per iteration: this program again, over the store's directory.
void time_cold(benchmark::State& bench, const Shape& shape, const std::string& command,
               std::size_t offset) {
  build(shape);
  const std::string dir = installed_manager().hosts->data_dir().string();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::size_t iterations = 0;
  Spent total;
  for (auto _ : bench) {
    const Result<os::ProcessResult> child = os::run_process(
        {self, std::string(kColdDirOption) + dir, std::string(kColdCommandOption) + command,
         std::string(kColdOffsetOption) + std::to_string(offset)});
    Spent spent;
    if (!child || !child->success() ||
        std::sscanf(child->stdout_data.c_str(), "%lf %lf", &spent.wall_ms, &spent.cpu_ms) != 2) {
      bench.SkipWithError(child ? child->stderr_data.c_str() : child.error().c_str());
      return;
    }
    bench.SetIterationTime(spent.wall_ms / 1000);
    total.wall_ms += spent.wall_ms;
    total.cpu_ms += spent.cpu_ms;
    ++iterations;
  }
  report(bench, total, iterations);
}

std::optional<std::string> option_value(int argc, char** argv, std::string_view option) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(option)) return std::string(arg.substr(option.size()));
  }
  return std::nullopt;
}

// The fresh process of a cold case: the manager over the store, then the one command timed.
int run_cold(const std::string& dir, const std::string& command, std::size_t offset) {
  log::set_filter(*log::Filter::parse("error"));
  install_history_manager(
      HistoryManager{std::make_shared<murmurpad::testing::SingleDirHost>(dir), nullptr});
  register_history_commands();
  commands::CommandArgs args =
      command == "get_history_records" ? page_args(40, offset) : commands::CommandArgs{};
  commands::CommandAnswer answer;
  const Spent spent = measure([&] { answer = call(command, std::move(args)); });
  if (!answer.ok) {
    std::fprintf(stderr, "%s\n", answer.json.c_str());
    return 1;
  }
  std::printf("%.3f %.3f\n", spent.wall_ms, spent.cpu_ms);
  return 0;
}

void register_shape(const Shape& shape) {
  const std::string suffix =
      "/records:" + std::to_string(shape.records) + "/weeks:" + std::to_string(shape.weeks);
  const auto add = [&](const std::string& what, auto body) {
    benchmark::RegisterBenchmark(("BM_History/" + what + suffix).c_str(), body)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  };
  add("floor_parse_all", [shape](benchmark::State& bench) {
    build(shape);
    Spent total;
    std::size_t iterations = 0;
    for (auto _ : bench) {
      const Spent spent = parse_all(installed_manager());
      bench.SetIterationTime(spent.wall_ms / 1000);
      total.wall_ms += spent.wall_ms;
      total.cpu_ms += spent.cpu_ms;
      ++iterations;
    }
    report(bench, total, iterations);
  });
  add("page_first_40", [shape](benchmark::State& bench) {
    time_command(
        bench, shape, "get_history_records", [](std::size_t) { return page_args(40, 0); },
        no_preparation);
  });
  add("page_40_at_half", [shape](benchmark::State& bench) {
    time_command(
        bench, shape, "get_history_records",
        [shape](std::size_t) { return page_args(40, shape.records / 2); }, no_preparation);
  });
  add("statistics", [shape](benchmark::State& bench) {
    time_command(
        bench, shape, "get_history_statistics", [](std::size_t) { return commands::CommandArgs{}; },
        no_preparation);
  });
  add("cold_statistics",
      [shape](benchmark::State& bench) { time_cold(bench, shape, "get_history_statistics", 0); });
  add("cold_page_40_at_half", [shape](benchmark::State& bench) {
    time_cold(bench, shape, "get_history_records", shape.records / 2);
  });
  add("add_one", [shape](benchmark::State& bench) {
    time_command(
        bench, shape, "add_test_history_record", [](std::size_t) { return added_record_args(); },
        no_preparation);
  });
  add("delete_one", [shape](benchmark::State& bench) {
    // A different record of the middle weeks each time.
    static std::size_t deleted = 0;
    time_command(
        bench, shape, "delete_history_record",
        [shape](std::size_t) {
          commands::CommandArgs args;
          args.add("recordId", "record-" + std::to_string(shape.records / 3 + deleted++));
          return args;
        },
        no_preparation);
  });
  add("export_json", [shape](benchmark::State& bench) {
    time_command(
        bench, shape, "export_history_json", [](std::size_t) { return commands::CommandArgs{}; },
        no_preparation);
  });
  add("import_json_into_empty", [shape](benchmark::State& bench) {
    // The export of the store, a JSON string of the records' JSON text, read back into the store
    // after it was cleared.
    build(shape);
    if (store().exported.empty()) store().exported = call("export_history_json").json;
    const std::string records = nlohmann::json::parse(store().exported).get<std::string>();
    time_command(
        bench, shape, "import_history_json",
        [&records](std::size_t) {
          commands::CommandArgs args;
          args.add("jsonData", records);
          return args;
        },
        [] { (void)call("clear_all_history"); });
  });
}

}  // namespace
}  // namespace murmurpad::history

int main(int argc, char** argv) {
  namespace history = murmurpad::history;
  if (std::optional<std::string> dir = history::option_value(argc, argv, history::kColdDirOption)) {
    const std::optional<std::string> offset =
        history::option_value(argc, argv, history::kColdOffsetOption);
    return history::run_cold(
        *dir, history::option_value(argc, argv, history::kColdCommandOption).value_or(""),
        offset ? std::stoul(*offset) : 0);
  }
  murmurpad::testing::TempHome home;
  murmurpad::log::set_filter(*murmurpad::log::Filter::parse("error"));
  history::install_history_manager(history::HistoryManager{
      std::make_shared<murmurpad::testing::SingleDirHost>(home.path() / "data"), nullptr});
  history::register_history_commands();
  for (int weeks : {52, 260}) {
    for (std::size_t records : {1'000, 10'000, 100'000, 1'000'000}) {
      history::register_shape({.records = records, .weeks = weeks});
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

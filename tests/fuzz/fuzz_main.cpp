// The mutation driver: feeds one reader (or each in turn) mutated inputs for a number of inputs or
// seconds, checks each (reader_check.hpp) and keeps every failing input with its message under
// the findings directory. An input that crashes the process or trips a sanitizer is kept too, from
// a signal handler or the sanitizer's death callback, before the process ends.
//
//   fuzz_readers --list
//   fuzz_readers --reader user_stats --seconds 3 [--inputs N] [--seed N] [--findings DIR]
//   fuzz_readers --reader user_stats --replay FILE
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"
#include "mutator.hpp"
#include "reader_check.hpp"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define MURMURPAD_FUZZ_DEATH_CALLBACK 1
#endif

namespace fs = std::filesystem;
using murmurpad::fuzz::Reader;

namespace {

struct Options {
  std::string reader;
  std::uint64_t inputs = 0;  // 0: no bound
  double seconds = 0;        // 0: no bound
  std::uint64_t seed = 1;
  fs::path findings = "findings";
  fs::path source_dir = ".";
  std::string replay;
  fs::path scratch_in;  // empty: memory-backed /dev/shm where there is one, else the temp dir
  bool list = false;
};

// What the crash handlers write: set before each input, read only when the process dies.
std::string g_current;
std::string g_crash_path;

void keep_current_input() {
  const int fd = ::open(g_crash_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const char* data = g_current.data();
  std::size_t left = g_current.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

extern "C" void on_fatal_signal(int signal) {
  keep_current_input();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// FNV-1a, to name a finding after its input.
std::string hash_name(std::string_view text) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

void keep_finding(const Options& options, const Reader& reader, std::string_view input,
                  const std::string& message) {
  fs::create_directories(options.findings);
  const fs::path base = options.findings / (reader.name + "-" + hash_name(input));
  std::ofstream(fs::path(base).concat(".input"), std::ios::binary) << input;
  std::ofstream(fs::path(base).concat(".message"), std::ios::binary) << message << '\n';
  std::fprintf(stderr, "%s: finding %s.input: %s\n", reader.name.c_str(), base.c_str(),
               message.substr(0, message.find('\n')).c_str());
}

std::vector<std::string> corpus_of(const Reader& reader, const fs::path& source_dir) {
  std::vector<std::string> corpus;
  for (const std::string& seed : reader.seeds) {
    const bool is_file = seed.starts_with("tests/") && seed.find('\n') == std::string::npos;
    if (!is_file) {
      corpus.push_back(seed);
      continue;
    }
    const fs::path path = source_dir / seed;
    if (!fs::exists(path)) {
      std::fprintf(stderr, "%s: missing seed file %s\n", reader.name.c_str(), path.c_str());
      std::exit(2);
    }
    corpus.push_back(read_file(path));
  }
  return corpus;
}

// Runs one reader; returns the number of findings.
std::uint64_t run(const Options& options, const Reader& reader) {
  const std::vector<std::string> corpus = corpus_of(reader, options.source_dir);
  std::uint64_t findings = 0;
  // A seed that does not pass is a finding of its own: the harness would otherwise mutate noise.
  for (const std::string& seed : corpus) {
    g_current = seed;
    if (auto message = reader.check(seed)) {
      keep_finding(options, reader, seed, "seed: " + *message);
      ++findings;
    }
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "%s: no seeds\n", reader.name.c_str());
    return findings + 1;
  }
  fs::create_directories(options.findings);
  g_crash_path = (options.findings / (reader.name + "-crash.input")).string();

  murmurpad::fuzz::Mutator mutator(options.seed);
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::uint64_t done = 0;
  for (;; ++done) {
    if (options.inputs != 0 && done >= options.inputs) break;
    // The clock is read every 256 inputs: reading it each time costs more than a small input.
    if (options.seconds > 0 && done % 256 == 0 && elapsed() >= options.seconds) break;
    const std::string& base = corpus[mutator.below(corpus.size())];
    g_current = mutator.mutate(base, corpus);
    if (auto message = reader.check(g_current)) {
      keep_finding(options, reader, g_current, *message);
      ++findings;
    }
  }
  const double seconds = elapsed();
  std::printf("%s: %llu inputs in %.1f s (%.0f inputs/s), %llu findings\n", reader.name.c_str(),
              static_cast<unsigned long long>(done), seconds,
              seconds > 0 ? static_cast<double>(done) / seconds : 0.0,
              static_cast<unsigned long long>(findings));
  return findings;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--list") options.list = true;
    else if (arg == "--reader") options.reader = value();
    else if (arg == "--inputs") options.inputs = std::stoull(value());
    else if (arg == "--seconds") options.seconds = std::stod(value());
    else if (arg == "--seed") options.seed = std::stoull(value());
    else if (arg == "--findings") options.findings = value();
    else if (arg == "--source-dir") options.source_dir = value();
    else if (arg == "--replay") options.replay = value();
    else if (arg == "--scratch-in") options.scratch_in = value();
    else throw std::invalid_argument("unknown option " + std::string(arg));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const char* dir = std::getenv("MURMURPAD_SOURCE_DIR")) options.source_dir = dir;
  try {
    parse_options(argc, argv, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_readers: %s\n", e.what());
    return 2;
  }
  // The readers warn about every damaged input; millions of such lines say nothing here.
  murmurpad::log::set_filter(*murmurpad::log::Filter::parse("error"));
  if (!options.scratch_in.empty()) murmurpad::fuzz::set_scratch_parent(options.scratch_in);
  const std::vector<Reader> readers = murmurpad::fuzz::all_readers();
  if (options.list) {
    for (const Reader& reader : readers) std::printf("%s\n", reader.name.c_str());
    return 0;
  }
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, on_fatal_signal);
#ifdef MURMURPAD_FUZZ_DEATH_CALLBACK
  __sanitizer_set_death_callback(keep_current_input);
#endif
  std::uint64_t findings = 0;
  bool found = false;
  for (const Reader& reader : readers) {
    if (!options.reader.empty() && reader.name != options.reader) continue;
    found = true;
    if (!options.replay.empty()) {
      const auto message = reader.check(read_file(options.replay));
      std::printf("%s: %s\n", reader.name.c_str(), message ? message->c_str() : "passes");
      findings += message ? 1 : 0;
      continue;
    }
    findings += run(options, reader);
  }
  if (!found) {
    std::fprintf(stderr, "fuzz_readers: no reader named %s (--list names them)\n",
                 options.reader.c_str());
    return 2;
  }
  return findings == 0 ? 0 : 1;
}

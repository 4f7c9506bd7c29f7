// The benchmarks that start the application measure this build's by default; --app=PATH measures
// another build instead (main's, say), so that two builds compare on one machine.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace murmurpad::bench {

// Takes --app=PATH out of the arguments; answers PATH, or `fallback` without the option.
inline std::string take_app_option(int& argc, char** argv, std::string fallback) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--app=")) {
      fallback = std::string(argument.substr(6));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return fallback;
}

// The main() of a benchmark that starts the application: takes --app=PATH into `application`,
// then runs the benchmarks.
inline int run_with_app_option(int argc, char** argv, std::string& application) {
  application = take_app_option(argc, argv, application);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace murmurpad::bench

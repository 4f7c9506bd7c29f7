// fault_run's cases of single faults, each counted as tried / failed / lost:
// - ordered saves: bursts of saves of one value per store, the last value sent must be stored;
// - .env names: variables that a .env in the working folder must not set, and the keys it must;
// - kills during an import: an import killed part-way, then run again, must hold every record of
//   the document once;
// - corrupt files at start: damaged store files must hide none of the good data, keep their bytes
//   aside, and let every read and save answer;
// - full disk during a dictation, kills during a transcription (dictation_fault_cases.hpp): the
//   dictation must reach the speech service from memory, and a dictation cut short by the exit
//   must stay in the history with its audio.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fault_driver.hpp"

namespace murmurpad::fuzz {

struct CaseFigures {
  explicit CaseFigures(std::string case_name) : name(std::move(case_name)) {}
  std::string name;
  std::size_t tried = 0, failed = 0, lost = 0;
  std::vector<std::string> notes;
  Clock::duration elapsed{};
};

std::vector<CaseFigures> fault_cases(const Options& options);

}  // namespace murmurpad::fuzz

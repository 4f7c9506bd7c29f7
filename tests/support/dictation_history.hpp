// What a dictation left in the history, as the tests of interrupted dictations read it.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace murmurpad::testing {

// The history records as a fresh driver (`program`) reads them with this process's environment.
nlohmann::json history_records(const std::string& program);

// The WAV files of the history folder under `data_dir` that no record names.
std::set<std::string> unnamed_history_audio(const std::filesystem::path& data_dir,
                                            const nlohmann::json& records);

}  // namespace murmurpad::testing

/*
 * Runs the program for the records and lists the audio folder directly; the unnamed files are what
 * is left once each path a record names has been struck out.
 */
#include "support/dictation_history.hpp"

#include "support/headless_session.hpp"

namespace murmurpad::testing {

namespace fs = std::filesystem;
using nlohmann::json;

json history_records(const std::string& program) {
  const HeadlessSession read = run_headless_command(program, "get_history_records");
  const auto answer = read.by_id.find(1);
  // No answer to request 1 gives an empty array, the same as an empty history.
  if (answer == read.by_id.end() || answer->second.empty()) return json::array();
  return answer->second.front().value("ok", json::array());
}

std::set<std::string> unnamed_history_audio(const fs::path& data_dir, const json& records) {
  std::set<std::string> unnamed;
  const fs::path folder = data_dir / "audio_history";
  std::error_code ec;
  // A missing folder sets `ec` and yields no entries instead of throwing.
  for (const auto& file : fs::directory_iterator(folder, ec)) unnamed.insert(file.path().string());
  for (const json& record : records) {
    const json path = record.value("audio_path", json());
    if (path.is_string()) {
      // A record may hold a full path or a bare name: "a.wav" matches only once the folder is put
      // before it.
      unnamed.erase(path.get<std::string>());
      unnamed.erase((folder / path.get<std::string>()).string());
    }
  }
  return unnamed;
}

}  // namespace murmurpad::testing

/*
 * Runs requests through the headless back end and reads the recorded answers. run_batch wraps a
 * finished session in a Batch, and the lookups work on that record alone. A missing or unexpected
 * answer is reported through EXPECT, so the test carries on with an empty value.
 */
#include "command_session.hpp"

#include <sys/stat.h>

#include "support/build_paths.hpp"

namespace murmurpad::styles::testing_fixture {

// Only the first answer with this id is read; a missing one yields JSON null.
nlohmann::json Batch::ok(int id) const {
  const auto found = session.by_id.find(id);
  EXPECT_NE(found, session.by_id.end()) << "no answer " << id << ": " << session.stderr_text;
  if (found == session.by_id.end()) return nullptr;
  const nlohmann::json& answer = found->second.front();
  EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  return answer.value("ok", nlohmann::json());
}

std::string Batch::err(int id) const {
  const auto found = session.by_id.find(id);
  EXPECT_NE(found, session.by_id.end()) << "no answer " << id << ": " << session.stderr_text;
  if (found == session.by_id.end()) return "";
  const nlohmann::json& answer = found->second.front();
  EXPECT_TRUE(answer.contains("err")) << answer.dump();
  return answer.contains("err") && answer["err"].is_string() ? answer["err"].get<std::string>()
                                                             : "";
}

std::size_t Batch::log_count(const std::string& text) const {
  std::size_t count = 0;
  // The search resumes behind the whole match, so occurrences do not overlap: "aa" is counted
  // twice in "aaaa".
  for (std::size_t at = session.stderr_text.find(text); at != std::string::npos;
       at = session.stderr_text.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

Batch run_batch(const std::vector<nlohmann::json>& requests) {
  return Batch{murmurpad::testing::run_headless(murmurpad::testing::kHeadlessProgram, requests)};
}

Batch run_one(std::string name, nlohmann::json args) {
  return run_batch({murmurpad::testing::headless_request(1, std::move(name), std::move(args))});
}

std::string ok_text(const Batch& batch, int id) {
  const std::string line = batch.line(id);
  const std::string prefix = "{\"id\":" + std::to_string(id) + ",\"ok\":";
  EXPECT_TRUE(line.starts_with(prefix)) << line;
  if (!line.starts_with(prefix)) return "";
  // The last character dropped is the closing brace: {"id":1,"ok":[2]} has 17 characters and a
  // prefix of 13, which leaves the 3 of [2].
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

// Returns 0 when stat fails, which looks the same as a file without permissions.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

}  // namespace murmurpad::styles::testing_fixture

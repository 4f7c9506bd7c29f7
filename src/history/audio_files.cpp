/*
 * Decides which files named by history records count as recordings, and deletes those no longer
 * needed. Paths are compared in resolved form: the sets of kept paths and the path to delete both
 * go through comparable(), so two spellings of one file match. Reading follows links and checks
 * where they end, while deleting looks at the named entry itself.
 */
#include "history/audio_files.hpp"

#include "history/week_files.hpp"
#include "log/log.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;

// Compares whole components of two canonical paths, so "/d/audio2/x" is not inside "/d/audio". The
// directory itself is not inside either, because nothing of `file` is left after the match.
bool inside(const fs::path& dir, const fs::path& file) {
  auto [dir_end, file_it] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
  return dir_end == dir.end() && file_it != file.end();
}

std::optional<fs::path> canonical_audio_dir(const core::HostDirs& hosts) {
  std::error_code ec;
  fs::path dir = fs::canonical(history_audio_dir(hosts), ec);
  if (ec) return std::nullopt;
  return dir;
}

// Works for missing files too, by resolving the part that exists; on an error the text is compared
// as written.
std::string comparable(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
  return ec ? path : resolved.string();
}

}  // namespace

std::set<std::string> kept_audio_paths(const std::vector<HistoryRecord>& records) {
  std::vector<std::string> paths;
  for (const HistoryRecord& record : records) {
    if (record.audio_path) paths.push_back(*record.audio_path);
  }
  return kept_audio_paths(paths);
}

std::set<std::string> kept_audio_paths(const std::vector<std::string>& paths) {
  std::set<std::string> kept;
  for (const std::string& path : paths) kept.insert(comparable(path));
  return kept;
}

Result<std::set<std::string>> stored_audio_paths(const HistoryManager& manager) {
  Result<std::vector<SharedSummary>> weeks = load_history_summaries(manager);
  if (!weeks) return fail(std::move(weeks.error()));
  std::vector<std::string> paths;
  for (const SharedSummary& week : *weeks) {
    for (const auto& [index, path] : week->audio) paths.push_back(path);
  }
  return kept_audio_paths(paths);
}

fs::path history_audio_dir(const core::HostDirs& hosts) {
  return hosts.data_dir() / "audio_history";
}

std::optional<fs::path> history_audio_file(const core::HostDirs& hosts, std::string_view path) {
  std::optional<fs::path> dir = canonical_audio_dir(hosts);
  if (!dir || path.empty()) return std::nullopt;
  std::error_code ec;
  fs::path file = fs::canonical(fs::path(path), ec);
  if (ec || !fs::is_regular_file(file, ec) || !inside(*dir, file)) return std::nullopt;
  return file;
}

void delete_history_audio_file(const core::HostDirs& hosts, const std::string& path,
                               const std::set<std::string>& kept_paths) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return;
  // Checked before the directory, so a kept file is passed over without a warning.
  if (kept_paths.contains(comparable(path))) return;
  // The directory part is resolved, the last component is not: a link is never followed.
  std::optional<fs::path> dir = canonical_audio_dir(hosts);
  // Made absolute first because a bare file name has an empty parent. The parent must equal the
  // directory, so files in subdirectories are not deleted.
  const fs::path parent = fs::canonical(fs::absolute(fs::path(path), ec).parent_path(), ec);
  if (ec || !dir || !fs::is_regular_file(status) || parent != *dir) {
    log::warn(kHistoryTarget,
              "⚠️ Audio file " + path + " is not a recording of the history; left in place");
    return;
  }
  // remove() returns false without an error when the file has vanished since the check, hence the
  // message supplied below.
  if (!fs::remove(path, ec) || ec) {
    log::error(kHistoryTarget, "Failed to delete audio file " + path + ": " +
                                   (ec ? ec.message() : std::string("No such file or directory")));
    return;
  }
  log::info(kHistoryTarget, "🗑️ Deleted audio file " + path);
}

}  // namespace murmurpad::history

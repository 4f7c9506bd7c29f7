/*
 * Recognises crash artifacts by name and deletes the surplus ones. The clean-up gathers logs and
 * dumps into separate lists in one pass over the directory, then prunes each list on its own, so
 * many logs cannot push out dumps. Deletion starts only after the scan, so the directory is not
 * changed by this code while it is being iterated.
 */
#include "crash/artifacts.hpp"

#include <algorithm>
#include <system_error>

#include "unicode/utf8.hpp"

namespace murmurpad::crash {
namespace {

namespace fs = std::filesystem;

// Shorter names cannot carry either prefix.
constexpr std::size_t kShortestArtifactName = 6;

std::uintmax_t saturating_add(std::uintmax_t a, std::uintmax_t b) {
  // Comparing with the remaining room first avoids unsigned wrap-around, which would make a huge
  // total look small and pass the limit.
  return b > kNoByteLimit - a ? kNoByteLimit : a + b;
}

}  // namespace

bool is_crash_log_name(std::string_view name) {
  return name.starts_with("crash-") && name.ends_with(".log");
}

bool is_dump_name(std::string_view name) {
  return name.starts_with("Murmurpad-") && name.ends_with(".dmp");
}

void prune_artifact_files(std::vector<ArtifactFile> files, fs::file_time_type cutoff,
                          std::uintmax_t byte_limit) {
  // The position test below counts from the newest file, so it relies on this order.
  std::stable_sort(files.begin(), files.end(), [](const ArtifactFile& a, const ArtifactFile& b) {
    return a.modified > b.modified;
  });
  std::uintmax_t kept_bytes = 0;
  for (std::size_t position = 0; position < files.size(); ++position) {
    const auto& file = files[position];
    const std::uintmax_t total = saturating_add(kept_bytes, file.size);
    // Only kept files add to kept_bytes, while position counts the deleted ones too. With a 20 MiB
    // limit and sizes of 15, 10 and 4 MiB, the first is kept, the second would make 25 and goes,
    // and the third makes 19 and stays.
    if (position < kKeptArtifactsPerKind && file.modified >= cutoff && total <= byte_limit) {
      kept_bytes = total;
    } else {
      std::error_code ignored;
      fs::remove(file.path, ignored);
    }
  }
}

Result<> cleanup_crash_artifacts(const fs::path& dir) {
  std::error_code ec;
  static_cast<void>(fs::status(dir, ec));
  if (ec) return {};

  const auto now = fs::file_time_type::clock::now();
  fs::directory_iterator it(dir, ec);
  if (ec) {
    return fail("Failed to read crash artifacts directory " + dir.string() + ": " + ec.message());
  }
  std::vector<ArtifactFile> logs;
  std::vector<ArtifactFile> dumps;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    if (name.size() < kShortestArtifactName || !unicode::is_valid_utf8(name)) continue;
    auto* kind = is_crash_log_name(name) ? &logs : is_dump_name(name) ? &dumps : nullptr;
    if (kind == nullptr) continue;
    std::error_code entry_ec;
    if (!fs::is_regular_file(fs::status(path, entry_ec)) || entry_ec) continue;
    const auto size = fs::file_size(path, entry_ec);
    if (entry_ec) continue;
    auto modified = fs::last_write_time(path, entry_ec);
    if (entry_ec) {
      // A file whose time cannot be read is dated 1970, which puts it before the cut-off, so it is
      // deleted rather than kept forever.
      modified = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
    }
    kind->push_back({path, modified, size});
  }
  const auto cutoff = now - kArtifactRetention;
  prune_artifact_files(std::move(logs), cutoff, kCrashLogBudgetBytes);
  // With kNoByteLimit the saturated total can never exceed the limit, so only count and age decide
  // for dumps.
  prune_artifact_files(std::move(dumps), cutoff, kNoByteLimit);
  return {};
}

}  // namespace murmurpad::crash

// Start-up care of a folder the application keeps its own files in: folders that an older
// version created open to other users are closed (0700), and temporary files that an
// interrupted atomic write left behind are removed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace murmurpad::os {

// A temporary file younger than this may still belong to a write in progress in another process.
inline constexpr std::chrono::seconds kStaleTempAge{10};

struct TreeTidying {
  std::size_t closed_folders = 0;
  std::size_t removed_temp_files = 0;
  std::vector<std::string> failures;  // "<path>: <cause>", one for each entry left as it was
};

// Walks `root` (a missing root is nothing to do) without following symbolic links. Only
// folders owned by the user are changed, and only files named as write_file_atomic names its
// temporary files, modified at least kStaleTempAge ago, are removed; each is removed under the
// lock of the file it stood in for, so no write that holds that lock loses its file.
TreeTidying tidy_private_tree(const std::filesystem::path& root);

}  // namespace murmurpad::os

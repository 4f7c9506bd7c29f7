// Writes of files that are only ever remade from others and checked whenever they are read (a
// cache): atomic and private like write_file_atomic, but never waiting for the disk. A flush costs
// some 10 ms a file, and a cache lost in a crash is only made again.
#pragma once

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::os {

// write_file_atomic with mode 0600, without flushing the file or its directory.
Result<> write_cache_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace murmurpad::os

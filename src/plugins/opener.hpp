// Handing addresses and files to the desktop: the system's default application of an address, as
// the opener plug-in uses it for the pages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::plugins {

// Starts the default application of the address (GIO's default handler of its scheme or, for a
// file URI, of the file's type). Fails with GIO's message. The caller decides what may be opened.
Result<> open_with_default_handler(const std::string& uri);

// Opens a folder with the default handler of file URIs. Fails with GIO's message.
Result<> open_folder(const std::filesystem::path& folder);

// Shows the files (absolute paths) selected in their folders through the desktop's
// org.freedesktop.FileManager1 service; without one, opens the folder of the first file.
Result<> reveal_files(const std::vector<std::filesystem::path>& paths);

}  // namespace murmurpad::plugins

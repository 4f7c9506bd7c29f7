// The icon cache of the style editor: 64 by 64 PNG files in app_icons/ of the application-data
// directory, named after an application identifier (a desktop id, or the path of an entry file
// or of an executable).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "styles/app_icon_error.hpp"

namespace murmurpad::styles {

// The identifier with each of " * / : < > ? \ | replaced by "_".
std::string sanitize_icon_name(std::string_view identifier);
std::filesystem::path icon_file_path(const std::filesystem::path& icon_dir,
                                     std::string_view identifier);
// "app_icons/<sanitised>.png", as the front end is told.
std::string relative_icon_path(std::string_view identifier);
std::filesystem::path icon_dir_of(const std::filesystem::path& app_data_dir);

bool icon_cached(const std::filesystem::path& icon_dir, std::string_view identifier);
// Creates the directory with its parents unless something exists at the path.
AppIconResult<> ensure_icon_dir(const std::filesystem::path& icon_dir);

// Finds the application's desktop entry and writes its icon, exactly 64 by 64, as a PNG file at
// `output` (through a temporary file renamed over it). An identifier with a slash must be an
// entry file inside the application directories or an executable that one of their entries
// starts; anything else is "Application not found". Does not test the cache and does not
// create the directory.
AppIconResult<> extract_app_icon(const std::string& identifier,
                                 const std::filesystem::path& output);

}  // namespace murmurpad::styles

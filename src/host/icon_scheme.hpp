// The pages' access to application icons: murmurpad-icon://localhost/<absolute path> serves one
// PNG file from app_icons/ of the application-data directory. That directory also holds the key
// files, so nothing else under it is ever served: the path must be canonical (no "." or ".."),
// must end in ".png", and must resolve, symlinks followed, to a regular file directly inside the
// canonical app_icons/ directory.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::host {

inline constexpr std::string_view kIconScheme = "murmurpad-icon";

// The icon file that `request_path` (the URI's percent-decoded path) names, checked against
// `data_dir`; fails with "Icon path refused: <path>" for anything outside app_icons/*.png.
Result<std::filesystem::path> app_icon_file(const std::filesystem::path& data_dir,
                                            std::string_view request_path);

// Registers the icon scheme and its handler on `context`.
void register_icon_scheme(WebKitWebContext* context);

}  // namespace murmurpad::host

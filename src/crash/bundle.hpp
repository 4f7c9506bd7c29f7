// Packing every crash log and dump of the crash directory into one zip archive for support.
#pragma once

#include <filesystem>

#include "runtime/result.hpp"

namespace murmurpad::crash {

// Writes "crashes/<file name>" entries (crash logs, then dumps, newest first), deflated, Unix
// mode 0644, all stamped with the moment the export started (UTC). The archive is written beside
// the destination and renamed over it only once complete, so a failed export leaves an existing
// file as it was. A destination in the crash directory itself is refused: it could be one of the
// files being packed. Errors: "No crash reports found", "Invalid destination path",
// "Destination folder does not exist", "Destination must be outside the crash reports folder",
// "Failed to create zip file: …", "Failed to add zip entry: …", "Failed to read crash file
// '<path>': …", "Failed to write zip entry: …", "Failed to finalize zip bundle: …" and those of
// read_crash_dir.
Result<> export_crash_bundle(const std::filesystem::path& crash_dir,
                             const std::filesystem::path& destination);

}  // namespace murmurpad::crash

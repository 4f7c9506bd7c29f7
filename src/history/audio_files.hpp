// The audio files kept for history records live in "<data dir>/audio_history". A record's
// `audio_path` is only a text (an imported or hand-edited document can name any file), so the
// history reads, copies and deletes a file only when it is a regular file inside that directory;
// a stored path that points elsewhere stays as written and is treated as no file.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_dirs.hpp"
#include "history/history_manager.hpp"
#include "history/history_record.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {

std::filesystem::path history_audio_dir(const core::HostDirs& hosts);

// The canonical path of a regular file inside the audio directory that `path` names (a symbolic
// link is followed and must end there too), or nullopt.
std::optional<std::filesystem::path> history_audio_file(const core::HostDirs& hosts,
                                                        std::string_view path);

// The files that `records` name, in the form delete_history_audio_file compares.
std::set<std::string> kept_audio_paths(const std::vector<HistoryRecord>& records);
// The same for audio paths as records store them.
std::set<std::string> kept_audio_paths(const std::vector<std::string>& paths);
// The files that the records of every week file name (from the week summaries); the errors are
// those of load_all_history_records.
Result<std::set<std::string>> stored_audio_paths(const HistoryManager& manager);

// Removes one audio file. A missing file is passed over silently; a path that is not itself a
// regular file inside the audio directory (a symbolic link is never followed) is left with a
// warning; a file that a kept record still names (kept_audio_paths) is left alone; a failed removal
// is logged.
void delete_history_audio_file(const core::HostDirs& hosts, const std::string& path,
                               const std::set<std::string>& kept_paths = {});

}  // namespace murmurpad::history

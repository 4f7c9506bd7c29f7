// The dictations the transcription system has accepted and not finished, each with the history
// record it gets should the process end first: held from the moment its recording is queued until
// its worker ends it (a record queued for its transcript, or its history copy removed). At exit,
// a dictation still held after the bounded wait for the transcription system is recorded with an
// empty text and its history copy (audio_history/<session id>.wav), so that the copy is named by a
// record and the dictation can be re-transcribed from the history. Each held dictation also has
// a file on disk (unfinished_dictation_files.hpp), so that one whose process is killed outright
// is recorded at the next start.
#pragma once

#include <cstddef>
#include <functional>

#include "runtime/result.hpp"
#include "transcription/system_services.hpp"

namespace murmurpad::transcription {

// `entry` names the dictation's history copy. Writes and flushes the dictation's file: call it
// on the blocking pool, before the dictation's request leaves.
void hold_unfinished_dictation(HistoryEntry entry);
// Ends the hold of the dictation whose history copy is `audio_path`; false when the exit has
// recorded it already (its record is the exit's then).
bool settle_unfinished_dictation(const std::string& audio_path);
// Takes every dictation still held and records it through `record`; answers how many there were.
std::size_t record_unfinished_dictations(const std::function<Result<>(HistoryEntry)>& record);

}  // namespace murmurpad::transcription

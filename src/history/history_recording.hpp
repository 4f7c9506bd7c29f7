// Recording a finished dictation: the record is built (window data, instruction mark, detected
// language), appended to its week file, and the retention pass applies the user's settings to
// the week files on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/history_manager.hpp"
#include "history/history_record.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "transcription/system_services.hpp"

namespace murmurpad::history {

// The front application when the dictation ends.
struct ForegroundWindow {
  std::string app_name;
  std::string title;
  std::optional<std::string> input_title;
  std::string process_path;
};

// What a new record asks of the rest of the desktop. Start-up may replace single entries; the
// defaults ask the platform for the front window and call every window "other".
struct RecordingNeighbours {
  std::function<std::optional<ForegroundWindow>()> foreground_window;
  // The built-in application type the window belongs to, or none.
  std::function<std::optional<SceneType>(const ForegroundWindow&)> scene_of_window;
  std::function<bool(const std::string& session_id)> take_execute_instruction_mark;
  const runtime::Clock* clock = &runtime::real_clock();
};

RecordingNeighbours default_recording_neighbours();
// Installs the neighbours once; the defaults serve until then.
void set_recording_neighbours(RecordingNeighbours neighbours);
const RecordingNeighbours& recording_neighbours();

// Stores the dictation and runs the retention pass, under the history manager lock. A slot
// without a manager stores nothing and succeeds.
Result<> record_transcription_in_history(transcription::HistoryEntry entry);

// The retention pass over the week files at the instant `now` (the lock held by the caller).
Result<> run_retention_pass(const HistoryManager& manager, Timestamp now);

Timestamp to_timestamp(runtime::Clock::SystemTime time);

}  // namespace murmurpad::history

/*
 * Wires the history into the rest of the program at start-up. The manager goes into its slot
 * first, because the recorder, the recovery of unfinished dictations and the source of the last
 * text rely on it; the command bodies are registered after that. The last-text callback looks the
 * manager up under its lock on each call instead of keeping a pointer to it.
 */
#include "history/history_startup.hpp"

#include "history/file_transcription_commands.hpp"
#include "history/history_commands.hpp"
#include "history/history_manager.hpp"
#include "history/history_recording.hpp"
#include "history/notes_commands.hpp"
#include "history/record_operations.hpp"
#include "sessions/session_services.hpp"
#include "transcription/system_services.hpp"
#include "transcription/unfinished_dictation_files.hpp"

namespace murmurpad::history {
namespace {

Result<input::LastHistoryText> last_history_text() {
  Result<HistoryAccess> access = lock_history_manager();
  if (!access) return fail(std::move(access.error()));
  const HistoryManager* manager = access->manager();
  if (manager == nullptr) {
    return input::LastHistoryText{.answer = input::LastHistoryText::Answer::NoHistoryManager,
                                  .text = {}};
  }
  Result<std::optional<HistoryRecord>> last = get_last_history_record(*manager);
  if (!last) return fail(std::move(last.error()));
  // An empty history is not a failure; it gives the default answer.
  if (!*last) return input::LastHistoryText{};
  return input::LastHistoryText{.answer = input::LastHistoryText::Answer::Record,
                                .text = std::move((*last)->text)};
}

}  // namespace

void start_history(std::shared_ptr<const core::HostDirs> hosts,
                   std::shared_ptr<telemetry::EventEmitter> emitter) {
  // A refused install ends the call here, so a repeated start neither recovers dictations again
  // nor registers the commands twice.
  if (!install_history_manager(
          HistoryManager{.hosts = std::move(hosts), .emitter = std::move(emitter)})) {
    return;
  }
  transcription::set_history_recorder(record_transcription_in_history);
  // A dictation whose process was killed during its transcription is offered again, as one the
  // exit gave up on is.
  (void)transcription::recover_unfinished_dictation_files(record_transcription_in_history);
  sessions::set_last_history_text_source(last_history_text);
  register_history_commands();
  register_notes_commands();
  register_file_transcription_commands();
}

}  // namespace murmurpad::history

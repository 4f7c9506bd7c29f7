/*
 * Collects the names of everything start-up should have installed but did not, and turns them into
 * one error. The state is read at the time of the call, so it has to run after the wiring.
 */
#include "app/installed_hooks.hpp"

#include "commands/command_bodies.hpp"
#include "history/history_commands.hpp"
#include "pipeline/pipeline_hooks.hpp"
#include "pipeline/result_processor_state.hpp"
#include "runtime/missing_names.hpp"
#include "sessions/session_services.hpp"
#include "transcription/system_services.hpp"

namespace murmurpad::app {

std::vector<std::string> missing_hooks() {
  runtime::MissingNames missing;
  missing.check("sessions.recording_environment", sessions::find_recording_environment());
  // The pipeline reports its own gaps, so a new hook is listed there, not here.
  for (std::string& name :
       pipeline::missing_pipeline_hooks(pipeline::result_processor_state().hooks)) {
    missing.add(std::move(name));
  }
  if (!transcription::history_recorder_installed()) missing.add("transcription.history_recorder");
  if (!history::vocabulary_learning_installed()) missing.add("history.vocabulary_learning");
  for (std::string_view command : commands::rows_without_body()) {
    missing.add("command " + std::string(command));
  }
  return missing.take();
}

Result<> check_installed_hooks() {
  // All gaps are gathered first, so one failed start names every one of them.
  const std::vector<std::string> missing = missing_hooks();
  if (missing.empty()) return {};
  return fail(runtime::not_installed_text("Hooks", missing));
}

}  // namespace murmurpad::app

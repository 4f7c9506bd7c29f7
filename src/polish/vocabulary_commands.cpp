/*
 * Saves the user's vocabulary text on command. Registration stores the application state and binds
 * the command name to a coroutine, which checks the line count, writes the file under the
 * vocabulary mutex and then refreshes the copy in memory.
 */
#include "polish/vocabulary_commands.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "polish/vocabulary_additions.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::polish {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// The command body is registered as a plain function pointer and cannot capture the state, so it
// reads it from here.
runtime::SetOnce<core::AppState> g_state;

// Under the vocabulary mutex, so a term learned at the same moment is not lost between the
// learner's read and this write, nor written over this text afterwards.
asio::awaitable<CommandAnswer> save_vocabulary(AsyncCommandCall call) {
  const std::string vocabulary = call.args.get<std::string>("vocabulary");
  // Checked before the lock, so an oversized text neither waits nor touches the file. The message
  // spells out the limit and has to change along with kVocabularyLineLimit.
  if (vocabulary_line_count(vocabulary) > kVocabularyLineLimit) {
    co_return commands::error_answer("Vocabulary cannot exceed 100 words (one per line)");
  }
  auto guard = co_await vocabulary_mutex().lock();
  if (Result<> written = write_vocabulary_file(vocabulary); !written) {
    co_return commands::error_answer(written.error());
  }
  // Reached only after a successful write, so a failed one leaves the vocabulary in memory as it
  // was. The guard is still held, which keeps file and memory in step.
  if (const core::AppState* state = g_state.get(); state != nullptr && state->vocabulary) {
    state->vocabulary->set(vocabulary);
  }
  co_return commands::string_to_json_response("Vocabulary saved successfully");
}

}  // namespace

std::size_t vocabulary_line_count(std::string_view text) {
  if (text.empty()) return 0;
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // "a\nb" has one break and an open last line, giving 2; "a\nb\n" has two breaks and also gives
  // 2.
  return text.ends_with('\n') ? breaks : breaks + 1;
}

void register_vocabulary_commands(core::AppState state) {
  (void)g_state.set(std::move(state));
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "save_vocabulary", .async_body = &save_vocabulary},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::polish

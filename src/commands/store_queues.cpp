/*
 * Runs the asynchronous requests that change one store strictly one after another, while different
 * stores proceed independently. store_of() maps a command to its store, and run_in_store_order()
 * appends the request to that store's queue, starting a worker task if none is active. The worker
 * takes requests from the front and awaits each before the next, then ends when the queue is
 * empty. The queue's mutex guards both the pending list and the `running` flag, which together
 * ensure at most one worker per store.
 */
#include "commands/store_queues.hpp"

#include <array>
#include <boost/asio/awaitable.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "commands/command_entry.hpp"
#include "runtime/panic.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace murmurpad::commands {
namespace {

// Ties one command to the store it changes. Commands that share a store text share a queue, so a
// misspelt store would silently get a queue of its own and lose the ordering.
struct StoreCommand {
  std::string_view command;
  std::string_view store;
};

// Every command that rewrites a store from its request. Commands that read first and write after
// (adding a model, learning from an edit) are here too: run concurrently, the later one could
// write back what it read before the earlier one's change.
// clang-format off
constexpr auto kStoreCommands = std::to_array<StoreCommand>({
    {"update_device_priorities", "device_priorities"},
    {"toggle_device_auto_switch", "device_priorities"},
    {"add_shortcut", "shortcuts"},
    {"remove_shortcut", "shortcuts"},
    {"update_shortcut", "shortcuts"},
    {"update_shortcut_keys", "shortcuts"},
    {"update_shortcut_style_mode", "shortcuts"},
    {"save_trigger_settings", "trigger_settings"},
    {"enable_trigger", "trigger_settings"},
    {"disable_trigger", "trigger_settings"},
    {"save_translation_api_key", "translation"},
    {"save_translation_engine", "translation"},
    {"save_translation_target_language", "translation"},
    {"clear_default_style", "styles"},
    {"delete_style", "styles"},
    {"reorder_styles", "styles"},
    {"save_style", "styles"},
    {"save_type_apps", "styles"},
    {"set_default_style", "styles"},
    {"register_discovered_app", "discovered_apps"},
    {"set_log_level", "log_level"},
    {"reset_log_level", "log_level"},
    {"complete_onboarding_choice", "onboarding"},
    {"save_api_key", "api_keys"},
    {"save_assemblyai_api_key", "api_keys"},
    {"save_elevenlabs_api_key", "api_keys"},
    {"save_mistral_api_key", "api_keys"},
    {"save_qwen_api_key", "api_keys"},
    {"save_soniox_api_key", "api_keys"},
    {"save_volcanoengine_api_key", "api_keys"},
    {"save_api_provider", "provider"},
    {"save_model", "provider"},
    {"save_volcanoengine_variant", "provider"},
    {"save_boolean_setting", "boolean_settings"},
    {"save_beep_sounds_enabled", "boolean_settings"},
    {"save_mute_when_dictating", "boolean_settings"},
    {"save_custom_filler_words", "filler_words"},
    {"save_input_language", "languages"},
    {"save_ui_language", "languages"},
    {"save_text_replacements", "text_replacements"},
    {"save_vocabulary", "vocabulary"},
    {"add_ai_polishing_custom_endpoint", "ai_polishing"},
    {"add_ai_polishing_custom_model", "ai_polishing"},
    {"delete_ai_polishing_custom_endpoint", "ai_polishing"},
    {"delete_ai_polishing_custom_model", "ai_polishing"},
    {"save_ai_polishing_api_key", "ai_polishing"},
    {"save_ai_polishing_check_similarity", "ai_polishing"},
    {"save_ai_polishing_context_rounds", "ai_polishing"},
    {"save_ai_polishing_endpoint", "ai_polishing"},
    {"save_ai_polishing_min_words", "ai_polishing"},
    {"save_ai_polishing_model", "ai_polishing"},
    {"save_ai_polishing_prompt", "ai_polishing"},
    {"save_ai_polishing_provider", "ai_polishing"},
    {"save_ai_polishing_provider_settings", "ai_polishing"},
    {"save_ai_polishing_reasoning_effort", "ai_polishing"},
    {"save_ai_polishing_similarity_threshold", "ai_polishing"},
    {"save_ai_polishing_temperature", "ai_polishing"},
    {"save_ai_polishing_test_tps", "ai_polishing"},
    {"add_test_history_record", "history"},
    {"clear_all_history", "history"},
    {"delete_history_record", "history"},
    {"edit_history_record", "history"},
    {"import_history_json", "history"},
    {"set_history_polish_state", "history"},
    {"save_history_settings", "history_settings"},
    {"delete_note", "notes"},
    {"edit_note_with_vocabulary", "notes"},
    {"migrate_local_notes", "notes"},
    {"save_note_text", "notes"},
    {"acknowledge_achievements", "user_stats"},
    {"record_stats_share", "user_stats"},
    {"update_last_detected_language", "user_stats"},
});
// clang-format on

struct Queued {
  const CommandRow* row;
  CommandRequest request;
};

// The requests of one store still to run; `running` while a task works through them.
struct StoreQueue {
  std::mutex mutex;
  std::deque<Queued> pending;
  bool running = false;
};

// One queue for each store in kStoreCommands, built on first use. The map gains and loses no
// entries afterwards, so lookups need no lock, and pointers to its queues stay valid for the
// worker tasks.
std::unordered_map<std::string_view, StoreQueue>& queues() {
  static std::unordered_map<std::string_view, StoreQueue> all = [] {
    std::unordered_map<std::string_view, StoreQueue> made;
    // try_emplace builds the queue in place, as its mutex can be neither copied nor moved, and
    // does nothing for a store already added by an earlier command.
    for (const StoreCommand& entry : kStoreCommands) made.try_emplace(entry.store);
    return made;
  }();
  return all;
}

// The next request of `queue`, or nullopt (and the queue marked idle) when none is left.
std::optional<Queued> take_next(StoreQueue& queue) {
  const std::lock_guard lock(queue.mutex);
  if (queue.pending.empty()) {
    // Going idle must happen under the same lock as the emptiness check. Otherwise a request
    // queued in between would still see `running` set, start no worker and be left waiting.
    queue.running = false;
    return std::nullopt;
  }
  Queued next = std::move(queue.pending.front());
  queue.pending.pop_front();
  return next;
}

// Worker task of one queue. It takes a pointer because the coroutine outlives the call that
// spawned it; the queue itself has static lifetime.
boost::asio::awaitable<void> work_through(StoreQueue* queue) {
  for (;;) {
    std::optional<Queued> next = take_next(*queue);
    if (!next) break;
    // Awaiting the entry to its end is what keeps the order. No lock is held meanwhile, so new
    // requests can join the queue while this one runs.
    co_await run_async_entry(next->row, std::move(next->request));
  }
}

}  // namespace

// For example, "save_style" gives "styles", while "get_platform" is not listed and gives an empty
// view, which the dispatcher takes as "no ordering needed".
std::string_view store_of(std::string_view name) {
  static const std::unordered_map<std::string_view, std::string_view> index = [] {
    std::unordered_map<std::string_view, std::string_view> made;
    for (const StoreCommand& entry : kStoreCommands) {
      const CommandRow* row = find_command(entry.command);
      // The first lookup checks the whole list against the command table, so a renamed command or
      // one switched to synchronous panics at once instead of quietly losing its ordering.
      if (row == nullptr || row->command->mode != ExecutionMode::kAsync) {
        panic("store `" + std::string(entry.store) + "` names `" + std::string(entry.command) +
              "`, which is no asynchronous command");
      }
      made.emplace(entry.command, entry.store);
    }
    return made;
  }();
  const auto found = index.find(name);
  return found == index.end() ? std::string_view() : found->second;
}

void run_in_store_order(std::string_view store, const CommandRow* row, CommandRequest request) {
  // `store` must come from store_of(): at() throws for a name that has no queue.
  StoreQueue& queue = queues().at(store);
  {
    const std::lock_guard lock(queue.mutex);
    queue.pending.push_back(Queued{row, std::move(request)});
    // With two quick saves, the first finds `running` false, sets it and spawns the worker. The
    // second is only appended, and the same worker picks it up after the first has finished.
    // Setting the flag under the lock keeps two callers from both spawning.
    if (queue.running) return;
    queue.running = true;
  }
  // Spawned after the lock is released, so the worker's first take_next() does not have to wait
  // for this caller.
  runtime::spawn_detached(runtime::global().executor(), work_through(&queue));
}

}  // namespace murmurpad::commands

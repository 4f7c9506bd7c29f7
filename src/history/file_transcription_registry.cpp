/*
 * Keeps a process-wide map from task id to the sending half of a cancel channel, and changes it
 * only while holding an asynchronous mutex. Registering puts in an entry and hands back the
 * receiving half with a token; unregistering and cancelling take the entry out again. The two
 * receiver functions never touch the map, so a request can poll or wait without holding the mutex.
 */
#include "history/file_transcription_registry.hpp"

#include <map>
#include <utility>

#include "log/log.hpp"
#include "runtime/async_mutex.hpp"

namespace murmurpad::history {
namespace {

namespace asio = boost::asio;

struct Entry {
  runtime::BroadcastSender<CancelSignal> sender;
  std::uint64_t token = 0;
};

struct Registry {
  runtime::AsyncMutex mutex;
  std::map<std::string, Entry, std::less<>> tasks;  // guarded by mutex
  // Starts at 1, so a token left at its default 0 matches no early entry.
  std::uint64_t next_token = 1;                     // guarded by mutex
};

// Kept until the process ends: requests may still be running while it shuts down.
Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

std::vector<log::Field> task_field(const std::string& task_id) { return {{"task_id", task_id}}; }

}  // namespace

asio::awaitable<TaskRegistration> register_transcription_task(std::string task_id) {
  Registry& tasks = registry();
  runtime::AsyncMutex::Guard guard = co_await tasks.mutex.lock();
  if (auto found = tasks.tasks.find(task_id); found != tasks.tasks.end()) {
    // The earlier request of this id is cancelled; dropping its sender closes its channel.
    (void)found->second.sender.send(CancelSignal{});
    // Needed before the emplace below, which would leave an existing entry in place and drop the
    // new sender.
    tasks.tasks.erase(found);
  }
  auto [sender, receiver] = runtime::broadcast<CancelSignal>(1);
  const std::uint64_t token = tasks.next_token++;
  tasks.tasks.emplace(task_id, Entry{std::move(sender), token});
  log::info(kRegistryTarget, "File transcription task registered", task_field(task_id));
  co_return TaskRegistration{std::move(receiver), token};
}

asio::awaitable<void> unregister_transcription_task(std::string task_id, std::uint64_t token) {
  Registry& tasks = registry();
  runtime::AsyncMutex::Guard guard = co_await tasks.mutex.lock();
  // With one id registered twice under tokens 1 and 2, the first request's call with 1 finds 2 and
  // leaves the newer entry alone.
  if (auto found = tasks.tasks.find(task_id);
      found != tasks.tasks.end() && found->second.token == token) {
    tasks.tasks.erase(found);
  }
  log::info(kRegistryTarget, "File transcription task unregistered", task_field(task_id));
}

asio::awaitable<bool> cancel_transcription_task(std::string task_id) {
  Registry& tasks = registry();
  runtime::AsyncMutex::Guard guard = co_await tasks.mutex.lock();
  auto found = tasks.tasks.find(task_id);
  if (found == tasks.tasks.end()) {
    log::info(kRegistryTarget, "Task not found for cancellation", task_field(task_id));
    co_return false;
  }
  // Whether the send succeeded goes only to the log; a registered id is answered with true either
  // way.
  const bool delivered = found->second.sender.send(CancelSignal{}).has_value();
  log::info(kRegistryTarget, "File transcription task cancelled",
            {{"task_id", task_id}, {"success", delivered ? "true" : "false"}});
  tasks.tasks.erase(found);
  co_return true;
}

bool cancellation_pending(CancelReceiver& receiver) {
  // Only an empty, open channel means "not cancelled". Taking the message here loses nothing: once
  // the entry is erased the channel is closed, and later polls report that.
  const runtime::ChannelResult<CancelSignal> outcome = receiver.try_recv();
  return outcome || outcome.error().kind() != runtime::ChannelError::Kind::empty;
}

asio::awaitable<void> wait_for_cancellation(CancelReceiver& receiver) {
  // A message, the closed channel and a lag all end the wait; what arrived does not matter.
  (void)co_await receiver.recv();
}

}  // namespace murmurpad::history

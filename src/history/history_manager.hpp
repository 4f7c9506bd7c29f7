// The history manager and its process-wide slot. Every history operation that reads and writes
// records holds the slot's lock for its whole load-change-save sequence (never across a network
// request); the store itself keeps no records between calls. With the slot's lock goes the
// store's file lock ("history.lock" beside the "history" folder), so a second process that
// works on the same folder (the headless driver beside the application) never writes between
// another one's read and write.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "core/host_dirs.hpp"
#include "os/file_lock.hpp"
#include "runtime/result.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::history {

struct HistoryManager {
  std::shared_ptr<const core::HostDirs> hosts;
  // Where "history_record_updated" goes; none in tools without pages.
  std::shared_ptr<telemetry::EventEmitter> emitter;
};

// Exclusive access to the slot while it lives.
class HistoryAccess {
 public:
  HistoryAccess(std::unique_lock<std::mutex> lock, const std::optional<HistoryManager>* slot,
                std::unique_ptr<os::FileLockGuard> store_lock)
      : lock_(std::move(lock)), slot_(slot), store_lock_(std::move(store_lock)) {}
  // The manager, or null when the slot holds none.
  const HistoryManager* manager() const { return slot_->has_value() ? &**slot_ : nullptr; }

 private:
  // Released in reverse order: the store's file lock, then the slot.
  std::unique_lock<std::mutex> lock_;
  const std::optional<HistoryManager>* slot_;
  std::unique_ptr<os::FileLockGuard> store_lock_;
};

// Creates the slot once, holding `manager`; later calls change nothing and answer false.
bool install_history_manager(std::optional<HistoryManager> manager);

// The slot under its lock, with the store's file lock when it holds a manager; "History manager
// not initialized" before it was created, "Failed to create file lock: <cause>" when the store's
// lock cannot be set up.
Result<HistoryAccess> lock_history_manager();

// The manager under the lock, or "History manager not initialized" for a missing or empty slot.
Result<std::pair<HistoryAccess, const HistoryManager*>> lock_installed_history_manager();

inline constexpr const char* kNoHistoryManager = "History manager not initialized";

}  // namespace murmurpad::history

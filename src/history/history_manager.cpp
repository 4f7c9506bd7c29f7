/*
 * Guards the history manager with a process-wide slot that is set once, and hands out access
 * objects that carry the slot's mutex together with the store's file lock. A caller gets the mutex
 * first and the file lock second, and both stay held until the access object is destroyed.
 */
#include "history/history_manager.hpp"

#include "history/week_files.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::history {
namespace {

struct Slot {
  std::mutex mutex;
  std::optional<HistoryManager> manager;
};

runtime::SetOnce<std::shared_ptr<Slot>> g_slot;

}  // namespace

bool install_history_manager(std::optional<HistoryManager> manager) {
  auto slot = std::make_shared<Slot>();
  slot->manager = std::move(manager);
  return g_slot.set(std::move(slot));
}

Result<HistoryAccess> lock_history_manager() {
  const std::shared_ptr<Slot>* slot = g_slot.get();
  if (slot == nullptr) return fail(kNoHistoryManager);
  std::unique_lock held((*slot)->mutex);
  std::unique_ptr<os::FileLockGuard> store_lock;
  // An empty slot takes no file lock: the access then answers a null manager, and the caller
  // decides whether that is an error.
  if (const std::optional<HistoryManager>& manager = (*slot)->manager) {
    Result<std::filesystem::path> base = history_base_dir(*manager->hosts);
    if (!base) return fail(std::move(base.error()));
    Result<os::FileLockGuard> lock = os::lock_file(*base / "history");
    if (!lock) return fail(std::move(lock.error()));
    store_lock = std::make_unique<os::FileLockGuard>(std::move(*lock));
  }
  return HistoryAccess(std::move(held), &(*slot)->manager, std::move(store_lock));
}

Result<std::pair<HistoryAccess, const HistoryManager*>> lock_installed_history_manager() {
  Result<HistoryAccess> access = lock_history_manager();
  if (!access) return fail(std::move(access.error()));
  const HistoryManager* manager = access->manager();
  if (manager == nullptr) return fail(kNoHistoryManager);
  // The pointer leads into the slot, not into the access, so moving the access leaves it valid;
  // use it only while the returned access lives.
  return std::pair<HistoryAccess, const HistoryManager*>(std::move(*access), manager);
}

}  // namespace murmurpad::history

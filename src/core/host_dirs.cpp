/*
 * Supplies the application's directories and keeps the one process-wide host. Each directory
 * lookup asks the os layer first and falls back to a private temporary directory when that gives
 * no path. The host sits behind a mutex in a single slot: set_host must fill it before the first
 * host() call, which otherwise panics.
 */
#include "core/host_dirs.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::core {

namespace fs = std::filesystem;

// A fixed name in the shared temporary directory could be created beforehand by another user.
fs::path dir_without_home(std::string_view leaf) {
  // The initialiser of a function-local static runs once, even with concurrent first calls, so all
  // leaves share one base for the life of the process.
  static const fs::path base = [] {
    auto dir = os::private_temp_dir(os::kAppIdentifier);
    if (!dir) panic("Failed to create private temporary directory: " + dir.error());
    return *dir / "murmurpad";
  }();
  return base / leaf;
}

namespace {

fs::path or_fallback(std::optional<fs::path> dir, std::string_view leaf) {
  return dir ? std::move(*dir) : dir_without_home(leaf);
}

class AppHostDirs final : public HostDirs {
 public:
  fs::path config_dir() const override {
    return or_fallback(os::app_data_dir(os::kAppIdentifier), "config");
  }
  fs::path cache_dir() const override {
    return or_fallback(os::app_cache_dir(os::kAppIdentifier), "cache");
  }
  fs::path log_dir() const override {
    return or_fallback(os::app_log_dir(os::kAppIdentifier), "logs");
  }
  // Resolves to the same folder as config_dir; only the fallback leaves, "data" and "config",
  // differ.
  fs::path data_dir() const override {
    return or_fallback(os::app_data_dir(os::kAppIdentifier), "data");
  }
};

struct HostSlot {
  std::mutex mutex;
  std::shared_ptr<const HostDirs> host;
};

HostSlot& host_slot() {
  static HostSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<const HostDirs> app_host_dirs() {
  return std::make_shared<AppHostDirs>();
}

void set_host(std::shared_ptr<const HostDirs> host) {
  HostSlot& slot = host_slot();
  std::lock_guard lock(slot.mutex);
  // A null argument leaves the slot empty, so a later call can still install a host.
  if (!slot.host) slot.host = std::move(host);
}

const HostDirs& host() {
  HostSlot& slot = host_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.host) panic("host not set - ensure set_host() is called during app initialization");
  // The installed host is never replaced or released, so the reference stays valid.
  return *slot.host;
}

}  // namespace murmurpad::core

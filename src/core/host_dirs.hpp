// HostDirs: the four directories a library is given instead of asking the system itself.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace murmurpad::core {

class HostDirs {
 public:
  virtual ~HostDirs() = default;
  virtual std::filesystem::path config_dir() const = 0;
  virtual std::filesystem::path cache_dir() const = 0;
  virtual std::filesystem::path log_dir() const = 0;
  virtual std::filesystem::path data_dir() const = 0;
};

// The library's own implementation over the XDG mapping of os/dirs; when the home directory
// cannot be determined it answers <private temp dir>/murmurpad/{config,cache,logs,data}.
std::shared_ptr<const HostDirs> app_host_dirs();

// <private temp dir>/murmurpad/<leaf>: where directories go when the home directory cannot be
// determined. Stops the program when no private directory can be made.
std::filesystem::path dir_without_home(std::string_view leaf);

// The host installed once at start-up; a second call keeps the first installation.
void set_host(std::shared_ptr<const HostDirs> host);
// The installed host; asking before set_host stops the program with
// "host not set - ensure set_host() is called during app initialization".
const HostDirs& host();

}  // namespace murmurpad::core

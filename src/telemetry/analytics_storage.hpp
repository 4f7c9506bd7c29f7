// What the two usage-event senders read of the local state: the switch that turns the back end's
// sending off, the anonymous user id, and the application version every event carries.
//
// Files, in the analytics directory ($MURMUR_PAD_TEST_CONFIG_DIR, else the analytics host's data
// directory, "${XDG_DATA_HOME:-~/.local/share}/murmurpad/data"):
// - "analytics_settings.txt": trimmed content exactly "0", "false" or "disabled" turns sending
//   off; anything else, a missing or unreadable file, means on. The boolean setting "analytics"
//   turned off stops sending too, so that the user's privacy choice holds for the back end.
// - "user_id.txt": a random version-4 UUID (36 lower-case characters, no line end), written
//   privately (0600 from creation); a hand-written non-blank id is used unchanged.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/host_dirs.hpp"
#include "runtime/result.hpp"

namespace murmurpad::telemetry {

class AnalyticsStorage {
 public:
  virtual ~AnalyticsStorage() = default;
  // True when sending is allowed. Blocks on the files.
  virtual bool load_analytics_settings() const = 0;
  // The id, created on first use. Blocks on the file and its lock.
  virtual Result<std::string> get_or_create_user_id() const = 0;
  virtual std::string app_version() const = 0;
};

// The storage over the files above, with `host` giving the directory when no override is set.
std::shared_ptr<const AnalyticsStorage> make_file_analytics_storage(
    std::string app_version, std::shared_ptr<const core::HostDirs> host);

// The host whose data directory holds the analytics files.
std::shared_ptr<const core::HostDirs> analytics_host_dirs();

// 36 lower-case hexadecimal characters with hyphens, from the system's entropy source.
std::string new_uuid_v4();

}  // namespace murmurpad::telemetry

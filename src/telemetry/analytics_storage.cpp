/*
 * Answers from small local files whether usage events may be sent and which anonymous id they
 * carry. The switch is lenient: whatever cannot be read leaves sending on. The id is strict: a
 * file that exists but cannot be read is an error. The files are consulted anew on each call,
 * under a file lock, and the storage object itself holds only the version and the directory host.
 */
#include "telemetry/analytics_storage.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/host_dirs.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "os/file_lock.hpp"
#include "runtime/panic.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::telemetry {
namespace {

namespace fs = std::filesystem;

// The analytics files lie in "murmurpad/data" below the user's data directory, apart from the
// settings directory; without a home directory, below the private temporary directory.
class AnalyticsHostDirs final : public core::HostDirs {
 public:
  fs::path config_dir() const override { return dir("config"); }
  fs::path cache_dir() const override { return dir("cache"); }
  fs::path log_dir() const override { return dir("logs"); }
  fs::path data_dir() const override { return dir("data"); }

 private:
  static fs::path dir(std::string_view leaf) {
    auto base = os::app_data_dir("murmurpad");
    return base ? *base / leaf : core::dir_without_home(leaf);
  }
};

bool user_turned_analytics_off() {
  auto dir = core::resolve_app_config_dir();
  if (!dir) return false;
  auto enabled = core::read_boolean_setting(*dir, core::BooleanSetting::analytics);
  // Only a value that was obtained and is false counts as turned off; a setting that could not be
  // obtained leaves the decision to the text file.
  return enabled && !*enabled;
}

class FileAnalyticsStorage final : public AnalyticsStorage {
 public:
  FileAnalyticsStorage(std::string version, std::shared_ptr<const core::HostDirs> host)
      : version_(std::move(version)), host_(std::move(host)) {}

  bool load_analytics_settings() const override {
    // Asked first, so the setting wins whatever the text file contains.
    if (user_turned_analytics_off()) return false;
    auto dir = core::resolve_config_dir(*host_);
    if (!dir) return true;
    const fs::path path = *dir / "analytics_settings.txt";
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return true;
    // A file that cannot be locked counts as unreadable, like one that cannot be read.
    return os::with_file_lock(path,
                              [&path] {
                                auto bytes = os::read_file(path);
                                if (!bytes || !unicode::is_valid_utf8(*bytes)) return true;
                                const std::string_view text = unicode::trim(*bytes);
                                // The comparison is exact after trimming: "false" followed by a
                                // line end turns sending off, while "FALSE", "off" or an empty
                                // file leaves it on.
                                return !(text == "0" || text == "false" || text == "disabled");
                              })
        .value_or(true);
  }

  Result<std::string> get_or_create_user_id() const override {
    auto dir = core::resolve_config_dir(*host_);
    if (!dir) return fail(dir.error());
    const fs::path path = *dir / "user_id.txt";
    // Looking for the file, reading it and writing a new id happen under one lock. Otherwise two
    // processes starting together could each create an id, and one would go on using an id that
    // the file no longer holds.
    return os::with_file_lock(path, [&path]() -> Result<std::string> {
      std::error_code ec;
      if (fs::exists(path, ec) && !ec) {
        auto bytes = os::read_file(path);
        // Failing here keeps an existing id from being replaced because of a read error.
        if (!bytes) return fail("Failed to read user ID file: " + bytes.error().text);
        // Invalid UTF-8 or blank content falls through to the creation below, which overwrites the
        // file.
        if (unicode::is_valid_utf8(*bytes)) {
          const std::string_view id = unicode::trim(*bytes);
          if (!id.empty()) return std::string(id);
        }
      }
      std::string id = new_uuid_v4();
      auto written = os::write_file_atomic(path, id, 0600);
      if (!written) return fail("Failed to write user ID: " + written.error());
      return id;
    });
  }

  std::string app_version() const override { return version_; }

 private:
  std::string version_;
  std::shared_ptr<const core::HostDirs> host_;
};

}  // namespace

std::shared_ptr<const AnalyticsStorage> make_file_analytics_storage(
    std::string app_version, std::shared_ptr<const core::HostDirs> host) {
  return std::make_shared<FileAnalyticsStorage>(std::move(app_version), std::move(host));
}

std::shared_ptr<const core::HostDirs> analytics_host_dirs() {
  // Built on the first call and shared by later ones; the language makes this initialisation
  // thread-safe.
  static const auto host = std::make_shared<const AnalyticsHostDirs>();
  return host;
}

std::string new_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues behind the bytes already filled. Any other error ends in a panic, so no id is made
  // from a partly filled array.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      panic(std::string("getrandom failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  // The high half of this byte becomes the version digit 4 and the low half stays random: 0xAB
  // turns into 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become binary 10, the UUID variant, so 0xFF turns into 0xBF and this byte's
  // first digit is 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace murmurpad::telemetry

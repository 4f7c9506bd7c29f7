// The updater: finds out whether a release manifest names another version than the running one.
// A manifest counts only once its minisign signature ("<manifest URL>.minisig") checks out
// against the configured public key; an endpoint that fails in any way (unreachable, over 30
// seconds, over 1 MiB, a bad signature, a manifest that does not parse) gives way to the next.
//
// Manifest: {"version", "notes"?, "pub_date"?, "platforms": {"linux-x86_64": {...}}}; a manifest
// without an entry for this platform offers no update.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "updater/minisign.hpp"

namespace murmurpad::updater {

inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// Which release counts as an update.
enum class VersionRule {
  Greater,        // a higher version by semantic-version precedence
  AnyDifference,  // any other version, lower ones too (switching channels)
};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
};

class Updater {
 public:
  // Fails with "updates are not configured in this build" without endpoints or key, with
  // "invalid public key: …", and with "insecure update endpoint <url>" for an endpoint that is
  // not https (plain http only to this machine).
  static Result<Updater> build(std::vector<std::string> endpoints, std::string_view public_key,
                               std::string running_version, VersionRule rule);

  // No update, one update, or why no endpoint gave a verified manifest ("<url>: <why>; …").
  boost::asio::awaitable<Result<std::optional<UpdateInfo>>> check() const;

  const std::vector<std::string>& endpoints() const { return endpoints_; }

 private:
  Updater() = default;

  std::vector<std::string> endpoints_;
  MinisignKey key_;
  std::string running_version_;
  VersionRule rule_ = VersionRule::Greater;
};

// The release a verified manifest offers under `rule`; fails for a manifest that does not parse.
Result<std::optional<UpdateInfo>> offered_update(std::string_view manifest,
                                                 std::string_view running_version,
                                                 VersionRule rule);

}  // namespace murmurpad::updater

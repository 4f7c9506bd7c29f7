// The update commands: checking the release manifest quietly or for the user, and switching to
// the current release of another channel.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::updater {

struct UpdateSettings {
  std::string public_key;       // Base64 of the minisign public-key file; empty: not configured
  std::string running_version;  // "1.8.7-nightly.4"
};

// The bodies, over the release host and mirror of net::provider_base_url.
boost::asio::awaitable<Result<bool>> check_for_updates_silent(UpdateSettings settings,
                                                              log::SpanRef span = nullptr);
boost::asio::awaitable<Result<std::string>> trigger_update_check(UpdateSettings settings,
                                                                 log::SpanRef span = nullptr);
boost::asio::awaitable<Result<bool>> switch_update_channel(UpdateSettings settings,
                                                           std::string channel,
                                                           log::SpanRef span = nullptr);

void register_update_commands(UpdateSettings settings);

}  // namespace murmurpad::updater

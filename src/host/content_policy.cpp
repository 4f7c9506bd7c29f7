/*
 * Composes the Content-Security-Policy text for the application's pages, one directive after
 * another. The general builder takes script hashes and connect origins as arguments; the page
 * version collects both from the asset table and the bridge script's settings, then keeps the
 * result for the life of the process.
 */
#include "host/content_policy.hpp"

#include <vector>

#include "frontend/asset_table.hpp"
#include "host/bridge_script.hpp"
#include "host/icon_scheme.hpp"

namespace murmurpad::host {
namespace {

// Ends each directive with "; " so that the caller can simply append them: "script-src" with
// "'self'" and one extra "'sha256-x'" gives "script-src 'self' 'sha256-x'; ".
std::string directive(std::string_view name, std::string sources,
                      std::span<const std::string> extra = {}) {
  for (const std::string& source : extra) sources += " " + source;
  return std::string(name) + " " + sources + "; ";
}

}  // namespace

std::string content_security_policy(std::span<const std::string> script_hashes,
                                    std::span<const std::string> connect_origins) {
  // Covers the fetch kinds not named below. base-uri, form-action and frame-ancestors do not fall
  // back to it, so they need their own entries.
  std::string policy = directive("default-src", "'self'");
  // Inline scripts are not allowed in general, so one runs only if its hash is listed here; inline
  // styles need no hash.
  policy += directive("script-src", "'self'", script_hashes);
  policy += directive("style-src", "'self' 'unsafe-inline'");
  policy += directive("img-src", "'self' data: blob: " + std::string(kIconScheme) + ":");
  policy += directive("media-src", "'self' data: blob:");
  policy += directive("font-src", "'self' data:");
  policy += directive("connect-src", "'self'", connect_origins);
  policy += directive("object-src", "'none'");
  policy += directive("base-uri", "'self'");
  policy += directive("form-action", "'none'");
  policy += "frame-ancestors 'none'";
  return policy;
}

const std::string& page_content_security_policy() {
  static const std::string policy = [] {
    std::vector<std::string> hashes;
    for (const frontend::ScriptHash& hash : frontend::script_hashes())
      hashes.emplace_back(hash.value);
    // The pages' analytics client talks to its host, when the build configures one.
    std::vector<std::string> connect;
    // An empty host is skipped, as it would add only a stray space to connect-src.
    if (const std::string host = page_analytics_host(); !host.empty()) connect.push_back(host);
    // The fallback update check reads the release manifest from these.
    for (std::string& origin : page_update_origins()) connect.push_back(std::move(origin));
    return content_security_policy(hashes, connect);
  }();
  return policy;
}

}  // namespace murmurpad::host

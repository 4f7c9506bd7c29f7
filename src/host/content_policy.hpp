// The content-security policy of the application's pages, sent with every HTML file the asset
// scheme serves. Scripts load only from the application's origin (plus the hashes the asset table
// carries for its script files); connections go only to the application's origin and to the
// telemetry hosts the build configures (none at present). Styles may be inline: the component
// framework sets style attributes at run time.
#pragma once

#include <span>
#include <string>

namespace murmurpad::host {

// The policy for scripts allowed by `script_hashes` ("'sha256-…'" sources) and connections
// allowed to `connect_origins` ("https://host") beside the application's own origin.
std::string content_security_policy(std::span<const std::string> script_hashes,
                                    std::span<const std::string> connect_origins);

// The application's policy, built once from the asset table's script hashes.
const std::string& page_content_security_policy();

}  // namespace murmurpad::host

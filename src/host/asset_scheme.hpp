// The application's own URL scheme: murmurpad://localhost/<path> serves the embedded front end.
// Both windows load their pages from it, so it is the pages' origin; it is registered as secure
// (module scripts, crypto and storage work as on https) and CORS-enabled (module imports).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "frontend/asset_request.hpp"
#include "runtime/result.hpp"

namespace murmurpad::host {

inline constexpr std::string_view kAppScheme = "murmurpad";
inline constexpr std::string_view kAppHost = "localhost";

// "murmurpad://localhost" followed by `path` ("/", "/bubble").
std::string app_url(std::string_view path);

// Answers a scheme request off the main thread: `resolve` gets the request's path on the blocking
// pool; its file is the answer (with the pages' content policy on HTML), its error a "not found".
using SchemeResolver = Result<frontend::ServedAsset> (*)(std::string_view request_path);
void answer_from_blocking_pool(WebKitURISchemeRequest* request, SchemeResolver resolve);

// Registers the scheme and its handler on `context`.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace murmurpad::host

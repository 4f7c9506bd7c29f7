// The one web context that every window's view shares: one web process pool, the asset scheme,
// and a persistent data directory, so that local storage and the like survive a restart.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace murmurpad::host {

// "<data dir>/webview" and "<cache dir>/webview" of the application's XDG directories.
std::filesystem::path web_data_dir();
std::filesystem::path web_cache_dir();

// The context, made on first use (main thread only); it lives until the process ends.
WebKitWebContext* web_context();

}  // namespace murmurpad::host

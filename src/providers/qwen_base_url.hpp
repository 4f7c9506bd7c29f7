// The DashScope region a Qwen key belongs to, remembered as its base URL: in AppState's cache, in
// the provider configurations and in "qwen_base_url.txt".
#pragma once

#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// The cache (trimmed, when not blank), the AppState configuration, the provider manager's
// configuration, then the file; nullopt when none knows one.
std::optional<std::string> get_qwen_base_url(const core::AppState& state);
void cache_qwen_base_url(const core::AppState& state, std::string base_url);
// The trimmed content of "qwen_base_url.txt"; "Qwen base URL file does not exist",
// "Qwen base URL file is empty", or the read error.
Result<std::string> load_qwen_base_url_file();
// Caches and writes the normalised base URL (a failed write is only a warning), then saves the
// Qwen configuration with it, its region and the key (given, configured or from the slot).
Result<> save_qwen_base_url(const core::AppState& state, const DashScopeEndpoint& endpoint,
                            std::optional<std::string> api_key);

}  // namespace murmurpad::providers

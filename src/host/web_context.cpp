/*
 * Builds the shared web context on the first request and returns the same pointer afterwards. Both
 * directories go into a data manager, and the asset and icon schemes are registered before the
 * context is handed out, so a view cannot use it without them.
 */
#include "host/web_context.hpp"

#include "host/asset_scheme.hpp"
#include "host/icon_scheme.hpp"
#include "host/web_log_target.hpp"
#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"

namespace murmurpad::host {
namespace {

// Without a home directory the view keeps its data in the private temporary directory.
std::filesystem::path under(std::optional<std::filesystem::path> base) {
  // If the private directory cannot be had either, the system's temporary directory serves. With
  // neither base known, data and cache share one "webview" folder.
  if (!base) {
    Result<std::filesystem::path> temp = os::private_temp_dir(os::kAppIdentifier);
    base = temp ? *temp : std::filesystem::temp_directory_path();
  }
  return *base / "webview";
}

WebKitWebContext* make_context() {
  const std::string data = web_data_dir().string();
  const std::string cache = web_cache_dir().string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps its own reference to the manager, so ours is dropped.
  g_object_unref(manager);
  register_asset_scheme(context);
  register_icon_scheme(context);
  log::debug(kWebLogTarget, "Web view data in " + data);
  return context;
}

}  // namespace

std::filesystem::path web_data_dir() {
  return under(os::app_data_dir(os::kAppIdentifier));
}

std::filesystem::path web_cache_dir() {
  return under(os::app_cache_dir(os::kAppIdentifier));
}

WebKitWebContext* web_context() {
  static WebKitWebContext* context = make_context();
  return context;
}

}  // namespace murmurpad::host

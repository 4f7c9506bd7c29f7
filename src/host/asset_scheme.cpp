#include "host/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <chrono>
#include <utility>

#include "frontend/asset_request.hpp"
#include "host/content_policy.hpp"
#include "host/web_log_target.hpp"
#include "log/log.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"

namespace murmurpad::host {
namespace {

void finish(WebKitURISchemeRequest* request, Result<frontend::ServedAsset> asset) {
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move into the stream, which frees them when WebKit is done reading.
  auto* bytes = new std::vector<std::uint8_t>(std::move(asset->bytes));
  GBytes* data = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  // Headers set here replace WebKit's own, so the type goes into them as well: without it a
  // classic script is refused under nosniff.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  if (asset->content_type.starts_with("text/html")) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                page_content_security_policy().c_str());
  }
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void serve_asset_request(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  answer_from_blocking_pool(request,
                            [](std::string_view path) { return frontend::serve_asset(path); });
}

}  // namespace

// Decoding or reading a large file takes a while, so it happens on the blocking pool; the request
// is finished back on the main thread, where WebKit expects it.
void answer_from_blocking_pool(WebKitURISchemeRequest* request, SchemeResolver resolve) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  g_object_ref(request);
  runtime::global().post_blocking([request, resolve,
                                   path = std::string(path == nullptr ? "" : path),
                                   asked = std::chrono::steady_clock::now()] {
    runtime::run_on_main([request, path, asked, asset = resolve(path)]() mutable {
      finish(request, std::move(asset));
      g_object_unref(request);
      // With the bridge's trace, the log shows where a page's load spends its time.
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - asked);
      log::debug(kWebLogTarget, "Served " + path + " in " + std::to_string(took.count()) + " ms");
    });
  });
}

std::string app_url(std::string_view path) {
  return std::string(kAppScheme) + "://" + std::string(kAppHost) + std::string(path);
}

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset_request, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  log::debug(kWebLogTarget, "Registered the " + scheme + " scheme for the embedded front end");
}

}  // namespace murmurpad::host

#include "host/icon_scheme.hpp"

#include <glib.h>

#include <system_error>

#include "frontend/scopes.hpp"
#include "host/asset_scheme.hpp"
#include "host/web_log_target.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"

namespace murmurpad::host {
namespace {

namespace fs = std::filesystem;

Result<fs::path> refused(std::string_view path) {
  return fail("Icon path refused: " + std::string(path));
}

// "%XX" escapes decoded; an escaped NUL or a malformed escape gives nothing.
std::optional<std::string> unescaped(std::string_view path) {
  char* text = g_uri_unescape_string(std::string(path).c_str(), nullptr);
  if (text == nullptr) return std::nullopt;
  std::string decoded(text);
  g_free(text);
  return decoded;
}

// An absolute path without "." or ".." names and without doubled separators: the form the pages
// build by joining the data directory and the icon's relative path.
bool is_plain_absolute(const fs::path& path) {
  if (!path.is_absolute() || path.lexically_normal().native() != path.native()) return false;
  for (const fs::path& name : path.relative_path()) {
    if (name == "." || name == "..") return false;
  }
  return true;
}

Result<frontend::ServedAsset> serve_icon(std::string_view request_path) {
  Result<fs::path> data_dir = frontend::app_data_directory();
  if (!data_dir) return fail(data_dir.error());
  Result<fs::path> file = app_icon_file(*data_dir, request_path);
  if (!file) {
    log::warn(kWebLogTarget, file.error());
    return fail(file.error());
  }
  Result<std::string> bytes = os::read_file(*file);
  if (!bytes) return fail(bytes.error());
  return frontend::ServedAsset{.content_type = "image/png",
                               .bytes = std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
}

void serve_icon_request(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  answer_from_blocking_pool(request, serve_icon);
}

}  // namespace

Result<fs::path> app_icon_file(const fs::path& data_dir, std::string_view request_path) {
  const std::optional<std::string> decoded = unescaped(request_path);
  if (!decoded) return refused(request_path);
  const fs::path path(*decoded);
  if (!is_plain_absolute(path) || path.extension() != ".png") return refused(*decoded);
  std::error_code error;
  const fs::path icons = fs::canonical(data_dir / "app_icons", error);
  if (error) return refused(*decoded);
  const fs::path file = fs::canonical(path, error);
  if (error || file.parent_path() != icons || file.extension() != ".png" ||
      !fs::is_regular_file(file, error)) {
    return refused(*decoded);
  }
  return file;
}

void register_icon_scheme(WebKitWebContext* context) {
  const std::string scheme(kIconScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_icon_request, nullptr,
                                         nullptr);
  // Secure like the pages' own origin, so a page may show its images without a mixed-content
  // refusal.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
  log::debug(kWebLogTarget, "Registered the " + scheme + " scheme for application icons");
}

}  // namespace murmurpad::host

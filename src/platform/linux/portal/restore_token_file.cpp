#include "platform/linux/portal/restore_token_file.hpp"

#include "core/config_dir.hpp"
#include "os/atomic_file.hpp"

namespace murmurpad::platform::portal {
namespace {

// A token is a short identifier the portal made; anything else in the file is not one.
bool plausible_token(const std::string& token) {
  if (token.empty() || token.size() > 256) return false;
  for (const char c : token) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

std::string read_restore_token() {
  Result<std::filesystem::path> dir = core::resolve_app_config_dir();
  if (!dir) return "";
  KindResult<std::string> text = os::read_file(*dir / kRestoreTokenFile, 4096);
  if (!text || !plausible_token(*text)) return "";
  return *text;
}

Result<> write_restore_token(const std::string& token) {
  Result<std::filesystem::path> dir = core::resolve_app_config_dir();
  if (!dir) return fail(dir.error());
  if (!plausible_token(token)) return fail("the portal's restore token is not a token");
  return os::write_file_atomic(*dir / kRestoreTokenFile, token, 0600);
}

}  // namespace murmurpad::platform::portal

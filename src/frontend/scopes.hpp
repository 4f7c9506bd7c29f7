// The scopes that bound what the pages reach through the shell: the files of the file-system
// plug-in, the files the asset protocol serves, and the addresses the opener hands to the system.
//
// A path scope is a list of patterns over two directory variables:
//   $APPDATA   the application-data directory (the settings directory of the application
//              identifier, without the test override: ${XDG_DATA_HOME:-~/.local/share}/<id>)
//   $RESOURCE  the application's resource directory: <directory of the
//   executable>/../share/murmurpad
// in two forms: "$VAR" (the directory itself) and "$VAR/**" (everything below it), where "$VAR"
// may be followed by a relative directory ("$APPDATA/app_icons/**"). A path is
// checked after it is made canonical (symbolic links resolved, "." and ".." removed), and compared
// with the canonical directory component by component, so neither ".." nor a symbolic link that
// points outside can leave the scope, and "/data-other" is never taken for being below "/data".
//
// A URL scope is a list of patterns "<prefix>*"; an address is allowed when it starts with one of
// the prefixes, byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::frontend {

// "$APPDATA": fails with "Failed to get app data dir: unknown path" without a home directory.
Result<std::filesystem::path> app_data_directory();
// "$RESOURCE": fails with "Failed to get resource dir: unknown path" when the executable's own
// path cannot be read.
Result<std::filesystem::path> resource_directory();

class PathScope {
 public:
  // Panics on a pattern outside the two forms above: scopes are fixed by the program.
  explicit PathScope(std::vector<std::string> allowed);

  const std::vector<std::string>& allowed() const { return allowed_; }

  // The canonical form of `path` when the scope allows it. A relative path, or one outside every
  // pattern, fails with "path not allowed on the configured scope: <path as given>".
  Result<std::filesystem::path> check(const std::filesystem::path& path) const;
  bool allows(const std::filesystem::path& path) const { return check(path).has_value(); }
  // The same, but with the last name kept as it is, so that a symbolic link itself can be examined
  // without following it; its directory is made canonical and must lie in the scope.
  Result<std::filesystem::path> check_entry(const std::filesystem::path& path) const;

 private:
  struct Pattern {
    std::string variable;         // "$APPDATA"
    std::filesystem::path below;  // "app_icons" of "$APPDATA/app_icons/**"; empty for none
    bool recursive;               // "$VAR/**": strictly below the directory; "$VAR": the directory
  };

  bool matches(const std::filesystem::path& canonical) const;

  std::vector<std::string> allowed_;
  std::vector<Pattern> patterns_;
};

class UrlScope {
 public:
  // Panics on a pattern that does not end in "*".
  explicit UrlScope(std::vector<std::string> allowed);

  const std::vector<std::string>& allowed() const { return allowed_; }
  bool allows(std::string_view url) const;

 private:
  std::vector<std::string> allowed_;
};

// The file-system plug-in: "$APPDATA/app_icons" and "$APPDATA/app_icons/**", the icons the pages
// show; never the rest of the data directory, which holds the key files.
const PathScope& fs_scope();
// The asset protocol: "$APPDATA/**" and "$RESOURCE/**".
const PathScope& asset_protocol_scope();
// The opener: "mailto:*", "tel:*", "http://*", "https://*".
const UrlScope& opener_scope();

}  // namespace murmurpad::frontend

/*
 * Decides which local paths and URLs the pages may reach. PathScope parses its patterns once, in
 * the constructor, and panics on a form it does not support. Each check then resolves symbolic
 * links in the requested path and in the pattern's directory and compares the two name by name.
 * UrlScope is a plain prefix test. The three functions at the end hold the application's own
 * scopes, each built on first use.
 */
#include "frontend/scopes.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/config_dir.hpp"
#include "os/install_layout.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::frontend {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppData = "$APPDATA";
constexpr std::string_view kResource = "$RESOURCE";
constexpr std::string_view kRecursiveSuffix = "/**";

// Any variable other than "$APPDATA" is taken as "$RESOURCE"; the PathScope constructor has
// already refused everything else.
Result<fs::path> resolve_variable(std::string_view variable) {
  if (variable == kAppData) return app_data_directory();
  return resource_directory();
}

// The path's names, without empty names (a trailing "/") and ".".
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> names;
  for (const fs::path& name : path) {
    if (name.empty() || name == ".") continue;
    names.push_back(name);
  }
  return names;
}

// Symbolic links of the part that exists resolved, "." and ".." removed.
Result<fs::path> canonical_form(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  if (error) return fail(error.message());
  return canonical;
}

std::unexpected<std::string> refused(const fs::path& path) {
  return fail("path not allowed on the configured scope: " + path.string());
}

}  // namespace

Result<fs::path> app_data_directory() {
  return core::app_data_dir();
}

Result<fs::path> resource_directory() {
  const std::optional<fs::path> executable = os::running_executable();
  if (!executable) return fail("Failed to get resource dir: unknown path");
  // The executable "/usr/bin/murmurpad" gives "/usr/share/murmurpad": one parent_path drops the
  // file name, the other "bin".
  return executable->parent_path().parent_path() / "share" / "murmurpad";
}

PathScope::PathScope(std::vector<std::string> allowed) : allowed_(std::move(allowed)) {
  for (const std::string& text : allowed_) {
    std::string_view rest = text;
    const bool recursive = rest.ends_with(kRecursiveSuffix);
    if (recursive) rest.remove_suffix(kRecursiveSuffix.size());
    const std::string_view variable = rest.substr(0, rest.find('/'));
    if (variable != kAppData && variable != kResource) {
      panic("unsupported path scope pattern: " + text);
    }
    rest.remove_prefix(variable.size());
    // relative_path drops the leading slash. Were it kept, joining this to the base directory in
    // matches would discard the base.
    const fs::path below = fs::path(std::string(rest)).relative_path();
    for (const fs::path& name : below) {
      if (name.empty() || name == "." || name == ".." ||
          name.string().find('*') != std::string::npos) {
        panic("unsupported path scope pattern: " + text);
      }
    }
    // Refuses a pattern such as "$APPDATA/", where a slash follows the variable but no name does.
    if (!rest.empty() && below.empty()) panic("unsupported path scope pattern: " + text);
    patterns_.push_back(
        Pattern{.variable = std::string(variable), .below = below, .recursive = recursive});
  }
}

Result<fs::path> PathScope::check(const fs::path& path) const {
  if (!path.is_absolute()) return refused(path);
  Result<fs::path> candidate = canonical_form(path);
  if (!candidate || !matches(*candidate)) return refused(path);
  // Returns the resolved path, the one that was compared, so a caller should open this and not the
  // path it passed in.
  return std::move(*candidate);
}

// Resolves only the parent directory, so a symbolic link is judged by where it lies; check judges
// it by its target.
Result<fs::path> PathScope::check_entry(const fs::path& path) const {
  const fs::path name = path.filename();
  // These names do not denote an entry of the parent. Appended unresolved, ".." would count as a
  // name below the directory, so check resolves the whole path instead.
  if (name.empty() || name == "." || name == "..") return check(path);
  if (!path.is_absolute()) return refused(path);
  Result<fs::path> directory = canonical_form(path.parent_path());
  if (!directory) return refused(path);
  fs::path candidate = *directory / name;
  if (!matches(candidate)) return refused(path);
  return candidate;
}

bool PathScope::matches(const fs::path& canonical) const {
  const std::vector<fs::path> names = components(canonical);
  for (const Pattern& pattern : patterns_) {
    Result<fs::path> base = resolve_variable(pattern.variable);
    // A base directory that cannot be found rules out this pattern alone; the others are still
    // tried.
    if (!base) continue;
    Result<fs::path> canonical_base = canonical_form(*base / pattern.below);
    if (!canonical_base) continue;
    const std::vector<fs::path> base_names = components(*canonical_base);
    // std::equal needs at least as many names as the base has. Comparing whole names keeps
    // "app_icons2" from matching "app_icons".
    if (names.size() < base_names.size()) continue;
    if (!std::equal(base_names.begin(), base_names.end(), names.begin())) continue;
    const bool below = names.size() > base_names.size();
    // A recursive pattern matches only what lies below its directory, and a plain one only the
    // directory itself. That is why fs_scope lists "app_icons" both ways.
    if (below == pattern.recursive) return true;
  }
  return false;
}

UrlScope::UrlScope(std::vector<std::string> allowed) : allowed_(std::move(allowed)) {
  for (const std::string& pattern : allowed_) {
    if (!pattern.ends_with('*')) panic("unsupported URL scope pattern: " + pattern);
  }
}

bool UrlScope::allows(std::string_view url) const {
  for (std::string_view pattern : allowed_) {
    // The constructor made sure that a "*" is there to remove. The comparison respects letter
    // case, and a bare "*" would allow every URL.
    pattern.remove_suffix(1);
    if (url.starts_with(pattern)) return true;
  }
  return false;
}

const PathScope& fs_scope() {
  static const PathScope scope({"$APPDATA/app_icons", "$APPDATA/app_icons/**"});
  return scope;
}

const PathScope& asset_protocol_scope() {
  static const PathScope scope({"$APPDATA/**", "$RESOURCE/**"});
  return scope;
}

const UrlScope& opener_scope() {
  static const UrlScope scope({"mailto:*", "tel:*", "http://*", "https://*"});
  return scope;
}

}  // namespace murmurpad::frontend

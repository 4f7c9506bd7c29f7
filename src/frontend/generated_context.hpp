// The application's fixed configuration, compiled into the program as one record: the package
// identity, the shell configuration (identifier, the main window, the security settings of the
// pages, the plug-in settings), the default window icon, the embedded front end, and the access
// control that decides which shell operations the pages of each window may call. Nothing in it is
// read from disk and nothing changes it after it is built, so every thread may read it.
//
// The bubble window is not described here: the tray and bubble code creates it; the permission
// grant names it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontend/asset_table.hpp"
#include "frontend/capability.hpp"
#include "frontend/scopes.hpp"
#include "frontend/semantic_version.hpp"
#include "frontend/window_icon.hpp"

namespace murmurpad::frontend {

struct PackageInfo {
  std::string name;          // "Murmurpad"
  SemanticVersion version;   // 1.8.7-nightly.4
  std::string authors;       // the support e-mail address
  std::string description;   // the home-page address
  std::string package_name;  // "Murmurpad"
};

enum class TitleBarStyle {
  kVisible,
  kTransparent,
  // The title bar is transparent and the page reaches the window's top edge; the page's header is
  // the drag region.
  kOverlay,
};

// Everything the shell needs to create a window. Sizes are logical pixels.
struct WindowDefinition {
  std::string label;
  bool create = true;  // created when the application starts
  std::string url;     // a page of the asset table
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  TitleBarStyle title_bar_style = TitleBarStyle::kVisible;
  bool hidden_title = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> theme;  // none: follow the system until the page sets one
  bool drag_drop_enabled = true;     // files dropped on the page reach it
  bool javascript_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  std::optional<bool> devtools;  // none: the shell's default
};

struct SecurityConfig {
  // Local files a page may load through the asset protocol.
  PathScope asset_protocol_scope;
};

// The updater's settings: the release manifests it tries in order, and the public key (Base64 of
// a minisign public-key file) that update signatures are checked against. Both come from build
// settings; without them the updater has nothing to check and stays inert.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;

  bool configured() const { return !endpoints.empty() && !pubkey.empty(); }
};

struct PluginSettings {
  UpdaterConfig updater;
};

struct ShellConfig {
  std::string product_name;               // also the executable's name
  std::string identifier;                 // names the per-user directories
  std::vector<WindowDefinition> windows;  // "main"
  SecurityConfig security;
  bool transparent_windows_supported = true;  // the bubble window is transparent
  PluginSettings plugins;
};

struct AccessControl {
  ResolvedGrant grant;
  PathScope fs_scope;
  UrlScope opener_scope;
};

struct GeneratedContext {
  PackageInfo package;
  ShellConfig config;
  WindowIcon default_window_icon;
  // The embedded front end with the hashes of its scripts; a constant table of the program.
  const AssetTable* assets = nullptr;
  AccessControl access;
};

// Builds the record. Called once at start-up; it cannot fail.
GeneratedContext build_generated_context();

// The application's version as the package record carries it ("1.8.7").
std::string_view application_version_text();

// The release manifest addresses of an update channel ("stable", "nightly"), in the order the
// updater tries them: the direct address "<manifest base>/latest-linux.<channel>.json", then the
// same address behind the download mirror ("<mirror base>/<direct address>"). Empty without a
// manifest base; only the direct one without a mirror.
std::vector<std::string> manifest_endpoints(std::string_view manifest_base,
                                            std::string_view mirror_base, std::string_view channel);
// The same over the release host and mirror the build configures (net/provider_hosts.hpp).
std::vector<std::string> update_endpoints(std::string_view channel);

}  // namespace murmurpad::frontend

/*
 * Assembles the start-up record from build-time constants and from the scopes, grant, icon and
 * asset table of the neighbouring modules. build_generated_context fills the shell configuration
 * first, then the package identity, and moves both into the result. The version text and the
 * updater key come from build macros, while the updater addresses are put together from the
 * configured provider hosts.
 */
#include "frontend/generated_context.hpp"

#include <utility>

#include "net/provider_hosts.hpp"
#include "os/app_identity.hpp"
#include "runtime/panic.hpp"

// MURMURPAD_UPDATER_PUBKEY comes from the build (CMake cache variable of the same name).

namespace murmurpad::frontend {
namespace {

constexpr std::string_view kProductName = "Murmurpad";
constexpr std::string_view kVersion = MURMURPAD_VERSION;
constexpr std::string_view kSupportAddress = "support@murmurpad.app";
constexpr std::string_view kHomePage = "https://murmurpad.app";
constexpr std::string_view kUpdaterPublicKey = MURMURPAD_UPDATER_PUBKEY;

}  // namespace

// This is the raw build text; the package record carries the same constant after parsing.
std::string_view application_version_text() {
  return kVersion;
}

namespace {

SemanticVersion application_version() {
  Result<SemanticVersion> version = SemanticVersion::parse(kVersion);
  // A build version that SemanticVersion cannot parse panics here, while the record is being
  // built.
  if (!version) panic(version.error());
  return std::move(*version);
}

// Fields not set here keep the defaults of WindowDefinition, so the window is resizable, closable
// and decorated, and has no maximum size.
WindowDefinition main_window() {
  WindowDefinition window;
  window.label = "main";
  window.create = true;
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.width = 1300;
  window.height = 818;
  window.min_width = 1024;
  window.min_height = 535;
  // Start-up and the run events decide when the window shows.
  window.visible = false;
  window.title_bar_style = TitleBarStyle::kOverlay;
  window.hidden_title = true;
  return window;
}

}  // namespace

std::vector<std::string> manifest_endpoints(std::string_view manifest_base,
                                            std::string_view mirror_base,
                                            std::string_view channel) {
  if (manifest_base.empty()) return {};
  // The slash is added unconditionally, so the base must not end in one. Base B with channel
  // "nightly" gives "B/latest-linux.nightly.json".
  std::string direct =
      std::string(manifest_base) + "/latest-linux." + std::string(channel) + ".json";
  if (mirror_base.empty()) return {std::move(direct)};
  // Built while direct still holds its text. With mirror M the second address is
  // "M/B/latest-linux.nightly.json", the whole direct address included.
  std::string mirrored = std::string(mirror_base) + "/" + direct;
  return {std::move(direct), std::move(mirrored)};
}

std::vector<std::string> update_endpoints(std::string_view channel) {
  using net::ProviderHost;
  return manifest_endpoints(
      net::provider_host_entry(ProviderHost::update_manifest).default_base_url,
      net::provider_host_entry(ProviderHost::update_mirror).default_base_url, channel);
}

GeneratedContext build_generated_context() {
  // The updater addresses are fixed to the "stable" channel here, whatever the version text says;
  // another channel needs its own call to update_endpoints.
  ShellConfig config{
      .product_name = std::string(kProductName),
      .identifier = std::string(os::kAppIdentifier),
      .windows = {main_window()},
      .security = SecurityConfig{.asset_protocol_scope = asset_protocol_scope()},
      .transparent_windows_supported = true,
      .plugins = PluginSettings{.updater = UpdaterConfig{.endpoints = update_endpoints("stable"),
                                                         .pubkey = std::string(kUpdaterPublicKey)}},
  };
  PackageInfo package{
      .name = std::string(kProductName),
      .version = application_version(),
      .authors = std::string(kSupportAddress),
      .description = std::string(kHomePage),
      .package_name = std::string(kProductName),
  };
  // The assets member points at the program's table without copying it, whereas the grant is a
  // separate object from the one application_grant() keeps.
  return GeneratedContext{
      .package = std::move(package),
      .config = std::move(config),
      .default_window_icon = default_window_icon(),
      .assets = &embedded_assets(),
      .access = AccessControl{.grant = build_resolved_grant(),
                              .fs_scope = fs_scope(),
                              .opener_scope = opener_scope()},
  };
}

}  // namespace murmurpad::frontend

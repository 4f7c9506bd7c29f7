/*
 * Checks the values that build_generated_context() puts together for the application: package
 * identity, the main window's definition, path and URL scopes, the operation grant, the embedded
 * assets and the updater settings. Most tests build a context of their own and compare its fields
 * with literals, so a changed setting has to be changed here as well. The manifest addresses and
 * the window icon come from functions that can be called alone, and these are also tested with
 * inputs other than the ones the context uses.
 */
#include "frontend/generated_context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace murmurpad::frontend {
namespace {

using ::testing::ElementsAre;

TEST(GeneratedContext, PackageIdentity) {
  const GeneratedContext context = build_generated_context();
  EXPECT_EQ(context.package.name, "Murmurpad");
  EXPECT_EQ(context.package.package_name, "Murmurpad");
  // The extra parentheses keep the macro from splitting the braced value at its commas.
  EXPECT_EQ(context.package.version, (SemanticVersion{1, 8, 7, "nightly.4", ""}));
  EXPECT_EQ(context.package.version.to_string(), "1.8.7-nightly.4");
  EXPECT_NE(context.package.authors.find('@'), std::string::npos);
  EXPECT_TRUE(context.package.description.starts_with("https://"));
  EXPECT_EQ(context.config.product_name, "Murmurpad");
  EXPECT_EQ(context.config.identifier, "com.murmurpad.app");
  EXPECT_TRUE(context.config.transparent_windows_supported);
}

TEST(GeneratedContext, MainWindowIsCreatedHiddenAtItsSize) {
  const GeneratedContext context = build_generated_context();
  // Has to stop the test on failure, because front() of an empty list is undefined. The reference
  // taken next points into context and is valid only as long as that lives.
  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowDefinition& main = context.config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Murmurpad");
  EXPECT_EQ(main.width, 1300);
  EXPECT_EQ(main.height, 818);
  EXPECT_EQ(main.min_width, 1024);
  EXPECT_EQ(main.min_height, 535);
  // No maximum size and no position are configured, in contrast to the minimum of 1024 by 535
  // above.
  EXPECT_FALSE(main.max_width);
  EXPECT_FALSE(main.max_height);
  EXPECT_FALSE(main.x);
  EXPECT_FALSE(main.y);
  EXPECT_FALSE(main.center);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.focus);
  EXPECT_TRUE(main.focusable);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.maximizable);
  EXPECT_TRUE(main.minimizable);
  EXPECT_TRUE(main.closable);
  EXPECT_FALSE(main.fullscreen);
  EXPECT_FALSE(main.maximized);
  EXPECT_TRUE(main.decorations);
  EXPECT_TRUE(main.shadow);
  EXPECT_FALSE(main.transparent);
  EXPECT_EQ(main.title_bar_style, TitleBarStyle::kOverlay);
  EXPECT_TRUE(main.hidden_title);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_FALSE(main.always_on_bottom);
  EXPECT_FALSE(main.visible_on_all_workspaces);
  EXPECT_FALSE(main.content_protected);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_FALSE(main.theme);
  EXPECT_TRUE(main.drag_drop_enabled);
  EXPECT_TRUE(main.javascript_enabled);
  EXPECT_FALSE(main.zoom_hotkeys_enabled);
  EXPECT_FALSE(main.incognito);
  EXPECT_FALSE(main.devtools);
}

TEST(GeneratedContext, ScopesAndGrant) {
  const GeneratedContext context = build_generated_context();
  // ElementsAre compares count and order as well as the patterns, so an added pattern fails the
  // test even if the old ones are still there.
  EXPECT_THAT(context.config.security.asset_protocol_scope.allowed(),
              ElementsAre("$APPDATA/**", "$RESOURCE/**"));
  EXPECT_THAT(context.access.fs_scope.allowed(),
              ElementsAre("$APPDATA/app_icons", "$APPDATA/app_icons/**"));
  EXPECT_THAT(context.access.opener_scope.allowed(),
              ElementsAre("mailto:*", "tel:*", "http://*", "https://*"));
  // The context must carry the same grant that the capability tests examine in full; the two
  // lookups below are only samples, one granted and one refused.
  EXPECT_EQ(context.access.grant.keys(), application_grant().keys());
  EXPECT_TRUE(context.access.grant.is_granted("bubble", "plugin:process|restart"));
  EXPECT_FALSE(context.access.grant.is_granted("bubble", "plugin:process|exit"));
}

TEST(GeneratedContext, CarriesTheEmbeddedFrontEnd) {
  const GeneratedContext context = build_generated_context();
  // Compares addresses: the context points at the one embedded set and does not own a copy. The
  // lines below go through this pointer, hence the assert.
  ASSERT_EQ(context.assets, &embedded_assets());
  EXPECT_FALSE(context.assets->script_hashes().empty());
  EXPECT_TRUE(context.assets->get("/index.html"));
}

TEST(GeneratedContext, UpdaterIsInertWithoutAPublicKey) {
  const UpdaterConfig& updater = build_generated_context().config.plugins.updater;
  // This build configures no key (MURMURPAD_UPDATER_PUBKEY is empty by default).
  EXPECT_EQ(updater.pubkey, "");
  EXPECT_FALSE(updater.configured());
  // The stable channel is expected although the package version is 1.8.7-nightly.4, so the channel
  // does not follow from the version's pre-release part.
  EXPECT_EQ(updater.endpoints, update_endpoints("stable"));
}

// The direct address is the base, then "/latest-linux.", the channel and ".json". The mirrored one
// is the mirror, a slash and the whole direct address, scheme included. Order matters, with the
// direct address first. Without a mirror only the direct address remains, and without a base there
// is none, even if a mirror is given.
TEST(ManifestEndpoints, DirectThenMirrored) {
  EXPECT_THAT(
      manifest_endpoints("https://releases.example/app", "https://mirror.example/get", "stable"),
      ElementsAre("https://releases.example/app/latest-linux.stable.json",
                  "https://mirror.example/get/"
                  "https://releases.example/app/latest-linux.stable.json"));
  EXPECT_THAT(manifest_endpoints("https://releases.example", "", "nightly"),
              ElementsAre("https://releases.example/latest-linux.nightly.json"));
  EXPECT_TRUE(manifest_endpoints("", "https://mirror.example", "stable").empty());
}

TEST(WindowIcon, ThirtyTwoSquareRgba) {
  const WindowIcon icon = build_generated_context().default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // Four bytes for each pixel: 32 * 32 * 4 = 4096. The asserts on the sizes come first because the
  // lookups below index the buffer unchecked.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Rows follow one another from the top without padding. Pixel (16, 12) starts at byte (12 * 32 +
  // 16) * 4 = 1600; offsets 0 to 2 are the colours and 3 is the opacity.
  auto pixel = [&icon](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  // Rounded corners are see-through, the middle of the square is opaque.
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(31, 31)[3], 0);
  EXPECT_EQ(pixel(16, 2)[3], 255);
  EXPECT_EQ(pixel(2, 16)[3], 255);
  // The microphone's head is white, the background beside it is not.
  EXPECT_EQ(pixel(16, 12)[0], 255);
  EXPECT_EQ(pixel(16, 12)[1], 255);
  EXPECT_EQ(pixel(16, 12)[2], 255);
  EXPECT_LT(pixel(4, 12)[1], 200);
  // The drawing is the same every time.
  EXPECT_EQ(default_window_icon().rgba, icon.rgba);
}

// The icon at each size a window manager may ask for is the same drawing, not a scaled copy of
// the 32-pixel one: see-through corners, an opaque square and the white microphone head.
TEST(WindowIcon, EverySizeIsTheSameDrawing) {
  // The function without a size and the one with a size have to agree at 32, or the two tests
  // would describe different drawings.
  EXPECT_EQ(window_icon(32), default_window_icon());
  for (std::uint32_t size : kWindowIconSizes) {
    SCOPED_TRACE(size);
    const WindowIcon icon = window_icon(size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    // Widening the first factor makes the whole product a std::size_t calculation instead of a
    // 32-bit one.
    ASSERT_EQ(icon.rgba.size(), std::size_t{size} * size * 4);
    // Takes positions on the 32-pixel grid and scales them to the icon's size, so one set of
    // probes serves every size. At size 48, (16, 12) becomes column 24, row 18, and its bytes
    // start at (18 * 48 + 24) * 4 = 3552.
    auto pixel = [&](double x, double y) {
      const auto at = [&](double v) { return static_cast<std::size_t>(v * size / 32.0); };
      return &icon.rgba[(at(y) * size + at(x)) * 4];
    };
    EXPECT_EQ(pixel(0, 0)[3], 0);
    // 31.9 rather than 31 lands nearer the corner of larger icons: at size 64 it gives pixel 63,
    // the last one, where 31 would give 62.
    EXPECT_EQ(pixel(31.9, 31.9)[3], 0);
    EXPECT_EQ(pixel(16, 2.5)[3], 255);
    EXPECT_EQ(pixel(16, 12)[0], 255);
    EXPECT_EQ(pixel(16, 12)[1], 255);
    EXPECT_LT(pixel(4, 12)[1], 200);
  }
}

}  // namespace
}  // namespace murmurpad::frontend

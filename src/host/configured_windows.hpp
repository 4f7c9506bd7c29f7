// The windows of the application configuration: "main" is made at start, hidden, from its
// definition. The overlay title-bar style of the definition is shown as a normal decorated window
// here (the window manager draws the title bar); the page's header still works as a drag region.
#pragma once

#include "frontend/generated_context.hpp"
#include "frontend/window_icon.hpp"
#include "host/app_window.hpp"
#include "runtime/result.hpp"

namespace murmurpad::host {

// The options for a window definition.
WindowOptions window_options(const frontend::WindowDefinition& definition);

// Makes every window the configuration creates at start, and sets the default window icon. Main
// thread only.
Result<void> create_configured_windows(const frontend::ShellConfig& config,
                                       const frontend::WindowIcon& icon);

}  // namespace murmurpad::host

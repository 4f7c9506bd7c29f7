// The application's windows by label. Every function here runs on the main thread; other threads
// reach it through runtime::run_on_main (requests) or runtime::query_on_main (answers):
//
//   runtime::run_on_main([] { show_window("main"); });
//
// A window leaves the registry when it is destroyed (closed); its label can then be used again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/app_window.hpp"
#include "runtime/result.hpp"

namespace murmurpad::host {

// Builds a window and registers it under options.label. Fails when the label is taken or empty,
// or when called off the main thread.
Result<AppWindow*> create_window(const WindowOptions& options);

// The window with this label, or null.
AppWindow* find_window(std::string_view label);

// The labels of the open windows, in creation order.
std::vector<std::string> window_labels();

// The requests every caller needs, answering "Window <label> not found" for an unknown label.
Result<void> show_window(std::string_view label);
Result<void> hide_window(std::string_view label);
Result<void> focus_window(std::string_view label);
Result<void> close_window(std::string_view label);

// Starts loading every page that waits for the main page (WindowOptions::load_after_main_page).
void load_waiting_pages();

}  // namespace murmurpad::host

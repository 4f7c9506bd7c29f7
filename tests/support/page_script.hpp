// What the test hosts share: page expressions run in a window's web view, and answer lines on
// standard output.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace murmurpad::testing {

// Runs `expression` (awaited when it is a promise) in the page of `view` and hands `answer` the
// JSON of {"ok": value} or {"err": value} (an Error becomes "Error: " and its message), or
// {"script-error": text} when the script could not run. Call on the main thread.
void await_in_page(WebKitWebView* view, const std::string& expression,
                   std::function<void(const std::string&)> answer);

// Writes one whole line to standard output and flushes it; safe from any thread.
void print_line(const std::string& line);

}  // namespace murmurpad::testing

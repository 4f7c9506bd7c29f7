// Events for the pages ("provider-changed", "vocabulary-updated", ...). Whoever hosts the pages
// installs the one sink at start-up: the webview shell forwards to its windows, the headless
// driver prints them. Until a sink is installed, events are dropped.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace murmurpad::commands {

// Receives the event's name and its payload as compact JSON text. Called from any thread.
using EventSink = std::function<void(std::string_view name, std::string_view payload)>;

// Installs the sink; false when one is already installed (the first one stays).
bool set_event_sink(EventSink sink);

void emit_event(std::string_view name, const nlohmann::ordered_json& payload);

}  // namespace murmurpad::commands

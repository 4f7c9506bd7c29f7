/*
 * Keeps the process-wide event sink in a set-once slot and passes events to it; without a sink the
 * payload is not even serialised.
 */
#include "commands/front_end_events.hpp"

#include <string>

#include "json/writer.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::commands {
namespace {

runtime::SetOnce<EventSink> event_sink;

}  // namespace

bool set_event_sink(EventSink sink) {
  return event_sink.set(std::move(sink));
}

void emit_event(std::string_view name, const nlohmann::ordered_json& payload) {
  if (const EventSink* sink = event_sink.get()) (*sink)(name, json::to_compact(payload));
}

}  // namespace murmurpad::commands

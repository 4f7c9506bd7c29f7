// The one operation through which a component sends an event to the front end. The application
// shell implements it; a component without an emitter sends nothing.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace murmurpad::telemetry {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace murmurpad::telemetry

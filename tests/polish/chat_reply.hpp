// The body of a chat completion as the stand-in services answer it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace murmurpad::polish {

// A whole (not streamed) reply whose one choice is the assistant's message `content`.
inline std::string chat_reply(std::string_view content) {
  nlohmann::json reply = {
      {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
  return reply.dump();
}

}  // namespace murmurpad::polish

/*
 * Checks how a parsed request message yields its payload: the JSON under `args`, the byte list
 * under `bytes`, or an error saying why the bytes were refused. Each case states the expected
 * alternative, and the loop picks its assertions from that.
 */
#include "commands/command_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurpad::commands {
namespace {

TEST(RequestPayload, ArgsOrBytesOfAMessage) {
  struct Case {
    std::string message;
    std::variant<nlohmann::json, std::vector<std::uint8_t>, BytesPayloadError> expected;
  };
  // Missing `args` gives an empty object, while an explicit null stays null. `bytes` wins over
  // `args` even when its list is empty. A string is refused as not a list, without any attempt to
  // decode it; 256, -1, 1.5 and "1" are list elements that are no byte values.
  const std::vector<Case> cases = {
      {R"({"cmd":"x","args":{"a":1}})", nlohmann::json{{"a", 1}}},
      {R"({"cmd":"x"})", nlohmann::json::object()},
      {R"({"cmd":"x","args":null})", nlohmann::json()},
      {R"({"cmd":"x","bytes":[0,127,255]})", std::vector<std::uint8_t>{0, 127, 255}},
      {R"({"cmd":"x","bytes":[],"args":{"a":1}})", std::vector<std::uint8_t>{}},
      {R"({"cmd":"x","bytes":"AQI="})", BytesPayloadError::not_a_list},
      {R"({"cmd":"x","bytes":[1,256]})", BytesPayloadError::not_byte_values},
      {R"({"cmd":"x","bytes":[-1]})", BytesPayloadError::not_byte_values},
      {R"({"cmd":"x","bytes":[1.5]})", BytesPayloadError::not_byte_values},
      {R"({"cmd":"x","bytes":["1"]})", BytesPayloadError::not_byte_values},
  };
  for (const Case& c : cases) {
    nlohmann::json message = nlohmann::json::parse(c.message);
    auto payload = request_payload(message);
    if (const auto* error = std::get_if<BytesPayloadError>(&c.expected)) {
      ASSERT_FALSE(payload) << c.message;
      EXPECT_EQ(payload.error(), *error) << c.message;
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&c.expected)) {
      ASSERT_TRUE(payload) << c.message;
      // The alternative is checked before std::get, which would throw on a mismatch and hide the
      // message text.
      ASSERT_TRUE(std::holds_alternative<BytesPayload>(*payload)) << c.message;
      EXPECT_EQ(std::get<BytesPayload>(*payload).bytes, *bytes) << c.message;
    } else {
      ASSERT_TRUE(payload) << c.message;
      ASSERT_TRUE(std::holds_alternative<nlohmann::json>(*payload)) << c.message;
      EXPECT_EQ(std::get<nlohmann::json>(*payload), std::get<nlohmann::json>(c.expected))
          << c.message;
    }
  }
}

}  // namespace
}  // namespace murmurpad::commands

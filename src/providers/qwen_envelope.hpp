// The envelope DashScope wraps its answers in: `output` or `data` carry the payload, `message` and
// `request_id` say what went wrong. Read strictly: a member given twice is refused, and the
// positional (array) form of each record is read like the object.
#pragma once

#include <optional>
#include <string>

#include "json/strict_reader.hpp"

namespace murmurpad::providers {

template <class Payload>
struct QwenEnvelope {
  std::optional<Payload> output;
  std::optional<Payload> data;
  std::optional<std::string> message;
  std::optional<std::string> request_id;
};

template <class Payload>
Result<QwenEnvelope<Payload>> decode_json(const json::Value& value,
                                          json::As<QwenEnvelope<Payload>>) {
  json::Record record(value, "QwenEnvelope");
  QwenEnvelope<Payload> envelope;
  envelope.output = record.optional_field<Payload>("output");
  envelope.data = record.optional_field<Payload>("data");
  envelope.message = record.optional_field<std::string>("message");
  envelope.request_id = record.optional_field<std::string>("request_id");
  return record.finish(std::move(envelope));
}

}  // namespace murmurpad::providers

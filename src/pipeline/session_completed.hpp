// The usage record of one finished dictation result, made by the final output stage once the
// text went out (or could not), and sent as "session_completed" without waiting.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/final_output.hpp"
#include "telemetry/usage_events.hpp"

namespace murmurpad::pipeline {

// What the output came to, beside the result itself: the provider the result came from ("unknown"
// when it cannot be read) and the stage's whole time.
struct OutputFacts {
  OutputFacts(bool typed_value, std::uint64_t typing, std::uint64_t total, std::string provider_id)
      : typed(typed_value), typing_ms(typing), total_ms(total), provider(std::move(provider_id)) {}
  bool typed = false;
  std::uint64_t typing_ms = 0;
  std::uint64_t total_ms = 0;
  std::string provider;
};

telemetry::SessionCompletedEvent session_completed_record(const FinalOutput& out,
                                                          const OutputFacts& facts);

// The current provider's id, "unknown" when it cannot be read.
std::string current_provider_id();

// Starts the send of the record; its answer is dropped.
void send_session_completed(telemetry::SessionCompletedEvent record);

}  // namespace murmurpad::pipeline

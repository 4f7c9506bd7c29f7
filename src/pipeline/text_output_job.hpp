// The hand-over from the result processor loop to the text output stage: one finished result
// whose turn in the output order has come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "output/selection_context.hpp"
#include "pipeline/result_metadata.hpp"

namespace murmurpad::pipeline {

struct TextOutputJob {
  // The session's whole text, its segments and any early text merged.
  std::string text;
  // The last segment's metadata.
  ResultMetadata meta;
  std::optional<std::string> extra_text;
  std::optional<output::SelectionContext> selection;
  std::uint64_t elapsed_ms = 0;
  bool shortcut_started = false;
};

}  // namespace murmurpad::pipeline

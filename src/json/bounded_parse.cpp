#include "json/bounded_parse.hpp"

#include "json/tree.hpp"

// One limit for requests and for everything the strict reader reads.
static_assert(murmurpad::json::kMaxNesting == murmurpad::json::detail::kMaxDepth);

namespace murmurpad::json {

BoundedParse parse_bounded(std::string_view text) {
  BoundedParse parsed;
  using Event = nlohmann::json::parse_event_t;
  // `depth` counts the containers around the one that starts: the outermost has 0.
  auto keep = [&parsed](int depth, Event event, const nlohmann::json& /*value*/) {
    const bool starts = event == Event::object_start || event == Event::array_start;
    if (starts && static_cast<std::size_t>(depth) + 1 >= kMaxNesting) {
      parsed.too_deep = true;
      return false;
    }
    return true;
  };
  parsed.value = nlohmann::json::parse(text, keep, false);
  return parsed;
}

}  // namespace murmurpad::json

/*
 * Builds the context messages and the structured-output request that go to the model, and takes
 * the wanted text out of what comes back. On the way out, blank values are dropped and an empty
 * optional means there is nothing to send. On the way back there are three independent steps:
 * joining the reply's text pieces, removing a leading think block, and unwrapping a fenced block.
 * The functions share no state except one compiled pattern, so they can be called in any order.
 */
#include "polish/polishing_context.hpp"

#include <vector>

#include "net/base64.hpp"
#include "unicode/regex.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {

namespace {

using nlohmann::ordered_json;

// Ends with a line feed because the selected text is appended directly to it.
constexpr std::string_view kSelectionHead =
    "Selection context (use to guide polishing, do not repeat in final response):\n";
constexpr std::string_view kSelectionImageOnly =
    "Selection context image (use to guide polishing, do not repeat in final response).";

net::ChatMessage user_message(net::ChatMessageContent content) {
  net::ChatMessage message;
  message.role = "user";
  message.content = std::move(content);
  return message;
}

// Without the multi-line flag, ^ matches only at the very start of the text. The lazy .*? stops at
// the first closing tag, and the last \s* also takes the white space before the answer.
const unicode::Regex& think_block_pattern() {
  // Compiled once, on the first call, and then shared by later calls.
  static const unicode::Regex pattern =
      unicode::Regex::fixed(R"((?is)^\s*<think[^>]*>.*?</think>\s*)");
  return pattern;
}

}  // namespace

std::optional<net::ChatMessage> build_window_context_message(
    const PolishingWindowContext& context) {
  std::vector<std::string> lines;
  const std::string_view app = unicode::trim(context.app_name);
  if (!app.empty()) lines.push_back("Application: " + std::string(app));
  const std::string_view title = unicode::trim(context.window_title);
  // Both sides are trimmed but letter case counts: application "Mail" with title " Mail " gives
  // one line, while title "mail" gives two.
  if (!title.empty() && title != app) lines.push_back("Window: " + std::string(title));
  if (context.input_title) {
    const std::string_view input = unicode::trim(*context.input_title);
    if (!input.empty()) lines.push_back("Input field: " + std::string(input));
  }
  if (lines.empty()) return std::nullopt;
  std::string text = "Current context:\n";
  // Line feeds go between the lines only, so the message does not end with one.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return user_message(std::move(text));
}

std::optional<net::ChatMessage> build_selection_context_message(
    const PolishingSelection& selection) {
  std::optional<std::string> text;
  if (selection.text) {
    const std::string_view trimmed = unicode::trim(*selection.text);
    if (!trimmed.empty()) text = std::string(kSelectionHead) + std::string(trimmed);
  }
  // Without a picture the content is a plain string; with one it becomes a list of parts, the text
  // first.
  if (!selection.image_png) {
    if (!text) return std::nullopt;
    return user_message(std::move(*text));
  }
  std::vector<net::ChatContentPart> parts;
  // A picture without usable text still gets a line telling the model what the picture is for.
  parts.emplace_back(net::ChatTextPart{text ? *text : std::string(kSelectionImageOnly)});
  if (!selection.image_png->empty()) {
    net::ChatImageUrlPart image;
    image.image_url.url = "data:image/png;base64," + net::base64_encode(*selection.image_png);
    parts.emplace_back(std::move(image));
  }
  return user_message(std::move(parts));
}

std::optional<nlohmann::ordered_json> build_polishing_response_format(ResponseProtocol protocol,
                                                                      bool include_output_mode) {
  switch (protocol) {
    case ResponseProtocol::kNone:
      return std::nullopt;
    case ResponseProtocol::kJsonObject:
      return ordered_json{{"type", "json_object"}};
    // Leaves the switch; the schema is built below.
    case ResponseProtocol::kJsonSchema:
      break;
  }
  ordered_json properties = ordered_json::object();
  // nlohmann reads a braced list as an object when each element is a pair starting with a string,
  // and otherwise as an array. So this becomes an object, while {"edit", "answer"} below becomes
  // an array.
  properties["result_text"] = {{"type", "string"},
                               {"description", "The polished transcription text."}};
  if (include_output_mode) {
    properties["output_mode"] = {
        {"type", "string"},
        {"enum", {"edit", "answer"}},
        {"description",
         "Whether the output should be inserted (edit) or shown as an answer (answer)."}};
  }
  ordered_json schema = ordered_json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // Only the text is required, so a reply without "output_mode" fits the schema even when that
  // field was offered. The explicit array() keeps the single name a list.
  schema["required"] = ordered_json::array({"result_text"});
  schema["additionalProperties"] = false;
  ordered_json format = ordered_json::object();
  format["type"] = "json_schema";
  format["json_schema"] = {{"name", "polishing_result"}, {"schema", std::move(schema)}};
  return format;
}

std::string extract_reply_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array()) return {};
  std::string text;
  // Pieces are joined without a separator, and each element gives at most one text: "text" as a
  // string, then "text.value", then "output_text". For example ["a", {"text": "b"}, {"text":
  // {"value": "c"}}] gives "abc". Elements of other shapes are skipped.
  for (const nlohmann::json& element : value) {
    if (element.is_string()) {
      text += element.get_ref<const std::string&>();
      continue;
    }
    if (!element.is_object()) continue;
    const auto inner = element.find("text");
    if (inner != element.end() && inner->is_string()) {
      text += inner->get_ref<const std::string&>();
      continue;
    }
    if (inner != element.end() && inner->is_object()) {
      const auto value_of = inner->find("value");
      if (value_of != inner->end() && value_of->is_string()) {
        text += value_of->get_ref<const std::string&>();
        continue;
      }
    }
    const auto output = element.find("output_text");
    if (output != element.end() && output->is_string()) {
      text += output->get_ref<const std::string&>();
    }
  }
  return text;
}

std::string strip_think_block(std::string_view text) {
  const std::string_view start = unicode::trim_start(text);
  // "<think" has six characters, so shorter text cannot open a block. Text that does not open one
  // is returned whole, with its leading white space.
  if (start.size() <= 5 || unicode::ascii_lower(start.substr(0, 6)) != "<think") {
    return std::string(text);
  }
  const std::optional<unicode::RegexMatch> block = think_block_pattern().find(text);
  // The text opens a block here, so no match means the block is not closed. "<think>a</think>\n
  // Hi" matches and leaves "Hi".
  if (!block || block->start != 0 || block->end == 0) return {};
  return std::string(text.substr(block->end));
}

std::optional<std::string> extract_fenced_block(std::string_view text) {
  constexpr std::string_view kFence = "```";
  const std::string_view trimmed = unicode::trim(text);
  const std::size_t open = trimmed.find(kFence);
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view after_open = trimmed.substr(open + kFence.size());
  // The rest of the opening line, such as a language name, is skipped; a fence with no line feed
  // after it is not taken as a block.
  const std::size_t feed = after_open.find('\n');
  if (feed == std::string_view::npos) return std::nullopt;
  const std::string_view body = after_open.substr(feed + 1);
  // Searching from the end keeps fences inside the body. "```json\n{}\n```" has the body
  // "{}\n```", the last fence is at 3, and "{}" remains.
  const std::size_t close = body.rfind(kFence);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view inside = unicode::trim(body.substr(0, close));
  if (inside.empty()) return std::nullopt;
  return std::string(inside);
}

}  // namespace murmurpad::polish

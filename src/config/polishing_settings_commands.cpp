// The global AI polishing settings as the polishing page saves them: the active provider, the
// system prompt, the minimum word count, the context rounds and the similarity check.
#include <algorithm>
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "polish/active_polishing.hpp"
#include "polish/provider_presets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// Upper limits for the two counts. Larger requests are lowered to the limit without an error, and
// zero is let through.
constexpr std::uint32_t kMaxContextRounds = 5;
constexpr std::uint32_t kMaxMinWords = 50;

// Text for the error message only; the decision is made by is_known_ai_polishing_provider. A
// provider added there must be added here too, or the message lists too few.
constexpr std::string_view kProviderIds =
    "groq, openrouter, openai, volcengine, deepseek, kimi, qwen, cerebras, gemini, fireworks, "
    "together, siliconflow, ollama, nvidia, custom";

// Every change is one locked read-modify-write of the whole record.
CommandAnswer change_settings(const std::function<void(polish::AiPolishingSettings&)>& change,
                              std::string success) {
  // `change` edits the loaded record in place and sets just its own field, so the other settings
  // are written back as they were read.
  if (Result<> updated = polish::update_ai_polishing_settings(change); !updated) {
    return commands::error_answer(updated.error());
  }
  return commands::string_to_json_response(std::move(success));
}

asio::awaitable<CommandAnswer> save_ai_polishing_provider(AsyncCommandCall call) {
  (void)command_span(call.name);
  // The text as sent is kept beside the normalised id, so that a refusal quotes what the caller
  // wrote: " Foo" is checked as "foo" but reported as " Foo".
  const std::string& provider = call.args.get<std::string>("provider");
  const std::string id = unicode::to_lower(unicode::trim(provider));
  if (!polish::is_known_ai_polishing_provider(id)) {
    co_return commands::error_answer("Unsupported AI polishing provider: " + provider +
                                     " (allowed: " + std::string(kProviderIds) + ")");
  }
  // The lower-case id is stored, not the text as sent. The readers compare the active provider
  // with "groq" exactly, so a stored "Groq" would miss their Groq branch.
  co_return change_settings([&](auto& settings) { settings.active_provider = id; },
                            "AI polishing provider saved");
}

asio::awaitable<CommandAnswer> save_ai_polishing_prompt(AsyncCommandCall call) {
  (void)command_span(call.name);
  // The prompt is stored untouched, with its spaces and line breaks, and an empty one is accepted
  // as well.
  const std::string& prompt = call.args.get<std::string>("prompt");
  co_return change_settings([&](auto& settings) { settings.prompt = prompt; },
                            "AI polishing prompt saved");
}

asio::awaitable<CommandAnswer> save_ai_polishing_min_words(AsyncCommandCall call) {
  (void)command_span(call.name);
  // A request for 120 words is saved as 50, one for 30 stays 30. The success text does not mention
  // the lowering, so a page that shows the value has to read it back.
  const auto words = std::min(call.args.get<std::uint32_t>("minWords"), kMaxMinWords);
  co_return change_settings([&](auto& settings) { settings.min_words = words; },
                            "AI polishing min words saved");
}

asio::awaitable<CommandAnswer> save_ai_polishing_context_rounds(AsyncCommandCall call) {
  (void)command_span(call.name);
  // Nine rounds become five; zero rounds stay zero.
  const auto rounds = std::min(call.args.get<std::uint32_t>("rounds"), kMaxContextRounds);
  co_return change_settings([&](auto& settings) { settings.context_rounds = rounds; },
                            "AI polishing context rounds saved");
}

asio::awaitable<CommandAnswer> save_ai_polishing_check_similarity(AsyncCommandCall call) {
  (void)command_span(call.name);
  // Only the switch changes; the threshold keeps its value while the check is off and applies
  // again once it is back on.
  const bool check = call.args.get<bool>("check");
  co_return change_settings([&](auto& settings) { settings.check_similarity = check; },
                            "AI polishing similarity check updated");
}

asio::awaitable<CommandAnswer> save_ai_polishing_similarity_threshold(AsyncCommandCall call) {
  (void)command_span(call.name);
  // The threshold is a fraction, so 1.7 is saved as 1.0 and -0.2 as 0.
  const float threshold = std::clamp(call.args.get<float>("threshold"), 0.0F, 1.0F);
  co_return change_settings([&](auto& settings) { settings.similarity_threshold = threshold; },
                            "AI polishing similarity threshold updated");
}

}  // namespace

// Every command name is tied to its body here; a body without an entry is never registered.
void register_polishing_settings_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "save_ai_polishing_provider", .async_body = &save_ai_polishing_provider},
      {.name = "save_ai_polishing_prompt", .async_body = &save_ai_polishing_prompt},
      {.name = "save_ai_polishing_min_words", .async_body = &save_ai_polishing_min_words},
      {.name = "save_ai_polishing_context_rounds", .async_body = &save_ai_polishing_context_rounds},
      {.name = "save_ai_polishing_check_similarity",
       .async_body = &save_ai_polishing_check_similarity},
      {.name = "save_ai_polishing_similarity_threshold",
       .async_body = &save_ai_polishing_similarity_threshold},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config

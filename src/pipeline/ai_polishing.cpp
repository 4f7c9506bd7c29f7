#include "pipeline/ai_polishing.hpp"

#include <deque>

#include "core/pipeline_cancel.hpp"
#include "core/ui_language.hpp"
#include "log/log.hpp"
#include "pipeline/line_breaks.hpp"
#include "pipeline/pipeline_log.hpp"
#include "pipeline/polish_acceptance.hpp"
#include "pipeline/polish_config.hpp"
#include "pipeline/session_output_order.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/default_prompts.hpp"
#include "polish/polishing_schema.hpp"
#include "runtime/blocking.hpp"
#include "text/chinese_variant.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr std::size_t kRecentOutputTexts = 20;
constexpr std::size_t kMaxContextTurns = 3;

struct RecentOutputs {
  runtime::AsyncRwLock lock;
  std::deque<std::string> texts;
};

RecentOutputs& recent_outputs() {
  static RecentOutputs* const recent = new RecentOutputs();
  return *recent;
}

std::size_t polish_word_count(std::string_view text) {
  const TextMeasure measure = count_words_and_cjk(text);
  return measure.cjk > 0 ? measure.cjk : measure.words;
}

// An empty list starts from the history's newest texts, in the order the history gives them.
asio::awaitable<void> fill_from_history(const PipelineHooks& hooks, std::string transcript) {
  if (!hooks.recent_history_texts) co_return;
  auto lock = co_await recent_outputs().lock.write();
  auto& texts = recent_outputs().texts;
  if (!texts.empty()) co_return;
  Result<std::vector<std::string>> history = co_await runtime::run_blocking(hooks.recent_history_texts);
  if (!history) co_return;
  const std::string_view trimmed_transcript = unicode::trim(transcript);
  for (const std::string& text : *history) {
    const std::string_view trimmed = unicode::trim(text);
    if (!trimmed.empty() && trimmed != trimmed_transcript) texts.emplace_back(trimmed);
  }
  while (texts.size() > kRecentOutputTexts) texts.pop_front();
}

asio::awaitable<std::vector<std::string>> context_turns(std::uint32_t rounds,
                                                        std::string transcript,
                                                        const PipelineHooks& hooks) {
  std::vector<std::string> turns;
  if (rounds == 0) co_return turns;
  co_await fill_from_history(hooks, transcript);
  std::vector<std::string> copy;
  {
    auto lock = co_await recent_outputs().lock.read();
    copy.assign(recent_outputs().texts.begin(), recent_outputs().texts.end());
  }
  const std::string_view trimmed = unicode::trim(transcript);
  if (!trimmed.empty()) {
    std::erase_if(copy, [&](const std::string& text) { return unicode::trim(text) == trimmed; });
  }
  const std::size_t keep = std::min<std::size_t>({rounds, kMaxContextTurns, copy.size()});
  turns.assign(copy.end() - static_cast<std::ptrdiff_t>(keep), copy.end());
  co_return turns;
}

PolishOutcome failed(std::string error) {
  PolishOutcome outcome;
  outcome.kind = PolishOutcomeKind::Failed;
  outcome.error = std::move(error);
  return outcome;
}

}  // namespace

asio::awaitable<void> remember_output_text(std::string text, ResultProcessorState&) {
  const std::string trimmed(unicode::trim(text));
  if (trimmed.empty()) co_return;
  auto lock = co_await recent_outputs().lock.write();
  auto& texts = recent_outputs().texts;
  if (!texts.empty() && texts.back() == trimmed) co_return;
  texts.push_back(trimmed);
  while (texts.size() > kRecentOutputTexts) texts.pop_front();
}

asio::awaitable<PolishOutcome> polish_final_text(PolishRequest request,
                                                 ResultProcessorState& state) {
  const polish::AiPolishingSettings settings = load_editing_polishing_settings();
  if (settings.min_words > 0 &&
      polish_word_count(unicode::trim(strip_inline_tags(request.text))) < settings.min_words) {
    co_return PolishOutcome{};
  }
  const std::string provider = settings.active_provider;
  const polish::AiPolishingProviderConfig config = read_polishing_provider_config(provider);
  auto endpoint = resolve_chat_endpoint(provider, config, state.hooks.state, "polishing");
  if (!endpoint) co_return failed(endpoint.error());
  const std::string model(unicode::trim(config.model));

  ChatRequest chat;
  chat.api_key = endpoint->api_key;
  chat.endpoint = endpoint->endpoint;
  chat.model = model;
  chat.system_prompt = polish::default_ai_polishing_prompt();
  chat.context_turns = co_await context_turns(settings.context_rounds, request.text, state.hooks);
  chat.user_text = request.text;
  const std::string vocabulary(unicode::trim(load_vocabulary_text(state.hooks.state)));
  if (!vocabulary.empty()) chat.vocabulary = vocabulary;
  chat.selection = request.selection;
  chat.reasoning_effort = polish::reasoning_effort_for(provider, model, config.reasoning_effort);
  chat.temperature = config.temperature;
  chat.session_id = request.session_id;

  if (request.session_id) {
    const bool cancelled = co_await is_session_cancelled(*request.session_id, state);
    if (cancelled) co_return PolishOutcome{};
    if (state.hooks.emit_bubble_phase) {
      state.hooks.emit_bubble_phase(input::BubblePhase::Polishing, request.session_id);
    }
    const bool realtime =
        state.hooks.has_realtime_result && state.hooks.has_realtime_result(*request.session_id);
    if (!realtime && request.shown_text && !unicode::trim(*request.shown_text).empty()) {
      std::string shown =
          text::convert_chinese_variant(*request.shown_text, core::current_ui_language());
      if (state.hooks.state.last_result_text) state.hooks.state.last_result_text->set(shown);
      if (state.hooks.emit_transcription_update) {
        state.hooks.emit_transcription_update(std::move(shown), false, *request.session_id);
      }
    }
  }
  chat.schema = polish::resolve_polishing_schema_from_last_test(provider, chat.endpoint);
  if (chat.schema) {
    chat.streaming = config.supports_streaming;
  } else {
    log::info(kPipelineLogTarget,
              "AI polishing schema support not verified for current provider/endpoint; sending "
              "plain text until test passes");
    chat.streaming = config.supports_streaming;
  }

  if (!state.hooks.chat_completion) co_return failed("AI polishing is not available yet");
  const std::string transcript = request.text;
  auto reply = co_await state.hooks.chat_completion(std::move(chat));
  if (!reply) {
    if (reply.error().find("cancelled") != std::string::npos ||
        core::pipeline_cancelled(request.session_id)) {
      log::info(kPipelineLogTarget, "AI润色被取消，降级输出原始文本");
      co_return PolishOutcome{};
    }
    PolishOutcome outcome = failed(reply.error());
    outcome.provider = provider;
    outcome.model = model;
    co_return outcome;
  }
  AcceptanceInput acceptance;
  acceptance.transcript = transcript;
  acceptance.polished = reply->text;
  acceptance.session_id = request.session_id;
  acceptance.similarity_threshold = settings.similarity_threshold;
  acceptance.check_similarity = settings.check_similarity;
  acceptance.api_key = endpoint->api_key;
  acceptance.endpoint = endpoint->endpoint;
  acceptance.model = model;
  PolishOutcome outcome = co_await check_polish_acceptance(std::move(acceptance), state);
  if (outcome.kind == PolishOutcomeKind::Accepted || outcome.kind == PolishOutcomeKind::Rejected) {
    outcome.timings = reply->timings;
  }
  outcome.provider = provider;
  outcome.model = model;
  co_return outcome;
}

}  // namespace murmurpad::pipeline

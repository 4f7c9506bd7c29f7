// The user's word lists: the custom vocabulary, the text replacement rules, the own filler
// words, and the built-in filler words of each language.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "core/app_state_access.hpp"
#include "core/filler_words.hpp"
#include "core/text_replacements.hpp"
#include "polish/vocabulary_additions.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// The error text in save_vocabulary spells this number out, so the two must change together.
constexpr std::size_t kVocabularyLineLimit = 100;

// Lines end at a line feed; a final line feed starts no further line, and the empty text has
// none. Empty lines between others count.
std::size_t vocabulary_line_count(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // "a\nb" has one feed and an open last line, giving 2; "a\nb\n" has two feeds and also gives 2;
  // "\n" alone gives 1.
  return text.back() == '\n' ? feeds : feeds + 1;
}

// Shared by the getters for the replacement rules and the own filler words: a read error becomes
// an error answer, a list becomes a JSON array of strings.
CommandAnswer texts_answer(Result<std::vector<std::string>> texts) {
  if (!texts) return commands::error_answer(texts.error());
  return commands::value_answer(nlohmann::ordered_json(*texts));
}

// The size check comes first and needs no lock, so an oversized text is refused before the file or
// the state is touched.
asio::awaitable<CommandAnswer> save_vocabulary(AsyncCommandCall call) {
  (void)command_span(call.name);
  const std::string& vocabulary = call.args.get<std::string>("vocabulary");
  // Blank lines between words use up the limit too: 60 words separated by blank lines make 119
  // lines and are refused.
  if (vocabulary_line_count(vocabulary) > kVocabularyLineLimit) {
    co_return commands::error_answer("Vocabulary cannot exceed 100 words (one per line)");
  }
  {
    // The same lock as the learned-term additions, so neither loses the other's change.
    runtime::AsyncMutex::Guard guard = co_await polish::vocabulary_mutex().lock();
    // The file is written before the state slot, so a failed write leaves the in-memory vocabulary
    // as it was.
    if (Result<> written = polish::write_vocabulary_file(vocabulary); !written) {
      co_return commands::error_answer(written.error());
    }
    // Still under the guard: if the lock were released after the write, another holder could
    // change the file in between and this older text would then overwrite its value in the slot.
    config_services().state.vocabulary->set(vocabulary);
  }
  co_return commands::string_to_json_response("Vocabulary saved successfully");
}

asio::awaitable<CommandAnswer> get_vocabulary(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return commands::to_answer(core::load_vocabulary(config_services().state));
}

// Unlike the vocabulary, this list has no size limit here and no state slot to update; the file
// write is the whole change.
asio::awaitable<CommandAnswer> save_text_replacements(AsyncCommandCall call) {
  (void)command_span(call.name);
  Result<> written =
      core::write_text_replacements(call.args.get<std::vector<std::string>>("replacements"));
  if (!written) co_return commands::error_answer(written.error());
  co_return commands::string_to_json_response("Text replacements saved");
}

asio::awaitable<CommandAnswer> get_text_replacements(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return texts_answer(core::read_text_replacements());
}

asio::awaitable<CommandAnswer> save_custom_filler_words(AsyncCommandCall call) {
  (void)command_span(call.name);
  Result<> written = core::write_custom_filler_words(call.args.get<std::vector<std::string>>("words"));
  if (!written) co_return commands::error_answer(written.error());
  co_return commands::string_to_json_response("Custom filler words saved");
}

asio::awaitable<CommandAnswer> get_custom_filler_words(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return texts_answer(core::read_custom_filler_words());
}

// The locale argument is optional; when it is absent, an empty code is passed on and
// builtin_filler_words decides what that means.
asio::awaitable<CommandAnswer> get_default_filler_words(AsyncCommandCall call) {
  (void)command_span(call.name);
  const std::optional<std::string> locale = call.args.optional<std::string>("locale");
  std::optional<std::string_view> code;
  // The view points into locale, which stays in the coroutine frame until the answer has been
  // built.
  if (locale) code = *locale;
  co_return commands::value_answer(nlohmann::ordered_json(core::builtin_filler_words(code)));
}

}  // namespace

// The bodies have internal linkage, so this table is the only way to reach them: a new command
// needs an entry here, under the exact name its callers use.
void register_word_list_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "save_vocabulary", .async_body = &save_vocabulary},
      {.name = "get_vocabulary", .async_body = &get_vocabulary},
      {.name = "save_text_replacements", .async_body = &save_text_replacements},
      {.name = "get_text_replacements", .async_body = &get_text_replacements},
      {.name = "save_custom_filler_words", .async_body = &save_custom_filler_words},
      {.name = "get_custom_filler_words", .async_body = &get_custom_filler_words},
      {.name = "get_default_filler_words", .async_body = &get_default_filler_words},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config

/*
 * Implements the commands that list, read, store and try out the translation settings.
 * register_translation_commands binds each name to a coroutine, which takes its arguments from the
 * call, goes to the settings files or a translation service and answers with a value or an error
 * text. Commands that take an engine name turn it into the enum first and stop on an unknown one;
 * the others read the stored engine where they need it. The hooks are shared between commands,
 * kept behind a mutex and copied out before use.
 */
#include "polish/translation_commands.hpp"

#include <array>
#include <mutex>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "core/provider_files.hpp"
#include "core/settings_text.hpp"
#include "core/translation_settings.hpp"
#include "log/log.hpp"
#include "os/dirs.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {

namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using nlohmann::ordered_json;

constexpr std::string_view kCommandsTarget =
    "murmurpad_speech::modules::commands::translation_commands";
// Saving and reading the key both go through this name, so changing it would leave an already
// stored key unread.
constexpr std::string_view kKeyProvider = "google_translate";

// The mutex and the hooks are local statics, created on first use, so setting hooks does not
// depend on the initialisation order of global objects.
std::mutex& hooks_mutex() {
  static std::mutex mutex;
  return mutex;
}
TranslationCommandHooks& hooks_slot() {
  static TranslationCommandHooks hooks;
  return hooks;
}
// Returns a copy, so the lock is released before a hook runs and a hook may itself call
// set_translation_command_hooks without deadlock.
TranslationCommandHooks current_hooks() {
  const std::lock_guard lock(hooks_mutex());
  return hooks_slot();
}

// The span each command body runs in, named after the command.
log::SpanRef command_span(std::string_view name) {
  return log::make_span(log::Level::info, std::string(kCommandsTarget), std::string(name));
}

std::string display_name(core::TranslationEngine engine) {
  return engine == core::TranslationEngine::Google ? "Google Translate (Free)"
                                                   : "Ollama Fanyi (Local)";
}

// Matching ignores ASCII letter case, so "Google" is taken; the error repeats the argument as the
// caller wrote it.
Result<core::TranslationEngine> parse_engine(const std::string& argument) {
  const std::string lower = unicode::ascii_lower(argument);
  if (lower == "google") return core::TranslationEngine::Google;
  if (lower == "ollama_fanyi") return core::TranslationEngine::OllamaFanyi;
  return fail("Invalid translation engine: " + argument);
}

// Google stands in when no engine can be read, so the commands relying on this have one before the
// user chooses.
core::TranslationEngine stored_engine() {
  return core::read_translation_engine().value_or(core::TranslationEngine::Google);
}

// Gives [["en","English"], ...] in the order of the list, and [] for an empty one. The explicit
// array() calls matter: nlohmann reads a braced list of pairs with string keys as an object.
ordered_json pairs_json(const LanguageList& list) {
  ordered_json pairs = ordered_json::array();
  for (const auto& [code, label] : list) pairs.push_back(ordered_json::array({code, label}));
  return pairs;
}

LanguageList web_command_targets() {
  return {{"zh-CN", "中文 (简体)"}, {"zh-TW", "中文 (繁體)"},
          {"en", "English"},        {"ja", "日本語"},
          {"ko", "한국어"},         {"fr", "Français"},
          {"de", "Deutsch"},        {"es", "Español"},
          {"it", "Italiano"},       {"pt", "Português"},
          {"ru", "Русский"},        {"ar", "العربية"},
          {"hi", "हिन्दी"},          {"th", "ไทย"},
          {"vi", "Tiếng Việt"},     {"tr", "Türkçe"},
          {"nl", "Nederlands"}};
}

// One value written whole and atomically under its lock.
Result<> write_one_value(Result<std::filesystem::path> path, std::string_view value,
                         std::string_view what) {
  // The path arrives as a Result so that callers can pass the lookup straight in; its error is
  // returned before anything is created.
  if (!path) return fail(path.error());
  if (path->has_parent_path()) {
    if (Result<> made = os::create_private_dirs(path->parent_path()); !made) {
      return fail("Failed to create translation config directory: " + made.error());
    }
  }
  return core::write_settings_file(*path, value, what);
}

asio::awaitable<CommandAnswer> get_translation_engines(AsyncCommandCall) {
  co_return commands::value_answer(pairs_json(
      {{"google", "Google Translate (Free)"}, {"ollama_fanyi", "Ollama Fanyi (Local)"}}));
}

asio::awaitable<CommandAnswer> get_translation_engine(AsyncCommandCall) {
  co_return commands::string_to_json_response(
      std::string(translation_engine_text(stored_engine())));
}

asio::awaitable<CommandAnswer> save_translation_engine(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string& argument = call.args.get<std::string>("engine");
  Result<core::TranslationEngine> engine = parse_engine(argument);
  if (!engine) co_return commands::error_answer(engine.error());
  // The file gets the engine's own text, not the argument, so "GOOGLE" and "google" store the same
  // value, while the log keeps the caller's spelling.
  Result<> written = write_one_value(core::translation_engine_path(),
                                     translation_engine_text(*engine), "translation engine");
  if (!written) co_return commands::error_answer(written.error());
  log::info(kCommandsTarget, "Translation engine '" + argument + "' saved successfully", {}, span);
  co_return commands::string_to_json_response("Translation engine saved successfully");
}

asio::awaitable<CommandAnswer> get_translation_target_languages(AsyncCommandCall) {
  // The list follows the stored engine, so the answer can change after save_translation_engine.
  if (stored_engine() == core::TranslationEngine::OllamaFanyi) {
    co_return commands::value_answer(pairs_json(make_ollama_fanyi_service()->target_languages()));
  }
  co_return commands::value_answer(pairs_json(web_command_targets()));
}

asio::awaitable<CommandAnswer> get_translation_target_language(AsyncCommandCall) {
  co_return commands::string_to_json_response(
      core::read_translation_target_language().value_or("disable"));
}

// The exported function does the work and takes the span as an argument, so a caller other than
// this command can pass its own.
asio::awaitable<CommandAnswer> save_translation_target_language_body(AsyncCommandCall call) {
  co_return commands::to_answer(save_translation_target_language(
      call.args.get<std::string>("language"), command_span(call.name)));
}

asio::awaitable<CommandAnswer> save_translation_api_key(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const std::string& argument = call.args.get<std::string>("engine");
  Result<core::TranslationEngine> engine = parse_engine(argument);
  if (!engine) co_return commands::error_answer(engine.error());
  // Refused before the key is looked at, whereas get_translation_api_key answers the same engine
  // with an empty text.
  if (*engine == core::TranslationEngine::OllamaFanyi) {
    co_return commands::error_answer("OllamaFanyi doesn't require API key");
  }
  // White space pasted along with the key would become part of it, so it is trimmed; the log line
  // below names the engine only.
  const std::string key(unicode::trim(call.args.get<std::string>("apiKey")));
  Result<> saved = core::save_provider_api_key_file(kKeyProvider, key);
  if (!saved) co_return commands::error_answer(saved.error());
  log::info(kCommandsTarget, "Translation API key for '" + argument + "' saved successfully", {},
            span);
  co_return commands::string_to_json_response("Translation API key saved successfully");
}

asio::awaitable<CommandAnswer> get_translation_api_key(AsyncCommandCall call) {
  Result<core::TranslationEngine> engine = parse_engine(call.args.get<std::string>("engine"));
  if (!engine) co_return commands::error_answer(engine.error());
  if (*engine == core::TranslationEngine::OllamaFanyi)
    co_return commands::string_to_json_response("");
  // A key that cannot be read and an empty one look the same to the caller.
  co_return commands::string_to_json_response(
      core::read_provider_api_key(kKeyProvider).value_or(""));
}

// The engine's probe; its errors are the command's, a false probe the given text.
asio::awaitable<Result<>> probe(const TranslationService& service, std::string invalid) {
  // `service` is held by reference across the await, so the caller must keep it alive until the
  // probe ends; both callers own it in a local of their coroutine.
  Result<TranslationCredentials> credentials = service.get_credentials();
  if (!credentials) co_return fail(std::move(credentials.error()));
  const bool valid = co_await service.test_connection(std::move(*credentials));
  if (!valid) co_return fail(std::move(invalid));
  co_return Result<>{};
}

asio::awaitable<CommandAnswer> test_translation_credentials(AsyncCommandCall call) {
  Result<core::TranslationEngine> engine = parse_engine(call.args.get<std::string>("engine"));
  if (!engine) co_return commands::error_answer(engine.error());
  const std::string name = display_name(*engine);
  const std::unique_ptr<TranslationService> service = make_translation_service(*engine);
  Result<> probed = co_await probe(*service, name + " credentials are invalid");
  if (!probed) co_return commands::error_answer(probed.error());
  co_return commands::string_to_json_response(name + " credentials are valid");
}

asio::awaitable<CommandAnswer> test_translation(AsyncCommandCall call) {
  const std::string text = call.args.get<std::string>("text");
  const std::string target = call.args.get<std::string>("targetLanguage");
  const log::SpanRef span = command_span(call.name);
  const core::TranslationEngine engine = stored_engine();
  const std::string name = display_name(engine);
  // The texts are the user's own: the log gives their sizes only.
  log::info(kCommandsTarget,
            "Testing translation with " + name + ": " + std::to_string(text.size()) + " bytes -> " +
                target,
            {}, span);
  const std::unique_ptr<TranslationService> tester = make_translation_service(engine);
  // The probe comes before the translation, so rejected credentials end the command with a hint
  // about the API key and the text is not passed on.
  Result<> probed = co_await probe(
      *tester, name + " credentials are invalid. Please check your API key configuration.");
  if (!probed) co_return commands::error_answer(probed.error());
  const std::unique_ptr<TranslationService> service = make_translation_service(stored_engine());
  // The temporary copy of the hooks lives until the whole co_await expression is done, so the
  // report hook stays valid while the translation is suspended.
  Result<std::string> translated = co_await translate_with_credentials(
      *service, text, std::nullopt, target, current_hooks().report_translation);
  if (!translated) co_return commands::error_answer(translated.error());
  log::info(kCommandsTarget,
            "Translation test successful: " + std::to_string(text.size()) + " bytes -> " +
                std::to_string(translated->size()) + " bytes",
            {}, span);
  co_return commands::string_to_json_response(std::move(*translated));
}

}  // namespace

void set_translation_command_hooks(TranslationCommandHooks hooks) {
  const std::lock_guard lock(hooks_mutex());
  // Replaces the whole set: a hook left empty in the new one is switched off. A command that
  // already took its copy goes on with the old one.
  hooks_slot() = std::move(hooks);
}

Result<std::string> save_translation_target_language(const std::string& language,
                                                     log::SpanRef span) {
  Result<> written = write_one_value(core::translation_target_language_path(), language,
                                     "translation target language");
  if (!written) return fail(written.error());
  log::info(kCommandsTarget, "Translation target language '" + language + "' saved successfully",
            {}, std::move(span));
  // Reached only after a successful write, so the hook is not told of a language that was not
  // stored; an unset hook is skipped. It runs on the caller's thread, before the answer is
  // returned.
  if (auto saved = current_hooks().target_language_saved) saved();
  return std::string("Translation target language saved successfully");
}

void register_translation_commands() {
  // The table is static, so it outlives the call. The entry for save_translation_target_language
  // points at the `_body` wrapper, because the plain name belongs to the exported function, which
  // has another signature.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_translation_engines", .async_body = &get_translation_engines},
      {.name = "get_translation_engine", .async_body = &get_translation_engine},
      {.name = "save_translation_engine", .async_body = &save_translation_engine},
      {.name = "get_translation_target_languages", .async_body = &get_translation_target_languages},
      {.name = "get_translation_target_language", .async_body = &get_translation_target_language},
      {.name = "save_translation_target_language",
       .async_body = &save_translation_target_language_body},
      {.name = "save_translation_api_key", .async_body = &save_translation_api_key},
      {.name = "get_translation_api_key", .async_body = &get_translation_api_key},
      {.name = "test_translation_credentials", .async_body = &test_translation_credentials},
      {.name = "test_translation", .async_body = &test_translation},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::polish

// The scene types: their defaults, the applications the user assigned to each, and the built-in
// prompts of the styles.
#include <array>

#include "commands/command_bodies.hpp"
#include "styles/default_style_prompts.hpp"
#include "styles/style_command_groups.hpp"
#include "styles/style_command_support.hpp"
#include "styles/style_types.hpp"
#include "text/chinese_variant.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
using commands::CommandCall;

// Keys follow the map's SceneType order. A type without saved names gets no key, so with nothing
// saved the answer is an empty object, not null.
nlohmann::ordered_json type_apps_json(const TypeApps& apps) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [type, names] : apps) out[std::string(scene_type_json_name(type))] = names;
  return out;
}

// A save has nothing to return, so success is null and a failure carries the style error's answer.
CommandAnswer answer_done(const StylesResult<>& done) {
  if (!done) return style_error_answer(done.error());
  return commands::null_answer();
}

// Runs synchronously, in the dispatcher's call.
CommandAnswer get_style_types(const CommandCall&) {
  // A failure to find the directory is not a StylesError, so it goes through
  // commands::error_answer; failures of the files themselves go through style_error_answer.
  Result<fs::path> dir = command_styles_dir();
  if (!dir) return commands::error_answer(dir.error());
  // This read can write: a saved default that names no style is repaired in types_config.json, and
  // loading the styles may seed or migrate styles.json.
  StylesResult<std::vector<StyleType>> types = load_types_config(*dir);
  if (!types) return style_error_answer(types.error());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const StyleType& type : *types) list.push_back(to_json(type));
  return commands::value_answer(list);
}

CommandAnswer load_apps() {
  Result<fs::path> dir = command_styles_dir();
  if (!dir) return commands::error_answer(dir.error());
  StylesResult<TypeApps> apps = read_type_apps_file(*dir);
  if (!apps) return style_error_answer(apps.error());
  return commands::value_answer(type_apps_json(*apps));
}

// An empty `names` removes the type's key instead of storing an empty list.
CommandAnswer save_apps(SceneType type, const std::vector<std::string>& names) {
  Result<fs::path> dir = command_styles_dir();
  if (!dir) return commands::error_answer(dir.error());
  return answer_done(save_type_apps(*dir, type, names));
}

// Without an id the type is saved as null, which is not the same as having no key: null means no
// default style, while a missing key means the built-in one.
CommandAnswer save_default(SceneType type, const std::optional<std::string>& style_id) {
  Result<fs::path> dir = command_styles_dir();
  if (!dir) return commands::error_answer(dir.error());
  return answer_done(save_type_default_style(*dir, type, style_id));
}

boost::asio::awaitable<CommandAnswer> load_type_apps(AsyncCommandCall) {
  auto job = [] { return load_apps(); };
  return answer_on_blocking_pool(std::move(job));
}

// Not a coroutine itself: the arguments are read during the call, before the awaitable is
// returned.
boost::asio::awaitable<CommandAnswer> save_type_apps_body(AsyncCommandCall call) {
  // An unknown type id is answered at once, before any job is made or file touched.
  Result<SceneType> type = scene_type_argument(call.args, "typeId", call.name);
  if (!type) return answer_now(commands::error_answer(type.error()));
  const SceneType chosen = *type;
  const std::vector<std::string> names = call.args.get<std::vector<std::string>>("appNames");
  // Captured by value, because `call` and these locals end with this function while the job may
  // run later.
  auto job = [chosen, names] { return save_apps(chosen, names); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> set_default_style_body(AsyncCommandCall call) {
  Result<SceneType> type = scene_type_argument(call.args, "typeId", call.name);
  if (!type) return answer_now(commands::error_answer(type.error()));
  const SceneType chosen = *type;
  // The id is not checked against the styles. One that names no style of this type is saved as it
  // is, and the next load_types_config replaces it with the built-in default.
  const std::optional<std::string> id = call.args.get<std::string>("styleId");
  auto job = [chosen, id] { return save_default(chosen, id); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> clear_default_style_body(AsyncCommandCall call) {
  Result<SceneType> type = scene_type_argument(call.args, "typeId", call.name);
  if (!type) return answer_now(commands::error_answer(type.error()));
  const SceneType chosen = *type;
  auto job = [chosen] { return save_default(chosen, std::nullopt); };
  return answer_on_blocking_pool(std::move(job));
}

// Touches no style file, so the answer is ready without the blocking pool.
boost::asio::awaitable<CommandAnswer> get_style_default_prompt(AsyncCommandCall call) {
  const std::string& id = call.args.get<std::string>("styleId");
  const std::optional<std::string> language = call.args.optional<std::string>("uiLanguage");
  const std::optional<std::string_view> prompt = default_style_prompt(id, language);
  // An id without a default prompt answers null, not an error.
  if (!prompt) return answer_now(commands::null_answer());
  std::string text(*prompt);
  // The conversion works on a copy of the built-in text and is skipped when no language was given.
  if (language) text = text::convert_chinese_variant(text, *language);
  return answer_now(commands::string_to_json_response(std::move(text)));
}

}  // namespace

void register_style_type_commands() {
  // Each entry sets one of the two pointers: `body` for a synchronous command, `async_body` for
  // one that returns an awaitable.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_style_types", .body = &get_style_types},
      {.name = "load_type_apps", .async_body = &load_type_apps},
      {.name = "save_type_apps", .async_body = &save_type_apps_body},
      {.name = "set_default_style", .async_body = &set_default_style_body},
      {.name = "clear_default_style", .async_body = &clear_default_style_body},
      {.name = "get_style_default_prompt", .async_body = &get_style_default_prompt},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::styles

// The style list and the style editor: listing, saving, deleting and reordering the styles of
// styles.json. A change holds the file's lock from its read to its write, so two changes made at
// once both last.
#include <algorithm>
#include <array>

#include "commands/command_bodies.hpp"
#include "core/boolean_settings.hpp"
#include "log/log.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/example_source_text.hpp"
#include "styles/style_command_groups.hpp"
#include "styles/style_command_support.hpp"
#include "styles/style_types.hpp"
#include "styles/styles_log.hpp"
#include "styles/styles_storage.hpp"
#include "unicode/text.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;

// Every stored style of the type counts towards these limits, built-in ones included. They are
// checked only when put_style adds a new id, so a list already at or over a limit still loads and
// its styles can still be edited.
constexpr std::uint64_t kStylesPerType = 3;
constexpr std::uint64_t kCodingStylesPerType = 4;

// Translates the copy that goes into an answer; nothing here is written back to the file. Without
// a language the list passes through unchanged.
std::vector<Style> localized(std::vector<Style> styles,
                             const std::optional<std::string>& language) {
  if (!language) return styles;
  for (Style& style : styles) style = localize_style(std::move(style), *language);
  return styles;
}

// Text processing is switched on as a whole even when all three flags are false, so the migrated
// style carries exactly the user's old choices.
StyleTextProcessing migrated_text_processing(bool punctuation, bool spacing, bool fillers) {
  StyleTextProcessing processing;
  processing.enabled = true;
  processing.punctuation_master = punctuation;
  processing.cjk_latin_spacing = spacing;
  processing.filler_words_filter = fillers;
  return processing;
}

// The first list of a new installation: the built-in styles, whose first style of each type
// takes over the text-processing settings of older versions when the user had changed them.
std::vector<Style> first_run_styles() {
  // get_all hands this function to load_styles_seeded_with as the source of the first list, so it
  // takes no arguments and reads the old settings itself.
  log::info(kCommandsLogTarget, "Styles migration needed, reading legacy settings...");
  using core::BooleanSetting;
  const bool punctuation =
      core::read_boolean_setting_in_app_data(BooleanSetting::punctuation_master);
  const bool spacing = core::read_boolean_setting_in_app_data(BooleanSetting::cjk_latin_spacing);
  const bool fillers = core::read_boolean_setting_in_app_data(BooleanSetting::filler_words_filter);
  std::vector<Style> styles = builtin_styles();
  // Punctuation on, spacing on and fillers off counts as unchanged, and the built-in styles are
  // returned as they are. Any other combination is carried over: with spacing off, for example,
  // the first style of each type gets punctuation true, spacing false and fillers false.
  if (punctuation && spacing && !fillers) return styles;
  log::info(kCommandsLogTarget,
            "Migrating legacy settings - AI polishing: false, Text processing: true");
  for (SceneType type : kSceneTypes) {
    // "First" means order 0 within the type, not the first position in the list. A type without
    // such a style is passed over.
    auto first = std::find_if(styles.begin(), styles.end(), [type](const Style& style) {
      return style.type_id == type && style.order == 0;
    });
    if (first != styles.end()) {
      first->text_processing = migrated_text_processing(punctuation, spacing, fillers);
    }
  }
  return styles;
}

// The list keeps the order in which it was loaded, with the types mixed as they stand; only
// get_by_type sorts.
CommandAnswer get_all(const std::optional<std::string>& language) {
  Result<fs::path> dir = command_styles_dir();
  if (!dir) return commands::error_answer(dir.error());
  StylesResult<std::vector<Style>> styles = load_styles_seeded_with(*dir, first_run_styles);
  if (!styles) return style_error_answer(styles.error());
  return commands::value_answer(to_json(localized(std::move(*styles), language)));
}

// Filters first and sorts afterwards, so order values are compared only within one type, where
// they have meaning.
CommandAnswer get_by_type(SceneType type, const std::optional<std::string>& language) {
  Result<fs::path> dir = command_styles_dir();
  if (!dir) return commands::error_answer(dir.error());
  StylesResult<std::vector<Style>> styles = load_styles(*dir);
  if (!styles) return style_error_answer(styles.error());
  std::vector<Style> of_type;
  for (Style& style : *styles) {
    // Moving out of the loaded list is fine because it is a local copy that is not read again.
    if (style.type_id == type) of_type.push_back(std::move(style));
  }
  // Order values can repeat: with A, B, C at 0, 1, 2, a reorder naming only C sets C to 0 beside
  // A. The stable sort then keeps A before C, as in the file, so the answer does not vary between
  // calls.
  std::stable_sort(of_type.begin(), of_type.end(),
                   [](const Style& a, const Style& b) { return a.order < b.order; });
  return commands::value_answer(to_json(localized(std::move(of_type), language)));
}

CommandAnswer get_one(const std::string& id, const std::optional<std::string>& language) {
  Result<fs::path> dir = command_styles_dir();
  if (!dir) return commands::error_answer(dir.error());
  StylesResult<Style> style = find_style_by_id(*dir, id);
  if (!style) return style_error_answer(style.error());
  if (language) *style = localize_style(std::move(*style), *language);
  return commands::value_answer(to_json(*style));
}

// The received style replaces the stored one of the same id, wherever it stands and whatever
// its type; a new style joins the end of the list while its type has room.
StylesResult<> put_style(std::vector<Style>& styles, Style style) {
  // Done before the lookup, so a replaced style and a new one both get a derived source text when
  // theirs is blank. Text that is only white space counts as blank.
  if (unicode::trim(style.example_source_text).empty()) {
    style.example_source_text = derive_example_source_text(style.example_text, true);
  }
  auto same = std::find_if(styles.begin(), styles.end(),
                           [&](const Style& stored) { return stored.id == style.id; });
  if (same != styles.end()) {
    *same = std::move(style);
    // Returns before the count below, so editing a style works when its type is already full.
    return {};
  }
  const std::uint64_t limit =
      style.type_id == SceneType::Coding ? kCodingStylesPerType : kStylesPerType;
  // With three Coding styles stored, 3 >= 4 is false and the new one becomes the fourth; the next
  // is refused with the limit 4. The count reads style.type_id, so the style may be moved into the
  // list only afterwards.
  const auto count = static_cast<std::uint64_t>(std::count_if(
      styles.begin(), styles.end(), [&](const Style& s) { return s.type_id == style.type_id; }));
  if (count >= limit) return std::unexpected(StylesError::max_styles_exceeded(limit));
  styles.push_back(std::move(style));
  return {};
}

// Refuses an unknown id and a built-in style before touching the list. The remaining styles keep
// their order values: removing 1 from 0, 1, 2 leaves 0 and 2, which sort the same way.
StylesResult<> remove_style(std::vector<Style>& styles, const std::string& id) {
  auto found = std::find_if(styles.begin(), styles.end(),
                            [&](const Style& style) { return style.id == id; });
  if (found == styles.end()) return std::unexpected(StylesError::not_found(id));
  if (found->is_builtin) return std::unexpected(StylesError::cannot_delete_builtin());
  styles.erase(found);
  return {};
}

// The position in `ids` becomes the order. An id that is unknown or belongs to another type is
// skipped but still uses up its position: a, x, b with x unknown gives a 0 and b 2. Styles not
// named keep their old order, and for an id named twice the later position wins.
void renumber(std::vector<Style>& styles, SceneType type, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto found = std::find_if(styles.begin(), styles.end(),
                              [&](const Style& style) { return style.id == ids[i]; });
    if (found != styles.end() && found->type_id == type) {
      found->order = static_cast<std::uint32_t>(i);
    }
  }
}

// The shared path of save, delete and reorder: `change` edits the list inside update_styles, and
// an error it returns becomes the command's error answer. Success carries no data, so the front
// end must ask again for the new list.
CommandAnswer change_styles(const std::function<StylesResult<>(std::vector<Style>&)>& change) {
  Result<fs::path> dir = command_styles_dir();
  if (!dir) return commands::error_answer(dir.error());
  StylesResult<> changed = update_styles(*dir, change);
  if (!changed) return style_error_answer(changed.error());
  return commands::null_answer();
}

// Not a coroutine itself: it reads the arguments, builds the job and returns the awaitable. The
// job captures by value because `call` is gone when the function returns, while the job runs later
// on another thread. The other bodies here follow the same pattern.
boost::asio::awaitable<CommandAnswer> get_all_styles(AsyncCommandCall call) {
  const std::optional<std::string> language = call.args.optional<std::string>("uiLanguage");
  auto job = [language] { return get_all(language); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_styles_by_type(AsyncCommandCall call) {
  Result<SceneType> type = scene_type_argument(call.args, "typeId", call.name);
  // A bad argument is answered at once, without using a thread of the blocking pool.
  if (!type) return answer_now(commands::error_answer(type.error()));
  const SceneType chosen = *type;
  const std::optional<std::string> language = call.args.optional<std::string>("uiLanguage");
  auto job = [chosen, language] { return get_by_type(chosen, language); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_style(AsyncCommandCall call) {
  const std::string id = call.args.get<std::string>("styleId");
  const std::optional<std::string> language = call.args.optional<std::string>("uiLanguage");
  auto job = [id, language] { return get_one(id, language); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> save_style(AsyncCommandCall call) {
  Result<Style> style = commands::record_argument<Style>(call.args, "style", call.name);
  if (!style) return answer_now(commands::error_answer(style.error()));
  const Style received = std::move(*style);
  auto job = [received] {
    // put_style takes its style by value, so `received` is copied here and stays intact in the
    // job. The inner lambda may capture by reference because change_styles finishes before the job
    // ends.
    return change_styles([&](std::vector<Style>& styles) { return put_style(styles, received); });
  };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> delete_style(AsyncCommandCall call) {
  const std::string id = call.args.get<std::string>("styleId");
  auto job = [id] {
    return change_styles([&](std::vector<Style>& styles) { return remove_style(styles, id); });
  };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> reorder_styles(AsyncCommandCall call) {
  Result<SceneType> type = scene_type_argument(call.args, "typeId", call.name);
  if (!type) return answer_now(commands::error_answer(type.error()));
  const SceneType chosen = *type;
  const std::vector<std::string> ids = call.args.get<std::vector<std::string>>("styleIds");
  auto job = [chosen, ids] {
    // renumber cannot fail, so a list in which no id matches still answers as a success; only
    // loading or saving can give an error.
    return change_styles([&](std::vector<Style>& styles) -> StylesResult<> {
      renumber(styles, chosen, ids);
      return {};
    });
  };
  return answer_on_blocking_pool(std::move(job));
}

}  // namespace

void register_style_list_commands() {
  // Static storage keeps the table valid after this function returns. The bodies have internal
  // linkage, so a new command of this file needs a row here to be reachable.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_all_styles", .async_body = &get_all_styles},
      {.name = "get_styles_by_type", .async_body = &get_styles_by_type},
      {.name = "get_style", .async_body = &get_style},
      {.name = "save_style", .async_body = &save_style},
      {.name = "delete_style", .async_body = &delete_style},
      {.name = "reorder_styles", .async_body = &reorder_styles},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::styles

// The tray's and the invalid-audio notice's texts stand in two places: in the back end's own
// catalogue, which builds the tray and the notice before any page has loaded (and with no page at
// all), and in the pages' dictionaries, whose key vocabulary holds the same keys though no page
// shows them. The two must say the same in every page language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/ui_texts.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

nlohmann::json read_dictionary(std::string_view language, std::string_view name_space) {
  const char* source_dir = std::getenv("MURMURPAD_SOURCE_DIR");
  const std::filesystem::path path =
      std::filesystem::path(source_dir != nullptr ? source_dir : ".") / "ui/src/lib/i18n" /
      std::string(language) / (std::string(name_space) + ".json");
  const std::optional<std::string> text = murmurpad::testing::read_file(path);
  if (!text) {
    ADD_FAILURE() << "missing " << path;
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(*text);
}

// The dotted keys of every text under `value`, prefixed with `prefix`.
void collect_keys(const nlohmann::json& value, const std::string& prefix,
                  std::vector<std::string>& keys) {
  for (const auto& [name, inner] : value.items()) {
    if (inner.is_object()) {
      collect_keys(inner, prefix + name + ".", keys);
    } else {
      keys.push_back(prefix + name);
    }
  }
}

nlohmann::json::json_pointer pointer_of(std::string_view dotted) {
  std::string pointer;
  for (char c : dotted) pointer += c == '.' ? '/' : c;
  return nlohmann::json::json_pointer("/" + pointer);
}

TEST(UiTextsAndPageDictionaries, TheTrayAndNoticeTextsAreTheSameInEveryPageLanguage) {
  std::size_t shared = 0;
  for (std::string_view name_space : {"tray", "notification"}) {
    std::vector<std::string> keys;
    collect_keys(read_dictionary("en", name_space), "", keys);
    // Keys the back end does not hold come back as themselves.
    std::erase_if(keys, [&](const std::string& key) {
      const std::string full_key = std::string(name_space) + "." + key;
      return translate_ui_text(full_key, "en") == full_key;
    });
    shared += keys.size();
    for (std::string_view language : kPageLanguages) {
      const nlohmann::json page = read_dictionary(language, name_space);
      for (const std::string& key : keys) {
        const std::string full_key = std::string(name_space) + "." + key;
        const auto pointer = pointer_of(key);
        ASSERT_TRUE(page.contains(pointer)) << full_key << " in " << language;
        EXPECT_EQ(page.at(pointer).get<std::string>(), translate_ui_text(full_key, language))
            << full_key << " in " << language;
      }
    }
  }
  // Every tray menu, tooltip and notice text of the back end.
  EXPECT_EQ(shared, 35u);
}

}  // namespace
}  // namespace murmurpad::core

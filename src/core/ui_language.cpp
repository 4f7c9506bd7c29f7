/*
 * Keeps the process-wide interface language behind a mutex and reads the user's choice from its
 * settings file; neither reader here updates the process-wide value.
 */
#include "core/ui_language.hpp"

#include <mutex>

#include "core/text_setting.hpp"

namespace murmurpad::core {
namespace {

struct CurrentLanguage {
  std::mutex mutex;
  std::string code = "en";
};

// A function-local static is built on the first call, thread-safely.
CurrentLanguage& current() {
  static CurrentLanguage language;
  return language;
}

}  // namespace

std::string current_ui_language() {
  auto& language = current();
  std::lock_guard lock(language.mutex);
  // The copy is made before the guard unlocks.
  return language.code;
}

void set_current_ui_language(std::string_view code) {
  auto& language = current();
  std::lock_guard lock(language.mutex);
  language.code = code;
}

Result<std::string> read_ui_language_file() {
  auto path = settings_file_path(kUiLanguageFile);
  if (!path) return fail(path.error());
  return read_setting_or(*path, "UI language file", "");
}

Result<std::string> load_ui_language(const std::optional<std::string>& cached) {
  if (cached && !cached->empty()) return *cached;
  return read_ui_language_file();
}

}  // namespace murmurpad::core

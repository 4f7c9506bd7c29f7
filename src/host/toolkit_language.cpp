#include "host/toolkit_language.hpp"

#include <cstdlib>

#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"

namespace murmurpad::host {
namespace {

// The messages locale as the C library would choose it from the environment.
std::string_view messages_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

std::string gettext_languages(std::string_view interface_language) {
  if (interface_language == "zh-Hans") return "zh_CN";
  if (interface_language == "zh-Hant") return "zh_TW";
  if (interface_language == "pt") return "pt_BR:pt";
  return std::string(interface_language);
}

void use_interface_language_for_toolkit() {
  Result<std::string> stored = core::read_ui_language_file();
  if (!stored || !core::is_page_language(*stored)) return;
  ::setenv("LANGUAGE", gettext_languages(*stored).c_str(), 1);
  const std::string_view locale = messages_locale();
  if ((locale == "C" || locale == "POSIX") && std::getenv("LC_ALL") == nullptr) {
    ::setenv("LC_MESSAGES", "C.UTF-8", 1);
  }
}

}  // namespace murmurpad::host

#include "host/toolkit_language.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"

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
  // Only a language the user stored: a fresh home (and a command line answered without starting,
  // such as --help) gets no settings folder from this look.
  const std::optional<std::filesystem::path> settings = os::app_data_dir(os::kAppIdentifier);
  std::error_code error;
  if (!settings || !std::filesystem::exists(*settings / core::kUiLanguageFile, error)) return;
  Result<std::string> stored = core::read_ui_language_file();
  if (!stored || !core::is_page_language(*stored)) return;
  ::setenv("LANGUAGE", gettext_languages(*stored).c_str(), 1);
  const std::string_view locale = messages_locale();
  if ((locale == "C" || locale == "POSIX") && std::getenv("LC_ALL") == nullptr) {
    ::setenv("LC_MESSAGES", "C.UTF-8", 1);
  }
}

}  // namespace murmurpad::host

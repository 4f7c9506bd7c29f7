// The front end's translation settings: the engines and target languages, the stored engine,
// target language and web-engine key, and the tests of an engine and of a whole translation.
#pragma once

#include <functional>
#include <string>

#include "log/log.hpp"
#include "polish/translation_engines.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

// What the commands tell their neighbours: the tray rebuilds its menu after a new target
// language; a finished test translation is reported as usage. Unset entries do nothing.
struct TranslationCommandHooks {
  std::function<void()> target_language_saved;
  TranslationReporter report_translation;
};
void set_translation_command_hooks(TranslationCommandHooks hooks);

// Writes the language exactly as given (untrimmed) and asks the tray for a new menu; the tray's
// own target-language choice goes through here too.
// `span` is the caller's (the command's own span, or none for the tray).
Result<std::string> save_translation_target_language(const std::string& language,
                                                     log::SpanRef span = nullptr);

// Registers the bodies of the ten translation commands.
void register_translation_commands();

}  // namespace murmurpad::polish

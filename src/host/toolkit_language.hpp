// The language of the toolkit's own texts: GTK's dialogs (the file chooser's buttons, places and
// columns) take theirs from gettext, which reads LANGUAGE and the messages locale once, at the
// first translation. The stored interface language is put there before anything translates.
// A language chosen later reaches our own texts in those dialogs (titles, buttons we name) at
// once; GTK's own texts follow it from the next start, as the environment cannot be changed
// safely while threads run.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::host {

// The gettext language list of an interface language: "de", "zh_CN" for "zh-Hans", "pt_BR:pt".
std::string gettext_languages(std::string_view interface_language);

// Sets LANGUAGE to the stored interface language's list, when one is stored; where the messages
// locale is "C" or "POSIX" (in which gettext ignores LANGUAGE) and LC_ALL is not set, it also sets
// LC_MESSAGES to "C.UTF-8". Call in main() before any thread starts and before GTK is used.
void use_interface_language_for_toolkit();

}  // namespace murmurpad::host

// Access keys of the status item's menu, chosen anew for every menu in its language: each item
// takes the first letter of a word, else any letter, that no item before it in the same menu
// took. A text in a script typed through an input method (Chinese, Japanese, Korean) has no key
// of its own and takes one from its English text, written after it in parentheses as those
// desktops show it ("ホーム(_H)"). Disabled items take none.
#pragma once

#include <string>
#include <string_view>

#include "tray/tray_menu.hpp"

namespace murmurpad::tray {

// Fills each entry's `mnemonic`; `english` is the same menu in English, matched by identifier.
void assign_access_keys(TrayMenu& menu, const TrayMenu& english);

// The text as a mnemonic label that shows it unchanged: each '_' doubled.
std::string mnemonic_literal(std::string_view text);

}  // namespace murmurpad::tray

/*
 * Gives the entries of a menu their access keys, one menu level at a time and from top to bottom,
 * so earlier entries have first choice. Each level keeps a set of lower-cased keys already taken,
 * which `free_key` reads and `mnemonic_for` extends. The English menu is walked alongside by
 * identifier and supplies letters where the shown text has none to offer.
 */
#include "tray/menu_access_keys.hpp"

#include <optional>
#include <set>

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::tray {
namespace {

// A text with characters typed through an input method offers only the keys typed without one:
// ASCII letters and digits.
bool can_be_key(char32_t c, bool ascii_only) {
  if (ascii_only) return c < 0x80 && unicode::is_alphanumeric(c);
  return unicode::is_alphanumeric(c) && !unicode::is_mark(c);
}

std::string key_of(char32_t c) {
  return unicode::to_lower(unicode::to_utf8(std::u32string_view(&c, 1)));
}

bool has_east_asian_script(const std::u32string& text) {
  for (char32_t c : text) {
    if (unicode::is_east_asian_script(c)) return true;
  }
  return false;
}

// The position of the key `text` offers: a word's first letter first, then any other.
std::optional<std::size_t> free_key(const std::u32string& text, const std::set<std::string>& used) {
  // One East Asian character restricts the whole text: "Wi-Fi 設定" can offer W, but never 設.
  const bool ascii_only = has_east_asian_script(text);
  // With "s" taken, "Save File" skips its S, passes over a, v and e as they start no word, and
  // yields index 5, the F. The second pass accepts letters inside words.
  for (const bool word_start : {true, false}) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!can_be_key(text[i], ascii_only) || used.contains(key_of(text[i]))) continue;
      if (word_start && i > 0 && unicode::is_alphanumeric(text[i - 1])) continue;
      return i;
    }
  }
  return std::nullopt;
}

std::string mnemonic_for(const std::string& text, const std::string* english,
                         std::set<std::string>& used) {
  const std::u32string scalars = unicode::to_utf32(text);
  if (std::optional<std::size_t> at = free_key(scalars, used)) {
    used.insert(key_of(scalars[*at]));
    // The halves are escaped separately so that the single marker between them stays single: "a_b"
    // with "a" taken becomes "a___b", a doubled underscore and then the marker before b.
    return mnemonic_literal(unicode::to_utf8(std::u32string_view(scalars).substr(0, *at))) + "_" +
           mnemonic_literal(unicode::to_utf8(std::u32string_view(scalars).substr(*at)));
  }
  // With "h" taken, "ホーム" and its English "Home" give "ホーム(_O)". If the English text has no free
  // letter either, the label stays without a key.
  if (english && has_east_asian_script(scalars)) {
    const std::u32string english_scalars = unicode::to_utf32(*english);
    if (std::optional<std::size_t> at = free_key(english_scalars, used)) {
      const std::string key = key_of(english_scalars[*at]);
      used.insert(key);
      return mnemonic_literal(text) + "(_" + unicode::to_upper(key) + ")";
    }
  }
  return mnemonic_literal(text);
}

// A null menu stands for a level without an English counterpart and finds nothing.
const MenuEntry* find_entry(const TrayMenu* menu, const std::string& id) {
  if (!menu) return nullptr;
  for (const MenuEntry& entry : *menu) {
    if (entry.kind != MenuEntry::Kind::Separator && entry.id == id) return &entry;
  }
  return nullptr;
}

void assign_level(TrayMenu& menu, const TrayMenu* english) {
  // The set is new for each level, so a submenu may use its parent's letters again.
  std::set<std::string> used;
  for (MenuEntry& entry : menu) {
    if (entry.kind == MenuEntry::Kind::Separator) continue;
    const MenuEntry* counterpart = find_entry(english, entry.id);
    // A disabled entry reserves no letter, yet a disabled submenu still has its children assigned
    // below.
    entry.mnemonic =
        entry.enabled ? mnemonic_for(entry.text, counterpart ? &counterpart->text : nullptr, used)
                      : mnemonic_literal(entry.text);
    if (entry.kind == MenuEntry::Kind::Submenu) {
      assign_level(entry.children, counterpart ? &counterpart->children : nullptr);
    }
  }
}

}  // namespace

std::string mnemonic_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

void assign_access_keys(TrayMenu& menu, const TrayMenu& english) {
  assign_level(menu, &english);
}

}  // namespace murmurpad::tray

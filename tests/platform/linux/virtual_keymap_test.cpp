// The virtual keyboard's keymap, compiled by xkbcommon as a compositor compiles it.
#include "platform/linux/wayland/virtual_keymap.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace murmurpad::platform::wayland {
namespace {

struct Compiled {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{
      xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, &xkb_keymap_unref};

  explicit Compiled(const VirtualKeymap& source) {
    keymap.reset(xkb_keymap_new_from_string(context.get(), source.text().c_str(),
                                            XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS));
  }

  // The keysym the key (an evdev code) gives at `level`.
  xkb_keysym_t keysym(std::uint32_t key, xkb_level_index_t level = 0) const {
    const xkb_keysym_t* symbols = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), key + 8, 0, level, &symbols);
    return count == 1 ? symbols[0] : XKB_KEY_NoSymbol;
  }

  // What the key types with the modifiers `depressed` held, as a client reads it.
  std::string typed(std::uint32_t key, xkb_mod_mask_t depressed) const {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state{xkb_state_new(keymap.get()),
                                                                 &xkb_state_unref};
    xkb_state_update_mask(state.get(), depressed, 0, 0, 0, 0, 0);
    char text[16] = {};
    xkb_state_key_get_utf8(state.get(), key + 8, text, sizeof text);
    return text;
  }
};

TEST(VirtualKeymap, TheFirstKeymapHasTheModifiersThePasteKeysAndPrintableAscii) {
  VirtualKeymap keymap;
  Compiled compiled(keymap);
  ASSERT_NE(compiled.keymap, nullptr) << keymap.text();
  for (xkb_keysym_t keysym : {XKB_KEY_Shift_L, XKB_KEY_Control_L, XKB_KEY_Return, XKB_KEY_Tab,
                              XKB_KEY_space, XKB_KEY_v, XKB_KEY_V, XKB_KEY_asciitilde}) {
    SCOPED_TRACE(keysym);
    const auto key = keymap.key_of(keysym);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(compiled.keysym(*key), keysym);
  }
  EXPECT_FALSE(keymap.key_of(XKB_KEY_eacute).has_value());
}

// Shift and Control are the real modifiers of their keys, and a lowercase letter gives its
// uppercase form under Shift (Ctrl+Shift+V), while an uppercase letter has a key of its own.
TEST(VirtualKeymap, ModifierKeysAndLetterLevelsReadAsClientsExpect) {
  VirtualKeymap keymap;
  Compiled compiled(keymap);
  ASSERT_NE(compiled.keymap, nullptr);
  const xkb_mod_index_t shift = xkb_keymap_mod_get_index(compiled.keymap.get(), XKB_MOD_NAME_SHIFT);
  const xkb_mod_index_t control =
      xkb_keymap_mod_get_index(compiled.keymap.get(), XKB_MOD_NAME_CTRL);
  EXPECT_EQ(shift, 0U);
  EXPECT_EQ(control, 2U);
  const std::uint32_t v = *keymap.key_of(XKB_KEY_v);
  EXPECT_EQ(compiled.keysym(v, 1), XKB_KEY_V);
  EXPECT_EQ(compiled.typed(v, 0), "v");
  EXPECT_EQ(compiled.typed(v, 1U << shift), "V");
  EXPECT_EQ(compiled.typed(*keymap.key_of(XKB_KEY_V), 0), "V");
  // The modifier map puts the keys' modifiers where the compositor reads them.
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state{xkb_state_new(compiled.keymap.get()),
                                                               &xkb_state_unref};
  xkb_state_update_key(state.get(), *keymap.key_of(XKB_KEY_Control_L) + 8, XKB_KEY_DOWN);
  EXPECT_EQ(xkb_state_mod_index_is_active(state.get(), control, XKB_STATE_MODS_DEPRESSED), 1);
}

TEST(VirtualKeymap, CharactersTheKeymapLacksAreGivenKeysThatTypeThem) {
  VirtualKeymap keymap;
  const struct {
    char32_t code_point;
    const char* text;
  } cases[] = {{U'é', "é"}, {U'ß', "ß"}, {U'中', "中"}, {U'文', "文"}, {U'😀', "😀"}, {U'€', "€"}};
  for (const auto& entry : cases) keymap.add(xkb_utf32_to_keysym(entry.code_point));
  Compiled compiled(keymap);
  ASSERT_NE(compiled.keymap, nullptr) << keymap.text();
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.text);
    const auto key = keymap.key_of(xkb_utf32_to_keysym(entry.code_point));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(compiled.typed(*key, 0), entry.text);
  }
  // A keysym it has keeps its key.
  EXPECT_EQ(keymap.add(XKB_KEY_eacute), *keymap.key_of(XKB_KEY_eacute));
}

// X clients take keycodes up to 255: past them the keymap starts over with the new character.
TEST(VirtualKeymap, AFullKeymapStartsOverWithinTheKeycodesXClientsTake) {
  VirtualKeymap keymap;
  std::uint32_t highest = 0;
  for (char32_t code_point = 0x4E00; code_point < 0x4E00 + 400; ++code_point) {
    const std::uint32_t key = keymap.add(xkb_utf32_to_keysym(code_point));
    highest = std::max(highest, key);
    ASSERT_EQ(keymap.key_of(xkb_utf32_to_keysym(code_point)), key);
  }
  EXPECT_LE(highest + 8, 255U);
  EXPECT_FALSE(keymap.key_of(xkb_utf32_to_keysym(0x4E00)).has_value());
  EXPECT_TRUE(keymap.key_of(XKB_KEY_Control_L).has_value());
  Compiled compiled(keymap);
  ASSERT_NE(compiled.keymap, nullptr);
  EXPECT_EQ(compiled.typed(*keymap.key_of(xkb_utf32_to_keysym(0x4E00 + 399)), 0), "\u4f8f");
}

}  // namespace
}  // namespace murmurpad::platform::wayland

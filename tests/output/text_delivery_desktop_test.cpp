// Typing and pasting into the GTK target, the clipboard's save and restore around the paste, and
// clipboard images.
#include <atomic>

#include "os/process.hpp"
#include "output/clipboard.hpp"
#include "output/output_desktop.hpp"
#include "output/text_injection.hpp"

namespace murmurpad::output::testing {
namespace {

TEST_F(OutputDesktop, TypingSkipsCarriageReturnsAndKeepsEveryCharacterWithCapsLockOnOrOff) {
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  run([&] {
    ASSERT_TRUE(type_text("a\r\nb"));
    EXPECT_TRUE(eventually([&] { return target.text("view") == "a\nb"; }, 5s, 20ms))
        << *target.text("view");
    for (bool caps : {false, true}) {
      set_caps_lock(caps);
      ASSERT_TRUE(target.set_text("view", ""));
      // ß has no classic capital keysym: Caps Lock must leave it as it is.
      const std::string text = "Grüße 中文 😀 AbC xyz!";
      ASSERT_TRUE(type_text(text));
      EXPECT_TRUE(eventually([&] { return target.text("view") == text; }, 5s, 20ms))
          << "caps " << caps << ": " << *target.text("view");
    }
    set_caps_lock(false);
  });
}

// The keyboard map has fewer spare keycodes than this text has characters outside the layout:
// keycodes are lent again while the target may still be reading the earlier ones.
TEST_F(OutputDesktop, ATextWithMoreForeignCharactersThanSpareKeysArrivesIntact) {
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  run([&] {
    const std::string text =
        "语音输入法把说话的声音转换成文字然后输入到当前的应用程序里面用户可以随时开始和结束录音"
        "识别结果经过清理和润色之后再发送出去";
    ASSERT_TRUE(type_text(text));
    EXPECT_TRUE(eventually([&] { return target.text("view") == text; }, 10s, 20ms))
        << *target.text("view");
  });
}

// Characters outside the layout are mapped to spare keys a stretch at a time, two characters
// without a case to a key: a sentence costs a few changes of the key map, each of which an
// application may answer by loading the whole map again, rather than one change per character.
TEST_F(OutputDesktop, ASentenceOutsideTheLayoutCostsAFewKeyMapChanges) {
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  const int spare = spare_keycodes();
  ASSERT_GT(spare, 0);
  run([&] {
    struct Case {
      std::string text;
      int different;  // characters, all outside the layout
    };
    const Case cases[] = {
        {"今天下午我们在会议室讨论了新版本的发布计划，大家都觉得时间有点紧张，需要加班。", 38},
        {"语音输入法把说话的声音转换成文字然后输入到当前的应用程序里面用户可以随时开始和结束录音"
         "识别结果经过清理和润色之后再发送出去",
         52},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(target.set_text("view", ""));
      KeymapChangeCounter changes;
      ASSERT_TRUE(type_text(c.text));
      EXPECT_TRUE(eventually([&] { return target.text("view") == c.text; }, 10s, 20ms))
          << *target.text("view");
      // One change for each stretch of as many characters as the spare keys hold, and one that
      // gives the keys back, each told once.
      const int stretches = (c.different + 2 * spare - 1) / (2 * spare);
      EXPECT_LE(changes.count(), stretches + 1) << spare << " spare keys: " << c.text;
      EXPECT_GE(changes.count(), 2) << c.text;
    }
  });
}

// The key map is kept from one text to the next: each change the server announces (a key mapped
// anew, another keyboard layout, another group) reaches the text typed after it.
TEST_F(OutputDesktop, TypingFollowsEveryChangeOfTheKeyMapBetweenTexts) {
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  const auto set_layouts = [](const std::string& layouts) {
    auto set = os::run_process({"setxkbmap", "-layout", layouts});
    ASSERT_TRUE(set && set->success()) << layouts;
  };
  struct Case {
    std::string change;
    std::function<void()> apply;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"nothing yet", [] {}, "ab yz"},
      {"the keys of a and b swapped", [] { swap_letter_keys('a', 'b'); }, "ab yz"},
      {"the swap undone", [] { swap_letter_keys('a', 'b'); }, "ab yz"},
      // The German layout has y and z on each other's keys.
      {"layout de", [&] { set_layouts("de"); }, "ab yz"},
      {"layouts us,de in group 0", [&] { set_layouts("us,de"); }, "ab yz"},
      {"group 1 (de) locked", [] { lock_keyboard_group(1); }, "ab yz"},
      {"group 0 (us) locked", [] { lock_keyboard_group(0); }, "ab yz"},
  };
  run([&] {
    for (const Case& c : cases) {
      c.apply();
      ASSERT_TRUE(target.set_text("view", ""));
      ASSERT_TRUE(type_text(c.text)) << c.change;
      EXPECT_TRUE(eventually([&] { return target.text("view") == c.text; }, 5s, 20ms))
          << "after " << c.change << ": " << *target.text("view");
    }
  });
}

TEST_F(OutputDesktop, APasteBringsTheEarlierClipboardBackUnlessSomethingNewWasCopied) {
  set_setting(core::BooleanSetting::disable_clipboard, false);
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "entry", "text"));
  run([&] {
    // Restored: the target's own text comes back once it fetched the pasted one.
    ASSERT_TRUE(target.set_clipboard("earlier"));
    ASSERT_TRUE(inject_text("pasted", true));
    EXPECT_TRUE(eventually([&] { return target.text("entry") == "pasted"; }, 5s, 20ms));
    EXPECT_TRUE(eventually([&] { return target.clipboard() == "earlier"; }, 5s, 50ms));

    // A copy 300 ms after the paste is the user's: it stays.
    ASSERT_TRUE(target.set_text("entry", ""));
    ASSERT_TRUE(inject_text("second", true));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(target.set_clipboard("copied meanwhile"));
    EXPECT_TRUE(eventually([&] { return target.text("entry") == "second"; }, 5s, 20ms));
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(target.clipboard(), "copied meanwhile");
  });
}

TEST_F(OutputDesktop, WithoutRestoreThePastedTextStaysOnTheClipboard) {
  set_setting(core::BooleanSetting::disable_clipboard, false);
  set_setting(core::BooleanSetting::restore_clipboard, false);
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "entry", "text"));
  run([&] {
    ASSERT_TRUE(target.set_clipboard("earlier"));
    ASSERT_TRUE(inject_text("kept text  +", false));
    EXPECT_TRUE(eventually([&] { return target.text("entry") == "kept text"; }, 5s, 20ms));
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(target.clipboard(), "kept text");
  });
}

// A paste still on its way when the wait ends may yet arrive: the text is not typed as well.
TEST_F(HookedKeyboardDesktop, APasteThatAnswersLateIsNotTypedAgain) {
  // Each output's keys are held back past the 900 ms the paste is waited for.
  static std::atomic<bool> paste_through{false};
  HookedKeyboard::after_release = [] {
    std::this_thread::sleep_for(1500ms);
    paste_through.store(true);
  };
  set_setting(core::BooleanSetting::disable_clipboard, false);
  set_setting(core::BooleanSetting::restore_clipboard, false);
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "entry", "text"));
  run([&] {
    ASSERT_TRUE(inject_text("late paste", true));
    // The wait for the paste ended before its keys were through.
    EXPECT_FALSE(paste_through.load());
    EXPECT_TRUE(eventually([&] { return target.text("entry") == "late paste"; }, 5s, 20ms))
        << *target.text("entry");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(target.text("entry"), "late paste");
  });
}

TEST_F(OutputDesktop, TheDefaultTypesAndNeverTouchesTheClipboard) {
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "entry", "text"));
  run([&] {
    ASSERT_TRUE(target.set_clipboard("earlier"));
    const unsigned long owner = clipboard_owner();
    ASSERT_NE(owner, 0u);
    ASSERT_TRUE(inject_text("typed", true));
    EXPECT_TRUE(eventually([&] { return target.text("entry") == "typed"; }, 5s, 20ms));
    EXPECT_EQ(clipboard_owner(), owner);
    EXPECT_EQ(target.clipboard(), "earlier");
  });
}

TEST_F(OutputDesktop, ClipboardImagesArriveBoundedAndAnEmptyClipboardSaysSo) {
  GtkTextTarget target;
  run([&] {
    EXPECT_EQ(read_clipboard_text().error(),
              "读取剪贴板失败: The clipboard contents were not available in the requested format "
              "or the clipboard is empty.");
    ASSERT_TRUE(target.set_clipboard_image(4000, 1000));
    auto png = read_clipboard_image_png();
    ASSERT_TRUE(png) << png.error();
    auto image = decode_png(*png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 1024u);
    EXPECT_EQ(image->height, 256u);
    EXPECT_EQ(image->pixels[0], 0x30);
    EXPECT_EQ(image->pixels[3], 0xff);

    // Written back as an image, the target reads it as one and no text remains.
    ASSERT_TRUE(write_clipboard_image_png(*png));
    EXPECT_EQ(target.clipboard(), std::nullopt);
    auto again = read_clipboard_image_png();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(decode_png(*again)->width, 1024u);
  });
}

}  // namespace
}  // namespace murmurpad::output::testing

#include "output/text_injection.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "input/keyboard_simulator.hpp"
#include "log/log.hpp"
#include "output/clipboard_restore.hpp"
#include "output/key_strokes.hpp"
#include "output/output_log.hpp"
#include "platform/platform_factories.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::output {
namespace {

using namespace std::chrono_literals;

// Typing here is X11's XTest extension, which stands for the accessibility permission.
constexpr std::string_view kCannotCreateController =
    "无法创建输入控制器，请确保Murmurpad运行在启用了XTest扩展的X11会话中。";
constexpr std::string_view kTypingFailed =
    "文本输入失败，可能需要辅助功能权限。请确保Murmurpad运行在启用了XTest扩展的X11会话中。";
constexpr std::string_view kLineBreakFailed = "发送换行失败，可能需要辅助功能权限。";

struct TypingKeyboard {
  std::mutex mutex;
  std::unique_ptr<input::KeyboardSimulator> simulator;  // made by the first typing that can
};

TypingKeyboard& typing_keyboard() {
  static TypingKeyboard* const keyboard = new TypingKeyboard();
  return *keyboard;
}

Result<> send_line_break(input::KeyboardSimulator& keys) {
  if (auto shift = keys.press(input::SimulatedKey::Shift); !shift) {
    log::error(kUtilsLogTarget, "❌ 按下Shift键失败: " + shift.error());
    return fail(std::string(kLineBreakFailed));
  }
  if (auto enter = keys.click(input::SimulatedKey::Return); !enter) {
    (void)keys.release(input::SimulatedKey::Shift);
    log::error(kUtilsLogTarget, "❌ 发送回车键失败: " + enter.error());
    return fail(std::string(kLineBreakFailed));
  }
  if (auto shift = keys.release(input::SimulatedKey::Shift); !shift) {
    log::error(kUtilsLogTarget, "❌ 释放Shift键失败: " + shift.error());
    return fail(std::string(kLineBreakFailed));
  }
  return {};
}

// The pace of line breaks. A slow target (a word processor laying out its page) may take the
// characters after a break before the break itself, so each break is waited for until the focused
// element shows it before its caret, within a bound. A target that cannot be read (not on the
// accessibility bus), or that let a break pass the bound without showing it (a single-line field
// takes none), gets the short pause alone for the rest of the text.
class LineBreakPace {
 public:
  // `run`: the breaks typed since the last other character, this one included.
  void after_break(std::size_t run) {
    if (!readable_) {
      std::this_thread::sleep_for(kBreakPause);
      return;
    }
    if (!text_input_) text_input_ = platform::platform_factories().text_input();
    const auto deadline = std::chrono::steady_clock::now() + kBreakBound;
    while (true) {
      auto around = text_input_->text_around_cursor(run, 0);
      if (!around) {
        readable_ = false;
        std::this_thread::sleep_for(kBreakPause);
        return;
      }
      if (shows_breaks(around->text, run)) return;
      if (std::chrono::steady_clock::now() >= deadline) {
        readable_ = false;
        return;
      }
      std::this_thread::sleep_for(kBreakPoll);
    }
  }

 private:
  static constexpr std::chrono::milliseconds kBreakPause{8};
  static constexpr std::chrono::milliseconds kBreakPoll{4};
  static constexpr std::chrono::milliseconds kBreakBound{2000};

  // `run` breaks right before the caret: line feeds, or the line and paragraph separators word
  // processors report for a break.
  static bool shows_breaks(std::string_view before_caret, std::size_t run) {
    std::size_t pos = 0;
    std::size_t breaks = 0;
    while (pos < before_caret.size()) {
      const char32_t c = unicode::decode_next(before_caret, pos);
      breaks = (c == U'\n' || c == U'\u2028' || c == U'\u2029') ? breaks + 1 : 0;
    }
    return breaks >= run;
  }

  std::unique_ptr<platform::TextInput> text_input_;
  bool readable_ = true;
};

// The 2 ms pause after each character is kept as a beat: a character goes out 2 ms after the one
// before it, so the time spent sending it and a sleep that oversleeps do not add up over a long
// text. Behind the beat (a keycode lent, a busy machine), a character still gets half a pause.
class CharacterBeat {
 public:
  void after_character() {
    const auto now = std::chrono::steady_clock::now();
    next_ = std::max(next_ + kPause, now + kPause / 2);
    std::this_thread::sleep_until(next_);
  }
  // Another pause (a line break's) took the place of the beat.
  void restart() { next_ = std::chrono::steady_clock::now(); }

 private:
  static constexpr std::chrono::microseconds kPause{2000};
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

Result<> type_with(input::KeyboardSimulator& keys, std::string_view text) {
  keys.expect_text(text);
  LineBreakPace pace;
  CharacterBeat beat;
  std::size_t breaks = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t character = unicode::decode_next(text, pos);
    if (character == U'\r') continue;
    if (character == U'\n') {
      if (auto sent = send_line_break(keys); !sent) return sent;
      pace.after_break(++breaks);
      beat.restart();
      continue;
    }
    breaks = 0;
    if (auto typed = keys.enter_text(text.substr(start, pos - start)); !typed) {
      log::error(kUtilsLogTarget, "❌ 文本输入失败: " + typed.error());
      return fail(std::string(kTypingFailed));
    }
    beat.after_character();
  }
  return {};
}

std::optional<bool> read_setting(core::BooleanSetting setting, std::string& error) {
  auto dir = core::resolve_app_config_dir();
  if (!dir) {
    error = dir.error();
    return std::nullopt;
  }
  auto value = core::read_boolean_setting(*dir, setting);
  if (!value) {
    error = value.error();
    return std::nullopt;
  }
  return *value;
}

}  // namespace

std::string_view trim_text_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back over one UTF-8 sequence.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t last = unicode::decode_next(text, pos);
    if (last != U'+' && !unicode::is_white_space(last)) break;
    end = start;
  }
  return unicode::trim(text.substr(0, end));
}

Result<> type_text(std::string_view text) {
  TypingKeyboard& keyboard = typing_keyboard();
  std::lock_guard lock(keyboard.mutex);
  if (!keyboard.simulator) {
    auto created = input::create_keyboard_simulator();
    if (!created) {
      log::error(kUtilsLogTarget, "❌ 无法创建输入控制器: " + created.error());
      return fail(std::string(kCannotCreateController));
    }
    keyboard.simulator = std::move(*created);
  }
  input::KeyboardSimulator& keys = *keyboard.simulator;
  Result<> typed = input::without_held_modifiers(keys, [&] { return type_with(keys, text); });
  keys.end_text_entry();
  return typed;
}

Result<> inject_text(std::string text, bool skip_trim) {
  if (!skip_trim) text = std::string(trim_text_end(text));
  std::string error;
  auto disabled = read_setting(core::BooleanSetting::disable_clipboard, error);
  if (!disabled) {
    log::error(kUtilsLogTarget,
               "⚠️ 读取 DisableClipboard 设置失败，使用默认值 true: " + error);
    return type_text(text);
  }
  if (*disabled) return type_text(text);
  const PasteKeys keys = paste_keys_of_focus();
  if (keys == PasteKeys::none) {
    log::info(kUtilsLogTarget,
              "⌨️ The focused window has no key that pastes the clipboard: the text is typed");
    return type_text(text);
  }
  auto restore = read_setting(core::BooleanSetting::restore_clipboard, error);
  if (!restore) {
    const bool fallback = core::boolean_setting_default(core::BooleanSetting::restore_clipboard);
    log::error(kUtilsLogTarget,
               std::string("⚠️ 读取 RestoreClipboard 设置失败，使用默认值 ") +
                   (fallback ? "true" : "false") + ": " + error);
    restore = fallback;
  }
  SavedClipboard saved;
  if (*restore) saved = capture_clipboard_for_restore();
  auto offer = offer_clipboard_text(text);
  if (!offer) {
    log::error(kUtilsLogTarget, "❌ 写入剪贴板失败: " + offer.error());
    return type_text(text);
  }
  const auto pasted_at = std::chrono::steady_clock::now();
  auto pasted = send_paste_keystroke(keys);
  if (!pasted && pasted.error().kind == ErrorKind::timed_out) {
    log::warn(kUtilsLogTarget,
              "⚠️ XTest 粘贴可能成功但超时，跳过回退以避免重复输出");
  } else if (!pasted) {
    log::error(kUtilsLogTarget, "❌ 发送粘贴快捷键失败: " + pasted.error().text);
    // The text is typed instead; the user's clipboard must not be left holding it.
    if (*restore) restore_clipboard_now(saved, **offer);
    return type_text(text);
  }
  schedule_clipboard_restore(std::move(saved), *restore, std::move(*offer), pasted_at);
  return {};
}

}  // namespace murmurpad::output

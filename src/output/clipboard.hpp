// The clipboard (the CLIPBOARD selection) as text and as PNG images. GTK owns the clipboard, so
// the work runs on the main thread: directly when the caller is the main thread, else handed
// over and waited for, at most one second. Image conversion runs on the calling thread.
//
// X11 fetches lazily: a text we put on the clipboard is handed out only when another program
// asks for it, from our main loop. A ClipboardOffer tells when that first happened and whether
// the text still owns the clipboard.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "output/clipboard_image.hpp"
#include "runtime/result.hpp"

namespace murmurpad::output {

// The clipboard facility's own error texts; each operation puts its prefix in front.
inline constexpr std::string_view kClipboardEmpty =
    "The clipboard contents were not available in the requested format or the clipboard is "
    "empty.";
inline constexpr std::string_view kClipboardUnknownError =
    "Unknown error while interacting with the clipboard: ";

// One text we own on the clipboard. Shared between the main thread, which fills it in, and a
// waiting restore.
class ClipboardOffer {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // The first time another program (or this one) fetched the text; none so far.
  std::optional<Time> first_handed_out() const;
  // False once another owner (or a later text of ours) replaced it.
  bool owned() const;
  // Waits until the text is first fetched or `deadline` passed; answers when it was fetched.
  std::optional<Time> wait_for_hand_out(Time deadline) const;

  // Called on the main thread by the clipboard's callbacks.
  void handed_out(Time at);
  void released();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<Time> first_handed_out_;
  bool owned_ = true;
};

// The clipboard's own operations, each run on the main thread. The application installs GTK's
// (gtk_clipboard.hpp) at start-up; without one every operation fails with the facility's unknown
// error, and no content counts as secret.
struct ClipboardAccess {
  std::function<Result<std::string>()> read_text;
  std::function<Result<std::shared_ptr<ClipboardOffer>>(const std::string& text)> offer_text;
  std::function<Result<RgbaImage>()> read_image;
  std::function<Result<>(const std::shared_ptr<RgbaImage>& image)> write_image;
  std::function<bool()> marked_secret;
};

// False (and nothing changes) when one is installed already.
bool install_clipboard(ClipboardAccess access);
// Whether the application has installed its clipboard yet.
bool clipboard_installed();

// Failure: "读取剪贴板失败: " followed by the facility's text.
Result<std::string> read_clipboard_text();
// Clears the clipboard and offers the text as its only content. Failure: "写入剪贴板失败: "
// followed by the facility's text.
Result<> write_clipboard_text(const std::string& text);
// The same, answering the offer; the server knows the new owner when it returns, so a paste
// that follows finds the text.
Result<std::shared_ptr<ClipboardOffer>> offer_clipboard_text(const std::string& text);
// The clipboard image as PNG. Failure: "读取剪贴板图片失败: " followed by the facility's text,
// or the conversion's text.
Result<PngData> read_clipboard_image_png();
// Failure: "解析剪贴板图片失败: " + the decoder's text, "写入剪贴板图片失败: " + the facility's.
Result<> write_clipboard_image_png(const PngData& png);

// Whether a password manager marked the clipboard's content as secret (the target
// "x-kde-passwordManagerHint" holding "secret").
bool clipboard_marked_secret();

}  // namespace murmurpad::output

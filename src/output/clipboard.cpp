#include "output/clipboard.hpp"

#include <utility>

#include "runtime/main_thread.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::output {
namespace {

constexpr std::chrono::milliseconds kMainThreadBound{1000};
// An image travels in pieces from its owner and is decoded on the main thread: a large one
// takes longer than a text.
constexpr std::chrono::milliseconds kImageBound{5000};

runtime::SetOnce<ClipboardAccess> g_clipboard;

// Runs `fn` over the installed clipboard on the main thread within the bound; a main thread that
// does not answer is the facility's "unknown error".
template <class T>
Result<T> on_main(std::move_only_function<Result<T>(const ClipboardAccess&)> fn,
                  std::chrono::milliseconds bound = kMainThreadBound) {
  const ClipboardAccess* access = g_clipboard.get();
  if (access == nullptr) return fail(std::string(kClipboardUnknownError) + "no clipboard");
  auto answer = runtime::query_on_main<Result<T>>(
      [access, fn = std::move(fn)]() mutable { return fn(*access); }, bound);
  if (!answer) return fail(std::string(kClipboardUnknownError) + answer.error());
  return std::move(*answer);
}

}  // namespace

bool install_clipboard(ClipboardAccess access) {
  return g_clipboard.set(std::move(access));
}

bool clipboard_installed() {
  return g_clipboard.get() != nullptr;
}

std::optional<ClipboardOffer::Time> ClipboardOffer::first_handed_out() const {
  std::lock_guard lock(mutex_);
  return first_handed_out_;
}

bool ClipboardOffer::owned() const {
  std::lock_guard lock(mutex_);
  return owned_;
}

std::optional<ClipboardOffer::Time> ClipboardOffer::wait_for_hand_out(Time deadline) const {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [this] { return first_handed_out_.has_value(); });
  return first_handed_out_;
}

void ClipboardOffer::handed_out(Time at) {
  {
    std::lock_guard lock(mutex_);
    if (first_handed_out_) return;
    first_handed_out_ = at;
  }
  changed_.notify_all();
}

void ClipboardOffer::released() {
  std::lock_guard lock(mutex_);
  owned_ = false;
}

Result<std::string> read_clipboard_text() {
  auto text =
      on_main<std::string>([](const ClipboardAccess& access) { return access.read_text(); });
  if (!text) return fail("读取剪贴板失败: " + text.error());
  return text;
}

Result<std::shared_ptr<ClipboardOffer>> offer_clipboard_text(const std::string& text) {
  auto offer = on_main<std::shared_ptr<ClipboardOffer>>(
      [text](const ClipboardAccess& access) { return access.offer_text(text); });
  if (!offer) return fail("写入剪贴板失败: " + offer.error());
  return offer;
}

Result<> write_clipboard_text(const std::string& text) {
  auto offer = offer_clipboard_text(text);
  if (!offer) return fail(offer.error());
  return {};
}

Result<PngData> read_clipboard_image_png() {
  auto image = on_main<RgbaImage>([](const ClipboardAccess& access) { return access.read_image(); },
                                  kImageBound);
  if (!image) return fail("读取剪贴板图片失败: " + image.error());
  return encode_clipboard_png(*image);
}

Result<> write_clipboard_image_png(const PngData& png) {
  auto image = decode_png(png);
  if (!image) return fail("解析剪贴板图片失败: " + image.error());
  auto shared = std::make_shared<RgbaImage>(std::move(*image));
  auto written = on_main<bool>([shared](const ClipboardAccess& access) -> Result<bool> {
    if (Result<> set = access.write_image(shared); !set) return fail(set.error());
    return true;
  });
  if (!written) return fail("写入剪贴板图片失败: " + written.error());
  return {};
}

bool clipboard_marked_secret() {
  auto secret = on_main<bool>(
      [](const ClipboardAccess& access) -> Result<bool> { return access.marked_secret(); });
  // A clipboard that cannot be asked is not known to be secret; its readers fail on their own.
  return secret.value_or(false);
}

}  // namespace murmurpad::output

/*
 * Saves the clipboard's content and later puts it back. Saving prefers text, then an image, and
 * otherwise yields the empty variant. The delayed path waits on the offer in a detached thread,
 * sleeps until the computed time and then takes the immediate path, whose ownership check decides
 * whether anything is written.
 */
#include "output/clipboard_restore.hpp"

#include <thread>
#include <utility>

#include "log/log.hpp"
#include "output/output_log.hpp"
#include "unicode/text.hpp"

namespace murmurpad::output {

SavedClipboard capture_clipboard_for_restore() {
  auto text = read_clipboard_text();
  // Blank text counts as none, so an image on the same clipboard gets its chance.
  if (text && !unicode::trim(*text).empty()) return SavedText{std::move(*text)};
  auto image = read_clipboard_image_png();
  if (image) return SavedImage{std::move(*image)};
  return std::monostate{};
}

std::chrono::steady_clock::time_point restore_due(
    std::chrono::steady_clock::time_point pasted_at,
    std::optional<std::chrono::steady_clock::time_point> first_handed_out) {
  const auto latest = pasted_at + kRestoreAtLatest;
  if (!first_handed_out) return latest;
  // A fetch 1 s after the paste makes the restore due at 1.6 s; one at 2.8 s would give 3.4 s, so
  // the 3 s limit wins.
  return std::min(*first_handed_out + kRestoreAfterHandOut, latest);
}

void restore_clipboard_now(const SavedClipboard& saved, const ClipboardOffer& offer) {
  // Checked just before the write: a copy made by the user or the target since the paste wins.
  if (!offer.owned()) return;
  if (const auto* text = std::get_if<SavedText>(&saved)) {
    auto written = write_clipboard_text(text->text);
    if (!written) log::error(kUtilsLogTarget, "❌ 恢复剪贴板文本失败: " + written.error());
  } else if (const auto* image = std::get_if<SavedImage>(&saved)) {
    auto written = write_clipboard_image_png(image->png);
    if (!written) log::error(kUtilsLogTarget, "❌ 恢复剪贴板图片失败: " + written.error());
  }
}

void schedule_clipboard_restore(SavedClipboard saved, bool restore,
                                std::shared_ptr<ClipboardOffer> offer,
                                std::chrono::steady_clock::time_point pasted_at) {
  if (!restore || std::holds_alternative<std::monostate>(saved) || !offer) return;
  // The thread holds the saved content and a share of the offer itself, so the caller may return
  // at once.
  std::thread([saved = std::move(saved), offer = std::move(offer), pasted_at] {
    auto handed_out = offer->wait_for_hand_out(pasted_at + kRestoreAtLatest);
    std::this_thread::sleep_until(restore_due(pasted_at, handed_out));
    restore_clipboard_now(saved, *offer);
  }).detach();
}

}  // namespace murmurpad::output

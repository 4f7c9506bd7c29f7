#include "output/clipboard.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "runtime/main_thread.hpp"

namespace murmurpad::output {
namespace {

constexpr std::chrono::milliseconds kMainThreadBound{1000};
// An image travels in pieces from its owner and is decoded on the main thread: a large one
// takes longer than a text.
constexpr std::chrono::milliseconds kImageBound{5000};

// Runs `fn` on the main thread within the bound; a main thread that does not answer is the
// facility's "unknown error".
template <class T>
Result<T> on_main(std::move_only_function<Result<T>()> fn,
                  std::chrono::milliseconds bound = kMainThreadBound) {
  auto answer = runtime::query_on_main<Result<T>>(std::move(fn), bound);
  if (!answer) return fail(std::string(kClipboardUnknownError) + answer.error());
  return std::move(*answer);
}

GtkClipboard* clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

struct OfferedText {
  std::string text;
  std::shared_ptr<ClipboardOffer> offer;
};

void hand_out_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
  auto* offered = static_cast<OfferedText*>(user);
  offered->offer->handed_out(std::chrono::steady_clock::now());
  gtk_selection_data_set_text(data, offered->text.c_str(), static_cast<gint>(offered->text.size()));
}

void release_text(GtkClipboard*, gpointer user) {
  auto* offered = static_cast<OfferedText*>(user);
  offered->offer->released();
  delete offered;
}

// On the main thread: offer `text`, then wait until the X server has the new owner.
Result<std::shared_ptr<ClipboardOffer>> offer_on_main(const std::string& text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto offer = std::make_shared<ClipboardOffer>();
  auto* offered = new OfferedText{text, offer};
  const gboolean set = gtk_clipboard_set_with_data(clipboard(), targets, static_cast<guint>(count),
                                                   hand_out_text, release_text, offered);
  gtk_target_table_free(targets, count);
  if (!set) {
    delete offered;
    return fail(std::string(kClipboardUnknownError) + "the clipboard refused the new owner");
  }
  gdk_display_sync(gdk_display_get_default());
  return offer;
}

}  // namespace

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
  auto text = on_main<std::string>([]() -> Result<std::string> {
    gchar* value = gtk_clipboard_wait_for_text(clipboard());
    if (value == nullptr) return fail(std::string(kClipboardEmpty));
    std::string copy(value);
    g_free(value);
    return copy;
  });
  if (!text) return fail("读取剪贴板失败: " + text.error());
  return text;
}

Result<std::shared_ptr<ClipboardOffer>> offer_clipboard_text(const std::string& text) {
  auto offer = on_main<std::shared_ptr<ClipboardOffer>>([text] { return offer_on_main(text); });
  if (!offer) return fail("写入剪贴板失败: " + offer.error());
  return offer;
}

Result<> write_clipboard_text(const std::string& text) {
  auto offer = offer_clipboard_text(text);
  if (!offer) return fail(offer.error());
  return {};
}

Result<PngData> read_clipboard_image_png() {
  auto image = on_main<RgbaImage>(
      []() -> Result<RgbaImage> {
        GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard());
        if (pixbuf == nullptr) return fail(std::string(kClipboardEmpty));
        GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
        g_object_unref(pixbuf);
        if (rgba == nullptr || gdk_pixbuf_get_bits_per_sample(rgba) != 8) {
          if (rgba != nullptr) g_object_unref(rgba);
          return fail(
              "The image or the text that was about the be transferred to/from the clipboard "
              "could not be converted to the appropriate format.");
        }
        RgbaImage copy;
        copy.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
        copy.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
        const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
        const guint8* data = gdk_pixbuf_read_pixels(rgba);
        copy.pixels.reserve(static_cast<std::size_t>(copy.width) * copy.height * 4);
        for (std::uint32_t y = 0; y < copy.height; ++y) {
          const guint8* row = data + y * stride;
          copy.pixels.insert(copy.pixels.end(), row,
                             row + static_cast<std::size_t>(copy.width) * 4);
        }
        g_object_unref(rgba);
        return copy;
      },
      kImageBound);
  if (!image) return fail("读取剪贴板图片失败: " + image.error());
  return encode_clipboard_png(*image);
}

Result<> write_clipboard_image_png(const PngData& png) {
  auto image = decode_png(png);
  if (!image) return fail("解析剪贴板图片失败: " + image.error());
  auto shared = std::make_shared<RgbaImage>(std::move(*image));
  auto written = on_main<bool>([shared]() -> Result<bool> {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        shared->pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(shared->width),
        static_cast<int>(shared->height), static_cast<int>(shared->width * 4), nullptr, nullptr);
    if (pixbuf == nullptr) {
      return fail(
          "The image or the text that was about the be transferred to/from the clipboard "
          "could not be converted to the appropriate format.");
    }
    // GTK keeps the pixbuf it offers, so it gets pixels of its own.
    GdkPixbuf* offered = gdk_pixbuf_copy(pixbuf);
    g_object_unref(pixbuf);
    gtk_clipboard_set_image(clipboard(), offered);
    g_object_unref(offered);
    gdk_display_sync(gdk_display_get_default());
    return true;
  });
  if (!written) return fail("写入剪贴板图片失败: " + written.error());
  return {};
}

bool clipboard_marked_secret() {
  auto secret = on_main<bool>([]() -> Result<bool> {
    GdkAtom hint = gdk_atom_intern_static_string("x-kde-passwordManagerHint");
    if (!gtk_clipboard_wait_is_target_available(clipboard(), hint)) return false;
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard(), hint);
    if (data == nullptr) return false;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    const bool marked = bytes != nullptr &&
                        std::string_view(reinterpret_cast<const char*>(bytes),
                                         static_cast<std::size_t>(std::max(length, 0))) == "secret";
    gtk_selection_data_free(data);
    return marked;
  });
  // A clipboard that cannot be asked is not known to be secret; its readers fail on their own.
  return secret.value_or(false);
}

}  // namespace murmurpad::output

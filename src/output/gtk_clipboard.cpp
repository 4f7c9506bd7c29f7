/*
 * Reads and writes the desktop clipboard as text or RGBA pixels and hands the operations out as
 * one table of functions. Text goes through the compositor's data control where that is available
 * and through GTK's CLIPBOARD selection otherwise, while images and the secret marker go through
 * GTK alone. Offered text stays on our side until another program asks for it, so a text offer
 * comes back as a shared ClipboardOffer that is told when the text is handed out and when the
 * offer ends. The GTK calls belong on the main thread, and the waiting reads run its main loop
 * until an answer comes.
 */
#include "output/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>

#include "platform/linux/wayland/data_control_clipboard.hpp"

namespace murmurpad::output {
namespace {

GtkClipboard* clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Made on the heap for one offer. Once GTK has accepted it, release_text is what deletes it; the
// ClipboardOffer is shared, so the caller's copy stays valid after that.
struct OfferedText {
  std::string text;
  std::shared_ptr<ClipboardOffer> offer;
};

// GTK calls this for each request for the text, so it may run several times for one offer or not
// at all. The time is noted before the data is filled in.
void hand_out_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
  auto* offered = static_cast<OfferedText*>(user);
  offered->offer->handed_out(std::chrono::steady_clock::now());
  gtk_selection_data_set_text(data, offered->text.c_str(), static_cast<gint>(offered->text.size()));
}

// GTK calls this when the clipboard gets other contents or is cleared. No request for this offer
// can follow, so the record ends here.
void release_text(GtkClipboard*, gpointer user) {
  auto* offered = static_cast<OfferedText*>(user);
  offered->offer->released();
  delete offered;
}

// Where the compositor lets a client without the focus hold the clipboard (data control), the
// text goes there: through XWayland, the compositor takes our X clipboard only while one of our
// windows has the focus.
Result<std::shared_ptr<ClipboardOffer>> offer_through_data_control(
    platform::wayland::DataControlClipboard& data_control, const std::string& text) {
  // Both callbacks hold the offer by shared pointer, so it lives as long as either of them is
  // kept, even after the caller drops its own.
  auto offer = std::make_shared<ClipboardOffer>();
  Result<> offered = data_control.offer_text(
      text, [offer] { offer->handed_out(std::chrono::steady_clock::now()); },
      [offer] { offer->released(); });
  if (!offered) return fail(std::string(kClipboardUnknownError) + offered.error());
  return offer;
}

// On the main thread: offer `text`, then wait until the X server (or the compositor) has the new
// owner.
Result<std::shared_ptr<ClipboardOffer>> offer_on_main(const std::string& text) {
  // When data control exists its result is final: a failed offer there is returned as an error and
  // GTK is not tried after it.
  if (auto data_control = platform::wayland::data_control_clipboard()) {
    return offer_through_data_control(**data_control, text);
  }
  // The list serves only to build the table of text formats that GTK wants. All entries carry the
  // info number 0, since hand_out_text ignores that argument.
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
  // GTK ignores both callbacks when it refuses the data, so release_text will not run and the
  // record has to be deleted here.
  if (!set) {
    delete offered;
    return fail(std::string(kClipboardUnknownError) + "the clipboard refused the new owner");
  }
  // Requests to the X server are buffered. Without this round trip the function could return while
  // the change of owner is still unsent, and a paste right after it could get the old content.
  gdk_display_sync(gdk_display_get_default());
  return offer;
}

Result<std::string> read_text() {
  if (auto data_control = platform::wayland::data_control_clipboard()) {
    Result<std::string> text = (*data_control)->read_text();
    // The cause of a failed read is dropped: the caller sees the same empty-clipboard error as on
    // the GTK path.
    if (!text) return fail(std::string(kClipboardEmpty));
    return text;
  }
  gchar* value = gtk_clipboard_wait_for_text(clipboard());
  if (value == nullptr) return fail(std::string(kClipboardEmpty));
  std::string copy(value);
  g_free(value);
  return copy;
}

Result<RgbaImage> read_image() {
  GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard());
  if (pixbuf == nullptr) return fail(std::string(kClipboardEmpty));
  // Gives four channels for any source: an image without alpha becomes opaque, one with alpha is
  // copied. The result is a new pixbuf, so the first one can be released at once.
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
  // Rows may be padded, so the step between rows can exceed the pixels in one. With a width of 3,
  // each row yields 12 bytes even if the stride is 16, and the copy comes out without gaps.
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
  const guint8* data = gdk_pixbuf_read_pixels(rgba);
  // The width is widened before multiplying, so the product is not computed in 32 bits.
  copy.pixels.reserve(static_cast<std::size_t>(copy.width) * copy.height * 4);
  for (std::uint32_t y = 0; y < copy.height; ++y) {
    const guint8* row = data + y * stride;
    copy.pixels.insert(copy.pixels.end(), row, row + static_cast<std::size_t>(copy.width) * 4);
  }
  g_object_unref(rgba);
  return copy;
}

Result<> write_image(const std::shared_ptr<RgbaImage>& shared) {
  // This pixbuf only borrows the caller's pixels and has no destroy function, so `shared` must
  // stay alive until the copy below is made. The rows are taken as packed, width * 4 bytes apart.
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
  // GTK holds a reference of its own by now, so giving up ours does not end the offer.
  g_object_unref(offered);
  gdk_display_sync(gdk_display_get_default());
  return {};
}

// The marker counts only when its content is exactly "secret"; a missing marker, a failed read or
// any other value gives false.
bool marked_secret() {
  GdkAtom hint = gdk_atom_intern_static_string("x-kde-passwordManagerHint");
  if (!gtk_clipboard_wait_is_target_available(clipboard(), hint)) return false;
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard(), hint);
  if (data == nullptr) return false;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  // GTK reports a negative length when the read failed, hence the clamp to zero before the cast to
  // an unsigned size. The view points into `data`, so the comparison has to come before the free.
  const bool marked = bytes != nullptr &&
                      std::string_view(reinterpret_cast<const char*>(bytes),
                                       static_cast<std::size_t>(std::max(length, 0))) == "secret";
  gtk_selection_data_free(data);
  return marked;
}

}  // namespace

ClipboardAccess gtk_clipboard() {
  return ClipboardAccess{.read_text = read_text,
                         .offer_text = offer_on_main,
                         .read_image = read_image,
                         .write_image = write_image,
                         .marked_secret = marked_secret};
}

}  // namespace murmurpad::output

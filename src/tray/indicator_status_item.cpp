/*
 * Shows the tray icon through the Ayatana indicator library and builds its menus from GTK widgets.
 * The library takes pictures by name from a directory, so a picture is hashed to a name, encoded
 * as PNG and written there before the name is handed over. A menu choice runs from the item's
 * "activate" signal to one handler shared by the whole menu, with the entry's id. The one item of
 * the process sits in a static slot that create_status_item fills on the main thread and
 * find_status_item reads.
 */
#include "tray/indicator_status_item.hpp"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

#include "os/app_identity.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "runtime/main_thread.hpp"
#include "tray/menu_access_keys.hpp"
#include "tray/status_notifier_tooltip.hpp"
#include "tray/tray_host_watch.hpp"

namespace murmurpad::tray {

// Owns one GTK menu. A new widget carries a floating reference, which ref_sink turns into this
// object's own; copying is ruled out, as a second owner would release it twice.
class NativeMenu {
 public:
  explicit NativeMenu(GtkWidget* menu) : menu_(GTK_WIDGET(g_object_ref_sink(menu))) {}
  // Destroying takes the items down and with them their signal connections, which frees the
  // ItemChoice of each. The own reference goes last, so that the pointer stays valid until then.
  ~NativeMenu() {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  NativeMenu(const NativeMenu&) = delete;
  NativeMenu& operator=(const NativeMenu&) = delete;
  GtkMenu* menu() const { return GTK_MENU(menu_); }

 private:
  GtkWidget* menu_;
};

namespace {

using ChoiceHandler = std::function<void(std::string)>;

// What one menu item needs when it is chosen. The signal connection owns it; the handler is shared
// with the other items of the menu.
struct ItemChoice {
  std::shared_ptr<ChoiceHandler> handler;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* choice = static_cast<ItemChoice*>(data);
  (*choice->handler)(choice->id);
}

// GLib calls this when the connection goes away with its item; it is the counterpart of the `new`
// in fill_menu.
void free_choice(gpointer data, GClosure*) {
  delete static_cast<ItemChoice*>(data);
}

// Appends the entries in their order and calls itself for submenus, which pass on the same
// handler, so a choice at any depth arrives at the same function.
void fill_menu(GtkWidget* menu, const TrayMenu& entries,
               const std::shared_ptr<ChoiceHandler>& handler) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* widget = nullptr;
    if (entry.kind == MenuEntry::Kind::Separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      // The access key goes out in the label ("_Home"), as dbusmenu carries it.
      const std::string label =
          entry.mnemonic.empty() ? mnemonic_literal(entry.text) : entry.mnemonic;
      // Having a value makes it a radio item, whatever the value: false gives an unmarked radio
      // item, no value a plain one.
      if (entry.chosen) {
        // A radio item: the panel draws the mark (dbusmenu's toggle-type "radio"). Its state is
        // set before the choice is connected, as setting it activates the item.
        widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), TRUE);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *entry.chosen ? TRUE : FALSE);
      } else {
        widget = gtk_menu_item_new_with_mnemonic(label.c_str());
      }
      gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
      // The parent of a submenu gets no handler, so opening it reports no choice; only its leaves
      // carry an id.
      if (entry.kind == MenuEntry::Kind::Submenu) {
        GtkWidget* children = gtk_menu_new();
        fill_menu(children, entry.children, handler);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), children);
      } else {
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                              new ItemChoice{handler, entry.id}, free_choice, GConnectFlags{});
      }
    }
    // GTK 3 widgets start hidden, and an item not shown would be missing from the menu.
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
}

// The size is part of the name because the hash sees only bytes: a 4x4 and a 2x8 picture can hold
// the same 64 bytes, yet they get different files.
std::string picture_name(const TrayImage& image) {
  // FNV-1a over the pixels: one file per distinct picture.
  std::uint64_t hash = 1469598103934665603ULL;
  for (std::uint8_t byte : image.rgba) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return fmt::format("murmurpad-tray-{}x{}-{:016x}", image.width, image.height, hash);
}

}  // namespace

Result<std::string> encode_tray_png(const TrayImage& image) {
  // This must come first, as the pixbuf reads the pixels through a bare pointer and trusts the
  // sizes given. A 22x22 picture needs exactly 22 * 22 * 4 = 1936 bytes; the size_t keeps the
  // product from being cut to a narrower type.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return fail("invalid tray picture");
  }
  // The pixbuf borrows the pixels: no copy is made and no release function is given, so the
  // picture must outlive it. A row takes width * 4 bytes, 88 for a width of 22.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // The fastest compression: the pictures are tiny, and all sixteen stay within 5 ms.
  const gboolean saved =
      gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, "compression", "1", nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The message belongs to the error, so it is copied before the error is freed.
    std::string text = error ? error->message : "PNG encoding failed";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  // The length is passed along because PNG data contains zero bytes, at which a plain C string
  // would end.
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

namespace {

// SecondaryActivate reaches the item over the bus; the indicator library only forwards it to a
// menu item, so the call is caught on its way in and handed to the main thread.
GDBusMessage* secondary_activate_filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                        gpointer data) {
  // GDBus runs filters on its worker thread and shows them outgoing messages and replies too,
  // hence the tests for direction and type before the names are compared.
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
      g_strcmp0(g_dbus_message_get_member(message), "SecondaryActivate") == 0 &&
      g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") == 0) {
    auto* handler = static_cast<std::function<void()>*>(data);
    runtime::run_on_main([handler] { (*handler)(); });
  }
  // The message goes on unchanged; returning null would drop it, and the library would never see
  // the call.
  return message;
}

// Without a StatusNotifierItem host the library falls back to an XEmbed status icon, and that
// fallback crashes while it reads the icon theme path of an indicator with its own picture
// directory. The icon is shown through StatusNotifierItem hosts only.
void disable_status_icon_fallback() {
  // Taking the class reference loads the class if need be, so this works before any indicator
  // exists. The reference is not given back, which keeps the class, with these slots cleared, for
  // every indicator of the process.
  auto* indicator_class = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
  indicator_class->fallback = nullptr;
  indicator_class->unfallback = nullptr;
}

// Where the indicator library exports an item: its identifier with every character other than
// letters, digits and '_' made '_'.
std::string indicator_object_path(std::string_view id) {
  // For example "my-app.1" gives "/org/ayatana/NotificationItem/my_app_1". It has to match the
  // library's own path, or the tooltip would be tied to another object.
  std::string path = "/org/ayatana/NotificationItem/";
  for (char c : id) path += g_ascii_isalnum(c) || c == '_' ? c : '_';
  return path;
}

// Keeps picture, tooltip, title and flags itself, so they can change while the item is hidden;
// picture and title then go to the library when it is shown again.
class IndicatorStatusItem final : public StatusItem {
 public:
  IndicatorStatusItem(Options options, std::filesystem::path directory)
      : options_(std::move(options)), directory_(std::move(directory)) {
    disable_status_icon_fallback();
    // Only the library sees the replaced identifier; id() still answers "main".
    const std::string indicator_id = options_.id == "main" ? "murmurpad" : options_.id;
    indicator_ = app_indicator_new_with_path(
        indicator_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, directory_.c_str());
    // Agrees with visible_, which starts as true.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    // Without a session bus the item still works, with the tooltip text going out as the title
    // only.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      tooltip_property_ =
          std::make_unique<StatusNotifierToolTip>(bus, indicator_object_path(indicator_id));
      g_object_unref(bus);
    }
    // Called after the tooltip property is made, so that the first text reaches it.
    set_tooltip(options_.tooltip);
    set_title(options_.title);
    template_flag_ = options_.template_flag;
    if (options_.on_secondary_activate) {
      // Stored before the filter is added, since the filter may run on its own thread from then on
      // and reads this member by address.
      on_secondary_ = options_.on_secondary_activate;
      if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        filter_bus_ = bus;
        filter_id_ =
            g_dbus_connection_add_filter(bus, secondary_activate_filter, &on_secondary_, nullptr);
      }
    }
    // The library does not show an indicator that has no menu, so an empty one stands in from the
    // start and whenever set_menu gets none.
    empty_menu_ = make_native_menu({}, [](std::string) {});
    app_indicator_set_menu(indicator_, empty_menu_->menu());
  }

  const std::string& id() const override { return options_.id; }

  // On failure the old picture and flag both stay. While hidden, the picture is only stored, so an
  // encoding or writing error comes up later, in set_visible.
  Result<> set_icon(const std::optional<TrayImage>& image, bool template_flag) override {
    if (visible_) {
      if (Result<> shown = show_icon(image); !shown) return shown;
    }
    // The stored picture changes only once it could be shown.
    icon_ = image;
    template_flag_ = template_flag;
    return {};
  }

  void set_icon_as_template(bool template_flag) override { template_flag_ = template_flag; }

  void set_tooltip(std::optional<std::string> text) override {
    // Must change first, as description() reads it for the property and the picture below. Without
    // a text the title becomes empty, while the description falls back to a fixed name.
    tooltip_ = std::move(text);
    app_indicator_set_title(indicator_, tooltip_ ? tooltip_->c_str() : "");
    if (tooltip_property_) tooltip_property_->set_text(description());
    // The picture's accessible description tells the same as the title.
    if (visible_) (void)show_icon(icon_);
  }

  void set_title(std::optional<std::string> text) override {
    options_.title = std::move(text);
    if (visible_) show_title();
  }

  void set_show_menu_on_left_click(bool on) override { options_.menu_on_left_click = on; }

  // Picture and title are in place before the status turns active. If the picture cannot be shown,
  // the item stays hidden and visible_ keeps its value, so the call can be repeated.
  Result<> set_visible(bool visible) override {
    if (visible == visible_) return {};
    if (visible) {
      if (Result<> shown = show_icon(icon_); !shown) return shown;
      show_title();
    }
    visible_ = visible;
    app_indicator_set_status(indicator_,
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  }

  Result<> set_menu(NativeMenuRef menu) override {
    // Holding a reference here keeps the menu alive while it is shown, even after the caller has
    // let go of it.
    menu_ = menu ? std::move(menu) : empty_menu_;
    app_indicator_set_menu(indicator_, menu_->menu());
    return {};
  }

  std::optional<std::string> tooltip() const override { return tooltip_; }
  std::optional<std::string> title() const override { return options_.title; }
  bool menu_on_left_click() const override { return options_.menu_on_left_click; }
  bool visible() const override { return visible_; }
  bool template_flag() const override { return template_flag_; }
  std::filesystem::path icon_directory() const override { return directory_; }

 private:
  void show_title() {
    app_indicator_set_label(indicator_, options_.title ? options_.title->c_str() : "", "");
  }

  Result<> show_icon(const std::optional<TrayImage>& image) {
    if (!image) {
      app_indicator_set_icon_full(indicator_, "", description().c_str());
      return {};
    }
    const std::string name = picture_name(*image);
    // Each distinct picture is encoded and written once per item: switching between two icons
    // writes two files, then only changes names. The name is recorded after the write, so a failed
    // one is tried again next time.
    if (!written_.contains(name)) {
      Result<std::string> png = encode_tray_png(*image);
      if (!png) return fail(png.error());
      // The atomic write keeps a panel from reading half a picture.
      if (Result<> wrote = os::write_file_atomic(directory_ / (name + ".png"), *png, 0600);
          !wrote) {
        return wrote;
      }
      written_.insert(name);
    }
    app_indicator_set_icon_full(indicator_, name.c_str(), description().c_str());
    return {};
  }

  std::string description() const { return tooltip_.value_or("Murmurpad"); }

  Options options_;
  std::filesystem::path directory_;
  AppIndicator* indicator_ = nullptr;
  std::unique_ptr<StatusNotifierToolTip> tooltip_property_;
  std::function<void()> on_secondary_;
  GDBusConnection* filter_bus_ = nullptr;
  guint filter_id_ = 0;
  NativeMenuRef empty_menu_;
  NativeMenuRef menu_;
  std::optional<std::string> tooltip_;
  std::optional<TrayImage> icon_;
  bool template_flag_ = false;
  bool visible_ = true;
  // Starts empty even if the directory holds files of an earlier run; those are simply written
  // again under the same names.
  std::set<std::string> written_;
};

std::unique_ptr<StatusItem>& status_item_slot() {
  static std::unique_ptr<StatusItem> item;
  return item;
}

}  // namespace

// The handler moves into shared ownership and lives until the last item is freed. The last
// reference to the menu must be dropped on the main thread, as that destroys GTK widgets.
NativeMenuRef make_native_menu(const TrayMenu& menu, std::function<void(std::string)> on_choice) {
  GtkWidget* widget = gtk_menu_new();
  fill_menu(widget, menu, std::make_shared<ChoiceHandler>(std::move(on_choice)));
  return std::make_shared<NativeMenu>(widget);
}

Result<> create_status_item(StatusItem::Options options) {
  // Tested first, because neither the slot nor GTK is guarded by a lock.
  if (!runtime::on_main_thread()) return fail("not on the main thread");
  if (status_item_slot()) return fail("The status item exists already");
  Result<std::filesystem::path> base = os::private_temp_dir(os::kAppIdentifier);
  if (!base) return fail(base.error());
  const std::filesystem::path directory = *base / "tray-icons";
  // The directory usually remains from an earlier run, so EEXIST is no failure.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("mkdir " + directory.string() + ": " + std::strerror(errno));
  }
  status_item_slot() = std::make_unique<IndicatorStatusItem>(std::move(options), directory);
  watch_tray_host();
  return {};
}

// Null means either no item yet or another id. The slot keeps ownership, so the caller must not
// delete the pointer.
StatusItem* find_status_item(std::string_view id) {
  StatusItem* item = status_item_slot().get();
  return item && id == item->id() ? item : nullptr;
}

}  // namespace murmurpad::tray

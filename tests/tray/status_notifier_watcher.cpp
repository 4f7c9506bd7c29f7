/*
 * Serves the watcher's bus object from a GLib main loop on its own thread, whose callbacks note
 * the first item to register and count tooltip signals, both under mutex_. The query methods run
 * on the caller's thread: they copy the item's address under the lock, release it, and make a
 * blocking D-Bus call to that address. Menu work takes one call more, since the item's Menu
 * property must first tell where the menu lives. Until an item has registered, queries give
 * nullopt and clicks give false, so callers start with wait_for_item.
 */
#include "status_notifier_watcher.hpp"

#include <future>

#include "support/eventually.hpp"

namespace murmurpad::testing {
namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

// A dbusmenu label as a panel shows it: "__" is one '_', any other '_' is dropped, and the first
// of those marks the character after it as the access key.
void decode_label(const std::string& raw, MenuNode& node) {
  // "_Save__As" becomes the label "Save_As" with access key "S": the first '_' takes the key
  // without moving past it, so the 'S' still reaches the label on the next turn.
  node.raw_label = raw;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '_') {
      node.label += raw[i];
    } else if (i + 1 < raw.size() && raw[i + 1] == '_') {
      node.label += '_';
      // Skips the second '_' of the pair, which would otherwise be read as the start of another
      // mark.
      ++i;
    } else if (node.access_key.empty() && i + 1 < raw.size()) {
      // UTF-8 continuation bytes have the form 10xxxxxx, so the key grows to a whole character:
      // for "_ü" the end moves from 2 to 3 and the key is both bytes of "ü".
      std::size_t end = i + 2;
      while (end < raw.size() && (static_cast<unsigned char>(raw[end]) & 0xC0) == 0x80) ++end;
      node.access_key = raw.substr(i + 1, end - i - 1);
    }
  }
}

MenuNode read_node(GVariant* node) {
  MenuNode out;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // The '@' formats hand out new references, dropped at the end. The "&s" lookups below only
  // borrow text from properties, so it is copied into strings before that.
  g_variant_get(node, "(i@a{sv}@av)", &out.id, &properties, &children);
  const char* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text)) decode_label(text, out);
  if (g_variant_lookup(properties, "type", "&s", &text)) out.type = text;
  if (g_variant_lookup(properties, "toggle-type", "&s", &text)) out.toggle_type = text;
  // A lookup that finds nothing leaves its target alone, so an absent property keeps the default
  // from MenuNode, here -1.
  g_variant_lookup(properties, "toggle-state", "i", &out.toggle_state);
  // "b" writes a gboolean, which is as wide as an int, so it cannot go straight into a bool field.
  gboolean flag = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &flag)) out.enabled = flag != FALSE;
  if (g_variant_lookup(properties, "visible", "b", &flag)) out.visible = flag != FALSE;
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  while (GVariant* boxed = g_variant_iter_next_value(&iter)) {
    // Children arrive as an array of variants, each wrapping one node. The wrapper and the node
    // inside are separate references, and both are released.
    GVariant* child = g_variant_get_variant(boxed);
    out.children.push_back(read_node(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return out;
}

// Tests the node itself before its children. The result points into the given tree and is valid
// only as long as that tree; an empty label matches the first node without one.
const MenuNode* find_label(const MenuNode& node, const std::string& label) {
  if (node.label == label) return &node;
  for (const MenuNode& child : node.children) {
    if (const MenuNode* found = find_label(child, label)) return found;
  }
  return nullptr;
}

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher() {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<void> ready;
  thread_ = std::thread([this, &ready] {
    // GDBus delivers callbacks to the context that is the thread's default at registration.
    // Without this push they would go to the global default context, which loop_ does not run.
    g_main_context_push_thread_default(context_);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    // The object is registered before the name is requested, so a client that sees the name taken
    // already finds the object behind it.
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4U), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    // The null sender subscribes to this signal from everyone on the bus; on_new_tooltip then
    // picks out the item by its path.
    g_dbus_connection_signal_subscribe(bus_, nullptr, "org.kde.StatusNotifierItem", "NewToolTip",
                                       nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_new_tooltip,
                                       this, nullptr);
    g_dbus_node_info_unref(info);
    ready.set_value();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  // Holds the constructor until the setup calls have been made, so a program started afterwards
  // does not look for the watcher too early. It also keeps the local promise alive while the
  // thread still needs it.
  ready.get_future().wait();
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
  g_main_loop_quit(loop_);
  // The thread runs loop_ and its callbacks use this object, so it must end before anything below
  // is released.
  thread_.join();
  if (bus_) g_object_unref(bus_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void StatusNotifierWatcher::on_method(GDBusConnection*, const char* sender, const char*,
                                      const char*, const char* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer self) {
  auto* watcher = static_cast<StatusNotifierWatcher*>(self);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // An argument starting with '/' is an object path, and the sender supplies the bus name:
    // "/a/Item" from ":1.42" is stored as (":1.42", "/a/Item"). Anything else is a bus name,
    // stored with the default path "/StatusNotifierItem".
    std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
    std::string name = service[0] == '/' ? sender : service;
    std::lock_guard lock(watcher->mutex_);
    // The first registration wins; later ones are answered but ignored until forget_item empties
    // the slot.
    if (!watcher->item_) watcher->item_.emplace(name, path);
  }
  // Host registrations end here too, with nothing recorded. Each call needs its reply, or the
  // caller would wait until its timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierWatcher::on_property(GDBusConnection*, const char*, const char*,
                                             const char*, const char* property, GError**,
                                             gpointer self) {
  auto* watcher = static_cast<StatusNotifierWatcher*>(self);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
    return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What remains is the item list, the third property in kWatcherXml. It holds one bus name at
  // most, without the path, and is an empty array before an item registers.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  std::lock_guard lock(watcher->mutex_);
  if (watcher->item_) g_variant_builder_add(&items, "s", watcher->item_->first.c_str());
  return g_variant_builder_end(&items);
}

void StatusNotifierWatcher::on_new_tooltip(GDBusConnection*, const char*, const char* path,
                                           const char*, const char*, GVariant*, gpointer self) {
  auto* watcher = static_cast<StatusNotifierWatcher*>(self);
  std::lock_guard lock(watcher->mutex_);
  // The sender is the item's unique name, which differs from the name it registered with.
  if (watcher->item_ && watcher->item_->second == path) ++watcher->tooltip_changes_;
}

int StatusNotifierWatcher::tooltip_changes() const {
  // forget_item does not reset this count, so a caller looking for a change compares it with an
  // earlier reading.
  std::lock_guard lock(mutex_);
  return tooltip_changes_;
}

std::optional<std::pair<std::string, std::string>> StatusNotifierWatcher::item() const {
  std::lock_guard lock(mutex_);
  return item_;
}

void StatusNotifierWatcher::forget_item() {
  std::lock_guard lock(mutex_);
  item_.reset();
}

bool StatusNotifierWatcher::wait_for_item(std::chrono::milliseconds bound) {
  // The lock is taken afresh for each check, which lets on_method store the item between two of
  // them.
  return eventually(
      [&] {
        std::lock_guard lock(mutex_);
        return item_.has_value();
      },
      bound, std::chrono::milliseconds(20));
}

std::optional<std::string> StatusNotifierWatcher::string_property(const std::string& name) {
  std::pair<std::string, std::string> item;
  {
    std::lock_guard lock(mutex_);
    if (!item_) return std::nullopt;
    // Copied so that the lock is free during the call, which may block for up to 5 seconds.
    // on_method needs the same lock to answer a registration.
    item = *item_;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, item.first.c_str(), item.second.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> text;
  // Menu is an object path while the titles are plain strings, so both types are accepted. A value
  // of another type gives nullopt, the same as a failed call.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

namespace {

// The title of a ToolTip value, (icon name, pixmaps, title, description).
std::optional<std::string> tooltip_title_of(GVariant* value) {
  // Accepting null lets tooltip_title_of_all pass on the result of a failed lookup. The type check
  // must precede the child access, which assumes a tuple with a string third.
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("(sa(iiay)ss)"))) return std::nullopt;
  const char* title = nullptr;
  g_variant_get_child(value, 2, "&s", &title);
  return std::string(title);
}

}  // namespace

std::optional<std::string> StatusNotifierWatcher::tooltip_title() {
  const auto found = item();
  if (!found) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, found->first.c_str(), found->second.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> title = tooltip_title_of(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return title;
}

std::optional<std::string> StatusNotifierWatcher::tooltip_title_of_all() {
  const auto found = item();
  if (!found) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, found->first.c_str(), found->second.c_str(), "org.freedesktop.DBus.Properties",
      "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* all = g_variant_get_child_value(reply, 0);
  // The lookup returns a reference of its own, or null if the item lists no ToolTip, hence the
  // conditional release below.
  GVariant* value = g_variant_lookup_value(all, "ToolTip", nullptr);
  std::optional<std::string> title = tooltip_title_of(value);
  if (value) g_variant_unref(value);
  g_variant_unref(all);
  g_variant_unref(reply);
  return title;
}

std::optional<std::string> StatusNotifierWatcher::menu_path() {
  return string_property("Menu");
}

std::optional<MenuNode> StatusNotifierWatcher::layout() {
  // A path also shows that item_ was set a moment ago, which the unchecked item_->first below
  // relies on. forget_item must therefore not run on another thread meanwhile.
  const std::optional<std::string> path = menu_path();
  if (!path) return std::nullopt;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    name = item_->first;
  }
  // In the dbusmenu protocol these arguments ask for the tree under the root item 0, to unlimited
  // depth (-1), with all properties (the empty list).
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, name.c_str(), path->c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  guint revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  // read_node copies all it needs, so the result outlives the reply released below.
  MenuNode node = read_node(root);
  g_variant_unref(root);
  g_variant_unref(reply);
  return node;
}

bool StatusNotifierWatcher::click_id(int id) {
  const std::optional<std::string> path = menu_path();
  if (!path) return false;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    name = item_->first;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, name.c_str(), path->c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0U), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  // True means that the call was answered, not that the id exists or that the action has finished.
  return true;
}

bool StatusNotifierWatcher::click(const std::string& label) {
  // Reads the layout anew for each click, because a rebuilt menu may have given its items other
  // ids. The label is the decoded one, without access key marks, and a disabled or hidden item is
  // clicked just the same.
  const std::optional<MenuNode> root = layout();
  if (!root) return false;
  const MenuNode* node = find_label(*root, label);
  return node && click_id(node->id);
}

bool StatusNotifierWatcher::secondary_activate() {
  std::pair<std::string, std::string> item;
  {
    std::lock_guard lock(mutex_);
    if (!item_) return false;
    item = *item_;
  }
  // Goes to the item's own object rather than its menu, so it works without a Menu property. The
  // two zeros are the click's screen position.
  GVariant* reply = g_dbus_connection_call_sync(bus_, item.first.c_str(), item.second.c_str(),
                                                "org.kde.StatusNotifierItem", "SecondaryActivate",
                                                g_variant_new("(ii)", 0, 0), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace murmurpad::testing

/*
 * Steps into the D-Bus traffic of one object path so that its item has a ToolTip property.
 * set_text stores the text and signals the change; a reader then asks with Get, which on_incoming
 * answers itself, or with GetAll, which on_incoming only notes so that on_outgoing can recognise
 * the reply and extend it. Both of these run on the bus's worker thread while set_text runs on its
 * caller's, so mutex_ guards the text and the noted questions.
 */
#include "tray/status_notifier_tooltip.hpp"

namespace murmurpad::tray {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kToolTip = "ToolTip";

// g_strcmp0 accepts null, so a message without an interface or a member simply does not match.
bool is_properties_call(GDBusMessage* message, const char* member) {
  return g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
         g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus.Properties") == 0 &&
         g_strcmp0(g_dbus_message_get_member(message), member) == 0;
}

// The first string argument of a call, or null.
const char* first_string(GDBusMessage* message) {
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) ||
      g_variant_n_children(body) == 0) {
    return nullptr;
  }
  GVariant* first = g_variant_get_child_value(body, 0);
  const char* text = g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(first, nullptr)
                         : nullptr;
  g_variant_unref(first);  // the body keeps the string alive
  return text;
}

}  // namespace

StatusNotifierToolTip::StatusNotifierToolTip(GDBusConnection* bus, std::string path)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), path_(std::move(path)) {
  // Registered in the body, once the mutex and the other members are built, because the worker
  // thread may call the filter with this pointer at once.
  filter_id_ = g_dbus_connection_add_filter(bus_, filter, this, nullptr);
}

StatusNotifierToolTip::~StatusNotifierToolTip() {
  g_dbus_connection_remove_filter(bus_, filter_id_);
  g_object_unref(bus_);
}

void StatusNotifierToolTip::set_text(std::string text) {
  {
    std::lock_guard lock(mutex_);
    // An unchanged text ends here, so readers are not signalled to ask again for the same value.
    if (text == text_) return;
    text_ = std::move(text);
  }
  // Emitted after the lock is released. The null destination makes it a broadcast to whoever
  // listens.
  g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), kItemInterface, "NewToolTip", nullptr,
                                nullptr);
}

// (icon name, icon pixmaps, title, description): the title carries the text.
GVariant* StatusNotifierToolTip::value() const {
  // The result is a floating reference, which the g_variant_new or builder call around it takes
  // over. The text is copied into it, so it stays valid after the lock is gone.
  return g_variant_new("(s@a(iiay)ss)", "",
                       g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), text_.c_str(),
                       "");
}

GDBusMessage* StatusNotifierToolTip::filter(GDBusConnection* bus, GDBusMessage* message,
                                            gboolean incoming, gpointer self) {
  auto* tooltip = static_cast<StatusNotifierToolTip*>(self);
  return incoming ? tooltip->on_incoming(bus, message) : tooltip->on_outgoing(message);
}

// Runs on the bus's worker thread.
GDBusMessage* StatusNotifierToolTip::on_incoming(GDBusConnection* bus, GDBusMessage* message) {
  const bool get = is_properties_call(message, "Get");
  if (!get && !is_properties_call(message, "GetAll")) return message;
  // Both the interface asked about and the object path must match; other items' property calls
  // pass through unchanged.
  if (g_strcmp0(first_string(message), kItemInterface) != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), path_.c_str()) != 0) {
    return message;
  }
  std::lock_guard lock(mutex_);
  if (!get) {
    const char* sender = g_dbus_message_get_sender(message);
    // A serial is unique only within one sender, hence the pair. It is noted before the library
    // sees the call, so it is there when the answer goes out.
    pending_get_all_.emplace(sender ? sender : "", g_dbus_message_get_serial(message));
    return message;
  }
  const char* property = nullptr;
  // The & formats borrow the strings from the body, so there is nothing to free.
  g_variant_get(g_dbus_message_get_body(message), "(&s&s)", nullptr, &property);
  if (g_strcmp0(property, kToolTip) != 0) return message;
  // The question is answered here, and the library never sees it.
  GDBusMessage* reply = g_dbus_message_new_method_reply(message);
  g_dbus_message_set_body(reply, g_variant_new("(v)", value()));
  g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
  // The filter owns the message it was handed: returning null drops it, so its reference is
  // released here.
  g_object_unref(message);
  return nullptr;
}

// Runs on the bus's worker thread: GetAll's answer goes out with the tooltip in it.
GDBusMessage* StatusNotifierToolTip::on_outgoing(GDBusMessage* message) {
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  // Errors go on as well, because they too answer a noted GetAll and must clear its entry.
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) {
    return message;
  }
  const char* destination = g_dbus_message_get_destination(message);
  std::lock_guard lock(mutex_);
  // A GetAll from ":1.42" with serial 7 was stored as {":1.42", 7}; its reply has the destination
  // ":1.42" and the reply serial 7, and so finds it.
  const auto asked = pending_get_all_.find(
      {destination ? destination : "", g_dbus_message_get_reply_serial(message)});
  if (asked == pending_get_all_.end()) return message;
  pending_get_all_.erase(asked);
  if (type == G_DBUS_MESSAGE_TYPE_ERROR) return message;
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) return message;
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
  GVariant* properties = g_variant_get_child_value(body, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  while (GVariant* entry = g_variant_iter_next_value(&iter)) {
    g_variant_builder_add_value(&all, entry);
    g_variant_unref(entry);
  }
  g_variant_unref(properties);
  g_variant_builder_add(&all, "{sv}", kToolTip, value());
  GError* error = nullptr;
  // An outgoing message may already be locked against changes, so the new body goes on a copy.
  GDBusMessage* answer = g_dbus_message_copy(message, &error);
  if (!answer) {
    g_clear_error(&error);
    // The g_variant_new below would consume the builder; on this path it has to be cleared by
    // hand.
    g_variant_builder_clear(&all);
    return message;
  }
  g_dbus_message_set_body(answer, g_variant_new("(a{sv})", &all));
  g_object_unref(message);
  return answer;
}

}  // namespace murmurpad::tray

// The StatusNotifierItem ToolTip property, which the indicator library does not export: a filter
// on the session bus answers Get for it and adds it to GetAll's answer on its way out, and
// NewToolTip tells the panel when it changes. The panel shows it on hover, and screen readers of
// panels that read it announce the item by it.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace murmurpad::tray {

class StatusNotifierToolTip {
 public:
  // Listens on `bus` (referenced) from now on, for the item at `path`.
  StatusNotifierToolTip(GDBusConnection* bus, std::string path);
  ~StatusNotifierToolTip();
  StatusNotifierToolTip(const StatusNotifierToolTip&) = delete;
  StatusNotifierToolTip& operator=(const StatusNotifierToolTip&) = delete;

  // The tooltip's title; a change is signalled to the item's readers.
  void set_text(std::string text);

 private:
  static GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                              gpointer self);
  GDBusMessage* on_incoming(GDBusConnection* bus, GDBusMessage* message);
  GDBusMessage* on_outgoing(GDBusMessage* message);
  GVariant* value() const;  // callers hold mutex_

  GDBusConnection* bus_;
  const std::string path_;
  guint filter_id_ = 0;
  mutable std::mutex mutex_;
  std::string text_;
  // GetAll questions whose answers are still to go out, by sender and serial.
  std::set<std::pair<std::string, guint32>> pending_get_all_;
};

}  // namespace murmurpad::tray

// A StatusNotifierWatcher on the test's session bus, as a desktop panel runs one, and a reader of
// the items that register with it: their properties, their dbusmenu layout, and the calls a
// panel makes (a menu item's "clicked" event, SecondaryActivate). Its own thread runs the bus.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murmurpad::testing {

struct MenuNode {
  int id = 0;
  std::string label;       // as the panel shows it
  std::string raw_label;   // as it came: "__" for '_', a single '_' before the access key
  std::string access_key;  // the character after the single '_', or empty
  std::string type;        // "separator" or empty
  bool enabled = true;
  bool visible = true;
  std::string toggle_type;  // "radio", "checkmark" or empty
  int toggle_state = -1;    // 1 on, 0 off, -1 neither
  std::vector<MenuNode> children;
};

class StatusNotifierWatcher {
 public:
  StatusNotifierWatcher();
  ~StatusNotifierWatcher();
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

  // The first registered item as (bus name, object path), waiting at most `bound`.
  bool wait_for_item(std::chrono::milliseconds bound);
  // Lets the next item that registers take the place of the current one (a restarted program).
  void forget_item();
  std::optional<std::string> string_property(const std::string& name);
  // The title of the item's ToolTip, asked alone (Get) or with all the others (GetAll).
  std::optional<std::string> tooltip_title();
  std::optional<std::string> tooltip_title_of_all();
  // How many NewToolTip signals the item has sent.
  int tooltip_changes() const;
  std::optional<MenuNode> layout();
  // Sends the dbusmenu event "clicked" for the item of that label (first match, depth first).
  bool click(const std::string& label);
  bool click_id(int id);
  bool secondary_activate();

 private:
  static void on_method(GDBusConnection*, const char* sender, const char*, const char*,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* property, GError**, gpointer self);
  static void on_new_tooltip(GDBusConnection*, const char*, const char*, const char*, const char*,
                             GVariant*, gpointer self);
  std::optional<std::string> menu_path();
  std::optional<std::pair<std::string, std::string>> item() const;

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::optional<std::pair<std::string, std::string>> item_;
  int tooltip_changes_ = 0;
};

}  // namespace murmurpad::testing

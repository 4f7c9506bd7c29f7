// The consent of the desktop portal's RemoteDesktop kept over starts: a stand-in portal on the
// test's session bus speaks the interface (requests answered by Response signals on their own
// objects) and counts the consent dialogs it would show. A portal of version 2 gets persist_mode
// and, at the next start, the restore token it gave, which the application keeps privately; a
// portal of version 1 gets neither and asks every time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/config_dir.hpp"
#include "platform/linux/portal/portal_keyboard_simulator.hpp"
#include "platform/linux/portal/restore_token_file.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus_service.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// What the stand-in portal saw.
struct PortalLog {
  std::mutex mutex;
  std::uint32_t version = 2;
  int dialogs = 0;
  int tokens_issued = 0;
  std::string offered_token;      // the restore token of the last SelectDevices
  bool asked_to_persist = false;  // persist_mode 2 in the last SelectDevices
  std::vector<std::string> sessions;
  std::vector<std::int32_t> keysyms;  // pressed
};

std::string string_option(GVariant* options, const char* key) {
  const gchar* value = nullptr;
  return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

// The stand-in's answer to a request: the handle now, the Response signal after it.
void answer(GDBusMethodInvocation* invocation, GVariant* options, GVariant* results) {
  std::string sender = g_dbus_method_invocation_get_sender(invocation) + 1;
  for (char& c : sender) c = c == '.' ? '_' : c;
  const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                             string_option(options, "handle_token");
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
  g_dbus_connection_emit_signal(g_dbus_method_invocation_get_connection(invocation), nullptr,
                                handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", 0U, results), nullptr);
}

GVariant* dictionary(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : entries) g_variant_builder_add(&builder, "{sv}", key, value);
  return g_variant_builder_end(&builder);
}

testing::FakeBusService::Handler stand_in_portal(PortalLog& log) {
  return [&log](const std::string& method, GVariant* parameters, GDBusMethodInvocation* call) {
    std::lock_guard lock(log.mutex);
    if (method == "Get") {
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(v)", g_variant_new_uint32(log.version)));
    } else if (method == "CreateSession") {
      GVariant* options = g_variant_get_child_value(parameters, 0);
      std::string sender = g_dbus_method_invocation_get_sender(call) + 1;
      for (char& c : sender) c = c == '.' ? '_' : c;
      log.sessions.push_back("/org/freedesktop/portal/desktop/session/" + sender + "/" +
                             string_option(options, "session_handle_token"));
      answer(call, options,
             dictionary({{"session_handle", g_variant_new_string(log.sessions.back().c_str())}}));
      g_variant_unref(options);
    } else if (method == "SelectDevices") {
      GVariant* options = g_variant_get_child_value(parameters, 1);
      guint32 persist = 0;
      log.asked_to_persist =
          g_variant_lookup(options, "persist_mode", "u", &persist) && persist == 2;
      log.offered_token = string_option(options, "restore_token");
      answer(call, options, dictionary({}));
      g_variant_unref(options);
    } else if (method == "Start") {
      GVariant* options = g_variant_get_child_value(parameters, 2);
      const std::string last = "token-" + std::to_string(log.tokens_issued);
      if (log.offered_token.empty() || log.offered_token != last) ++log.dialogs;
      if (log.version >= 2 && log.asked_to_persist) {
        const std::string token = "token-" + std::to_string(++log.tokens_issued);
        answer(call, options,
               dictionary({{"devices", g_variant_new_uint32(1)},
                           {"restore_token", g_variant_new_string(token.c_str())}}));
      } else {
        answer(call, options, dictionary({{"devices", g_variant_new_uint32(1)}}));
      }
      g_variant_unref(options);
    } else if (method == "NotifyKeyboardKeysym") {
      gint32 keysym = 0;
      guint32 state = 0;
      g_variant_get_child(parameters, 2, "i", &keysym);
      g_variant_get_child(parameters, 3, "u", &state);
      if (state == 1) log.keysyms.push_back(keysym);
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  };
}

// Ends the portal's last session, as the desktop does when the application that opened it quits
// or the user revokes it.
void end_session(testing::FakeBusService& portal, PortalLog& log) {
  std::string session;
  {
    std::lock_guard lock(log.mutex);
    session = log.sessions.back();
  }
  ASSERT_TRUE(portal.emit_signal_on(session, "org.freedesktop.portal.Session", "Closed",
                                    g_variant_new("(@a{sv})", dictionary({}))));
}

// Types "a" through a simulator made now, which opens a session where there is none.
void type_a() {
  auto keys = platform::portal::create_portal_keyboard_simulator();
  ASSERT_TRUE(keys) << keys.error();
  ASSERT_TRUE((*keys)->enter_text("a"));
}

TEST(RemoteDesktopConsent, KeptOverStartsWhereThePortalPersistsItAskedEveryTimeElsewhere) {
  const struct {
    std::uint32_t version;
    int dialogs;  // over two starts
    bool kept;
  } cases[] = {{2, 1, true}, {1, 2, false}};
  for (const auto& entry : cases) {
    SCOPED_TRACE("version " + std::to_string(entry.version));
    testing::TempHome home;
    testing::DesktopSession desktop(testing::DesktopOptions{.window_manager = false});
    PortalLog log;
    log.version = entry.version;
    testing::FakeBusService portal("org.freedesktop.portal.Desktop",
                                   "/org/freedesktop/portal/desktop", kIntrospection,
                                   stand_in_portal(log));
    ASSERT_TRUE(portal.owned());

    type_a();
    end_session(portal, log);
    // The next start finds the session ended and opens another.
    ASSERT_TRUE(testing::eventually(
        [&] {
          auto keys = platform::portal::create_portal_keyboard_simulator();
          std::lock_guard lock(log.mutex);
          return keys && log.sessions.size() == 2;
        },
        10s, 20ms));
    type_a();

    {
      std::lock_guard lock(log.mutex);
      EXPECT_EQ(log.dialogs, entry.dialogs);
      EXPECT_EQ(log.asked_to_persist, entry.kept);
      EXPECT_EQ(log.offered_token, entry.kept ? "token-1" : "");
      EXPECT_EQ(log.keysyms,
                (std::vector<std::int32_t>{XKB_KEY_Shift_L, 'a', XKB_KEY_Shift_L, 'a'}));
      const auto file = *core::resolve_app_config_dir() / platform::portal::kRestoreTokenFile;
      EXPECT_EQ(testing::read_file(file).value_or(""), entry.kept ? "token-2" : "");
      if (entry.kept) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
      }
    }
    end_session(portal, log);
  }
}

}  // namespace
}  // namespace murmurpad

/*
 * Opens a portal session that may send key events and sends them by keysym. start makes three
 * requests in a fixed order: create the session, select the keyboard, then start it, which is
 * where the user may be asked. A restore token read before the selection can spare the user the
 * question, and the start may return a new one to keep. The portal's Closed signal sets a flag in
 * the shared State, which keysym and the destructor check before they talk to the portal.
 */
#include "platform/linux/portal/remote_desktop_session.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "platform/linux/portal/restore_token_file.hpp"

namespace murmurpad::platform::portal {
namespace {

using namespace std::chrono_literals;

// A bit in the portal's set of device types, used both to ask for the keyboard and to test what
// was granted.
constexpr std::uint32_t kKeyboardDevice = 1;
// Kept until the user revokes it, over restarts of the application.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// The portal's version from which SelectDevices takes persist_mode and a restore token.
constexpr std::uint32_t kPersistVersion = 2;
// A request answered by the portal alone.
constexpr auto kRequestLimit = 25s;
// The user reads the consent dialog.
constexpr auto kConsentLimit = 120s;

// Only a cancelled response counts as the user's refusal; for other codes the message names the
// step that failed.
std::string refusal_of(const PortalResponse& response, const char* step) {
  if (response.code == PortalResponse::Code::Cancelled) {
    return "The desktop's consent to control the keyboard was refused";
  }
  return std::string("The desktop portal ended the remote-control session at ") + step;
}

}  // namespace

RemoteDesktopSession::RemoteDesktopSession(std::shared_ptr<PortalBus> bus, std::string handle)
    : bus_(std::move(bus)), handle_(std::move(handle)) {}

// Tells the portal to end a session that is still open; one the desktop closed needs no further
// call.
RemoteDesktopSession::~RemoteDesktopSession() {
  if (closed()) return;
  bus_->send("org.freedesktop.portal.Session", "Close", nullptr, handle_.c_str());
}

Result<std::unique_ptr<RemoteDesktopSession>> RemoteDesktopSession::start(
    std::shared_ptr<PortalBus> bus) {
  const std::uint32_t version = bus->version(kRemoteDesktopInterface);
  if (version == 0) return fail("The desktop portal offers no remote control (RemoteDesktop)");

  // A new token for each start gives each session its own object path, from which the handle is
  // derived below.
  const std::string session_token = bus->next_token();
  Result<PortalResponse> created = bus->request(
      kRemoteDesktopInterface, "CreateSession",
      [&](const char* token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(session_token.c_str()));
        return g_variant_new("(a{sv})", &options);
      },
      kRequestLimit);
  if (!created)
    return fail("The desktop portal did not open a remote-control session: " + created.error());
  if (created->code != PortalResponse::Code::Granted)
    return fail(refusal_of(*created, "its creation"));
  const std::string handle = bus->session_path(session_token);
  // Owned from here on, so each failing return below destroys the object, and its destructor
  // closes the half-made portal session. The constructor is private, which rules out
  // std::make_unique.
  std::unique_ptr<RemoteDesktopSession> session(new RemoteDesktopSession(bus, handle));
  // Subscribed before the remaining steps, so an end during the consent dialog is noticed too. The
  // callback holds the State alone and may therefore run after the session object is gone.
  bus->subscribe("org.freedesktop.portal.Session", "Closed", handle.c_str(),
                 [state = session->state_](const char*, GVariant*) { state->closed = true; });

  // An older portal gets neither a token nor persist_mode, so the user is asked at each start.
  const std::string kept = version >= kPersistVersion ? read_restore_token() : "";
  Result<PortalResponse> selected = bus->request(
      kRemoteDesktopInterface, "SelectDevices",
      [&](const char* token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
        g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
        if (version >= kPersistVersion) {
          g_variant_builder_add(&options, "{sv}", "persist_mode",
                                g_variant_new_uint32(kPersistUntilRevoked));
          if (!kept.empty()) {
            g_variant_builder_add(&options, "{sv}", "restore_token",
                                  g_variant_new_string(kept.c_str()));
          }
        }
        return g_variant_new("(oa{sv})", handle.c_str(), &options);
      },
      kRequestLimit);
  if (!selected) return fail("The desktop portal did not offer a keyboard: " + selected.error());
  if (selected->code != PortalResponse::Code::Granted)
    return fail(refusal_of(*selected, "the choice of the keyboard"));

  Result<PortalResponse> started = bus->request(
      kRemoteDesktopInterface, "Start",
      [&](const char* token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
        return g_variant_new("(osa{sv})", handle.c_str(), "", &options);
      },
      kConsentLimit);
  if (!started)
    return fail("The desktop did not start the remote-control session: " + started.error());
  if (started->code != PortalResponse::Code::Granted)
    return fail(refusal_of(*started, "its start"));
  const Variant devices = started->results.member("devices", G_VARIANT_TYPE_UINT32);
  // The devices are a bit set: 3 contains the keyboard bit and passes, 2 does not and fails. A
  // response that leaves them out is accepted.
  if (devices && (g_variant_get_uint32(devices.get()) & kKeyboardDevice) == 0) {
    return fail("The desktop granted remote control without the keyboard");
  }
  // A new token replaces the kept one at every start: a token is good for one restore.
  const Variant token = started->results.member("restore_token", G_VARIANT_TYPE_STRING);
  // A token that cannot be written does not fail the start: this session works, and the loss shows
  // at a later one.
  if (token) (void)write_restore_token(g_variant_get_string(token.get(), nullptr));
  return session;
}

// Sends one half of a key stroke, 1 for down and 0 for up; the caller must send the release for
// each press. It waits for the portal's answer, which keeps the events in order.
Result<> RemoteDesktopSession::keysym(std::uint32_t keysym, bool pressed) {
  if (closed()) return fail("The desktop ended the remote-control session");
  // The call's signature requires an options dictionary, which stays empty here.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  Result<Variant> sent = bus_->call(kRemoteDesktopInterface, "NotifyKeyboardKeysym",
                                    g_variant_new("(oa{sv}iu)", handle_.c_str(), &options,
                                                  static_cast<gint32>(keysym), pressed ? 1U : 0U));
  if (!sent) return fail("The desktop portal refused the key: " + sent.error());
  return {};
}

}  // namespace murmurpad::platform::portal

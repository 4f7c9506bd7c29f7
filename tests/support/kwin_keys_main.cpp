// The hand of a test under KWin: keys pressed through KWin's fake-input protocol, which KWin
// offers to programs whose desktop entry names it (PortalDesktop writes one for this program).
// It answers each line on its standard input with one line:
//
//   press <evdev key code>     presses the key: "ok" once KWin has taken it
//   release <evdev key code>   lets go of it: "ok"
//
// and "ready" first, or "no fake input" when KWin does not offer the protocol.
#include <wayland-client.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fake_input = nullptr;

void on_global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  if (std::string_view(interface) == org_kde_kwin_fake_input_interface.name && version >= 4) {
    fake_input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kListener = {on_global, on_global_remove};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::cout << "no display" << std::endl;
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, nullptr);
  wl_display_roundtrip(display);
  if (fake_input == nullptr) {
    std::cout << "no fake input" << std::endl;
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "Murmurpad tests", "The test's keyboard");
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb;
    std::uint32_t key = 0;
    words >> verb >> key;
    if (verb != "press" && verb != "release") {
      std::cout << "unknown" << std::endl;
      continue;
    }
    org_kde_kwin_fake_input_keyboard_key(fake_input, key, verb == "press" ? 1 : 0);
    std::cout << (wl_display_roundtrip(display) < 0 ? "broken" : "ok") << std::endl;
  }
  org_kde_kwin_fake_input_destroy(fake_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}

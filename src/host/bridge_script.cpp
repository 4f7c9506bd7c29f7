/*
 * Builds the JavaScript that carries requests, answers and events between a page and the native
 * side, and supplies the values written into it. In the page, a request is posted under a fresh id
 * and its promise waits in a map until the native side calls __answer with the same page token and
 * id; events come in through __event and go to the listeners kept under their name.
 * bridge_script() fills the template's markers from the helpers above it. The key is drawn once
 * per process, so the script and the native check of incoming messages hold the same value.
 */
#include "host/bridge_script.hpp"

#include <sys/random.h>
#include <sys/utsname.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "host/asset_scheme.hpp"
#include "net/provider_hosts.hpp"
#include "net/url.hpp"
#include "runtime/panic.hpp"
#include "telemetry/usage_events.hpp"

namespace murmurpad::host {
namespace {

// The transport. Kept in one literal so that it is installed in one piece or not at all.
constexpr std::string_view kTransport = R"js(
(() => {
  'use strict';
  if (window.__MURMURPAD__ || !window.webkit || !window.webkit.messageHandlers) return;
  // Only the application's own pages get the transport and its key.
  if (location.protocol !== '__SCHEME__:' || location.host !== '__HOST__') return;
  const handler = window.webkit.messageHandlers.__HANDLER__;
  const key = __KEY__;
  const page = crypto.randomUUID();
  const pending = new Map();
  const listeners = new Map();
  const told = new Map();  // event name -> the back end's answer to the page's first listener
  let nextRequest = 1;
  let nextListener = 1;

  const post = (message) => handler.postMessage(JSON.stringify(message));
  const asError = (e) => (e instanceof Error ? e : new Error(String(e)));

  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextRequest++;
    const message = { key, page, id, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message.bytes = Array.from(view);
    } else {
      message.args = args === undefined || args === null ? {} : args;
    }
    pending.set(id, { resolve, reject });
    try {
      post(message);
    } catch (e) {
      pending.delete(id);
      reject(asError(e));
    }
  });

  const listen = (event, callback) => {
    if (typeof callback !== 'function') {
      return Promise.reject(new Error('listen needs a handler function'));
    }
    const id = nextListener++;
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, callback);
    // The back end sends an event only to the pages that listen to it: the first listener of a
    // name tells it so, and the listener counts once the back end has heard.
    if (!told.has(name)) told.set(name, invoke('plugin:event|listen', { event: name, page }));
    return told.get(name).then(() => id, (e) => {
      told.delete(name);
      listeners.get(name).delete(id);
      throw asError(e);
    });
  };

  const unlisten = (event, id) => {
    const forEvent = listeners.get(String(event));
    if (forEvent) forEvent.delete(id);
    return Promise.resolve();
  };

  const emit = (event, payload) =>
    invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload })
      .then(() => undefined);

  const answer = (forPage, id, ok, text) => {
    if (forPage !== page) return;
    const waiting = pending.get(id);
    if (!waiting) return;
    pending.delete(id);
    let value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      waiting.reject(new Error('Unreadable answer: ' + e.message));
      return;
    }
    if (ok) waiting.resolve(value);
    else waiting.reject(value);
  };

  const deliver = (event, text) => {
    const forEvent = listeners.get(event);
    if (!forEvent || forEvent.size === 0) return;
    const payload = JSON.parse(text);
    for (const [id, callback] of Array.from(forEvent)) {
      if (!forEvent.has(id)) continue;
      try {
        callback({ event, id, payload });
      } catch (e) {
        console.error('listener of ' + event + ' failed', e);
      }
    }
  };

  const transport = {
    invoke, listen, unlisten, emit, os: Object.freeze(__OS__), analytics: Object.freeze(__ANALYTICS__),
    updates: Object.freeze(__UPDATES__)
  };
  Object.defineProperty(transport, '__answer', { value: answer });
  Object.defineProperty(transport, '__event', { value: deliver });
  Object.defineProperty(window, '__MURMURPAD__', { value: Object.freeze(transport) });

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-murmurpad-drag-region]')) return;
    e.preventDefault();
    invoke('plugin:window|start_dragging', {}).catch(() => {});
  });
})();
)js";

// Draws 16 bytes from the kernel and spells them as 32 lowercase hex digits.
std::string random_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // A call may return fewer bytes than asked for, so each round asks only for the rest: after 10
    // of 16 bytes it writes at offset 10 and asks for 6. With flags 0 the call waits until the
    // kernel's random source is ready.
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      // An interrupted call (EINTR) just goes round again. Any other error ends here, because the
      // unfilled part of the array would put known zero bytes into the key.
      panic(std::string("No random bytes for the bridge key: ") + std::strerror(errno));
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (const unsigned char byte : bytes) {
    // The high half comes first: byte 0xA7 gives kHex[10] and then kHex[7], the text "a7".
    key += kHex[byte >> 4];
    key += kHex[byte & 0xF];
  }
  return key;
}

// Replaces the first occurrence only, which is enough because each marker stands once in the
// template. The marker must be there: find would otherwise return npos, and std::string::replace
// throws std::out_of_range for a position past the end.
void replace(std::string& text, std::string_view marker, const std::string& value) {
  text.replace(text.find(marker), marker.size(), value);
}

// The architecture is the machine name uname reports, such as "x86_64", or "unknown" when the call
// fails, so the page finds a string there either way.
nlohmann::json os_values() {
  struct utsname name {};
  std::string arch = uname(&name) == 0 ? name.machine : "unknown";
  return {{"platform", "linux"}, {"osType", "linux"}, {"arch", arch}};
}

}  // namespace

// The first call draws the key, and C++ lets only one thread run that initialisation. Later calls
// must return the same text: with a new key, read_message would refuse every request of the pages
// already loaded.
const std::string& bridge_key() {
  static const std::string key = random_key();
  return key;
}

std::string page_analytics_key() {
  return telemetry::posthog_project_key();
}

// Tied to the key, so that a build without one gives the pages an empty host and the content
// policy no analytics origin to allow.
std::string page_analytics_host() {
  return page_analytics_key().empty() ? std::string()
                                      : net::provider_base_url(net::ProviderHost::posthog);
}

std::vector<std::string> page_update_origins() {
  std::vector<std::string> origins;
  for (const net::ProviderHost host :
       {net::ProviderHost::update_manifest, net::ProviderHost::update_mirror,
        net::ProviderHost::update_second_mirror, net::ProviderHost::update_releases_api}) {
    const auto url = net::parse_url(net::provider_base_url(host));
    // An address that does not parse adds no origin, so the list may be shorter than the list of
    // hosts, or empty.
    if (!url) continue;
    origins.push_back(url->scheme + "://" + url->host +
                      (url->port ? ":" + std::to_string(*url->port) : ""));
  }
  return origins;
}

std::string bridge_script() {
  std::string script(kTransport);
  replace(script, "__SCHEME__", std::string(kAppScheme));
  replace(script, "__HOST__", std::string(kAppHost));
  replace(script, "__HANDLER__", std::string(kBridgeHandlerName));
  // dump() adds the quotes, as the marker stands bare in the script. The scheme and host markers
  // already stand inside quotes there and get plain text.
  replace(script, "__KEY__", nlohmann::json(bridge_key()).dump());
  replace(script, "__OS__", os_values().dump());
  const nlohmann::json analytics = {{"posthogKey", page_analytics_key()},
                                    {"posthogHost", page_analytics_host()}};
  replace(script, "__ANALYTICS__", analytics.dump());
  // Starts as an array so that a build without mirrors yields [] in the script; a default json
  // value would be written as null.
  nlohmann::json mirrors = nlohmann::json::array();
  for (const net::ProviderHost host :
       {net::ProviderHost::update_mirror, net::ProviderHost::update_second_mirror}) {
    // Unset mirrors are left out, while the manifest and API addresses below keep their fields
    // even when empty. The order of the hosts above is the order the pages see.
    if (std::string mirror = net::provider_base_url(host); !mirror.empty())
      mirrors.push_back(std::move(mirror));
  }
  const nlohmann::json updates = {
      {"manifestBaseUrl", net::provider_base_url(net::ProviderHost::update_manifest)},
      {"mirrorBaseUrls", std::move(mirrors)},
      {"releasesApiBaseUrl", net::provider_base_url(net::ProviderHost::update_releases_api)}};
  replace(script, "__UPDATES__", updates.dump());
  return script;
}

}  // namespace murmurpad::host

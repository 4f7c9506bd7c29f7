// The hosts of the outside services the application talks to, in one table: the public default
// base URL of each, and the environment variable that overrides it (tests point them at
// loopback stand-ins; self-hosted gateways at themselves).
//
// A base URL is a scheme, a host, an optional port and an optional path prefix, without a
// trailing "/"; callers append the paths their protocol fixes. WebSocket endpoints are listed
// by their https form and turned into wss:// with to_websocket_url (net/url.hpp).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace murmurpad::net {

enum class ProviderHost {
  // Speech services.
  groq,
  mistral,
  assemblyai,
  assemblyai_streaming,  // token and realtime WebSocket
  elevenlabs,            // REST and realtime WebSocket
  soniox,
  soniox_realtime,
  qwen_mainland,  // DashScope, China mainland region (also its chat-completions API)
  qwen_international,
  volcanoengine,  // speech host: batch requests and realtime WebSocket
  // Chat-completions services of the AI-polishing presets (groq and qwen are above).
  openrouter,
  openai,
  volcengine_ark,
  deepseek,
  kimi,
  cerebras,
  gemini,
  fireworks,
  together,
  siliconflow,
  nvidia,
  ollama,  // the local Ollama server
  // Translation.
  google_translate,
  local_translation,  // the local translation server
  // Usage events; empty unless the build configures them.
  ga4,
  posthog,
  // Updates; empty unless the build configures them.
  update_manifest,
  update_mirror,
  // The pages' fallback update check: a second download mirror, and the API address of the
  // release repository on the code host (its latest release is read when no manifest is).
  update_second_mirror,
  update_releases_api,
};

struct ProviderHostEntry {
  ProviderHost host;
  std::string_view env_var;  // "MURMURPAD_GROQ_BASE_URL"
  std::string_view default_base_url;
};

std::span<const ProviderHostEntry> provider_host_table();
const ProviderHostEntry& provider_host_entry(ProviderHost host);

// The base URL to use now: the override from the environment when it is set and acceptable,
// else the default. An override is acceptable when it parses as an http or https URL, and uses
// https unless its host is this machine (localhost, 127.0.0.0/8, ::1). An unacceptable override
// is refused with a warning that names the variable, and the default is used. The environment
// is read on every call.
std::string provider_base_url(ProviderHost host);

}  // namespace murmurpad::net

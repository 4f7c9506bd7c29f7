/*
 * Decides which base URL a service is reached under: a fixed table gives each host its variable
 * and default, and provider_base_url lets the environment override that default. An override
 * passes through trimming, URL parsing and a scheme check in turn; the first check it fails logs a
 * warning and falls back to the default. The only state that changes is the set of warnings
 * already given, which is shared by all threads and guarded by a mutex.
 */
#include "net/provider_hosts.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "log/log.hpp"
#include "net/log_targets.hpp"
#include "net/url.hpp"
#include "os/env.hpp"

#ifndef MURMURPAD_UPDATE_MANIFEST_BASE_URL
// The guards let a build supply its own value on the compiler command line; the table below takes
// these macros as its defaults.
#define MURMURPAD_UPDATE_MANIFEST_BASE_URL ""
#endif
#ifndef MURMURPAD_GA4_BASE_URL
#define MURMURPAD_GA4_BASE_URL ""
#endif
#ifndef MURMURPAD_POSTHOG_BASE_URL
#define MURMURPAD_POSTHOG_BASE_URL ""
#endif
#ifndef MURMURPAD_UPDATE_MIRROR_BASE_URL
#define MURMURPAD_UPDATE_MIRROR_BASE_URL ""
#endif
#ifndef MURMURPAD_UPDATE_SECOND_MIRROR_BASE_URL
#define MURMURPAD_UPDATE_SECOND_MIRROR_BASE_URL ""
#endif
#ifndef MURMURPAD_UPDATE_RELEASES_API_BASE_URL
#define MURMURPAD_UPDATE_RELEASES_API_BASE_URL ""
#endif

namespace murmurpad::net {

namespace {

using enum ProviderHost;

// Rows are found by their host field, not by position, so their order is free. Defaults carry no
// trailing slash because they are returned as written, without the clean-up an override gets.
constexpr ProviderHostEntry kProviderHosts[] = {
    {groq, "MURMURPAD_GROQ_BASE_URL", "https://api.groq.com"},
    {mistral, "MURMURPAD_MISTRAL_BASE_URL", "https://api.mistral.ai"},
    {assemblyai, "MURMURPAD_ASSEMBLYAI_BASE_URL", "https://api.assemblyai.com"},
    {assemblyai_streaming, "MURMURPAD_ASSEMBLYAI_STREAMING_BASE_URL",
     "https://streaming.assemblyai.com"},
    {elevenlabs, "MURMURPAD_ELEVENLABS_BASE_URL", "https://api.elevenlabs.io"},
    {soniox, "MURMURPAD_SONIOX_BASE_URL", "https://api.soniox.com"},
    {soniox_realtime, "MURMURPAD_SONIOX_REALTIME_BASE_URL", "https://stt-rt.soniox.com"},
    {qwen_mainland, "MURMURPAD_QWEN_MAINLAND_BASE_URL", "https://dashscope.aliyuncs.com"},
    {qwen_international, "MURMURPAD_QWEN_INTERNATIONAL_BASE_URL",
     "https://dashscope-intl.aliyuncs.com"},
    {volcanoengine, "MURMURPAD_VOLCANOENGINE_BASE_URL", "https://openspeech.bytedance.com"},
    {openrouter, "MURMURPAD_OPENROUTER_BASE_URL", "https://openrouter.ai"},
    {openai, "MURMURPAD_OPENAI_BASE_URL", "https://api.openai.com"},
    {volcengine_ark, "MURMURPAD_VOLCENGINE_ARK_BASE_URL", "https://ark.cn-beijing.volces.com"},
    {deepseek, "MURMURPAD_DEEPSEEK_BASE_URL", "https://api.deepseek.com"},
    {kimi, "MURMURPAD_KIMI_BASE_URL", "https://api.moonshot.cn"},
    {cerebras, "MURMURPAD_CEREBRAS_BASE_URL", "https://api.cerebras.ai"},
    {gemini, "MURMURPAD_GEMINI_BASE_URL", "https://generativelanguage.googleapis.com"},
    {fireworks, "MURMURPAD_FIREWORKS_BASE_URL", "https://api.fireworks.ai"},
    {together, "MURMURPAD_TOGETHER_BASE_URL", "https://api.together.xyz"},
    {siliconflow, "MURMURPAD_SILICONFLOW_BASE_URL", "https://api.siliconflow.cn"},
    {nvidia, "MURMURPAD_NVIDIA_BASE_URL", "https://integrate.api.nvidia.com"},
    {ollama, "MURMURPAD_OLLAMA_BASE_URL", "http://localhost:11434"},
    {google_translate, "MURMURPAD_GOOGLE_TRANSLATE_BASE_URL", "https://translate.googleapis.com"},
    {local_translation, "MURMURPAD_LOCAL_TRANSLATION_BASE_URL", "http://localhost:5001"},
    {ga4, "MURMURPAD_GA4_BASE_URL", MURMURPAD_GA4_BASE_URL},
    {posthog, "MURMURPAD_POSTHOG_BASE_URL", MURMURPAD_POSTHOG_BASE_URL},
    {update_manifest, "MURMURPAD_UPDATE_MANIFEST_BASE_URL", MURMURPAD_UPDATE_MANIFEST_BASE_URL},
    {update_mirror, "MURMURPAD_UPDATE_MIRROR_BASE_URL", MURMURPAD_UPDATE_MIRROR_BASE_URL},
    {update_second_mirror, "MURMURPAD_UPDATE_SECOND_MIRROR_BASE_URL",
     MURMURPAD_UPDATE_SECOND_MIRROR_BASE_URL},
    {update_releases_api, "MURMURPAD_UPDATE_RELEASES_API_BASE_URL",
     MURMURPAD_UPDATE_RELEASES_API_BASE_URL},
};

// Returns a view into the argument, so the text passed in must outlive the result. Text made up of
// blanks alone gives an empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// One warning per variable and value, however often the URL is looked up.
void warn_once(std::string_view env_var, std::string_view value, std::string_view reason) {
  // Both statics live as long as the process, so a refused value is reported once per run, and a
  // different bad value for the same variable is reported again.
  static std::mutex mutex;
  static std::set<std::string> warned;
  {
    // The lock covers only the set and is released before logging, so other threads do not wait
    // for the log write.
    std::lock_guard lock(mutex);
    // insert reports false in second when the pair is already present, which makes the test and
    // the registration one step under the lock.
    if (!warned.insert(std::string(env_var) + "=" + std::string(value)).second) return;
  }
  // The value is not logged: a URL may carry user information.
  log::warn(kNetTarget, "Ignoring " + std::string(env_var) + ": " + std::string(reason) +
                            "; using the default base URL");
}

}  // namespace

std::span<const ProviderHostEntry> provider_host_table() {
  return kProviderHosts;
}

const ProviderHostEntry& provider_host_entry(ProviderHost host) {
  // The search result is dereferenced without a check, which relies on every ProviderHost having a
  // row: add the row together with a new enumerator. The reference points into the constant table
  // and stays valid for the whole run.
  return *std::ranges::find(kProviderHosts, host, &ProviderHostEntry::host);
}

std::string provider_base_url(ProviderHost host) {
  const ProviderHostEntry& entry = provider_host_entry(host);
  // env_var is a string_view, which does not promise a terminating null; the copy provides one for
  // c_str.
  const std::string name(entry.env_var);
  const auto raw = os::env_raw(name.c_str());
  // An unset variable and one holding only blanks both mean no override, so neither causes a
  // warning.
  if (!raw || trim(*raw).empty()) return std::string(entry.default_base_url);
  const auto value = os::env_utf8(name.c_str());
  if (!value) {
    // There is no decoded text here, so the raw bytes serve as the key for the warning.
    warn_once(entry.env_var, *raw, "the value is not valid UTF-8");
    return std::string(entry.default_base_url);
  }
  // base is a view into value, so value has to stay alive until the final copy. Every trailing
  // slash goes, not just one: an override ending in "/v1//" ends in "/v1", and a caller can append
  // a path that starts with a slash.
  std::string_view base = trim(*value);
  while (base.ends_with('/')) base.remove_suffix(1);
  const auto url = parse_url(base);
  if (!url || (url->scheme != "http" && url->scheme != "https")) {
    warn_once(entry.env_var, *value, "not an http or https URL");
    return std::string(entry.default_base_url);
  }
  // Plain http gets this far only for the scheme test to refuse it unless the host is loopback,
  // which keeps local servers usable without a certificate.
  if (url->scheme != "https" && !is_loopback_host(url->host)) {
    warn_once(entry.env_var, *value, "a host other than this machine must be reached over https");
    return std::string(entry.default_base_url);
  }
  // Returns the trimmed text itself rather than one rebuilt from the parsed URL, so a port or path
  // prefix stays as it was written.
  return std::string(base);
}

}  // namespace murmurpad::net

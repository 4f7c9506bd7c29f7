// Per-provider setting files "<provider>_<setting>.txt" in the settings directory (the API key,
// the model, and further values such as "language", "vocabulary", "base_url" and "region"), the
// fixed-name key files, and the check whether a provider has a usable key.
//
// Provider ids and setting names become part of a file name, so only lower-case ASCII letters,
// digits, '_' and '-' are accepted (every built-in provider id qualifies); anything else is
// refused before the settings directory is touched.
//
// Readers trim white space at both ends. Keys are never logged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

// Path of "<provider>_<setting>.txt" in the settings directory. Failures: the settings
// directory's error, or "Invalid provider id '<id>': ..." / "Invalid setting name '<name>': ...".
Result<std::filesystem::path> provider_config_file_path(std::string_view provider,
                                                        std::string_view setting);
// The same path, under the name the provider manager uses.
inline Result<std::filesystem::path> get_provider_setting_file_path(std::string_view provider,
                                                                    std::string_view setting) {
  return provider_config_file_path(provider, setting);
}

// The trimmed content, possibly empty. A missing file, or one that is not valid UTF-8:
// "<setting> file for <provider> does not exist"; other read failures:
// "Failed to read <setting> file: <cause>". The read's warning carries `span`.
Result<std::string> load_provider_setting(std::string_view provider, std::string_view setting,
                                          const log::SpanRef& span = nullptr);
Result<std::string> load_provider_model(std::string_view provider,
                                        const log::SpanRef& span = nullptr);

// The saved model, or `default_model` when the file is missing, unreadable as text or blank.
Result<std::string> read_provider_model(std::string_view provider, std::string_view default_model);

// The trimmed, non-empty key of "<provider>_api_key.txt". Failures:
// "<provider> API key file does not exist", "<provider> API key file is empty" (also for a file
// that is not valid UTF-8), "Failed to read <provider> API key file: <cause>". The read's warning
// carries `span`.
Result<std::string> read_provider_api_key(std::string_view provider,
                                          const log::SpanRef& span = nullptr);
// The fixed-name key files: "api_key.txt" (the Groq key of earlier versions, only read),
// "mistral_api_key.txt" and "volcanoengine_api_key.txt", with the same kinds of failure for
// "API key file", "Mistral API key file" and "Volcengine API key file".
Result<std::string> read_groq_api_key();
Result<std::string> read_mistral_api_key();
Result<std::string> read_volcano_engine_api_key();

// True when the provider's key file holds a key, or for groq, mistral, assemblyai and
// volcanoengine when their environment variables (GROQ_KEY, MISTRAL_KEY, ASSEMBLYAI_KEY, or both
// VOLCANO_APP_ID and VOLCANO_TOKEN) are set and not blank, or for groq when the legacy
// "api_key.txt" holds one. Never fails; only looks for a value, not at its form.
bool provider_has_api_key(std::string_view provider);

// Where provider_has_api_key found keys so far in this process, one entry per provider and
// source ("<provider>::<message>"), sorted. A diagnostic kept in memory; it never names a key.
std::vector<std::string> provider_key_check_notes();

// Writes the key exactly as given (no trimming, no newline) to "<provider>_api_key.txt",
// atomically and readable by the owner only. Failure: "Failed to write <provider> API key: ...".
Result<> save_provider_api_key_file(std::string_view provider, std::string_view key);

}  // namespace murmurpad::core

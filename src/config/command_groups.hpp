// The registration of each group of configuration commands, called by register_config_commands.
#pragma once

namespace murmurpad::config {

// The declarations follow the order of the calls in register_config_commands. A new group needs
// both a declaration here and a call there, or its commands stay unregistered.
void register_provider_commands();
void register_language_option_commands();
void register_api_key_commands();
void register_key_test_commands();
void register_onboarding_commands();
void register_local_model_commands();
void register_language_commands();
void register_word_list_commands();
void register_boolean_setting_commands();
// Also covers the commands for muting while dictating and for the cue sounds.
void register_autostart_commands();
void register_polishing_reader_commands();
void register_polishing_settings_commands();
void register_polishing_list_commands();
void register_polishing_provider_commands();
void register_model_list_commands();
void register_endpoint_test_commands();
void register_prompt_test_commands();

}  // namespace murmurpad::config

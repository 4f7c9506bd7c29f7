// What the current speech-to-text provider can do: its model ids, which of them stream in real
// time, and whether the configured model streams with the live state of the audio path.
#pragma once

namespace murmurpad::system {

void register_provider_diagnostics();

}  // namespace murmurpad::system

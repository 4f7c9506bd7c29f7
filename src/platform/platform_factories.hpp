// The platform service registry: one factory per platform interface, installed once per process
// by the platform layer at start-up. Until a table is installed, the fallback table answers:
// its services fail with "Platform not supported" texts or give neutral answers.
//
// Both tables are written once and then only read, from any thread. Services from the factories
// belong to their caller, except the AudioControl, which is shared.
#pragma once

#include <functional>
#include <memory>

#include "platform/audio_control.hpp"
#include "platform/platform_active_window.hpp"
#include "platform/platform_audio.hpp"
#include "platform/platform_permissions.hpp"
#include "platform/platform_screens.hpp"
#include "platform/platform_system_actions.hpp"
#include "platform/text_input.hpp"

namespace murmurpad::platform {

// Every factory must be set; each call makes a new service object.
struct PlatformFactories {
  std::function<std::unique_ptr<PlatformAudio>()> audio;
  std::function<std::unique_ptr<PlatformPermissions>()> permissions;
  std::function<std::unique_ptr<PlatformSystemActions>()> system_actions;
  std::function<std::unique_ptr<PlatformScreens>()> screens;
  std::function<std::unique_ptr<PlatformActiveWindow>()> active_window;
  std::function<std::shared_ptr<AudioControl>()> audio_control;
  std::function<std::unique_ptr<TextInput>()> text_input;
};

// Installs `table` when none is installed yet and answers true; otherwise the first table stays
// and this one is dropped.
bool register_platform_factories(PlatformFactories table);

// The installed table, else the fallback table (built on first use and then kept).
const PlatformFactories& platform_factories();

// The one PlatformAudio of the process for cue sounds, volume and mute, made on first use from
// the table in use then and kept until exit. Safe to use from several threads at once.
PlatformAudio& shared_platform_audio();

}  // namespace murmurpad::platform

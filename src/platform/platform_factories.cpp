#include "platform/platform_factories.hpp"

#include <utility>

#include "platform/fallback/fallback_factories.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::platform {
namespace {

runtime::SetOnce<PlatformFactories> registered_table;

}  // namespace

bool register_platform_factories(PlatformFactories table) {
  return registered_table.set(std::move(table));
}

const PlatformFactories& platform_factories() {
  if (const PlatformFactories* table = registered_table.get()) return *table;
  static const PlatformFactories fallback = fallback_platform_factories();
  return fallback;
}

PlatformAudio& shared_platform_audio() {
  // Never destroyed: tasks still playing cues while the process exits must not find it gone.
  static PlatformAudio* const audio = platform_factories().audio().release();
  return *audio;
}

}  // namespace murmurpad::platform

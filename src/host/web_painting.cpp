#include "host/web_painting.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace murmurpad::host {
namespace {

constexpr const char* kProcessorPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";

}  // namespace

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dri, error), end; !error && entry != end;
       entry.increment(error)) {
    if (std::string_view(entry->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

bool choose_web_painting(const std::filesystem::path& dri) {
  if (const char* chosen = std::getenv(kProcessorPainting); chosen != nullptr) {
    return std::string_view(chosen) == "1";
  }
  if (has_gpu_render_node(dri)) return false;
  ::setenv(kProcessorPainting, "1", 0);
  // Composited on the processor, the see-through bubble shows as a black shape and a page whose
  // window was never shown does not start: the pages are painted without compositing.
  ::setenv(kNoCompositing, "1", 0);
  return true;
}

}  // namespace murmurpad::host

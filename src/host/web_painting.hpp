// How the web views paint their layers. WebKit paints them through OpenGL; on a machine without a
// GPU, Mesa runs that OpenGL on the processor (llvmpipe), which costs every web process some 60 MB
// and paints no faster than WebKit's own processor painter. Where the machine offers no GPU render
// node, the layers are therefore painted on the processor, without compositing.
#pragma once

#include <filesystem>

namespace murmurpad::host {

// True when `dri` (the kernel's folder of graphics devices) holds a render node ("renderD…").
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 and WEBKIT_DISABLE_COMPOSITING_MODE=1 when there is no
// render node under `dri`; a value the user set is kept. Call first in main(), before any thread
// starts and before WebKit is used. Answers whether the layers are painted on the processor.
bool choose_web_painting(const std::filesystem::path& dri = "/dev/dri");

}  // namespace murmurpad::host

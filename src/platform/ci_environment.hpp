// The environment variable CI as the focus services read it: "1" or "true", exactly, means a
// build machine without anyone at the keyboard; focus is then never examined.
#pragma once

namespace murmurpad::platform {

bool ci_environment();

}  // namespace murmurpad::platform

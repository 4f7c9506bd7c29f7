// The recording that key tests send: 0.1 s of silence, 16 kHz mono 16-bit PCM, 3,244 bytes.
#pragma once

#include <string>

namespace murmurpad::providers {

std::string make_test_wav();

}  // namespace murmurpad::providers

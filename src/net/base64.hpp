// Standard Base64, as request bodies carry recordings and pictures.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::net {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

}  // namespace murmurpad::net

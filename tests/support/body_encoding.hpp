// Content codings for test servers: bodies compressed the way a service sends them.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::testing {

enum class BodyEncoding { identity, gzip, deflate, brotli, zstd };

// The Content-Encoding value: "gzip", "deflate", "br", "zstd"; empty for identity.
std::string_view content_encoding_name(BodyEncoding encoding);

// The body compressed with the coding; aborts the test run when the library fails.
std::string encode_body(std::string_view body, BodyEncoding encoding);

}  // namespace murmurpad::testing

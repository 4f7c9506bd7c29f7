#include "net/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace murmurpad::net {

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; recordings stay far below 1.5 GB, but encode in blocks
  // of whole triples anyway so no size can overflow it.
  constexpr std::size_t kBlock = 3 * (1 << 20);
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kBlock) {
    const std::size_t length = std::min(kBlock, bytes.size() - offset);
    written += static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + written),
        reinterpret_cast<const unsigned char*>(bytes.data() + offset), static_cast<int>(length)));
  }
  out.resize(written);
  return out;
}

}  // namespace murmurpad::net

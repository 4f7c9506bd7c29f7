// Checking a minisign signature (the format of the `minisign` tool) with libsodium: the key id
// of the signature must be the public key's, the Ed25519 signature must hold over the content
// ("Ed") or over its BLAKE2b-512 hash ("ED"), and the global signature over the signature and
// its trusted comment must hold too.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::updater {

struct MinisignKey {
  std::string key_id;      // 8 bytes
  std::string public_key;  // 32 bytes
};

// The key from the Base64 of a minisign public-key file (its comment line and its key line), or
// from the key line alone. Fails with "invalid public key: <why>".
Result<MinisignKey> parse_minisign_key(std::string_view base64_text);

// Fails with "signature ...: <why>" texts; success means `content` is what the key's owner signed.
Result<> verify_minisign(const MinisignKey& key, std::string_view content,
                         std::string_view signature_file);

}  // namespace murmurpad::updater

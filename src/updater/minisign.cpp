/*
 * Parses minisign public keys and checks signature files against them with libsodium. Both inputs
 * are split into non-empty lines and Base64-decoded to a fixed layout: a two-byte algorithm tag,
 * the key id, then the key or signature bytes. Verification goes from cheap to costly, from the
 * shape of the file through lengths, algorithm and key id to the two signatures, and the first
 * failed step ends it with its own message. The key passed in must come from parse_minisign_key,
 * which fixes the lengths of its fields.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <optional>
#include <vector>

namespace murmurpad::updater {
namespace {

constexpr std::size_t kKeyIdBytes = 8;

std::optional<std::string> base64_decode(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  // The output buffer is as long as the input, which is enough because four Base64 characters give
  // at most three bytes. White space is skipped; with no end pointer passed, any other character
  // outside the alphabet makes the call fail instead of ending the text early.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), " \r\n\t", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// Empty lines are dropped, so the indices used by the callers count non-empty lines only, and CRLF
// files split like LF files.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// libsodium takes no length for the signature or the key and reads 64 and 32 bytes, so callers
// must have checked both sizes before.
bool verified(std::string_view signature, std::string_view message, const std::string& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(),
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view base64_text) {
  if (sodium_init() < 0) return fail("invalid public key: the crypto library cannot start");
  std::optional<std::string> decoded = base64_decode(base64_text);
  if (!decoded) return fail("invalid public key: not Base64");
  // A whole key file: its last line is the key; a bare key line decodes to the key itself.
  std::optional<std::string> key_bytes = decoded;
  if (decoded->starts_with("untrusted comment:")) {
    const std::vector<std::string_view> lines = lines_of(*decoded);
    // A comment with no line after it leaves key_bytes unset, which the next check rejects.
    key_bytes = lines.size() >= 2 ? base64_decode(lines[1]) : std::nullopt;
  }
  // The expected size is 2 + 8 + 32 = 42 bytes; the substr offsets below rely on it.
  if (!key_bytes || key_bytes->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
      !key_bytes->starts_with("Ed")) {
    return fail("invalid public key: not an Ed25519 minisign key");
  }
  return MinisignKey{.key_id = key_bytes->substr(2, kKeyIdBytes),
                     .public_key = key_bytes->substr(2 + kKeyIdBytes)};
}

Result<> verify_minisign(const MinisignKey& key, std::string_view content,
                         std::string_view signature_file) {
  if (sodium_init() < 0) return fail("signature check failed: the crypto library cannot start");
  const std::vector<std::string_view> lines = lines_of(signature_file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrusted)) {
    return fail("signature is malformed: not a minisign signature file");
  }
  const std::optional<std::string> signature = base64_decode(lines[1]);
  const std::optional<std::string> global = base64_decode(lines[3]);
  if (!signature || signature->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return fail("signature is malformed: wrong lengths");
  }
  const std::string algorithm = signature->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return fail("signature is malformed: unknown algorithm");
  }
  if (signature->substr(2, kKeyIdBytes) != key.key_id) {
    return fail("signature was made with another key");
  }
  const std::string_view ed_signature = std::string_view(*signature).substr(2 + kKeyIdBytes);
  // Declared outside the branch because message may become a view of it and is read after the
  // branch.
  std::string hashed;
  std::string_view message = content;
  if (algorithm == "ED") {
    hashed.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(reinterpret_cast<unsigned char*>(hashed.data()), hashed.size(),
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    message = hashed;
  }
  if (!verified(ed_signature, message, key.public_key)) {
    return fail("signature does not match the content");
  }
  // The global signature covers the 64 raw signature bytes followed by the comment text without
  // its prefix. This ties the comment to this one signature, so a comment taken from another
  // signature file fails here.
  const std::string trusted =
      std::string(ed_signature) + std::string(lines[2].substr(kTrusted.size()));
  if (!verified(*global, trusted, key.public_key)) {
    return fail("signature's trusted comment does not match");
  }
  return {};
}

}  // namespace murmurpad::updater

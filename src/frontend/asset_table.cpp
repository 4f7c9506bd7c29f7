/*
 * Finds embedded files by key and unpacks them with brotli. AssetTable::get scans the entries for
 * an exact key and hands the stored stream to decode, which fills a buffer that grows as needed.
 * The free functions forward to the table from embedded_assets(). Nothing is cached, so each
 * successful lookup unpacks the file again.
 */
#include "frontend/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <string>

#include "log/log.hpp"

namespace murmurpad::frontend {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes one complete stream; nothing when it is damaged, truncated or followed by other bytes.
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Text files shrink to about a quarter; starting there saves most regrowth.
  out.resize(std::max<std::size_t>(stream.size() * 4, 4096));
  // These two live outside the loop because the decoder advances them: after the buffer grows,
  // decoding goes on where it stopped.
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  while (true) {
    // Both are worked out anew in each round, since resize may have moved the buffer.
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // A 3000-byte stream starts with room for 12000 bytes and goes to 24000 here; the bytes
      // already written are kept.
      out.resize(out.size() * 2);
      continue;
    }
    // An error, or input that ends before the stream does.
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  for (const EmbeddedAsset& asset : assets_) {
    if (asset.key != path) continue;
    // A failed decode ends the search. serve_asset sees the same empty result as for an unknown
    // key and tries its next candidate.
    auto bytes = decode(asset.data);
    if (!bytes)
      log::warn(kAssetsLogTarget, "Embedded asset " + std::string(path) + " does not decode");
    return bytes;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> get(std::string_view path) {
  return embedded_assets().get(path);
}

std::span<const ScriptHash> script_hashes() {
  return embedded_assets().script_hashes();
}

std::span<const ScriptHash> page_script_hashes(std::string_view path) {
  return embedded_assets().page_script_hashes(path);
}

}  // namespace murmurpad::frontend

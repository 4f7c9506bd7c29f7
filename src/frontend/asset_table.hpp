// The web front end stored inside the program: every built file compressed on its own, in one
// constant table keyed by the file's path, with the content-security hashes of its scripts.
//
// The table is generated at build time (tools/asset_table) from the front end in ui/; the program
// never reads front-end files from disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace murmurpad::frontend {

// The log target of the embedded assets and their lookups.
inline constexpr std::string_view kAssetsLogTarget = "murmurpad::frontend::assets";

struct EmbeddedAsset {
  std::string_view key;                // the file's path, starting with "/" ("/_app/version.json")
  std::span<const std::uint8_t> data;  // one complete brotli stream
};

// "'sha256-<standard Base64 of the digest>'": the hash of one script file, computed over its bytes
// with CR LF turned into LF.
struct ScriptHash {
  std::string_view value;
};

class AssetTable {
 public:
  constexpr AssetTable(std::span<const EmbeddedAsset> assets,
                       std::span<const ScriptHash> script_hashes)
      : assets_(assets), script_hashes_(script_hashes) {}

  // The decoded bytes of the entry whose key equals the path, in a new buffer; nothing when no
  // key matches or the stored stream does not decode (a warning names it). Safe from any thread.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

  // One hash per script file, in the order the build directory was walked.
  std::span<const ScriptHash> script_hashes() const { return script_hashes_; }
  // Hashes of a page's inline scripts: the pages have none.
  std::span<const ScriptHash> page_script_hashes(std::string_view /*path*/) const { return {}; }

  std::span<const EmbeddedAsset> assets() const { return assets_; }

 private:
  std::span<const EmbeddedAsset> assets_;
  std::span<const ScriptHash> script_hashes_;
};

// The table built into this program.
const AssetTable& embedded_assets();

// Shorthands over embedded_assets().
std::optional<std::vector<std::uint8_t>> get(std::string_view path);
std::span<const ScriptHash> script_hashes();
std::span<const ScriptHash> page_script_hashes(std::string_view path);

}  // namespace murmurpad::frontend

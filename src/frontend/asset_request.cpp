/*
 * Turns a request path into an embedded file and its MIME type. serve_asset drops one trailing
 * slash, percent-decodes the rest and looks up four candidate names in turn, stopping at the first
 * one the table yields. The type is then worked out from the key that was found and its bytes, not
 * from the requested path, so "/bubble" is typed as the ".html" file it resolves to. When all four
 * fail, the error is logged and returned.
 */
#include "frontend/asset_request.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "frontend/asset_table.hpp"
#include "log/log.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::frontend {
namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit; percent_decode relies on the negative
// value to leave such a "%" alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes the byte XX; a "%" not followed by two hex digits stays as it is. The bytes are
// then read as UTF-8 with invalid sequences replaced.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters, so "a%4" keeps its "%". Decoding happens once: "%2541"
    // gives "%41", because i has already passed the "%" made from "%25".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, the slash.
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return unicode::from_utf8_lossy(bytes);
}

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  // The size test comes first so that the subtraction cannot wrap around when the text is shorter
  // than the suffix.
  return text.size() >= suffix.size() &&
         unicode::ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
  // std::equal reads as many bytes as the magic has, so shorter data must be turned away first.
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 8> kPngMagic = {0x89, 'P',  'N',  'G',
                                                            '\r', '\n', 0x1a, '\n'};
  static constexpr std::array<std::uint8_t, 3> kJpegMagic = {0xff, 0xd8, 0xff};

  struct Kind {
    std::string_view suffix;
    std::string_view type;
  };
  static constexpr std::array<Kind, 14> kKinds = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};

  std::string_view type = "application/octet-stream";
  // Every suffix has its one dot at the front, so at most one of them matches and the table's
  // order does not matter.
  for (const Kind& kind : kKinds) {
    if (ends_with_ascii_ci(path, kind.suffix)) {
      type = kind.type;
      break;
    }
  }
  // Image names do not always tell the truth about their data (JPEG logos saved as ".png"):
  // the leading bytes decide between the two.
  if (type == "image/png" || type == "image/jpeg") {
    // Data that starts with neither magic, or is too short for it, keeps the type its name gave.
    if (starts_with_bytes(bytes, kJpegMagic)) type = "image/jpeg";
    if (starts_with_bytes(bytes, kPngMagic)) type = "image/png";
  }
  return std::string(type);
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  // Makes "/bubble/" try the same candidates as "/bubble", and turns "/" into the empty path.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::array<std::string, 4> candidates = {
      path,
      path + ".html",
      path + "/index.html",
      "index.html",
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string key = "/" + candidates[i];
    if (auto bytes = table.get(key)) {
      std::string type = content_type_for(key, *bytes);
      return ServedAsset{std::move(type), std::move(*bytes)};
    }
    // The last candidate has no successor to name; its failure is reported by the error below.
    if (i + 1 < candidates.size()) {
      log::debug(kAssetsLogTarget,
                 "Asset `" + path + "` not found; fallback to " + candidates[i + 1]);
    }
  }
  const std::string error = "Asset not found: " + path;
  log::error(kAssetsLogTarget, error);
  return fail(error);
}

Result<ServedAsset> serve_asset(std::string_view request_path) {
  return serve_asset(embedded_assets(), request_path);
}

}  // namespace murmurpad::frontend

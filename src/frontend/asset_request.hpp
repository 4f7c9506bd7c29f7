// Answers a request of the shell's URL scheme from the embedded front end: both windows use it.
//
// The request path (the URI's path, without query or fragment) is percent-decoded; an empty path
// is the page shell. The lookup tries, in order, the path, the path + ".html", the path +
// "/index.html" and last the shell "/index.html", so "/" and "/index.html" answer the main page,
// "/bubble" answers "/bubble.html", and any path that names no file answers the shell, where the
// client router takes over.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/asset_table.hpp"
#include "runtime/result.hpp"

namespace murmurpad::frontend {

struct ServedAsset {
  std::string content_type;  // a bare MIME type: "text/html", "text/javascript", "image/png", ...
  std::vector<std::uint8_t> bytes;
};

// Fails only when not even the shell can be answered: "Asset not found: <path>".
Result<ServedAsset> serve_asset(std::string_view request_path);
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// The MIME type of a file by its name, checked against its leading bytes for images: a JPEG image
// stored under a ".png" name is answered as "image/jpeg".
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace murmurpad::frontend

// Files dragged onto a window from other programs reach its page as paths. WebKitGTK hands a page
// dropped files as File objects without their paths, so the shell takes such drags itself: a drag
// from another program that offers "text/uri-list" sends the window's page
//
//   "drag-enter" {}                 when it first moves over the web view,
//   "drag-leave" {}                 when it leaves (GTK also sends this just before a drop),
//   "drop"       {"paths": [...]}   the local files of the dropped URIs, in their order.
//
// Drags inside the page itself, and drags without a URI list (text, images), stay WebKit's.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::host {

inline constexpr std::string_view kDragEnterEvent = "drag-enter";
inline constexpr std::string_view kDragLeaveEvent = "drag-leave";
inline constexpr std::string_view kDropEvent = "drop";

// Takes the file drags of `view` for the page of window `label`. Main thread.
void attach_file_drop(WebKitWebView* view, const std::string& label);

// The local paths of a URI list: "file:" URIs of this machine decoded to paths that are valid
// UTF-8; other URIs (other schemes, other hosts, ones that do not decode) are left out.
std::vector<std::string> dropped_paths(const char* const* uris);

// The payload of the "drop" event: {"paths": [...]}.
std::string drop_payload(const std::vector<std::string>& paths);

}  // namespace murmurpad::host

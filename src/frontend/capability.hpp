// The permission grant of the application's windows: which shell plug-in operations the pages of
// a window may call. The grant is resolved when the program is built, so at run time it is a
// fixed allow-list: one entry per operation, keyed "plugin:<module>|<op>" ("plugin:window|close"),
// each naming the window labels it is granted to. Whatever is not in the list is refused; nothing
// is denied explicitly.
//
// Both windows, "main" and "bubble", hold the same 154 operations. No operation of the clipboard,
// global-shortcut, OS-information or single-instance plug-ins is granted, of the process plug-in
// only restart, and of the file-system plug-in only reading. The back end's own named commands are
// outside the grant: every window may call them.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::frontend {

// One granted operation and the labels of the windows that may call it.
struct GrantEntry {
  std::string key;
  std::vector<std::string> windows;
};

class ResolvedGrant {
 public:
  explicit ResolvedGrant(std::vector<GrantEntry> entries);

  // True when `key` is granted to the window labelled `window` (labels compare exactly).
  bool is_granted(std::string_view window, std::string_view key) const;

  std::size_t size() const { return entries_.size(); }
  // Every granted key, in key order.
  std::vector<std::string> keys() const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> entries_;
};

// The window labels the application's capability names.
std::span<const std::string_view> granted_window_labels();

// The application's grant, built from the operation table.
ResolvedGrant build_resolved_grant();

// The application's grant, built once on first use; the shell checks every plug-in call here.
const ResolvedGrant& application_grant();
bool is_granted(std::string_view window, std::string_view key);

}  // namespace murmurpad::frontend

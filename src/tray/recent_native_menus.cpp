/*
 * Keeps the native menus in a short list, newest first, and moves a hit to the front, so that the
 * one dropped from the back is the one asked for longest ago.
 */
#include "tray/recent_native_menus.hpp"

#include <algorithm>

namespace murmurpad::tray {
namespace {

constexpr std::size_t kKeptMenus = 2;

}  // namespace

NativeMenuRef RecentNativeMenus::menu_for(const TrayMenu& menu, bool fresh, const Make& make) {
  const auto same = std::ranges::find(kept_, menu, &Kept::menu);
  if (same != kept_.end()) {
    // Moved out first, since the erase invalidates the iterator.
    Kept found = std::move(*same);
    kept_.erase(same);
    if (fresh) found.native = make(menu);
    kept_.push_front(std::move(found));
    return kept_.front().native;
  }
  kept_.push_front(Kept{.menu = menu, .native = make(menu)});
  if (kept_.size() > kKeptMenus) kept_.pop_back();
  return kept_.front().native;
}

}  // namespace murmurpad::tray

// The names of a table's empty entries, for the start-up checks that refuse a table of hooks or
// entry points with one left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::runtime {

class MissingNames {
 public:
  // Notes `name` when `entry` (a std::function, a pointer) is empty.
  template <class Entry>
  void check(std::string_view name, const Entry& entry) {
    if (!entry) names_.emplace_back(name);
  }
  void add(std::string name) { names_.push_back(std::move(name)); }
  std::vector<std::string> take() { return std::move(names_); }

 private:
  std::vector<std::string> names_;
};

// "<what> not installed: a, b" for the names given.
inline std::string not_installed_text(std::string_view what,
                                      const std::vector<std::string>& names) {
  std::string text = std::string(what) + " not installed: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text += ", ";
    text += names[i];
  }
  return text;
}

}  // namespace murmurpad::runtime

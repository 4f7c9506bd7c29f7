// styles.json in the styles directory: the whole list of styles, seeded with the built-ins and
// migrated on every load. A malformed or unreadable file is an error and is never replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "styles/style.hpp"
#include "styles/styles_error.hpp"

namespace murmurpad::styles {

std::filesystem::path styles_file_path(const std::filesystem::path& styles_dir);

// The list sorted by type and then by order (stable); writes the built-ins when the file is
// missing and saves migrations in file order.
StylesResult<std::vector<Style>> load_styles(const std::filesystem::path& styles_dir);

// The style with exactly this id; NotFound when the list has none.
StylesResult<Style> find_style_by_id(const std::filesystem::path& styles_dir,
                                     std::string_view style_id);

// load_styles, except that a missing file is seeded with `seed()` (in its order) instead of the
// built-in styles; the seeding runs under the file's lock, so it happens at most once.
StylesResult<std::vector<Style>> load_styles_seeded_with(
    const std::filesystem::path& styles_dir, const std::function<std::vector<Style>()>& seed);

// Replaces the file with the list in the given order.
StylesResult<> save_styles(const std::filesystem::path& styles_dir,
                           const std::vector<Style>& styles);

// Loads, hands the sorted list to `change` and saves what it leaves, all under the file's lock, so
// concurrent changes never lose each other. Nothing is saved when `change` fails. `change` must
// not call the styles storage itself (the lock is not re-entrant).
StylesResult<> update_styles(const std::filesystem::path& styles_dir,
                             const std::function<StylesResult<>(std::vector<Style>&)>& change);

}  // namespace murmurpad::styles

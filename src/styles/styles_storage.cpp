/*
 * Loads, repairs and saves the list of styles in styles.json. The public functions take the file's
 * lock and pass the work to the unlocked helpers, which must not lock again. A load first tries
 * the list kept from an earlier read, then the file, and saves the result at once when it had to
 * seed or migrate it. Each save drops the kept list, so a later load goes back to the file.
 */
#include "styles/styles_storage.hpp"

#include <algorithm>
#include <string>

#include "json/strict_reader.hpp"
#include "json/writer.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/example_source_text.hpp"
#include "styles/style_files.hpp"
#include "styles/styles_read_cache.hpp"
#include "unicode/text.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

// The kept list is dropped even when the write fails, so the next load relies on the file alone.
StylesResult<> save_unlocked(const fs::path& styles_dir, const std::vector<Style>& styles) {
  StylesResult<> written =
      write_style_file(styles_file_path(styles_dir), json::to_pretty(to_json(styles)));
  forget_kept_styles();
  return written;
}

// Reports a change only when the value differs, which keeps a load from rewriting the file when a
// migration yields the text already stored.
template <class T>
bool assign(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

// Applies the renames and the example-source repair; true when a field changed.
bool migrate(Style& style) {
  bool changed = false;
  // Only a built-in style that still has the old name is renamed; a name the user chose stays. The
  // new name no longer matches, so this happens once.
  if (style.is_builtin && style.id == "coding" && style.name == "Coding") {
    changed |= assign(style.name, std::string("Vibe Coding"));
  }
  if (style.is_builtin && style.id == "coding_docs" && style.name == "Docs") {
    changed |= assign(style.name, std::string("Spec-Driven"));
  }
  const std::string_view stored = unicode::trim(style.example_source_text);
  // Text equal to the derived form with `false` counts as never edited and is replaced by the form
  // with `true`. Any other text is kept.
  if (stored.empty() || stored == derive_example_source_text(style.example_text, false)) {
    changed |=
        assign(style.example_source_text, derive_example_source_text(style.example_text, true));
  }
  return changed;
}

// Sorts by type, then by `order`. The sort is stable, so styles of one type with orders 2, 1 and 1
// come out as 1, 1, 2 with the two equal ones in their file order.
void sort_styles(std::vector<Style>& styles) {
  std::stable_sort(styles.begin(), styles.end(), [](const Style& a, const Style& b) {
    if (a.type_id != b.type_id) return a.type_id < b.type_id;
    return a.order < b.order;
  });
}

StylesResult<std::vector<Style>> load_styles_unlocked(
    const fs::path& styles_dir, const std::function<std::vector<Style>()>& seed = builtin_styles) {
  const fs::path file = styles_file_path(styles_dir);
  // Taken before the read: a change made during it shows in the next load's stamp.
  const std::optional<FileStamp> stamp = file_stamp(file);
  if (stamp) {
    // A kept list is already migrated and sorted, so it skips all the steps below.
    if (std::optional<std::vector<Style>> kept = kept_styles(file, *stamp)) return std::move(*kept);
  }
  auto stored = read_style_record<std::vector<Style>>(file);
  // Whatever made the record unreadable, the error's kind is Io.
  if (!stored) return std::unexpected(StylesError::io(std::move(stored.error())));
  // Only a missing file is seeded. The seeds are saved and returned in the order `seed` gave them.
  if (!*stored) {
    std::vector<Style> seeded = seed();
    if (auto saved = save_unlocked(styles_dir, seeded); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
    return seeded;
  }
  std::vector<Style> styles = std::move(**stored);

  bool changed = false;
  for (Style& style : styles) changed |= migrate(style);
  const bool has_coding = std::any_of(
      styles.begin(), styles.end(), [](const Style& s) { return s.type_id == SceneType::Coding; });
  // The built-in coding styles come back whenever no coding style is left, so deleting the last
  // one does not survive the next load. Other types are not refilled.
  if (!has_coding) {
    for (Style& builtin : builtin_styles()) {
      if (builtin.type_id == SceneType::Coding) styles.push_back(std::move(builtin));
    }
    changed = true;
  }
  // Saved before sorting, so the file keeps its own order with any added styles at the end.
  if (changed) {
    if (auto saved = save_unlocked(styles_dir, styles); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  sort_styles(styles);
  // A migrated file was saved anew: the next load reads it again, and keeps that.
  if (stamp && !changed) keep_styles(file, *stamp, styles);
  return styles;
}

}  // namespace

fs::path styles_file_path(const fs::path& styles_dir) {
  return styles_dir / "styles.json";
}

StylesResult<std::vector<Style>> load_styles(const fs::path& styles_dir) {
  return with_style_file_lock(styles_file_path(styles_dir),
                              [&] { return load_styles_unlocked(styles_dir); });
}

StylesResult<std::vector<Style>> load_styles_seeded_with(
    const fs::path& styles_dir, const std::function<std::vector<Style>()>& seed) {
  return with_style_file_lock(styles_file_path(styles_dir),
                              [&] { return load_styles_unlocked(styles_dir, seed); });
}

// The lock covers only this write. A caller that loads, edits and then saves can overwrite a
// change made in between; update_styles holds the lock throughout.
StylesResult<> save_styles(const fs::path& styles_dir, const std::vector<Style>& styles) {
  return with_style_file_lock(styles_file_path(styles_dir),
                              [&] { return save_unlocked(styles_dir, styles); });
}

StylesResult<> update_styles(const fs::path& styles_dir,
                             const std::function<StylesResult<>(std::vector<Style>&)>& change) {
  return with_style_file_lock(styles_file_path(styles_dir), [&]() -> StylesResult<> {
    auto styles = load_styles_unlocked(styles_dir);
    if (!styles) return std::unexpected(std::move(styles.error()));
    // An error from `change` skips the save, but a seeding or migration done by the load above is
    // already in the file. `change` runs under the lock, so it must not call the locking functions
    // for styles.json.
    if (auto changed = change(*styles); !changed) return changed;
    return save_unlocked(styles_dir, *styles);
  });
}

StylesResult<Style> find_style_by_id(const std::filesystem::path& styles_dir,
                                     std::string_view style_id) {
  StylesResult<std::vector<Style>> styles = load_styles(styles_dir);
  if (!styles) return std::unexpected(std::move(styles.error()));
  for (Style& style : *styles) {
    // The list is this call's own copy, so the match can be moved out of it.
    if (style.id == style_id) return std::move(style);
  }
  return std::unexpected(StylesError::not_found(std::string(style_id)));
}

}  // namespace murmurpad::styles

// The style and the application type of the window the user dictates into, read from the
// user's styles in the data directory and the front window.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_dirs.hpp"
#include "core/style_mode.hpp"
#include "runtime/result.hpp"
#include "styles/scene_type.hpp"
#include "styles/style_matcher.hpp"

namespace murmurpad::styles {

// <data dir>/styles.
std::filesystem::path styles_directory(const core::HostDirs& hosts);

using FrontWindowProbe = std::function<Result<FrontWindow>()>;

// The style with this id among `styles`; null when none has it.
const Style* style_with_id(const std::vector<Style>& styles, std::string_view id);

// The style matched to the front window; when the window could not be read (logged as
// `probe_failure` followed by the error) or nothing matches, the first style of the "other"
// type. None when the styles, the types or the associations cannot be read.
std::optional<std::string> auto_match_style(const std::filesystem::path& styles_dir,
                                            const FrontWindowRead& window,
                                            std::string_view probe_failure);

// The style of a finished dictation, from one read of the styles file: none for the "none"
// choice, the chosen style when it exists, else the automatic match for the window.
std::optional<Style> resolve_style_for_result(const std::filesystem::path& styles_dir,
                                              const std::optional<core::StyleMode>& choice,
                                              const FrontWindowRead& window);

// The type whose built-in rules accept the window (types and rules in their order), else the
// one its desktop entry's categories give, else none.
std::optional<SceneType> builtin_scene_of_window(const FrontWindow& window);

}  // namespace murmurpad::styles

// The 14 styles a new installation starts with.
#pragma once

#include <vector>

#include "styles/style.hpp"

namespace murmurpad::styles {

// In table order: personal formal, casual, energetic; work formal, casual, excited; coding and
// coding_docs; email formal, casual, excited; other formal, casual, excited. Each carries the
// Chinese default prompt of its id and the emoji-free source text of its example.
std::vector<Style> builtin_styles();

}  // namespace murmurpad::styles

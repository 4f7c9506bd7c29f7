// The front end's style commands: styles, style modes, scene types with their applications and
// default styles, installed and discovered applications with their icons.
#pragma once

namespace murmurpad::styles {

// Registers the bodies of the 24 rows of the styles group; once, at start-up.
void register_style_commands();

}  // namespace murmurpad::styles

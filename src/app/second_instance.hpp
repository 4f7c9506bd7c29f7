// A second start of the program, handed to the running instance: the settings window comes
// forward and the pages hear of it.
#pragma once

namespace murmurpad::app {

void handle_second_instance();

}  // namespace murmurpad::app

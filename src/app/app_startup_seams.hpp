// The real subsystems behind start-up's seams, every one of them filled but the output's
// permissions tab, which shows a window: the application adds the toolkit's, the headless driver
// its own.
#pragma once

#include "app/startup/startup_seams.hpp"

namespace murmurpad::app {

StartupSeams app_startup_seams();

}  // namespace murmurpad::app

// The murmurpad executable.
#include "app/run_app.hpp"
#include "host/memory_pressure_monitor.hpp"
#include "host/toolkit_language.hpp"
#include "host/web_painting.hpp"
#include "platform/linux/x11/x11_init.hpp"

int main(int argc, char** argv) {
  // Before any thread starts: they set environment variables that WebKit reads.
  murmurpad::host::use_interface_language_for_toolkit();
  murmurpad::host::choose_web_painting();
  murmurpad::host::leave_out_memory_pressure_monitor();
  // Before GTK or any thread opens an X connection.
  murmurpad::platform::x11::init_x11_threads();
  murmurpad::app::run_app(argc, argv);
}

// The murmurpad executable.
#include "app/run_app.hpp"
#include "host/web_painting.hpp"
#include "platform/linux/x11/x11_init.hpp"

int main(int argc, char** argv) {
  // Before any thread starts: it may set an environment variable that WebKit reads.
  murmurpad::host::choose_web_painting();
  // Before GTK or any thread opens an X connection.
  murmurpad::platform::x11::init_x11_threads();
  murmurpad::app::run_app(argc, argv);
}

// The seat's clipboard through the data-control protocol of wlroots compositors
// (zwlr_data_control_manager_v1): a Wayland connection of our own, with no window, reads the
// clipboard and offers text on it whichever window has the focus. Through XWayland the
// compositor takes an X client's clipboard only while one of its windows has the focus, and
// the application's windows never take it for a dictation.
//
// A thread of its own answers the compositor: hands out the offered text when another client
// pastes it and hears of each new clipboard owner.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::platform::wayland {

class DataControlClipboard {
 public:
  virtual ~DataControlClipboard() = default;
  // The clipboard's text; fails when it holds none or its owner did not hand it out in time.
  virtual Result<std::string> read_text() = 0;
  // Makes `text` the clipboard's content, the compositor told when it returns. `handed_out` runs
  // each time a client fetches it, `replaced` once when another owner took the clipboard; both on
  // the clipboard's thread.
  virtual Result<> offer_text(std::string text, std::function<void()> handed_out,
                              std::function<void()> replaced) = 0;
};

// The process's clipboard connection, made on first use; fails with the reason (no Wayland
// display, no data control offered).
Result<std::shared_ptr<DataControlClipboard>> data_control_clipboard();

}  // namespace murmurpad::platform::wayland

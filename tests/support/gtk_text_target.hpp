// The GTK text target (gtk_text_target_main.cpp) as a child process of a desktop test: a window
// with a text view, an entry, a password entry and a button, driven over its standard streams.
// Texts are exchanged as they are; the hex encoding of the line protocol stays in here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace murmurpad::testing {

class GtkTextTarget {
 public:
  // Starts the target and waits until its window is mapped. Without `accessibility_bridge` it
  // runs with NO_AT_BRIDGE=1, so it stays off the accessibility bus.
  explicit GtkTextTarget(bool accessibility_bridge = true);
  ~GtkTextTarget();
  GtkTextTarget(const GtkTextTarget&) = delete;
  GtkTextTarget& operator=(const GtkTextTarget&) = delete;

  pid_t pid() const { return pid_; }

  // The answer line to a raw request, or nullopt when none came in time.
  std::optional<std::string> request(const std::string& line,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10));

  // "view", "entry", "password" or "button"; "nothing" leaves the window without a focused
  // widget.
  bool focus(const std::string& widget);
  bool set_text(const std::string& widget, const std::string& text);
  bool select(int from, int to);
  bool iconify();
  // Whether the window has the keyboard focus (the compositor's, not only GTK's).
  bool active();
  std::optional<std::string> text(const std::string& widget);
  // None when the clipboard holds no text.
  std::optional<std::string> clipboard();
  bool set_clipboard(const std::string& text);
  bool set_secret_clipboard(const std::string& text);
  bool set_clipboard_image(int width, int height);

 private:
  std::optional<std::string> next_line(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int to_target_ = -1;
  int from_target_ = -1;
  std::string buffer_;
};

}  // namespace murmurpad::testing

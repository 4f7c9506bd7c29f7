// Fatal stops. panic(text) runs the installed crash hook (crash capture installs one at start-up),
// writes the text to standard error and aborts the process. It never returns.
#pragma once

#include <functional>
#include <string_view>

namespace murmurpad {

[[noreturn]] void panic(std::string_view text);

// The hook receives the panic text and the name of the panicking thread ("main", a named thread,
// or "<unnamed>"). Installing a hook replaces the previous one; it must not throw.
using PanicHook = std::function<void(std::string_view text, std::string_view thread_name)>;
void set_panic_hook(PanicHook hook);

// Names the calling thread for panic and log records (also sets the OS thread name, cut to 15
// bytes). Threads that never call it report "<unnamed>"; the thread that runs main reports "main".
void set_current_thread_name(std::string_view name);
std::string_view current_thread_name();

}  // namespace murmurpad

// Fatal stops. panic(text) writes "thread '<name>' panicked: <text>" to standard error, runs the
// installed crash hook (crash capture installs one at start-up) and aborts the process. It never
// returns. A panic raised while the same thread is already panicking (for instance inside the
// hook) aborts at once.
#pragma once

#include <functional>
#include <source_location>
#include <string_view>

namespace murmurpad {

// `where` defaults to the caller's position, so crash reports can name the file and line.
[[noreturn]] void panic(std::string_view text,
                        std::source_location where = std::source_location::current());

// The hook receives the panic text and the name of the panicking thread ("main", a named thread,
// or "<unnamed>"). Installing a hook replaces the previous one; it must not throw.
using PanicHook = std::function<void(std::string_view text, std::string_view thread_name)>;
void set_panic_hook(PanicHook hook);
// Removes the installed hook and returns it (empty when none was installed), so a new hook can
// keep it and call it in turn.
PanicHook take_panic_hook();

// Where the panic in progress on the calling thread was raised. Meaningful inside the hook; on a
// thread that is not panicking it is a default-constructed location (empty file name, line 0).
std::source_location current_panic_location();

// Names the calling thread for panic and log records (also sets the OS thread name, cut to 15
// bytes). Threads that never call it report "<unnamed>"; the thread that runs main reports "main".
void set_current_thread_name(std::string_view name);
std::string_view current_thread_name();

}  // namespace murmurpad

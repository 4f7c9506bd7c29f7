/*
 * Stops the process on a fatal error: it records the location, prints the message, runs the
 * installed hook and aborts. The hook is process-wide under a mutex, while name, panic flag and
 * location are per thread, so the hook can query the panic that called it.
 */
#include "runtime/panic.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace murmurpad {
namespace {

// The OS keeps at most 15 bytes of a thread name (plus the terminator).
constexpr std::size_t kOsThreadNameBytes = 15;

std::mutex g_hook_mutex;
std::shared_ptr<const PanicHook> g_hook;

thread_local std::string t_thread_name;
thread_local bool t_named = false;
thread_local bool t_panicking = false;
thread_local std::source_location t_panic_location;

// On Linux the initial thread's id equals the process id.
bool on_main_thread() {
  return ::syscall(SYS_gettid) == ::getpid();
}

// Cuts to the OS limit without splitting a UTF-8 sequence.
std::string os_thread_name(std::string_view name) {
  if (name.size() <= kOsThreadNameBytes) return std::string(name);
  // Fourteen ASCII bytes and a two-byte character make 16 bytes: name[15] is a continuation byte,
  // so end drops to 14 and the whole character goes.
  std::size_t end = kOsThreadNameBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

// Returns shared ownership, so the hook runs without the mutex and survives being replaced
// meanwhile.
std::shared_ptr<const PanicHook> installed_hook() {
  std::lock_guard lock(g_hook_mutex);
  return g_hook;
}

}  // namespace

void panic(std::string_view text, std::source_location where) {
  if (t_panicking) std::abort();
  t_panicking = true;
  t_panic_location = where;

  const std::string_view name = current_thread_name();
  std::fprintf(stderr, "thread '%.*s' panicked: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(stderr);

  if (auto hook = installed_hook(); hook && *hook) {
    try {
      (*hook)(text, name);
    } catch (...) {
      // A hook must not throw; the process is going down either way.
    }
  }
  std::abort();
}

void set_panic_hook(PanicHook hook) {
  auto shared = std::make_shared<const PanicHook>(std::move(hook));
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(shared);
}

PanicHook take_panic_hook() {
  std::shared_ptr<const PanicHook> previous;
  {
    std::lock_guard lock(g_hook_mutex);
    previous.swap(g_hook);
  }
  // Copied, since a panicking thread may still be running the same hook object.
  return previous ? *previous : PanicHook();
}

std::source_location current_panic_location() {
  return t_panicking ? t_panic_location : std::source_location();
}

void set_current_thread_name(std::string_view name) {
  t_thread_name.assign(name);
  t_named = true;
  ::pthread_setname_np(::pthread_self(), os_thread_name(name).c_str());
}

std::string_view current_thread_name() {
  // The view points into thread-local storage, so it is good only until this thread renames itself
  // or exits.
  if (t_named) return t_thread_name;
  return on_main_thread() ? "main" : "<unnamed>";
}

}  // namespace murmurpad

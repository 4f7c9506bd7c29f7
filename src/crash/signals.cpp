#include "crash/signals.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "crash/report.hpp"

namespace murmurpad::crash {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAlternateStackBytes = 128 * 1024;
// The kernel keeps 15 bytes of a thread name and a terminator.
constexpr std::size_t kThreadNameBytes = 16;

// The name threads inherit from the main thread: a thread that still carries it was never
// named.
char g_inherited_thread_name[kThreadNameBytes] = {};

std::string_view signal_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "unknown signal";
  }
}

// The same names as the panic path, from the kernel's copy (which the runtime keeps in step).
std::string_view thread_name(char (&buffer)[kThreadNameBytes]) {
  if (::gettid() == ::getpid()) return "main";
  if (::prctl(PR_GET_NAME, buffer) != 0 || std::strcmp(buffer, g_inherited_thread_name) == 0) {
    return "<unnamed>";
  }
  return buffer;
}

// "Fatal signal SIGSEGV at address 0x7f...", with the address only for faults.
std::string_view describe_signal(int signal, const siginfo_t* info, char (&buffer)[96]) {
  std::size_t size = 0;
  auto put = [&](std::string_view text) {
    std::memcpy(buffer + size, text.data(), text.size());
    size += text.size();
  };
  put("Fatal signal ");
  put(signal_name(signal));
  if (signal != SIGABRT && info != nullptr) {
    put(" at address 0x");
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    char digits[2 * sizeof address];
    std::size_t start = sizeof digits;
    do {
      digits[--start] = "0123456789abcdef"[address & 0xF];
      address >>= 4;
    } while (address != 0);
    put({digits + start, sizeof digits - start});
  }
  return {buffer, size};
}

void say(std::string_view text) {
  static_cast<void>(::write(STDERR_FILENO, text.data(), text.size()));
}

// Ends the process by `signal` with its default action, from inside a handler of it. The default
// action is put back explicitly: a handler installed over ours (the web engine's JavaScriptCore
// takes SIGSEGV and SIGBUS and passes what it does not want on to us) keeps its own action, and
// raising with that in place would only bring the signal back to us, for ever. The signal is
// unblocked so that it ends the process here, whatever the handler in front of ours does after.
[[noreturn]] void end_by(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only_this, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void on_fatal_signal(int signal, siginfo_t* info, void*) {
  const CrashSite* site = installed_crash_site();
  if (site != nullptr && begin_crash_report()) {
    void* frames[kMaxBacktraceFrames];
    const int frame_count = capture_backtrace(frames, kMaxBacktraceFrames);
    char name[kThreadNameBytes] = {};
    char payload[96];
    const CrashEvent event{.thread = thread_name(name),
                           .payload = describe_signal(signal, info, payload),
                           .file = {},  // where a signal struck is unknown
                           .line = 0,
                           .time = crash_time_now(),
                           .frames = frames,
                           .frame_count = frame_count};
    const CrashLogResult result = write_crash_log(*site, event);
    if (result.written()) {
      say("Crash log written to ");
      say(result.path);
      say("\n");
    } else {
      say("Failed to write crash artifact\n");
    }
  }
  // A second entry (the signal came back, or struck another thread meanwhile) writes nothing and
  // ends the process too.
  end_by(signal);
}

void give_thread_an_alternate_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  // Kept for the life of the thread; the thread that installs crash capture is the main one.
  void* memory = ::mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAlternateStackBytes;
  if (::sigaltstack(&stack, nullptr) != 0) ::munmap(memory, kAlternateStackBytes);
}

void remember_inherited_thread_name() {
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  std::strncpy(g_inherited_thread_name, name.c_str(), kThreadNameBytes - 1);
}

}  // namespace

void install_fatal_signal_handlers() {
  remember_inherited_thread_name();
  give_thread_an_alternate_stack();
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigfillset(&action.sa_mask);
  for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace murmurpad::crash

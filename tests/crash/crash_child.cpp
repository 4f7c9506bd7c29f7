// A program that starts crash capture the way the application does and then fails the way its
// first argument names. The crash tests run it as a child process and read what it leaves.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "crash/capture.hpp"
#include "runtime/panic.hpp"

namespace {

using murmurpad::crash::BuildInfo;

const BuildInfo kBuild{.app_version = "1.8.7-test",
                       .git_commit = "0123456789ab",
                       .build_time_utc = "2026-01-31T12:00:00.000000+00:00",
                       .compiler_version = "g++ (test) 12",
                       .target_triple = "x86_64-linux-gnu"};

// The compiler cannot see that this stays -1, so the recursion below is not infinite to it.
volatile int g_stop_depth = -1;

[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == g_stop_depth) return frame[0];
  return recurse(depth + 1) + frame[0];
}

void write_to_read_only_page() {
  auto* page = static_cast<volatile int*>(
      ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  *page = 1;
}

template <class F>
void on_named_thread(const char* name, F work) {
  std::thread thread([name, work] {
    murmurpad::set_current_thread_name(name);
    work();
  });
  thread.join();
}

// A handler installed over crash capture's that hands every signal on to the one it replaced, as
// the web engine's JavaScriptCore does with SIGSEGV and SIGBUS for the faults it does not want.
struct sigaction g_replaced[NSIG];

void hand_on(int signal, siginfo_t* info, void* context) {
  g_replaced[signal].sa_sigaction(signal, info, context);
}

void chain_in_front(int signal) {
  struct sigaction action {};
  action.sa_sigaction = hand_on;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, &g_replaced[signal]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view scenario = argv[1];
  murmurpad::crash::start_crash_capture(kBuild);

  if (scenario == "start") return 0;
  if (scenario == "segv-write") write_to_read_only_page();
  if (scenario == "segv-on-worker") on_named_thread("audio-capture", write_to_read_only_page);
  if (scenario == "stack-overflow") std::printf("%d\n", recurse(0));
  if (scenario == "abort") std::abort();
  if (scenario == "segv-behind-a-chaining-handler") {
    chain_in_front(SIGSEGV);
    write_to_read_only_page();
  }
  if (scenario == "sigbus-sent-behind-a-chaining-handler") {
    chain_in_front(SIGBUS);
    ::kill(::getpid(), SIGBUS);
  }
  if (scenario == "worker-panic") {
    on_named_thread("transcription-worker", [] { murmurpad::panic("device lost"); });
  }
  if (scenario == "uncaught-exception") throw std::runtime_error("settings file vanished");
  if (scenario == "uncaught-int") throw 42;
  return 3;
}

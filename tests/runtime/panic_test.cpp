/*
 * Checks how a panic is reported and ends the process, and how threads are named, since the report
 * carries the thread's name. The panics run inside death tests, so the hooks they install belong
 * to the child process and the parent's hook slot stays empty for the other tests.
 */
#include "runtime/panic.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace murmurpad {
namespace {

class PanicDeathTest : public ::testing::Test {
 protected:
  // In this style the child runs the test binary afresh instead of continuing from a plain fork,
  // which matters where threads are involved, as in the test that starts a worker.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PanicDeathTest, PrintsTheThreadAndTextThenAborts) {
  EXPECT_EXIT(panic("settings unreadable"), ::testing::KilledBySignal(SIGABRT),
              "thread 'main' panicked: settings unreadable");
}

TEST_F(PanicDeathTest, TheHookSeesTextThreadAndLocation) {
  auto panic_on_named_thread = [] {
    set_panic_hook([](std::string_view text, std::string_view thread) {
      const auto where = current_panic_location();
      // A string_view need not end in a null character, so its length is passed as the precision.
      std::fprintf(stderr, "hook: %.*s on %.*s at %s:%u\n", static_cast<int>(text.size()),
                   text.data(), static_cast<int>(thread.size()), thread.data(), where.file_name(),
                   static_cast<unsigned>(where.line()));
    });
    std::thread worker([] {
      set_current_thread_name("capture");
      panic("device lost");
    });
    // Keeps the child in the statement until the worker's panic aborts the process; returning from
    // it would fail the death test.
    worker.join();
  };
  // The standard report comes before the hook's line. The source line is matched as any number, so
  // edits above do not break the test.
  EXPECT_EXIT(panic_on_named_thread(), ::testing::KilledBySignal(SIGABRT),
              "thread 'capture' panicked: device lost\nhook: device lost on capture at "
              "[^\n]*panic_test.cpp:[0-9]+\n");
}

TEST_F(PanicDeathTest, APanicInsideTheHookAbortsAtOnce) {
  auto panic_twice = [] {
    set_panic_hook([](std::string_view, std::string_view) {
      std::fprintf(stderr, "hook ran\n");
      panic("while panicking");
    });
    panic("first");
  };
  // Nothing may follow the hook's own line: neither a second report nor a second hook run.
  EXPECT_EXIT(panic_twice(), ::testing::KilledBySignal(SIGABRT),
              "thread 'main' panicked: first\nhook ran\n$");
}

TEST_F(PanicDeathTest, AHookCanKeepTheOneItReplacesAndCallItInTurn) {
  auto chain = [] {
    set_panic_hook(
        [](std::string_view, std::string_view) { std::fprintf(stderr, "first hook\n"); });
    // The argument is evaluated first: the old hook is taken out and captured before the new one
    // is installed. Hence the newest hook runs first and decides whether to call the older one.
    set_panic_hook([previous = take_panic_hook()](std::string_view text, std::string_view thread) {
      std::fprintf(stderr, "second hook\n");
      if (previous) previous(text, thread);
    });
    panic("chained");
  };
  EXPECT_EXIT(chain(), ::testing::KilledBySignal(SIGABRT),
              "panicked: chained\nsecond hook\nfirst hook\n$");
}

TEST(PanicHook, TakingWithoutAHookGivesNothing) {
  EXPECT_FALSE(take_panic_hook());
}

TEST(ThreadName, NamesAreKeptWholeButCutForTheSystem) {
  struct Case {
    std::string name;
    std::string system_name;
  };
  // "transcription-worker" has 20 bytes and is cut after the 15th, the "w". In the last case 14
  // letters plus a two-byte character make 16 bytes, so 14 remain.
  const Case cases[] = {
      {"capture", "capture"},
      {"transcription-worker", "transcription-w"},
      // "ö" would straddle the 15-byte limit, so it is left out whole.
      {"abcdefghijklmnö", "abcdefghijklmn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen;
    std::string system_seen;
    // A fresh thread for each case leaves the main thread's name alone, which another test expects
    // to be "main".
    std::thread thread([&] {
      set_current_thread_name(c.name);
      seen = current_thread_name();
      char buffer[64] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      system_seen = buffer;
    });
    thread.join();
    EXPECT_EQ(seen, c.name);
    EXPECT_EQ(system_seen, c.system_name);
  }
}

TEST(ThreadName, UnnamedThreadsAndTheMainThread) {
  EXPECT_EQ(current_thread_name(), "main");
  std::string seen;
  std::thread([&] { seen = current_thread_name(); }).join();
  EXPECT_EQ(seen, "<unnamed>");
}

}  // namespace
}  // namespace murmurpad

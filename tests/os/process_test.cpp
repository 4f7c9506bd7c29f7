#include "os/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_home.hpp"

namespace murmurpad::os {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::TempDir;

ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options = {}) {
  auto result = run_process(argv, options);
  EXPECT_TRUE(result) << result.error();
  return result ? *result : ProcessResult{};
}

ProcessOptions with_input(std::string input) {
  ProcessOptions options;
  options.stdin_data = std::move(input);
  return options;
}

ProcessOptions with_timeout(std::chrono::milliseconds timeout) {
  ProcessOptions options;
  options.timeout = timeout;
  return options;
}

ProcessResult sh(const std::string& script, const ProcessOptions& options = {}) {
  return run({"sh", "-c", script}, options);
}

TEST(Process, ExitCodesAndOutput) {
  const ProcessResult ok = run({"printf", "%s|%s", "two words", "$HOME;`x`"});
  EXPECT_TRUE(ok.success());
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.stdout_data, "two words|$HOME;`x`") << "arguments reach the child untouched";
  EXPECT_EQ(ok.stderr_data, "");

  const ProcessResult failed = sh("echo oops >&2; exit 3");
  EXPECT_FALSE(failed.success());
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.term_signal, std::nullopt);
  EXPECT_EQ(failed.stderr_data, "oops\n");
  EXPECT_FALSE(failed.timed_out);
}

TEST(Process, EndedBySignal) {
  const ProcessResult killed = sh("kill -TERM $$; sleep 5");
  EXPECT_EQ(killed.exit_code, std::nullopt);
  EXPECT_EQ(killed.term_signal, SIGTERM);
  EXPECT_FALSE(killed.success());
  EXPECT_FALSE(killed.timed_out);
}

TEST(Process, LargeOutputOnBothStreams) {
  // Standard error fills first: a reader that waited for the end of standard output before
  // touching standard error would deadlock here.
  const ProcessResult big =
      sh("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o; "
         "head -c 100000 /dev/zero | tr '\\0' E >&2");
  ASSERT_TRUE(big.success());
  EXPECT_EQ(big.stdout_data, std::string(3000000, 'o'));
  EXPECT_EQ(big.stderr_data, std::string(3000000, 'e') + std::string(100000, 'E'));
}

TEST(Process, StandardInput) {
  std::string input;
  for (int i = 0; input.size() < 4'000'000; ++i) input += std::to_string(i) + "\n";
  // cat writes back while we are still writing: both directions must flow at once.
  const ProcessResult echoed = run({"cat"}, with_input(input));
  ASSERT_TRUE(echoed.success());
  EXPECT_EQ(echoed.stdout_data.size(), input.size());
  EXPECT_TRUE(echoed.stdout_data == input);

  // Without input the child sees end of file at once.
  EXPECT_EQ(run({"wc", "-c"}).stdout_data, "0\n");

  // A child that never reads its input must not take us down with SIGPIPE.
  const ProcessResult ignored = sh("exec 0<&-; exit 4", with_input(input));
  EXPECT_EQ(ignored.exit_code, 4);
}

// True once the process is gone or only a zombie waiting for its parent.
bool has_ended(const std::string& pid) {
  const auto stat = murmurpad::testing::read_file("/proc/" + pid + "/stat");
  if (!stat) return true;
  const std::size_t paren = stat->rfind(')');
  return paren != std::string::npos && stat->substr(paren + 2, 1) == "Z";
}

TEST(Process, TimeoutKillsTheChildAndWhatItStarted) {
  TempDir dir;
  const std::string pid_file = (dir.path() / "background.pid").string();
  const auto start = std::chrono::steady_clock::now();
  // The background sleep keeps the output pipe open after sh itself is gone.
  const ProcessResult slow =
      sh("echo started; sleep 30 & echo $! > '" + pid_file + "'; sleep 30", with_timeout(300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(slow.term_signal, SIGKILL);
  EXPECT_EQ(slow.exit_code, std::nullopt);
  EXPECT_EQ(slow.stdout_data, "started\n");

  const auto background = murmurpad::testing::read_file(pid_file);
  ASSERT_TRUE(background && !background->empty());
  const std::string pid = background->substr(0, background->find('\n'));
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!has_ended(pid) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(has_ended(pid)) << "background process " << pid << " survived the timeout";

  // A child that closes its outputs and lingers is still held to the timeout.
  const ProcessResult quiet = sh("exec >&- 2>&-; sleep 30", with_timeout(300ms));
  EXPECT_TRUE(quiet.timed_out);
  EXPECT_EQ(quiet.term_signal, SIGKILL);

  const ProcessResult quick = run({"true"}, with_timeout(30s));
  EXPECT_FALSE(quick.timed_out);
  EXPECT_TRUE(quick.success());
}

TEST(Process, StartFailures) {
  auto missing = run_process({"murmurpad-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Failed to start murmurpad-no-such-program: No such file or directory");

  auto missing_path = run_process({"/nonexistent/tool", "-v"});
  ASSERT_FALSE(missing_path);
  EXPECT_EQ(missing_path.error(), "Failed to start /nonexistent/tool: No such file or directory");

  TempDir dir;
  murmurpad::testing::write_file(dir.path() / "not-executable", "#!/bin/sh\n");
  ::chmod((dir.path() / "not-executable").c_str(), 0644);
  auto denied = run_process({(dir.path() / "not-executable").string()});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(),
            "Failed to start " + (dir.path() / "not-executable").string() + ": Permission denied");

  ProcessOptions absent_dir;
  absent_dir.working_dir = dir.path() / "absent";
  auto bad_dir = run_process({"pwd"}, absent_dir);
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error(), "Failed to start pwd: No such file or directory");

  auto empty = run_process({});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("Failed to start "));
}

TEST(Process, EnvironmentAndWorkingDirectory) {
  TempDir dir;
  murmurpad::testing::ScopedEnv inherited("MURMURPAD_INHERITED", "from parent");
  murmurpad::testing::ScopedEnv removed("MURMURPAD_REMOVED", "should vanish");
  ProcessOptions options;
  options.working_dir = dir.path();
  options.env["MURMURPAD_SET"] = "new value";
  options.env["MURMURPAD_REMOVED"] = std::nullopt;
  const ProcessResult result =
      sh("pwd; echo \"$MURMURPAD_INHERITED|$MURMURPAD_SET|${MURMURPAD_REMOVED-unset}\"", options);
  EXPECT_EQ(result.stdout_data,
            std::filesystem::canonical(dir.path()).string() + "\nfrom parent|new value|unset\n");
}

TEST(Process, ProgramIsLookedUpInTheChildsPath) {
  TempDir dir;
  const auto tool = dir.path() / "murmurpad-helper";
  murmurpad::testing::write_file(tool, "#!/bin/sh\necho helper ran\n");
  ::chmod(tool.c_str(), 0755);
  ProcessOptions options;
  options.env["PATH"] = "/nonexistent:" + dir.path().string() + ":/usr/bin:/bin";
  EXPECT_EQ(run({"murmurpad-helper"}, options).stdout_data, "helper ran\n");
  EXPECT_FALSE(run_process({"murmurpad-helper"})) << "not on our own PATH";
}

TEST(Process, OtherDescriptorsAreNotInherited) {
  // A descriptor opened without O_CLOEXEC, as a library might leave one.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  const int high = ::dup2(fd, 97);
  ASSERT_EQ(high, 97);
  const ProcessResult result =
      sh("if [ -e /proc/self/fd/97 ]; then echo open; else echo closed; fi");
  ::close(fd);
  ::close(high);
  EXPECT_EQ(result.stdout_data, "closed\n");
}

TEST(Process, ChildStartsWithDefaultSignalHandling) {
  // Ignoring SIGPIPE and blocking SIGTERM here must not carry over to the child.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_pipe {};
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &term, &old_mask);
  const ProcessResult result = sh("kill -TERM $$; sleep 5");
  const ProcessResult pipe = sh("yes | head -c 1 >/dev/null; kill -PIPE $$; sleep 5");
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  EXPECT_EQ(result.term_signal, SIGTERM);
  EXPECT_EQ(pipe.term_signal, SIGPIPE);
}

}  // namespace
}  // namespace murmurpad::os

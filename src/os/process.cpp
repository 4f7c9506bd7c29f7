#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "os/unique_fd.hpp"

extern char** environ;

namespace murmurpad::os {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The search path execvp uses when PATH is unset.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

using Fd = UniqueFd;

struct Pipe {
  Fd read;
  Fd write;
};

Result<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The child's environment: ours with the overrides applied.
std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!options.env.contains(name)) env.emplace_back(text);
  }
  for (const auto& [name, value] : options.env) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

std::optional<std::string_view> env_value(const std::vector<std::string>& env,
                                          std::string_view name) {
  for (const auto& entry : env) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Resolves a program name without a slash against the PATH the child will get, as execvp
// would, so that an overridden PATH decides which program runs.
Result<std::string> resolve_program(const std::string& program,
                                    const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  const std::string_view path = env_value(env, "PATH").value_or(kDefaultPath);
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find(':', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view dir = path.substr(begin, end - begin);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / program;
    if (is_executable_file(candidate)) return candidate.string();
    begin = end + 1;
  }
  return fail(std::strerror(ENOENT));
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct Child {
  pid_t pid = -1;
  Fd stdin_write;
  Fd stdout_read;
  Fd stderr_read;
};

// Holds the spawn attributes and file actions for the duration of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int prepare(const Pipe& in, const Pipe& out, const Pipe& err,
              const std::optional<fs::path>& working_dir) {
    int rc = 0;
    const auto step = [&rc](int result) {
      if (rc == 0) rc = result;
    };
    step(posix_spawn_file_actions_adddup2(&actions_, in.read.get(), STDIN_FILENO));
    step(posix_spawn_file_actions_adddup2(&actions_, out.write.get(), STDOUT_FILENO));
    step(posix_spawn_file_actions_adddup2(&actions_, err.write.get(), STDERR_FILENO));
    // Descriptors other threads opened without O_CLOEXEC must not leak into the child.
    step(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));
    if (working_dir) step(posix_spawn_file_actions_addchdir_np(&actions_, working_dir->c_str()));

    // The child starts with no blocked signals and default dispositions, whatever this process
    // has set up, and leads its own process group so that a timeout can end all of it.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    step(posix_spawnattr_setsigmask(&attr_, &none));
    step(posix_spawnattr_setsigdefault(&attr_, &all));
    step(posix_spawnattr_setpgroup(&attr_, 0));
    step(posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP));
    return rc;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

Result<Child> spawn(const std::vector<std::string>& argv, const ProcessOptions& options) {
  std::vector<std::string> env = child_environment(options);
  auto program = resolve_program(argv[0], env);
  if (!program) return fail(program.error());

  auto in = make_pipe();
  auto out = make_pipe();
  auto err = make_pipe();
  if (!in) return fail(in.error());
  if (!out) return fail(out.error());
  if (!err) return fail(err.error());

  SpawnSetup setup;
  if (int rc = setup.prepare(*in, *out, *err, options.working_dir); rc != 0) {
    return fail(std::strerror(rc));
  }
  std::vector<std::string> args = argv;
  const std::vector<char*> c_args = c_strings(args);
  const std::vector<char*> c_env = c_strings(env);
  Child child;
  // glibc reports exec failures (missing file, no permission, bad directory) from here.
  if (int rc = ::posix_spawn(&child.pid, program->c_str(), setup.actions(), setup.attr(),
                             c_args.data(), c_env.data());
      rc != 0) {
    return fail(std::strerror(rc));
  }
  child.stdin_write = std::move(in->write);
  child.stdout_read = std::move(out->read);
  child.stderr_read = std::move(err->read);
  return child;
}

// Writing to a child that has stopped reading must end in EPIPE, not in a SIGPIPE that kills
// the whole application. The signal is blocked for this thread only and a pending one that our
// writes raised is taken back before unblocking.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigpending(&pending);
    owns_ = !sigismember(&old_, SIGPIPE) && !sigismember(&pending, SIGPIPE);
  }
  ~SigpipeBlock() {
    if (owns_) {
      const timespec zero{};
      while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool owns_ = false;
};

void read_some(Fd& fd, std::string& out) {
  std::array<char, 65536> buffer{};
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n > 0) {
    out.append(buffer.data(), static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd.reset();
  }
}

void write_some(Fd& fd, std::string_view& pending) {
  const ssize_t n = ::write(fd.get(), pending.data(), pending.size());
  if (n > 0) {
    pending.remove_prefix(static_cast<std::size_t>(n));
  } else if (errno != EINTR && errno != EAGAIN) {
    pending = {};  // the child closed its input; the rest is dropped
  }
  if (pending.empty()) fd.reset();
}

int poll_timeout_ms(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Feeds stdin and drains both outputs together, so that a child blocked on a full pipe can
// never wait for us while we wait for it. Returns false when the deadline passed first.
bool pump(Child& child, std::string_view input, std::string& out, std::string& err,
          std::optional<Clock::time_point> deadline) {
  if (input.empty()) {
    child.stdin_write.reset();
  } else {
    ::fcntl(child.stdin_write.get(), F_SETFL, O_NONBLOCK);
  }
  SigpipeBlock sigpipe;
  while (child.stdin_write.open() || child.stdout_read.open() || child.stderr_read.open()) {
    std::array<pollfd, 3> fds{};
    fds[0] = {child.stdin_write.get(), POLLOUT, 0};
    fds[1] = {child.stdout_read.get(), POLLIN, 0};
    fds[2] = {child.stderr_read.get(), POLLIN, 0};
    const int rc = ::poll(fds.data(), fds.size(), poll_timeout_ms(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) return false;
    if (rc < 0) break;
    if (fds[0].revents != 0) write_some(child.stdin_write, input);
    if (fds[1].revents != 0) read_some(child.stdout_read, out);
    if (fds[2].revents != 0) read_some(child.stderr_read, err);
  }
  return true;
}

struct Reaped {
  bool in_time = true;
  std::optional<int> status;  // unset when the child could not be waited for
};

// Reaps the child. With a deadline, a child that outlives its pipes is polled for, so that the
// timeout still applies to it.
Reaped reap(pid_t pid, std::optional<Clock::time_point> deadline) {
  int status = 0;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t rc = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
    if (rc == pid) return {true, status};
    if (rc < 0 && errno != EINTR) return {true, std::nullopt};
    if (rc == 0) {
      if (Clock::now() >= *deadline) return {false, std::nullopt};
      ::poll(nullptr, 0, static_cast<int>(pause.count()));
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
}

Reaped kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  Reaped reaped = reap(pid, std::nullopt);
  reaped.in_time = false;
  return reaped;
}

}  // namespace

Result<ProcessResult> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options) {
  if (argv.empty()) return fail("Failed to start : no program given");
  auto child = spawn(argv, options);
  if (!child) return fail("Failed to start " + argv[0] + ": " + child.error());

  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  ProcessResult result;
  const bool drained =
      pump(*child, options.stdin_data, result.stdout_data, result.stderr_data, deadline);
  Reaped reaped = drained ? reap(child->pid, deadline) : Reaped{false, std::nullopt};
  if (!reaped.in_time) reaped = kill_and_reap(child->pid);
  result.timed_out = !reaped.in_time;
  if (reaped.status && WIFEXITED(*reaped.status)) result.exit_code = WEXITSTATUS(*reaped.status);
  if (reaped.status && WIFSIGNALED(*reaped.status)) result.term_signal = WTERMSIG(*reaped.status);
  return result;
}

}  // namespace murmurpad::os

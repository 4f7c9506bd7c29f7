// A file-size limit (RLIMIT_FSIZE) on the test process and the children it starts while the
// object lives: writes beyond `bytes` fail with EFBIG, for root too, as they would on a full disk.
// SIGXFSZ is ignored here; a child started through os::run_process has its signals reset, so it
// is started through kIgnoringFileSizeSignal.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

namespace murmurpad::testing {

// The arguments of "/bin/sh" that run the program given after them with SIGXFSZ ignored.
inline const std::vector<std::string> kIgnoringFileSizeSignal = {"-c", "trap '' XFSZ; exec \"$0\""};

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_signal_)(int) = SIG_DFL;
};

}  // namespace murmurpad::testing

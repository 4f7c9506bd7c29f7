// The facts of one build that every crash log carries, and the start-up record logs.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::crash {

struct BuildInfo {
  std::string app_version;
  std::string git_commit;      // short hash, 12 hexadecimal digits
  std::string build_time_utc;  // RFC 3339
  std::string compiler_version;
  std::string target_triple;
};

// The key of the compiler's line: its short name joined to "_version".
#if defined(__clang__)
inline constexpr std::string_view kCompilerVersionKey = "clang_version";
#else
inline constexpr std::string_view kCompilerVersionKey = "gcc_version";
#endif

}  // namespace murmurpad::crash

// The leak suppressions the tests give the headless driver and the desktop programs: the
// allocations that fontconfig keeps once an SVG icon with text has been converted are not
// reported, a leak through our own code still is.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "os/process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_home.hpp"
#include "support/test_data.hpp"

namespace murmurpad::styles {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

// An icon of the tests' data folder whose text the SVG loader lays out through pango.
fs::path svg_with_text() {
  return fs::path(murmurpad::testing::kTestDataFolder) /
         "icons/hicolor/scalable/apps/fixture-code.svg";
}

// The probe's LeakSanitizer report under the given options.
std::string leak_report(const std::string& options) {
  os::ProcessOptions run;
  run.env["ASAN_OPTIONS"] = "detect_leaks=1";
  run.env["LSAN_OPTIONS"] = options;
  auto ran = os::run_process({murmurpad::testing::kIconLeakProbe, svg_with_text().string()}, run);
  EXPECT_TRUE(ran) << (ran ? "" : ran.error());
  if (!ran) return "";
  EXPECT_NE(ran->exit_code, std::optional<int>(0)) << "no leak reported:\n" << ran->stderr_data;
  return ran->stderr_data;
}

TEST(LeakOptions, TheToolkitsOneTimeAllocationsAreSuppressedAndOurOwnLeakIsReported) {
  if (!kLeakChecked) GTEST_SKIP() << "only a sanitizer build checks for leaks";
  murmurpad::testing::TempHome home;
  const std::string ours = "SUMMARY: AddressSanitizer: 48 byte(s) leaked in 1 allocation(s).";
  // Without suppressions the conversion's own allocations are reported beside ours: the probe
  // reaches them.
  const std::string unsuppressed = leak_report("");
  EXPECT_NE(unsuppressed.find("libfontconfig"), std::string::npos) << unsuppressed;
  EXPECT_EQ(unsuppressed.find(ours), std::string::npos) << unsuppressed;
  // With them, exactly our one leak is left, named by its function.
  const std::string suppressed = leak_report(murmurpad::testing::kDesktopLeakOptions);
  EXPECT_NE(suppressed.find(ours), std::string::npos) << suppressed;
  EXPECT_NE(suppressed.find("leak_of_our_own"), std::string::npos) << suppressed;
}

}  // namespace
}  // namespace murmurpad::styles

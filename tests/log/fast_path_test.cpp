// Records that the filter rejects must not allocate. This executable counts the allocations
// of the calling thread while a test arms the counter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "log/log.hpp"

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC cannot tell that these replace the global pair, so it sees malloc memory freed by delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace murmurpad::log {
namespace {

int allocations_of(const std::function<void()>& body) {
  allocations = 0;
  counting = true;
  body();
  counting = false;
  return allocations;
}

TEST(FastPathTest, RejectedRecordsDoNotAllocate) {
  set_filter(*Filter::parse("warn,murmurpad::audio=debug"));
  const std::string_view target = "murmurpad::net";
  // Below every directive: stopped by the level gate.
  EXPECT_EQ(allocations_of([&] { trace(target, "short"); }), 0);
  // Within the gate but refused by target matching.
  EXPECT_EQ(allocations_of([&] { debug(target, "short"); }), 0);
  EXPECT_EQ(allocations_of([&] { EXPECT_FALSE(enabled(Level::debug, target)); }), 0);

  // The counter does see the allocations of a record that is kept.
  ScopedCapture capture;
  EXPECT_GT(allocations_of([&] { trace(target, "short"); }), 0);
}

}  // namespace
}  // namespace murmurpad::log

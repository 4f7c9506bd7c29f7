/*
 * Checks the verdict for an address and whether it asks for a new window: load it in place, hand
 * it to an outside program, or refuse it. The verdict depends on scheme, host and that flag
 * together.
 */
#include "host/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace murmurpad::host {
namespace {

struct NavigationCase {
  const char* uri;
  bool new_window;
  NavigationVerdict verdict;
};

TEST(NavigationPolicyTest, OnlyTheAppOriginLoadsAndOnlyWebAndMailGoOutside) {
  using enum NavigationVerdict;
  const NavigationCase cases[] = {
      {"murmurpad://localhost/", false, kLoad},
      {"murmurpad://localhost/bubble?x=1#y", false, kLoad},
      {"MURMURPAD://localhost/settings", false, kLoad},
      {"murmurpad://localhost/", true, kRefuse},
      {"murmurpad://evil.example/", false, kRefuse},
      {"murmurpad:///etc/passwd", false, kRefuse},
      {"https://example.com/help", false, kOpenExternally},
      {"http://example.com/", true, kOpenExternally},
      {"HTTPS://example.com/", false, kOpenExternally},
      {"mailto:support@example.com", true, kOpenExternally},
      {"https:///no-host", false, kRefuse},
      {"file:///etc/passwd", false, kRefuse},
      {"javascript:alert(1)", false, kRefuse},
      {"data:text/html,<b>x</b>", false, kRefuse},
      {"about:blank", false, kRefuse},
      {"tel:+123", false, kRefuse},
      {"", false, kRefuse},
      {"not a uri", false, kRefuse},
  };
  for (const NavigationCase& c : cases) {
    EXPECT_EQ(navigation_verdict(c.uri, c.new_window), c.verdict)
        << c.uri << (c.new_window ? " (new window)" : "");
  }
}

}  // namespace
}  // namespace murmurpad::host

#include "telemetry/redaction.hpp"

#include <gtest/gtest.h>

namespace murmurpad::telemetry {
namespace {

TEST(Redaction, PlaceholdersReplaceWhatMayIdentifyTheUser) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"cannot open /tmp/rec_1.wav: denied", "cannot open [PATH]: denied"},
      {"bin at /usr/bin/x", "bin at /usr/bin/x"},
      {"see /etcetera", "see [PATH]"},
      {R"(at C:\Users\me\a.wav and \\server\share\x)", "at [PATH] and [PATH]"},
      {"connect 10.0.0.12:443 refused", "connect [IP]:443 refused"},
      {"mail me@example.com now", "mail [EMAIL] now"},
      {"key " + std::string(40, 'k') + " bad", "key [REDACTED] bad"},
      {"run " + std::string(31, 'k'), "run " + std::string(31, 'k')},
      {"/home/u/" + std::string(40, 't'), "[PATH]"},
      {std::string(32, 'a') + "@example.com", "[EMAIL]"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_sensitive_text(c.text), c.expected) << c.text;
  }
}

TEST(Redaction, KeepsAtMost200Characters) {
  std::string exact;
  for (int i = 0; i < 100; ++i) exact += "x ";
  EXPECT_EQ(redact_sensitive_text(exact), exact);
  EXPECT_EQ(redact_sensitive_text(exact + "y"), exact + "...");
  std::string han;
  for (int i = 0; i < 250; ++i) han += "汉";
  EXPECT_EQ(redact_sensitive_text(han), han.substr(0, 600) + "...");
}

}  // namespace
}  // namespace murmurpad::telemetry

#include "os/env.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace murmurpad::os {
namespace {

using murmurpad::testing::ScopedEnv;

TEST(Env, RawAndUtf8Values) {
  ScopedEnv unset("MURMURPAD_ENV_TEST", std::nullopt);
  EXPECT_EQ(env_raw("MURMURPAD_ENV_TEST"), std::nullopt);
  EXPECT_EQ(env_utf8("MURMURPAD_ENV_TEST"), std::nullopt);
  {
    ScopedEnv empty("MURMURPAD_ENV_TEST", "");
    EXPECT_EQ(env_raw("MURMURPAD_ENV_TEST"), "");
    EXPECT_EQ(env_utf8("MURMURPAD_ENV_TEST"), "");
  }
  {
    ScopedEnv text("MURMURPAD_ENV_TEST", "caf\xC3\xA9");
    EXPECT_EQ(env_utf8("MURMURPAD_ENV_TEST"), "caf\xC3\xA9");
  }
  {
    ScopedEnv latin1("MURMURPAD_ENV_TEST", "caf\xE9");
    EXPECT_EQ(env_raw("MURMURPAD_ENV_TEST"), "caf\xE9");
    EXPECT_EQ(env_utf8("MURMURPAD_ENV_TEST"), std::nullopt);
  }
}

}  // namespace
}  // namespace murmurpad::os

/*
 * Checks that the provider lookup starts at Groq in a fresh home and then follows each change made
 * through the global provider manager.
 */
#include "core/current_api_provider.hpp"

#include <gtest/gtest.h>

#include "core/provider_manager.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

TEST(CurrentApiProvider, FollowsTheProviderManager) {
  testing::TempHome home;
  // This test has selected nothing yet, so this is the starting value.
  EXPECT_EQ(get_api_provider_from_state_or_file().value(), ApiProvider::Groq);
  ASSERT_TRUE(global_provider_manager()->set_current_provider("soniox"));
  EXPECT_EQ(get_api_provider_from_state_or_file().value(), ApiProvider::Soniox);
  ASSERT_TRUE(global_provider_manager()->set_current_provider("volcanoengine"));
  EXPECT_EQ(get_api_provider_from_state_or_file().value(), ApiProvider::VolcanoEngine);
}

}  // namespace
}  // namespace murmurpad::core

// Start-up installs the process's one provider manager, so each of these tests needs a process
// of its own.
#include <gtest/gtest.h>

#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "provider_manager_fixture.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

using log::Level;
using testing::read_file;
using testing::write_file;

// The stored id is written before start-up, so reading "qwen" back shows that the installed
// manager has loaded its state, not merely been created.
TEST_F(ProviderManagerTest, StartUpInstallsTheLoadedManager) {
  write_file(current_file(), "qwen");
  log::ScopedCapture capture;

  initialize_provider_manager(host());

  EXPECT_EQ(current_provider_id(), "qwen");
  EXPECT_TRUE(global_provider_manager()->has_app_handle());
  EXPECT_FALSE(capture.contains(Level::warn, "Provider manager accessed before initialization"));
}

// The first use creates a manager without a host, and a later start-up neither replaces it nor
// gives it one.
TEST_F(ProviderManagerTest, UseBeforeStartUpKeepsTheDefaultManagerForGood) {
  write_file(current_file(), "qwen");
  log::ScopedCapture capture;

  const auto early = global_provider_manager();
  EXPECT_EQ(count_records(capture, Level::warn,
                          "Provider manager accessed before initialization, using default"),
            1u);
  // Without a host the switch stays in memory, so the file keeps its old text.
  ASSERT_TRUE(early->set_current_provider("mistral").has_value());
  EXPECT_EQ(read_file(current_file()), "qwen");

  initialize_provider_manager(host());

  EXPECT_EQ(global_provider_manager(), early);
  EXPECT_FALSE(early->has_app_handle());
  EXPECT_EQ(current_provider_id(), "mistral");
  // The count is still one: later uses of the same manager do not warn again.
  EXPECT_EQ(count_records(capture, Level::warn,
                          "Provider manager accessed before initialization, using default"),
            1u);
}

}  // namespace
}  // namespace murmurpad::core

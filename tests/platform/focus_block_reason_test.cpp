/*
 * Pins the string for each of four focus block reasons, so a changed spelling fails here before it
 * reaches a reader that compares the text.
 */
#include "platform/focus_block_reason.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace murmurpad::platform {
namespace {

TEST(FocusBlockReason, TextFormsAreTheOnesThePagesAndLogsUse) {
  const std::pair<FocusBlockReason, std::string_view> forms[] = {
      {FocusBlockReason::FocusLost, "focus_lost"},
      {FocusBlockReason::NotEditable, "not_editable"},
      {FocusBlockReason::SecureInput, "secure_input"},
      {FocusBlockReason::ImageNotSupported, "image_not_supported"},
  };
  for (const auto& [reason, text] : forms) EXPECT_EQ(focus_block_reason_name(reason), text);
}

}  // namespace
}  // namespace murmurpad::platform

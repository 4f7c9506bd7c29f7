// The notes of the key checks are kept once per process, so this test needs a process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/provider_files.hpp"
#include "log/log.hpp"
#include "provider_files_fixture.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

using testing::ScopedEnv;

TEST_F(ProviderFilesTest, KeyCheckNotesOnceWhereAKeyWasFoundAndNeverTheKey) {
  put("soniox_api_key.txt", "sk-secret-1");
  ScopedEnv groq("GROQ_KEY", "gsk-secret-2");
  log::ScopedCapture capture;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(provider_has_api_key("soniox"));
    EXPECT_TRUE(provider_has_api_key("groq"));
  }
  EXPECT_EQ(provider_key_check_notes(),
            (std::vector<std::string>{
                "groq::✅ [UNIFIED CHECK] Groq key found in env var",
                "soniox::✅ [UNIFIED CHECK] API key found for provider 'soniox' via unified system",
            }));
  for (const log::Record& record : capture.records()) {
    EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
  }
}

}  // namespace
}  // namespace murmurpad::core

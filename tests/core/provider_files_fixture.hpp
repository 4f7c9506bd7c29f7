// The fixture of the provider file tests.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_home.hpp"

namespace murmurpad::core {

inline constexpr const char* kKeyVariables[] = {
    "GROQ_KEY",         "MISTRAL_KEY",       "ASSEMBLYAI_KEY", "VOLCANO_APP_ID", "VOLCANO_TOKEN",
    "QWEN_ASR_API_KEY", "DASHSCOPE_API_KEY", "SONIOX_API_KEY", "ELEVEN_LABS_KEY"};

// A private HOME with none of the key variables of the surrounding environment.
class ProviderFilesTest : public ::testing::Test {
 protected:
  ProviderFilesTest() {
    for (const char* name : kKeyVariables) env_.emplace_back(name, std::nullopt);
    std::filesystem::create_directories(dir());
  }

  std::filesystem::path dir() const { return home_.data_dir(); }
  void put(const std::string& name, std::string_view bytes) {
    murmurpad::testing::write_file(dir() / name, bytes);
  }

  murmurpad::testing::TempHome home_;
  std::deque<murmurpad::testing::ScopedEnv> env_;
};

}  // namespace murmurpad::core

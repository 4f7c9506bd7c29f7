// The provider host table and its environment overrides.
#include "net/provider_hosts.hpp"

#include <gtest/gtest.h>

#include <set>

#include "log/log.hpp"
#include "net/url.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::net {
namespace {

using murmurpad::testing::ScopedEnv;

TEST(ProviderHosts, EveryEntryHasItsOwnVariableAndASecureOriginByDefault) {
  std::set<std::string_view> variables;
  std::set<ProviderHost> hosts;
  for (const auto& entry : provider_host_table()) {
    EXPECT_TRUE(hosts.insert(entry.host).second);
    EXPECT_TRUE(variables.insert(entry.env_var).second) << entry.env_var;
    EXPECT_TRUE(entry.env_var.starts_with("MURMURPAD_") && entry.env_var.ends_with("_BASE_URL"))
        << entry.env_var;
    if (entry.default_base_url.empty()) continue;  // configured by the build, or not at all
    const auto url = parse_url(entry.default_base_url);
    ASSERT_TRUE(url) << entry.default_base_url;
    EXPECT_FALSE(entry.default_base_url.ends_with('/')) << entry.default_base_url;
    EXPECT_TRUE(url->scheme == "https" || is_loopback_host(url->host)) << entry.default_base_url;
    EXPECT_EQ(&provider_host_entry(entry.host), &entry);
  }
  EXPECT_EQ(provider_base_url(ProviderHost::groq), "https://api.groq.com");
  EXPECT_EQ(provider_base_url(ProviderHost::qwen_international),
            "https://dashscope-intl.aliyuncs.com");
}

TEST(ProviderHosts, AnOverrideMustStayOnThisMachineOrUseHttps) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;
    bool warns;
  };
  const std::string fallback = "https://api.mistral.ai";
  const Case cases[] = {
      {std::nullopt, fallback, false},
      {"", fallback, false},
      {"   ", fallback, false},
      {"https://gateway.example.com/mistral/", "https://gateway.example.com/mistral", false},
      {" https://gateway.example.com ", "https://gateway.example.com", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", false},
      {"http://localhost:9/", "http://localhost:9", false},
      {"http://[::1]:7", "http://[::1]:7", false},
      {"http://api.example.com", fallback, true},
      {"http://user:hunter2@10.0.0.5:80", fallback, true},
      {"ftp://127.0.0.1/", fallback, true},
      {"not a url", fallback, true},
      {std::string("https://\xff\xfe.example"), fallback, true},
  };
  for (const auto& [value, expected, warns] : cases) {
    log::ScopedCapture capture;
    ScopedEnv env("MURMURPAD_MISTRAL_BASE_URL", value);
    EXPECT_EQ(provider_base_url(ProviderHost::mistral), expected) << value.value_or("<unset>");
    bool warned = false;
    for (const auto& record : capture.records()) {
      if (record.level != log::Level::warn) continue;
      warned = record.message.find("MURMURPAD_MISTRAL_BASE_URL") != std::string::npos;
      // The refused value is not repeated: it may carry user information.
      EXPECT_EQ(record.message.find("hunter2"), std::string::npos) << record.message;
    }
    EXPECT_EQ(warned, warns) << value.value_or("<unset>");
  }
}

}  // namespace
}  // namespace murmurpad::net

#include "app/startup/dotenv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "os/env.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

struct LineCase {
  const char* text;
  const char* name;  // nullptr: the line cannot be read
  const char* value;
};

TEST(DotenvParse, ReadsEachLineForm) {
  const LineCase cases[] = {
      {"KEY=value", "KEY", "value"},
      {"  KEY = value with spaces  ", "KEY", "value with spaces"},
      {"export KEY=1", "KEY", "1"},
      {"KEY=", "KEY", ""},
      {"KEY=a#b", "KEY", "a#b"},
      {"KEY=abc # comment", "KEY", "abc"},
      {"KEY='literal $HOME \\n'", "KEY", "literal $HOME \\n"},
      {"KEY=\"line\\nnext \\\"q\\\" \\$X\"", "KEY", "line\nnext \"q\" $X"},
      {"KEY=\"x\" # after", "KEY", "x"},
      {"dotted.name_2=v", "dotted.name_2", "v"},
      {"KEY=value\r", "KEY", "value"},
      {"KEY value", nullptr, nullptr},
      {"=value", nullptr, nullptr},
      {"1KEY=value", nullptr, nullptr},
      {"KEY=\"open", nullptr, nullptr},
      {"KEY='open", nullptr, nullptr},
      {"KEY=\"x\" tail", nullptr, nullptr},
      {"KEY=a\"b", nullptr, nullptr},
      {"KEY=\"\\q\"", nullptr, nullptr},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    const DotenvParse parse = parse_dotenv(c.text);
    if (c.name == nullptr) {
      EXPECT_TRUE(parse.entries.empty());
      EXPECT_EQ(parse.stopped_at_line, 1u);
    } else {
      EXPECT_THAT(parse.entries, ElementsAre(DotenvEntry{c.name, c.value}));
      EXPECT_FALSE(parse.stopped_at_line);
    }
  }
}

TEST(DotenvParse, StopsAtTheFirstUnreadableLine) {
  const DotenvParse parse = parse_dotenv("# comment\n\nA=1\nB=2\nnot a line\nC=3\n");
  EXPECT_THAT(parse.entries, ElementsAre(DotenvEntry{"A", "1"}, DotenvEntry{"B", "2"}));
  EXPECT_EQ(parse.stopped_at_line, 5u);
}

TEST(DotenvRedirect, NamesThatPointTheProgramElsewhere) {
  for (const char* name :
       {"MURMUR_PAD_TEST_CONFIG_DIR", "MURMURPAD_GROQ_BASE_URL", "MURMURPAD_EXTRA_CA_FILE",
        "VOLCANO_ENGINE_ENDPOINT_STANDARD", "VOLCANO_ENGINE_ENDPOINT_STANDARD_QUERY",
        "VOLCANO_ENGINE_RT_WS_URL", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR", "PATH",
        "LD_PRELOAD", "SSL_CERT_FILE", "HTTPS_PROXY", "https_proxy"}) {
    EXPECT_TRUE(is_redirecting_variable(name)) << name;
  }
  for (const char* name :
       {"GROQ_KEY", "SONIOX_API_KEY", "VOLCANO_APP_ID", "VOLCANO_TOKEN", "MURMURPAD_LOG_LEVEL",
        "MURMURPAD_QA_PANIC", "VOLCANO_ENGINE_FORCE_V1_BATCH"}) {
    EXPECT_FALSE(is_redirecting_variable(name)) << name;
  }
}

class DotenvLoad : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path nested() const { return dir.path() / "a" / "b"; }
  void SetUp() override { fs::create_directories(nested()); }
};

TEST_F(DotenvLoad, TakesTheNearestFileAndKeepsTheEnvironmentsValues) {
  ScopedEnv from_env("MP_DOTENV_TEST_SET", "from environment");
  ScopedEnv unset("MP_DOTENV_TEST_NEW", std::nullopt);
  write_file(dir.path() / ".env",
             "MP_DOTENV_TEST_NEW=from parent\n"
             "MP_DOTENV_TEST_SET=from file\n");
  // A directory named .env on the way is passed over.
  fs::create_directories(nested() / ".env");

  const DotenvOutcome outcome = load_dotenv(nested());
  EXPECT_EQ(outcome.file, dir.path() / ".env");
  EXPECT_THAT(outcome.applied, ElementsAre("MP_DOTENV_TEST_NEW"));
  EXPECT_EQ(os::env_raw("MP_DOTENV_TEST_NEW"), "from parent");
  EXPECT_EQ(os::env_raw("MP_DOTENV_TEST_SET"), "from environment");
}

TEST_F(DotenvLoad, AMalformedLineKeepsTheLinesBeforeIt) {
  ScopedEnv first("MP_DOTENV_TEST_A", std::nullopt);
  ScopedEnv second("MP_DOTENV_TEST_B", std::nullopt);
  ScopedEnv third("MP_DOTENV_TEST_C", std::nullopt);
  write_file(nested() / ".env",
             "MP_DOTENV_TEST_A=1\nMP_DOTENV_TEST_B=2\n!!!\nMP_DOTENV_TEST_C=3\n");
  load_dotenv(nested());
  EXPECT_EQ(os::env_raw("MP_DOTENV_TEST_A"), "1");
  EXPECT_EQ(os::env_raw("MP_DOTENV_TEST_B"), "2");
  EXPECT_FALSE(os::env_raw("MP_DOTENV_TEST_C"));
}

TEST_F(DotenvLoad, RedirectingVariablesAreLeftOutAndNamed) {
  ScopedEnv config("MURMUR_PAD_TEST_CONFIG_DIR", std::nullopt);
  ScopedEnv base_url("MURMURPAD_GROQ_BASE_URL", std::nullopt);
  ScopedEnv key("GROQ_KEY", std::nullopt);
  const std::string home = os::env_raw("HOME").value_or("");
  write_file(nested() / ".env",
             "MURMUR_PAD_TEST_CONFIG_DIR=/tmp/elsewhere\n"
             "GROQ_KEY=gsk_from_file\n"
             "MURMURPAD_GROQ_BASE_URL=http://attacker.example\n"
             "HOME=/tmp/elsewhere\n");
  const DotenvOutcome outcome = load_dotenv(nested());
  EXPECT_THAT(outcome.ignored,
              ElementsAre("MURMUR_PAD_TEST_CONFIG_DIR", "MURMURPAD_GROQ_BASE_URL", "HOME"));
  EXPECT_THAT(outcome.applied, ElementsAre("GROQ_KEY"));
  EXPECT_FALSE(os::env_raw("MURMUR_PAD_TEST_CONFIG_DIR"));
  EXPECT_FALSE(os::env_raw("MURMURPAD_GROQ_BASE_URL"));
  EXPECT_EQ(os::env_raw("HOME").value_or(""), home);
  EXPECT_EQ(os::env_raw("GROQ_KEY"), "gsk_from_file");
}

}  // namespace
}  // namespace murmurpad::app

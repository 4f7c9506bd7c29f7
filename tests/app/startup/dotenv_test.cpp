/*
 * Checks .env handling at three levels: text parsed into entries, the names that may be taken from
 * a file, and the load that finds a file and puts its values into the process environment. The
 * parser tests work on strings alone, while the load tests write real files under a temporary
 * directory and read the results back through os::env_raw. Those load tests share the process
 * environment, so each one sets or clears the variables it asserts on before calling load_dotenv.
 * A value already present wins over the file, and a key inherited from the shell would otherwise
 * change the outcome.
 */
#include "app/startup/dotenv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "os/env.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// One row of the table below: a single line of input and the one entry it must give. Where name is
// null, value is null too and is not looked at.
struct LineCase {
  const char* text;
  const char* name;  // nullptr: the line cannot be read
  const char* value;
};

TEST(DotenvParse, ReadsEachLineForm) {
  // The C++ escapes are resolved before the parser sees the text. In the single-quoted row it gets
  // a backslash and an n and must keep both, while in the double-quoted row the same pair must
  // become a real line feed.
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

TEST(DotenvParse, SkipsALeadingByteOrderMarkAndRefusesOverlongLinesAlone) {
  // The limit covers the whole line, name and equals sign included. Two characters plus
  // kLongestDotenvLine - 2 is exactly the limit and is accepted; the next string is one character
  // longer and is refused.
  const std::string longest = "A=" + std::string(kLongestDotenvLine - 2, 'a');
  const std::string too_long = "B=" + std::string(kLongestDotenvLine - 1, 'b');
  // The literal is split after the mark because a hex escape takes in every hex digit that
  // follows, and the F of FIRST is one.
  const DotenvParse parse =
      parse_dotenv("\xEF\xBB\xBF" "FIRST=1\n" + too_long + "\n" + longest + "\nLAST=2");
  EXPECT_THAT(parse.entries,
              ElementsAre(DotenvEntry{"FIRST", "1"}, DotenvEntry{"A", longest.substr(2)},
                          DotenvEntry{"LAST", "2"}));
  // Unlike a malformed line, an overlong one is only recorded by its number, and parsing goes on
  // to the lines after it.
  EXPECT_THAT(parse.refused_lines, ElementsAre(2u));
  EXPECT_FALSE(parse.stopped_at_line);
  // A mark anywhere else is no part of a name.
  EXPECT_EQ(parse_dotenv("A=1\n\xEF\xBB\xBF" "B=2\n").stopped_at_line, 2u);
}

TEST(DotenvNames, OnlyTheProviderKeysAndTheLogFilter) {
  for (const char* name :
       {"GROQ_KEY", "MISTRAL_KEY", "ASSEMBLYAI_KEY", "ELEVEN_LABS_KEY", "SONIOX_API_KEY",
        "QWEN_ASR_API_KEY", "DASHSCOPE_API_KEY", "VOLCANO_APP_ID", "VOLCANO_TOKEN",
        "MURMURPAD_LOG_LEVEL", "SPDLOG_LEVEL"}) {
    EXPECT_TRUE(is_dotenv_variable(name)) << name;
  }
  // The last three names show that the match is exact: a different case, a trailing underscore and
  // an empty name are all turned down.
  for (const char* name : {"MURMUR_PAD_TEST_CONFIG_DIR",
                           "MURMURPAD_GROQ_BASE_URL",
                           "MURMURPAD_EXTRA_CA_FILE",
                           "VOLCANO_ENGINE_ENDPOINT_STANDARD",
                           "VOLCANO_ENGINE_RT_WS_URL",
                           "HOME",
                           "XDG_DATA_HOME",
                           "TMPDIR",
                           "PATH",
                           "LD_PRELOAD",
                           "SSL_CERT_FILE",
                           "HTTPS_PROXY",
                           "SSLKEYLOGFILE",
                           "OPENSSL_CONF",
                           "GIO_EXTRA_MODULES",
                           "GTK_MODULES",
                           "PULSE_SERVER",
                           "MURMURPAD_QA_PANIC",
                           "groq_key",
                           "GROQ_KEY_",
                           ""}) {
    EXPECT_FALSE(is_dotenv_variable(name)) << name;
  }
}

// Gives each test a fresh directory holding a/b. Loads start in b, so a test can place its file
// there or in a directory above.
class DotenvLoad : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path nested() const { return dir.path() / "a" / "b"; }
  void SetUp() override { fs::create_directories(nested()); }
};

TEST_F(DotenvLoad, TakesTheNearestFileAndKeepsTheEnvironmentsValues) {
  ScopedEnv from_env("MISTRAL_KEY", "from environment");
  ScopedEnv unset("GROQ_KEY", std::nullopt);
  write_file(dir.path() / ".env",
             "GROQ_KEY=from parent\n"
             "MISTRAL_KEY=from file\n");
  // A directory named .env on the way is passed over.
  fs::create_directories(nested() / ".env");

  // The search starts in a/b and climbs through a, which has no .env, to the file at the top.
  const DotenvOutcome outcome = load_dotenv(nested());
  EXPECT_EQ(outcome.file, dir.path() / ".env");
  // Only variables the load really set are listed, so MISTRAL_KEY is missing although the file
  // names it.
  EXPECT_THAT(outcome.applied, ElementsAre("GROQ_KEY"));
  EXPECT_EQ(os::env_raw("GROQ_KEY"), "from parent");
  EXPECT_EQ(os::env_raw("MISTRAL_KEY"), "from environment");
}

// A file far larger than any .env is not read at all.
TEST_F(DotenvLoad, AFileTooLargeIsNotRead) {
  ScopedEnv unset("GROQ_KEY", std::nullopt);
  const fs::path file = nested() / ".env";
  write_file(file, "GROQ_KEY=1\n");
  // Extends the file to 6 GiB without writing the data, which takes almost no disk space where
  // sparse files are supported. The LL suffix matters, since 6 << 30 overflows a 32-bit int.
  ASSERT_EQ(::truncate(file.c_str(), 6LL << 30), 0);
  const DotenvOutcome outcome = load_dotenv(nested());
  // The file found is still reported when it is refused for its size, with the reason in unread.
  // Its first line is a valid assignment, so GROQ_KEY staying unset shows that the content was not
  // used.
  EXPECT_EQ(outcome.file, file);
  EXPECT_THAT(outcome.unread, ::testing::StartsWith("larger than"));
  EXPECT_FALSE(os::env_raw("GROQ_KEY"));
}

TEST_F(DotenvLoad, AMalformedLineKeepsTheLinesBeforeIt) {
  ScopedEnv first("GROQ_KEY", std::nullopt);
  ScopedEnv second("MISTRAL_KEY", std::nullopt);
  // SONIOX_API_KEY is a name the loader accepts, so its absence afterwards comes from the
  // malformed line before it and not from the name filter.
  ScopedEnv third("SONIOX_API_KEY", std::nullopt);
  write_file(nested() / ".env", "GROQ_KEY=1\nMISTRAL_KEY=2\n!!!\nSONIOX_API_KEY=3\n");
  load_dotenv(nested());
  EXPECT_EQ(os::env_raw("GROQ_KEY"), "1");
  EXPECT_EQ(os::env_raw("MISTRAL_KEY"), "2");
  EXPECT_FALSE(os::env_raw("SONIOX_API_KEY"));
}

TEST_F(DotenvLoad, EveryOtherVariableIsLeftOutAndNamed) {
  const char* const others[] = {"MURMUR_PAD_TEST_CONFIG_DIR",
                                "MURMURPAD_GROQ_BASE_URL",
                                "SSLKEYLOGFILE",
                                "OPENSSL_CONF",
                                "GIO_EXTRA_MODULES",
                                "GTK_MODULES",
                                "PULSE_SERVER",
                                "MURMURPAD_QA_PANIC"};
  // The guards have to last until the end of the test, beyond the loop that makes them. Holding
  // them by pointer keeps each one in place while the vector grows.
  std::vector<std::unique_ptr<ScopedEnv>> unset;
  for (const char* name : others) unset.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  ScopedEnv key("GROQ_KEY", std::nullopt);
  ScopedEnv filter("MURMURPAD_LOG_LEVEL", std::nullopt);
  // HOME is not cleared as the others are, so its value is remembered to show that the load leaves
  // it alone.
  const std::string home = os::env_raw("HOME").value_or("");
  std::string file = "HOME=/tmp/elsewhere\nGROQ_KEY=gsk_from_file\nMURMURPAD_LOG_LEVEL=debug\n";
  for (const char* name : others) file += std::string(name) + "=/tmp/elsewhere/x\n";
  write_file(nested() / ".env", file);

  const DotenvOutcome outcome = load_dotenv(nested());
  // Ignored names are expected in file order, HOME first and then the others as listed.
  std::vector<std::string> expected = {"HOME"};
  expected.insert(expected.end(), std::begin(others), std::end(others));
  EXPECT_EQ(outcome.ignored, expected);
  EXPECT_THAT(outcome.applied, ElementsAre("GROQ_KEY", "MURMURPAD_LOG_LEVEL"));
  for (const char* name : others) EXPECT_FALSE(os::env_raw(name)) << name;
  EXPECT_EQ(os::env_raw("HOME").value_or(""), home);
  EXPECT_EQ(os::env_raw("GROQ_KEY"), "gsk_from_file");
}

}  // namespace
}  // namespace murmurpad::app

/*
 * Exercises the small text files that hold provider keys and settings, named provider, underscore,
 * setting, ".txt" in the settings directory. The tests put raw bytes there with the fixture's
 * put(), call the readers or the key writer, and compare the result, its error text or the bytes
 * left on disk. The main distinction throughout is between a missing, a blank, an undecodable and
 * an unreadable file, since keys, settings and models each treat these differently. The fixture
 * clears the key variables first, so that keys in the surrounding environment cannot change a
 * result.
 */
#include "core/provider_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result_text.hpp"
#include "log/log.hpp"
#include "provider_files_fixture.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using testing::error_text;
using testing::read_file;
using testing::result_text;
using testing::ScopedEnv;
using testing::TempHome;
using testing::value_text;
using testing::write_file;

// Gives the mode without the file type bits, so it compares directly with 0600. A failed stat
// gives 0, which makes a missing file fail such a comparison instead of stopping the test.
mode_t permission_bits(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The error of a failed operation begins with the prefix (the rest is the system's cause).
template <class T>
void expect_failure_starting(const Result<T>& result, const std::string& prefix) {
  // A fatal ASSERT only leaves this helper, and the calling test goes on. It is needed here
  // because the next line reads error(), which exists only on a failed result.
  ASSERT_FALSE(result.has_value()) << "expected a failure starting with: " << prefix;
  EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
}

// None of these files exists: the path is worked out from the two names alone. The last pair shows
// that a hyphen and a digit are allowed in an id.
TEST_F(ProviderFilesTest, PathIsProviderUnderscoreSettingInTheSettingsDirectory) {
  EXPECT_EQ(result_text(provider_config_file_path("qwen", "base_url")),
            value_text(dir() / "qwen_base_url.txt"));
  EXPECT_EQ(result_text(get_provider_setting_file_path("local", "model")),
            value_text(dir() / "local_model.txt"));
  EXPECT_EQ(result_text(provider_config_file_path("my-provider2", "api_key")),
            value_text(dir() / "my-provider2_api_key.txt"));
}

TEST_F(ProviderFilesTest, RefusesIdsThatCouldLeaveTheSettingsDirectory) {
  struct Case {
    std::string provider;
    std::string setting;
    std::string error_start;
  };
  // Each row breaks one name and leaves the other valid, so the error shows which one was refused.
  // The length 6 given with "groq\0x" keeps the NUL inside the string; without it the id would end
  // at "groq" and be valid. Ids and setting names may have 64 characters, so 65 is the first
  // length refused, and that message gives the length instead of repeating the name.
  const Case cases[] = {
      {"../evil", "api_key", "Invalid provider id '../evil': "},
      {"..", "api_key", "Invalid provider id '..': "},
      {"a/b", "model", "Invalid provider id 'a/b': "},
      {"/etc/x", "model", "Invalid provider id '/etc/x': "},
      {"", "model", "Invalid provider id '': "},
      {"Groq", "api_key", "Invalid provider id 'Groq': "},
      {"groq.old", "api_key", "Invalid provider id 'groq.old': "},
      {std::string("groq\0x", 6), "api_key", "Invalid provider id '"},
      {"groq", "../../x", "Invalid setting name '../../x': "},
      {"groq", "", "Invalid setting name '': "},
      {"groq", "Model", "Invalid setting name 'Model': "},
      {"groq", "model.txt", "Invalid setting name 'model.txt': "},
      // Longer ones would give names beyond what a file system takes.
      {std::string(65, 'a'), "api_key",
       "Invalid provider id: 65 characters, at most 64 are allowed"},
      {"groq", std::string(300, 'm'),
       "Invalid setting name: 300 characters, at most 64 are allowed"},
  };
  // A key one level up, where "../evil" would lead.
  const fs::path planted = dir().parent_path() / "evil_api_key.txt";
  // "../evil" joined with "_api_key.txt" leads exactly here. With the file in place, a reader that
  // followed the id would succeed with "planted" and a writer would overwrite it, so both would be
  // noticed.
  write_file(planted, "planted");
  for (const Case& c : cases) {
    SCOPED_TRACE("provider '" + c.provider + "', setting '" + c.setting + "'");
    expect_failure_starting(provider_config_file_path(c.provider, c.setting), c.error_start);
    expect_failure_starting(load_provider_setting(c.provider, c.setting), c.error_start);
    // These functions take no setting name, so they are called only for the rows with a bad
    // provider id.
    if (c.error_start.starts_with("Invalid provider id")) {
      expect_failure_starting(save_provider_api_key_file(c.provider, "secret"), c.error_start);
      expect_failure_starting(read_provider_api_key(c.provider), c.error_start);
      // The answer is a plain bool, so a refused id looks the same as a provider without a key.
      EXPECT_FALSE(provider_has_api_key(c.provider));
    }
  }
  EXPECT_EQ(read_file(planted), "planted");
  // Nothing was written anywhere under HOME.
  for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
    if (entry.path() == planted) continue;
    EXPECT_EQ(entry.path().filename().string().find("api_key"), std::string::npos) << entry.path();
  }
}

// Trimming happens on reading only; the reader must not write the trimmed text back.
TEST_F(ProviderFilesTest, ProviderKeyIsTrimmedAndTheFileLeftAsItIs) {
  put("soniox_api_key.txt", "  \tsk-123 \n");
  EXPECT_EQ(result_text(read_provider_api_key("soniox")), value_text(std::string("sk-123")));
  EXPECT_EQ(read_file(dir() / "soniox_api_key.txt"), "  \tsk-123 \n");
}

TEST_F(ProviderFilesTest, KeyReadersReportMissingBlankAndUnreadableFiles) {
  struct Reader {
    std::string file;
    std::string what;
    std::function<Result<std::string>()> read;
  };
  // The first two readers both concern Groq but use different files. When the second one starts,
  // groq_api_key.txt still holds the key its predecessor wrote last, so reporting api_key.txt as
  // missing proves that it does not look there.
  const Reader readers[] = {
      {"groq_api_key.txt", "groq API key file", [] { return read_provider_api_key("groq"); }},
      {"api_key.txt", "API key file", [] { return read_groq_api_key(); }},
      {"mistral_api_key.txt", "Mistral API key file", [] { return read_mistral_api_key(); }},
      {"volcanoengine_api_key.txt", "Volcengine API key file",
       [] { return read_volcano_engine_api_key(); }},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.file);
    const fs::path path = dir() / reader.file;
    // remove_all accepts a path that does not exist, so the first step starts from a missing file
    // either way.
    fs::remove_all(path);
    EXPECT_EQ(result_text(reader.read()), error_text(reader.what + " does not exist"));

    put(reader.file, " \n\r\n\t ");
    EXPECT_EQ(result_text(reader.read()), error_text(reader.what + " is empty"));

    // The byte 0xff cannot occur in UTF-8. Such a key file is reported as empty, and only the
    // warning tells it apart from a blank one.
    put(reader.file, "\xff\xfe key");
    log::ScopedCapture capture;
    EXPECT_EQ(result_text(reader.read()), error_text(reader.what + " is empty"));
    EXPECT_TRUE(capture.contains(log::Level::warn,
                                 reader.what + " is not valid UTF-8; ignoring and using defaults"));

    fs::remove(path);
    // A directory under the file's name exists but cannot be read as a file, which gives a real
    // read failure. Only the start of the message is compared, since the cause comes from the
    // system.
    fs::create_directory(path);
    expect_failure_starting(reader.read(), "Failed to read " + reader.what + ": ");
    // The directory has to go before put() can create a file of the same name.
    fs::remove(path);

    // The key contains its own file name, so a reader that opened the wrong file would return a
    // different text.
    put(reader.file, "key-" + reader.file + "\n");
    EXPECT_EQ(result_text(reader.read()), value_text(std::string("key-" + reader.file)));
  }
}

TEST_F(ProviderFilesTest, SettingsLoadTrimmedAndMayBeEmpty) {
  put("qwen_region.txt", "  singapore\n");
  EXPECT_EQ(result_text(load_provider_setting("qwen", "region")),
            value_text(std::string("singapore")));
  // A blank setting is a valid empty value, whereas a blank key file is an error.
  put("qwen_vocabulary.txt", "   \n");
  EXPECT_EQ(result_text(load_provider_setting("qwen", "vocabulary")), value_text(std::string("")));
  EXPECT_EQ(result_text(load_provider_setting("qwen", "language")),
            error_text("language file for qwen does not exist"));
  // 0xc3 opens a two-byte sequence and 0x28 cannot continue it. For a setting, invalid text counts
  // as a missing file, not as an empty one.
  put("qwen_model.txt", "\xc3\x28");
  EXPECT_EQ(result_text(load_provider_model("qwen")),
            error_text("model file for qwen does not exist"));
  fs::create_directory(dir() / "qwen_base_url.txt");
  expect_failure_starting(load_provider_setting("qwen", "base_url"),
                          "Failed to read base_url file: ");
}

// A missing, blank or undecodable file gives the caller's default, and a usable one gives its
// trimmed text.
TEST_F(ProviderFilesTest, ModelFallsBackToTheCallersDefault) {
  EXPECT_EQ(result_text(read_provider_model("local", "sensevoice-small")),
            value_text(std::string("sensevoice-small")));
  put("local_model.txt", " \n");
  EXPECT_EQ(result_text(read_provider_model("local", "sensevoice-small")),
            value_text(std::string("sensevoice-small")));
  put("local_model.txt", "\xff");
  EXPECT_EQ(result_text(read_provider_model("local", "sensevoice-small")),
            value_text(std::string("sensevoice-small")));
  put("local_model.txt", " paraformer-zh\n");
  EXPECT_EQ(result_text(read_provider_model("local", "sensevoice-small")),
            value_text(std::string("paraformer-zh")));
  fs::remove(dir() / "local_model.txt");
  // A file that is there but cannot be read stays an error; the default must not hide it.
  fs::create_directory(dir() / "local_model.txt");
  expect_failure_starting(read_provider_model("local", "sensevoice-small"),
                          "Failed to read local model file: ");
}

TEST_F(ProviderFilesTest, HasKeyLooksAtFilesThenEnvironment) {
  struct Case {
    std::string name;
    std::string provider;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> env;
    bool expected;
  };
  // A key file counts when it holds more than white space, without a check of the key's format:
  // "{}" is enough for volcanoengine. A blank file does not end the search, so GROQ_KEY is still
  // found behind one. Volcano Engine needs both of its variables, each with text in it. The old
  // api_key.txt speaks for groq alone, and for qwen, soniox and elevenlabs the environment is not
  // consulted.
  const Case cases[] = {
      {"no key anywhere", "groq", {}, {}, false},
      {"own key file", "qwen", {{"qwen_api_key.txt", "sk-q"}}, {}, true},
      {"blank own key file", "qwen", {{"qwen_api_key.txt", " \n"}}, {}, false},
      {"blank key file then env",
       "groq",
       {{"groq_api_key.txt", "\n"}},
       {{"GROQ_KEY", "gsk"}},
       true},
      {"groq env", "groq", {}, {{"GROQ_KEY", "gsk_abc"}}, true},
      {"groq env of spaces", "groq", {}, {{"GROQ_KEY", "  \t"}}, false},
      {"groq empty env", "groq", {}, {{"GROQ_KEY", ""}}, false},
      {"groq env not UTF-8", "groq", {}, {{"GROQ_KEY", "\xff\xfe"}}, false},
      {"groq legacy file", "groq", {{"api_key.txt", "gsk_old\n"}}, {}, true},
      {"legacy file is groq's only", "mistral", {{"api_key.txt", "gsk_old"}}, {}, false},
      {"mistral env", "mistral", {}, {{"MISTRAL_KEY", "m"}}, true},
      {"assemblyai env", "assemblyai", {}, {{"ASSEMBLYAI_KEY", "a"}}, true},
      {"another provider's env", "assemblyai", {}, {{"GROQ_KEY", "gsk"}}, false},
      {"volcano pair",
       "volcanoengine",
       {},
       {{"VOLCANO_APP_ID", "1"}, {"VOLCANO_TOKEN", "t"}},
       true},
      {"volcano without token", "volcanoengine", {}, {{"VOLCANO_APP_ID", "1"}}, false},
      {"volcano blank token",
       "volcanoengine",
       {},
       {{"VOLCANO_APP_ID", "1"}, {"VOLCANO_TOKEN", " "}},
       false},
      {"volcano key file", "volcanoengine", {{"volcanoengine_api_key.txt", "{}"}}, {}, true},
      {"qwen env is not looked at",
       "qwen",
       {},
       {{"QWEN_ASR_API_KEY", "k"}, {"DASHSCOPE_API_KEY", "k"}},
       false},
      {"soniox env is not looked at", "soniox", {}, {{"SONIOX_API_KEY", "k"}}, false},
      {"elevenlabs env is not looked at", "elevenlabs", {}, {{"ELEVEN_LABS_KEY", "k"}}, false},
      {"local without file", "local", {}, {{"GROQ_KEY", "k"}}, false},
      {"ids are exact", "GROQ", {}, {{"GROQ_KEY", "k"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one directory, so a key file left from an earlier row would turn a later
    // false into true.
    for (const auto& entry : fs::directory_iterator(dir())) fs::remove_all(entry.path());
    for (const auto& [file, text] : c.files) put(file, text);
    // Declared inside the loop so that the variables of one case end with it. A deque can grow at
    // its end without moving its elements, so ScopedEnv need not be movable.
    std::deque<ScopedEnv> env;
    for (const auto& [name, value] : c.env) env.emplace_back(name, value);
    EXPECT_EQ(provider_has_api_key(c.provider), c.expected);
  }
}

TEST_F(ProviderFilesTest, SavedKeyIsExactAndPrivate) {
  ASSERT_TRUE(save_provider_api_key_file("elevenlabs", " key with spaces \n").has_value());
  const fs::path path = dir() / "elevenlabs_api_key.txt";
  EXPECT_EQ(read_file(path), " key with spaces \n");
  EXPECT_EQ(permission_bits(path), 0600);
  EXPECT_EQ(result_text(read_provider_api_key("elevenlabs")),
            value_text(std::string("key with spaces")));

  // If the file were overwritten in place without being cut, "new" would be followed by the rest
  // of the old text and the comparison below would fail.
  put("mistral_api_key.txt", "old key that is longer than the new one");
  // Starting from 0644 shows that a save tightens the mode of an existing file and does not merely
  // keep it.
  ASSERT_EQ(::chmod((dir() / "mistral_api_key.txt").c_str(), 0644), 0);
  ASSERT_TRUE(save_provider_api_key_file("mistral", "new").has_value());
  EXPECT_EQ(result_text(read_mistral_api_key()), value_text(std::string("new")));
  EXPECT_EQ(permission_bits(dir() / "mistral_api_key.txt"), 0600);

  // Only the key files and their lock files: no temporary file stays behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  EXPECT_EQ(names,
            (std::vector<std::string>{"elevenlabs_api_key.txt", "elevenlabs_api_key.txt.lock",
                                      "mistral_api_key.txt", "mistral_api_key.txt.lock"}));
}

TEST_F(ProviderFilesTest, FailedSaveKeepsTheProviderInTheErrorAndNotTheKey) {
  // A directory at the target makes the save fail.
  fs::create_directory(dir() / "groq_api_key.txt");
  const auto saved = save_provider_api_key_file("groq", "gsk-very-secret");
  expect_failure_starting(saved, "Failed to write groq API key: ");
  // The helper above does not stop this test, so error() is read only after checking that there is
  // one.
  if (!saved) {
    EXPECT_EQ(saved.error().find("very-secret"), std::string::npos);
  }
}

TEST_F(ProviderFilesTest, OverrideDirectoryIsCreatedAndHoldsTheFiles) {
  // Neither of the two levels exists yet, so the save has to create both.
  const fs::path override_dir = home_.path() / "override" / "settings";
  ScopedEnv override_env("MURMUR_PAD_TEST_CONFIG_DIR", override_dir.string());
  ASSERT_TRUE(save_provider_api_key_file("assemblyai", "aai").has_value());
  EXPECT_EQ(read_file(override_dir / "assemblyai_api_key.txt"), "aai");
  EXPECT_TRUE(provider_has_api_key("assemblyai"));
  // The override replaces the usual directory and is not written in addition to it.
  EXPECT_FALSE(fs::exists(dir() / "assemblyai_api_key.txt"));
}

}  // namespace
}  // namespace murmurpad::core

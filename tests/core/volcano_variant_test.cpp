/*
 * Checks that the engine variant comes out as "standard" whatever text the settings file holds,
 * and that asking for another name leaves a deprecation warning. The file tests work in a
 * temporary home, where a file that cannot be read is still an error. The name test looks at
 * captured log records instead.
 */
#include "core/volcano_variant.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/result_text.hpp"
#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using log::Level;
using testing::result_text;
using testing::TempHome;
using testing::write_file;

class VolcanoVariantTest : public ::testing::Test {
protected:
  fs::path variant_file() const {
    return home_.data_dir() / "volcanoengine_variant.txt";
  }

  TempHome home_;
};

TEST_F(VolcanoVariantTest, EveryStoredVariantReadsAsStandard) {
  // No value stands for a missing file; the last entry is not valid UTF-8.
  const std::optional<std::string> contents[] = {
      std::nullopt, "",         "standard",
      "FLASH",      " turbo\n", std::string("\xff\xfe", 2),
  };
  for (const auto &content : contents) {
    SCOPED_TRACE(content.value_or("<missing>"));
    // Clears the previous round's file, so that the case without content really finds none.
    fs::remove(variant_file());
    if (content)
      write_file(variant_file(), *content);
    EXPECT_EQ(result_text(read_volcano_engine_variant()),
              "value: \"standard\"");
  }
}

TEST_F(VolcanoVariantTest, AnUnreadableFileIsReported) {
  // A directory at the file's path exists but cannot be read as a file.
  fs::create_directories(variant_file());
  const auto variant = read_volcano_engine_variant();
  ASSERT_FALSE(variant.has_value());
  EXPECT_TRUE(
      variant.error().starts_with("Failed to read Volcengine variant file: "))
      << variant.error();
}

TEST(VolcanoVariantResolveTest,
     OnlyNamesOtherThanStandardAreLoggedAsDeprecated) {
  struct Case {
    std::string variant;
    bool warned;
  };
  // Case is ignored but spaces are not, so " standard" counts as another name, as does an empty
  // one.
  const Case cases[] = {
      {"standard", false}, {"Standard", false}, {"STANDARD", false},
      {"Flash", true},     {"turbo", true},     {" standard", true},
      {"", true},
  };
  for (const Case &c : cases) {
    log::ScopedCapture capture;
    resolve_volcano_engine_variant(c.variant);
    const std::string warning =
        "[VOLCANO ENGINE] Variant '" + c.variant +
        "' requested but Flash is deprecated; using standard workflow";
    EXPECT_EQ(capture.contains(Level::warn, warning), c.warned)
        << "'" << c.variant << "'";
    // The count rules out a second record beside the expected one, and any record at all for the
    // standard names.
    EXPECT_EQ(capture.records().size(), c.warned ? 1u : 0u)
        << "'" << c.variant << "'";
  }
}

} // namespace
} // namespace murmurpad::core

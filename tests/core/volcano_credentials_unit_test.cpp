/*
 * Covers the stored JSON form of the engine credentials, an app id and a token, from three sides.
 * The writer gives one compact form, the strict reader takes that form back and names the exact
 * position of a fault, and the normaliser turns looser input with older token names into the
 * stored form. The tests compare results as text, so a value and an error message are checked in
 * the same way. What the normaliser accepts is also fed to the strict reader, which ties the two
 * together.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/result_text.hpp"
#include "core/volcano_credentials.hpp"

namespace murmurpad::core {

// Lets GoogleTest print credentials as JSON. It stands outside the unnamed namespace because
// GoogleTest finds it by argument-dependent lookup, which would not look in there.
void PrintTo(const VolcanoEngineCredentials& credentials, std::ostream* out) {
  *out << volcano_engine_credentials_json(credentials);
}

namespace {

using Credentials = VolcanoEngineCredentials;
using testing::error_text;
using testing::result_text;
using testing::value_text;

TEST(VolcanoCredentialsTest, StoredFormIsCompactWithAppIdFirst) {
  EXPECT_EQ(volcano_engine_credentials_json({.app_id = "6123456789", .token = "tok-AbC_1"}),
            R"({"app_id":"6123456789","token":"tok-AbC_1"})");
  // Empty fields are written out, neither left out nor refused.
  EXPECT_EQ(volcano_engine_credentials_json({.app_id = "", .token = ""}),
            R"({"app_id":"","token":""})");
  // Only quotes, backslashes and control characters are escaped; other text stays UTF-8.
  EXPECT_EQ(volcano_engine_credentials_json({.app_id = "a\"b\\c /", .token = "x\n令牌\x01\t"}),
            R"({"app_id":"a\"b\\c /","token":"x\n令牌\u0001\t"})");
}

TEST(VolcanoCredentialsTest, StrictReaderAcceptsBothFormsAndIgnoresOtherMembers) {
  struct Case {
    std::string text;
    Credentials expected;
  };
  // Members may come in either order and unknown ones are skipped, even when nested. The array
  // form goes by position, app id first. Texts keep their inner spaces, so " 1 " stays as it is.
  const Case cases[] = {
      {R"({"app_id":"1","token":"t"})", {"1", "t"}},
      {R"({"token":"t","app_id":"1"})", {"1", "t"}},
      {R"( {"app_id":" 1 ","token":"","cluster":"x","extra":[1,{"a":null}]} )", {" 1 ", ""}},
      {"{\n  \"app_id\": \"1\",\n  \"token\": \"t\"\n}\n", {"1", "t"}},
      {R"(["1","t"])", {"1", "t"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(result_text(parse_volcano_engine_credentials(c.text)), value_text(c.expected));
  }
}

TEST(VolcanoCredentialsTest, StrictReaderRefusesWithTheReadersMessage) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The column is where reading stopped. A missing field is noticed at the closing brace, column
  // 14 in the first case; a duplicate at the end of the repeated key, column 34, before its value
  // is read. Empty input reports column 0.
  const Case cases[] = {
      {R"({"app_id":"1"})", "missing field `token` at line 1 column 14"},
      {R"({"app_id":"1","access_key":"k"})", "missing field `token` at line 1 column 31"},
      {R"({"token":"t"})", "missing field `app_id` at line 1 column 13"},
      {R"({"app_id":"1","token":"t","app_id":"2"})",
       "duplicate field `app_id` at line 1 column 34"},
      {R"({"app_id":"1","token":5})",
       "invalid type: integer `5`, expected a string at line 1 column 23"},
      {R"({"app_id":"1","token":"t"} x)", "trailing characters at line 1 column 28"},
      {R"(["1"])",
       "invalid length 1, expected struct VolcanoEngineCredentials with 2 elements at line 1 "
       "column 5"},
      {R"("1:t")",
       "invalid type: string \"1:t\", expected struct VolcanoEngineCredentials at line 1 column 5"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(result_text(parse_volcano_engine_credentials(c.text)), error_text(c.error)) << c.text;
  }
}

TEST(VolcanoCredentialsTest, NormaliserBuildsTheStoredFormFromLenientInput) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The token is looked for as `token`, then `access_key`, then `access_token`, whatever the order
  // in the input. A candidate that is not a string is passed over, so a `token` of 5 gives way to
  // the `access_token` "a".
  const Case cases[] = {
      {R"({"app_id":"1","token":"t"})", R"({"app_id":"1","token":"t"})"},
      {R"({"app_id":"1","access_key":"k"})", R"({"app_id":"1","token":"k"})"},
      {R"({"app_id":"1","access_token":"a"})", R"({"app_id":"1","token":"a"})"},
      {R"({"app_id":"1","token":5,"access_token":"a"})", R"({"app_id":"1","token":"a"})"},
      {R"({"access_token":"a","access_key":"k","token":"t","app_id":"1"})",
       R"({"app_id":"1","token":"t"})"},
      {R"({"access_token":"a","access_key":"k","app_id":"1"})", R"({"app_id":"1","token":"k"})"},
      // Texts are kept as given: no trimming, empty texts allowed, other members dropped.
      {" {\"cluster\":\"c\",\"token\":\" t \",\"app_id\":\"\"}\n",
       R"({"app_id":"","token":" t "})"},
  };
  for (const Case& c : cases) {
    const auto normalized = normalize_volcano_engine_credentials(c.text);
    EXPECT_EQ(result_text(normalized), value_text(c.expected)) << c.text;
    // The stored form has to pass the strict reader, or credentials accepted here could not be
    // read back later.
    if (normalized) {
      EXPECT_TRUE(parse_volcano_engine_credentials(*normalized).has_value());
    }
  }
}

TEST(VolcanoCredentialsTest, NormaliserNamesWhatIsMissing) {
  const std::string missing_app_id = "Missing required field: app_id";
  const std::string missing_token =
      "Missing token field. Please provide: token (or access_key/access_token for "
      "compatibility). Expected format: "
      "{\"app_id\":\"your_app_id\",\"token\":\"your_access_token\"}";
  struct Case {
    std::string text;
    std::string error;
  };
  // The app id is checked before the token, and a value of the wrong type counts as missing. The
  // array form is refused here although the strict reader takes it. "not json" fails at column 2
  // because its n could begin null, while "hello" fails at its first letter.
  const Case cases[] = {
      {R"({"app_id":1,"token":"t"})", missing_app_id},
      {R"({"token":"t"})", missing_app_id},
      {R"(["1","t"])", missing_app_id},
      {R"("1")", missing_app_id},
      {"null", missing_app_id},
      {R"({"app_id":"1"})", missing_token},
      {R"({"app_id":"1","token":null,"access_key":7})", missing_token},
      {"not json", "Invalid JSON format: expected ident at line 1 column 2"},
      {"hello", "Invalid JSON format: expected value at line 1 column 1"},
      {R"({"app_id":"1","token":"t"}x)",
       "Invalid JSON format: trailing characters at line 1 column 27"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(result_text(normalize_volcano_engine_credentials(c.text)), error_text(c.error))
        << c.text;
  }
  // Guards the message against a lost or doubled space where its three literals join.
  EXPECT_EQ(missing_token.size(), 160U);
}

}  // namespace

}  // namespace murmurpad::core

/*
 * Drives command payloads through signature parsing and argument decoding, and checks the exact
 * failure texts as well as the decoded values. Most tests look up a row of the real command table
 * and decode against its parsed arguments, so a changed signature there can change the results
 * here. Others parse signatures of their own to reach forms such as lists of paths. The last test
 * registers a body and goes through answer_request, to show that decoding comes before the body
 * and that its failure becomes the answer.
 */
#include "commands/command_args.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/command_entry.hpp"
#include "commands/command_table.hpp"

namespace murmurpad::commands {
namespace {

// The failure text that the entry of `command` answers for `payload`, or "" when it decodes.
std::string decode_failure(std::string_view command, const CommandPayload& payload) {
  const CommandRow* row = find_command(command);
  EXPECT_NE(row, nullptr) << command;
  // EXPECT_NE records a failure but does not end the function, so this return keeps the null row
  // from being dereferenced below. Its text matches no expected message, not even the empty one
  // for success.
  if (row == nullptr) return "no such row";
  Result<CommandArgs> args = decode_args(row->command->name, row->args, payload);
  return args ? "" : args.error();
}

TEST(CommandArgs, FailuresCarryTheKeyTheCommandAndTheCause) {
  using nlohmann::json;
  struct Case {
    std::string command;
    CommandPayload payload;
    std::string expected;
  };
  const std::string model = "invalid args `model` for command `save_model`: ";
  // An array or a bare string as payload is reported like an object without the key, while a bytes
  // payload has a message of its own. A key that is present with null counts as a wrong type
  // (`unit value`), not as missing. Keys must match exactly: `record_id` does not stand in for
  // `recordId`. For the u32 argument, -1 and 4294967296, one above the maximum of 4294967295, have
  // the right type but are out of range, so they read `invalid value` and not `invalid type`.
  const Case cases[] = {
      {"save_model", json::object(), model + "command save_model missing required key model"},
      {"save_model", json::array({"m"}), model + "command save_model missing required key model"},
      {"save_model", json("m"), model + "command save_model missing required key model"},
      {"save_model", json{{"model", nullptr}},
       model + "invalid type: unit value, expected a string"},
      {"save_model", json{{"model", 5}}, model + "invalid type: integer `5`, expected a string"},
      {"save_model", json{{"model", -5}}, model + "invalid type: integer `-5`, expected a string"},
      {"save_model", json{{"model", 1.5}},
       model + "invalid type: floating point `1.5`, expected a string"},
      {"save_model", json{{"model", true}},
       model + "invalid type: boolean `true`, expected a string"},
      {"save_model", json{{"model", json::array()}},
       model + "invalid type: sequence, expected a string"},
      {"save_model", json{{"model", json::object()}},
       model + "invalid type: map, expected a string"},
      {"save_model", BytesPayload{{1, 2, 3}},
       model + "command save_model expected a value for key model but the IPC call used a bytes "
               "payload"},
      {"set_history_polish_state", json{{"record_id", "r"}, {"usePolished", true}},
       "invalid args `recordId` for command `set_history_polish_state`: command "
       "set_history_polish_state missing required key recordId"},
      {"set_history_polish_state", json{{"recordId", "r"}, {"usePolished", "yes"}},
       "invalid args `usePolished` for command `set_history_polish_state`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"save_api_provider", json{{"provider", "groq"}, {"skipLocalPrepareEvent", "no"}},
       "invalid args `skipLocalPrepareEvent` for command `save_api_provider`: invalid type: string "
       "\"no\", expected a boolean"},
      {"save_api_provider", BytesPayload{},
       "invalid args `provider` for command `save_api_provider`: command save_api_provider "
       "expected "
       "a value for key provider but the IPC call used a bytes payload"},
      {"get_default_filler_words", BytesPayload{},
       "invalid args `locale` for command `get_default_filler_words`: command "
       "get_default_filler_words expected a value for key locale but the IPC call used a bytes "
       "payload"},
      {"save_ai_polishing_context_rounds", json{{"rounds", -1}},
       "invalid args `rounds` for command `save_ai_polishing_context_rounds`: invalid value: "
       "integer `-1`, expected u32"},
      {"save_ai_polishing_context_rounds", json{{"rounds", 4294967296}},
       "invalid args `rounds` for command `save_ai_polishing_context_rounds`: invalid value: "
       "integer `4294967296`, expected u32"},
      {"save_custom_filler_words", json{{"words", json::array({"um", 3})}},
       "invalid args `words` for command `save_custom_filler_words`: invalid type: integer `3`, "
       "expected a string"},
      // The first failing argument in declaration order decides.
      {"test_provider_api_key", json{{"apiKey", 1}},
       "invalid args `provider` for command `test_provider_api_key`: command test_provider_api_key "
       "missing required key provider"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_failure(c.command, c.payload), c.expected) << c.command;
  }
}

TEST(CommandArgs, AcceptedPayloads) {
  using nlohmann::json;
  struct Case {
    std::string command;
    CommandPayload payload;
  };
  // Unknown keys are ignored, which is also why `skip_local_prepare_event` passes with a text
  // value: it is not the declared key, so its type is not checked. The optional
  // `skipLocalPrepareEvent` may be left out or null. 4294967295 is the largest u32, and the
  // integer 1 is accepted as a temperature. get_platform decodes whatever it is sent, even bytes
  // or a bare number.
  const Case cases[] = {
      {"save_model", json{{"model", "m"}, {"unrelated", 1}}},
      {"save_api_provider", json{{"provider", "groq"}}},
      {"save_api_provider", json{{"provider", "groq"}, {"skipLocalPrepareEvent", nullptr}}},
      {"save_api_provider", json{{"provider", "groq"}, {"skip_local_prepare_event", "x"}}},
      {"get_supported_languages_for_provider", json::array()},
      {"save_ai_polishing_context_rounds", json{{"rounds", 4294967295}}},
      {"save_ai_polishing_temperature", json{{"temperature", 1}}},
      {"get_platform", BytesPayload{{0xFF}}},
      {"get_platform", json(42)},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_failure(c.command, c.payload), "") << c.command;
}

TEST(CommandArgs, DecodedValuesByKind) {
  const CommandRow* row = find_command("save_api_provider");
  ASSERT_NE(row, nullptr);
  Result<CommandArgs> given =
      decode_args("save_api_provider", row->args,
                  nlohmann::json{{"provider", "qwen"}, {"skipLocalPrepareEvent", true}});
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(given->get<std::string>("provider"), "qwen");
  EXPECT_EQ(given->optional<bool>("skipLocalPrepareEvent"), true);
  // An optional argument that was left out still decodes; the body sees std::nullopt for it and so
  // can tell it from an explicit false.
  Result<CommandArgs> left_out =
      decode_args("save_api_provider", row->args, nlohmann::json{{"provider", "qwen"}});
  ASSERT_TRUE(left_out);
  EXPECT_EQ(left_out->optional<bool>("skipLocalPrepareEvent"), std::nullopt);

  const CommandRow* image = find_command("copy_stats_image_to_clipboard");
  ASSERT_NE(image, nullptr);
  // The image is sent here as a JSON list of numbers inside the object, next to width and height,
  // and not as a BytesPayload; decoding turns it into a byte vector. The values 0, 128 and 255
  // cover both ends of the byte range.
  Result<CommandArgs> bytes =
      decode_args(image->command->name, image->args,
                  nlohmann::json{{"image", {0, 128, 255}}, {"width", 3}, {"height", 1}});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->get<std::vector<std::uint8_t>>("image"),
            (std::vector<std::uint8_t>{0, 128, 255}));
  EXPECT_EQ(bytes->get<std::uint32_t>("width"), 3u);
}

TEST(CommandArgs, EveryTableSignatureIsWellFormed) {
  for (const CommandSpec& command : command_table()) {
    EXPECT_TRUE(parse_signature(command.signature)) << command.name;
  }
  // In order: no type at all, an empty type, an empty key, a repeated key, a space inside a key,
  // and a trailing comma with no argument after it.
  const char* malformed[] = {"model",       "model: ",   ": string", "a: string, a: u32",
                             "a b: string", "a: string,"};
  for (const char* signature : malformed) {
    EXPECT_FALSE(parse_signature(signature)) << signature;
  }
  Result<std::vector<ArgSpec>> parsed =
      parse_signature("id: string, mode?: ShortcutMode, ids: string[], level: f32");
  ASSERT_TRUE(parsed);
  // The size has to be asserted before the elements are indexed below, since operator[] on a
  // vector does not check its bounds.
  ASSERT_EQ(parsed->size(), 4u);
  EXPECT_EQ((*parsed)[1].key, "mode");
  EXPECT_TRUE((*parsed)[1].optional);
  // `ShortcutMode` is a named type and not one of the basic ones, so the argument becomes a
  // record. The `?` belongs to the signature and not to the key, which is plain `mode`.
  EXPECT_EQ((*parsed)[1].kind, ArgKind::kRecord);
  EXPECT_EQ((*parsed)[2].kind, ArgKind::kTextList);
  EXPECT_EQ((*parsed)[3].kind, ArgKind::kF32);
}

TEST(CommandArgs, APathWithANulCharacterIsRefused) {
  using nlohmann::json;
  // The length 8 counts the NUL and the `b` after it; without it the string would end at `/tmp/a`,
  // which is an accepted path.
  const std::string nul("/tmp/a\0b", 8);
  // The shared tail begins with the backtick that closes the command name in the message.
  const std::string refused = "`: path contains a NUL character";
  EXPECT_EQ(decode_failure("save_transcription_result", json{{"filePath", nul}, {"content", "x"}}),
            "invalid args `filePath` for command `save_transcription_result" + refused);
  EXPECT_EQ(
      decode_failure("save_transcription_result", json{{"filePath", "/tmp/a"}, {"content", "x"}}),
      "");

  // `path[]` has the same kind as `string[]`, so the kind alone does not show that the elements
  // are paths.
  Result<std::vector<ArgSpec>> list = parse_signature("paths: path[]");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].kind, ArgKind::kTextList);
  // One refused element fails the whole argument: the good `/tmp/a` before it does not get
  // through. The message names the argument, not the position in the list.
  Result<CommandArgs> listed =
      decode_args("plugin:opener|reveal_item_in_dir", *list, json{{"paths", {"/tmp/a", nul}}});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(),
            "invalid args `paths` for command `plugin:opener|reveal_item_in_dir" + refused);
  Result<CommandArgs> plain =
      decode_args("plugin:opener|reveal_item_in_dir", *list, json{{"paths", {"/tmp/a"}}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->get<std::vector<std::string>>("paths"), std::vector<std::string>{"/tmp/a"});
}

// Every argument named as a path is declared as one, so that none escapes the NUL check.
TEST(CommandArgs, EveryPathArgumentOfTheTableIsTypedAsAPath) {
  for (const CommandSpec& command : command_table()) {
    for (const ArgSpec& arg : find_command(command.name)->args) {
      // The comparison is case-sensitive and looks at the end of the key: `path` and `filePath`
      // are held to the type `path`, a plural such as `paths` is not.
      if (arg.key == "path" || arg.key.ends_with("Path")) {
        EXPECT_EQ(arg.type, "path") << command.name << " " << arg.key;
      }
    }
  }
}

TEST(CommandArgs, ASinglePrecisionNumberIsNarrowedAsACastNarrowsIt) {
  const CommandRow* level = find_command("send_audio_level_to_bubble");
  ASSERT_NE(level, nullptr);
  const float infinity = std::numeric_limits<float>::infinity();
  const float largest = std::numeric_limits<float>::max();
  // Each pair is the JSON number sent as `level` and the float the body must get. The integer 5 is
  // accepted as well as fractions.
  const std::vector<std::pair<nlohmann::json, float>> cases = {
      {0.25, 0.25F},
      {5, 5.0F},
      // The shortest text of the largest float parses a little above it, and still reads as it.
      {nlohmann::json::parse("3.4028235e38"), largest},
      {nlohmann::json::parse("-3.4028235e38"), -largest},
      // Beyond the range: an infinity the body can tell from a number, not the largest value.
      {nlohmann::json::parse("1e39"), infinity},
      {nlohmann::json::parse("-1e39"), -infinity},
  };
  for (const auto& [given, expected] : cases) {
    Result<CommandArgs> decoded =
        decode_args(level->command->name, level->args, nlohmann::json{{"level", given}});
    ASSERT_TRUE(decoded) << given.dump() << ": " << decoded.error();
    // Exact equality is intended: a tolerance could not tell the largest float from its
    // neighbours, and equal infinities compare equal.
    EXPECT_EQ(decoded->get<float>("level"), expected) << given.dump();
  }
  Result<CommandArgs> text =
      decode_args(level->command->name, level->args, nlohmann::json{{"level", "loud"}});
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("expected f32"), std::string::npos) << text.error();
}

// The body below is a plain function and cannot capture a counter, so the count lives at namespace
// scope.
std::atomic<int> vocabulary_saves{0};

// Echoes the decoded argument, so the test sees that the value reached the body. The quotes are
// added without escaping, so this suits only text that needs none, such as `a`.
CommandAnswer count_vocabulary_save(const CommandCall& call) {
  vocabulary_saves.fetch_add(1);
  return CommandAnswer{true, "\"" + call.args.get<std::string>("vocabulary") + "\""};
}

TEST(CommandEntry, AnArgumentFailureKeepsTheBodyFromRunning) {
  const NamedBody bodies[] = {{.name = "save_vocabulary", .body = count_vocabulary_save}};
  register_command_bodies(bodies);
  const CommandRow* vocabulary = find_command("save_vocabulary");
  ASSERT_NE(vocabulary, nullptr);
  // The reply can stay empty because answer_request hands its answer back as the return value, and
  // the test reads it there.
  const CommandRequest bad{
      .name = "save_vocabulary", .args = nlohmann::json::object(), .window = "main", .reply = {}};
  EXPECT_EQ(answer_request(*vocabulary, bad),
            error_answer("invalid args `vocabulary` for command `save_vocabulary`: command "
                         "save_vocabulary missing required key vocabulary"));
  // Checked before the good request is sent, so that a body run by the bad one cannot hide in the
  // later count of 1.
  EXPECT_EQ(vocabulary_saves.load(), 0);
  const CommandRequest good{.name = "save_vocabulary",
                            .args = nlohmann::json{{"vocabulary", "a"}},
                            .window = "main",
                            .reply = {}};
  EXPECT_EQ(answer_request(*vocabulary, good), (CommandAnswer{true, R"("a")"}));
  EXPECT_EQ(vocabulary_saves.load(), 1);
}

}  // namespace
}  // namespace murmurpad::commands

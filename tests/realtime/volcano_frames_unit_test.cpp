// The Volcano Engine binary frames byte for byte: building, gzip, the parser's edge list as one
// table; the connection settings, headers, log masking and the initialisation request; and the
// text a response payload carries.
#include <gtest/gtest.h>

#include "os/process.hpp"
#include "realtime/providers/volcano.hpp"
#include "realtime/providers/volcano_frames.hpp"
#include "realtime/providers/volcano_settings.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::realtime {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;
using testing::write_file;

// Builds a string from byte values. The length comes from the list, so zero bytes stay in; a plain
// literal would end at its first zero. Values above 0x7F are narrowed to the char with the same
// bits.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

// The frames' four-byte fields are big-endian. 1013 is 0x000003F5, so it becomes 00 00 03 F5.
std::string u32(std::uint32_t value) {
  return bytes({static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}

std::string gzip(std::string_view data) { return *gzip_compress_payload(data); }

TEST(VolcanoFrames, ClientFramesAreHeaderSequenceSizeAndPayload) {
  const std::string payload = "abc";
  // The second byte packs the message type and the flags, 2 and 3 giving 0x23; the third packs the
  // serialization and the gzip bit, 0 and 1 giving 0x01. The sequence is two's complement, so -5
  // goes out as FF FF FF FB. The builder marks the frame as gzip but copies the payload as given:
  // "abc" is not compressed here, so callers must pack it first.
  EXPECT_EQ(build_volcano_frame(2, 0x3, 0, -5, payload),
            bytes({0x11, 0x23, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFB}) + u32(3) + payload);
  // An empty payload still has its size field: four header bytes, four of sequence and four zeros
  // make the 12 compared here.
  EXPECT_EQ(build_volcano_frame(1, 0x1, 1, 1, "").substr(0, 12),
            bytes({0x11, 0x11, 0x11, 0x00, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(build_volcano_frame(2, 0x1, 0, 2, "").substr(0, 8),
            bytes({0x11, 0x21, 0x01, 0x00, 0, 0, 0, 2}));
}

TEST(VolcanoFrames, GzipHasTheFixedHeaderAndRoundTrips) {
  for (const std::string& data : {std::string(), std::string("hello"), std::string(3200, '\x7f')}) {
    const std::string packed = gzip(data);
    // The time field is zero and the last byte names no operating system, so the header does not
    // depend on when or where the data was packed.
    EXPECT_EQ(packed.substr(0, 10), bytes({0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(*gzip_decompress_payload(packed), data);
  }
  // Frames and requests of every size read back with the standard tool too, whatever window the
  // compressor chose for them.
  const TempDir dir;
  // The fixed seed gives the same bytes on each run, so a failing size can be reproduced.
  std::uint32_t state = 7;
  for (std::size_t size : {std::size_t{511}, std::size_t{3200}, std::size_t{70000}}) {
    std::string data;
    for (std::size_t i = 0; i < size; ++i) {
      // The unsigned arithmetic wraps at 32 bits by definition, which this generator relies on.
      state = state * 1103515245U + 12345U;
      // Every third byte is noise from the generator's top bits and the rest cycle through 'a' to
      // 'g' by position, so the compressor meets both repeats and bytes it can hardly shrink.
      data.push_back(static_cast<char>(i % 3 == 0 ? (state >> 24) : 'a' + i % 7));
    }
    const fs::path file = dir.path() / ("frame-" + std::to_string(size) + ".gz");
    write_file(file, gzip(data));
    // This step needs a gzip program on the machine that runs the test. With -dc it writes the
    // data to standard output, which is then compared with the source.
    Result<os::ProcessResult> unpacked = os::run_process({"gzip", "-dc", file.string()});
    ASSERT_TRUE(unpacked && unpacked->success()) << size;
    EXPECT_EQ(unpacked->stdout_data, data) << size;
  }

  const std::string packed = gzip("hello world");
  // Cutting three bytes damages the trailer that holds the checksum and length, so a stream whose
  // data is complete is still refused. Zero bytes are refused as well: an empty payload must
  // travel as a gzip stream of nothing, not as an empty string.
  for (const std::string& broken : {std::string("not gzip"), packed.substr(0, packed.size() - 3),
                                   std::string()}) {
    auto unpacked = gzip_decompress_payload(broken);
    ASSERT_FALSE(unpacked);
    EXPECT_TRUE(unpacked.error().starts_with("Failed to gzip-decompress server payload: "))
        << unpacked.error();
  }
}

TEST(VolcanoFrames, ParserEdgeCases) {
  const std::string body = "{\"a\":1}";
  // One row of the table. A non-empty error is the start of the expected message; otherwise
  // error_code decides which kind of frame must come back, and payload is then the response's body
  // or the error's message.
  struct Case {
    const char* name;
    std::string frame;
    std::string error;  // empty: parses
    std::uint8_t flags = 0;
    std::string payload{};
    std::optional<std::uint32_t> error_code{};
  };
  // The first byte's low half is the header length in four-byte words: 0x13 claims 12 bytes, more
  // than the eight present, while 0x12 makes the parser skip eight before it reads on. In the
  // second byte, 9 is a response and F an error, and flag bit 0x1 says that a sequence precedes
  // the size. "missing sequence" has ten bytes, so two remain after its header where four are
  // needed. An error's size counts the raw bytes: "a\xff" is 2, though its message grows when the
  // bad byte becomes U+FFFD.
  const Case cases[] = {
      {"seven bytes", bytes({0x11, 0x90, 0, 0, 0, 0, 0}), "Volcengine realtime frame too short"},
      {"header size 0", bytes({0x10, 0x90, 0, 0, 0, 0, 0, 0}),
       "Volcengine realtime frame header truncated"},
      {"header longer than frame", bytes({0x13, 0x90, 0, 0, 0, 0, 0, 0}),
       "Volcengine realtime frame header truncated"},
      {"with sequence", bytes({0x11, 0x91, 0x10, 0}) + u32(7) + u32(body.size()) + body, "", 0x1,
       body},
      {"no sequence flag: first body bytes are the size",
       bytes({0x11, 0x90, 0x10, 0}) + u32(body.size()) + body, "", 0x0, body},
      {"header extension skipped",
       bytes({0x12, 0x93, 0x10, 0, 9, 9, 9, 9}) + u32(1) + u32(body.size()) + body, "", 0x3, body},
      {"extra bytes ignored", bytes({0x11, 0x90, 0, 0}) + u32(2) + "okEXTRA", "", 0, "ok"},
      {"missing sequence", bytes({0x12, 0x91, 0, 0, 0, 0, 0, 0, 1, 2}),
       "Volcengine realtime response missing sequence field"},
      {"missing size", bytes({0x11, 0x91, 0, 0}) + u32(1) + bytes({0, 0}),
       "Volcengine realtime response missing payload size"},
      {"truncated payload", bytes({0x11, 0x90, 0, 0}) + u32(10) + "short",
       "Volcengine realtime response truncated payload"},
      {"gzip payload", bytes({0x11, 0x91, 0x11, 0}) + u32(1) + u32(gzip(body).size()) + gzip(body),
       "", 0x1, body},
      {"gzip flag on plain bytes", bytes({0x11, 0x90, 0x11, 0}) + u32(5) + "plain",
       "Failed to gzip-decompress server payload: "},
      {"server error", bytes({0x11, 0xF0, 0, 0}) + u32(7) + u32(3) + "bad", "", 0, "bad", 7},
      {"server error with invalid UTF-8", bytes({0x11, 0xF0, 0, 0}) + u32(1013) + u32(2) + "a\xff",
       "", 0, "a\xEF\xBF\xBD", 1013},
      {"server error gzip", bytes({0x11, 0xF0, 0x01, 0}) + u32(3) + u32(gzip("busy").size()) +
                                gzip("busy"),
       "", 0, "busy", 3},
      {"error frame truncated", bytes({0x11, 0xF0, 0, 0}) + u32(7),
       "Volcengine realtime error frame truncated"},
      {"error payload truncated", bytes({0x11, 0xF0, 0, 0}) + u32(7) + u32(9) + "bad",
       "Volcengine realtime error payload truncated"},
      {"type 11", bytes({0x11, 0xB0, 0, 0, 0, 0, 0, 0}),
       "Unsupported Volcengine realtime message type: 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_volcano_frame(c.frame);
    if (!c.error.empty()) {
      // An ASSERT that fails leaves the whole test, so the rows after it are not run; the trace
      // above names the row that stopped it.
      ASSERT_FALSE(parsed);
      EXPECT_TRUE(parsed.error().starts_with(c.error)) << parsed.error();
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    if (c.error_code) {
      // get_if gives null when the parsed frame is of the other kind, so the pointer is checked
      // before it is read.
      const auto* error = std::get_if<VolcanoServerErrorFrame>(&*parsed);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code, *c.error_code);
      EXPECT_EQ(error->message, c.payload);
    } else {
      const auto* response = std::get_if<VolcanoServerResponse>(&*parsed);
      ASSERT_NE(response, nullptr);
      EXPECT_EQ(response->flags, c.flags);
      EXPECT_EQ(response->payload, c.payload);
    }
  }
}

TEST(VolcanoSettings, EndpointAndResourceId) {
  const std::pair<std::string, std::string> urls[] = {
      {"  https://h/x  ", "wss://h/x"}, {"http://h/p", "ws://h/p"},  {"/h/p", "wss://h/p"},
      {"//h/p", "wss://h/p"},           {"ws://h", "ws://h"},        {"wss://h", "wss://h"},
      {"HTTPS://h", "wss://HTTPS://h"}, {"   ", default_volcano_ws_url()},
  };
  for (const auto& [in, out] : urls) EXPECT_EQ(normalize_volcano_ws_url(in), out) << in;
  EXPECT_EQ(default_volcano_ws_url(), "wss://openspeech.bytedance.com/api/v3/sauc/bigmodel_async");

  {
    // With the variable unset the model name decides. The inner block ends this setting before the
    // empty value below is put in place.
    testing::ScopedEnv unset("VOLCANO_ENGINE_RT_RESOURCE_ID", std::nullopt);
    EXPECT_EQ(volcano_resource_id("seedasr-streaming"), "volc.seedasr.sauc.duration");
    EXPECT_EQ(volcano_resource_id("seed"), "volc.bigasr.sauc.duration");
    EXPECT_EQ(volcano_resource_id("SeedASR-x"), "volc.bigasr.sauc.duration");
    EXPECT_EQ(volcano_resource_id("bigmodel-streaming"), "volc.bigasr.sauc.duration");
  }
  // A variable that is set but empty is not the same as an unset one: the empty id is used, and
  // the model name no longer counts.
  testing::ScopedEnv empty("VOLCANO_ENGINE_RT_RESOURCE_ID", "");
  EXPECT_EQ(volcano_resource_id("seedasr-streaming"), "");
  // The last byte is not valid UTF-8, and the address falls back to the default instead of
  // failing.
  testing::ScopedEnv invalid("VOLCANO_ENGINE_RT_WS_URL", "ws://127.0.0.1:1/\xff");
  EXPECT_EQ(volcano_ws_url(), default_volcano_ws_url());
}

TEST(VolcanoSettings, HeadersInOrderTrimmedAndCheckedAndMaskedInLogs) {
  const VolcanoConnection connection{"wss://h", " volc.bigasr.sauc.duration ", "connect-id"};
  auto headers = volcano_request_headers("app-id ", " token", connection);
  ASSERT_TRUE(headers);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& header : *headers) seen.emplace_back(header.name, header.value);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"X-Api-App-Key", "app-id"},
                      {"X-Api-Access-Key", "token"},
                      {"X-Api-Resource-Id", "volc.bigasr.sauc.duration"},
                      {"X-Api-Connect-Id", "connect-id"}}));
  // Control characters are refused, not stripped, and the message says which of the three values
  // was at fault.
  EXPECT_EQ(volcano_request_headers("a\x01", "t", connection).error(),
            "Invalid Volcengine app_id header: invalid HTTP header value");
  EXPECT_EQ(volcano_request_headers("a", "t\nx", connection).error(),
            "Invalid Volcengine access token header: invalid HTTP header value");
  EXPECT_EQ(volcano_request_headers("a", "t", {"wss://h", "r\x7f", "c"}).error(),
            "Invalid Volcengine resource id header: invalid HTTP header value");

  EXPECT_TRUE(is_masked_volcano_header("x-api-app-key"));
  EXPECT_TRUE(is_masked_volcano_header("x-api-access-key"));
  EXPECT_FALSE(is_masked_volcano_header("x-api-resource-id"));
  // The app id shows its first four characters when it is long enough; for "1234" that would be
  // the whole value, so nothing of it is shown. The access key is hidden entirely at both lengths
  // tried, and the connect id is logged in clear.
  EXPECT_EQ(volcano_header_for_log("x-api-app-key", "123456789012"), "1234***...");
  EXPECT_EQ(volcano_header_for_log("x-api-app-key", "1234"), "***");
  EXPECT_EQ(volcano_header_for_log("x-api-access-key", std::string(32, 'k')), "***");
  EXPECT_EQ(volcano_header_for_log("x-api-access-key", "short"), "***");
  EXPECT_EQ(volcano_header_for_log("x-api-connect-id", "abc"), "abc");
}

TEST(VolcanoSettings, InitialisationRequest) {
  RealtimeSessionConfig config(providers::AppIdAndTokenCredentials{"app ", "t"}, "volcengine",
                               "bigmodel-streaming", "zh", "alpha\nbeta");
  // The text is compared whole, so the order of the keys counts: the JSON library sorts them by
  // name. The uid keeps its trailing blank, unlike the app id in the headers. The context is
  // itself JSON, carried as a string.
  EXPECT_EQ(*build_volcano_init_request(config, "app "),
            R"({"audio":{"bits":16,"channel":1,"codec":"raw","format":"pcm","language":"zh-CN",)"
            R"("rate":16000},"request":{"corpus":{"context":"{\"hotwords\":[{\"word\":\"alpha\"},)"
            R"({\"word\":\"beta\"}]}"},"enable_ddc":true,"enable_itn":true,"enable_punc":true,)"
            R"("model_name":"bigmodel","show_utterances":true},"user":{"app_version":"0.1.0",)"
            R"("platform":"linux","sdk_version":"0.1.0","uid":"app "}})");

  // The setting is trimmed and matched without regard to case. Codes with no mapping pass through
  // in lower case, as "EN_us" does with its underscore kept, while "Auto" and an empty setting
  // leave the key out.
  const std::pair<std::string, std::optional<std::string>> languages[] = {
      {" ZH-Hans ", "zh-CN"}, {"Auto", std::nullopt}, {"", std::nullopt}, {"pt-PT", "pt-BR"},
      {"zh-Hant", "zh-hant"}, {"EN_us", "en_us"},     {"fil", "fil-PH"},  {"es-es", "es-MX"},
  };
  for (const auto& [setting, code] : languages) {
    config.language = setting;
    const json request = json::parse(*build_volcano_init_request(config, "a"));
    if (code) {
      EXPECT_EQ(request["audio"]["language"], *code) << setting;
    } else {
      // The request is const, and reading a missing key through [] on a const object is undefined,
      // hence contains().
      EXPECT_FALSE(request["audio"].contains("language")) << setting;
    }
  }

  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "w" + std::to_string(i) + "\n";
  const std::pair<std::string, std::vector<std::string>> vocabularies[] = {
      {"a\r\n  a  \n\nb", {"a", "b"}},
      {sixty, {}},
      {"say \"hi\"", {"say \"hi\""}},
      {" \n\t\n", {}},
  };
  for (const auto& [vocabulary, words] : vocabularies) {
    config.vocabulary = vocabulary;
    const json request = json::parse(*build_volcano_init_request(config, "a"));
    // This row must be caught before the check for empty words: its list is empty too, but it
    // expects a corpus. Of w0 to w59 the first 50 are kept, so the last is w49.
    if (vocabulary == sixty) {
      const json hotwords = json::parse(request["request"]["corpus"]["context"].get<std::string>());
      ASSERT_EQ(hotwords["hotwords"].size(), 50U);
      EXPECT_EQ(hotwords["hotwords"][49]["word"], "w49");
      continue;
    }
    // A vocabulary of blank lines leaves the corpus out altogether instead of sending an empty
    // list.
    if (words.empty()) {
      EXPECT_FALSE(request["request"].contains("corpus"));
      continue;
    }
    // The context is a string, so it takes a second parse. The words come back trimmed, without
    // blank lines or repeats, in the order they first appeared.
    const json hotwords = json::parse(request["request"]["corpus"]["context"].get<std::string>());
    std::vector<std::string> found;
    for (const json& word : hotwords["hotwords"]) found.push_back(word["word"]);
    EXPECT_EQ(found, words);
  }
  config.vocabulary = "say \"hi\"";
  // The quote is escaped twice, once in the context and once more in the request around it: "
  // becomes \" and then \\\".
  EXPECT_NE(build_volcano_init_request(config, "a")->find(R"(say \\\"hi\\\")"), std::string::npos);
  EXPECT_TRUE(build_volcano_init_request(config, "bad\xff")
                  .error()
                  .starts_with("Failed to serialize Volcengine realtime config: "));
}

TEST(VolcanoReaderText, ResultTextUtterancesAndFallbacks) {
  // The order of choice is the result's text, then its utterances joined by blanks, then the
  // top-level text. Blank texts and entries without a string are passed over, but a chosen text
  // keeps its own blanks. A result that is an array is joined in the same way, while one that is a
  // plain string is ignored.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"result":{"text":"  hello  "}})", "  hello  "},
      {R"({"result":{"text":"","utterances":[{"text":"a"},{"text":"b"}]}})", "a b"},
      {R"({"result":{"text":" ","utterances":[{"x":1},{"text":2}]},"text":"top"})", "top"},
      {R"({"result":[{"text":"x"},5,{"text":"y"}]})", "x y"},
      {R"({"result":"text","text":"fallback"})", "fallback"},
      {R"({"result":{"text":"   "}})", std::nullopt},
      {R"({"text":""})", std::nullopt},
      {R"([{"text":"array"}])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [payload, text] : cases) {
    EXPECT_EQ(extract_volcano_result_text(payload), text) << payload;
  }
}

}  // namespace
}  // namespace murmurpad::realtime

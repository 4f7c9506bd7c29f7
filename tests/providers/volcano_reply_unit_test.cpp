// Volcano Engine's submit body and the reading of its query replies and status codes.
#include <gtest/gtest.h>

#include "core/ui_language.hpp"
#include "log/log.hpp"
#include "providers/volcano_errors.hpp"
#include "providers/volcano_request_body.hpp"

namespace murmurpad::providers {
namespace {

using nlohmann::json;

// Checks the exact JSON text submitted for transcription, then how replies, status codes and
// transport errors turn into transcripts, silence verdicts and messages for the user. Each test
// calls the functions directly on literal strings, so no connection is opened. The body tests go
// through one helper that fixes the audio text and returns an empty string if building fails,
// after recording the failure. The request-error and notification tests depend on the current
// interface language, which is shared state, so they set it before the calls that read it and
// leave it at "en".
std::string request_of(std::string_view app_id, std::string_view language,
                       std::string_view vocabulary) {
  auto body = build_volcano_request_body(app_id, "QUJD", language, vocabulary);
  EXPECT_TRUE(body) << body.error();
  return body.value_or("");
}

TEST(VolcanoRequestBody, IsCompactWithSortedKeys) {
  // The body is compared as one string, so key order and spacing count. The value of "context" is
  // itself JSON stored as a string, which is why its quotes are escaped.
  EXPECT_EQ(request_of("12345", "zh-Hans", "alpha\nbeta"),
            R"({"audio":{"data":"QUJD"},"request":{"corpus":{"context":"{\"hotwords\":[{\"word\":\"alpha\"},{\"word\":\"beta\"}]}"},"enable_ddc":true,"language":"zh-CN","model_name":"bigmodel","show_utterances":false},"user":{"uid":"12345"}})");
  // A vocabulary of blanks and newlines drops the whole "corpus" key instead of sending an empty
  // word list.
  EXPECT_EQ(request_of("", "auto", "  \n "),
            R"({"audio":{"data":"QUJD"},"request":{"enable_ddc":true,"language":"auto","model_name":"bigmodel","show_utterances":false},"user":{"uid":""}})");
}

TEST(VolcanoRequestBody, AudioTextOutsideBase64IsStillValidJson) {
  const auto spliced = build_volcano_request_body("1", "ab+/cd==", "en", "");
  EXPECT_EQ(json::parse(*spliced)["audio"]["data"], "ab+/cd==");
  const auto escaped = build_volcano_request_body("1", "a\"b", "en", "");
  EXPECT_EQ(json::parse(*escaped)["audio"]["data"], "a\"b");
  // Parsing alone would accept the audio in any position; this also pins the escaped quote and
  // that the audio comes first in the body.
  EXPECT_TRUE(escaped->starts_with(R"({"audio":{"data":"a\"b"},"request":)")) << *escaped;
}

TEST(VolcanoRequestBody, UserIdAndLanguageTables) {
  const auto uid = [](std::string_view app_id) {
    return json::parse(request_of(app_id, "en", ""))["user"]["uid"].get<std::string>();
  };
  EXPECT_EQ(uid("12345"), "12345");
  // An id that is not made of digits is replaced by "1000000", while full-width digits count as
  // digits and pass unchanged.
  EXPECT_EQ(uid("app-1"), "1000000");
  EXPECT_EQ(uid("１２３"), "１２３");
  // Matching is exact: "PT" and " en" are neither case-folded nor trimmed, so they pass through
  // like any tag without an entry.
  const std::pair<const char*, const char*> languages[] = {
      {"pt-BR", "pt-PT"}, {"PT", "PT"},       {" en", " en"},     {"auto", "auto"},
      {"en", "en-US"},    {"zh", "zh-CN"},    {"zh-Hant", "zh-Hant"}, {"ko-KR", "ko-KR"},
      {"ru", "ru-RU"},    {"", ""}};
  for (const auto& [input, sent] : languages) EXPECT_EQ(map_volcano_language(input), sent) << input;
}

TEST(VolcanoRequestBody, HotwordLimits) {
  // Lines are trimmed, blank ones skipped and repeats dropped, keeping the order of first
  // appearance.
  EXPECT_EQ(volcano_hotwords("a\nb\na\n\n  c  "), (std::vector<std::string>{"a", "b", "c"}));
  std::string sixty;
  // The codes run from 65 ('A') to 124, giving sixty different visible characters. None is lost to
  // trimming or duplicate removal, so the result of 50 can only come from the cap on the count.
  for (int i = 0; i < 60; ++i) sixty += std::string(1, static_cast<char>('A' + i)) + "\n";
  EXPECT_EQ(volcano_hotwords(sixty).size(), 50u);
  // The words share a budget of 200 characters, and the first word that exceeds it ends the list:
  // "short" is not taken after the 201-character word, nor after one of exactly 200.
  EXPECT_TRUE(volcano_hotwords(std::string(201, 'x') + "\nshort").empty());
  EXPECT_EQ(volcano_hotwords(std::string(200, 'x') + "\nshort").size(), 1u);
  // Characters, not bytes: 100 Han characters are 300 bytes and still fit.
  std::string han;
  for (int i = 0; i < 100; ++i) han += "字";
  // The repeated line is dropped without using up budget, so 100 + 1 = 101 characters fit and two
  // words remain. Counting bytes would give 300 for the first line and an empty list.
  EXPECT_EQ(volcano_hotwords(han + "\n" + han + "\nz").size(), 2u);
  EXPECT_FALSE(json::parse(request_of("1", "en", " \n\t"))["request"].contains("corpus"));
}

TEST(VolcanoRequestBody, TextThatIsNotUtf8IsRefused) {
  // The bytes 0xff and 0xfe never occur in UTF-8. The unknown language tag reaches the JSON
  // unchanged, and the failure comes back as an error result instead of an exception.
  const auto body = build_volcano_request_body("1", "QUJD", "\xff\xfe", "");
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().starts_with("创建请求数据失败: ")) << body.error();
  EXPECT_TRUE(body.error().ends_with("。请重试。"));
}

TEST(VolcanoReplies, TranscriptRulesInOrder) {
  // An empty data.result falls through to data.text, but an empty data.text is itself the answer
  // and hides the top-level text. Segments without a "text" are skipped, and an empty segment list
  // falls through. A "result" object is searched only at the top level. nullopt means no
  // transcript was found, which differs from an empty one.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"data":{"result":"","text":"hi"}})", "hi"},
      {R"({"data":{"text":""},"text":"hi"})", ""},
      {R"({"data":{"transcription":"t"}})", "t"},
      {R"({"data":{"segments":[{"text":"a"},{"x":1},{"text":"b"},3]}})", "ab"},
      {R"({"data":{"segments":[]},"text":"top"})", "top"},
      {R"({"result":"r"})", "r"},
      {R"({"result":{"text":"rt"}})", "rt"},
      {R"({"data":{"result":{"text":"nested"}}})", std::nullopt},
      {R"(["text"])", std::nullopt},
      {R"({"text":"  "})", "  "},
  };
  for (const auto& [reply, expected] : cases) {
    EXPECT_EQ(extract_volcano_transcript(json::parse(reply)), expected) << reply;
  }
}

TEST(VolcanoReplies, SilenceRules) {
  // Silence needs both a duration and no spoken text. The duration may stand in audio_info, at the
  // top or under "data", or in result.additions. A "result" that is a plain string has no "text"
  // member, so "x" still counts as silence.
  const std::pair<const char*, bool> cases[] = {
      {R"({"audio_info":{"duration":10},"result":{"text":""}})", true},
      {R"({"audio_info":{"duration":10},"result":{}})", true},
      {R"({"audio_info":{"duration":10},"result":"x"})", true},
      {R"({"audio_info":{"duration":10},"result":{"text":"words"}})", false},
      {R"({"data":{"audio_info":{"duration":1},"result":{"text":" "}}})", true},
      {R"({"result":{"text":""}})", false},
      {R"({"result":{"text":"","additions":{"duration":"5"}}})", true},
      {R"({"audio_info":{"duration":1},"text":" "})", true},
      {R"({"audio_info":{"duration":1},"text":"a"})", false},
      {R"({"audio_info":{},"result":{"text":""}})", false},
      {R"("x")", false},
  };
  for (const auto& [reply, silent] : cases) {
    EXPECT_EQ(is_volcano_silence_response(json::parse(reply)), silent) << reply;
  }
}

TEST(VolcanoReplies, TranscriptThatIsItselfJson) {
  EXPECT_EQ(parse_volcano_transcript_json(R"({"result":"好"})"), Result<std::string>("好"));
  // A blank transcript is an error here, although extract_volcano_transcript returns blank text as
  // it is.
  EXPECT_EQ(parse_volcano_transcript_json(R"({"result":"  "})").error(),
            "转录结果为空，音频中可能没有检测到语音内容。");
  EXPECT_EQ(parse_volcano_transcript_json(R"({"other":1})").error(),
            R"(无法从响应中提取转录文本。响应数据: {"other":1})");
  const auto broken = parse_volcano_transcript_json("{oops");
  EXPECT_TRUE(broken.error().starts_with("解析响应失败: ")) << broken.error();
  EXPECT_TRUE(broken.error().ends_with("。响应内容: {oops")) << broken.error();
}

TEST(VolcanoStatus, CodeTable) {
  EXPECT_EQ(volcano_status_error_message("45000010", "m", "b"),
            "API密钥无效或已过期，请检查火山引擎凭证配置。");
  EXPECT_EQ(volcano_status_error_message("45000000", "m", R"({"header":{"message":"bad field"}})"),
            "请求格式错误: bad field。请检查请求参数格式。");
  // A body that cannot be parsed only costs the detail: the message falls back to the general
  // wording for the same code.
  EXPECT_EQ(volcano_status_error_message("45000000", "m", "not json"), "请求格式错误，请检查API参数。");
  EXPECT_EQ(volcano_status_error_message("20000001", "Query error", "{}"),
            "火山引擎API错误 [20000001]: Query error");
  EXPECT_EQ(volcano_status_error_message("99", "m", R"({"detail":"why"})"),
            "火山引擎API错误 [99]: m。详细信息: why");
  // With seven digits this code does not match the eight-digit ones above, so it gets the general
  // text with the code and message.
  EXPECT_EQ(volcano_status_error_message("4500001", "m", ""), "火山引擎API错误 [4500001]: m");
  EXPECT_EQ(volcano_status_error_message("50000002", "m", ""), "服务暂时不可用，请稍后重试。");
}

TEST(VolcanoStatus, RequestErrorsInTheInterfaceLanguage) {
  // The kind selects the wording; only the transfer error carries its own message into the text.
  net::HttpError timeout{net::HttpErrorKind::timeout, "took too long"};
  net::HttpError refused{net::HttpErrorKind::connect, "refused"};
  net::HttpError broken{net::HttpErrorKind::transfer, "connection reset"};
  core::set_current_ui_language("zh-Hans");
  EXPECT_EQ(describe_request_error(timeout), "请求超时，请检查网络连接后重试");
  EXPECT_EQ(describe_request_error(broken), "网络请求失败: connection reset。请稍后重试");
  core::set_current_ui_language("en");
  EXPECT_EQ(describe_request_error(timeout),
            "Request timed out. Please check your network and try again.");
  EXPECT_EQ(describe_request_error(refused),
            "Cannot connect to server. Please check your network connection.");
  EXPECT_EQ(describe_request_error(broken),
            "Network request failed: connection reset. Please try again later.");
}

TEST(VolcanoStatus, NotActivatedNoticeWithoutAnApplication) {
  const auto lines = [](std::string_view language, std::string_view version) {
    core::set_current_ui_language(language);
    log::ScopedCapture capture;
    notify_volcano_model_not_activated(false, "bigmodel-x", version);
    std::vector<std::string> messages;
    // The messages are copied out because the capture ends with this lambda call.
    for (const auto& record : capture.records()) messages.push_back(record.message);
    core::set_current_ui_language("en");
    return messages;
  };
  // The version selects the service named in the text: "1.5" leads to model 1.0 and "2.0" to model
  // 2.0.
  EXPECT_EQ(lines("zh", "1.5"),
            (std::vector<std::string>{
                "[NOTIFICATION] Sending model not activated notification: model=bigmodel-x, "
                "version=1.5",
                "[NOTIFICATION] No app handle available, model not activated notification not "
                "sent: The model \"bigmodel-x\" requires separate activation in VolcanoEngine "
                "console.\n\nPlease log in to VolcanoEngine Console → Speech Technology → Speech "
                "Recognition, and activate \"Doubao Speech Recognition Model 1.0\" service."}));
  EXPECT_EQ(lines("zh-Hant", "2.0").at(1),
            "[NOTIFICATION] No app handle available, model not activated notification not sent: "
            "您选择的模型 \"bigmodel-x\" 需要在火山引擎控制台单独开通。\n\n请登录火山引擎控制台 → "
            "语音技术 → 语音识别，开通「豆包语音识别模型 2.0」服务。");
}

}  // namespace
}  // namespace murmurpad::providers

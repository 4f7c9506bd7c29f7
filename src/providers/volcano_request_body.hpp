// The data side of Volcano Engine batch recognition: the submit body with the audio inline, and
// reading the transcript (or the sign of silence) out of a query reply. No I/O, no state.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::providers {

// The service's language codes: "zh-Hans"/"zh"/"zh-CN" → "zh-CN", "en"/"en-US" → "en-US", and so
// on for ja, ko, fr, de, es, it, ru; "pt", "pt-PT" and "pt-BR" → "pt-PT". Anything else is sent
// as given (exact comparison: case and white space count).
std::string map_volcano_language(std::string_view language);

// The vocabulary's lines, trimmed, without empty lines and repeats, while fewer than 50 are taken
// and their characters add up to at most 200.
std::vector<std::string> volcano_hotwords(std::string_view vocabulary);

// {"hotwords":[{"word":"a"},...]}, compact; "{}" when it cannot be written.
std::string build_volcano_hotwords(const std::vector<std::string>& hotwords);

// The compact submit body, keys sorted: audio.data, request (corpus.context when there are
// hotwords, enable_ddc, language, model_name "bigmodel", show_utterances false) and user.uid (the
// App ID when all its characters are numeric, else "1000000"). Fails with
// "创建请求数据失败: <cause>。请重试。" when a text is not UTF-8.
Result<std::string> build_volcano_request_body(std::string_view app_id, std::string_view audio_base64,
                                               std::string_view language,
                                               std::string_view vocabulary);

// The transcript of a query reply by the first rule that finds a text: data.result (non-empty),
// data.text, data.transcription, the joined data.segments texts (non-empty), then the top-level
// text, result, result.text. A text of white space only is still returned.
std::optional<std::string> extract_volcano_transcript(const nlohmann::json& reply);

// Whether a reply without text says that the audio held no speech.
bool is_volcano_silence_response(const nlohmann::json& reply);

// A transcript that is itself JSON: its text, or "解析响应失败: ...", "无法从响应中提取转录文本。..."
// or "转录结果为空，音频中可能没有检测到语音内容。".
Result<std::string> parse_volcano_transcript_json(std::string_view text);

}  // namespace murmurpad::providers

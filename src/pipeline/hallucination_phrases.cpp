#include "pipeline/hallucination_phrases.hpp"

#include <string>

namespace murmurpad::pipeline {
namespace {

// None of these marks begins a part, so the possessive run never has to give anything back.
constexpr std::string_view kSeparator = R"([\s,，。！？!?.、;；:：]*+)";

}  // namespace

unicode::Regex hallucination_phrase_pattern(std::initializer_list<std::string_view> parts) {
  std::string pattern;
  for (std::string_view part : parts) {
    if (!pattern.empty()) pattern += kSeparator;
    pattern += unicode::regex_escape(part);
  }
  return unicode::Regex::fixed(pattern);
}

const std::vector<unicode::Regex>& hallucination_phrase_patterns() {
  static const std::vector<unicode::Regex> patterns = {
      // Like, subscribe, share, tip and support this channel.
      hallucination_phrase_pattern({"请不吝点赞", "订阅", "转发", "打赏", "支持", "本频道"}),
      // Thanks for watching, welcome to subscribe to my channel.
      hallucination_phrase_pattern({"多谢您的收看", "欢迎订阅我的频道"}),
      // Subtitle credits of volunteer communities, in Chinese and English.
      hallucination_phrase_pattern({"中文字幕由", "志愿者", "社区提供"}),
      hallucination_phrase_pattern({"Subtitles", "by", "the", "volunteer", "community"}),
      // Proofreading and translation credits of subtitle volunteers.
      hallucination_phrase_pattern({"中文字幕志愿者", "校对"}),
      hallucination_phrase_pattern({"中文字幕志愿者", "翻译"}),
      // Thank you for watching (Japanese).
      hallucination_phrase_pattern({"ご視聴ありがとうございました"}),
  };
  return patterns;
}

}  // namespace murmurpad::pipeline

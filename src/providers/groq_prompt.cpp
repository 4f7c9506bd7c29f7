/*
 * Builds the text that primes Groq's speech model for a dictation. build_groq_prompt picks a lead
 * text by language, appends the vocabulary terms if there are some, logs the result and cuts it to
 * kGroqPromptLimit bytes. The vocabulary stands last, so an overlong prompt loses terms from its
 * end while the lead text stays whole. The functions share only constants, and their one side
 * effect is the log.
 */
#include "providers/groq_prompt.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "log/log.hpp"
#include "providers/log_targets.hpp"
#include "providers/vocabulary_terms.hpp"

namespace murmurpad::providers {

namespace {

// Chosen only for the language "auto", where no single language's sample sentence would suit; an
// empty language code gets kDefaultSentence instead.
constexpr std::string_view kPunctuationInstruction =
    "Please transcribe this audio with proper punctuation including commas, periods, question "
    "marks, exclamation marks, etc. Make sure every sentence ends with appropriate punctuation.";

constexpr std::string_view kDefaultSentence =
    "The quick brown fox jumps over the lazy dog. Isn't that wonderful? This meeting was very "
    "productive!";

// One fully punctuated sentence per dictation language primes the model with that language's
// punctuation. The Persian sentence holds two zero-width non-joiners.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kSampleSentences = {{
    {"en",
     "The quick brown fox jumps over the lazy dog. Isn't that wonderful? This meeting was very "
     "productive, and we achieved great results!"},
    {"ja",
     "素晴らしい一日でした。これは本当に重要な議論ですね！会議は成功裏に終了し、良い成果を上げまし"
     "た。"},
    {"ko",
     "오늘은 정말 좋은 날이었습니다. 이것은 매우 중요한 회의입니다! 모든 참가자들이 훌륭한 의견을 "
     "제시했습니다."},
    {"es",
     "¡Qué día tan maravilloso! Esta reunión ha sido muy productiva, ¿no te parece? Hemos logrado "
     "grandes avances."},
    {"fr",
     "Quelle magnifique journée ! Cette réunion a été très productive, n'est-ce pas ? Nous avons "
     "accompli de grands progrès."},
    {"de",
     "Was für ein wunderbarer Tag! Dieses Meeting war sehr produktiv, findest du nicht? Wir haben "
     "große Fortschritte gemacht."},
    {"it",
     "Che giornata meravigliosa! Questa riunione è stata molto produttiva, non credi? Abbiamo "
     "fatto grandi progressi."},
    {"pt",
     "Que dia maravilhoso! Esta reunião foi muito produtiva, não achas? Conseguimos grandes "
     "avanços."},
    {"ru",
     "Какой замечательный день! Это совещание было очень продуктивным, не так ли? Мы достигли "
     "больших успехов."},
    {"ar", "يا له من يوم رائع! كان هذا الاجتماع مثمراً جداً، أليس كذلك؟ لقد حققنا تقدماً كبيراً."},
    {"hi", "क्या शानदार दिन है! यह बैठक बहुत उत्पादक थी, क्या आपको नहीं लगता? हमने बहुत प्रगति की है।"},
    {"bn", "কী চমৎকার দিন! এই সভা খুবই ফলপ্রসূ ছিল, তাই না? আমরা অনেক উন্নতি করেছি।"},
    {"pa", "ਕਿੰਨਾ ਸੁੰਦਰ ਦਿਨ ਹੈ! ਇਹ ਮੀਟਿੰਗ ਬਹੁਤ ਲਾਭਦਾਇਕ ਸੀ, ਕੀ ਤੁਸੀਂ ਨਹੀਂ ਸੋਚਦੇ? ਅਸੀਂ ਬਹੁਤ ਤਰੱਕੀ ਕੀਤੀ ਹੈ।"},
    {"th", "วันนี้ช่างเป็นวันที่ยอดเยี่ยม! การประชุมครั้งนี้มีประสิทธิภาพมาก ใช่ไหม? เราได้ความก้าวหน้ามาก"},
    {"vi",
     "Thật là một ngày tuyệt vời! Cuộc họp này rất hiệu quả, phải không? Chúng ta đã đạt được "
     "nhiều tiến bộ."},
    {"tr",
     "Ne harika bir gün! Bu toplantı çok verimli geçti, öyle değil mi? Büyük ilerlemeler "
     "kaydettik."},
    {"uk",
     "Який чудовий день! Ця зустріч була дуже продуктивною, чи не так? Ми досягли великих "
     "успіхів."},
    {"fa",
     "چه روز فوق\u200cالعاده\u200cای! این جلسه بسیار مثمر ثمر بود، نه؟ ما پیشرفت زیادی داشتیم."},
    {"nl",
     "Wat een prachtige dag! Deze vergadering was zeer productief, vind je niet? We hebben grote "
     "vooruitgang geboekt."},
    {"zh-Hans", "这次会议讨论了重要议题，达成了广泛共识。"},
    {"zh-Hant", "這次會議討論了重要議題，達成了廣泛共識。"},
}};

}  // namespace

// Codes must match in full: "zh-Hans" finds its sentence, while "zh" or "en-US" falls through to
// the default. The returned view points into a string literal, so it stays valid for the whole
// run.
std::string_view groq_prompt_sample_sentence(std::string_view language) {
  for (const auto& [code, sentence] : kSampleSentences) {
    if (code == language) return sentence;
  }
  return kDefaultSentence;
}

// The leading line feed sets the terms apart from the lead text: "Kafka" and "gRPC" give "\ncustom
// vocabulary: Kafka, gRPC". An empty list would leave the bare label, so build_groq_prompt calls
// this only when there are terms.
std::string format_custom_vocabulary_suffix(const std::vector<std::string>& terms) {
  return fmt::format("\ncustom vocabulary: {}", fmt::join(terms, ", "));
}

std::string truncate_prompt(std::string_view text) {
  if (text.size() <= kGroqPromptLimit) return std::string(text);
  // text[end] is the first byte to be dropped, and it exists because the text is longer than the
  // limit here. While it is a UTF-8 continuation byte (10xxxxxx), cutting there would split a
  // character, so end steps back to the lead byte. With a three-byte character in bytes 895 to
  // 897, end goes from 896 to 895 and the whole character is left out.
  std::size_t end = kGroqPromptLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string build_groq_prompt(std::string_view language, std::string_view vocabulary) {
  std::string prompt(language == "auto" ? kPunctuationInstruction
                                        : groq_prompt_sample_sentence(language));
  const auto terms = vocabulary_terms(vocabulary);
  if (!terms.empty()) {
    prompt += format_custom_vocabulary_suffix(terms);
    log::info(kApiTarget,
              fmt::format("📚 使用词汇表 ({} 个词): {}", terms.size(), fmt::join(terms, ", ")));
  }
  // Logged before the cut, so this line can show terms that the returned prompt no longer holds;
  // the length logged below is that of the cut text.
  log::info(kApiTarget, "💬 提交的提示词: " + prompt);
  std::string cut = truncate_prompt(prompt);
  log::info(kApiTarget,
            fmt::format("📏 提示词长度: {} 字节 (限制: {} 字节)", cut.size(), kGroqPromptLimit));
  return cut;
}

}  // namespace murmurpad::providers

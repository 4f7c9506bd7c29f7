/*
 * Names the language of a text in two stages: characters are counted per script, and when Latin
 * leads, words and special letters are scored per language. Kana settles the matter before any
 * counting. The tables and patterns are shared and do not change once built; another Latin-script
 * language needs a new row in the word table and a larger array size.
 */
#include "text/dictation_language.hpp"

#include <array>
#include <cstddef>
#include <set>

#include "unicode/regex.hpp"
#include "unicode/text.hpp"

namespace murmurpad::text {
namespace {

struct ScriptLanguage {
  std::string_view code;
  unicode::Regex letter;  // one character of the script
};

// Japanese mixes Han with kana, so any kana makes a text Japanese before Han is counted.
const unicode::Regex& kana() {
  static const unicode::Regex pattern =
      unicode::Regex::fixed(R"([\p{sc=Hiragana}\p{sc=Katakana}])");
  return pattern;
}

// Order matters: a later script must have strictly more characters to win, so Latin, standing
// first, takes a tie such as 5 Latin and 5 Han characters.
const std::array<ScriptLanguage, 7>& script_languages() {
  static const std::array<ScriptLanguage, 7> table = {{
      {"en", unicode::Regex::fixed(R"(\p{sc=Latin})")},
      {"zh", unicode::Regex::fixed(R"(\p{sc=Han})")},
      {"ko", unicode::Regex::fixed(R"(\p{sc=Hangul})")},
      {"th", unicode::Regex::fixed(R"(\p{sc=Thai})")},
      {"ru", unicode::Regex::fixed(R"(\p{sc=Cyrillic})")},
      {"ar", unicode::Regex::fixed(R"(\p{sc=Arabic})")},
      {"hi", unicode::Regex::fixed(R"(\p{sc=Devanagari})")},
  }};
  return table;
}

// Both lists must be lower-case because they are compared with lowered text. The letters go
// verbatim into a regex character class, so characters with a meaning there, such as ] or ^, do
// not belong in them.
struct LatinLanguage {
  std::string_view code;
  std::string_view words;    // common short words, lower-case, separated by spaces
  std::string_view letters;  // letters hardly any other of these languages writes
};

// A word shared by two of these languages (de, que, en, da, se, là), or an English filler ("um" is
// also the Portuguese article), is in none of the lists.
constexpr std::array<LatinLanguage, 10> kLatinLanguages = {{
    {"en", "the and is are was were of to it you that this with have what not for", ""},
    {"de", "der die das und ist nicht ich er sie wir mit auf für ein eine auch wie aber noch sich",
     "äß"},
    {"fr",
     "les et est je suis vous nous pas une des du dans pour qui avec sur ce mais elle au aux très "
     "ça",
     "œêûëî"},
    {"es", "el los las y es del por muy pero yo más también hay", "ñ¿¡"},
    {"it", "il gli che è non di per sono questo molto anche ho della delle nel alla", ""},
    {"pt", "não é uma os em com eu você mas muito isso também são", "ãõ"},
    {"nl", "het een niet ik van dat zijn wij met op ook maar", ""},
    {"tr", "bir ve bu için ile çok ama gibi daha var yok ben sen", "ışğ"},
    {"vi", "và của có không tôi một những được người này các",
     "ơưđạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ"},
    {"pl", "się jest że nie jak ale tak w z", "łąęśźżńć"},
}};

// The views point into the argument, which must outlive the set; here it is a string literal.
std::set<std::string_view> split_words(std::string_view words) {
  std::set<std::string_view> out;
  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string_view::npos) end = words.size();
    out.insert(words.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

const unicode::Regex& word() {
  static const unicode::Regex pattern = unicode::Regex::fixed(R"(\p{L}+)");
  return pattern;
}

std::size_t letter_hits(std::string_view lowered, std::string_view letters) {
  // Languages without special letters skip the regex, since an empty class would not be a usable
  // pattern.
  if (letters.empty()) return 0;
  const auto pattern = unicode::Regex::compile("[" + std::string(letters) + "]");
  return pattern ? pattern->count_matches(lowered) : 0;
}

std::string latin_language(std::string_view text) {
  const std::string lowered = unicode::to_lower(text);
  const std::vector<unicode::RegexMatch> tokens = word().find_all(lowered);
  std::string_view best = "en";
  std::size_t best_score = 0;
  bool tie = false;
  for (const LatinLanguage& language : kLatinLanguages) {
    const std::set<std::string_view> words = split_words(language.words);
    std::size_t score = letter_hits(lowered, language.letters);
    // Adds 1 for each occurrence, so repeated words count again: "het is niet" scores 2 for Dutch
    // and 1 for English.
    for (const unicode::RegexMatch& token : tokens) score += words.contains(token.text);
    if (score > best_score) {
      best = language.code;
      best_score = score;
      tie = false;
    } else if (score == best_score && score > 0) {
      tie = true;
    }
  }
  return tie ? "en" : std::string(best);
}

}  // namespace

std::string detect_dictation_language(std::string_view text) {
  if (kana().is_match(text)) return "ja";
  std::string_view script = "en";
  std::size_t most = 0;
  for (const ScriptLanguage& language : script_languages()) {
    const std::size_t count = language.letter.count_matches(text);
    if (count > most) {
      script = language.code;
      most = count;
    }
  }
  // With no script counted, the start value "en" also leads to the Latin scoring.
  return script == "en" ? latin_language(text) : std::string(script);
}

}  // namespace murmurpad::text

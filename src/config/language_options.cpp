// The choices of the dictation-language picker of each provider: a code and a label made of the
// language's flag and its own name.
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "core/api_provider.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using Pair = std::pair<std::string_view, std::string_view>;

// clang-format off
constexpr auto kFullList = std::to_array<Pair>({
    {"auto", "Auto Detect"}, {"en", "English"}, {"zh-Hans", "简体中文"}, {"zh-Hant", "繁體中文"},
    {"es", "Español"}, {"fr", "Français"}, {"de", "Deutsch"}, {"ja", "日本語"},
    {"ko", "한국어"}, {"pt", "Português"}, {"ru", "Русский"}, {"it", "Italiano"},
    {"nl", "Nederlands"}, {"pl", "Polski"}, {"tr", "Türkçe"}, {"sv", "Svenska"},
    {"da", "Dansk"}, {"no", "Norsk"}, {"fi", "Suomi"}, {"cs", "Čeština"},
    {"el", "Ελληνικά"}, {"ar", "العربية"}, {"he", "עברית"}, {"hi", "हिन्दी"},
    {"th", "ไทย"}, {"vi", "Tiếng Việt"}, {"id", "Bahasa Indonesia"}, {"ms", "Bahasa Melayu"},
    {"ta", "தமிழ்"}, {"te", "తెలుగు"}, {"bn", "বাংলা"}, {"ur", "اردو"},
    {"fa", "فارسی"}, {"uk", "Українська"}, {"ro", "Română"}, {"hu", "Magyar"},
    {"bg", "Български"}, {"hr", "Hrvatski"}, {"sr", "Српски"}, {"sk", "Slovenčina"},
    {"sl", "Slovenščina"}, {"et", "Eesti"}, {"lv", "Latviešu"}, {"lt", "Lietuvių"},
    {"sq", "Shqip"}, {"mk", "Македонски"}, {"hy", "Հայերեն"}, {"ka", "ქართული"},
    {"az", "Azərbaycan"}, {"kk", "Қазақ"}, {"mn", "Монгол"}, {"ne", "नेपाली"},
    {"si", "සිංහල"}, {"km", "ខ្មែរ"}, {"lo", "ລາວ"}, {"my", "မြန်မာ"},
    {"am", "አማርኛ"}, {"sw", "Kiswahili"}, {"yo", "Yorùbá"}, {"ha", "Hausa"},
    {"ps", "پښتو"}, {"tl", "Tagalog"}, {"af", "Afrikaans"}, {"ca", "Català"},
    {"eu", "Euskara"}, {"gl", "Galego"}, {"is", "Íslenska"}, {"cy", "Cymraeg"},
    {"mt", "Malti"}, {"ml", "മലയാളം"}, {"kn", "ಕನ್ನಡ"}, {"gu", "ગુજરાતી"},
    {"mr", "मराठी"}, {"pa", "ਪੰਜਾਬੀ"}, {"as", "অসমীয়া"}, {"or", "ଓଡ଼ିଆ"},
    {"sd", "سنڌي"}, {"uz", "Oʻzbek"}, {"tg", "Тоҷикӣ"}, {"tt", "Татар"},
    {"ba", "Башҡорт"}, {"tk", "Türkmen"}, {"ky", "Кыргыз"}, {"mg", "Malagasy"},
    {"sn", "chiShona"}, {"lb", "Lëtzebuergesch"}, {"la", "Latina"}, {"haw", "ʻŌlelo Hawaiʻi"},
    {"su", "Basa Sunda"}, {"jw", "Jawa"}, {"yi", "ייִדיש"}, {"fo", "Føroyskt"},
    {"ht", "Kreyòl ayisyen"}, {"mi", "Te Reo Māori"}, {"br", "Brezhoneg"}, {"oc", "Occitan"},
    {"sa", "संस्कृतम्"}, {"bo", "བོད་སྐད"}, {"nn", "Nynorsk"}, {"bs", "Bosanski"},
    {"be", "Беларуская"},
});

// The entries appear in the picker in the order written here, since the command walks the span
// from front to back. Codes match those of the full list, but a label may differ: "zh-Hans" reads
// "中文 (简体)" here and "简体中文" there.
constexpr auto kQwenList = std::to_array<Pair>({
    {"auto", "Auto Detect"}, {"zh-Hans", "中文 (简体)"}, {"en", "English"}, {"ja", "日本語"},
    {"de", "Deutsch"}, {"ko", "한국어"}, {"ru", "Русский"}, {"fr", "Français"},
    {"pt", "Português"}, {"ar", "العربية"}, {"it", "Italiano"}, {"es", "Español"},
});

// Each code here also has an entry in the flag table, so every label of this list gets a flag. A
// code added without one still works, but shows its bare name.
constexpr auto kMistralList = std::to_array<Pair>({
    {"auto", "Auto Detect"}, {"en", "English"}, {"es", "Español"}, {"fr", "Français"},
    {"pt", "Português"}, {"hi", "हिन्दी"}, {"de", "Deutsch"}, {"nl", "Nederlands"},
    {"it", "Italiano"}, {"ar", "العربية"},
});

// The outer braces are the array and the inner ones its single pair, so the picker offers
// automatic detection and nothing else.
constexpr auto kAutoOnlyList = std::to_array<Pair>({{"auto", "Auto Detect"}});

// "yue" occurs in this list only and has no entry in the flag table, so its label stays "粤语"
// without a flag.
constexpr auto kLocalList = std::to_array<Pair>({
    {"auto", "Auto Detect"}, {"zh-Hans", "中文 (简体)"}, {"zh-Hant", "中文 (繁體)"}, {"yue", "粤语"},
    {"en", "English"}, {"ja", "日本語"}, {"ko", "한국어"}, {"es", "Español"},
    {"fr", "Français"}, {"de", "Deutsch"},
});

// One lookup table serves all the lists, keyed by the same codes. It covers only part of the full
// list: "cs" or "el", for example, have no entry and are shown by name alone. A code must be
// spelled exactly as in the lists, because the comparison is case-sensitive.
constexpr auto kLanguageFlags = std::to_array<Pair>({
    {"auto", "🌐"}, {"zh-Hans", "🇨🇳"}, {"zh-Hant", "🀄"}, {"en", "🇺🇸"}, {"es", "🇪🇸"},
    {"hi", "🇮🇳"}, {"ar", "🇸🇦"}, {"bn", "🇧🇩"}, {"pt", "🇵🇹"}, {"ru", "🇷🇺"},
    {"ja", "🇯🇵"}, {"fr", "🇫🇷"}, {"de", "🇩🇪"}, {"it", "🇮🇹"}, {"nl", "🇳🇱"},
    {"pl", "🇵🇱"}, {"uk", "🇺🇦"}, {"tr", "🇹🇷"}, {"sv", "🇸🇪"}, {"da", "🇩🇰"},
    {"no", "🇳🇴"}, {"fi", "🇫🇮"}, {"ko", "🇰🇷"}, {"th", "🇹🇭"}, {"vi", "🇻🇳"},
    {"id", "🇮🇩"}, {"ms", "🇲🇾"}, {"ta", "🇮🇳"}, {"ur", "🇵🇰"}, {"fa", "🇮🇷"},
});
// clang-format on

std::span<const Pair> language_list(core::ApiProvider provider) {
  // The span points into the constexpr arrays above, which have static storage, so the caller may
  // hold it across a suspension. Converting each array to a span also hides their differing
  // lengths behind one return type.
  switch (provider) {
    case core::ApiProvider::Qwen: return kQwenList;
    case core::ApiProvider::Mistral: return kMistralList;
    case core::ApiProvider::AssemblyAI:
    case core::ApiProvider::VolcanoEngine: return kAutoOnlyList;
    case core::ApiProvider::Local: return kLocalList;
    // These providers are spelled out instead of using a default label, so a compiler that warns
    // about unhandled enumerators can point at this switch when a provider is added.
    case core::ApiProvider::Groq:
    case core::ApiProvider::ElevenLabs:
    case core::ApiProvider::Soniox: break;
  }
  // Reached by the providers that break out above, and by a value that matches no enumerator.
  return kFullList;
}

// Joins flag, one space and name: {"de", "Deutsch"} becomes "🇩🇪 Deutsch", while {"yue", "粤语"}
// finds no flag and comes back as "粤语".
std::string label(const Pair& language) {
  for (const auto& [code, flag] : kLanguageFlags) {
    if (code == language.first) return std::string(flag) + " " + std::string(language.second);
  }
  return std::string(language.second);
}

// Answers an array of [code, label] pairs for one provider, such as ["auto", "🌐 Auto Detect"] for
// the first entry. The call is taken by value, so its arguments live in the coroutine frame for as
// long as the body runs.
asio::awaitable<CommandAnswer> get_provider_language_options(AsyncCommandCall call) {
  (void)command_span(call.name);
  const std::string& text = call.args.get<std::string>("provider");
  const std::optional<core::ApiProvider> provider = core::parse_api_provider(text);
  // An unknown provider is an error and does not fall back to the full list; the message quotes
  // the text as it was received.
  if (!provider) co_return commands::error_answer("Invalid provider: " + text);
  nlohmann::ordered_json options = nlohmann::ordered_json::array();
  for (const Pair& language : language_list(*provider)) {
    // array() is spelled out because nlohmann may read a braced list of string-led pairs as an
    // object. The pairs must stay arrays, as the picker depends on their order. The string_views
    // are copied into strings here.
    options.push_back(nlohmann::ordered_json::array({std::string(language.first), label(language)}));
  }
  co_return commands::value_answer(options);
}

}  // namespace

void register_language_option_commands() {
  // The name is the one the command is called by, so it has to stay in step with the caller. The
  // table is static and holds plain function pointers.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_provider_language_options", .async_body = &get_provider_language_options},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config

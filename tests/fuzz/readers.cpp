// One line per settings or state reader: how it reads a text, how its value is written, and the
// seeds it starts from.
#include <string>

#include "audio/device_priorities.hpp"
#include "core/shortcuts_file.hpp"
#include "history/history_record.hpp"
#include "input/trigger_settings_file.hpp"
#include "json/strict_reader.hpp"
#include "json/writer.hpp"
#include "polish/polishing_settings.hpp"
#include "polish/provider_config.hpp"
#include "reader_check.hpp"
#include "shell/dotenv.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/style.hpp"
#include "telemetry/user_stats.hpp"

namespace murmurpad::fuzz {
namespace {

using nlohmann::ordered_json;

template <class T>
Result<T> decoded(std::string_view text) {
  return json::decode<T>(text);
}

template <class T>
std::string pretty_list(const std::vector<T>& values) {
  ordered_json list = ordered_json::array();
  for (const T& value : values) list.push_back(to_json(value));
  return json::to_pretty(list);
}

std::string device_text(const core::DevicePriorityConfig& config) {
  Result<std::string> text = audio::device_config_to_json(config);
  return text ? *text : "unwritable: " + text.error();
}

// The entries a .env file applies, and a file that holds exactly them (every value quoted).
Result<std::vector<shell::DotenvEntry>> dotenv_entries(std::string_view text) {
  return shell::parse_dotenv(text).entries;
}

std::string dotenv_text(const std::vector<shell::DotenvEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    out += entry.name + "=\"";
    for (char c : entry.value) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '$': out += "\\$"; break;
        default: out += c;
      }
    }
    out += "\"\n";
  }
  return out;
}

constexpr std::string_view kTriggers =
    R"({"triggers":[{"source":{"type":"modifier","key":"caps_lock"},"behavior":"single_or_long",)"
    R"("enabled":true}],"double_tap_threshold_ms":320,"hold_threshold_ms":500})";
constexpr std::string_view kProvider =
    R"({"provider":"p","endpoint":"e","model":"m","temperature":3.4028235e38})";
constexpr std::string_view kHistory =
    R"([{"id":"a","timestamp":"2024-03-01T08:00:00Z","original_text":"hi","polished_text":"Hi.",)"
    R"("input_mode":"dictation","duration_ms":1200}])";

}  // namespace

std::vector<Reader> all_readers() {
  using core::ShortcutConfig;
  return {
      {"json", round_trip<ordered_json>(
           decoded<ordered_json>, [](const ordered_json& v) { return json::to_pretty(v); }),
       {R"({"a":[1,-2.5e3,true,null,"x\u00e9"],"b":{"c":1e-7}})", "tests/polish/golden/tested_provider_config.json"}},
      {"trigger_settings", round_trip<input::TriggerSettings>(input::parse_trigger_settings,
                                                               input::trigger_settings_text),
       {std::string(kTriggers), input::trigger_settings_text({})}},
      {"shortcuts", round_trip<std::vector<ShortcutConfig>>(core::parse_shortcuts,
                                                             core::serialize_shortcuts),
       {R"([{"id":"a","shortcut":"ctrl+shift+space","mode":"hold","order":0}])", "[]"}},
      {"provider_config", round_trip<polish::AiPolishingProviderConfig>(
           decoded<polish::AiPolishingProviderConfig>,
           [](const auto& c) { return json::to_pretty(polish::provider_config_json(c)); }),
       {std::string(kProvider), "tests/polish/golden/minimal_provider_config.json",
        "tests/polish/golden/tested_provider_config.json",
        "tests/polish/golden/failed_test_provider_config.json"}},
      {"polishing_settings", round_trip<polish::AiPolishingSettings>(
           decoded<polish::AiPolishingSettings>,
           [](const auto& s) { return json::to_pretty(polish::ai_polishing_settings_json(s)); }),
       {json::to_pretty(polish::ai_polishing_settings_json({}))}},
      {"device_priorities", round_trip<core::DevicePriorityConfig>(audio::device_config_from_json,
                                                                    device_text),
       {device_text(core::default_device_priority_config())}},
      {"user_stats", round_trip<telemetry::UserStats>(telemetry::parse_user_stats,
                                                       telemetry::user_stats_to_pretty),
       {"tests/telemetry/golden/full_user_stats.json",
        "tests/telemetry/golden/new_user_stats.json"}},
      {"dotenv", round_trip<std::vector<shell::DotenvEntry>>(dotenv_entries, dotenv_text),
       {"# keys\nexport A_KEY=abc # note\nB='x y'\nC=\"a\\nb\\$\"\n\nD.E=1\n"}},
      {"styles", round_trip<std::vector<styles::Style>>(decoded<std::vector<styles::Style>>,
                                                         pretty_list<styles::Style>),
       {pretty_list(styles::builtin_styles())}},
      {"history_week", round_trip<std::vector<history::HistoryRecord>>(
           history::parse_records,
           [](const auto& r) { return json::to_pretty(history::records_json(r)); }),
       {std::string(kHistory)}},
  };
}

}  // namespace murmurpad::fuzz

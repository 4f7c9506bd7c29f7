// One line per settings or state reader: how it reads a text, how its value is written, and the
// seeds it starts from.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/startup/dotenv.hpp"
#include "audio/device_priorities.hpp"
#include "core/boolean_settings.hpp"
#include "core/settings_text.hpp"
#include "core/shortcuts_file.hpp"
#include "core/text_replacements.hpp"
#include "core/text_setting.hpp"
#include "core/vocabulary.hpp"
#include "history/history_record.hpp"
#include "history/notes_store.hpp"
#include "history/stored_summary.hpp"
#include "input/trigger_settings_file.hpp"
#include "json/strict_reader.hpp"
#include "json/writer.hpp"
#include "polish/polishing_settings.hpp"
#include "polish/provider_config.hpp"
#include "reader_check.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/discovered_apps.hpp"
#include "styles/style.hpp"
#include "telemetry/user_stats.hpp"
#include "transcription/failed_dictation.hpp"
#include "transcription/unfinished_dictation_files.hpp"
#include "updater/updater.hpp"

namespace murmurpad::fuzz {
namespace {

namespace fs = std::filesystem;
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

// Each built-in style as a list of its own: every field shape the file holds, in inputs small
// enough to mutate quickly (a mutation of the whole list costs fifteen times as much).
std::vector<std::string> builtin_style_seeds() {
  std::vector<std::string> seeds;
  for (const styles::Style& style : styles::builtin_styles())
    seeds.push_back(pretty_list<styles::Style>({style}));
  return seeds;
}

std::string device_text(const core::DevicePriorityConfig& config) {
  Result<std::string> text = audio::device_config_to_json(config);
  return text ? *text : "unwritable: " + text.error();
}

// The entries a .env file applies, and a file that holds exactly them (every value quoted).
Result<std::vector<app::DotenvEntry>> dotenv_entries(std::string_view text) {
  return app::parse_dotenv(text).entries;
}

std::string dotenv_text(const std::vector<app::DotenvEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    out += entry.name + "=\"";
    for (char c : entry.value) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '$':
          out += "\\$";
          break;
        default:
          out += c;
      }
    }
    out += "\"\n";
  }
  return out;
}

fs::path& scratch_parent() {
  static fs::path parent;
  return parent;
}

void remove_scratch_dir();

// The folder the file readers read their inputs from, removed when the harness exits. Memory
// backed where the system offers it, so the writers' flushes to disk do not set the pace.
const fs::path& scratch_dir() {
  static const fs::path dir = [] {
    std::error_code ec;
    fs::path base = scratch_parent();
    if (base.empty())
      base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "murmurpad-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  // Registered once the path is complete: exit handlers run in reverse order of registration,
  // so the removal runs while the path still lives. One registered while the path was being
  // built ran after the path's own destruction and removed nothing.
  static const bool removal_registered = std::atexit(remove_scratch_dir) == 0;
  (void)removal_registered;
  return dir;
}

void remove_scratch_dir() {
  std::error_code ignored;
  fs::remove_all(scratch_dir(), ignored);
}

void put_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string file_bytes(const fs::path& path) {
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

// An on/off setting as its file holds it, and what the setting's writer puts in the file.
constexpr core::BooleanSetting kFuzzedSwitch = core::BooleanSetting::auto_gain_control;

Result<bool> boolean_file(std::string_view bytes) {
  put_file(scratch_dir() / core::boolean_setting_file_name(kFuzzedSwitch), bytes);
  return core::read_boolean_setting(scratch_dir(), kFuzzedSwitch);
}

std::string boolean_file_text(const bool& value) {
  if (Result<> written = core::write_boolean_setting(scratch_dir(), kFuzzedSwitch, value);
      !written) {
    return "unwritable: " + written.error();
  }
  return file_bytes(scratch_dir() / core::boolean_setting_file_name(kFuzzedSwitch));
}

// A text setting (a language code, a model name) as its file holds it: refused when it reads as
// no value (not UTF-8), and the bytes its writer stores.
Result<std::string> text_setting_file(std::string_view bytes) {
  const fs::path path = scratch_dir() / "model.txt";
  put_file(path, bytes);
  Result<std::optional<std::string>> value = core::read_trimmed_setting(path, "model");
  if (!value) return fail(std::move(value.error()));
  if (!*value) return fail("no value");
  return std::move(**value);
}

std::string text_setting_text(const std::string& value) {
  const fs::path path = scratch_dir() / "model.txt";
  if (Result<> written = core::write_settings_file(path, value, "model"); !written) {
    return "unwritable: " + written.error();
  }
  return file_bytes(path);
}

Result<styles::DiscoveredApps> discovered_apps(std::string_view text) {
  return json::decode<styles::DiscoveredApps>(text);
}

Result<std::optional<updater::UpdateInfo>> offered_update(std::string_view manifest) {
  return updater::offered_update(manifest, "1.8.7-nightly.4", updater::VersionRule::Greater);
}

// A word list file (the vocabulary, the replacement rules) read as its users get it: each
// stored entry must read back as itself.
template <std::vector<std::string> (*Normalize)(const std::vector<std::string>&)>
Result<std::vector<std::string>> word_list_file(std::string_view bytes) {
  const fs::path path = scratch_dir() / "word_list.txt";
  put_file(path, bytes);
  Result<std::vector<std::string>> lines = core::read_setting_lines(path, "word list file");
  if (!lines) return fail(std::move(lines.error()));
  return Normalize(*lines);
}

// What the settings pages store: the entries, one a line.
std::string word_list_text(const std::vector<std::string>& entries) {
  return core::join_lines(entries);
}

constexpr std::string_view kTriggers =
    R"({"triggers":[{"source":{"type":"modifier","key":"caps_lock"},"behavior":"single_or_long",)"
    R"("enabled":true}],"double_tap_threshold_ms":320,"hold_threshold_ms":500})";
constexpr std::string_view kProvider =
    R"({"provider":"p","endpoint":"e","model":"m","temperature":3.4028235e38})";
constexpr std::string_view kNote =
    R"({"id":"n-1","text":"Buy milk\nand tea ✓","audio_path":null,"created_at":1733900000000,)"
    R"("updated_at":1733900100000})";
constexpr std::string_view kDiscoveredApps =
    R"({"/usr/bin/gedit":{"name":"Text Editor","process_path":"/usr/bin/gedit","discovered_at":1733900000}})";
constexpr std::string_view kManifest =
    R"({"version":"1.8.8","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",)"
    R"("platforms":{"linux-x86_64":{"url":"https://example.invalid/x.AppImage","signature":"s"}}})";
constexpr std::string_view kHistory =
    R"([{"id":"a","timestamp":"2024-03-01T08:00:00Z","original_text":"hi","polished_text":"Hi.",)"
    R"("input_mode":"dictation","duration_ms":1200}])";
// A week in the form the store writes, which its direct reader takes.
constexpr std::string_view kPlainHistory =
    R"([{"id":"b","session_id":null,"timestamp":"2024-03-01T08:00:00Z","text":"Hi \u00e9\n",)"
    R"("original_text":"hi","hotwords":["x"],"confusable_words":[],"duration_ms":1200,)"
    R"("segments_count":1,"input_mode":"command","scene_type":"work"}])";

// The text the store writes for a week's records.
std::string week_file_text(const std::vector<history::HistoryRecord>& records) {
  history::RecordArrayText text;
  for (const history::HistoryRecord& record : records) text.add(record);
  return std::move(text).finish();
}

Result<history::SummaryIndex> summary_index(std::string_view bytes) {
  std::optional<history::SummaryIndex> index = history::decode_summary_index(bytes);
  if (!index) return fail("not a week summary index");
  return std::move(*index);
}

// An index of kPlainHistory's week and of an empty one, as the store keeps them.
std::string summary_index_seed() {
  Result<std::vector<history::HistoryRecord>> records = history::parse_records(kPlainHistory);
  if (!records) return {};
  const history::FileStamp version{
      .device = 0, .inode = 4242, .size = 512, .modified_ns = 1733900000000000000, .changed_ns = 0};
  history::SummaryIndex index;
  index["2024-W09.json"] = {
      version, std::make_shared<const history::WeekSummary>(history::summarize_week(*records))};
  index["2024-W10.json"] = {version, std::make_shared<const history::WeekSummary>()};
  return history::encode_summary_index(index);
}

// The same index with two saves appended: one week changed, the other removed.
std::string summary_index_with_changes_seed() {
  std::string bytes = summary_index_seed();
  const auto last_hash = [&bytes] {
    std::uint64_t hash = 0;
    std::memcpy(&hash, bytes.data() + bytes.size() - 8, 8);
    return hash;
  };
  const history::IndexedWeek changed{
      history::FileStamp{.device = 0, .inode = 4343, .size = 2, .modified_ns = 1, .changed_ns = 0},
      std::make_shared<const history::WeekSummary>()};
  bytes += history::encode_summary_change("2024-W09.json", &changed, last_hash());
  bytes += history::encode_summary_change("2024-W10.json", nullptr, last_hash());
  return bytes;
}

}  // namespace

void set_scratch_parent(fs::path dir) {
  scratch_parent() = std::move(dir);
}

std::vector<Reader> all_readers() {
  using core::ShortcutConfig;
  return {
      {"json",
       round_trip<ordered_json>(decoded<ordered_json>,
                                [](const ordered_json& v) { return json::to_pretty(v); }),
       {R"({"a":[1,-2.5e3,true,null,"x\u00e9"],"b":{"c":1e-7}})",
        "tests/polish/golden/tested_provider_config.json"}},
      {"trigger_settings",
       round_trip<input::TriggerSettings>(input::parse_trigger_settings,
                                          input::trigger_settings_text),
       {std::string(kTriggers), input::trigger_settings_text({})}},
      {"shortcuts",
       round_trip<std::vector<ShortcutConfig>>(core::parse_shortcuts, core::serialize_shortcuts),
       {R"([{"id":"a","shortcut":"ctrl+shift+space","mode":"hold","order":0}])", "[]"}},
      {"provider_config",
       round_trip<polish::AiPolishingProviderConfig>(
           decoded<polish::AiPolishingProviderConfig>,
           [](const auto& c) { return json::to_pretty(polish::provider_config_json(c)); }),
       {std::string(kProvider), "tests/polish/golden/minimal_provider_config.json",
        "tests/polish/golden/tested_provider_config.json",
        "tests/polish/golden/failed_test_provider_config.json"}},
      {"polishing_settings",
       round_trip<polish::AiPolishingSettings>(
           decoded<polish::AiPolishingSettings>,
           [](const auto& s) { return json::to_pretty(polish::ai_polishing_settings_json(s)); }),
       {json::to_pretty(polish::ai_polishing_settings_json({}))}},
      {"device_priorities",
       round_trip<core::DevicePriorityConfig>(audio::device_config_from_json, device_text),
       {device_text(core::default_device_priority_config())}},
      {"user_stats",
       round_trip<telemetry::UserStats>(telemetry::parse_user_stats,
                                        telemetry::user_stats_to_pretty),
       {"tests/telemetry/golden/full_user_stats.json",
        "tests/telemetry/golden/new_user_stats.json"}},
      {"unfinished_dictation",
       round_trip<transcription::HistoryEntry>(transcription::parse_unfinished_dictation,
                                               transcription::unfinished_dictation_text),
       {R"({"duration_ms":4200,"language":"de","model":"whisper-large-v3","provider_id":"groq",)"
        R"("segments":2,"audio_path":"/h/recordings/a.wav","session_id":"s-1"})"}},
      {"failed_dictation",
       round_trip<transcription::FailedDictation>(decoded<transcription::FailedDictation>,
                                                  transcription::failed_dictation_text),
       {R"({"session_id":"6f1e2d3c-4b5a","duration_ms":2100,"language":"de",)"
        R"("failed_at":1797703399755,"reason":"error.server","details":"500"})"}},
      {"dotenv",
       round_trip<std::vector<app::DotenvEntry>>(dotenv_entries, dotenv_text),
       {"# keys\nexport A_KEY=abc # note\nB='x y'\nC=\"a\\nb\\$\"\n\nD.E=1\n"}},
      {"styles",
       round_trip<std::vector<styles::Style>>(decoded<std::vector<styles::Style>>,
                                              pretty_list<styles::Style>),
       builtin_style_seeds()},
      {"history_week",
       round_trip<std::vector<history::HistoryRecord>>(history::parse_records, week_file_text),
       {std::string(kHistory), std::string(kPlainHistory)}},
      {"week_summary",
       round_trip<history::SummaryIndex>(summary_index, history::encode_summary_index),
       {summary_index_seed(), summary_index_with_changes_seed()}},
      {"note",
       round_trip<history::NotePayload>(
           [](std::string_view text) { return history::parse_note_file(text, 0); },
           [](const auto& note) { return history::note_file_text(note, 0); }),
       {std::string(kNote)}},
      {"discovered_apps",
       round_trip<styles::DiscoveredApps>(discovered_apps, styles::discovered_apps_text),
       {std::string(kDiscoveredApps), "{}"}},
      {"update_manifest",
       read_only<std::optional<updater::UpdateInfo>>(offered_update),
       {std::string(kManifest)}},
      {"boolean_setting",
       round_trip<bool>(boolean_file, boolean_file_text),
       {"true", " FALSE\n", "yes"}},
      {"vocabulary",
       round_trip<std::vector<std::string>>(word_list_file<core::normalize_vocabulary_entries>,
                                            word_list_text),
       {"Kubernetes\nteh -> the\n\"gRPC\",\nmurmur → Murmurpad\n\n# a note\nKUBERNETES\n",
        "\" a\"\n' b '\n"}},
      {"text_replacements",
       round_trip<std::vector<std::string>>(word_list_file<core::normalize_replacement_rules>,
                                            word_list_text),
       {"teh -> the\n\"recieve\" → receive\na\" '->b\nno arrow\n", "x -> y -> z"}},
      {"text_setting",
       round_trip<std::string>(text_setting_file, text_setting_text),
       {"whisper-large-v3", "  zh-Hans\n"}},
  };
}

}  // namespace murmurpad::fuzz

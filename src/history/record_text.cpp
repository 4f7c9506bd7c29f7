// The text of record arrays, written and read straight from the records: a week file holds a few
// hundred records and an export or import all of them, too many for a JSON tree of each.
#include <array>
#include <bitset>

#include "history/history_record.hpp"
#include "json/text_cursor.hpp"
#include "json/writer.hpp"

namespace murmurpad::history {
namespace {

// The keys in the order record_json writes them.
enum class Key : std::uint8_t {
  // The position of each enumerator is its link to kKeys: read_record finds a name's index in that
  // array and casts it to Key. A field added or moved here has to be added or moved at the same
  // place there, or a value is read into the wrong field.
  kId,
  kSessionId,
  kTimestamp,
  kText,
  kOriginalText,
  kAiPolishedText,
  kRejectedPolishedText,
  kIsAiPolished,
  kUserEditBeforeText,
  kUserEditAfterText,
  kHotwords,
  kConfusableWords,
  kDurationMs,
  kLanguage,
  kDetectedLanguage,
  kModel,
  kProviderId,
  kSegmentsCount,
  kAudioPath,
  kStyleId,
  kAppName,
  kWindowTitle,
  kInputTitle,
  kInputMode,
  kSceneType,
};

constexpr std::array<std::string_view, 25> kKeys{
    "id",           "session_id",        "timestamp",      "text",
    "original_text", "ai_polished_text", "rejected_polished_text",
    "is_ai_polished", "user_edit_before_text", "user_edit_after_text",
    "hotwords",     "confusable_words",  "duration_ms",    "language",
    "detected_language", "model",        "provider_id",    "segments_count",
    "audio_path",   "style_id",          "app_name",       "window_title",
    "input_title",  "input_mode",        "scene_type"};

// The key's place in kKeys, looked for first where the keys of the store's own files stand.
std::optional<std::size_t> key_index(std::string_view key, std::size_t expected) {
  // In a file whose keys keep this order, one comparison settles each key. When "session_id" is
  // absent, "timestamp" is compared with entry 1, misses, and the loop finds it at 2. The bounds
  // check matters after "scene_type", where `expected` is 25.
  if (expected < kKeys.size() && kKeys[expected] == key) return expected;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  return std::nullopt;
}

// JSON null clears the field, while a string, even an empty one, leaves it set. The string is read
// straight into the optional's own storage, so after a failed read the field may be set without
// holding a usable value; the caller then gives up the whole array.
bool read_optional_text(json::TextCursor& cursor, std::optional<std::string>& out) {
  if (cursor.take_null()) {
    out.reset();
    return true;
  }
  out.emplace();
  return cursor.read_string(*out);
}

bool read_texts(json::TextCursor& cursor, std::vector<std::string>& out) {
  out.clear();
  if (!cursor.take('[')) return false;
  // The empty array is settled before the loop, since each pass of the loop demands a string. That
  // also rejects a trailing comma, as in ["a",].
  if (cursor.take_if(']')) return true;
  do {
    if (!cursor.read_string(out.emplace_back())) return false;
  } while (cursor.take_if(','));
  return cursor.take(']');
}

// Turns a word back into its enumerator by asking `name` for the word of each value from 0 to N-1,
// so the enumerators must be numbered without gaps from zero and N must cover them all. With an N
// too small, records holding the last words no longer read as plain and their whole text goes to
// the slower JSON decoding.
template <class E, std::size_t N>
bool read_word(json::TextCursor& cursor, std::string& scratch,
               std::string_view (*name)(E), E& out) {
  if (!cursor.read_string(scratch)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (name(static_cast<E>(i)) == scratch) {
      out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

bool read_timestamp(json::TextCursor& cursor, std::string& scratch, Timestamp& out) {
  if (!cursor.read_string(scratch)) return false;
  std::optional<Timestamp> time = parse_timestamp(scratch);
  // A time that parses but lies outside the history's range fails just like malformed text, and
  // `out` keeps its former value.
  if (!time || !in_history_range(*time)) return false;
  out = *time;
  return true;
}

// Reads the value that follows a key into its field. False means that the value does not have the
// form expected here; this ends the plain reading, not necessarily the parsing, because
// parse_records then tries the general decoder.
bool read_member(json::TextCursor& cursor, Key key, std::string& scratch, HistoryRecord& r) {
  switch (key) {
    case Key::kId: return cursor.read_string(r.id);
    case Key::kSessionId: return read_optional_text(cursor, r.session_id);
    case Key::kTimestamp: return read_timestamp(cursor, scratch, r.timestamp);
    case Key::kText: return cursor.read_string(r.text);
    case Key::kOriginalText: return cursor.read_string(r.original_text);
    case Key::kAiPolishedText: return read_optional_text(cursor, r.ai_polished_text);
    case Key::kRejectedPolishedText: return read_optional_text(cursor, r.rejected_polished_text);
    case Key::kIsAiPolished: return cursor.read_bool(r.is_ai_polished);
    case Key::kUserEditBeforeText: return read_optional_text(cursor, r.user_edit_before_text);
    case Key::kUserEditAfterText: return read_optional_text(cursor, r.user_edit_after_text);
    case Key::kHotwords: return read_texts(cursor, r.hotwords);
    case Key::kConfusableWords: return read_texts(cursor, r.confusable_words);
    case Key::kDurationMs: return cursor.read_unsigned(r.duration_ms);
    case Key::kLanguage: return cursor.read_string(r.language);
    case Key::kDetectedLanguage: return read_optional_text(cursor, r.detected_language);
    case Key::kModel: return cursor.read_string(r.model);
    case Key::kProviderId: return read_optional_text(cursor, r.provider_id);
    case Key::kSegmentsCount: return cursor.read_unsigned(r.segments_count);
    case Key::kAudioPath: return read_optional_text(cursor, r.audio_path);
    case Key::kStyleId: return read_optional_text(cursor, r.style_id);
    case Key::kAppName: return read_optional_text(cursor, r.app_name);
    case Key::kWindowTitle: return read_optional_text(cursor, r.window_title);
    case Key::kInputTitle: return read_optional_text(cursor, r.input_title);
    case Key::kInputMode:
      return read_word<InputMode, 2>(cursor, scratch, input_mode_name, r.input_mode);
    case Key::kSceneType:
      return read_word<SceneType, 5>(cursor, scratch, scene_type_name, r.scene_type);
  }
  return false;
}

// One record object; a key it does not know or a repeated one is not the plain form.
bool read_record(json::TextCursor& cursor, std::string& key, std::string& scratch,
                 HistoryRecord& record) {
  if (!cursor.take('{')) return false;
  // An empty object is accepted and leaves the record as it was constructed. Likewise, a key that
  // is absent from a longer object is not reported: its field keeps its initial value.
  if (cursor.take_if('}')) return true;
  std::bitset<kKeys.size()> seen;
  std::size_t expected = 0;
  do {
    if (!cursor.read_string(key) || !cursor.take(':')) return false;
    const std::optional<std::size_t> index = key_index(key, expected);
    // `seen` guards against repeats only. Without it a second "text" would silently overwrite the
    // first.
    if (!index || seen.test(*index)) return false;
    seen.set(*index);
    // The guess follows the key just found, not a count of keys read, so after a gap or a jump the
    // next keys in order are again found at the first comparison.
    expected = *index + 1;
    if (!read_member(cursor, static_cast<Key>(*index), scratch, record)) return false;
  } while (cursor.take_if(','));
  return cursor.take('}');
}

}  // namespace

// Appends one record to the array text. The keys are written in the order of kKeys, which lets
// key_index find them at once when the text is read back; another order would still be read, only
// more slowly.
void RecordArrayText::add(const HistoryRecord& record) {
  // Every added record leaves more than one character in the text, so the size tells whether a
  // record came before and a comma is due.
  if (text_.size() > 1) text_ += ',';
  text_ += "\n  ";
  json::PrettyObject(text_, 1)
      .text("id", record.id)
      .optional_text("session_id", record.session_id)
      .text("timestamp", format_timestamp(record.timestamp))
      .text("text", record.text)
      .text("original_text", record.original_text)
      .optional_text("ai_polished_text", record.ai_polished_text)
      .optional_text("rejected_polished_text", record.rejected_polished_text)
      .boolean("is_ai_polished", record.is_ai_polished)
      .optional_text("user_edit_before_text", record.user_edit_before_text)
      .optional_text("user_edit_after_text", record.user_edit_after_text)
      .texts("hotwords", record.hotwords)
      .texts("confusable_words", record.confusable_words)
      .number("duration_ms", record.duration_ms)
      .text("language", record.language)
      .optional_text("detected_language", record.detected_language)
      .text("model", record.model)
      .optional_text("provider_id", record.provider_id)
      .number("segments_count", record.segments_count)
      .optional_text("audio_path", record.audio_path)
      .optional_text("style_id", record.style_id)
      .optional_text("app_name", record.app_name)
      .optional_text("window_title", record.window_title)
      .optional_text("input_title", record.input_title)
      .text("input_mode", input_mode_name(record.input_mode))
      .text("scene_type", scene_type_name(record.scene_type))
      .close();
}

// Closes the array and gives the text away, hence the call on an rvalue: the object is not to be
// added to afterwards. With no record added the bracket follows directly, without a line break.
std::string RecordArrayText::finish() && {
  text_ += text_.size() > 1 ? "\n]" : "]";
  return std::move(text_);
}

// Reads the whole text as an array of records or answers nothing; records read before a failure
// are dropped with the vector. Nothing says what was wrong, as nullopt only means that this reader
// does not take the text.
std::optional<std::vector<HistoryRecord>> read_plain_records(std::string_view text) {
  json::TextCursor cursor(text);
  std::vector<HistoryRecord> records;
  // Both buffers are shared by all records so that their capacity is reused. They are separate
  // because `key` takes the member names and `scratch` the words and time stamps that are
  // converted before they are stored.
  std::string key;
  std::string scratch;
  if (!cursor.take('[')) return std::nullopt;
  if (!cursor.take_if(']')) {
    do {
      // The record is built in its place in the vector and filled there, which saves moving it in
      // afterwards.
      if (!read_record(cursor, key, scratch, records.emplace_back())) return std::nullopt;
    } while (cursor.take_if(','));
    if (!cursor.take(']')) return std::nullopt;
  }
  // Anything left after the closing bracket, such as a second array, makes the text not plain.
  if (!cursor.at_end()) return std::nullopt;
  return records;
}

// The direct reader goes first and the JSON decoder starts over from the beginning of the text
// when it declines. Errors therefore come from the decoder alone, and a text the direct reader
// refuses, for instance for an unknown key, can still be accepted.
Result<std::vector<HistoryRecord>> parse_records(std::string_view text) {
  if (std::optional<std::vector<HistoryRecord>> plain = read_plain_records(text)) {
    return std::move(*plain);
  }
  return json::decode<std::vector<HistoryRecord>>(text);
}

}  // namespace murmurpad::history

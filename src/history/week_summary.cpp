/*
 * Condenses a week's records in one pass and answers id and time queries from the result,
 * comparing hashes instead of text, so a match can be a collision but a miss is certain.
 */
#include "history/week_summary.hpp"

#include <algorithm>
#include <cstdint>

namespace murmurpad::history {

// FNV-1a, 64 bits: the hashes are stored with the week summaries, so they must not change with
// the standard library.
std::size_t key_hash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : text) {
    // Where char is signed, byte 0xC3 would otherwise widen to -61 and flip the upper 56 bits too,
    // giving non-ASCII text a different hash.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool WeekSummary::may_hold(RecordKey key, std::string_view text) const {
  const std::vector<std::size_t>& hashes = key == RecordKey::Id ? id_hashes : session_hashes;
  return std::ranges::find(hashes, key_hash(text)) != hashes.end();
}

std::optional<Timestamp> WeekSummary::newest() const {
  if (times.empty()) return std::nullopt;
  // File order need not be time order, so all entries are scanned.
  return *std::ranges::max_element(times);
}

std::optional<Timestamp> WeekSummary::oldest() const {
  if (times.empty()) return std::nullopt;
  return *std::ranges::min_element(times);
}

WeekSummary summarize_week(const std::vector<HistoryRecord>& records) {
  WeekSummary summary;
  summary.times.reserve(records.size());
  summary.id_hashes.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const HistoryRecord& record = records[i];
    summary.duration_ms += record.duration_ms;
    ++summary.languages[record.language];
    ++summary.models[record.model];
    summary.times.push_back(record.timestamp);
    summary.id_hashes.push_back(key_hash(record.id));
    // Records without a session id add nothing here, so positions in session_hashes do not match
    // record indexes, unlike those in times and id_hashes.
    if (record.session_id) summary.session_hashes.push_back(key_hash(*record.session_id));
    if (record.audio_path) summary.audio.emplace_back(i, *record.audio_path);
  }
  return summary;
}

}  // namespace murmurpad::history

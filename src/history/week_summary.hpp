// What the operations over the whole history need of one week file without its records: the
// counts of the statistics, every record's time stamp, the hashes that tell which weeks may hold a
// record id or session id, and the audio paths. About 24 bytes a record, plus the audio paths and
// one entry per distinct language and model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history_record.hpp"

namespace murmurpad::history {

// Which text of a record a lookup goes by.
enum class RecordKey : std::uint8_t { Id, SessionId };

struct WeekSummary {
  std::uint64_t duration_ms = 0;                   // sum over the records
  std::map<std::string, std::uint64_t> languages;  // records per `language`, as stored
  std::map<std::string, std::uint64_t> models;     // records per `model`, as stored
  std::vector<Timestamp> times;                    // every record's time stamp, in file order
  std::vector<std::size_t> id_hashes;              // key_hash of every record's id
  std::vector<std::size_t> session_hashes;         // key_hash of every session id that is set
  // The records that name an audio file: their index in the file and the path as stored.
  std::vector<std::pair<std::size_t, std::string>> audio;

  bool operator==(const WeekSummary&) const = default;
  std::size_t size() const { return times.size(); }
  // True when a record of the week may have this id or session id (never false when one does).
  bool may_hold(RecordKey key, std::string_view text) const;
  // The newest and the oldest time stamp; nullopt for an empty week.
  std::optional<Timestamp> newest() const;
  std::optional<Timestamp> oldest() const;
};

WeekSummary summarize_week(const std::vector<HistoryRecord>& records);

std::size_t key_hash(std::string_view text);

}  // namespace murmurpad::history

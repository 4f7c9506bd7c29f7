// A history of its own for one test: a temporary HOME whose data directory is the history base
// directory, a manager over it with an event recorder, and helpers to write and read the files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/host_dirs.hpp"
#include "history/history_manager.hpp"
#include "history/history_record.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_home.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::history::testing {

class RecordingEmitter final : public telemetry::EventEmitter {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    events.record(event, nlohmann::ordered_json::parse(payload.dump()));
  }
  murmurpad::testing::EventRecorder events;
};

class FixtureDirs final : public core::HostDirs {
 public:
  explicit FixtureDirs(std::filesystem::path data) : data_(std::move(data)) {}
  std::filesystem::path config_dir() const override { return data_; }
  std::filesystem::path cache_dir() const override { return data_ / "cache"; }
  std::filesystem::path log_dir() const override { return data_ / "logs"; }
  std::filesystem::path data_dir() const override { return data_; }

 private:
  std::filesystem::path data_;
};

struct HistoryFixture {
  murmurpad::testing::TempHome home;
  std::shared_ptr<FixtureDirs> dirs = std::make_shared<FixtureDirs>(home.path() / "data");
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  HistoryManager manager{dirs, emitter};

  std::filesystem::path base() const { return dirs->data_dir(); }
  std::filesystem::path week(const std::string& name) const { return base() / "history" / name; }
  std::filesystem::path audio(const std::string& name) const {
    return base() / "audio_history" / name;
  }
  // An audio file in the history's audio directory.
  std::string make_audio(const std::string& name, const std::string& bytes = "RIFF") const {
    murmurpad::testing::write_file(audio(name), bytes);
    return audio(name).string();
  }
};

// A record with the given id and time stamp (RFC 3339 text).
inline HistoryRecord record_at(const std::string& id, const std::string& time,
                               std::optional<std::string> audio = std::nullopt) {
  HistoryRecord record;
  record.id = id;
  record.timestamp = *parse_timestamp(time);
  record.text = "text of " + id;
  record.original_text = record.text;
  record.audio_path = std::move(audio);
  return record;
}

inline std::vector<std::string> ids_of(const std::vector<HistoryRecord>& records) {
  std::vector<std::string> ids;
  for (const HistoryRecord& record : records) ids.push_back(record.id);
  return ids;
}

}  // namespace murmurpad::history::testing

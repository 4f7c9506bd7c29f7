#include "dictation_fault_cases.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/app_process.hpp"
#include "support/dictation_history.hpp"
#include "support/eventually.hpp"
#include "support/file_size_limit.hpp"
#include "support/headless_dictation.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::fuzz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandInReply;

constexpr const char* kTranscriptionPath = "/openai/v1/audio/transcriptions";
// Below the WAV of the tone, 32 KB a second, and above every settings file of the driver.
constexpr rlim_t kDiskRoom = 16 * 1024;

// The driver's output through a named pipe, read by a thread of this process: an output file would
// be cut by the file-size limit like the driver's own files. The driver opens the pipe as its
// output file; the reader ends when the driver (and whatever it started) has closed it.
class PipedOutput {
 public:
  explicit PipedOutput(fs::path fifo) : path_(std::move(fifo)) {
    ::mkfifo(path_.c_str(), 0600);
    reader_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      char buffer[65536];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        const std::lock_guard lock(mutex_);
        text_.append(buffer, static_cast<std::size_t>(got));
      }
      ::close(fd);
    });
  }
  // The driver must have been started on the pipe, and be gone, before this runs.
  ~PipedOutput() { reader_.join(); }
  PipedOutput(const PipedOutput&) = delete;
  PipedOutput& operator=(const PipedOutput&) = delete;

  const fs::path& path() const { return path_; }
  std::string text() const {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  fs::path path_;
  mutable std::mutex mutex_;
  std::string text_;
  std::thread reader_;
};

std::vector<json> events_named(const std::string& output, std::string_view name) {
  std::vector<json> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(name) == std::string::npos) continue;
    json parsed = json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.value("event", "") == name)
      found.push_back(parsed.value("payload", json()));
  }
  return found;
}

// The answer line of request `id`, or null while there is none.
json answer_of(const std::string& output, int id) {
  const std::string start = "{\"id\":" + std::to_string(id) + ",";
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(start)) return json::parse(line, nullptr, false);
  }
  return json();
}

// A private HOME, sound server and speech service, and the environment that points a driver at
// them (and every other provider host at a closed port).
class DictationRig {
 public:
  DictationRig() {
    auto env = driver_environment(home.path());
    env.erase("PULSE_SERVER");  // the session's own
    env["MURMURPAD_GROQ_BASE_URL"] = service.base_url();
    for (const auto& [name, value] : env) env_.emplace_back(name, value);
    pulse.emplace();
    // The output a dictation mutes, apart from the microphone's feed.
    feed_sink_ = pulse->add_speakers_and_microphone().feed_sink;
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
    tone_ = testing::make_tone(scratch.path(), 440.0, 1.5);
  }

  // Records the tone through the driver and asks for its transcription; answers what went wrong,
  // or "" once the stop was answered.
  std::string dictate(const testing::AppProcess& driver, const PipedOutput& output) const {
    const auto seen = [&](std::string_view text) {
      return testing::eventually([&] { return output.text().find(text) != std::string::npos; }, 20s,
                                 20ms);
    };
    driver.send_line(
        json{{"id", 1}, {"cmd", "start_voice_recording"}, {"args", json::object()}}.dump());
    if (!seen("{\"id\":1,")) return "no answer to the start";
    if (answer_of(output.text(), 1).contains("err"))
      return "start: " + answer_of(output.text(), 1).dump();
    // The capture delivers before the tone is played, so that it hears all of it.
    if (!seen("\"event\":\"audio-level\"")) return "no audio level";
    testing::Playback playback = pulse->play(tone_, feed_sink_);
    if (!playback.wait()) return "the tone did not play";
    const bool heard =
        testing::eventually([&] { return testing::heard_whole_tone(output.text()); }, 20s, 20ms);
    if (!heard) return "the recording did not hear the tone";
    driver.send_line(
        json{{"id", 2}, {"cmd", "stop_voice_recording_and_transcribe"}, {"args", json::object()}}
            .dump());
    if (!seen("{\"id\":2,")) return "no answer to the stop";
    if (answer_of(output.text(), 2).contains("err"))
      return "stop: " + answer_of(output.text(), 2).dump();
    return "";
  }

  testing::TempHome home;
  testing::TempDir scratch;
  testing::HttpStandIn service;
  std::optional<testing::PulseSession> pulse;  // started once the environment is the driver's

 private:
  std::deque<testing::ScopedEnv> env_;
  std::string feed_sink_;
  fs::path tone_;
};

// The audio of the transcription request: the "file" part.
std::string sent_audio(const testing::RecordedRequest& request) {
  for (const testing::RecordedPart& part : request.parts) {
    if (part.name == "file") return part.content;
  }
  return "";
}

}  // namespace

CaseFigures full_disk_dictations(const Options& options) {
  const auto start = Clock::now();
  CaseFigures figures("full disk during a dictation");
  DictationRig rig;
  for (int round = 0; round < options.dictations; ++round) {
    ++figures.tried;
    const std::string words = "Sent from memory " + std::to_string(round) + ".";
    rig.service.on("POST", kTranscriptionPath, StandInReply::json(json{{"text", words}}.dump()));
    const std::string note = "dictation " + std::to_string(round) + ": ";
    PipedOutput output(rig.scratch.path() / ("driver-" + std::to_string(round) + ".out"));
    std::optional<testing::AppProcess> driver;
    {
      // The driver inherits the limit; this process is held to it only while it starts the driver.
      const testing::FileSizeLimit full_disk(kDiskRoom);
      driver.emplace(options.headless, std::vector<std::string>{"--with-logging"}, output.path());
    }
    const std::size_t sent_before = rig.service.requests().size();
    std::string error = rig.dictate(*driver, output);
    // The text comes back in the result pipeline's event, or the transcription reports an error.
    std::string failure;
    bool returned = false;
    (void)testing::eventually(
        [&] {
          const std::string text = output.text();
          for (const json& done : events_named(text, "transcription_complete")) {
            if (done.value("text", "").find("from memory " + std::to_string(round)) !=
                std::string::npos)
              returned = true;
          }
          for (const json& update : events_named(text, "transcription-update")) {
            const json reported = update.value("error", json());
            if (reported.is_string() && !reported.get<std::string>().empty())
              failure = reported.get<std::string>();
          }
          return returned || !failure.empty();
        },
        30s, 20ms);
    driver->close_input();
    const int status = driver->wait(30s);
    driver.reset();
    if (error.empty() && !failure.empty()) error = failure;
    if (error.empty() && status != 0) error = "the driver ended with " + std::to_string(status);
    if (error.empty() && output.text().find("transcribing it from memory") == std::string::npos)
      error = "the fallback to memory is not named";
    if (!error.empty()) {
      ++figures.failed;
      figures.notes.push_back(note + error);
    }
    const auto requests = rig.service.requests();
    const std::string audio =
        requests.size() > sent_before ? sent_audio(requests[sent_before]) : "";
    // More than the disk could hold: the request's audio did not come from a cut file.
    if (!audio.starts_with("RIFF") || audio.size() <= kDiskRoom) {
      ++figures.lost;
      figures.notes.push_back(note + "the service received " + std::to_string(audio.size()) +
                              " bytes of audio");
    } else if (!returned) {
      ++figures.lost;
      figures.notes.push_back(note + "its text did not come back");
    }
  }
  figures.elapsed = Clock::now() - start;
  return figures;
}

CaseFigures killed_transcriptions(const Options& options) {
  const auto start = Clock::now();
  CaseFigures figures("kills during a transcription");
  struct Answer {
    const char* name;
    testing::HttpStandIn::Responder reply;
  };
  const std::vector<Answer> answers = {
      {"answered within the exit's wait",
       [](const testing::RecordedRequest&) {
         std::this_thread::sleep_for(1500ms);
         return StandInReply::json(R"({"text":"finished before the exit gave up"})");
       }},
      {"never answered", [](const testing::RecordedRequest&) { return StandInReply::stalled(); }},
  };
  for (const Answer& answer : answers) {
    ++figures.tried;
    const std::string note = std::string(answer.name) + ": ";
    DictationRig rig;
    rig.service.on("POST", kTranscriptionPath, answer.reply);
    {
      PipedOutput output(rig.scratch.path() / "driver.out");
      testing::AppProcess driver(options.headless, {"--with-logging"}, output.path());
      std::string error = rig.dictate(driver, output);
      if (error.empty() && !rig.service.wait_for_requests(1, 30s))
        error = "the service received no request";
      driver.signal(SIGTERM);
      const int status = driver.wait(20s);
      if (error.empty() && status != 0) error = "the driver ended with " + std::to_string(status);
      if (!error.empty()) {
        ++figures.failed;
        figures.notes.push_back(note + error);
      }
    }
    const json records = testing::history_records(options.headless);
    const std::set<std::string> unnamed =
        testing::unnamed_history_audio(rig.home.data_dir(), records);
    if (records.size() != 1 || !unnamed.empty()) {
      ++figures.lost;
      figures.notes.push_back(note + std::to_string(records.size()) + " history records, " +
                              std::to_string(unnamed.size()) + " WAVs no record names");
    }
  }
  figures.elapsed = Clock::now() - start;
  return figures;
}

}  // namespace murmurpad::fuzz

// File transcription through the dispatcher, as the files page reaches it: real audio and video
// files made with sox and ffmpeg, the real ffmpeg and ffprobe (or scripts put first on PATH in
// their place), and a Groq stand-in on 127.0.0.1 that answers or holds a request open.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_request.hpp"
#include "commands/dispatcher.hpp"
#include "history/file_transcription_commands.hpp"
#include "history/file_transcription_registry.hpp"
#include "history/media_tools.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "os/process.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::read_file;
using murmurpad::testing::run_on_runtime;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;
using murmurpad::testing::write_file;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the transcription commands by name and compares each JSON answer, the requests the local
// server recorded and the extracted files left in the temporary directory. The fixture writes an
// API key, makes two sound files and points the Groq base URL at its own server before a test
// sends its first command. Where a slow or failing tool is needed, shell scripts go ahead of the
// real programs on PATH. Where a request must be in flight, the test keeps its future and cancels
// by task id with a second command. The last test leaves the fixture aside and works on the task
// registry directly.
constexpr const char* kGroqPath = "/openai/v1/audio/transcriptions";

// Sends one request through the dispatcher; the answer arrives on the future as the page gets it.
std::future<commands::CommandAnswer> send(std::string name, json args) {
  // Shared ownership lets the callback outlive this function and stay copyable, which a promise
  // itself is not.
  auto answered = std::make_shared<std::promise<commands::CommandAnswer>>();
  std::future<commands::CommandAnswer> answer = answered->get_future();
  // If the callback were destroyed without being called, the promise would go with it and get()
  // would throw instead of waiting forever.
  commands::CommandReply reply(
      [answered](commands::CommandAnswer value) { answered->set_value(std::move(value)); });
  const bool handed_over = commands::invoke_handler(commands::CommandRequest{
      .name = std::move(name), .args = std::move(args), .window = "main", .reply = std::move(reply)});
  EXPECT_TRUE(handed_over);
  return answer;
}

// {"ok": value} or {"err": value}.
json as_json(const commands::CommandAnswer& answer) {
  // Parsing makes comparisons blind to key order and spacing. A payload that is not JSON throws
  // here and so fails the test.
  return json{{answer.ok ? "ok" : "err", json::parse(answer.json)}};
}

// Blocks until the command has answered, so a request that is to be cancelled midway has to go
// through send() instead.
json ask(std::string name, json args) { return as_json(send(std::move(name), std::move(args)).get()); }

// The ASSERT macros return from this helper only, so the calling test runs on after a failed tool;
// the failure is recorded with the tool's stderr.
void run_tool(const std::vector<std::string>& argv) {
  Result<os::ProcessResult> ran = os::run_process(argv);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(ran->success()) << argv[0] << ": " << ran->stderr_data;
}

// An executable shell script.
void write_script(const fs::path& path, const std::string& body) {
  // Setting owner_all replaces the mode with 0700; without the execute bit the script could not be
  // run from PATH.
  write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

// The full path of a program as the shell finds it, or an empty string when it is not found. Only
// the first output line is kept. Call it before a script of the same name goes onto PATH, or it
// returns that script.
std::string real_program(const std::string& name) {
  Result<os::ProcessResult> found = os::run_process({"sh", "-c", "command -v " + name});
  return found && found->success() ? std::string(found->stdout_data.substr(0, found->stdout_data.find('\n')))
                                   : std::string();
}

// All zeros stand for a file that libsndfile could not open, so checks on the rate or length then
// fail.
struct WavInfo {
  int rate = 0;
  int channels = 0;
  int format = 0;
  double seconds = 0.0;
};

WavInfo wav_info(const fs::path& path) {
  // libsndfile wants the structure zeroed before a file is opened for reading, and fills it from
  // the header.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  sf_close(file);
  // The cast keeps the fraction: 24000 frames at 16000 Hz give 1.5, where whole-number division
  // would give 1. A frame holds one sample of every channel, so the channel count does not matter.
  return {info.samplerate, info.channels, info.format,
          static_cast<double>(info.frames) / info.samplerate};
}

// GoogleTest builds a new fixture for each test, so the server's recorded requests and the
// directories start afresh. The environment belongs to the whole process, so two of these tests
// cannot run side by side in one process.
class FileTranscription : public ::testing::Test {
 protected:
  void SetUp() override {
    register_file_transcription_commands();
    // The key file ends in a newline that the Authorization header checked below must not carry.
    write_file(home.data_dir() / "groq_api_key.txt", "gsk-test\n");
    // The length of 2.5 s is what the duration test expects back.
    run_tool({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", wav.string(), "synth", "2.5",
              "sine", "440"});
    // The rate differs from the 16 kHz of extracted tracks, so a conversion before sending would
    // break the byte comparison.
    run_tool({"sox", "-n", "-r", "22050", "-c", "1", ogg.string(), "synth", "1", "sine", "330"});
  }

  fs::path temp_dir() const { return *os::private_temp_dir(os::kAppIdentifier); }
  // Counts only names that start with the extraction prefix, so other temporary files do not
  // disturb the result.
  std::size_t extracted_left() const {
    std::size_t count = 0;
    std::error_code ec;
    // With an error code the iterator starts at its end on failure, so a directory that cannot be
    // opened counts as zero. The held-request test, which expects 1 midway, shows that the count
    // looks in the right place.
    for (const auto& entry : fs::directory_iterator(temp_dir(), ec)) {
      if (entry.path().filename().string().starts_with(kExtractedPrefix)) ++count;
    }
    return count;
  }
  // A 1.5 s video with a test picture and a tone.
  fs::path make_video() const {
    // The upper-case extension is accepted only if extensions are matched without regard to case.
    // Call this before ffmpeg is shadowed or PATH is cut down, since it runs whichever ffmpeg PATH
    // finds first.
    const fs::path video = files.path() / "clip.MP4";
    run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1.5:size=64x64:rate=10",
              "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", "-c:v", "mpeg4", "-c:a",
              "aac", "-shortest", "-y", video.string()});
    return video;
  }
  // One default task id can serve many calls because ask() waits for each answer before the next
  // request starts.
  json transcribe(const fs::path& path, const std::string& model, const std::string& task = "t1",
                  const std::string& command = "transcribe_file") {
    return ask(command, {{"filePath", path.string()}, {"modelId", model}, {"taskId", task}});
  }
  // Puts a directory first on PATH that holds the given scripts (and the real tools behind it).
  void shadow_tools(const std::vector<std::pair<std::string, std::string>>& scripts) {
    for (const auto& [name, body] : scripts) write_script(bin.path() / name, body);
    // The old value is copied into the new string before the variable is set, as setting it may
    // invalidate the pointer from getenv. Keeping the old directories behind lets the scripts find
    // programs such as sleep.
    path_env.emplace("PATH", bin.path().string() + ":" + std::string(std::getenv("PATH")));
  }

  // Members are built in this order and depend on it: the base URL needs the running server, and
  // the two sound paths need their directory. Destruction runs backwards, so both environment
  // overrides go before the server and the directories they point to.
  murmurpad::testing::TempHome home;
  murmurpad::testing::TempDir files;
  murmurpad::testing::TempDir bin;
  murmurpad::testing::HttpStandIn server;
  ScopedEnv base_url{"MURMURPAD_GROQ_BASE_URL", server.base_url()};
  // Empty until a test changes PATH, and kept here so that the change lasts to the end of the
  // test.
  std::optional<ScopedEnv> path_env;
  const fs::path wav = files.path() / "tone.wav";
  const fs::path ogg = files.path() / "tone.ogg";
};

TEST_F(FileTranscription, AudioFilesAreSentAsTheyAreAndTheTextComesBackUnchanged) {
  server.on("POST", kGroqPath, StandInReply::json(R"({"text":"  Hello, world. "})"));
  // A model id with nothing after the colon passes the format check, and the model field is then
  // sent empty.
  for (const fs::path& audio : {wav, ogg}) {
    EXPECT_EQ(transcribe(audio, "groq:"), json({{"ok", "  Hello, world. "}})) << audio;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Each call waited for its answer, so the requests are recorded in loop order: index 0 is the
  // WAV, index 1 the OGG.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& parts = requests[i].parts;
    ASSERT_GE(parts.size(), 3u);
    EXPECT_EQ(parts[0].content, *read_file(i == 0 ? wav : ogg));
    EXPECT_EQ(parts[1].name, "model");
    EXPECT_EQ(parts[1].content, "");
    for (const auto& part : parts) EXPECT_NE(part.name, "language");
    EXPECT_EQ(requests[i].header("Authorization"), "Bearer gsk-test");
  }
  EXPECT_EQ(extracted_left(), 0u);
}

// The peak resident memory of this process, in kB.
long peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // This mark does not fall when memory is freed, so two readings differ only by growth past the
    // earlier peak. stol skips the leading blanks and stops before the unit.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// A WAV of 2 GiB that takes no room on the disk: its header, then a hole.
TEST_F(FileTranscription, AFileLargerThanTheServiceTakesIsRefusedBeforeItIsRead) {
  // With a good reply in place, an upload would show up as a success instead of failing for some
  // other reason.
  server.on("POST", kGroqPath, StandInReply::json(R"({"text":"sent anyway"})"));
  const fs::path huge = files.path() / "huge.wav";
  write_file(huge, read_file(wav)->substr(0, 44));
  // The size is 2147483648 bytes, or 2147.48 million, which the expected message rounds up to 2148
  // MB. The LL suffix matters, as the value does not fit a 32-bit int.
  ASSERT_EQ(::truncate(huge.c_str(), 2LL << 30), 0);
  const long before = peak_resident_kb();
  // Rules out the -1 of a missing line, which would make the difference below meaningless.
  ASSERT_GT(before, 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(
      transcribe(huge, "groq:whisper-large-v3"),
      json({{"err", "The file is too large for Groq: 2148 MB, at most 25 MB are accepted."}}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // Reading the whole file into memory would add about 2097152 kB, far beyond the 102400 kB
  // allowed here.
  EXPECT_LT(peak_resident_kb() - before, 100 * 1024);
  EXPECT_TRUE(server.requests().empty());
  // A file within the limit still goes.
  EXPECT_EQ(transcribe(wav, "groq:whisper-large-v3"), json({{"ok", "sent anyway"}}));
}

TEST_F(FileTranscription, AVideoIsSentAsItsExtractedSixteenKilohertzTrack) {
  server.on("POST", kGroqPath, StandInReply::json(R"({"text":"tone"})"));
  EXPECT_EQ(transcribe(make_video(), "groq:whisper-large-v3"), json({{"ok", "tone"}}));
  ASSERT_EQ(server.requests().size(), 1u);
  const fs::path sent = files.path() / "sent.wav";
  // The uploaded bytes go back into a file so that libsndfile can read their format from the
  // header.
  write_file(sent, server.requests()[0].parts.at(0).content);
  const WavInfo info = wav_info(sent);
  EXPECT_EQ(info.rate, 16000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // The tolerance is 800 samples at 16 kHz, which leaves room for the padding an AAC encoder adds.
  EXPECT_NEAR(info.seconds, 1.5, 0.05);
  EXPECT_EQ(extracted_left(), 0u);
}

TEST_F(FileTranscription, TimedResultsAndTheProvidersThatCannotGiveThem) {
  const std::string reply =
      R"({"text":" a b","segments":[{"id":0,"start":0,"end":1.25,"text":" a"},{"start":1.25,"end":3,"text":" b"}]})";
  server.on("POST", kGroqPath, StandInReply::json(reply));
  // The upper-case provider shows that its name is matched without regard to case.
  const commands::CommandAnswer timed = send("transcribe_file_timed", {{"filePath", wav.string()},
                                                                     {"modelId", "GROQ:m"},
                                                                     {"taskId", "t1"}})
                                            .get();
  EXPECT_TRUE(timed.ok);
  // Compared as text, so key order and number form count: 0 and 3 come back as 0.0 and 3.0, and
  // the segment's "id" is gone.
  EXPECT_EQ(timed.json,
            R"({"text":" a b","segments":[{"start":0.0,"end":1.25,"text":" a"},{"start":1.25,"end":3.0,"text":" b"}]})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].parts.at(2).content, "verbose_json");

  // The key is looked up before support for timings is checked, so the same request gives a
  // different error once the key file exists.
  EXPECT_EQ(transcribe(wav, "mistral:voxtral", "t1", "transcribe_file_timed"),
            json({{"err", "Failed to get API key for mistral: mistral API key file does not exist"}}));
  write_file(home.data_dir() / "mistral_api_key.txt", "m-key");
  EXPECT_EQ(transcribe(wav, "mistral:voxtral", "t1", "transcribe_file_timed"),
            json({{"err", "Provider mistral does not support timed transcription"}}));
  // Still the one Groq request: neither refusal sent anything.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FileTranscription, ChecksComeInOrderAndLeaveNothingBehind) {
  write_file(files.path() / "clip.MKV", "x");
  write_file(files.path() / "noext", "x");
  const fs::path video = make_video();
  // A copy of a working video, so only the leading dash of its name can be at fault.
  const fs::path dashed = files.path() / "-x.mp4";
  fs::copy_file(video, dashed);
  const std::string dir = files.path().string();
  struct Case {
    std::string path;
    std::string model;
    std::string error;
  };
  // Some rows hold two faults to fix the order of the checks: "/nowhere" with ":x" is reported for
  // its provider, although the file does not exist either. Extensions are reported in lower case,
  // and a name without one as a lone dot.
  const std::vector<Case> cases = {
      {wav.string(), "groq", "Invalid model_id format. Expected 'provider:model'"},
      {wav.string(), "a:b:c", "Invalid model_id format. Expected 'provider:model'"},
      {"/nowhere", ":x", "Unknown provider: "},
      {dir, "groq:m", "File not found or not a regular file: " + dir},
      {dir + "/clip.MKV", "groq:m", "Unsupported file format: .mkv"},
      {dir + "/noext", "groq:m", "Unsupported file format: ."},
      {wav.string(), "local:foo", "Unsupported local model: foo"},
      {video.string(), "local:foo", "Unsupported local model: foo"},
      {dashed.string(), "groq:m", "Invalid filename: cannot start with '-'"},
      {video.string(), "qwen:m", "Failed to get API key for qwen: qwen API key file does not exist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transcribe(c.path, c.model), json({{"err", c.error}})) << c.path << " " << c.model;
    EXPECT_EQ(extracted_left(), 0u) << c.model;
  }
  EXPECT_TRUE(server.requests().empty());
  // Every request unregistered its id on the way out.
  EXPECT_FALSE(run_on_runtime(cancel_transcription_task("t1")));
}

TEST_F(FileTranscription, FfmpegReadsOnlyTheLocalFileItIsGiven) {
  server.on("GET", "/segment.ts", StandInReply::text("not media"));
  const fs::path playlist = files.path() / "list.mp4";
  // The .mp4 name gets the playlist past the extension check, while ffmpeg judges a file by its
  // content and can recognise a playlist pointing at the server.
  write_file(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + server.base_url() +
                           "/segment.ts\n#EXT-X-ENDLIST\n");
  const json answer = transcribe(playlist, "groq:m");
  ASSERT_TRUE(answer.contains("err")) << answer;
  // Only the start is compared, as the rest is ffmpeg's own wording.
  EXPECT_TRUE(answer["err"].get<std::string>().starts_with("ffmpeg failed: ")) << answer;
  // ffprobe does not follow the playlist either, whatever it makes of the file.
  (void)ask("get_audio_duration", {{"filePath", playlist.string()}});
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(extracted_left(), 0u);

  // A dash inside the name or in a directory is an ordinary file.
  const fs::path inner = files.path() / "a-dir" / "my-clip.mp4";
  fs::create_directories(inner.parent_path());
  fs::copy_file(make_video(), inner);
  server.on("POST", kGroqPath, StandInReply::json(R"({"text":"ok"})"));
  EXPECT_EQ(transcribe(inner, "groq:m"), json({{"ok", "ok"}}));
}

TEST_F(FileTranscription, MissingOrFailingToolsAreNamed) {
  const fs::path video = make_video();
  // The directory is still empty and is now all of PATH, so ffmpeg cannot be found; the video had
  // to be made first.
  path_env.emplace("PATH", bin.path().string());
  const json missing = transcribe(video, "groq:m");
  ASSERT_TRUE(missing.contains("err")) << missing;
  const std::string text = missing["err"];
  EXPECT_TRUE(text.starts_with("Failed to execute ffmpeg: ")) << text;
  EXPECT_TRUE(text.ends_with(". Make sure ffmpeg is installed.")) << text;

  // A failing ffmpeg leaves no partial WAV behind.
  write_script(bin.path() / "ffmpeg", "for last; do :; done; echo partial > \"$last\"; echo broken >&2; exit 1");
  // The script gets by with shell built-ins, since PATH offers no other program. The newline that
  // echo writes stays in the message.
  EXPECT_EQ(transcribe(video, "groq:m"), json({{"err", "ffmpeg failed: broken\n"}}));
  EXPECT_EQ(extracted_left(), 0u);
}

TEST_F(FileTranscription, FfmpegIsStoppedAtItsTimeLimit) {
  // The loop walks the arguments and leaves the last one, the output path, in $last. With exec,
  // sleep replaces the shell, so stopping the process stops the sleep itself.
  shadow_tools({{"ffmpeg", "for last; do :; done; echo partial > \"$last\"; exec sleep 30"}});
  const fs::path output = *new_extraction_path();
  const auto started = std::chrono::steady_clock::now();
  Result<fs::path> ran = run_ffmpeg_extraction(wav.string(), output, 1s);
  // Ten seconds gives a slow machine room, yet a run that waited out the script's 30 s would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "ffmpeg failed: timed out after 1 s");
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(FileTranscription, DurationsComeFromFfprobe) {
  // 2.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(ask("get_audio_duration", {{"filePath", wav.string()}}), json({{"ok", 2.5}}));
  write_file(files.path() / "empty.mp3", "");
  const json empty = ask("get_audio_duration", {{"filePath", (files.path() / "empty.mp3").string()}});
  ASSERT_TRUE(empty.contains("err")) << empty;
  EXPECT_TRUE(empty["err"].get<std::string>().starts_with("ffprobe failed: ")) << empty;
  EXPECT_EQ(ask("get_audio_duration", {{"filePath", files.path().string()}}),
            json({{"err", "File not found or not a regular file: " + files.path().string()}}));

  shadow_tools({{"ffprobe", "echo N/A"}});
  EXPECT_EQ(run_ffprobe_duration(wav.string()).error(), "Failed to parse duration 'N/A': invalid float literal");
  // A bare echo prints just a newline; once trimmed nothing is left, and that case has its own
  // message.
  write_script(bin.path() / "ffprobe", "echo");
  EXPECT_EQ(run_ffprobe_duration(wav.string()).error(),
            "Failed to parse duration '': cannot parse float from empty string");
  write_script(bin.path() / "ffprobe", "exec sleep 30");
  EXPECT_EQ(run_ffprobe_duration(wav.string(), 1s).error(), "ffprobe failed: timed out after 1 s");
}

TEST_F(FileTranscription, ATranscriptIsSavedWholeWithDefaultPermissions) {
  const fs::path target = files.path() / "out.srt";
  // The old text is longer than the new, so overwriting without truncating would leave a visible
  // tail.
  write_file(target, "an older and much longer transcript");
  EXPECT_EQ(ask("save_transcription_result", {{"filePath", target.string()}, {"content", "新的"}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(*read_file(target), "新的");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
  // The two sound files and the transcript; a temporary file left beside the target would be a
  // fourth entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), fs::directory_iterator()), 3);

  const json missing =
      ask("save_transcription_result", {{"filePath", (files.path() / "no" / "x.txt").string()}, {"content", ""}});
  EXPECT_EQ(missing, json({{"err", "Failed to save file: No such file or directory"}}));
}

TEST_F(FileTranscription, ARequestHeldByTheServiceIsCancelledAtOnce) {
  server.on("POST", kGroqPath, StandInReply::stalled());
  std::future<commands::CommandAnswer> answer = send("transcribe_file", {{"filePath", make_video().string()},
                                                      {"modelId", "groq:m"},
                                                      {"taskId", "held"}});
  // Once the request has arrived, extraction is over and the cancel hits the open upload, not an
  // earlier step.
  ASSERT_TRUE(server.wait_for_requests(1));
  // The extracted track is kept while the upload is open, so the zero after the cancel shows that
  // it was removed.
  EXPECT_EQ(extracted_left(), 1u);
  EXPECT_EQ(ask("cancel_file_transcription", {{"taskId", "held"}}), json({{"ok", true}}));
  ASSERT_EQ(answer.wait_for(200ms), std::future_status::ready);
  EXPECT_EQ(as_json(answer.get()), json({{"err", "Transcription cancelled"}}));
  EXPECT_TRUE(server.wait_for_dropped_connections(1));
  EXPECT_EQ(extracted_left(), 0u);
  EXPECT_EQ(ask("cancel_file_transcription", {{"taskId", "held"}}), json({{"ok", false}}));
}

TEST_F(FileTranscription, ACancelDuringExtractionStopsTheRequestBeforeItIsSent) {
  const fs::path video = make_video();
  // The argument is evaluated before PATH changes, so the script holds the real ffmpeg's path;
  // otherwise it would run itself over and over.
  shadow_tools({{"ffmpeg", "sleep 1; exec " + real_program("ffmpeg") + " \"$@\""}});
  std::future<commands::CommandAnswer> answer = send(
      "transcribe_file_timed", {{"filePath", video.string()}, {"modelId", "groq:m"}, {"taskId", "slow"}});
  // Long enough for the command to register its id, and well inside the script's 1 s sleep before
  // the real ffmpeg starts.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ask("cancel_file_transcription", {{"taskId", "slow"}}), json({{"ok", true}}));
  EXPECT_EQ(as_json(answer.get()), json({{"err", "Transcription cancelled"}}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(extracted_left(), 0u);
}

TEST_F(FileTranscription, AReusedTaskIdCancelsOnlyTheEarlierRequest) {
  // The replies are used in turn: the first request hangs, the second is answered.
  server.on("POST", kGroqPath, {StandInReply::stalled(), StandInReply::json(R"({"text":"second"})")});
  std::future<commands::CommandAnswer> first = send("transcribe_file", {{"filePath", wav.string()},
                                                     {"modelId", "groq:m"},
                                                     {"taskId", "same"}});
  // Without this wait the second request could arrive first and take the stalled reply.
  ASSERT_TRUE(server.wait_for_requests(1));
  // The second request is held until the first has answered, so the first's unregistering
  // happens while the second is registered.
  std::future<commands::CommandAnswer> second = send("transcribe_file", {{"filePath", wav.string()},
                                                      {"modelId", "groq:m"},
                                                      {"taskId", "same"}});
  // No cancel command was sent: registering the same id again is what ended the first request.
  EXPECT_EQ(as_json(first.get()), json({{"err", "Transcription cancelled"}}));
  EXPECT_EQ(as_json(second.get()), json({{"ok", "second"}}));
  EXPECT_EQ(ask("cancel_file_transcription", {{"taskId", "same"}}), json({{"ok", false}}));
}

// ADD_FAILURE is used because the ASSERT macros work only in functions that return void.
TaskRegistration registered(std::string id) {
  auto joined = runtime::block_on(register_transcription_task(std::move(id)));
  if (!joined) ADD_FAILURE() << joined.error().text();
  return std::move(joined).value();
}

// Registrations under one id are told apart by their token: a newer one cancels the older and
// takes its place.
TEST(FileTranscriptionRegistry, EachRegistrationOwnsItsEntry) {
  TaskRegistration first = registered("id");
  EXPECT_FALSE(cancellation_pending(first.receiver));
  TaskRegistration second = registered("id");
  EXPECT_TRUE(cancellation_pending(first.receiver));
  // The replaced request's own unregistering leaves the newer entry in place.
  EXPECT_TRUE(runtime::block_on(unregister_transcription_task("id", first.token)));
  EXPECT_FALSE(cancellation_pending(second.receiver));
  // A cancel also removes the entry, which is why the same call gives false two lines on.
  EXPECT_TRUE(run_on_runtime(cancel_transcription_task("id")));
  EXPECT_TRUE(cancellation_pending(second.receiver));
  EXPECT_FALSE(run_on_runtime(cancel_transcription_task("id")));
  // A cancel whose request has dropped its receiver still finds the entry.
  { TaskRegistration gone = registered("gone"); }
  // The result tells whether an entry was found, not whether a request was still listening.
  EXPECT_TRUE(run_on_runtime(cancel_transcription_task("gone")));
}

}  // namespace
}  // namespace murmurpad::history

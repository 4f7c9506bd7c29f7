/*
 * Finds cue sound files, decodes them to float samples and makes a half-volume copy of a WAV in
 * the cache directory. Lookups return the first path that exists and leave it to
 * decode_sound_file() to find out whether it can be used. For the quiet copy, quiet_copy_of()
 * reuses a current file or calls write_scaled_wav(), which reads 16-bit samples, scales them, lets
 * libsndfile build the new WAV in a MemoryFile, and writes the finished bytes to disk in one
 * atomic step.
 */
#include "platform/linux/sound/sound_files.hpp"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "os/env.hpp"
#include "os/install_layout.hpp"
#include "platform/linux/sound/sound_log.hpp"

#ifndef MURMURPAD_RESOURCE_DIR
#error "MURMURPAD_RESOURCE_DIR names the resources of the source tree"
#endif

namespace murmurpad::platform::sound {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  std::error_code error;
  // Links are not followed, so a dangling link counts as present; a path that cannot be examined
  // counts as missing.
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

std::vector<fs::path> data_dirs() {
  std::vector<fs::path> dirs;
  // An empty or relative XDG_DATA_HOME is ignored and the default under the home directory is
  // used.
  if (auto home = os::env_raw("XDG_DATA_HOME"); home && home->starts_with('/')) {
    dirs.emplace_back(*home);
  } else if (auto user = os::home_dir()) {
    dirs.push_back(*user / ".local/share");
  }
  std::string list = os::env_raw("XDG_DATA_DIRS").value_or("");
  if (list.empty()) list = "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // Empty and relative entries are dropped: "/a::b:/c" gives /a and /c. For the last entry find()
  // returns npos, which min() turns into the list's length, and start then passes it and ends the
  // loop.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const fs::path dir = list.substr(start, end - start);
    if (dir.is_absolute()) dirs.push_back(dir);
    start = end + 1;
  }
  return dirs;
}

// libsndfile writes through these into a string, so the finished file can be written
// atomically.
struct MemoryFile {
  std::string bytes;
  sf_count_t position = 0;
};

sf_count_t memory_length(void* data) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(data)->bytes.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* data) {
  auto* file = static_cast<MemoryFile*>(data);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = static_cast<sf_count_t>(file->bytes.size());
  // A position past the end is allowed; a later write fills the gap with zero bytes.
  file->position = std::max<sf_count_t>(0, base + offset);
  return file->position;
}

sf_count_t memory_read(void* out, sf_count_t count, void* data) {
  auto* file = static_cast<MemoryFile*>(data);
  const auto size = static_cast<sf_count_t>(file->bytes.size());
  // With 100 bytes, position 90 and count 20 this is 10; at or past the end it is 0.
  const sf_count_t n = std::clamp<sf_count_t>(size - file->position, 0, count);
  std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(n));
  file->position += n;
  return n;
}

sf_count_t memory_write(const void* in, sf_count_t count, void* data) {
  auto* file = static_cast<MemoryFile*>(data);
  const auto end = static_cast<std::size_t>(file->position + count);
  // Grows but never shrinks, so when libsndfile goes back to rewrite the header, the samples after
  // it stay.
  if (file->bytes.size() < end) file->bytes.resize(end);
  std::memcpy(file->bytes.data() + file->position, in, static_cast<std::size_t>(count));
  file->position += count;
  return count;
}

sf_count_t memory_tell(void* data) {
  return static_cast<MemoryFile*>(data)->position;
}

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

std::int16_t scaled_sample(std::int16_t sample, float scale) {
  // Halves round away from zero: 3 at scale 0.5 becomes 2, and -3 becomes -2. The clamp matters
  // for scales above 1, where 20000 doubled would not fit and becomes 32767.
  const float rounded = std::round(static_cast<float>(sample) * scale);
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0F, 32767.0F));
}

// Reuse the copy unless a modification time cannot be read or the source is newer.
bool copy_is_current(const fs::path& source, const fs::path& copy) {
  struct stat source_stat {};
  struct stat copy_stat {};
  if (::stat(source.c_str(), &source_stat) != 0 || ::stat(copy.c_str(), &copy_stat) != 0) {
    return false;
  }
  const auto newer = [](const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
  };
  // Equal times count as current.
  return !newer(source_stat.st_mtim, copy_stat.st_mtim);
}

Result<fs::path> quiet_copy_path() {
  auto cache = os::app_cache_dir(os::kAppIdentifier);
  if (!cache) return fail("no cache directory (HOME is not set)");
  if (Result<> made = os::create_private_dirs(*cache); !made) {
    return fail("create " + cache->string() + ": " + made.error());
  }
  return *cache / kQuietTinkName;
}

}  // namespace

std::optional<fs::path> find_sound_file(std::string_view name) {
  // When the variable is set its directory is the only one searched; a file missing there is not
  // looked for elsewhere.
  if (auto dir = os::env_raw(kSoundsDirVariable)) {
    fs::path candidate = fs::path(*dir) / name;
    if (entry_exists(candidate)) return candidate;
    return std::nullopt;
  }
  if (std::optional<fs::path> installed = os::installed_data_dir()) {
    fs::path candidate = *installed / "sounds" / name;
    if (entry_exists(candidate)) return candidate;
  }
  fs::path built_in = fs::path(MURMURPAD_RESOURCE_DIR) / "sounds" / name;
  if (entry_exists(built_in)) return built_in;
  return std::nullopt;
}

std::optional<fs::path> find_theme_sound(std::string_view event) {
  // The directory counts before the extension: a .wav in the user's data directory wins over an
  // .oga in /usr/share.
  for (const fs::path& dir : data_dirs()) {
    for (const char* extension : {".oga", ".ogg", ".wav"}) {
      fs::path candidate =
          dir / "sounds" / "freedesktop" / "stereo" / (std::string(event) + extension);
      if (entry_exists(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

Result<PcmSound> decode_sound_file(const fs::path& path) {
  SF_INFO info{};
  SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return fail(sf_strerror(nullptr));
  // 32 is also PulseAudio's channel limit, and it keeps the count within the std::uint8_t below.
  if (info.channels <= 0 || info.channels > 32 || info.samplerate <= 0) {
    return fail("unusable sound format in " + path.string());
  }
  PcmSound sound{.rate = static_cast<std::uint32_t>(info.samplerate),
                 .channels = static_cast<std::uint8_t>(info.channels),
                 .samples = {}};
  sound.samples.resize(static_cast<std::size_t>(info.frames) * sound.channels);
  const sf_count_t read = sf_readf_float(file.get(), sound.samples.data(), info.frames);
  // Cut to what was really read: 900 of 1000 stereo frames leave 1800 samples, and a negative
  // result leaves none.
  sound.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)) * sound.channels);
  if (sound.samples.empty()) return fail("no samples in " + path.string());
  return sound;
}

Result<> write_scaled_wav(const fs::path& source, const fs::path& dest, float scale) {
  SF_INFO in_info{};
  SndfilePtr in(sf_open(source.c_str(), SFM_READ, &in_info));
  if (!in) return fail(std::string("WAV open failed: ") + sf_strerror(nullptr));
  if ((in_info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV ||
      (in_info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
    return fail("Only 16-bit PCM WAV supported for scaling");
  }

  // Declared before out, so on an early return the writer closes while memory and io still exist.
  MemoryFile memory;
  SF_VIRTUAL_IO io{&memory_length, &memory_seek, &memory_read, &memory_write, &memory_tell};
  SF_INFO out_info{};
  out_info.samplerate = in_info.samplerate;
  out_info.channels = in_info.channels;
  out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SndfilePtr out(sf_open_virtual(&io, SFM_WRITE, &out_info, &memory));
  if (!out) return fail(std::string("WAV create failed: ") + sf_strerror(nullptr));

  // As many samples as the data chunk holds; any the reader cannot deliver count as silence.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(in_info.frames) *
                                    static_cast<std::size_t>(in_info.channels));
  const sf_count_t read =
      sf_read_short(in.get(), samples.data(), static_cast<sf_count_t>(samples.size()));
  std::fill(samples.begin() + std::max<sf_count_t>(read, 0), samples.end(), 0);
  for (std::int16_t& sample : samples) sample = scaled_sample(sample, scale);
  const auto wanted = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(out.get(), samples.data(), wanted) != wanted) {
    return fail(std::string("write failed: ") + sf_strerror(out.get()));
  }
  // Closing writes the final header into memory, so it has to come before memory.bytes is used.
  // release() keeps the smart pointer from closing again, and the explicit call lets a failure be
  // reported.
  if (sf_close(out.release()) != 0) return fail("finalize failed: could not close the WAV file");

  if (auto written = os::write_file_atomic(dest, memory.bytes, 0600); !written) {
    return fail("finalize failed: " + written.error());
  }
  return {};
}

std::optional<fs::path> quiet_copy_of(const fs::path& source) {
  // The scale is not part of the check for a current copy: after a change here an existing copy
  // stays in use until the source is newer.
  constexpr float kScale = 0.5F;
  auto dest = quiet_copy_path();
  // Holds the error of whichever step failed, the path or the writing, for the log entry below.
  Result<> made = dest ? Result<>() : fail(dest.error());
  if (dest) {
    if (copy_is_current(source, *dest)) return *dest;
    made = write_scaled_wav(source, *dest, kScale);
    if (made) return *dest;
  }
  log::error(kAudioLogTarget, "⚠️ Failed to generate quiet wav",
             {{"source", source.string()},
              {"dest", dest ? dest->string() : std::string()},
              {"scale", "0.5"},
              {"error", made.error()}});
  return std::nullopt;
}

}  // namespace murmurpad::platform::sound

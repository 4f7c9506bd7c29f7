// The application's sound files, the desktop theme's sounds and the half-volume copy of
// "tink.wav", on real files.
#include "platform/linux/sound/sound_files.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::sound {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempHome;

// Exercises the scaling, caching and lookup of sound files on real WAV files in a temporary home.
// A test writes its input with write_wav, passes the path to the function under test, and reads
// the result back through read_wav, so header and samples are compared after a full trip through
// the disk. The tests of the cached copy take the expected path from quiet_copy_location, which
// reads the environment, so each sets up its TempHome first. The lookup tests compare paths and
// add files between calls to show which directory wins.
void write_wav(const fs::path& path, const std::vector<std::int16_t>& samples, int channels,
               int subtype = SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // No handle exists after a failed open, so the error is asked for with a null one. A fatal
  // assertion here leaves only this helper; the calling test runs on.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // The count is in samples over all channels, not frames: eight samples in stereo make four
  // frames.
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

// Stays zeroed and empty when the file can't be opened, so a comparison with expected samples
// fails instead of reading garbage.
struct ReadBack {
  SF_INFO info{};
  std::vector<std::int16_t> samples;
};

ReadBack read_wav(const fs::path& path) {
  ReadBack back;
  // libsndfile wants the format field zero before opening for reading, which the zeroed info
  // provides.
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &back.info);
  if (file == nullptr) return back;
  back.samples.resize(static_cast<std::size_t>(back.info.frames * back.info.channels));
  sf_read_short(file, back.samples.data(), static_cast<sf_count_t>(back.samples.size()));
  sf_close(file);
  return back;
}

fs::path quiet_copy_location() {
  return fs::path(std::getenv("XDG_CACHE_HOME")) / "com.murmurpad.app" / kQuietTinkName;
}

TEST(SoundFilesTest, TheQuietCopyHalvesEverySampleRoundingAwayFromZero) {
  TempHome home;
  const fs::path source = home.path() / "tink.wav";
  // Odd values show the rounding: 3 gives 1.5 and becomes 2, -3 becomes -2, and 1 stays 1. The
  // extremes show that 32767 gives 16383.5 and becomes 16384.
  write_wav(source, {3, -3, 32767, -32768, 1, -1, 0, 100}, 2);
  const fs::path dest = home.path() / "quiet.wav";
  ASSERT_TRUE(write_scaled_wav(source, dest, 0.5F));

  const ReadBack back = read_wav(dest);
  EXPECT_EQ(back.info.channels, 2);
  EXPECT_EQ(back.info.samplerate, 22050);
  EXPECT_EQ(back.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(back.samples, (std::vector<std::int16_t>{2, -2, 16384, -16384, 1, -1, 0, 50}));
  struct stat st {};
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
}

TEST(SoundFilesTest, ScalingRefusesWhatIsNotA16BitWavAndLeavesNoFileBehind) {
  TempHome home;
  const fs::path wide = home.path() / "wide.wav";
  write_wav(wide, {1000, -1000}, 1, SF_FORMAT_PCM_24);
  // The output gets a directory of its own, so the emptiness check at the end catches a leftover
  // under any name, not just the destination's.
  const fs::path out = home.path() / "out";
  fs::create_directories(out);
  const fs::path dest = out / "quiet.wav";
  EXPECT_EQ(write_scaled_wav(wide, dest, 0.5F).error(),
            "Only 16-bit PCM WAV supported for scaling");
  EXPECT_TRUE(write_scaled_wav(home.path() / "missing.wav", dest, 0.5F)
                  .error()
                  .starts_with("WAV open failed: "));
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(SoundFilesTest, TheQuietCopyIsKeptWhileCurrentAndMadeAgainWhenTheSourceIsNewer) {
  TempHome home;
  const fs::path source = home.path() / "tink.wav";
  write_wav(source, {1000, -1000}, 1);
  auto made = quiet_copy_of(source);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, quiet_copy_location());
  EXPECT_EQ(read_wav(*made).samples, (std::vector<std::int16_t>{500, -500}));

  // A copy that is at least as new as its source is used as it is.
  write_wav(*made, {7, 7}, 1);
  // Sets the time explicitly, because two files written in quick succession can carry equal times.
  // The samples 7, 7 can't come from halving 1000, so finding them again proves that nothing was
  // regenerated.
  fs::last_write_time(*made, fs::last_write_time(source) + std::chrono::seconds(5));
  EXPECT_EQ(quiet_copy_of(source), made);
  EXPECT_EQ(read_wav(*made).samples, (std::vector<std::int16_t>{7, 7}));

  fs::last_write_time(source, fs::last_write_time(*made) + std::chrono::seconds(5));
  EXPECT_EQ(quiet_copy_of(source), made);
  EXPECT_EQ(read_wav(*made).samples, (std::vector<std::int16_t>{500, -500}));
}

TEST(SoundFilesTest, AFailedQuietCopyIsLoggedWithItsPathsAndScale) {
  TempHome home;
  const fs::path source = home.path() / "tink.wav";
  write_wav(source, {1000, -1000}, 1, SF_FORMAT_PCM_24);
  log::ScopedCapture capture;
  EXPECT_FALSE(quiet_copy_of(source));
  // Without this flag the test would pass when no matching record exists, since the loop would
  // check nothing.
  bool logged = false;
  for (const log::Record& record : capture.records()) {
    if (record.message != "⚠️ Failed to generate quiet wav") continue;
    logged = true;
    EXPECT_EQ(record.level, log::Level::error);
    // Fatal, because the lines below index the four fields.
    ASSERT_EQ(record.fields.size(), 4U);
    EXPECT_EQ(record.fields[0].value, source.string());
    EXPECT_EQ(record.fields[1].value, quiet_copy_location().string());
    EXPECT_EQ(record.fields[2].value, "0.5");
    EXPECT_EQ(record.fields[3].value, "Only 16-bit PCM WAV supported for scaling");
  }
  EXPECT_TRUE(logged);
}

TEST(SoundFilesTest, SoundFilesAreFoundInTheOverrideOrTheSourceTree) {
  TempHome home;
  {
    // The committed resources, reached without any override.
    auto tink = find_sound_file("tink.wav");
    ASSERT_TRUE(tink);
    EXPECT_EQ(tink->filename(), "tink.wav");
    EXPECT_EQ(read_wav(*tink).info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_TRUE(find_sound_file("hero.wav"));
  }
  // The override replaces the source tree rather than adding to it: tink.wav, found a moment ago,
  // is missing while the directory is empty.
  ScopedEnv dir(kSoundsDirVariable, home.path().string());
  EXPECT_FALSE(find_sound_file("tink.wav"));
  write_wav(home.path() / "tink.wav", {1}, 1);
  EXPECT_EQ(find_sound_file("tink.wav"), home.path() / "tink.wav");
}

TEST(SoundFilesTest, ThemeSoundsComeFromTheFreedesktopThemeAndDecode) {
  TempHome home;
  auto bell = find_theme_sound("bell");
  ASSERT_TRUE(bell) << "the freedesktop sound theme is not installed";
  auto decoded = decode_sound_file(*bell);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_GT(decoded->rate, 0U);
  EXPECT_FALSE(decoded->samples.empty());
  EXPECT_FALSE(find_theme_sound("no-such-event"));

  // The user's own data directory comes first.
  const fs::path own = home.path() / ".local/share/sounds/freedesktop/stereo/bell.wav";
  fs::create_directories(own.parent_path());
  write_wav(own, {1, 2}, 1);
  // The same name resolved elsewhere earlier in this test, so the lookup notices files added
  // between calls.
  EXPECT_EQ(find_theme_sound("bell"), own);
}

}  // namespace
}  // namespace murmurpad::platform::sound

// The WAV file of the last recording, saved where the user chose or handed to the page as a data
// URL. The slot is read once; the file is copied or read after that, so a recording that replaces
// the slot meanwhile does not disturb a copy in progress.
#include <sys/stat.h>

#include <filesystem>

#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "providers/audio_file.hpp"
#include "runtime/blocking.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_queries.hpp"

namespace murmurpad::sessions {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kSavedFileMode = 0644;

log::SpanRef command_span(std::string name) {
  return log::make_span(log::Level::info, std::string(kCommandsTarget), std::move(name));
}

// The number of bytes in place at the destination. The copy goes through a new file beside it,
// so a failure leaves the destination as it was; the recording itself is never truncated.
Result<std::uintmax_t> copy_over(const std::string& source, const std::string& destination) {
  const fs::path target(destination);
  if (!target.is_absolute()) return fail("the destination is not an absolute path");
  std::error_code error;
  if (fs::is_directory(target, error)) return fail("the destination is a directory");
  if (fs::equivalent(source, target, error)) return providers::audio_file_size(source);
  Result<std::string> bytes = providers::read_audio_file(source);
  if (!bytes) return fail(bytes.error());
  if (Result<> written = os::write_file_atomic(target, *bytes, kSavedFileMode); !written) {
    return fail(written.error());
  }
  return static_cast<std::uintmax_t>(bytes->size());
}

}  // namespace

asio::awaitable<Result<std::string>> save_last_audio_to_path(Env env, std::string destination) {
  const log::SpanRef span = command_span("save_last_audio_to_path");
  log::info(kCommandsTarget,
            "💾 [Backend] save_last_audio_to_path command called with path: " + destination, {},
            span);
  const std::optional<std::string> source = env->state.last_audio_path->get();
  if (!source) co_return fail("没有录音文件可以保存");
  if (!providers::audio_file_size(*source)) {
    log::info(kCommandsTarget, "❌ [Backend] Source audio file does not exist: " + *source, {},
              span);
    co_return fail("源录音文件不存在");
  }
  // A named step: g++ 12 destroys twice the captures of a lambda written inside an awaited call.
  auto copy = [source = *source, destination] { return copy_over(source, destination); };
  Result<Result<std::uintmax_t>> ran = co_await runtime::run_blocking(std::move(copy));
  Result<std::uintmax_t> copied = ran ? std::move(*ran) : fail(ran.error());
  if (!copied) {
    log::info(kCommandsTarget, "❌ [Backend] Failed to copy audio file: " + copied.error(), {},
              span);
    co_return fail("保存录音文件失败: " + copied.error());
  }
  log::info(kCommandsTarget,
            "✅ [Backend] Audio file copied successfully: " + std::to_string(*copied) +
                " bytes to " + destination,
            {}, span);
  co_return "录音文件已保存到: " + destination;
}

asio::awaitable<Result<std::string>> get_last_audio_data(Env env) {
  const log::SpanRef span = command_span("get_last_audio_data");
  log::info(kCommandsTarget, "🎵 [Backend] get_last_audio_data command called", {}, span);
  const std::optional<std::string> path = env->state.last_audio_path->get();
  if (!path) {
    log::info(kCommandsTarget, "❌ [Backend] No audio file available for playback", {}, span);
    co_return fail("没有录音文件可以播放");
  }
  log::info(kCommandsTarget, "📁 [Backend] Found audio file path: " + *path, {}, span);
  if (!providers::audio_file_size(*path)) {
    log::info(kCommandsTarget, "❌ [Backend] Audio file does not exist: " + *path, {}, span);
    co_return fail("录音文件不存在");
  }
  auto read = [path = *path] { return providers::read_audio_file(path); };
  Result<Result<std::string>> bytes = co_await runtime::run_blocking(std::move(read));
  if (!bytes) co_return fail("Failed to read audio file: " + bytes.error());
  if (!*bytes) co_return fail("Failed to read audio file: " + bytes->error());
  log::info(kCommandsTarget,
            "✅ [Backend] Audio file encoded as base64 data URL (" +
                std::to_string((*bytes)->size()) + " bytes)",
            {}, span);
  co_return "data:audio/wav;base64," + providers::base64_encode(**bytes);
}

}  // namespace murmurpad::sessions

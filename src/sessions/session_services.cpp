/*
 * Ties the session pool to the rest of the application. install_recording_environment stores the
 * one shared environment, adds the subscribers to its pool and, for the global pool, connects the
 * capture stream. Shortcuts then reach the recording functions through SessionHostServices and
 * commands through the bodies registered at the end, and both fetch the environment at each call
 * that needs it. Installing has to come first, because recording_environment() panics without it;
 * only the status and count commands answer earlier.
 */
#include "sessions/session_services.hpp"

#include <fmt/format.h>

#include <array>
#include <mutex>

#include "audio/audio_sinks.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "host/log_targets.hpp"
#include "input/shortcut_registration.hpp"
#include "log/log.hpp"
#include "output/focus_monitor.hpp"
#include "output/selection_context.hpp"
#include "output/text_injection.hpp"
#include "runtime/blocking.hpp"
#include "runtime/panic.hpp"
#include "runtime/set_once.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/recording_queries.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/subscribers.hpp"

namespace murmurpad::sessions {
namespace {

// Empty until set_last_history_text_source fills it; last_history_text asks it first and uses the
// environment only when nothing is set.
runtime::SetOnce<std::function<Result<input::LastHistoryText>()>> g_last_history_text;

// A local static is built on first use, so the mutex is ready however early in the program's start
// it is asked for.
std::mutex& environment_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The slot is empty until the install and is read or written only with environment_mutex() held.
// It is never freed, so the environment stays alive to the end of the process once it is set.
Env& installed_environment() {
  static Env* const env = new Env();
  return *env;
}

// The capture stream's side of the pool. When the stream breaks, the pool cancels the recording it
// fed, and the capture's collection and the recording marks of that recording end with it: left
// set, they would make the next start stop the cancelled recording instead of starting anew.
class CaptureRecordingSink final : public audio::RecordingAudioSink {
 public:
  // Keeps a plain reference, so the pool must outlive the sink. That holds because the sink is
  // only made for the global pool, which is not destroyed.
  CaptureRecordingSink(SessionPool& pool, core::AppState state)
      : pool_(pool), state_(std::move(state)) {}

  bool is_recording() override { return pool_.has_recording_session(); }
  void push_samples(std::span<const float> mono, std::uint32_t sample_rate) override {
    pool_.push_session_audio(mono, sample_rate);
  }
  // The collected buffer goes first, then the pool's recording, then the marks. If the pool
  // reports a failure there is no id to compare with, and the marks are left alone.
  void on_stream_error(const std::string&) override {
    audio::discard_recording_buffer();
    Result<core::SessionId> cancelled = pool_.cancel_recording();
    if (!cancelled) return;
    // The pool also returns an id when nothing was Recording, that of its current session.
    // Comparing ids keeps a mark that belongs to some other recording.
    clear_if_cancelled(*state_.current_recording, *cancelled);
    clear_if_cancelled(*state_.current_session_id, *cancelled);
  }

 private:
  // Compares and resets through one locked handle, so a mark set by a newer start cannot slip in
  // between and be erased. An empty mark equals no id and stays empty.
  static void clear_if_cancelled(core::Guarded<std::optional<core::SessionId>>& mark,
                                 const core::SessionId& cancelled) {
    auto locked = mark.lock();
    if (*locked == cancelled) locked->reset();
  }

  SessionPool& pool_;
  core::AppState state_;
};

// Delivers a text as given (no trimming) on the blocking pool.
class UnchangedDelivery {
 public:
  // The callable owns its text, because it runs on another thread after the caller's own string
  // has been moved from.
  explicit UnchangedDelivery(std::string text) : text_(std::move(text)) {}
  Result<> operator()() const { return output::inject_text(text_, true); }

 private:
  std::string text_;
};

// Has no fields: methods that need the environment ask for it when called. An object can therefore
// be made before the install, but calling such a method that early panics.
class SessionHostServices final : public input::ShortcutServices {
 public:
  asio::awaitable<Result<std::string>> start_voice_recording(std::string source) override {
    co_return co_await sessions::start_voice_recording(recording_environment(), std::move(source));
  }
  asio::awaitable<Result<>> stop_voice_recording_and_transcribe() override {
    Result<std::string> stopped =
        co_await sessions::stop_voice_recording_and_transcribe(recording_environment());
    // The caller only learns whether the stop worked: the returned text is dropped and the error
    // is passed on.
    if (!stopped) co_return fail(stopped.error());
    co_return Result<>();
  }
  // Nothing to cancel is the cancel's one failure; every other answer is an outcome.
  asio::awaitable<Result<>> cancel_current_recording() override {
    Result<std::string> cancelled =
        co_await sessions::cancel_current_recording(recording_environment());
    if (!cancelled) co_return fail(cancelled.error());
    co_return Result<>();
  }
  // The outcome is discarded, so a caller cannot tell whether there was anything to cancel.
  asio::awaitable<void> special_trigger_silent_cancel() override {
    (void)co_await sessions::silent_cancel_recording(recording_environment(),
                                                     std::string("special_trigger_silent_cancel"));
  }
  asio::awaitable<void> apply_deferred_start_effects() override {
    (void)co_await sessions::apply_deferred_start_effects(recording_environment());
  }
  // Reads the capture flag, while any_session_recording asks the pool's session states and
  // recording_in_app_state the application state. These are three separate sources, so do not swap
  // one for another.
  bool capture_stream_recording() override { return capture_flag(); }
  bool any_session_recording() override {
    return recording_environment()->pool->has_recording_session();
  }
  bool any_session_processing() override {
    return recording_environment()->pool->any_in_state(SessionState::Processing);
  }
  // Follows the pool's current index, which a stop or cancel has already moved on, so this is the
  // running recording only while one is running. The samples are a joined copy of everything
  // recorded so far.
  std::optional<input::SessionAudio> current_session_audio() override {
    SessionRef session = recording_environment()->pool->current_session();
    if (!session) return std::nullopt;
    SessionAudioData audio = SessionPool::get_session_audio(*session);
    return input::SessionAudio{std::move(audio.samples), audio.sample_rate};
  }
  asio::awaitable<Result<bool>> postprocess_and_output_text(bool) override {
    co_return co_await recording_environment()->pipeline->reject_pending_polish();
  }
  std::optional<std::string> pending_output_session() override {
    std::optional<output::PendingOutput> pending = output::read_pending_output();
    if (!pending) return std::nullopt;
    return pending->session_id;
  }
  void clear_pending_output() override { output::clear_global_pending_output(); }
  void clear_pending_selection() override { output::clear_selection_capture_state(); }
  void start_selection_capture(input::SelectionCaptureMode mode) override {
    // The two modes become a flag: true for SelectionOrClipboard, false for anything else.
    output::start_selection_capture(mode == input::SelectionCaptureMode::SelectionOrClipboard);
  }
  BubblePhase bubble_phase() override { return recording_environment()->bubble->phase(); }
  asio::awaitable<Result<>> show_floating_bubble() override {
    // The temporary environment pointer lives until the whole co_await expression is done, so the
    // bubble stays valid while the coroutine is suspended.
    co_return co_await recording_environment()->bubble->show_floating_bubble();
  }
  asio::awaitable<Result<>> hide_floating_bubble(std::string reason) override {
    co_return co_await recording_environment()->bubble->hide_floating_bubble(std::move(reason));
  }

  // The recording commands a shortcut drives.
  asio::awaitable<Result<std::string>> toggle_recording(std::string source) override {
    co_return co_await sessions::toggle_recording(recording_environment(), std::move(source));
  }
  asio::awaitable<Result<std::string>> stop_recording_if_active() override {
    co_return co_await sessions::stop_recording_if_active(recording_environment());
  }
  asio::awaitable<Result<std::string>> silent_cancel_recording(std::string reason) override {
    co_return co_await sessions::silent_cancel_recording(recording_environment(),
                                                         std::move(reason));
  }
  asio::awaitable<bool> has_pending_transcription_tasks() override {
    co_return co_await recording_environment()->transcription->has_pending_transcription_tasks();
  }
  asio::awaitable<bool> has_pending_outputs() override {
    co_return co_await recording_environment()->pipeline->has_pending_outputs();
  }
  asio::awaitable<Result<>> show_bubble_notice(std::string text) override {
    co_return co_await recording_environment()->bubble->show_clickable_bubble(
        std::nullopt, std::move(text), std::string("notice"), std::nullopt);
  }
  bool recording_in_app_state() override {
    return is_recording_in_app_state(recording_environment()->state);
  }
  void add_shortcut_start_token() override { sessions::add_shortcut_start_token(); }
  void set_pending_style_mode(core::StyleMode mode) override {
    sessions::set_pending_style_mode(std::move(mode));
  }
  void set_pending_shortcut_mode(core::ShortcutMode mode) override {
    sessions::set_pending_shortcut_mode(mode);
  }
  // Clears the marks and the selection capture together, so the next start inherits neither from a
  // shortcut that came to nothing.
  void reset_pending_start_marks() override {
    clear_pending_start_marks();
    output::clear_selection_capture_state();
  }
  std::optional<input::PendingOutputText> pending_output() override {
    std::optional<output::PendingOutput> pending = output::read_pending_output();
    if (!pending) return std::nullopt;
    // Copies only the session id and the text, so the shortcut code does not depend on the output
    // module's own type.
    return input::PendingOutputText{pending->session_id, pending->text};
  }
  asio::awaitable<Result<>> inject_text(std::string text) override {
    UnchangedDelivery delivery(std::move(text));
    // There are two layers of result: the outer one tells whether the blocking job itself ran, the
    // inner one whether the text was delivered. The outer one has to be checked before the inner
    // one is read.
    Result<Result<>> delivered = co_await runtime::run_blocking(std::move(delivery));
    if (!delivered) co_return fail(delivered.error());
    co_return *delivered;
  }
  // Without the history, the pipeline's newest finished text stands in for its newest record.
  Result<input::LastHistoryText> last_history_text() override {
    // A source that is set decides alone: its answer is returned as it is, even a failure, and the
    // fallback below is not tried.
    if (const auto* source = g_last_history_text.get()) return (*source)();
    // The reference stays valid after the temporary pointer is gone, because the installed
    // environment is neither replaced nor freed.
    const auto& slot = recording_environment()->state.last_result_text;
    if (!slot) {
      return input::LastHistoryText{.answer = input::LastHistoryText::Answer::NoHistoryManager,
                                    .text = {}};
    }
    // Three cases come out of the fallback: no slot gives NoHistoryManager, a slot without a text
    // gives the default answer, and a slot with a text gives Record.
    std::optional<std::string> text = slot->get();
    if (!text) return input::LastHistoryText{};
    return input::LastHistoryText{.answer = input::LastHistoryText::Answer::Record,
                                  .text = std::move(*text)};
  }
  void clear_active_bubble_session(const std::string& session_id) override {
    recording_environment()->bubble->clear_active_bubble_session(session_id);
  }
  void unregister_escape_shortcut() override { input::unregister_escape_shortcut(); }
};

// The call is taken by value, so its arguments live in the coroutine's frame and survive each
// suspension. The source may be left out, and then an empty optional is passed on.
asio::awaitable<commands::CommandAnswer> start_body(commands::AsyncCommandCall call) {
  co_return commands::to_answer(co_await start_voice_recording(
      recording_environment(), call.args.optional<std::string>("source")));
}

asio::awaitable<commands::CommandAnswer> stop_body(commands::AsyncCommandCall) {
  co_return commands::to_answer(
      co_await stop_voice_recording_and_transcribe(recording_environment()));
}

asio::awaitable<commands::CommandAnswer> cancel_body(commands::AsyncCommandCall) {
  co_return commands::to_answer(co_await cancel_current_recording(recording_environment()));
}

asio::awaitable<commands::CommandAnswer> force_reset_body(commands::AsyncCommandCall) {
  co_return commands::string_to_json_response(
      co_await force_reset_recording_state(recording_environment()));
}

asio::awaitable<commands::CommandAnswer> retranscribe_body(commands::AsyncCommandCall) {
  co_return commands::to_answer(co_await retranscribe_last_audio(recording_environment()));
}

// The key is spelled savePath, in camel case like mp4Path below, and callers have to send exactly
// that. It is read with get, not as an optional like the source of a start.
asio::awaitable<commands::CommandAnswer> save_last_audio_body(commands::AsyncCommandCall call) {
  co_return commands::to_answer(co_await save_last_audio_to_path(
      recording_environment(), call.args.get<std::string>("savePath")));
}

asio::awaitable<commands::CommandAnswer> last_audio_data_body(commands::AsyncCommandCall) {
  co_return commands::to_answer(co_await get_last_audio_data(recording_environment()));
}

asio::awaitable<commands::CommandAnswer> mp4_audio_body(commands::AsyncCommandCall call) {
  co_return commands::to_answer(
      co_await test_mp4_audio(recording_environment(), call.args.get<std::string>("mp4Path")));
}

// Needs neither the environment nor a coroutine: it works on the given text alone and answers at
// once.
commands::CommandAnswer punctuation_body(const commands::CommandCall& call) {
  return commands::string_to_json_response(
      test_punctuation_normalization(call.args.get<std::string>("text")));
}

// Asked during start-up before the environment exists, nothing records yet.
commands::CommandAnswer recording_status_body(const commands::CommandCall&) {
  // Uses the lookup that may return null, because recording_environment() would panic here. The
  // null check comes first in the expression below, so the environment is only read when it
  // exists.
  const Env env = find_recording_environment();
  return commands::bool_answer(env && recording_status(*env));
}

// Before the install it answers with a default SessionCounts, so the caller gets the same two
// fields at any time.
commands::CommandAnswer session_counts_body(const commands::CommandCall&) {
  const Env env = find_recording_environment();
  const SessionCounts counts = env ? session_counts(*env) : SessionCounts{};
  // The ordered type writes keys in the order they are added, so recording_count comes before
  // processing_count.
  nlohmann::ordered_json answer;
  answer["recording_count"] = counts.recording;
  answer["processing_count"] = counts.processing;
  return commands::value_answer(answer);
}

}  // namespace

// Whether the source was accepted is not reported to the caller.
void set_last_history_text_source(std::function<Result<input::LastHistoryText>()> source) {
  (void)g_last_history_text.set(std::move(source));
}

// Returns false and drops the given environment when one is already installed, so subscribers are
// not added a second time. The environment's pool pointer must not be null.
bool install_recording_environment(RecordingEnvironment env) {
  // Held to the end of the function, and the mutex is not recursive: nothing called from here may
  // ask for the environment, or it would wait for itself. That is why the subscribers are handed
  // `installed` directly.
  std::lock_guard lock(environment_mutex());
  Env& installed = installed_environment();
  if (installed) return false;
  log::info(host::kAppShellTarget, "🎤 [MVP] Initializing SessionPool and subscribers...");
  // Has to be filled before the subscribers are made, since each of them receives this shared
  // pointer.
  installed = std::make_shared<const RecordingEnvironment>(std::move(env));
  SessionPool& pool = *installed->pool;
  log::info(host::kAppShellTarget,
            fmt::format("✅ [MVP] SessionPool initialized with {} sessions", kPoolSize));
  // The order here is the order of delivery, as the pool calls subscribers in the order they were
  // added: on each event mute comes first, then the UI, then the transcriber.
  const std::shared_ptr<SessionSubscriber> subscribers[] = {
      std::make_shared<MuteSubscriber>(installed), std::make_shared<UISubscriber>(installed),
      std::make_shared<TranscriberSubscriber>(installed)};
  for (const std::shared_ptr<SessionSubscriber>& subscriber : subscribers) {
    const std::string name(subscriber->subscriber_name());
    pool.add_subscriber(subscriber);
    log::info(host::kAppShellTarget, "✅ [MVP] " + name + " subscribed to SessionPool");
  }
  // Only the global pool is fed by the capture stream; an environment with a pool of its own gets
  // its samples from whoever calls push_session_audio.
  if (installed->pool == &global_session_pool()) {
    audio::install_recording_audio_sink(
        std::make_shared<CaptureRecordingSink>(pool, installed->state));
  }
  return true;
}

// Copies the shared pointer under the lock; it is null before the install, so callers have to
// check it.
Env find_recording_environment() {
  std::lock_guard lock(environment_mutex());
  return installed_environment();
}

// For code that cannot work without the environment: a call before the install is a programming
// error and ends in a panic, so the returned pointer is not null.
Env recording_environment() {
  Env env = find_recording_environment();
  if (!env) panic("state() called before manage() for murmurpad::core::AppState");
  return env;
}

// Can be called before the install, because creating the object does not touch the environment.
std::shared_ptr<input::ShortcutServices> make_trigger_host_services() {
  return std::make_shared<SessionHostServices>();
}

void register_recording_commands() {
  // Each row sets one kind of body: async_body for work that is awaited, body for the three that
  // answer directly. The name is what a caller sends, so renaming a row breaks its callers. The
  // table is static, so its entries stay valid after this function returns.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "start_voice_recording", .async_body = &start_body},
      {.name = "stop_voice_recording_and_transcribe", .async_body = &stop_body},
      {.name = "cancel_current_recording", .async_body = &cancel_body},
      {.name = "force_reset_recording_state", .async_body = &force_reset_body},
      {.name = "retranscribe_last_audio", .async_body = &retranscribe_body},
      {.name = "save_last_audio_to_path", .async_body = &save_last_audio_body},
      {.name = "get_last_audio_data", .async_body = &last_audio_data_body},
      {.name = "get_recording_status", .body = &recording_status_body},
      {.name = "get_session_counts", .body = &session_counts_body},
      {.name = "test_punctuation_normalization", .body = &punctuation_body},
      {.name = "test_mp4_audio", .async_body = &mp4_audio_body},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::sessions

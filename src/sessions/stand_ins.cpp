/*
 * Keeps the bubble's phase and owner and the tray's state in memory, reports phase changes as
 * front-end events, and fails the window and transcription calls it has no backing for.
 * stand_in_environment ties the pieces together: the tray reads session states from the pool, and
 * the transcription holds the same tray and pipeline objects that the environment hands out, so an
 * error handled there shows in the state other callers read. A failed transcription is meant to
 * pass through handle_transcription_error, which cancels the session's output and then resets the
 * session. Text output is the one real service, run on the blocking pool.
 */
#include "sessions/stand_ins.hpp"

#include "commands/front_end_events.hpp"
#include "log/log.hpp"
#include "output/text_injection.hpp"
#include "runtime/blocking.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {
namespace {

constexpr std::string_view kTranscriptionTarget = "murmurpad_speech::modules::transcription";

// Ranks tray states by their declared order, so reordering the enum changes which state wins in
// set_tray_state.
int tray_rank(TrayState state) {
  return static_cast<int>(state);
}

}  // namespace

// The labels go out as they stand in the "bubble-phase" and "recording-stopped" events, so
// changing one changes what listeners receive. Ready leaves the switch and shares the final return
// with any value outside the enum.
std::string_view bubble_phase_label(BubblePhase phase) {
  switch (phase) {
    case BubblePhase::Recording:
      return "Recording";
    case BubblePhase::Transcribing:
      return "Transcribing...";
    case BubblePhase::Polishing:
      return "Polishing...";
    case BubblePhase::Typing:
      return "Typing...";
    case BubblePhase::Cancelling:
      return "Cancelling...";
    case BubblePhase::Translating:
      return "Translating...";
    case BubblePhase::PolishRejected:
      return "PolishRejected";
    case BubblePhase::PendingOutput:
      return "PendingOutput";
    case BubblePhase::Ready:
      break;
  }
  return "Ready";
}

std::string_view tray_state_name(TrayState state) {
  switch (state) {
    case TrayState::Transcribing:
      return "Transcribing";
    case TrayState::Recording:
      return "Recording";
    case TrayState::Ready:
      break;
  }
  return "Ready";
}

// The phase is stored before the event goes out, so a listener that asks phase() in response does
// not find the older one. Without a session the payload keeps the "session_id" key with a JSON
// null.
Result<> StandInBubble::emit_bubble_phase(BubblePhase phase,
                                          std::optional<core::SessionId> session_id) {
  phase_.store(phase, std::memory_order_release);
  nlohmann::ordered_json payload = {{"phase", bubble_phase_label(phase)}, {"session_id", nullptr}};
  if (session_id) payload["session_id"] = *session_id;
  commands::emit_event("bubble-phase", payload);
  return {};
}

asio::awaitable<Result<>> StandInBubble::show_floating_bubble() {
  co_return fail(std::string(kBubbleUnavailable));
}

asio::awaitable<Result<>> StandInBubble::hide_floating_bubble(std::string) {
  co_return fail(std::string(kBubbleUnavailable));
}

asio::awaitable<Result<>> StandInBubble::show_clickable_bubble(
    std::optional<core::SessionId>, std::string, std::string,
    std::optional<pipeline::BubbleErrorAction>) {
  co_return fail(std::string(kBubbleUnavailable));
}

asio::awaitable<Result<>> StandInBubble::request_bubble_hide(std::string reason,
                                                             core::SessionId session_id) {
  // A request from a session that does not own the bubble succeeds and does nothing, so a late
  // finish cannot hide another session's bubble. An empty owner compares unequal too, so it takes
  // the same way out.
  if (get_active_bubble_session() != session_id) co_return Result<>();
  (void)emit_bubble_phase(BubblePhase::Ready, session_id);
  // The result is held until the owner is cleared, so a failed hide still gives up ownership. The
  // owner may change during the wait, and the clear below therefore compares the id once more.
  Result<> hidden = co_await hide_floating_bubble(std::move(reason));
  clear_active_bubble_session(session_id);
  co_return hidden;
}

Result<> StandInBubble::set_bubble_click_through(bool) {
  return fail(std::string(kBubbleUnavailable));
}

void StandInBubble::set_active_bubble_session(const core::SessionId& session_id) {
  std::lock_guard lock(mutex_);
  active_ = session_id;
}

std::optional<core::SessionId> StandInBubble::get_active_bubble_session() {
  std::lock_guard lock(mutex_);
  return active_;
}

// Comparing and resetting under one lock keeps a newer owner from being wiped by an older session.
void StandInBubble::clear_active_bubble_session(const core::SessionId& session_id) {
  std::lock_guard lock(mutex_);
  if (active_ == session_id) active_.reset();
}

// Ready is refused while a session records, and another state must rank at least as high as the
// one shown. The pool is asked with mutex_ held, so that query must not call back into this tray:
// the mutex is not recursive.
void StandInTray::set_tray_state(TrayState state) {
  std::lock_guard lock(mutex_);
  if (state == TrayState::Ready) {
    if (pool_.any_in_state(SessionState::Recording)) return;
  } else if (tray_rank(state) < tray_rank(state_)) {
    return;
  }
  state_ = state;
}

void StandInTray::force_tray_state(TrayState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

// Does nothing unless the given state is the one shown; otherwise the pool decides, Recording
// before Processing. Releasing Recording while another session is Processing, for example, leaves
// Transcribing.
void StandInTray::release_tray_state(TrayState state) {
  std::lock_guard lock(mutex_);
  if (state_ != state) return;
  if (pool_.any_in_state(SessionState::Recording)) {
    state_ = TrayState::Recording;
  } else if (pool_.any_in_state(SessionState::Processing)) {
    state_ = TrayState::Transcribing;
  } else {
    state_ = TrayState::Ready;
  }
}

TrayState StandInTray::tray_state() {
  std::lock_guard lock(mutex_);
  return state_;
}

std::uint32_t StandInTray::manual_transcriptions() {
  std::lock_guard lock(mutex_);
  return manual_;
}

void StandInTray::begin_manual_transcription() {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    // True only for the step from 0 to 1, so overlapping manual transcriptions set the tray once.
    // The lock ends with this block because set_tray_state takes the same mutex.
    first = manual_++ == 0;
  }
  if (first) set_tray_state(TrayState::Transcribing);
}

void StandInTray::end_manual_transcription() {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    // The count is unsigned, so decrementing it at 0 would wrap to a huge value and the last end
    // would no longer be recognised.
    if (manual_ == 0) {
      log::warn(kTranscriptionTarget,
                "⚠️ TrayTranscribingGuard dropped but manual transcribing count was already 0");
      return;
    }
    last = --manual_ == 0;
  }
  // With two begins, the first end takes the count from 2 to 1 and changes nothing; the second
  // reaches 0 and releases, unless a Processing session still needs the tray.
  if (last && !pool_.any_in_state(SessionState::Processing)) {
    release_tray_state(TrayState::Transcribing);
  }
}

asio::awaitable<Result<>> DesktopTextOutput::inject_text(std::string text) {
  // A named step: g++ 12 destroys the captures of a lambda made inside a co_await twice.
  auto type = [text = std::move(text)]() mutable {
    return output::inject_text(std::move(text), false);
  };
  Result<Result<>> typed = co_await runtime::run_blocking(std::move(type));
  // The outer result is run_blocking's own failure, the inner one is what the injection returned;
  // callers see both as one error.
  if (!typed) co_return fail(typed.error());
  co_return *typed;
}

asio::awaitable<Result<>> StandInTranscription::transcribe_audio_data(TraceContext,
                                                                      std::vector<float>,
                                                                      core::SessionId,
                                                                      std::uint32_t) {
  co_return fail(std::string(kTranscriptionUnavailable));
}

asio::awaitable<void> StandInTranscription::handle_transcription_error(
    std::string error, std::string tag, std::optional<core::SessionId> session_id) {
  log::error(kTranscriptionTarget, "❌ [" + tag + "] Transcription error: " + error);
  tray_->force_tray_state(TrayState::Ready);
  tray_->schedule_tray_menu_update(false, false);
  if (session_id) {
    co_await pipeline_->cancel_session_output(*session_id);
    // Looked up only after the wait above, since the session may have left the pool meanwhile; the
    // generation is then read from the session actually found.
    if (SessionRef session = pool_.find_session_by_id(*session_id)) {
      pool_.processing_complete(*session_id, session->generation());
      (void)pool_.try_reset_session_to_idle(*session);
    }
  }
  log::info(kTranscriptionTarget, "🔄 [" + tag + "] Error handled, UI reset to ready state");
}

asio::awaitable<Result<TranscriptionService::FileTranscript>>
StandInTranscription::transcribe_with_provider_override(std::string, std::optional<float>,
                                                        std::optional<core::ApiProvider>) {
  co_return fail(std::string(kTranscriptionUnavailable));
}

asio::awaitable<Result<std::string>> StandInTranscription::transcribe_file_with_current_provider(
    std::string) {
  co_return fail(std::string(kTranscriptionUnavailable));
}

// The environment keeps a pointer to the pool, and the tray and transcription keep references, so
// the pool must outlive them all.
RecordingEnvironment stand_in_environment(core::AppState state, SessionPool& pool,
                                          asio::any_io_executor executor) {
  auto pipeline = std::make_shared<StandInPipeline>();
  auto tray = std::make_shared<StandInTray>(pool);
  // Pipeline and tray are copied here and moved into the environment only below, which leaves both
  // sides sharing the same objects.
  auto transcription = std::make_shared<StandInTranscription>(pool, pipeline, tray);
  return RecordingEnvironment{.state = std::move(state),
                              .pool = &pool,
                              .mute_guard = &audio::mute_guard(),
                              .clock = &runtime::real_clock(),
                              .executor = std::move(executor),
                              .transcription = std::move(transcription),
                              .pipeline = std::move(pipeline),
                              .realtime = std::make_shared<StandInRealtime>(),
                              .usage = std::make_shared<StandInUsage>(),
                              .bubble = std::make_shared<StandInBubble>(),
                              .tray = std::move(tray),
                              .text_output = std::make_shared<DesktopTextOutput>()};
}

}  // namespace murmurpad::sessions

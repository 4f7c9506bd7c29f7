/*
 * Keeps the tray's current state and turns accepted changes into icon, tooltip and menu requests,
 * handed to the callbacks in the options. Setting, forcing or releasing a state works under one
 * mutex: the new state is stored, the old animation aborted, and present() starts the next loop or
 * posts the idle picture. The loops run on the executor and watch atomic flags, so clearing a flag
 * ends a loop without the mutex. Session and request callbacks can run while that mutex is held;
 * it is not recursive, so they must not call back into methods that lock it.
 */
#include "tray/tray_state.hpp"

#include <utility>

#include "log/log.hpp"

namespace murmurpad::tray {
namespace {

constexpr auto kBlinkPause = std::chrono::milliseconds(500);
constexpr auto kSpinPause = std::chrono::milliseconds(100);

}  // namespace

float next_spin_phase(float phase) {
  // Ten float additions of 0.1 from 0 land just above 1 and wrap to 0, so a turn has ten frames,
  // about a second at the spin pause.
  const float next = phase + 0.1F;
  return next > 1.0F ? 0.0F : next;
}

std::shared_ptr<TrayInstance> TrayInstance::create(TrayInstanceOptions options) {
  return std::make_shared<TrayInstance>(std::move(options));
}

TrayInstance::TrayInstance(TrayInstanceOptions options) : options_(std::move(options)) {}

TrayInstance::~TrayInstance() = default;

std::string_view TrayInstance::log_target() const {
  return options_.kind == TrayInstanceKind::Shell ? kShellTrayTarget : kSpeechTrayTarget;
}

// Constantly false for the speech instance, and for a shell instance given no exiting callback.
bool TrayInstance::exiting() const {
  return options_.kind == TrayInstanceKind::Shell && options_.exiting && options_.exiting();
}

bool TrayInstance::ensure_manager() {
  if (manager_) return false;
  manager_.emplace();
  return true;
}

// Needs mutex_ held and the manager created, since manager_ is dereferenced unchecked.
void TrayInstance::abort_animation() {
  if (!manager_->animation) return;
  manager_->animation->abort();
  manager_->animation.reset();
}

void TrayInstance::present(TrayState state) {
  switch (state) {
    case TrayState::Recording:
      start_recording_blink();
      break;
    case TrayState::Transcribing:
      start_transcribing_spin();
      break;
    case TrayState::Ready:
      show_tray_ready();
      break;
  }
}

void TrayInstance::show_tray_ready() {
  schedule_tray_icon_update(TrayIconRequest{});
  schedule_tray_tooltip_update(TrayState::Ready);
  schedule_tray_menu_update(any_recording(), false);
}

void TrayInstance::start_recording_blink() {
  if (exiting()) return;
  // Set before the spawn, because the loop tests the flag first and would end without drawing a
  // frame if it were still false.
  flags_.recording_animation.exchange(true);
  manager_->animation.emplace(
      runtime::spawn(options_.executor, run_recording_blink(shared_from_this())));
  // The overload taking a state is used because the public one locks mutex_, which the caller
  // already holds.
  schedule_tray_tooltip_update(TrayState::Recording);
}

void TrayInstance::start_transcribing_spin() {
  if (exiting()) return;
  flags_.transcribing_animation.exchange(true);
  manager_->animation.emplace(
      runtime::spawn(options_.executor, run_transcribing_spin(shared_from_this())));
  schedule_tray_tooltip_update(TrayState::Transcribing);
}

void TrayInstance::set_tray_state(TrayState state) {
  std::lock_guard lock(mutex_);
  const bool created = ensure_manager();
  const TrayState current = manager_->state;
  if (!created) {
    // Compares by enum order: a lower state is dropped, with Ready left to the next test. An equal
    // state passes and restarts its animation.
    if (state != TrayState::Ready && state < current) return;
    // Ready is refused, not queued, while a session records or the transcribing flag is set.
    // Leaving an active state at the end of its work goes through release_tray_state, which clears
    // the flag itself.
    if (state == TrayState::Ready && current != TrayState::Ready &&
        (any_recording() || flags_.transcribing_animation.load())) {
      return;
    }
  }
  log::info(log_target(), "🎯 托盘状态更新",
            {{"from", std::string(sessions::tray_state_name(current))},
             {"to", std::string(sessions::tray_state_name(state))}});
  manager_->state = state;
  abort_animation();
  present(state);
}

// Skips the priority tests of set_tray_state, so Ready replaces Recording even while a session
// still records.
void TrayInstance::force_tray_state(TrayState state) {
  std::lock_guard lock(mutex_);
  ensure_manager();
  manager_->state = state;
  abort_animation();
  present(state);
}

void TrayInstance::release_tray_state(TrayState state) {
  std::lock_guard lock(mutex_);
  // Only the state now shown can be released; a late release of Transcribing during Recording
  // changes nothing, not even the flag.
  if (ensure_manager() || manager_->state != state) return;
  clear_animation_flag(state);
  abort_animation();
  TrayState next = TrayState::Ready;
  // The next state comes from the work still running, recording first. Manual transcriptions count
  // for the speech instance alone.
  if (any_recording()) {
    next = TrayState::Recording;
  } else if (any_processing() || (options_.kind == TrayInstanceKind::Speech &&
                                  flags_.manual_transcriptions.load() > 0)) {
    next = TrayState::Transcribing;
  }
  manager_->state = next;
  present(next);
}

TrayState TrayInstance::get_tray_state() {
  std::lock_guard lock(mutex_);
  ensure_manager();
  return manager_->state;
}

// Posts no icon, tooltip or menu request, unlike the other state changes.
void TrayInstance::reset_tray_state() {
  {
    std::lock_guard lock(mutex_);
    ensure_manager();
    abort_animation();
    manager_->state = TrayState::Ready;
  }
  // The flags are atomics of their own; the lock covers the manager only.
  flags_.recording_animation.exchange(false);
  flags_.transcribing_animation.exchange(false);
}

void TrayInstance::clear_animation_flag(TrayState state) {
  if (state == TrayState::Transcribing) {
    flags_.transcribing_animation.exchange(false);
  } else {
    flags_.recording_animation.exchange(false);
  }
}

void TrayInstance::begin_manual_transcription() {
  // fetch_add returns the old count, so only the step from 0 to 1 asks for Transcribing;
  // overlapping transcriptions just raise the count.
  if (flags_.manual_transcriptions.fetch_add(1) == 0) set_tray_state(TrayState::Transcribing);
}

void TrayInstance::end_manual_transcription() {
  std::uint64_t count = flags_.manual_transcriptions.load();
  while (count > 0) {
    // A failed exchange reloads count and the loop tests it again, so concurrent ends cannot take
    // the unsigned counter below 0. Going from 2 to 1 releases nothing; going from 1 to 0 does,
    // unless a session is processing.
    if (flags_.manual_transcriptions.compare_exchange_weak(count, count - 1)) {
      if (count == 1 && !any_processing()) release_tray_state(TrayState::Transcribing);
      return;
    }
  }
  log::warn(log_target(),
            "⚠️ TrayTranscribingGuard dropped but manual transcribing count was already 0");
}

void TrayInstance::release_tray_transcribing_when_idle() {
  // A manual re-transcription that still runs keeps the flag and the state.
  if (any_processing() || flags_.manual_transcriptions.load() > 0) return;
  // Cleared here as well because release_tray_state returns early when another state is shown, and
  // a flag left set would block a later Ready.
  flags_.transcribing_animation.exchange(false);
  release_tray_state(TrayState::Transcribing);
}

void TrayInstance::start_tray_transcribing_indicator() {
  flags_.provider_busy.exchange(true);
  // Detached, so abort_animation never reaches this loop; it ends when provider_busy is found
  // false, after at most the current pause.
  runtime::spawn_detached(options_.executor, run_provider_spin(shared_from_this()));
}

void TrayInstance::stop_tray_transcribing_indicator() {
  flags_.provider_busy.exchange(false);
  // Carries the work still going on, so that ending the provider spin does not draw an idle icon
  // over it.
  schedule_tray_icon_update(
      TrayIconRequest{.recording = any_recording(),
                      .provider_busy = false,
                      .transcribing = any_processing() || flags_.manual_transcriptions.load() > 0,
                      .phase = 0.0F});
}

void TrayInstance::schedule_tray_icon_update(TrayIconRequest request) {
  if (exiting() || !options_.requests.icon) return;
  options_.requests.icon(request);
}

void TrayInstance::schedule_tray_tooltip_update() {
  schedule_tray_tooltip_update(get_tray_state());
}

void TrayInstance::schedule_tray_tooltip_update(TrayState state) {
  if (exiting() || !options_.requests.tooltip) return;
  options_.requests.tooltip(state);
}

void TrayInstance::schedule_tray_menu_update(bool recording, bool force) {
  if (exiting() || !options_.requests.menu) return;
  options_.requests.menu(recording, force);
}

// The shared_ptr is taken by value so that the coroutine frame owns it across each suspension.
asio::awaitable<void> TrayInstance::run_recording_blink(std::shared_ptr<TrayInstance> self) {
  float phase = 0.0F;
  while (self->flags_.recording_animation.load() && !self->exiting()) {
    TrayIconRequest frame{.recording = true, .phase = phase};
    self->schedule_tray_icon_update(frame);
    // Alternates between 0 and 1, so with a 500 ms pause a full blink takes about a second.
    phase = phase > 0.5F ? 0.0F : 1.0F;
    co_await self->options_.clock->sleep_for(kBlinkPause);
  }
}

asio::awaitable<void> TrayInstance::run_transcribing_spin(std::shared_ptr<TrayInstance> self) {
  float phase = 0.0F;
  while (self->flags_.transcribing_animation.load() && !self->exiting()) {
    // A recording owns the picture, so frames are withheld while the phase keeps advancing.
    if (!self->any_recording()) {
      TrayIconRequest frame{.transcribing = true, .phase = phase};
      self->schedule_tray_icon_update(frame);
    }
    phase = next_spin_phase(phase);
    co_await self->options_.clock->sleep_for(kSpinPause);
  }
  if (!self->exiting()) {
    // Replaces the last spin frame once the flag clears, with the recording or the idle picture.
    TrayIconRequest last{.recording = self->any_recording()};
    self->schedule_tray_icon_update(last);
  }
}

asio::awaitable<void> TrayInstance::run_provider_spin(std::shared_ptr<TrayInstance> self) {
  float phase = 0.0F;
  while (self->flags_.provider_busy.load()) {
    // The provider spin has the lowest priority and draws only when no recording, processing or
    // manual transcription needs the icon.
    if (!self->any_recording() && !self->any_processing() &&
        self->flags_.manual_transcriptions.load() == 0) {
      TrayIconRequest frame{.provider_busy = true, .phase = phase};
      self->schedule_tray_icon_update(frame);
    }
    phase = next_spin_phase(phase);
    co_await self->options_.clock->sleep_for(kSpinPause);
  }
}

}  // namespace murmurpad::tray

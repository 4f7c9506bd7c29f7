// The state of the status item (idle, transcribing, recording) with its priority rules, and the
// icon animations that go with each state. The tray code exists twice in the process, as the
// speech instance (recording commands, transcription, pipeline, re-transcriptions) and the shell
// instance (start-up, session subscribers, queue monitor, menu actions); each has its own state,
// flags and counter, and both draw on the one status item. Once the application is exiting the
// shell instance starts no animation and posts no request.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "sessions/neighbours.hpp"
#include "tray/tray_flags.hpp"
#include "tray/tray_pictures.hpp"

namespace murmurpad::tray {

namespace asio = boost::asio;
using sessions::TrayState;

enum class TrayInstanceKind : std::uint8_t { Speech, Shell };

inline constexpr std::string_view kSpeechTrayTarget = "murmurpad_speech::modules::tray";
inline constexpr std::string_view kShellTrayTarget = "murmurpad_speech_shell::modules::tray";

// What the tray reads of the session pool, without its locks.
struct TraySessionView {
  std::function<bool()> any_recording;
  std::function<bool()> any_processing;
};

// Where the drawing requests go; each posts to the main thread and returns at once.
struct TrayRequestSink {
  std::function<void(TrayIconRequest)> icon;
  // The item's title for the state the tray now shows.
  std::function<void(TrayState)> tooltip;
  std::function<void(bool recording, bool force)> menu;
};

struct TrayInstanceOptions {
  TrayInstanceKind kind = TrayInstanceKind::Speech;
  runtime::Clock* clock = nullptr;
  asio::any_io_executor executor;
  TraySessionView sessions;
  TrayRequestSink requests;
  // The process-wide exiting flag; only the shell instance consults it.
  std::function<bool()> exiting;
};

// Created shared: its animation tasks hold it while they run.
class TrayInstance : public std::enable_shared_from_this<TrayInstance> {
 public:
  static std::shared_ptr<TrayInstance> create(TrayInstanceOptions options);
  explicit TrayInstance(TrayInstanceOptions options);
  ~TrayInstance();
  TrayInstance(const TrayInstance&) = delete;
  TrayInstance& operator=(const TrayInstance&) = delete;

  void set_tray_state(TrayState state);
  void force_tray_state(TrayState state);
  void release_tray_state(TrayState state);
  TrayState get_tray_state();
  // Aborts the animation, back to Ready with both animation flags clear (the exit uses it).
  void reset_tray_state();

  // A manual transcription begins (the first one shows transcribing) and ends (the last one
  // releases transcribing when no session is processing).
  void begin_manual_transcription();
  void end_manual_transcription();
  void release_tray_transcribing_when_idle();
  void start_tray_transcribing_indicator();
  void stop_tray_transcribing_indicator();
  void clear_animation_flag(TrayState state);

  // The requests, dropped by the shell instance once exiting.
  void schedule_tray_icon_update(TrayIconRequest request);
  // The title for the current state; not while the instance's lock is held.
  void schedule_tray_tooltip_update();
  void schedule_tray_menu_update(bool recording, bool force);

  TrayFlags& flags() { return flags_; }
  TrayInstanceKind kind() const { return options_.kind; }
  runtime::Clock& clock() const { return *options_.clock; }
  const asio::any_io_executor& executor() const { return options_.executor; }
  std::string_view log_target() const;

 private:
  void schedule_tray_tooltip_update(TrayState state);
  struct Manager {
    TrayState state = TrayState::Ready;
    std::optional<runtime::JoinHandle<void>> animation;
  };

  // Creates the manager on first use; true when it was created just now.
  bool ensure_manager();
  void abort_animation();
  void present(TrayState state);
  void show_tray_ready();
  void start_recording_blink();
  void start_transcribing_spin();
  bool exiting() const;
  bool any_recording() const { return options_.sessions.any_recording(); }
  bool any_processing() const { return options_.sessions.any_processing(); }

  static asio::awaitable<void> run_recording_blink(std::shared_ptr<TrayInstance> self);
  static asio::awaitable<void> run_transcribing_spin(std::shared_ptr<TrayInstance> self);
  static asio::awaitable<void> run_provider_spin(std::shared_ptr<TrayInstance> self);

  TrayInstanceOptions options_;
  TrayFlags flags_;
  std::mutex mutex_;
  std::optional<Manager> manager_;
};

// The next phase of a spin: a tenth further, back to 0 once past 1.
float next_spin_phase(float phase);

// The speech instance as the recording sessions reach it.
class SessionTray final : public sessions::TrayIcon {
 public:
  explicit SessionTray(TrayInstance& tray) : tray_(tray) {}
  void set_tray_state(TrayState state) override { tray_.set_tray_state(state); }
  void force_tray_state(TrayState state) override { tray_.force_tray_state(state); }
  void release_tray_state(TrayState state) override { tray_.release_tray_state(state); }
  void clear_animation_flag(TrayState state) override { tray_.clear_animation_flag(state); }
  void schedule_tray_menu_update(bool recording, bool force) override {
    tray_.schedule_tray_menu_update(recording, force);
  }
  void schedule_idle_tray_icon() override { tray_.schedule_tray_icon_update(TrayIconRequest{}); }
  // The status item's title follows the tray state: the text is not used.
  void schedule_tray_tooltip_update(std::string) override { tray_.schedule_tray_tooltip_update(); }
  TrayState tray_state() override { return tray_.get_tray_state(); }
  bool transcribing() override { return tray_.flags().transcribing_animation.load(); }
  std::uint32_t manual_transcriptions() override {
    return static_cast<std::uint32_t>(tray_.flags().manual_transcriptions.load());
  }
  void begin_manual_transcription() override { tray_.begin_manual_transcription(); }
  void end_manual_transcription() override { tray_.end_manual_transcription(); }
  // Through the main window of the tray's host (invalid_audio_notice.cpp).
  void notify_invalid_audio() override;

 private:
  TrayInstance& tray_;
};

}  // namespace murmurpad::tray

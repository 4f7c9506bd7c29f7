// The bubble's owner, phase and visibility: shows it, hides it directly or on behalf of the
// session that owns it, and switches click-through. Window changes are posted to the main
// thread through BubbleWindowOps; every show and hide is logged with what explains it (front
// application, reason, owner, phase, capture flag).
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/platform_active_window.hpp"
#include "runtime/clock.hpp"
#include "sessions/neighbours.hpp"
#include "tray/bubble_events.hpp"

namespace murmurpad::tray {

namespace asio = boost::asio;

// The bubble window's operations; each posts to the main thread and returns at once.
struct BubbleWindowOps {
  std::function<bool()> exists;
  std::function<Result<>()> show;
  std::function<void()> keep_above;
  std::function<Result<>()> hide;
  std::function<Result<>(bool ignore)> set_click_through;
  // Moves the window to the placement of the moment.
  std::function<Result<>()> snap_to_active_monitor;
};

struct BubbleOptions {
  runtime::Clock* clock = nullptr;
  BubbleWindowOps window;
  // Application-wide emission; fails for a name the shell does not accept.
  std::function<Result<>(std::string_view name, const nlohmann::ordered_json& payload)> emit;
  std::function<bool()> audio_recording;
  std::function<std::optional<platform::FrontApp>()> frontmost_app;
  std::function<void()> disable_enter_interception;
};

inline constexpr auto kHideDebounce = std::chrono::milliseconds(50);

class DesktopBubble final : public sessions::BubbleWindow {
 public:
  explicit DesktopBubble(BubbleOptions options) : options_(std::move(options)) {}

  Result<> emit_bubble_phase(BubblePhase phase, std::optional<core::SessionId> session_id) override;
  BubblePhase phase() override { return phase_.load(); }
  // Stores the phase without an event (the clickable bubble and a rejected polish).
  void store_phase(BubblePhase phase) { phase_.exchange(phase); }

  asio::awaitable<Result<>> show_floating_bubble() override;
  asio::awaitable<Result<>> hide_floating_bubble(std::string reason) override;
  asio::awaitable<Result<>> request_bubble_hide(std::string reason,
                                                core::SessionId session_id) override;
  Result<> set_bubble_click_through(bool ignore) override;
  void set_active_bubble_session(const core::SessionId& session_id) override;
  std::optional<core::SessionId> get_active_bubble_session() override;
  void clear_active_bubble_session(const core::SessionId& session_id) override;

  // "clickable-bubble" with phase PendingOutput stored first.
  Result<> emit_clickable_bubble(std::optional<core::SessionId> session, std::string text,
                                 std::string reason, std::optional<BubbleAction> action);
  Result<> emit_bubble_polishing_thinking(std::optional<core::SessionId> session);

 private:
  std::string state_text();
  std::uint64_t now_ms() const;

  BubbleOptions options_;
  std::atomic<BubblePhase> phase_{BubblePhase::Ready};
  std::atomic<std::uint64_t> last_hide_ms_{0};
  std::mutex active_mutex_;
  std::optional<core::SessionId> active_;
};

}  // namespace murmurpad::tray

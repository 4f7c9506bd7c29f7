// The bubble's owner, phase and visibility: shows it, hides it directly or on behalf of the
// session that owns it, and switches click-through. Window changes are posted to the main
// thread through BubbleWindowOps; every show and hide is logged with what explains it (front
// application, reason, owner, phase, capture flag).
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform_active_window.hpp"
#include "runtime/clock.hpp"
#include "sessions/neighbours.hpp"
#include "tray/bubble_events.hpp"

namespace murmurpad::tray {

namespace asio = boost::asio;

// A rectangle in logical points, y counted downward.
struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// What the pointer tracker reads on one tick: the pointer, and the window's frame when it could
// be read.
struct PointerGeometry {
  double pointer_x = 0;
  double pointer_y = 0;
  std::optional<LogicalRect> window;
};

// The visible content of the page: `content` wide, centred in the window, and `content` high on
// its lower edge. The edges count as inside.
bool pointer_over_content(const PointerGeometry& geometry, double content_width,
                          double content_height);

// The bubble window's operations; each posts to the main thread and returns at once, except the
// reads, which wait for the main thread's answer.
struct BubbleWindowOps {
  std::function<bool()> exists;
  std::function<Result<>()> show;
  std::function<void()> keep_above;
  std::function<Result<>()> hide;
  std::function<Result<>(bool ignore)> set_click_through;
  // Moves the window to the placement of the moment.
  std::function<Result<>()> snap_to_active_monitor;
  // The pointer and the window's frame; none when the window is missing. Read where the tracker
  // runs, without the main thread: the hover change is all the tracker posts there.
  std::function<std::optional<PointerGeometry>()> pointer_geometry;
  // Writes the window's geometry to the log under `tag`.
  std::function<void(std::string_view tag)> log_geometry;
};

struct BubbleOptions {
  runtime::Clock* clock = nullptr;
  // Where the pointer tracker runs.
  asio::any_io_executor executor;
  BubbleWindowOps window;
  // Application-wide emission; fails for a name the shell does not accept.
  std::function<Result<>(std::string_view name, const nlohmann::ordered_json& payload)> emit;
  std::function<bool()> audio_recording;
  std::function<std::optional<platform::FrontApp>()> frontmost_app;
  std::function<void()> disable_enter_interception;
  std::function<Result<>()> register_escape_shortcut;
};

inline constexpr auto kHideDebounce = std::chrono::milliseconds(50);
inline constexpr auto kTrackerTick = std::chrono::milliseconds(50);

// The size of the page's visible content until the page reports its own.
inline constexpr double kDefaultContentWidth = 320.0;
inline constexpr double kDefaultContentHeight = 100.0;

// Created shared: the pointer tracker holds it while it runs.
class DesktopBubble final : public sessions::BubbleWindow,
                            public std::enable_shared_from_this<DesktopBubble> {
 public:
  explicit DesktopBubble(BubbleOptions options) : options_(std::move(options)) {}

  Result<> emit_bubble_phase(BubblePhase phase, std::optional<core::SessionId> session_id) override;
  BubblePhase phase() override { return phase_.load(); }
  void store_phase(BubblePhase phase) override { phase_.exchange(phase); }

  asio::awaitable<Result<>> show_floating_bubble() override;
  asio::awaitable<Result<>> hide_floating_bubble(std::string reason) override;
  bool visible() override { return visible_.load(); }
  asio::awaitable<Result<>> request_bubble_hide(std::string reason,
                                                core::SessionId session_id) override;
  Result<> set_bubble_click_through(bool ignore) override;
  void set_active_bubble_session(const core::SessionId& session_id) override;
  std::optional<core::SessionId> get_active_bubble_session() override;
  void clear_active_bubble_session(const core::SessionId& session_id) override;

  // Shows the bubble, lets it take clicks, emits "clickable-bubble" and lets Escape dismiss it.
  asio::awaitable<Result<>> show_clickable_bubble(std::optional<core::SessionId> session,
                                                  std::string text, std::string reason,
                                                  std::optional<BubbleAction> action) override;
  // "clickable-bubble" with phase PendingOutput stored first.
  Result<> emit_clickable_bubble(std::optional<core::SessionId> session, std::string text,
                                 std::string reason, std::optional<BubbleAction> action);
  Result<> emit_bubble_polishing_thinking(std::optional<core::SessionId> session);

  // The page's measure of its visible content, in logical points.
  void set_content_bounds(double width, double height);
  std::pair<double, double> content_bounds();

  // Starts the pointer tracker unless one runs. A tracker started by a later show replaces one
  // that a quick hide has not yet ended, so only one ever emits.
  void start_bubble_mouse_tracker();

 private:
  std::string state_text();
  std::uint64_t now_ms() const;
  static asio::awaitable<void> run_mouse_tracker(std::shared_ptr<DesktopBubble> self,
                                                 std::uint64_t generation);
  bool tracker_current(std::uint64_t generation) const;

  BubbleOptions options_;
  std::atomic<BubblePhase> phase_{BubblePhase::Ready};
  std::atomic<std::uint64_t> last_hide_ms_{0};
  std::atomic<bool> visible_{false};
  std::mutex active_mutex_;
  std::optional<core::SessionId> active_;
  std::atomic<bool> tracker_running_{false};
  std::atomic<std::uint64_t> tracker_generation_{0};
  std::mutex bounds_mutex_;
  std::pair<double, double> content_bounds_{kDefaultContentWidth, kDefaultContentHeight};
};

}  // namespace murmurpad::tray

#include "polish/post_edit_tracking.hpp"

#include <fmt/format.h>

#include <atomic>
#include <variant>

#include "log/log.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/task.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::polish {
namespace {

constexpr std::string_view kTarget = "murmurpad_speech::modules::post_edit_learning";
constexpr auto kTick = std::chrono::milliseconds(200);
constexpr std::size_t kAroundBefore = 500;
constexpr std::size_t kAroundAfter = 100;

std::atomic<std::uint64_t> tracker_generation{0};

void post_edit_info(std::string message) {
  log::info(kTarget, std::move(message));
}

std::size_t chars(std::string_view text) { return unicode::scalar_count(text); }

// The watched field: its element (process and application, never the element hash, which the
// platform does not keep stable), else its role and title.
struct FocusKey {
  std::optional<platform::FocusTargetId> element;
  std::optional<std::string> role;
  std::optional<std::string> title;

  bool matches(const platform::FocusSnapshot& snapshot) const {
    if (element) {
      return snapshot.target_id && snapshot.target_id->pid == element->pid &&
             snapshot.target_id->app_id == element->app_id;
    }
    return snapshot.app_name == role && snapshot.window_title == title;
  }
};

std::optional<FocusKey> focus_key_of(const platform::FocusSnapshot& snapshot) {
  if (snapshot.target_id) return FocusKey{snapshot.target_id, {}, {}};
  if (snapshot.app_name || snapshot.window_title) {
    return FocusKey{std::nullopt, snapshot.app_name, snapshot.window_title};
  }
  return std::nullopt;
}

std::string optional_count(const std::optional<std::size_t>& count) {
  return count ? fmt::format("Some({})", *count) : std::string("None");
}

long long elapsed_ms(runtime::Clock::SteadyTime since, runtime::Clock::SteadyTime now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

struct Tracker {
  PostEditTracking tracking;
  std::string session;
  std::string output;
  std::uint64_t generation;
  runtime::Clock& clock;
  std::unique_ptr<platform::TextInput> input;

  void log_text(std::string_view label, std::string_view text, runtime::Clock::SteadyTime since) {
    post_edit_info(
        fmt::format("📝 [PostEdit] Text {} (session={}, elapsed_ms={}, text_len={}, output_len={})",
                    label, session, elapsed_ms(since, clock.now()), chars(text), chars(output)));
  }

  void log_diagnostics() {
    if (auto around = input->text_around_cursor(kAroundBefore, kAroundAfter)) {
      post_edit_info(
          fmt::format("📝 [PostEdit] get_text_around_cursor() succeeded (session={}, len={}, "
                      "cursor={})",
                      session, chars(around->text), optional_count(around->cursor_pos)));
    } else {
      post_edit_info(fmt::format("📝 [PostEdit] get_text_around_cursor() failed (session={}): {}",
                                 session, around.error()));
    }
    if (auto selection = input->selected_text()) {
      const bool has_selection = selection->range && selection->range->length != 0;
      const std::string range =
          selection->range ? fmt::format("Some(TextRange {{ location: {}, length: {} }})",
                                         selection->range->location, selection->range->length)
                           : std::string("None");
      post_edit_info(fmt::format(
          "📝 [PostEdit] selection_snapshot() succeeded (session={}, "
          "has_selection={}, text_len={}, range={})",
          session, has_selection,
          optional_count(selection->text ? std::optional(chars(*selection->text)) : std::nullopt),
          range));
    } else {
      post_edit_info(fmt::format("📝 [PostEdit] selection_snapshot() failed (session={}): {}",
                                 session, selection.error()));
    }
  }

  void log_outcome(const PostEditOutcome& outcome, runtime::Clock::SteadyTime since,
                   runtime::Clock::SteadyTime now) {
    if (const auto* ignored = std::get_if<PostEditIgnore>(&outcome)) {
      post_edit_info(
          fmt::format("📝 [PostEdit] Outcome=Ignore (session={}, elapsed_ms={}, reason={})", session,
                      elapsed_ms(since, now), ignore_reason_name(ignored->reason)));
    } else {
      post_edit_info(fmt::format(
          "📝 [PostEdit] Outcome=Learn (session={}, elapsed_ms={}, output_len={}, final_len={})",
          session, elapsed_ms(since, now), chars(output),
          chars(std::get<PostEditLearn>(outcome).final_text)));
    }
  }

  // Polls until an outcome or another end; nullopt for the ends that learn nothing.
  boost::asio::awaitable<std::optional<PostEditOutcome>> watch() {
    auto first = input->focus_snapshot();
    if (!first || first->is_secure_input || !first->is_editable) co_return std::nullopt;
    const auto key = focus_key_of(*first);
    if (!key) co_return std::nullopt;
    const auto started_at = clock.now();
    PostEditTextState state(output, started_at, tracking.config);
    std::optional<std::string> last_text;

    post_edit_info(fmt::format("📝 [PostEdit] Attempting to read text (session={})", session));
    if (auto text = input->focused_element_value()) {
      post_edit_info(fmt::format("📝 [PostEdit] get_current_text() succeeded (session={}, len={})",
                                 session, chars(*text)));
      // The first reading only fills the memory; it never ends tracking.
      (void)observe_post_edit_text(state, *text, clock.now());
      log_text("initial", *text, started_at);
      last_text = std::move(*text);
    } else {
      post_edit_info(fmt::format("📝 [PostEdit] get_current_text() failed (session={}): {}", session,
                                 text.error()));
    }
    log_diagnostics();

    auto next_tick = clock.now();
    for (std::uint32_t poll_count = 1;; ++poll_count) {
      if (next_tick > clock.now()) co_await clock.sleep_for(next_tick - clock.now());
      next_tick += kTick;
      if (poll_count % 10 == 0) {
        post_edit_info(
            fmt::format("📝 [PostEdit] Polling (session={}, poll_count={}, elapsed_ms={})", session,
                        poll_count, elapsed_ms(started_at, clock.now())));
      }
      if (tracker_generation.load() != generation) {
        post_edit_info(fmt::format("📝 [PostEdit] Tracker superseded (session={})", session));
        co_return std::nullopt;
      }
      const auto now = clock.now();
      auto snapshot = input->focus_snapshot();
      if (!snapshot) {
        post_edit_info(fmt::format("📝 [PostEdit] Focus snapshot failed (session={}): {}", session,
                                   snapshot.error()));
        co_return std::nullopt;
      }
      if (snapshot->is_secure_input || !snapshot->is_editable) {
        post_edit_info(
            fmt::format("📝 [PostEdit] Focus became invalid (session={}, is_secure={}, "
                        "is_editable={})",
                        session, snapshot->is_secure_input, snapshot->is_editable));
        co_return std::nullopt;
      }
      if (!key->matches(*snapshot)) {
        post_edit_info(
            fmt::format("📝 [PostEdit] Focus changed; ending tracking (session={})", session));
        co_return std::nullopt;
      }
      auto text = input->focused_element_value();
      if (!text) {
        post_edit_info(fmt::format("📝 [PostEdit] Failed to read text (session={}): {}", session,
                                   text.error()));
        if (now - started_at > tracking.config.max_tracking_duration) {
          log_outcome(PostEditIgnore{IgnoreReason::kTimeout}, started_at, now);
          co_return PostEditOutcome(PostEditIgnore{IgnoreReason::kTimeout});
        }
        continue;
      }
      auto outcome = observe_post_edit_text(state, *text, now);
      if (!last_text || *last_text != *text) {
        post_edit_info(
            fmt::format("📝 [PostEdit] Text changed! (session={}, old_len={}, new_len={})", session,
                        optional_count(last_text ? std::optional(chars(*last_text)) : std::nullopt),
                        chars(*text)));
        log_text("update", *text, started_at);
        last_text = std::move(*text);
      }
      if (outcome) {
        log_outcome(*outcome, started_at, now);
        co_return outcome;
      }
    }
  }
};

boost::asio::awaitable<void> track_post_edit(PostEditTracking tracking, std::string session,
                                      std::string output, std::uint64_t generation) {
  runtime::Clock& clock = tracking.clock != nullptr ? *tracking.clock : runtime::real_clock();
  auto input = tracking.text_input ? tracking.text_input() : platform::platform_factories().text_input();
  Tracker tracker{tracking, session, output, generation, clock, std::move(input)};
  auto outcome = co_await tracker.watch();
  tracker.input.reset();
  if (!outcome) co_return;
  std::optional<std::string> final_text;
  if (auto* learn = std::get_if<PostEditLearn>(&*outcome)) final_text = std::move(learn->final_text);
  co_await learn_vocabulary_from_edit(std::move(tracking.learning), std::move(final_text),
                                      std::move(output), std::move(session));
}

}  // namespace

void start_post_edit_tracking(const boost::asio::any_io_executor& executor,
                              PostEditTracking tracking, std::string session_id,
                              std::string output) {
  post_edit_info(
      fmt::format("📝 [PostEdit] start_post_edit_tracking called (session={}, output_len={})",
                  session_id, chars(output)));
  if (unicode::trim(output).empty()) {
    post_edit_info(fmt::format("📝 [PostEdit] Skipping empty output (session={})", session_id));
    return;
  }
  const std::uint64_t generation = tracker_generation.fetch_add(1) + 1;
  runtime::spawn_detached(executor, track_post_edit(std::move(tracking), std::move(session_id),
                                                    std::move(output), generation));
}

}  // namespace murmurpad::polish

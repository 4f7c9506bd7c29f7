/*
 * Shows growing text for a running recording by transcribing its audio in repeated ticks.
 * start_recording_preview checks the settings and hands over to start_local_preview, which
 * registers the session and spawns its task. That task alone owns the session's PreviewState: it
 * gathers audio, passes a copy to run_preview_tick and merges the outcome back once the tick has
 * finished, so the state needs no lock. Stopping travels through two atomic flags, one from the
 * registry to the task and one from the task to its tick. At the end the tick timings can go to
 * evaluate_preview_session, which may switch the setting off.
 */
#include "transcription/local_preview.hpp"

#include <cstdio>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>

#include "commands/front_end_events.hpp"
#include "core/app_state_access.hpp"
#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "log/log.hpp"
#include "pipeline/segment_preview.hpp"
#include "runtime/channel_error.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "text/chinese_variant.hpp"
#include "transcription/local_model_warmup.hpp"
#include "transcription/log_targets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::transcription {
namespace {

constexpr std::uint32_t kPreviewRate = 16000;
// 4000 samples, a quarter of a second; with less audio than this no tick is started.
constexpr std::size_t kShortestTickSamples = kPreviewRate / 4;
// Up to 80000 unconsumed samples (5 s) are transcribed as a whole; beyond that only the last 16000
// (1 s) are.
constexpr std::size_t kWholeWindowSamples = 5 * kPreviewRate;
constexpr std::size_t kTailWindowSamples = kPreviewRate;
constexpr std::size_t kKeptHistory = 5;
constexpr float kShortestEvaluatedSeconds = 6.0f;
constexpr std::uint64_t kFewestTimedTicks = 2;

struct ActivePreview {
  core::SessionId session_id;
  std::shared_ptr<std::atomic<bool>> stop_requested;
};

// The mutex guards active. The flag inside it is shared with the session task, which reads it
// without the mutex and so must be atomic.
struct Registry {
  std::mutex mutex;
  std::optional<ActivePreview> active;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

struct History {
  std::mutex mutex;
  std::deque<PreviewHistoryEntry> entries;
};

History& history() {
  static History instance;
  return instance;
}

// Sends text to the front end unless it is blank, unchanged since the last event or the preview is
// being stopped. The caller keeps last_published between calls.
void publish_preview_text(const core::SessionId& session_id, const std::atomic<bool>& stop,
                          std::string_view text, const std::string& script_language,
                          std::string& last_published) {
  if (stop.load()) return;
  const std::string trimmed(unicode::trim(text));
  if (trimmed.empty() || trimmed == last_published) return;
  std::string converted = text::convert_chinese_variant(trimmed, script_language);
  // Checked again because a stop may arrive during the conversion, and no event should follow it.
  if (stop.load()) return;
  nlohmann::ordered_json payload;
  payload["text"] = std::move(converted);
  payload["is_final"] = false;
  payload["timestamp"] = runtime::unix_millis();
  payload["display_in_bubble"] = true;
  payload["session_id"] = session_id;
  payload["provider_id"] = "local";
  payload["model"] = nullptr;
  payload["lines"] = nullptr;
  payload["error"] = nullptr;
  commands::emit_event("transcription-update", payload);
  // Remembers the text before conversion, since the comparison above is also made before
  // conversion.
  last_published = trimmed;
}

std::string one_decimal(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  return text;
}

// The session task: gathers the recording's audio, runs one tick at a time and times it, and is
// evaluated when the recording's audio ends or the preview is stopped.
boost::asio::awaitable<void> run_local_preview_session(core::SessionId session_id,
                                                       PreviewInputs inputs,
                                                       std::shared_ptr<std::atomic<bool>> requested,
                                                       runtime::Clock* clock) {
  // Held for the whole session, so installing another runtime midway does not affect this preview.
  std::shared_ptr<LocalModelRuntime> model_runtime = local_model_runtime();
  if (!model_runtime->supports_model(inputs.model_id)) {
    log::warn(kPreviewTarget, "[LOCAL PREVIEW] Unsupported local model '" + inputs.model_id +
                                  "' for session " + session_id);
    co_return;
  }
  const auto started = clock->now();
  std::optional<sessions::SessionAudioSubscription> audio =
      sessions::recording_environment()->pool->subscribe_session_audio(session_id);
  // Separate from requested: the registry sets that one, while this one is shared with the ticks
  // and set only by this task.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  PreviewState state;
  // Brings each chunk to 16 kHz before adding it, because the sample counts in the constants and
  // in consumed all assume that rate.
  auto append = [&state](const sessions::AudioChunk& chunk) {
    if (chunk.samples.empty()) return;
    sessions::AudioChunk converted = chunk.sample_rate == kPreviewRate
                                         ? chunk
                                         : sessions::resample_audio_chunk(chunk, kPreviewRate);
    const std::span<const float> view = converted.samples.view();
    state.samples.insert(state.samples.end(), view.begin(), view.end());
  };
  if (audio) {
    // The backlog goes in before the first live chunk is read, which keeps the samples in time
    // order.
    for (const auto& chunk : audio->backlog) append(chunk);
  }
  std::optional<runtime::JoinHandle<PreviewTickOutcome>> tick;
  std::uint64_t timed = 0;
  std::uint64_t slow = 0;
  bool first_runtime_tick_seen = false;
  while (true) {
    // The flag is set before the abort, so a tick that is still running publishes nothing more.
    // The loop ends here, but the session can still be evaluated below.
    if (requested->load()) {
      stop->store(true);
      if (tick) {
        tick->abort();
        log::info(kPreviewTarget,
                  "[LOCAL PREVIEW] aborting in-flight preview task (session " + session_id + ")");
        tick.reset();
      }
      log::info(kPreviewTarget, "[LOCAL PREVIEW] stop requested (session " + session_id + ")");
      break;
    }
    // Joined only once it has finished, so the wait is short and audio keeps being gathered while
    // a slow tick runs.
    if (tick && tick->is_finished()) {
      runtime::JoinResult<PreviewTickOutcome> joined = co_await tick->join();
      tick.reset();
      // A failed tick leaves the state untouched: no samples are dropped, and the next tick works
      // on the same audio plus whatever has arrived since.
      if (joined && !joined->state) {
        log::warn(kPreviewTarget, "[LOCAL PREVIEW] tick error: " + joined->state.error());
      } else if (joined) {
        PreviewState& next = *joined->state;
        // Audio may have been appended while the tick ran, so only the consumed front is removed
        // and the tick's own sample buffer is ignored. If a tick saw 48000 samples and consumed
        // 32000 while the buffer grew to 52800, 20800 remain.
        const std::size_t consumed = std::min(joined->consumed, state.samples.size());
        state.samples.erase(state.samples.begin(),
                            state.samples.begin() + static_cast<std::ptrdiff_t>(consumed));
        state.lines = std::move(next.lines);
        state.committed = std::move(next.committed);
        state.pending = std::move(next.pending);
        state.last_published = std::move(next.last_published);
        if (joined->transcribed) {
          // The first tick that transcribed is left out of both counts, so reaching
          // kFewestTimedTicks takes three such ticks.
          if (!first_runtime_tick_seen) {
            first_runtime_tick_seen = true;
          } else {
            ++timed;
            if (std::chrono::duration<float>(joined->elapsed).count() > kSlowTickSeconds) ++slow;
          }
        }
      }
    }
    // Without a subscription the stream counts as closed, and the loop ends on its first pass.
    bool closed = !audio;
    while (audio) {
      auto chunk = audio->live.try_recv();
      if (chunk) {
        append(*chunk);
        continue;
      }
      // An empty but open channel also ends the draining; only a closed one may end the session.
      closed = chunk.error().kind() == runtime::ChannelError::Kind::closed;
      break;
    }
    // Waits for a running tick, whose result is still merged above. As this comes before the
    // spawn, no new tick starts after the stream has closed.
    if (closed && !tick) {
      log::info(kPreviewTarget,
                "[LOCAL PREVIEW] session audio stream closed (session " + session_id + ")");
      break;
    }
    if (!tick && state.samples.size() >= kShortestTickSamples) {
      // The tick gets a copy of the state, so this loop can go on appending samples while it runs.
      tick.emplace(
          runtime::spawn(runtime::global().executor(),
                         run_preview_tick(state, model_runtime, inputs, session_id, stop, clock)));
    }
    co_await clock->sleep_for(kPreviewTickPeriod);
  }
  const float duration = std::chrono::duration<float>(clock->now() - started).count();
  // Short sessions say too little about speed: one of 5.9 s, or one with a single timed tick, is
  // not recorded.
  if (duration >= kShortestEvaluatedSeconds && timed >= kFewestTimedTicks) {
    evaluate_preview_session(session_id, PreviewHistoryEntry{timed, slow, duration});
  }
}

}  // namespace

// An empty side yields the other unchanged; only two non-empty texts are searched for an overlap.
std::string merge_preview_text(std::string_view previous, std::string_view next) {
  if (previous.empty()) return std::string(next);
  if (next.empty()) return std::string(previous);
  return pipeline::join_preview_parts(previous, next);
}

boost::asio::awaitable<PreviewTickOutcome> run_preview_tick(
    PreviewState snapshot, std::shared_ptr<LocalModelRuntime> model_runtime, PreviewInputs inputs,
    core::SessionId session_id, std::shared_ptr<std::atomic<bool>> stop, runtime::Clock* clock) {
  const auto started = clock->now();
  PreviewTickOutcome outcome;
  // Each exit goes through here so that elapsed is filled in on failures too. It moves outcome
  // away, so it may run only once per tick, and negative times are clamped to zero.
  auto finish = [&](Result<PreviewState> state) {
    outcome.state = std::move(state);
    outcome.elapsed =
        std::max(std::chrono::nanoseconds(0),
                 std::chrono::duration_cast<std::chrono::nanoseconds>(clock->now() - started));
    return std::move(outcome);
  };
  if (stop->load() || snapshot.samples.size() < kShortestTickSamples) co_return finish(snapshot);
  Result<PreviewSegmentation> segmented = model_runtime->segment(snapshot.samples);
  if (!segmented) co_return finish(fail(segmented.error()));
  // Finished segments become permanent lines; blank ones are dropped. An error discards the whole
  // snapshot, including lines added earlier in this loop.
  for (auto& segment : segmented->segments) {
    outcome.transcribed = true;
    Result<std::string> text =
        co_await model_runtime->transcribe(std::move(segment), inputs.language, inputs.prompt);
    if (!text) co_return finish(fail(text.error()));
    std::string trimmed(unicode::trim(*text));
    if (!trimmed.empty()) snapshot.lines.push_back(std::move(trimmed));
  }
  if (!snapshot.lines.empty()) {
    // Rebuilt from all lines rather than appended to, so lines from earlier ticks are not added
    // twice.
    snapshot.committed.clear();
    for (const std::string& line : snapshot.lines) snapshot.committed += line;
  }
  // A count larger than the buffer is ignored, as erasing that many samples would run past its
  // end.
  if (segmented->consumed > 0 && segmented->consumed <= snapshot.samples.size()) {
    outcome.consumed = segmented->consumed;
    snapshot.samples.erase(
        snapshot.samples.begin(),
        snapshot.samples.begin() + static_cast<std::ptrdiff_t>(segmented->consumed));
    // The pending text was heard from audio that may now be in the committed lines; keeping it
    // would show those words twice.
    if (!snapshot.lines.empty()) snapshot.pending.clear();
  }
  // All audio went into finished segments, so the committed text is published without asking for a
  // transcription of nothing.
  if (snapshot.samples.empty()) {
    publish_preview_text(session_id, *stop, snapshot.committed, inputs.script_language,
                         snapshot.last_published);
    co_return finish(snapshot);
  }
  if (stop->load()) co_return finish(snapshot);
  // With 96000 samples left, the window is the last 16000, starting at sample 80000.
  const bool whole = snapshot.samples.size() <= kWholeWindowSamples;
  std::vector<float> window(
      whole ? snapshot.samples.begin()
            : snapshot.samples.end() - static_cast<std::ptrdiff_t>(kTailWindowSamples),
      snapshot.samples.end());
  outcome.transcribed = true;
  Result<std::string> text =
      co_await model_runtime->transcribe(std::move(window), inputs.language, inputs.prompt);
  if (!text) co_return finish(fail(text.error()));
  const std::string heard(unicode::trim(*text));
  // A whole window replaces the pending text, since it covers all of its audio. A tail covers only
  // the end and is merged by overlap. Hearing nothing keeps the earlier text.
  if (!heard.empty())
    snapshot.pending = whole ? heard : merge_preview_text(snapshot.pending, heard);
  publish_preview_text(session_id, *stop, merge_preview_text(snapshot.committed, snapshot.pending),
                       inputs.script_language, snapshot.last_published);
  co_return finish(snapshot);
}

Result<> start_local_preview(core::SessionId session_id, PreviewInputs inputs,
                             runtime::Clock* clock) {
  // Held from the check to the registration, so two concurrent starts cannot both find the slot
  // free.
  std::lock_guard lock(registry().mutex);
  if (registry().active && registry().active->session_id == session_id) return {};
  // The displaced preview is only told to stop; it ends at its next pass and may briefly overlap
  // the new one.
  if (registry().active) registry().active->stop_requested->store(true);
  auto requested = std::make_shared<std::atomic<bool>>(false);
  // Copies session_id, which must happen before it is moved into the task below.
  registry().active = ActivePreview{session_id, requested};
  runtime::spawn_detached(
      runtime::global().executor(),
      run_local_preview_session(std::move(session_id), std::move(inputs), requested, clock));
  return {};
}

Result<> start_recording_preview(const core::AppState& state, core::SessionId session_id,
                                 runtime::Clock* clock) {
  std::optional<std::string> model = current_local_model_id();
  if (!model) return {};
  // If the directory cannot be resolved the setting is not consulted, and the preview goes ahead.
  if (Result<std::filesystem::path> dir = core::resolve_app_config_dir()) {
    Result<bool> enabled = core::read_boolean_setting(*dir, core::BooleanSetting::local_preview);
    if (enabled && !*enabled) return {};
  }
  if (!local_model_supported(*model)) return {};
  // Neither value is required: if one cannot be loaded, an empty string takes its place.
  Result<std::string> language = core::load_input_language(state);
  Result<std::string> vocabulary = core::load_vocabulary(state);
  PreviewInputs inputs{.provider_id = "local",
                       .model_id = std::move(*model),
                       .language = language ? *language : std::string(),
                       .prompt = vocabulary ? std::move(*vocabulary) : std::string(),
                       .script_language = language ? *language : std::string()};
  return start_local_preview(std::move(session_id), std::move(inputs), clock);
}

Result<> stop_local_preview(std::optional<core::SessionId> session_id) {
  std::lock_guard lock(registry().mutex);
  if (!registry().active) return {};
  if (session_id && registry().active->session_id != *session_id) return {};
  // The flag must be set before the entry is dropped, because the entry is the registry's only
  // access to it.
  registry().active->stop_requested->store(true);
  registry().active.reset();
  return {};
}

void evaluate_preview_session(const core::SessionId& session_id, PreviewHistoryEntry entry) {
  Result<std::filesystem::path> dir = core::resolve_app_config_dir();
  // Any stored value ends the evaluation before the session is recorded, including the false
  // written below, so the setting is switched off automatically only while no file exists.
  if (dir && core::boolean_setting_file_exists(*dir, core::BooleanSetting::local_preview)) return;
  std::size_t slow_sessions = 0;
  std::size_t entries = 0;
  {
    // The inner block releases the lock before the setting file is written and the event is sent.
    std::lock_guard lock(history().mutex);
    history().entries.push_back(entry);
    while (history().entries.size() > kKeptHistory) history().entries.pop_front();
    entries = history().entries.size();
    if (entries < kKeptHistory) return;
    for (const PreviewHistoryEntry& past : history().entries) {
      // Slow means more than half of the timed ticks: 2 of 3 counts (4 > 3), 1 of 2 does not (2 >
      // 2).
      if (past.timed_ticks > 0 && past.slow_ticks * 2 > past.timed_ticks) ++slow_sessions;
    }
  }
  // With five entries, three slow sessions pass (6 > 5) and two do not (4 <= 5).
  if (slow_sessions * 2 <= entries) return;
  Result<> written =
      dir ? core::write_boolean_setting(*dir, core::BooleanSetting::local_preview, false)
          : Result<>(fail(dir.error()));
  if (!written) {
    log::warn(kPreviewTarget,
              "[LOCAL PREVIEW] Failed to auto-disable preview setting: " + written.error());
    return;
  }
  // Sent only after the write succeeded, so the front end is not told of a change that was not
  // saved.
  nlohmann::ordered_json payload;
  payload["setting"] = "localpreview";
  payload["value"] = false;
  commands::emit_event("setting-changed", payload);
  log::info(kPreviewTarget, "[LOCAL PREVIEW] Auto-disabled after slow sessions (session " +
                                session_id + ", duration " + one_decimal(entry.duration) +
                                "s, timeouts " + std::to_string(entry.slow_ticks) + "/" +
                                std::to_string(entry.timed_ticks) + ")");
}

}  // namespace murmurpad::transcription

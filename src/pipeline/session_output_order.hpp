// Cancelled sessions and the session output order. Texts go out in the order their recordings
// started; a cancelled session's text never goes out; a session whose result does not come
// holds later ones back only until it is given up (its transcription ran more than 10 seconds,
// or its recording session went idle), and a given-up session's text still goes out when it
// comes late.
//
// Each operation takes the state it works on; the process's state is the default.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <vector>

#include "pipeline/result_processor_state.hpp"

namespace murmurpad::pipeline {

// Cancelled sessions: the last kRememberedSessions ids are remembered.
asio::awaitable<void> mark_session_cancelled(
    core::SessionId session_id, ResultProcessorState& state = result_processor_state());
asio::awaitable<bool> is_session_cancelled(core::SessionId session_id,
                                           ResultProcessorState& state = result_processor_state());
// At the start of a recording, so that a reused id starts uncancelled.
asio::awaitable<void> clear_session_cancelled(
    core::SessionId session_id, ResultProcessorState& state = result_processor_state());

// At the start of a recording: the session takes its place at the end of the output order (and
// forgets that it was cancelled, assembled or given up before).
asio::awaitable<void> register_session_output_order(
    core::SessionId session_id, ResultProcessorState& state = result_processor_state());
// When the session's transcription starts: from now on it may be given up as stale.
asio::awaitable<void> mark_session_processing_started(
    core::SessionId session_id, ResultProcessorState& state = result_processor_state());
// Takes the session out of the output order; later sessions no longer wait for it.
asio::awaitable<void> remove_session_from_order(
    core::SessionId session_id, ResultProcessorState& state = result_processor_state());
// Marks the session cancelled, takes it out of the order and drops what the pipeline collected
// for it (segments, pre-transcribed text, selection).
asio::awaitable<void> cancel_session_output(core::SessionId session_id,
                                            ResultProcessorState& state = result_processor_state());
// Forgets every session whose transcription started more than `max_age` ago.
asio::awaitable<void> expire_stale_sessions(std::chrono::seconds max_age,
                                            ResultProcessorState& state = result_processor_state());
// The oldest session still waiting for its output.
asio::awaitable<std::optional<core::SessionId>> output_queue_front(
    ResultProcessorState& state = result_processor_state());

// The turn-taking step for one finished result: stores the job, then collects every job whose
// turn has come (giving up stale and abandoned sessions at the head) and sends them on the text
// output channel; "发送文本失败: <cause>" when that channel is closed.
asio::awaitable<Result<>> release_outputs_in_order(
    core::SessionId session_id, TextOutputJob job,
    ResultProcessorState& state = result_processor_state());

// Whether some session still has work in the pipeline: registered and not sent, segments being
// collected, or a job sent and not yet taken by the text output stage.
asio::awaitable<bool> has_pending_results(ResultProcessorState& state = result_processor_state());

}  // namespace murmurpad::pipeline

// The history writes of a dictation: run on the blocking pool one after another, off the path from
// the transcript to the first typed character. The transcription worker queues a session's new
// record before it hands the result to the pipeline, and the final output queues its update of
// that record later, so the update always comes after the record it changes.
#pragma once

#include <functional>

#include "runtime/oneshot.hpp"

namespace murmurpad::pipeline {

// Runs `write` once every write queued before it has run; the receiver hears true when it has.
// Nobody needs to wait: a dropped receiver leaves the write queued.
runtime::OneshotReceiver<bool> queue_history_write(std::function<void()> write);

}  // namespace murmurpad::pipeline

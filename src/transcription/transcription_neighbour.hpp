// The transcription system as the recording sessions reach it: the transcriber subscriber queues
// each finished recording through it, its failures go to the error handling, and the cancel logic
// asks whether a transcription is still under way.
#pragma once

#include <memory>

#include "sessions/neighbours.hpp"

namespace murmurpad::transcription {

class GlobalTranscriptionManager;

std::shared_ptr<sessions::TranscriptionService> make_transcription_service(
    GlobalTranscriptionManager& manager);

}  // namespace murmurpad::transcription

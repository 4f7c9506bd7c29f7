// fault_run's cases of dictations under a single fault, each counted as tried / failed / lost. The
// driver records a tone from a test microphone of a private sound server, and the speech service
// is a stand-in on 127.0.0.1 (the Groq transcription endpoint):
// - full disk during a dictation: no file of the driver may grow beyond 16 KiB, so neither the
//   temporary WAV nor the history copy can be written; lost is a dictation whose audio did not
//   reach the service whole or whose text did not come back, failed one that errored or whose
//   log does not name the fallback to memory (the driver has no notification service; the
//   notification is shown beside that line);
// - kills during a transcription: SIGTERM to the driver while the service holds the request, once
//   answering within the exit's 3 s wait and once never; lost is a dictation without a history
//   record, or a WAV of the history that no record names.
#pragma once

#include "fault_cases.hpp"

namespace murmurpad::fuzz {

CaseFigures full_disk_dictations(const Options& options);
CaseFigures killed_transcriptions(const Options& options);

}  // namespace murmurpad::fuzz

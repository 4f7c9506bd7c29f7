/*
 * Maps bubble phases and tray states to fixed texts; the views point at string literals, so they
 * stay valid for the whole run.
 */
#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

std::string_view bubble_phase_label(BubblePhase phase) {
  switch (phase) {
    case BubblePhase::Recording:
      return "Recording";
    case BubblePhase::Transcribing:
      return "Transcribing...";
    case BubblePhase::Polishing:
      return "Polishing...";
    case BubblePhase::Typing:
      return "Typing...";
    case BubblePhase::Cancelling:
      return "Cancelling...";
    case BubblePhase::Translating:
      return "Translating...";
    case BubblePhase::PolishRejected:
      return "PolishRejected";
    case BubblePhase::PendingOutput:
      return "PendingOutput";
    // Ready shares the final return with values outside the enumeration; without a default label,
    // compilers can warn about a new phase that has no case.
    case BubblePhase::Ready:
      break;
  }
  return "Ready";
}

std::string_view tray_state_name(TrayState state) {
  switch (state) {
    case TrayState::Transcribing:
      return "Transcribing";
    case TrayState::Recording:
      return "Recording";
    case TrayState::Ready:
      break;
  }
  return "Ready";
}

}  // namespace murmurpad::sessions

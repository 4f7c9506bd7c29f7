/*
 * Reports which calls of a PipelineHooks table are still empty. Each check hands an entry and its
 * printed name to one collector, whose list is returned at the end.
 */
#include "pipeline/pipeline_hooks.hpp"

#include "runtime/missing_names.hpp"

namespace murmurpad::pipeline {

std::vector<std::string> missing_pipeline_hooks(const PipelineHooks& hooks) {
  runtime::MissingNames missing;
// The preprocessor turns the argument into both the text and the member access:
// MP_CHECK_HOOK(translate) tests hooks.translate under the name "pipeline.translate". A call added
// to PipelineHooks needs its own line below, in table order, or its absence goes unreported. The
// plain data members app_available and state are not checked.
#define MP_CHECK_HOOK(name) missing.check("pipeline." #name, hooks.name)
  MP_CHECK_HOOK(session_state);
  MP_CHECK_HOOK(remove_shortcut_start_token);
  MP_CHECK_HOOK(take_shortcut_mode);
  MP_CHECK_HOOK(take_style_mode);
  MP_CHECK_HOOK(take_execute_instruction_mark);
  MP_CHECK_HOOK(take_enter_after_output_mark);
  MP_CHECK_HOOK(capturing);
  MP_CHECK_HOOK(has_realtime_result);
  MP_CHECK_HOOK(emit_bubble_phase);
  MP_CHECK_HOOK(set_bubble_phase);
  MP_CHECK_HOOK(bubble_phase);
  MP_CHECK_HOOK(active_bubble_session);
  MP_CHECK_HOOK(request_bubble_hide);
  MP_CHECK_HOOK(hide_floating_bubble);
  MP_CHECK_HOOK(set_bubble_click_through);
  MP_CHECK_HOOK(show_clickable_bubble);
  MP_CHECK_HOOK(emit_transcription_update);
  MP_CHECK_HOOK(emit_bubble_polishing_thinking);
  MP_CHECK_HOOK(suggest_error_action);
  MP_CHECK_HOOK(localize_error);
  MP_CHECK_HOOK(show_error_in_bubble);
  MP_CHECK_HOOK(update_tray_after_output);
  MP_CHECK_HOOK(front_window);
  MP_CHECK_HOOK(resolve_style);
  MP_CHECK_HOOK(chat_completion);
  MP_CHECK_HOOK(translate);
  MP_CHECK_HOOK(send_usage_event);
  MP_CHECK_HOOK(update_stats);
  MP_CHECK_HOOK(start_post_edit_tracking);
  MP_CHECK_HOOK(persist_history_final_text);
  MP_CHECK_HOOK(history_style_match);
  MP_CHECK_HOOK(recent_history_texts);
  MP_CHECK_HOOK(recent_scene_texts);
  MP_CHECK_HOOK(final_result);
#undef MP_CHECK_HOOK
  return missing.take();
}

}  // namespace murmurpad::pipeline

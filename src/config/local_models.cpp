/*
 * Serialises the state of an on-device model to JSON and answers the lookup of a model's manager.
 * The lookup fails on both of its paths and the list of supported ids is empty, so callers meet
 * either an error or a loop without iterations. The serialiser does not depend on the lookup and
 * works on any status it is handed.
 */
#include "config/local_models.hpp"

#include "providers/local_model_service.hpp"

namespace murmurpad::config {
namespace {

// The fallback after the switch covers a value outside the enumerators; the returned view points
// at a literal and never dangles.
std::string_view stage_text(ProgressStage stage) {
  switch (stage) {
    case ProgressStage::Idle: return "idle";
    case ProgressStage::Downloading: return "downloading";
    case ProgressStage::Verifying: return "verifying";
    case ProgressStage::Finalizing: return "finalizing";
  }
  return "idle";
}

std::string_view kind_text(AcceleratorKind kind) {
  switch (kind) {
    case AcceleratorKind::Cpu: return "cpu";
    case AcceleratorKind::Gpu: return "gpu";
    case AcceleratorKind::Neural: return "neural";
  }
  return "cpu";
}

// Both arms are made JSON values explicitly, since a string and nullptr share no common type for
// the conditional.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json local_model_status_json(const LocalModelStatus& status) {
  // Starts as null and becomes an object only when the status names an accelerator.
  nlohmann::ordered_json accelerator = nullptr;
  if (status.accelerator) {
    accelerator = {{"provider_id", status.accelerator->provider_id},
                   {"label", status.accelerator->label},
                   {"kind", std::string(kind_text(status.accelerator->kind))}};
  }
  return {{"model_id", status.model_id},
          {"ready", status.ready},
          {"downloading", status.downloading},
          {"downloaded_bytes", status.downloaded_bytes},
          {"total_bytes", status.total_bytes},
          {"current_file", optional_text(status.current_file)},
          {"error", optional_text(status.error)},
          {"runtime_loaded", status.runtime_loaded},
          {"progress_stage", std::string(stage_text(status.progress_stage))},
          {"accelerator", std::move(accelerator)}};
}

Result<std::shared_ptr<LocalModelManager>> local_model_manager(std::string_view model_id) {
  // The runtime's own error is passed on unchanged; if it reports none, the id is still refused as
  // unsupported.
  if (Result<void> runtime = providers::find_local_model_runtime(model_id); !runtime) {
    return fail(std::move(runtime.error()));
  }
  return fail("Unsupported local model: " + std::string(model_id));
}

std::vector<std::string> supported_local_model_ids() { return {}; }

}  // namespace murmurpad::config

/*
 * Works out which local model is selected and asks the runtime whether it supports that model
 * before a recording needs it. Each step leans on the one before: the model id comes from the
 * saved provider, the check runs only if that provider is local, and the pre-recording variant
 * awaits that check.
 */
#include "transcription/local_model_warmup.hpp"

#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "transcription/local_model_runtime.hpp"
#include "transcription/log_targets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::transcription {
namespace {

constexpr std::string_view kDefaultLocalModel = "sensevoice-small";

}  // namespace

std::optional<std::string> current_local_model_id() {
  const std::string provider = core::current_provider_id();
  // Case is ignored, so "Local" passes too, and read_provider_model then receives the id in its
  // saved spelling.
  if (!unicode::ascii_iequals(provider, "local")) return std::nullopt;
  Result<std::string> saved = core::read_provider_model(provider, kDefaultLocalModel);
  std::string model(unicode::trim(saved ? *saved : std::string(kDefaultLocalModel)));
  if (model.empty()) model = kDefaultLocalModel;
  return model;
}

boost::asio::awaitable<Result<>> warm_up_local_model() {
  std::optional<std::string> model = current_local_model_id();
  // A provider other than the local one has nothing to warm up and counts as success.
  if (!model) co_return Result<>();
  // No manager is ever registered: the runtime supports no model in this build.
  if (!local_model_supported(*model)) {
    log::warn(kLocalModelsTarget, "No local manager registered for model '" + *model + "'");
  }
  co_return Result<>();
}

boost::asio::awaitable<void> warm_up_before_recording(std::string provider_id, log::SpanRef span) {
  Result<> warmed = co_await warm_up_local_model();
  if (!warmed) {
    log::warn(
        kLocalModelsTarget,
        "Local provider '" + provider_id + "' warmup failed before recording: " + warmed.error(),
        {}, std::move(span));
  }
}

}  // namespace murmurpad::transcription

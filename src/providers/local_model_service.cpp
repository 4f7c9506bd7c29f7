/*
 * Answers for the on-device provider without running a model: it needs no key, and once the
 * application is registered both the connection test and transcribe end in the error of
 * find_local_model_runtime.
 */
#include "providers/local_model_service.hpp"

#include "providers/service_hooks.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

Result<void> find_local_model_runtime(std::string_view model_id) {
  return fail("Unsupported local model: " + std::string(model_id));
}

Async<ProviderCredentials> LocalModelService::get_api_key(core::AppState) const {
  co_return ProviderCredentials(NoCredentials{});
}

Async<std::string> LocalModelService::test_connection(ProviderCredentials) const {
  // Before registration the lookup is skipped and the test succeeds, whereas transcribe fails in
  // that state.
  if (!app_registered()) co_return std::string("Local model is ready");
  auto runtime = find_local_model_runtime(kDefaultLocalModel);
  if (!runtime) co_return fail(std::move(runtime.error()));
  co_return std::string("Local model is ready");
}

Async<std::string> LocalModelService::transcribe(std::string, ProviderCredentials,
                                                 TranscriptionOptions options) const {
  if (!app_registered()) co_return fail("App handle unavailable for local transcription");
  // Trimming only decides whether the id is blank: "  " becomes the default model, while " tiny "
  // is looked up with its spaces.
  const std::string model =
      unicode::trim(options.model).empty() ? std::string(kDefaultLocalModel) : options.model;
  auto runtime = find_local_model_runtime(model);
  if (!runtime) co_return fail(std::move(runtime.error()));
  co_return fail("Unsupported local model: " + model);
}

}  // namespace murmurpad::providers

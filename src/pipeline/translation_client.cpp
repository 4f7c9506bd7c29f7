#include "pipeline/translation_client.hpp"

#include "polish/translation_engines.hpp"

namespace murmurpad::pipeline {

boost::asio::awaitable<Result<std::string>> translate_with_engine(std::string engine,
                                                                  std::string credentials,
                                                                  std::string target,
                                                                  std::string text) {
  const std::unique_ptr<polish::TranslationService> service =
      polish::make_translation_service(engine == "ollama_fanyi" ? core::TranslationEngine::OllamaFanyi
                                                                : core::TranslationEngine::Google);
  polish::TranslationCredentials passed(std::move(credentials));
  co_return co_await service->translate(std::move(passed), std::move(text), std::nullopt,
                                        std::move(target));
}

}  // namespace murmurpad::pipeline

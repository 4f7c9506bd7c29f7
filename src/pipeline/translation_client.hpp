// The pipeline's translations sent through the translation engines.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::pipeline {

// "ollama_fanyi" is the local server engine, any other id the web engine; the credentials pass
// through unread. The source language is detected by the engine.
boost::asio::awaitable<Result<std::string>> translate_with_engine(std::string engine,
                                                                  std::string credentials,
                                                                  std::string target,
                                                                  std::string text);

}  // namespace murmurpad::pipeline

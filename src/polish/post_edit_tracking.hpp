// Following the field a dictation was typed into: a detached task reads it five times a second
// for up to two minutes and, when the field becomes blank, hands a correction to vocabulary
// learning. It ends early, learning nothing, when the focus leaves the field, the field turns
// secure or read-only, or a newer delivery starts its own tracking. Only character counts of the
// other application's text are logged.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/text_input.hpp"
#include "polish/post_edit_outcome.hpp"
#include "polish/vocabulary_learning.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::polish {

struct PostEditTracking {
  VocabularyLearning learning;
  // The platform's text-input service when empty.
  std::function<std::unique_ptr<platform::TextInput>()> text_input{};
  // The real clock when null.
  runtime::Clock* clock = nullptr;
  PostEditConfig config{};
};

// Starts tracking the delivered output on the executor and returns at once; a blank output
// starts nothing and leaves a running tracker alone.
void start_post_edit_tracking(const boost::asio::any_io_executor& executor,
                              PostEditTracking tracking, std::string session_id,
                              std::string output);

}  // namespace murmurpad::polish

/*
 * Keeps one process-wide reason behind a mutex; the first one given stays, and readers get a copy
 * they can use after the lock is released.
 */
#include "input/raw_input_availability.hpp"

#include <mutex>
#include <utility>

namespace murmurpad::input {
namespace {

std::mutex mutex;
std::optional<std::string> reason_given;

}  // namespace

void set_raw_input_unavailable(std::string reason) {
  std::lock_guard lock(mutex);
  if (!reason_given) reason_given = std::move(reason);
}

std::optional<std::string> raw_input_unavailable_reason() {
  std::lock_guard lock(mutex);
  return reason_given;
}

}  // namespace murmurpad::input

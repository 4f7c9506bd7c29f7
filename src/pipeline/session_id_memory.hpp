// A bounded memory of session ids: the newest `capacity` ids are kept, the oldest forgotten
// first. Not locked: its owner guards it.
#pragma once

#include <cstddef>
#include <deque>
#include <unordered_set>

#include "core/app_state.hpp"

namespace murmurpad::pipeline {

class SessionIdMemory {
 public:
  explicit SessionIdMemory(std::size_t capacity) : capacity_(capacity) {}

  // An id already kept stays in its place.
  void insert(const core::SessionId& id);
  // True when the id was kept.
  bool erase(const core::SessionId& id);
  bool contains(const core::SessionId& id) const { return members_.contains(id); }
  bool empty() const { return members_.empty(); }
  std::size_t size() const { return members_.size(); }

 private:
  std::size_t capacity_;
  std::deque<core::SessionId> order_;
  std::unordered_set<core::SessionId> members_;
};

}  // namespace murmurpad::pipeline

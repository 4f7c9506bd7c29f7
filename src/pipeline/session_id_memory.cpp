/*
 * Keeps a set for lookup and a deque for age holding the same ids, so each change must touch both.
 */
#include "pipeline/session_id_memory.hpp"

#include <algorithm>

namespace murmurpad::pipeline {

void SessionIdMemory::insert(const core::SessionId& id) {
  if (!members_.insert(id).second) return;
  order_.push_back(id);
  if (order_.size() > capacity_) {
    // Must come before pop_front, which destroys the id read here.
    members_.erase(order_.front());
    order_.pop_front();
  }
}

bool SessionIdMemory::erase(const core::SessionId& id) {
  if (members_.erase(id) == 0) return false;
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  return true;
}

}  // namespace murmurpad::pipeline

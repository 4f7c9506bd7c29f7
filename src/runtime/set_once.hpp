// SetOnce<T>: a slot that is filled once, typically a process-wide hook that breaks a dependency
// cycle between modules. The first set() wins; later ones are refused. Readers before the set,
// or while it is in progress, see it empty. Constant-initialised, so a namespace-scope slot is
// usable from any static initialiser.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <utility>

namespace murmurpad::runtime {

template <class T>
class SetOnce {
 public:
  constexpr SetOnce() noexcept {}
  ~SetOnce() {
    if (state_.load(std::memory_order_acquire) == kSet) std::destroy_at(slot());
  }
  SetOnce(const SetOnce&) = delete;
  SetOnce& operator=(const SetOnce&) = delete;

  // False when a value is already set, or another thread is setting one.
  bool set(T value) {
    int expected = kEmpty;
    if (!state_.compare_exchange_strong(expected, kSetting, std::memory_order_acquire)) {
      return false;
    }
    try {
      ::new (static_cast<void*>(storage_)) T(std::move(value));
    } catch (...) {
      state_.store(kEmpty, std::memory_order_release);
      throw;
    }
    state_.store(kSet, std::memory_order_release);
    return true;
  }

  // The value, or null while none is set.
  const T* get() const noexcept {
    return state_.load(std::memory_order_acquire) == kSet ? slot() : nullptr;
  }
  bool is_set() const noexcept { return get() != nullptr; }

 private:
  static constexpr int kEmpty = 0;
  static constexpr int kSetting = 1;
  static constexpr int kSet = 2;

  T* slot() const noexcept {
    return std::launder(reinterpret_cast<T*>(const_cast<unsigned char*>(storage_)));
  }

  std::atomic<int> state_{kEmpty};
  alignas(T) unsigned char storage_[sizeof(T)]{};
};

}  // namespace murmurpad::runtime

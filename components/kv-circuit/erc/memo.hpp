// A value made on first ask and kept. Families running side by side share
// one: whichever thread asks first makes the value; two making it at once
// make the same value, and the first one put stays. A made value is read
// without a lock.
//
//   const auto& links = memo.get([&] { return collect_links(net); });
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace kv_circuit {

template <class T>
class Memo {
 public:
  Memo() = default;
  // Only for a table being sized, before any other thread sees it.
  Memo(Memo&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (other.state_.load(std::memory_order_relaxed) == full) {
      value_.emplace(std::move(*other.value_));
      state_.store(full, std::memory_order_relaxed);
    }
  }
  Memo& operator=(Memo&&) = delete;

  // The value when it has been made, else null.
  const T* peek() const noexcept {
    return state_.load(std::memory_order_acquire) == full ? &*value_ : nullptr;
  }
  template <class Make>
  const T& get(Make&& make) const {
    if (const T* made = peek()) [[likely]]
      return *made;
    return put(std::forward<Make>(make)());
  }
  // Keeps `value` unless one is kept already; gives the kept one.
  const T& put(T value) const {
    std::uint8_t expected = empty;
    if (state_.compare_exchange_strong(expected, busy, std::memory_order_acquire)) {
      try {
        value_.emplace(std::move(value));
      } catch (...) {
        // Another asker must not wait for a value that never comes.
        state_.store(empty, std::memory_order_release);
        throw;
      }
      state_.store(full, std::memory_order_release);
    } else {
      while (state_.load(std::memory_order_acquire) != full) std::this_thread::yield();
    }
    return *value_;
  }

 private:
  static constexpr std::uint8_t empty = 0, busy = 1, full = 2;
  mutable std::atomic<std::uint8_t> state_{empty};
  mutable std::optional<T> value_;
};

}  // namespace kv_circuit

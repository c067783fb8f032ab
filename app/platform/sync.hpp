#pragma once

// Thread-side synchronisation: flags, once-only cells and a mutex that remembers a
// holder that failed. The awaitable primitives live in platform/async_sync.hpp.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "kv-process/stop_flag.hpp"

namespace korvane {

// The stop flag is the process layer's; the application keeps its own name for it.
using kv_process::StopFlag;

// A value made once by the first caller while later callers wait. The maker answers the
// value or a failure text; a failure text stays in the cell like a value and every later
// caller gets a copy. A maker that throws (an unexpected failure) leaves the cell empty:
// the exception reaches that caller and the next caller runs the maker again.
template <class T>
class OnceCell {
 public:
  using Outcome = std::expected<T, std::string>;

  template <class Maker>
  const Outcome& get_or_init(Maker&& make) {
    std::unique_lock lock(mutex_);
    // Bounded by the number of makers that throw; each waiter re-checks after a wake.
    while (true) {
      if (outcome_) return *outcome_;
      if (!filling_) break;
      ready_.wait(lock);
    }
    filling_ = true;
    lock.unlock();
    try {
      Outcome made = std::forward<Maker>(make)();
      lock.lock();
      outcome_.emplace(std::move(made));
    } catch (...) {
      lock.lock();
      filling_ = false;
      ready_.notify_all();
      throw;
    }
    filling_ = false;
    ready_.notify_all();
    return *outcome_;
  }

  // The outcome when the cell is filled.
  const Outcome* get() const {
    std::lock_guard lock(mutex_);
    return outcome_ ? &*outcome_ : nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  bool filling_ = false;
  std::optional<Outcome> outcome_;
};

// A mutex over a value that remembers when a holder left by an exception, the state the
// holder was changing being then possibly half-done. Later lockers still get the value
// and are told, so each can decide whether the state can be trusted.
template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_),
          was_poisoned_(other.was_poisoned_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // Whether an earlier holder failed before this guard was taken.
    bool was_poisoned() const { return was_poisoned_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(&owner),
          lock_(owner.mutex_),
          exceptions_(std::uncaught_exceptions()),
          was_poisoned_(owner.poisoned_.load(std::memory_order_acquire)) {}
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
    bool was_poisoned_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(*this); }
  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void clear_poison() { poisoned_.store(false, std::memory_order_release); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace korvane

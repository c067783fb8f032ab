#pragma once

// Awaitable synchronisation for coroutines of the runtime. Every wait here honours
// cancellation, so racing one against a deadline or a token abandons it cleanly.

#include <memory>

#include "platform/task.hpp"

namespace korvane {

// Cancellation owned by the async side; copies share one state. Cancelling a token also
// cancels every child token made from it, never the parent.
class CancellationToken {
 public:
  CancellationToken();
  void cancel() const;
  bool is_cancelled() const;
  CancellationToken child_token() const;
  // Completes once the token is cancelled (at once if it already is).
  Task<void> cancelled() const;

  struct State;

 private:
  explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Wakes waiting coroutines. `notify_one` with nobody waiting stores one permit (at most
// one), which the next `notified` consumes at once.
class Notify {
 public:
  Notify();
  void notify_one() const;
  // Wakes everyone waiting now; stores no permit.
  void notify_waiters() const;
  Task<void> notified() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A mutex for coroutines: waiting for it suspends the coroutine, not the thread, and the
// lock passes to waiters in the order they asked.
class AsyncMutex {
 public:
  struct State;

  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
    Guard& operator=(Guard&& other) noexcept;
    ~Guard() { unlock(); }
    void unlock();
    bool owns_lock() const { return state_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  AsyncMutex();
  Task<Guard> lock() const;
  // The lock when it is free now, else an empty guard.
  Guard try_lock() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace korvane

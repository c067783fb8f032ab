#pragma once

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "platform/async_sync.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/task.hpp"

namespace korvane {

inline constexpr const char* BLOCK_ON_WORKER =
    "internal fault: block_on was called on a worker thread of its own runtime, where "
    "waiting would deadlock";

struct RuntimeOptions {
  unsigned worker_threads = 0;  // 0: one per hardware thread
  BlockingPool::Options blocking;
};

namespace detail {
template <class T>
Task<void> fulfil(Task<T> task, std::promise<T> promise) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      promise.set_value();
    } else {
      promise.set_value(co_await std::move(task));
    }
  } catch (...) {
    promise.set_exception(std::current_exception());
  }
}
}  // namespace detail

// Worker threads for the application's coroutines plus the pool for blocking work.
// Each spawned task runs on its own strand: its steps never run on two threads at once,
// while different tasks run in parallel.
class Runtime {
 public:
  Runtime() : Runtime(RuntimeOptions{}) {}
  explicit Runtime(RuntimeOptions options);
  // Waits for running blocking work (queued work is cancelled), then stops the workers;
  // coroutines still suspended are destroyed without resuming.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a detached task. An exception escaping it is reported on the standard error
  // stream and dropped; command bodies answer their failures instead of throwing.
  void spawn(Task<void> task);

  // Runs a task and waits for its result on the calling thread, which must not be one
  // of the runtime's workers: there the wait would hold the thread the task needs, so
  // such a call throws std::logic_error (BLOCK_ON_WORKER) at once instead.
  template <class T>
  T block_on(Task<T> task) {
    refuse_worker_thread();
    std::promise<T> promise;
    auto result = promise.get_future();
    spawn(detail::fulfil(std::move(task), std::move(promise)));
    return result.get();
  }

  BlockingPool& blocking() { return pool_; }
  template <class F>
  auto spawn_blocking(F&& f) {
    return pool_.spawn(std::forward<F>(f));
  }

 private:
  void refuse_worker_thread() const;
  struct Impl;
  BlockingPool pool_;
  std::unique_ptr<Impl> impl_;
};

Task<void> sleep_for(std::chrono::steady_clock::duration duration);

// Races `task` against a deadline: true when the task finished first. At the deadline
// the task is cancelled (its pending waits end) and the race ends.
Task<bool> with_timeout(Task<void> task, std::chrono::steady_clock::duration limit);
// Races `task` against a token: true when the task finished before the cancellation.
Task<bool> until_cancelled(Task<void> task, CancellationToken token);

namespace detail {
template <class T>
Task<void> store_into(Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}
}  // namespace detail

// The task's value, or nothing when the deadline came first.
template <class T>
Task<std::optional<T>> with_timeout(Task<T> task, std::chrono::steady_clock::duration limit) {
  std::optional<T> out;
  auto race = with_timeout(detail::store_into(std::move(task), out), limit);
  if (!co_await std::move(race)) {
    co_return std::nullopt;
  }
  co_return out;
}

// The task's value, or nothing when the token was cancelled first.
template <class T>
Task<std::optional<T>> until_cancelled(Task<T> task, CancellationToken token) {
  std::optional<T> out;
  auto race = until_cancelled(detail::store_into(std::move(task), out), std::move(token));
  if (!co_await std::move(race)) {
    co_return std::nullopt;
  }
  co_return out;
}

}  // namespace korvane

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/task.hpp"
#include "platform/waiters.hpp"

namespace korvane {

// Why a blocking task gave no result: it threw (the analogue of a panic) or it was
// cancelled before it started (the pool shut down, or the task was aborted).
struct JoinError {
  enum class Kind { panicked, cancelled };
  std::uint64_t task = 0;
  Kind kind = Kind::cancelled;
  std::optional<std::string> message;  // the thrown exception's text, when it had one

  // "task N panicked with message \"...\"", "task N panicked" or "task N was cancelled".
  std::string describe() const;
};

// "{what} stopped unexpectedly ({cause})." for a command whose blocking work failed.
std::string stopped_unexpectedly(std::string_view what, const JoinError& error);

namespace detail {

class JoinState {
 public:
  virtual ~JoinState() = default;
  std::uint64_t id() const { return id_; }

  // Pool side.
  void set_id(std::uint64_t id) { id_ = id; }
  bool begin();  // false when the task was aborted before it started
  void finish(std::optional<JoinError> error);

  // Joiner side.
  bool abort();  // true when the task had not started and never will
  void wait_blocking();
  std::optional<JoinError> error() const;
  static Task<void> wait_async(std::shared_ptr<JoinState> self);

 private:
  // Marks the task done under `lock` (held on entry, released on return), then wakes
  // every joiner.
  void complete(std::unique_lock<std::mutex>& lock, std::optional<JoinError> error);
  enum class Phase { queued, running, done };
  mutable std::mutex mutex_;
  std::condition_variable done_cv_;
  Phase phase_ = Phase::queued;
  std::uint64_t id_ = 0;
  std::optional<JoinError> error_;
  WaiterList waiters_;
};

template <class R>
struct JoinSlot : JoinState {
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  std::optional<Stored> value;

  std::expected<R, JoinError> take() {
    if (auto failure = error()) return std::unexpected(std::move(*failure));
    if constexpr (std::is_void_v<R>) {
      return {};
    } else {
      return std::move(*value);
    }
  }
};

}  // namespace detail

// The handle of one blocking task. Dropping it detaches the task.
template <class R>
class JoinHandle {
 public:
  using Result = std::expected<R, JoinError>;

  explicit JoinHandle(std::shared_ptr<detail::JoinSlot<R>> slot) : slot_(std::move(slot)) {}

  std::uint64_t id() const { return slot_->id(); }
  // Awaits the task from a coroutine; a cancelled await leaves the task running.
  Task<Result> join() const { return join_slot(slot_); }
  // Waits on the calling thread (for blocking code, never on a runtime worker).
  Result wait() const {
    slot_->wait_blocking();
    return slot_->take();
  }
  // Cancels the task when it has not started yet; a running task is never interrupted.
  bool abort() const { return slot_->abort(); }

 private:
  static Task<Result> join_slot(std::shared_ptr<detail::JoinSlot<R>> slot) {
    // Temporaries in a co_await operand are destroyed twice by g++ 12 when the await
    // throws (a cancelled join does), so the awaitable is a named local.
    auto done = detail::JoinState::wait_async(slot);
    co_await std::move(done);
    co_return slot->take();
  }
  std::shared_ptr<detail::JoinSlot<R>> slot_;
};

// A pool for work that blocks its thread. It grows a thread whenever no idle thread can
// take a new task, so tasks that wait on other tasks never starve the pool; idle threads
// retire after the keep-alive. Past `max_threads` tasks queue.
class BlockingPool {
 public:
  struct Options {
    std::size_t max_threads = 512;
    std::chrono::milliseconds keep_alive{10000};
  };

  BlockingPool() : BlockingPool(Options{}) {}
  explicit BlockingPool(Options options);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `f` on a pool thread. An exception that escapes `f` becomes JoinError::panicked.
  template <class F>
  JoinHandle<std::invoke_result_t<std::decay_t<F>&>> spawn(F&& f) {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    auto slot = std::make_shared<detail::JoinSlot<R>>();
    submit(slot, [slot_ptr = slot.get(), fn = std::forward<F>(f)]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        slot_ptr->value.emplace();
      } else {
        slot_ptr->value.emplace(fn());
      }
    });
    return JoinHandle<R>(std::move(slot));
  }

  // Stops taking tasks, cancels the queued ones and waits for the running ones.
  void shutdown();
  std::size_t thread_count() const;

  struct Shared;

 private:
  void submit(std::shared_ptr<detail::JoinState> state, std::move_only_function<void()> body);
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvane

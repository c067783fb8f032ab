#include "platform/async_sync.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/suspend.ipp"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

namespace korvane {

namespace {

// Waits on a state's waiter list unless `ready`, run under the state's lock, finds
// the wait already over (and takes what it waits for). A cancelled wait leaves the list.
template <class State, class Ready>
Task<void> wait_unless(std::shared_ptr<State> state, Ready ready) {
  return detail::suspend(
      [state, ready](detail::WaiterList::Wake wake) mutable -> std::uint64_t {
        std::lock_guard lock(state->mutex);
        if (ready(*state)) return 0;
        return state->waiters.push(std::move(wake));
      },
      [state](std::uint64_t id) {
        std::lock_guard lock(state->mutex);
        return state->waiters.remove(id);
      });
}

}  // namespace

struct CancellationToken::State {
  std::mutex mutex;
  bool cancelled = false;
  detail::WaiterList waiters;
  std::vector<std::weak_ptr<State>> children;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  // Iterative walk over the token tree: no recursion depth tied to how deep callers nest.
  std::vector<std::shared_ptr<State>> pending{state_};
  while (!pending.empty()) {
    auto state = std::move(pending.back());
    pending.pop_back();
    std::vector<detail::WaiterList::Wake> wakes;
    std::vector<std::weak_ptr<State>> children;
    {
      std::lock_guard lock(state->mutex);
      if (state->cancelled) continue;
      state->cancelled = true;
      wakes = state->waiters.take_all();
      children.swap(state->children);
    }
    for (auto& wake : wakes) wake();
    for (auto& weak : children) {
      if (auto child = weak.lock()) pending.push_back(std::move(child));
    }
  }
}

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

CancellationToken CancellationToken::child_token() const {
  auto child = std::make_shared<State>();
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled) {
    child->cancelled = true;
  } else {
    // Drop entries of children that are gone, so a long-lived parent does not grow.
    std::erase_if(state_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
    state_->children.push_back(child);
  }
  return CancellationToken(std::move(child));
}

Task<void> CancellationToken::cancelled() const {
  // Kept in a named local: g++ 12 destroys temporaries of a throwing co_await twice.
  auto wait = wait_unless(state_, [](State& s) { return s.cancelled; });
  co_await std::move(wait);
}

struct Notify::State {
  std::mutex mutex;
  bool permit = false;
  detail::WaiterList waiters;
  // Waiters that notify_one chose (by id) and that have not yet looked: only such a
  // waiter holds a notification it must pass on if its wait is thrown away.
  std::vector<std::uint64_t> chosen;
};

Notify::Notify() : state_(std::make_shared<State>()) {}

namespace {

void notify_one_of(Notify::State& state) {
  std::optional<std::pair<std::uint64_t, detail::WaiterList::Wake>> waiter;
  {
    std::lock_guard lock(state.mutex);
    waiter = state.waiters.pop_front_entry();
    if (waiter) {
      state.chosen.push_back(waiter->first);
    } else {
      state.permit = true;
    }
  }
  if (waiter) waiter->second();
}

}  // namespace

void Notify::notify_one() const {
  notify_one_of(*state_);
}

void Notify::notify_waiters() const {
  std::vector<detail::WaiterList::Wake> wakes;
  {
    std::lock_guard lock(state_->mutex);
    wakes = state_->waiters.take_all();
  }
  for (auto& wake : wakes) wake();
}

Task<void> Notify::notified() const {
  auto state = state_;
  // What this wait took: the stored permit, or (by its waiter id) notify_one's choice.
  auto took_permit = std::make_shared<bool>(false);
  auto waiter_id = std::make_shared<std::uint64_t>(0);
  auto wait = detail::suspend(
      [state, took_permit, waiter_id](detail::WaiterList::Wake wake) -> std::uint64_t {
        std::lock_guard lock(state->mutex);
        if (std::exchange(state->permit, false)) {
          *took_permit = true;
          return 0;
        }
        return *waiter_id = state->waiters.push(std::move(wake));
      },
      [state](std::uint64_t id) {
        std::lock_guard lock(state->mutex);
        return state->waiters.remove(id);
      });
  co_await std::move(wait);
  bool holds_notification = *took_permit;
  {
    std::lock_guard lock(state->mutex);
    if (*waiter_id != 0 && std::erase(state->chosen, *waiter_id) > 0) holds_notification = true;
  }
  // Woken at the moment the wait was cancelled (a race whose other side finished first):
  // a notification taken from notify_one or the permit would be thrown away with this
  // waiter's result. Pass it on to the next waiter, or keep it as the permit, and end
  // as a cancelled wait. A wake from notify_waiters stores nothing, so nothing is passed.
  const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
    if (holds_notification) notify_one_of(*state);
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
}

struct AsyncMutex::State {
  std::mutex mutex;
  bool locked = false;
  detail::WaiterList waiters;

  void release() {
    std::optional<detail::WaiterList::Wake> next;
    {
      std::lock_guard lock(mutex);
      next = waiters.pop_front();
      // Handing over keeps `locked` set, so nobody can slip in between.
      if (!next) locked = false;
    }
    if (next) (*next)();
  }
};

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() {
  if (auto state = std::move(state_)) state->release();
}

Task<AsyncMutex::Guard> AsyncMutex::lock() const {
  auto state = state_;
  auto wait = wait_unless(state, [](State& s) { return !std::exchange(s.locked, true); });
  co_await std::move(wait);
  co_return Guard(state);
}

AsyncMutex::Guard AsyncMutex::try_lock() const {
  std::lock_guard lock(state_->mutex);
  if (state_->locked) return Guard();
  state_->locked = true;
  return Guard(state_);
}

}  // namespace korvane

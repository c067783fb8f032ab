#include "platform/blocking_pool.hpp"

#include <deque>
#include <exception>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kv-geom/debug_text.hpp"
#include "platform/suspend.ipp"

namespace korvane {
namespace {

// A panic's message in the diagnostic text form of a string.
std::string quoted(std::string_view text) {
  return kv_geom::debug_text(text);
}

}  // namespace

std::string JoinError::describe() const {
  std::string out = "task " + std::to_string(task);
  if (kind == Kind::cancelled) return out + " was cancelled";
  out += " panicked";
  if (message) out += " with message " + quoted(*message);
  return out;
}

std::string stopped_unexpectedly(std::string_view what, const JoinError& error) {
  std::string out(what);
  out += " stopped unexpectedly (";
  out += error.describe();
  out += ").";
  return out;
}

namespace detail {

bool JoinState::begin() {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::queued) return false;
  phase_ = Phase::running;
  return true;
}

void JoinState::finish(std::optional<JoinError> error) {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::done) return;
  complete(lock, std::move(error));
}

bool JoinState::abort() {
  // The check and the finish are one step under one lock: a pool thread that begins the
  // task in between would otherwise run it against captures its joiner thinks are gone.
  std::unique_lock lock(mutex_);
  if (phase_ != Phase::queued) return false;
  complete(lock, JoinError{id_, JoinError::Kind::cancelled, std::nullopt});
  return true;
}

void JoinState::complete(std::unique_lock<std::mutex>& lock, std::optional<JoinError> error) {
  phase_ = Phase::done;
  error_ = std::move(error);
  std::vector<WaiterList::Wake> wakes = waiters_.take_all();
  lock.unlock();
  done_cv_.notify_all();
  for (auto& wake : wakes) wake();
}

void JoinState::wait_blocking() {
  std::unique_lock lock(mutex_);
  done_cv_.wait(lock, [&] { return phase_ == Phase::done; });
}

std::optional<JoinError> JoinState::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

Task<void> JoinState::wait_async(std::shared_ptr<JoinState> self) {
  auto wait = suspend(
      [&self](WaiterList::Wake wake) -> std::uint64_t {
        std::lock_guard lock(self->mutex_);
        if (self->phase_ == Phase::done) return 0;
        return self->waiters_.push(std::move(wake));
      },
      [self](std::uint64_t id) {
        std::lock_guard lock(self->mutex_);
        return self->waiters_.remove(id);
      });
  co_await std::move(wait);
}

}  // namespace detail

struct BlockingPool::Shared {
  struct Job {
    std::shared_ptr<detail::JoinState> state;
    std::move_only_function<void()> body;
  };

  Options options;
  mutable std::mutex mutex;
  std::condition_variable work_cv;
  std::condition_variable exit_cv;
  std::deque<Job> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;  // threads inside the wait for work
  std::uint64_t next_task = 1;
  bool shutting_down = false;
  // Every thread is joined, so that none outlives the pool: a thread still unwinding its
  // thread-local state (a library's per-thread buffers) while the process exits would
  // race the library's own clean-up.
  std::uint64_t next_thread = 1;
  std::unordered_map<std::uint64_t, std::thread> live;
  std::vector<std::thread> retired;  // left their loop; joined by the next submit or shutdown

  static void run(const std::shared_ptr<Shared>& self, std::uint64_t number);
  static void run_job(Job& job);
};

namespace {

// Joins the threads it holds when it goes out of scope, after the pool's lock is released.
struct Joiner {
  std::vector<std::thread> threads;
  ~Joiner() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

}  // namespace

void BlockingPool::Shared::run_job(Job& job) {
  if (!job.state->begin()) return;  // aborted while queued
  std::optional<JoinError> error;
  try {
    job.body();
  } catch (const std::exception& e) {
    error = JoinError{job.state->id(), JoinError::Kind::panicked, std::string(e.what())};
  } catch (...) {
    error = JoinError{job.state->id(), JoinError::Kind::panicked, std::nullopt};
  }
  // The task's captures are released before its joiner resumes.
  job.body = nullptr;
  job.state->finish(std::move(error));
}

void BlockingPool::Shared::run(const std::shared_ptr<Shared>& self, std::uint64_t number) {
  std::unique_lock lock(self->mutex);
  while (true) {
    if (!self->queue.empty()) {
      Job job = std::move(self->queue.front());
      self->queue.pop_front();
      lock.unlock();
      run_job(job);
      job = {};
      lock.lock();
      continue;
    }
    if (self->shutting_down) break;
    ++self->idle;
    const auto status = self->work_cv.wait_for(lock, self->options.keep_alive);
    --self->idle;
    if (status == std::cv_status::timeout && self->queue.empty()) break;
  }
  --self->threads;
  if (auto handle = self->live.find(number); handle != self->live.end()) {
    self->retired.push_back(std::move(handle->second));
    self->live.erase(handle);
  }
  self->exit_cv.notify_all();
}

BlockingPool::BlockingPool(Options options) : shared_(std::make_shared<Shared>()) {
  if (options.max_threads == 0) options.max_threads = 1;
  shared_->options = options;
}

BlockingPool::~BlockingPool() {
  shutdown();
}

void BlockingPool::submit(std::shared_ptr<detail::JoinState> state,
                          std::move_only_function<void()> body) {
  Joiner joiner;  // declared first: joins after the lock below is released
  std::unique_lock lock(shared_->mutex);
  joiner.threads.swap(shared_->retired);
  state->set_id(shared_->next_task++);
  if (shared_->shutting_down) {
    lock.unlock();
    state->finish(JoinError{state->id(), JoinError::Kind::cancelled, std::nullopt});
    return;
  }
  shared_->queue.push_back({std::move(state), std::move(body)});
  // Each queued task needs a thread that will look at the queue after it was pushed:
  // a waiting thread if there are enough of them, else a new one.
  if (shared_->idle >= shared_->queue.size()) {
    shared_->work_cv.notify_one();
    return;
  }
  if (shared_->threads >= shared_->options.max_threads) return;
  ++shared_->threads;
  try {
    // Threads hold the shared state, so a retiring thread may outlive nothing it uses.
    // The new thread waits for this lock before it can retire, so its handle is stored
    // first.
    const std::uint64_t number = shared_->next_thread++;
    shared_->live.emplace(number,
                          std::thread([self = shared_, number] { Shared::run(self, number); }));
  } catch (const std::system_error&) {
    // The system refused a thread: the task waits for a busy thread to come free, or is
    // cancelled at shutdown; if no thread exists at all it fails now.
    --shared_->threads;
    if (shared_->threads == 0) {
      Shared::Job job = std::move(shared_->queue.back());
      shared_->queue.pop_back();
      lock.unlock();
      job.state->finish(JoinError{job.state->id(), JoinError::Kind::cancelled, std::nullopt});
    }
  }
}

void BlockingPool::shutdown() {
  std::deque<Shared::Job> dropped;
  std::unique_lock lock(shared_->mutex);
  shared_->shutting_down = true;
  dropped.swap(shared_->queue);
  shared_->work_cv.notify_all();
  lock.unlock();
  for (auto& job : dropped) {
    job.body = nullptr;
    job.state->finish(JoinError{job.state->id(), JoinError::Kind::cancelled, std::nullopt});
  }
  Joiner joiner;
  lock.lock();
  shared_->exit_cv.wait(lock, [&] { return shared_->threads == 0; });
  joiner.threads.swap(shared_->retired);
  lock.unlock();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

}  // namespace korvane

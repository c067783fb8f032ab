#include "platform/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

namespace korvane {

namespace asio = boost::asio;

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::vector<std::thread> workers;

  explicit Impl(unsigned threads)
      : io(static_cast<int>(threads)), work(asio::make_work_guard(io)) {}
};

namespace {
// The runtime whose worker this thread is, if any.
thread_local const void* current_runtime = nullptr;
}  // namespace

void Runtime::refuse_worker_thread() const {
  if (current_runtime == impl_.get()) throw std::logic_error(BLOCK_ON_WORKER);
}

Runtime::Runtime(RuntimeOptions options) : pool_(options.blocking) {
  unsigned threads = options.worker_threads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, 256u);
  impl_ = std::make_unique<Impl>(threads);
  for (unsigned i = 0; i < threads; ++i) {
    impl_->workers.emplace_back([impl = impl_.get()] {
      current_runtime = impl;
      impl->io.run();
    });
  }
}

Runtime::~Runtime() {
  // Blocking work first: its completions resume coroutines, which needs running workers.
  pool_.shutdown();
  impl_->work.reset();
  impl_->io.stop();
  for (auto& worker : impl_->workers) worker.join();
}

void Runtime::spawn(Task<void> task) {
  asio::co_spawn(asio::make_strand(impl_->io), std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Korvane: a background task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Korvane: a background task failed\n");
    }
  });
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<bool> with_timeout(Task<void> task, std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  auto race = std::move(task) || sleep_for(limit);
  const auto outcome = co_await std::move(race);
  co_return outcome.index() == 0;
}

Task<bool> until_cancelled(Task<void> task, CancellationToken token) {
  using namespace asio::experimental::awaitable_operators;
  auto race = std::move(task) || token.cancelled();
  const auto outcome = co_await std::move(race);
  co_return outcome.index() == 0;
}

}  // namespace korvane

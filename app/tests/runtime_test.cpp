#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/stop_watch.hpp"
#include "platform/sync.hpp"

using namespace std::chrono_literals;
using korvane::JoinError;
using korvane::Runtime;
using korvane::Task;

namespace {

// Generous bounds: these tests also run under sanitizers on a loaded machine.
constexpr auto SLOW = 5s;

korvane::RuntimeOptions workers(unsigned count) {
  korvane::RuntimeOptions options;
  options.worker_threads = count;
  return options;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(JoinError, Sentences) {
  const auto panic = [](std::uint64_t task, std::optional<std::string> message) {
    return JoinError{task, JoinError::Kind::panicked, std::move(message)};
  };
  const std::pair<JoinError, std::string> cases[] = {
      {panic(7, "index out of range"), "task 7 panicked with message \"index out of range\""},
      {panic(8, "say \"hi\"\\\n\x01"),
       "task 8 panicked with message \"say \\\"hi\\\"\\\\\\n\\u{1}\""},
      {panic(9, std::nullopt), "task 9 panicked"},
      {JoinError{10, JoinError::Kind::cancelled, std::nullopt}, "task 10 was cancelled"},
  };
  for (const auto& [error, expected] : cases) EXPECT_EQ(error.describe(), expected);
  EXPECT_EQ(korvane::stopped_unexpectedly("The schematic", cases[2].first),
            "The schematic stopped unexpectedly (task 9 panicked).");
}

TEST(BlockingPool, FailedTasksCarryTheirNumber) {
  Runtime runtime(workers(2));
  auto ok = runtime.spawn_blocking([] { return 41 + 1; });
  auto with_text = runtime.spawn_blocking([]() -> int { throw std::runtime_error("bad pad"); });
  auto without_text = runtime.spawn_blocking([] { throw 5; });
  EXPECT_EQ(ok.wait().value(), 42);
  const auto failed = runtime.block_on(with_text.join());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().describe(),
            "task " + std::to_string(with_text.id()) + " panicked with message \"bad pad\"");
  EXPECT_EQ(without_text.wait().error().describe(),
            "task " + std::to_string(without_text.id()) + " panicked");
  EXPECT_EQ(with_text.id(), ok.id() + 1);
}

TEST(BlockingPool, QueuedTasksAreCancelledAtShutdown) {
  korvane::BlockingPool pool({.max_threads = 1, .keep_alive = 10s});
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  auto busy = pool.spawn([&] {
    started = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  // Until the one thread has taken `busy`, shutdown would rightly cancel it too.
  while (!started) std::this_thread::sleep_for(1ms);
  auto queued = pool.spawn([] { return 1; });
  auto aborted = pool.spawn([] { return 2; });
  EXPECT_TRUE(aborted.abort());
  EXPECT_EQ(aborted.wait().error().describe(),
            "task " + std::to_string(aborted.id()) + " was cancelled");
  std::thread stopper([&] { pool.shutdown(); });
  EXPECT_EQ(queued.wait().error().describe(),
            "task " + std::to_string(queued.id()) + " was cancelled");
  release = true;
  stopper.join();
  EXPECT_TRUE(busy.wait());
  EXPECT_FALSE(pool.spawn([] { return 3; }).wait());
}

// No pool thread outlives shutdown, not even one still running its thread-local clean-up
// (a library's per-thread state), and threads that retired on their keep-alive are joined.
TEST(BlockingPool, ShutdownWaitsForEveryThreadToEnd) {
  static std::atomic<int> begun{0};
  static std::atomic<int> ended{0};
  begun = 0;
  ended = 0;
  struct SlowExit {
    SlowExit() { ++begun; }
    ~SlowExit() {
      std::this_thread::sleep_for(30ms);
      ++ended;
    }
  };
  korvane::BlockingPool pool({.max_threads = 8, .keep_alive = 1ms});
  const auto touch = [] {
    thread_local SlowExit slow;
    (void)&slow;
  };
  pool.spawn(touch).wait();  // this thread retires on its keep-alive...
  std::this_thread::sleep_for(20ms);
  std::vector<korvane::JoinHandle<void>> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(pool.spawn(touch));  // ...and is joined here
  for (auto& h : handles) EXPECT_TRUE(h.wait());
  pool.shutdown();
  EXPECT_GE(begun.load(), 1);
  EXPECT_EQ(ended.load(), begun.load());
}

// abort() racing a pool thread that starts the task: either the task is cancelled and
// never runs, or abort() answers false and the task runs to its result.
TEST(BlockingPool, AbortRacingTheStartEitherCancelsOrRuns) {
  korvane::BlockingPool::Options options;
  options.max_threads = 1;  // a later task's end shows the earlier task's body is over
  korvane::BlockingPool pool(options);
  std::mt19937 random(7);
  int cancelled = 0;
  for (int round = 0; round < 20000; ++round) {
    std::atomic<bool> ran{false};
    auto handle = pool.spawn([&ran] {
      ran = true;
      return 5;
    });
    // The pool thread wakes some microseconds after the spawn: spread the abort over
    // that time so some rounds meet the start itself.
    for (volatile unsigned spin = random() % 60000; spin > 0;) spin = spin - 1;
    const bool aborted = handle.abort();
    const auto result = handle.wait();
    ASSERT_TRUE(pool.spawn([] { return 0; }).wait());
    ASSERT_NE(aborted, ran.load()) << "round " << round;
    ASSERT_EQ(result.has_value(), !aborted) << "round " << round;
    cancelled += aborted ? 1 : 0;
  }
  // Both outcomes must have been seen, or the race was never run.
  EXPECT_GT(cancelled, 0);
  EXPECT_LT(cancelled, 20000);
}

// Each task blocks on another blocking task: the pool must grow instead of starving.
TEST(BlockingPool, TasksWaitingOnTasksDoNotDeadlock) {
  Runtime runtime(workers(2));
  auto& pool = runtime.blocking();
  std::vector<korvane::JoinHandle<int>> outer;
  for (int i = 0; i < 64; ++i) {
    outer.push_back(pool.spawn([&pool, i] {
      auto inner = pool.spawn([i] {
        std::this_thread::sleep_for(5ms);
        return i * 2;
      });
      return inner.wait().value() + 1;
    }));
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(outer[i].wait().value(), i * 2 + 1);
  EXPECT_LT(seconds_since(start), 30.0);
  // Threads freed by finished tasks are reused, so how far the pool grew depends on
  // timing; that it grew at all is what kept the waiting tasks from starving.
  EXPECT_GT(pool.thread_count(), 1u);
}

TEST(Runtime, RaceAgainstDeadlineEndsAtTheDeadline) {
  Runtime runtime(workers(2));
  korvane::StopFlag stop;
  auto long_job = runtime.spawn_blocking([stop] {
    while (!stop.is_stopped()) std::this_thread::sleep_for(1ms);
    return 1;
  });
  const auto start = std::chrono::steady_clock::now();
  const auto raced = runtime.block_on(korvane::with_timeout(long_job.join(), 100ms));
  const double elapsed = seconds_since(start);
  EXPECT_FALSE(raced);
  EXPECT_GE(elapsed, 0.09);
  EXPECT_LT(elapsed, 3.0);

  const bool slept_out = runtime.block_on(korvane::with_timeout(korvane::sleep_for(1h), 100ms));
  EXPECT_FALSE(slept_out);
  stop.stop();
  // The abandoned wait left the task itself alone.
  EXPECT_EQ(long_job.wait().value(), 1);

  auto quick = runtime.spawn_blocking([] { return 7; });
  EXPECT_EQ(runtime.block_on(korvane::with_timeout(quick.join(), SLOW))->value(), 7);
}

namespace {

Task<std::string> block_on_inside(Runtime* runtime) {
  try {
    runtime->block_on(korvane::sleep_for(10ms));  // a real suspension of the inner task
    co_return "the inner task finished";
  } catch (const std::logic_error& e) {
    co_return e.what();
  }
}

}  // namespace

// With one worker, the nested wait would hold the only thread the inner task can run on.
TEST(Runtime, BlockOnFromAWorkerFailsAtOnce) {
  // On failure the runtime stays stuck, so it is left alive rather than joined.
  auto* runtime = new Runtime(workers(1));
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  std::thread([runtime, answer] {
    answer->set_value(runtime->block_on(block_on_inside(runtime)));
  }).detach();
  ASSERT_EQ(future.wait_for(SLOW), std::future_status::ready) << "deadlocked";
  EXPECT_EQ(future.get(), korvane::BLOCK_ON_WORKER);
  // Other threads still wait on the runtime as before.
  EXPECT_TRUE(runtime->block_on(korvane::with_timeout(korvane::sleep_for(1ms), SLOW)));
  delete runtime;
}

TEST(Runtime, CancellationTokenEndsARaceAndReachesChildren) {
  Runtime runtime(workers(2));
  korvane::CancellationToken token;
  auto child = token.child_token();
  std::thread canceller([token] {
    std::this_thread::sleep_for(50ms);
    token.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const bool finished = runtime.block_on(korvane::until_cancelled(korvane::sleep_for(1h), child));
  canceller.join();
  EXPECT_FALSE(finished);
  EXPECT_LT(seconds_since(start), 3.0);
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_TRUE(token.child_token().is_cancelled());

  korvane::CancellationToken parent;
  auto other = parent.child_token();
  other.cancel();
  EXPECT_FALSE(parent.is_cancelled());
  EXPECT_TRUE(runtime.block_on(korvane::until_cancelled(korvane::sleep_for(1ms), parent)));
}

namespace korvane {
namespace {

// A job's stop watch: either of its tokens sets the flag; finishing without a cancel
// leaves the flag alone and returns once the watch's coroutines are gone, so a runtime
// shut down right after holds no wait on the caller's tokens.
TEST(StopWatchOfAJob, AnyTokenStopsAndFinishingEndsTheWatch) {
  for (int fired = -1; fired < 2; ++fired) {
    Runtime runtime(workers(2));
    CancellationToken cancel;
    CancellationToken stop;
    StopFlag flag;
    auto body = [&]() -> Task<bool> {
      StopWatch watch(runtime, {cancel, stop}, flag);
      if (fired == 0) cancel.cancel();
      if (fired == 1) stop.cancel();
      if (fired >= 0) {
        for (int i = 0; i < 2000 && !flag.is_stopped(); ++i) {
          auto pause = sleep_for(std::chrono::milliseconds(1));
          co_await std::move(pause);
        }
      }
      auto finishing = watch.finish();
      co_await std::move(finishing);
      co_return flag.is_stopped();
    };
    const bool stopped = runtime.block_on(body());
    EXPECT_EQ(stopped, fired >= 0) << fired;
  }
}

}  // namespace
}  // namespace korvane

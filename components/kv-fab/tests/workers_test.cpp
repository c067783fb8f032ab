// The package steps' worker threads: result order, the first error in task
// order, exceptions carried to the step's thread, and every worker ended first.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "kv-fab/workers.hpp"

namespace kv_fab {
namespace {

using namespace std::chrono_literals;
using Result = std::expected<std::string, std::string>;

TEST(Workers, NoTasksStartNothing) {
  const auto slots = run_scoped<Result>({});
  EXPECT_TRUE(slots.empty());
  const auto out = collect_job_results(std::vector<WorkerSlot<Result>>{});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->empty());
}

TEST(Workers, AllStartBeforeAnyIsWaitedForOnBigStacks) {
  constexpr int N = 16;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  std::vector<std::function<Result()>> tasks;
  for (int i = 0; i < N; ++i)
    tasks.push_back([&, i]() -> Result {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      // Every task waits for all the others: only threads running side by side get past.
      if (!cv.wait_for(lock, 10s, [&] { return arrived == N; })) return std::unexpected("alone " + std::to_string(i));
      pthread_attr_t attr;
      std::size_t stack = 0;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
      return std::to_string(i) + ":" + (stack >= WORKER_STACK_BYTES ? "big" : "small");
    });
  const auto out = collect_job_results(run_scoped(tasks));
  ASSERT_TRUE(out.has_value()) << out.error();
  for (int i = 0; i < N; ++i) EXPECT_EQ((*out)[static_cast<std::size_t>(i)], std::to_string(i) + ":big");
}

TEST(Workers, FirstErrorInTaskOrderWinsWhateverFailedFirst) {
  std::atomic<int> done = 0;
  const std::vector<std::function<Result()>> tasks = {
      [&]() -> Result { ++done; return "a"; },
      [&]() -> Result {
        std::this_thread::sleep_for(50ms);  // fails last in time
        ++done;
        return std::unexpected("b failed");
      },
      [&]() -> Result { ++done; return std::unexpected("c failed"); },
      [&]() -> Result { ++done; return "d"; },
  };
  for (int run = 0; run < 3; ++run) {
    done = 0;
    const auto out = collect_job_results(run_scoped(tasks));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "b failed");
    EXPECT_EQ(done.load(), 4);
  }
}

TEST(Workers, AnExceptionReachesTheStepAfterEveryWorkerEnded) {
  std::atomic<bool> slow_done = false;
  const std::vector<std::function<Result()>> tasks = {
      []() -> Result { throw std::logic_error("check failed inside"); },
      [&]() -> Result {
        std::this_thread::sleep_for(50ms);
        slow_done = true;
        return "slow";
      },
  };
  try {
    auto slots = run_scoped(tasks);
    (void)collect_job_results(std::move(slots));
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "check failed inside");  // the same exception, not a message
    EXPECT_TRUE(slow_done.load());
  }
}

TEST(Workers, AnExceptionLeftUntakenAfterAnErrorIsNotLost) {
  const std::vector<std::function<Result()>> tasks = {
      []() -> Result { return "a"; },
      []() -> Result { return std::unexpected("b failed"); },
      []() -> Result { throw std::logic_error("late"); },
  };
  try {
    (void)collect_job_results(run_scoped(tasks));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "a scoped thread panicked");
  }
  // An exception before the error is simply thrown again.
  const std::vector<std::function<Result()>> earlier = {
      []() -> Result { throw std::logic_error("early"); },
      []() -> Result { return std::unexpected("b failed"); },
  };
  EXPECT_THROW((void)collect_job_results(run_scoped(earlier)), std::logic_error);
}

TEST(Workers, ChecksWithNetsTakeFilesInOrderThenNets) {
  std::atomic<bool> nets_done = false;
  const auto [files, nets] = run_checks_with_nets<std::vector<int>>(
      3,
      [](std::size_t i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * (3 - static_cast<int>(i))));
        return std::vector<int>{static_cast<int>(i)};
      },
      [&] {
        nets_done = true;
        return std::vector<int>{99};
      });
  EXPECT_EQ(files, (std::vector<std::vector<int>>{{0}, {1}, {2}}));
  EXPECT_EQ(nets, std::vector<int>{99});
  EXPECT_TRUE(nets_done.load());
  // A file check that throws reaches the caller after the slow net check ended.
  nets_done = false;
  EXPECT_THROW((run_checks_with_nets<int>(
                   2, [](std::size_t i) -> int { if (i == 1) throw std::logic_error("file"); return 0; },
                   [&] {
                     std::this_thread::sleep_for(30ms);
                     nets_done = true;
                     return 1;
                   })),
               std::logic_error);
  EXPECT_TRUE(nets_done.load());
  EXPECT_TRUE((run_checks_with_nets<int>(0, [](std::size_t) { return 0; }, [] { return 7; }).second == 7));
}

}  // namespace
}  // namespace kv_fab

#include "platform/sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/runtime.hpp"

using namespace std::chrono_literals;
using korvane::Task;

namespace {
korvane::RuntimeOptions sync_workers(unsigned count) {
  korvane::RuntimeOptions options;
  options.worker_threads = count;
  return options;
}
}  // namespace

TEST(Notify, StoresOnePermit) {
  korvane::Runtime runtime(sync_workers(2));
  korvane::Notify notify;
  notify.notify_one();
  notify.notify_one();  // still one permit
  EXPECT_TRUE(runtime.block_on(korvane::with_timeout(notify.notified(), 5s)));
  EXPECT_FALSE(runtime.block_on(korvane::with_timeout(notify.notified(), 50ms)));
  // The abandoned wait above must not swallow the next notification.
  std::thread waker([notify] {
    std::this_thread::sleep_for(20ms);
    notify.notify_one();
  });
  EXPECT_TRUE(runtime.block_on(korvane::with_timeout(notify.notified(), 5s)));
  waker.join();
}

// A notification arriving as a waiter's deadline fires: from notify_one it is seen by
// exactly one side (the waiter reports it, or it stays as the permit for the next
// wait); from notify_waiters it is never kept.
TEST(Notify, ANotificationMeetingADeadlineIsNeverLost) {
  korvane::Runtime runtime(sync_workers(2));
  for (const bool one : {true, false}) {
    SCOPED_TRACE(one ? "notify_one" : "notify_waiters");
    korvane::Notify notify;
    int wrong = 0;
    int woken_count = 0;
    for (int round = 0; round < 1000; ++round) {
      std::thread notifier([notify, one] {
        std::this_thread::sleep_for(1ms);
        if (one) {
          notify.notify_one();
        } else {
          notify.notify_waiters();
        }
      });
      const bool woken = runtime.block_on(korvane::with_timeout(notify.notified(), 1ms));
      notifier.join();
      const bool kept =
          runtime.block_on(korvane::with_timeout(notify.notified(), woken || !one ? 1ms : 50ms));
      if (one ? woken == kept : kept) ++wrong;
      woken_count += woken ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0) << woken_count << " of 1000 waits were woken";
  }
}

// Coroutine lambdas must not capture: the frame outlives the temporary lambda object.
struct Counters {
  int inside = 0;
  int max_inside = 0;
  int total = 0;
  std::atomic<int> left{8};
};

Task<void> count_under_lock(korvane::AsyncMutex mutex, Counters* counters, korvane::Notify done) {
  for (int i = 0; i < 50; ++i) {
    auto guard = co_await mutex.lock();
    counters->max_inside = std::max(counters->max_inside, ++counters->inside);
    co_await korvane::sleep_for(std::chrono::microseconds(50));
    ++counters->total;
    --counters->inside;
  }
  if (--counters->left == 0) done.notify_one();
}

TEST(AsyncMutex, SerialisesCoroutines) {
  korvane::Runtime runtime(sync_workers(4));
  korvane::AsyncMutex mutex;
  Counters counters;
  korvane::Notify done;
  for (int i = 0; i < 8; ++i) runtime.spawn(count_under_lock(mutex, &counters, done));
  runtime.block_on(done.notified());
  const int total = counters.total;
  const int max_inside = counters.max_inside;
  EXPECT_EQ(total, 400);
  EXPECT_EQ(max_inside, 1);
  EXPECT_TRUE(mutex.try_lock().owns_lock());  // released at the end

  // A waiter that gives up leaves the queue; the lock then passes on normally.
  auto held = mutex.try_lock();
  ASSERT_TRUE(held.owns_lock());
  EXPECT_FALSE(runtime.block_on(korvane::with_timeout(mutex.lock(), 50ms)));
  held.unlock();
  EXPECT_TRUE(runtime.block_on(korvane::with_timeout(mutex.lock(), 5s)));
}

TEST(OnceCell, FirstMakerWinsAndFailureTextIsKept) {
  korvane::OnceCell<int> cell;
  std::atomic<int> calls = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      const auto& got = cell.get_or_init([&]() -> std::expected<int, std::string> {
        ++calls;
        std::this_thread::sleep_for(20ms);
        return 5;
      });
      EXPECT_EQ(got.value(), 5);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls, 1);

  korvane::OnceCell<int> failing;
  auto fail = [] { return std::expected<int, std::string>(std::unexpected("No adapters.")); };
  EXPECT_EQ(failing.get_or_init(fail).error(), "No adapters.");
  EXPECT_EQ(failing.get_or_init([] { return std::expected<int, std::string>(1); }).error(),
            "No adapters.");

  // A maker that throws leaves the cell empty for the next caller.
  korvane::OnceCell<int> retried;
  EXPECT_THROW(retried.get_or_init(
                   []() -> std::expected<int, std::string> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(retried.get(), nullptr);
  EXPECT_EQ(retried.get_or_init([] { return std::expected<int, std::string>(3); }).value(), 3);
}

TEST(PoisonMutex, ReportsAHolderThatFailed) {
  korvane::PoisonMutex<std::vector<int>> mutex;
  {
    auto guard = mutex.lock();
    EXPECT_FALSE(guard.was_poisoned());
    guard->push_back(1);
  }
  EXPECT_FALSE(mutex.is_poisoned());
  try {
    auto guard = mutex.lock();
    guard->push_back(2);
    throw std::runtime_error("half-done");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.is_poisoned());
  {
    auto guard = mutex.lock();
    EXPECT_TRUE(guard.was_poisoned());
    EXPECT_EQ(guard->size(), 2u);
  }
  mutex.clear_poison();
  EXPECT_FALSE(mutex.lock().was_poisoned());
}

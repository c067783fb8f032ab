// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "platform/stop_watch.hpp"

#include <utility>

namespace korvane {

namespace {

// Every awaited task is a named local: g++ 12 destroys temporaries of a cancelled await
// twice.
Task<void> watch_one(CancellationToken token, CancellationToken done, StopFlag flag,
                     std::shared_ptr<std::atomic<std::size_t>> left, CancellationToken ended) {
  Task<void> waiting = token.cancelled();
  Task<bool> race = until_cancelled(std::move(waiting), std::move(done));
  const bool fired = co_await std::move(race);
  if (fired) flag.stop();
  if (left->fetch_sub(1, std::memory_order_acq_rel) == 1) ended.cancel();
  co_return;
}

}  // namespace

StopWatch::StopWatch(Runtime& runtime, std::vector<CancellationToken> tokens, StopFlag flag) {
  if (tokens.empty()) {
    ended_.cancel();
    return;
  }
  auto left = std::make_shared<std::atomic<std::size_t>>(tokens.size());
  for (CancellationToken& token : tokens) {
    Task<void> watching = watch_one(std::move(token), done_, flag, left, ended_);
    runtime.spawn(std::move(watching));
  }
}

Task<void> StopWatch::finish() {
  done_.cancel();
  Task<void> ending = ended_.cancelled();
  co_await std::move(ending);
}

}  // namespace korvane

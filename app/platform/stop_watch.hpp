#pragma once

// Sets a blocking job's stop flag once any of its tokens fires, while the job runs.
// `finish` ends the watch and waits until its coroutines are gone: a wait left on a
// caller's token after the job would hold that token and itself in a cycle, and a
// runtime shut down meanwhile would never free either.
//
//   StopWatch watch(runtime, {cancel, stop}, flag);
//   ... spawn the blocking job polling `flag`, join it ...
//   auto finishing = watch.finish();
//   co_await std::move(finishing);

#include <atomic>
#include <memory>
#include <vector>

#include "platform/async_sync.hpp"
#include "platform/runtime.hpp"
#include "platform/sync.hpp"
#include "platform/task.hpp"

namespace korvane {

class StopWatch {
 public:
  StopWatch(Runtime& runtime, std::vector<CancellationToken> tokens, StopFlag flag);
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;
  // A watch never finished still lets its coroutines end (without waiting for them).
  ~StopWatch() { done_.cancel(); }

  Task<void> finish();

 private:
  CancellationToken done_;
  CancellationToken ended_;
};

}  // namespace korvane

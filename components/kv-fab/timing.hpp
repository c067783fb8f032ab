// Phase timings of the package build, printed to standard error when the
// environment variable KV_FAB_TIMINGS is present (any value, empty included).
// The variable is read once per process, at the first timer.
//
//   {
//     const PhaseTimer timer = PhaseTimer::start("plan");
//     ...                                   // on leaving: "kv-fab    0.250 s  plan\n"
//   }
//   const PhaseTimer file_timer = PhaseTimer::start("  write ", name);  // label built only when on
//
// With timing off a timer costs one test of the cached switch: no text, no
// clock, nothing written.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kv_fab {

// Whether KV_FAB_TIMINGS was present at the first call of the process; later
// changes of the environment change nothing. Safe from several threads.
bool fab_timings_enabled();

// "kv-fab " + the seconds with three decimals right-aligned in 8 characters
// (wider values in full) + " s  " + the label + "\n". A negative duration
// counts as zero.
std::string timing_line(std::chrono::nanoseconds elapsed, std::string_view label);

// Times the scope that owns it and prints its line when it ends, on every way
// out of the scope. Owned by one scope on one thread; never copied or moved.
class PhaseTimer {
 public:
  static PhaseTimer start(std::string_view label);
  // The label prefix + name, put together only when timing is on and before
  // the clock is read.
  static PhaseTimer start(std::string_view prefix, std::string_view name);

  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;
  ~PhaseTimer();

 private:
  PhaseTimer() = default;
  PhaseTimer(std::string label, std::chrono::steady_clock::time_point start)
      : label_(std::move(label)), start_(start) {}
  std::string label_;
  std::optional<std::chrono::steady_clock::time_point> start_;
};

}  // namespace kv_fab

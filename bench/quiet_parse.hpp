// The bare parse of a design's text on a quiet thread: the reference that the
// circuit-heavy benchmarks report beside the parse they time in each iteration.
// The parse in the loop follows the work it is compared with, in the caches
// and the allocator's state that work leaves, so a body that leaves work behind
// (memory freed from other threads, say) slows it and so flatters its ratio. This
// one follows a pause in which the body's threads go idle, and the parses after
// the first find the text and the allocator's pages warm, so a ratio against it
// cannot gain by what the body leaves behind. It is usually the faster of the
// two, but not always on a host shared with other work: report both.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kv-json/parse.hpp"

// The median of fifteen parses of `text`, in seconds of wall time, taken after a
// pause of 50 ms.
inline double quiet_parse_seconds(const std::string& text) {
  using Clock = std::chrono::steady_clock;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<double> times;
  for (int i = 0; i < 15; ++i) {
    const auto t0 = Clock::now();
    auto value = kv_json::parse_json_value(text);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(value);
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// Reports the quiet parse ("quiet_parse_ms") and the body's mean seconds an
// iteration as a multiple of it ("quiet_ratio").
inline void report_quiet_ratio(benchmark::State& state, const std::string& text,
                               double body_seconds_per_iteration) {
  const double quiet = quiet_parse_seconds(text);
  state.counters["quiet_parse_ms"] = quiet * 1e3;
  state.counters["quiet_ratio"] = body_seconds_per_iteration / quiet;
}

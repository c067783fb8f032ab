// Ratios against a reference measured in the same run. A reference has a row of its
// own; a later benchmark runs the reference again inside its own iterations, beside the
// body and in turns (reference first in one iteration, body first in the next), and
// reports the body's time as a multiple of the reference's in the counter the caller
// names ("parses"). Both are timed in the thread's CPU time. Timed in the same
// iterations, the two share the machine's phase: on a host whose caches and memory are
// shared with other work, a reference timed minutes apart from the body swung the ratio
// by half or more. The reference's own time stays out of the benchmark's reported time.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <utility>

namespace parse_ratio_detail {

inline double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds of the thread's CPU time that `f` takes.
template <class F>
double timed(F& f) {
  const double start = thread_seconds();
  f();
  return thread_seconds() - start;
}

template <class Body>
double seconds_per_iteration(benchmark::State& state, Body& body) {
  double total = 0;
  for (auto _ : state) total += timed(body);
  const auto n = std::max<benchmark::IterationCount>(state.iterations(), 1);
  return total / static_cast<double>(n);
}

}  // namespace parse_ratio_detail

// Runs the reference as a row of its own, timed as the ratios time it.
template <class Body>
void run_reference(benchmark::State& state, Body body) {
  parse_ratio_detail::seconds_per_iteration(state, body);
}

namespace parse_ratio_detail {

// The body's and the reference's seconds over the same iterations, taken in turns.
// The reference is run with the benchmark's timer paused.
template <class Body, class Reference>
std::pair<double, double> seconds_side_by_side(benchmark::State& state, Body& body,
                                               Reference& reference) {
  double own = 0, ref = 0;
  bool reference_first = true;
  for (auto _ : state) {
    if (reference_first) {
      state.PauseTiming();
      ref += timed(reference);
      state.ResumeTiming();
      own += timed(body);
    } else {
      own += timed(body);
      state.PauseTiming();
      ref += timed(reference);
      state.ResumeTiming();
    }
    reference_first = !reference_first;
  }
  return {own, ref};
}

}  // namespace parse_ratio_detail

// Runs the body and reports its time as a multiple of the reference's, both taken in
// the same iterations. Gives the body's seconds over all the iterations.
template <class Body, class Reference>
double run_against(benchmark::State& state, Reference reference, const char* counter, Body body) {
  const auto [own, ref] = parse_ratio_detail::seconds_side_by_side(state, body, reference);
  state.counters[counter] = own / ref;
  return own;
}

// The same, reporting speed instead: the reference's time over the body's (above 1
// when the body is the faster).
template <class Body, class Reference>
void run_speed_against(benchmark::State& state, Reference reference, const char* counter,
                       Body body) {
  const auto [own, ref] = parse_ratio_detail::seconds_side_by_side(state, body, reference);
  state.counters[counter] = ref / own;
}

// Ratios against a reference measured in the same run. A reference benchmark records
// its time per iteration under a name; a later benchmark reports its own time as a
// multiple of it in the counter the caller names ("parses"). Both are timed per
// iteration in the thread's CPU time, so the two figures are alike and a machine
// busy with other work (which stretches wall time unevenly) bends them little.
// When the reference was filtered out of the run it is measured on the spot (best
// of five).
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>

namespace parse_ratio_detail {

inline std::map<std::string, double>& references() {
  static std::map<std::string, double> seconds;
  return seconds;
}

inline double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class Body>
double seconds_per_iteration(benchmark::State& state, Body& body) {
  double total = 0;
  for (auto _ : state) {
    const double start = thread_seconds();
    body();
    total += thread_seconds() - start;
  }
  const auto n = std::max<benchmark::IterationCount>(state.iterations(), 1);
  return total / static_cast<double>(n);
}

}  // namespace parse_ratio_detail

// Runs the reference and keeps its time under `name`. With repetitions the fastest one
// is kept: every later ratio then divides by the same figure, not by whichever
// repetition ran last, and a reference slowed by the machine never flatters the rows.
template <class Body>
void run_reference(benchmark::State& state, const std::string& name, Body body) {
  const double seconds = parse_ratio_detail::seconds_per_iteration(state, body);
  auto& kept = parse_ratio_detail::references();
  const auto it = kept.find(name);
  if (it == kept.end() || seconds < it->second) kept[name] = seconds;
}

namespace parse_ratio_detail {

// The reference's seconds per iteration, measured now when it has not been yet.
template <class Reference>
double reference_seconds(const std::string& name, Reference& reference) {
  auto& seconds = references();
  if (!seconds.contains(name)) {
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 5; ++i) {
      const double start = thread_seconds();
      reference();
      best = std::min(best, thread_seconds() - start);
    }
    seconds[name] = best;
  }
  return seconds[name];
}

}  // namespace parse_ratio_detail

// Runs the body and reports its time as a multiple of the reference `name`, which
// `reference` runs when it has not been measured in this run.
template <class Body, class Reference>
void run_against(benchmark::State& state, const std::string& name, Reference reference,
                 const char* counter, Body body) {
  const double own = parse_ratio_detail::seconds_per_iteration(state, body);
  state.counters[counter] = own / parse_ratio_detail::reference_seconds(name, reference);
}

// The same, reporting speed instead: the reference's time over the body's (above 1
// when the body is the faster).
template <class Body, class Reference>
void run_speed_against(benchmark::State& state, const std::string& name, Reference reference,
                       const char* counter, Body body) {
  const double own = parse_ratio_detail::seconds_per_iteration(state, body);
  state.counters[counter] = parse_ratio_detail::reference_seconds(name, reference) / own;
}

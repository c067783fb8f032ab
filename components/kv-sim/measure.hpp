// The numbers shown beside a plotted trace and the min/max envelope that is
// drawn: plain arithmetic over a trace's x and y values. What can't be computed
// (too few points, no crossing, a flat step) is absent.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kv_sim {

struct TraceMeasures {
  std::optional<double> initial;
  std::optional<double> final_value;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> peak_at;
  std::optional<double> average;
  std::optional<double> rise_time;
  std::optional<double> settling_time;  // a position on the x axis, not a duration
  std::optional<double> overshoot;      // per cent of the step
  std::optional<double> ripple;
  std::optional<double> peak_gain;
  std::optional<double> peak_frequency;
  std::optional<double> cutoff_low;
  std::optional<double> cutoff_high;
  friend bool operator==(const TraceMeasures&, const TraceMeasures&) = default;
};

// For each bucket of x: the x of its first point and the smallest and largest y.
struct TraceEnvelope {
  std::vector<double> x;
  std::vector<double> min;
  std::vector<double> max;
  friend bool operator==(const TraceEnvelope&, const TraceEnvelope&) = default;
};

enum class Crossing : unsigned char { rising, falling };

TraceMeasures transient_measures(std::span<const double> x, std::span<const double> y);
// The same measures and, in the same pass over the trace, `envelope`: what
// `trace_envelope(x, y, run_starts)` gives.
TraceMeasures transient_measures(std::span<const double> x, std::span<const double> y,
                                 std::span<const std::size_t> run_starts,
                                 TraceEnvelope& envelope);
TraceMeasures dc_sweep_measures(std::span<const double> x, std::span<const double> values);
// `gain` in dB over the frequencies `x`.
TraceMeasures ac_gain_measures(std::span<const double> x, std::span<const double> gain);

// The -3.0103 dB corners below and above the peak gain, interpolated on log10 f.
std::pair<std::optional<double>, std::optional<double>> cutoff_frequencies(
    std::span<const double> x, std::span<const double> gain);

// At most `buckets` entries when x never decreases; a trace of up to twice that
// many points is kept whole. `buckets` is at least 1.
TraceEnvelope trace_envelope(std::span<const double> x, std::span<const double> y,
                             std::size_t buckets, bool log_x);

// Where `trace_envelope` starts its entries over this x (the first point and every
// change of bucket), worked out once for every trace over the same x. Empty when x
// has at most twice `buckets` points: the trace is then kept whole.
std::vector<std::size_t> envelope_runs(std::span<const double> x, std::size_t buckets,
                                       bool log_x);
// `trace_envelope` over a y as long as x, from x's entry starts.
TraceEnvelope trace_envelope(std::span<const double> x, std::span<const double> y,
                             std::span<const std::size_t> run_starts);

// The x of the first crossing of `level`, interpolated between the two points.
std::optional<double> crossing_time(std::span<const double> x, std::span<const double> y,
                                    double level, Crossing direction);

// The y values whose x is at or above the threshold, in order.
std::vector<double> ripple_window(std::span<const double> x, std::span<const double> y,
                                  double threshold);

}  // namespace kv_sim

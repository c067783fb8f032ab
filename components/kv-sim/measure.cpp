#include "kv-sim/measure.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kv_sim {
namespace {

// The extremes over the numbers of a list (NaN skipped) and the first index of
// the largest; all NaN gives NaN at index 0.
struct Extremes {
  double min = NAN;
  double max = NAN;
  std::size_t max_at = 0;
};

// Takes value `v` at index `i` into the extremes so far (`any`: a number was seen).
inline void add_extreme(Extremes& e, bool& any, double v, std::size_t i) {
  if (std::isnan(v)) return;
  if (!any) {
    e = {v, v, i};
    any = true;
    return;
  }
  if (v < e.min) e.min = v;
  if (v > e.max) {
    e.max = v;
    e.max_at = i;
  }
}

Extremes extremes(std::span<const double> values) {
  Extremes e;
  bool any = false;
  for (std::size_t i = 0; i < values.size(); ++i) add_extreme(e, any, values[i], i);
  return e;
}

// What a transient needs from every point, found in one pass: the extremes of y,
// the trapezoid area under y over the points x and y share, and whether x never
// decreases over them (so no NaN after its first value either).
struct TracePass {
  Extremes extremes;
  double area = 0;
  bool x_never_decreases = true;
};

// Whether `run_starts` split the first `n` points into runs, as `envelope_runs`
// gives them over an x of `n` points that holds more than twice its buckets.
bool runs_apply(std::span<const std::size_t> run_starts, std::size_t n) {
  return !run_starts.empty() && run_starts.back() < n;
}

// With `envelope`, the same pass also reduces y over the runs that `run_starts`
// begin (which must apply) to their least and largest values, as `trace_envelope`.
TracePass trace_pass(std::span<const double> x, std::span<const double> y,
                     std::span<const std::size_t> run_starts = {},
                     TraceEnvelope* envelope = nullptr) {
  TracePass pass;
  const std::size_t n = std::min(x.size(), y.size());
  bool any = false;
  if (n > 0) {
    add_extreme(pass.extremes, any, y[0], 0);
    pass.x_never_decreases = !std::isnan(x[0]);
  }
  double area = 0;
  bool rising = pass.x_never_decreases;
  const auto step = [&](std::size_t i) {
    area += 0.5 * (y[i - 1] + y[i]) * (x[i] - x[i - 1]);
    rising &= x[i] >= x[i - 1];
    add_extreme(pass.extremes, any, y[i], i);
  };
  if (envelope) {
    const std::size_t runs = run_starts.size();
    envelope->x.reserve(runs);
    envelope->min.reserve(runs);
    envelope->max.reserve(runs);
    for (std::size_t r = 0; r < runs; ++r) {
      const std::size_t begin = run_starts[r];
      const std::size_t end = r + 1 < runs ? run_starts[r + 1] : n;
      if (begin > 0) step(begin);
      double low = y[begin];
      double high = y[begin];
      for (std::size_t i = begin + 1; i < end; ++i) {
        step(i);
        low = std::min(low, y[i]);
        high = std::max(high, y[i]);
      }
      envelope->x.push_back(x[begin]);
      envelope->min.push_back(low);
      envelope->max.push_back(high);
    }
  } else {
    for (std::size_t i = 1; i < n; ++i) step(i);
  }
  for (std::size_t i = n; i < y.size(); ++i) add_extreme(pass.extremes, any, y[i], i);
  pass.area = area;
  pass.x_never_decreases = rising;
  return pass;
}

// Start, end and extremes, shared by the transient and the DC sweep.
void value_measures(TraceMeasures& m, std::span<const double> x, std::span<const double> y,
                    const Extremes& e) {
  if (y.empty()) return;
  m.initial = y.front();
  m.final_value = y.back();
  m.min = e.min;
  m.max = e.max;
  if (e.max_at < x.size()) m.peak_at = x[e.max_at];
}

double log10_of(double f) {
  return std::log10(f);
}

}  // namespace

std::optional<double> crossing_time(std::span<const double> x, std::span<const double> y,
                                    double level, Crossing direction) {
  const std::size_t n = std::min(x.size(), y.size());
  if (n < 2) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i) {
    const bool crosses = direction == Crossing::rising ? (y[i - 1] < level && level <= y[i])
                                                       : (y[i - 1] > level && level >= y[i]);
    if (crosses) return x[i - 1] + (x[i] - x[i - 1]) * (level - y[i - 1]) / (y[i] - y[i - 1]);
  }
  return std::nullopt;
}

std::vector<double> ripple_window(std::span<const double> x, std::span<const double> y,
                                  double threshold) {
  const std::size_t n = std::min(x.size(), y.size());
  std::vector<double> window;
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] >= threshold) window.push_back(y[i]);
  }
  return window;
}

namespace {

TraceMeasures transient_from_pass(std::span<const double> x, std::span<const double> y,
                                  const TracePass& pass) {
  TraceMeasures m;
  value_measures(m, x, y, pass.extremes);
  const std::size_t n = std::min(x.size(), y.size());
  if (!y.empty()) {
    if (n >= 2 && x[0] < x[n - 1]) {
      m.average = pass.area / (x[n - 1] - x[0]);
    } else {
      m.average = y.front();
    }
    const double y0 = y.front();
    const double yf = y.back();
    const double step = yf - y0;
    if (std::abs(step) > std::max(std::max(std::abs(y0), std::abs(yf)), 1e-12) * 1e-9) {
      const Crossing direction = step > 0 ? Crossing::rising : Crossing::falling;
      if (const auto t10 = crossing_time(x, y, y0 + 0.1 * step, direction)) {
        const auto t90 = crossing_time(x, y, y0 + 0.9 * step, direction);
        if (t90 && *t90 >= *t10) m.rise_time = *t90 - *t10;
      }
      const double band = 0.02 * std::abs(step);
      std::optional<std::size_t> outside;
      for (std::size_t k = n; k-- > 0;) {
        if (std::abs(y[k] - yf) > band) {
          outside = k;
          break;
        }
      }
      if (!outside) {
        if (!x.empty()) m.settling_time = x[0];
      } else if (*outside + 1 < n) {
        const std::size_t k = *outside;
        const double d1 = std::abs(y[k] - yf);
        const double d2 = std::abs(y[k + 1] - yf);
        const double f = d1 > d2 ? (d1 - band) / (d1 - d2) : 1.0;
        m.settling_time = x[k] + (x[k + 1] - x[k]) * f;
      }
      const double beyond = y0 < yf ? *m.max - yf : yf - *m.min;
      m.overshoot = std::max(beyond, 0.0) / std::abs(step) * 100;
    }
  }
  if (!x.empty()) {
    const double threshold = x.front() + 0.8 * (x.back() - x.front());
    // The window's values without copying them out: over an x that never
    // decreases (as a transient's time) they are the points from the first one at
    // or above the threshold on.
    const std::span<const double> xs = x.first(n);
    if (std::isnan(threshold)) {
      // No x is at or above it: no window.
    } else if (pass.x_never_decreases) {
      const std::size_t first = static_cast<std::size_t>(
          std::lower_bound(xs.begin(), xs.end(), threshold) - xs.begin());
      if (first < n) {
        const Extremes e = extremes(y.subspan(first, n - first));
        m.ripple = e.max - e.min;
      }
    } else if (const std::vector<double> window = ripple_window(x, y, threshold);
               !window.empty()) {
      const Extremes e = extremes(window);
      m.ripple = e.max - e.min;
    }
  }
  return m;
}

}  // namespace

TraceMeasures transient_measures(std::span<const double> x, std::span<const double> y) {
  return transient_from_pass(x, y, trace_pass(x, y));
}

TraceMeasures transient_measures(std::span<const double> x, std::span<const double> y,
                                 std::span<const std::size_t> run_starts,
                                 TraceEnvelope& envelope) {
  envelope = {};
  const std::size_t n = std::min(x.size(), y.size());
  if (!runs_apply(run_starts, n)) {
    envelope = trace_envelope(x.first(n), y.first(n), run_starts);
    return transient_measures(x, y);
  }
  return transient_from_pass(x, y, trace_pass(x, y, run_starts, &envelope));
}

TraceMeasures dc_sweep_measures(std::span<const double> x, std::span<const double> values) {
  TraceMeasures m;
  value_measures(m, x, values, extremes(values));
  return m;
}

std::pair<std::optional<double>, std::optional<double>> cutoff_frequencies(
    std::span<const double> x, std::span<const double> gain) {
  const std::size_t n = std::min(x.size(), gain.size());
  if (n == 0) return {};
  const std::size_t p = extremes(gain.first(n)).max_at;
  std::size_t g0 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] == x[p]) {
      g0 = i;
      break;
    }
  }
  const double level = gain[p] - 3.0103;
  std::pair<std::optional<double>, std::optional<double>> corners;
  for (std::size_t j = g0 + 1; j < n; ++j) {
    if (gain[j] <= level) {
      const double t = (gain[j - 1] - level) / (gain[j - 1] - gain[j]);
      corners.second =
          std::pow(10.0, log10_of(x[j - 1]) + t * (log10_of(x[j]) - log10_of(x[j - 1])));
      break;
    }
  }
  for (std::size_t k = g0; k-- > 0;) {
    if (gain[k] <= level) {
      const double t = (gain[k + 1] - level) / (gain[k + 1] - gain[k]);
      corners.first =
          std::pow(10.0, log10_of(x[k + 1]) + t * (log10_of(x[k]) - log10_of(x[k + 1])));
      break;
    }
  }
  return corners;
}

TraceMeasures ac_gain_measures(std::span<const double> x, std::span<const double> gain) {
  TraceMeasures m;
  if (!gain.empty()) {
    m.initial = gain.front();
    m.final_value = gain.back();
    const Extremes e = extremes(gain);
    if (e.max_at < x.size()) {
      m.peak_gain = e.max;
      m.peak_frequency = x[e.max_at];
    }
  }
  std::tie(m.cutoff_low, m.cutoff_high) = cutoff_frequencies(x, gain);
  return m;
}

std::vector<std::size_t> envelope_runs(std::span<const double> x, std::size_t buckets,
                                       bool log_x) {
  const std::size_t n = x.size();
  std::vector<std::size_t> starts;
  if (n <= 2 * buckets) return starts;
  const auto axis = [log_x](double t) {
    return log_x ? std::log10(std::max(t, 2.2250738585072014e-308)) : t;
  };
  const double x0 = axis(x[0]);
  const double width = (axis(x[n - 1]) - x0) / static_cast<double>(buckets);
  const double last = static_cast<double>(buckets - 1);
  starts.push_back(0);
  if (!(width > 0)) return starts;  // every point in bucket 0
  std::size_t previous = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double b = std::floor((axis(x[i]) - x0) / width);
    // NaN fails every comparison and stays in bucket 0.
    const std::size_t bucket = b > 0 ? static_cast<std::size_t>(std::min(b, last)) : 0;
    if (i > 0 && bucket != previous) starts.push_back(i);
    previous = bucket;
  }
  return starts;
}

TraceEnvelope trace_envelope(std::span<const double> x, std::span<const double> y,
                             std::span<const std::size_t> run_starts) {
  const std::size_t n = std::min(x.size(), y.size());
  TraceEnvelope out;
  if (!runs_apply(run_starts, n)) {
    out.x.assign(x.begin(), x.begin() + n);
    out.min.assign(y.begin(), y.begin() + n);
    out.max = out.min;
    return out;
  }
  out.x.reserve(run_starts.size());
  out.min.reserve(run_starts.size());
  out.max.reserve(run_starts.size());
  for (std::size_t r = 0; r < run_starts.size(); ++r) {
    const std::size_t begin = run_starts[r];
    const std::size_t end = r + 1 < run_starts.size() ? run_starts[r + 1] : n;
    double low = y[begin];
    double high = y[begin];
    for (std::size_t i = begin + 1; i < end; ++i) {
      low = std::min(low, y[i]);
      high = std::max(high, y[i]);
    }
    out.x.push_back(x[begin]);
    out.min.push_back(low);
    out.max.push_back(high);
  }
  return out;
}

TraceEnvelope trace_envelope(std::span<const double> x, std::span<const double> y,
                             std::size_t buckets, bool log_x) {
  const std::size_t n = std::min(x.size(), y.size());
  return trace_envelope(x.first(n), y.first(n), envelope_runs(x.first(n), buckets, log_x));
}

}  // namespace kv_sim

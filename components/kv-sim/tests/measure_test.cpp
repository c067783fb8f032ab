#include "kv-sim/measure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace {

using kv_sim::ac_gain_measures;
using kv_sim::Crossing;
using kv_sim::crossing_time;
using kv_sim::cutoff_frequencies;
using kv_sim::dc_sweep_measures;
using kv_sim::trace_envelope;
using kv_sim::transient_measures;

// 0 until 1 ms, a straight rise to 1 at 2 ms, then flat to 3 ms.
TEST(TransientMeasures, LinearRampStep) {
  std::vector<double> x, y;
  for (int i = 0; i <= 300; ++i) {
    const double t = i * 1e-5;
    x.push_back(t);
    y.push_back(t <= 1e-3 ? 0 : t >= 2e-3 ? 1 : (t - 1e-3) / 1e-3);
  }
  const auto m = transient_measures(x, y);
  EXPECT_NEAR(*m.rise_time, 0.8e-3, 1e-12);
  EXPECT_NEAR(*m.settling_time, 1.98e-3, 1e-12);
  EXPECT_EQ(*m.overshoot, 0);
  EXPECT_NEAR(*m.average, 0.5, 1e-12);
  EXPECT_EQ(*m.ripple, 0);
  EXPECT_NEAR(*m.peak_at, 2e-3, 1e-12);
  EXPECT_EQ(*m.initial, 0);
  EXPECT_EQ(*m.final_value, 1);
  EXPECT_FALSE(m.peak_gain || m.cutoff_high);
}

TEST(TransientMeasures, StepShapes) {
  // Rings to 1.2 before settling at 1.
  const auto ring = transient_measures(std::vector<double>{0, 1, 2, 3, 4, 5},
                                       std::vector<double>{0, 0.5, 1.2, 0.9, 1.0, 1.0});
  EXPECT_NEAR(*ring.overshoot, 20, 1e-9);
  // A falling step: positive fall time, overshoot below the final value.
  const auto fall = transient_measures(std::vector<double>{0, 1, 2, 3, 4},
                                       std::vector<double>{5, 2.5, -0.5, 0, 0});
  EXPECT_GT(*fall.rise_time, 0);
  EXPECT_NEAR(*fall.overshoot, 10, 1e-9);
  // Flat: no step measures, ripple 0, peak at the first point.
  const auto flat = transient_measures(std::vector<double>{1, 2, 3}, std::vector<double>{2, 2, 2});
  EXPECT_FALSE(flat.rise_time || flat.settling_time || flat.overshoot);
  EXPECT_EQ(*flat.ripple, 0);
  EXPECT_EQ(*flat.average, 2);
  EXPECT_EQ(*flat.peak_at, 1);
  // Last point with an x still outside the band (y runs on past x): no settling time.
  const auto late =
      transient_measures(std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 2, 3});
  EXPECT_FALSE(late.settling_time);
  // A one-point trace: average is the point, nothing crosses.
  const auto one = transient_measures(std::vector<double>{0}, std::vector<double>{3});
  EXPECT_EQ(*one.average, 3);
  EXPECT_FALSE(one.rise_time);
  // NaN never becomes an extreme; the maximum's position is its first index.
  const auto nan =
      transient_measures(std::vector<double>{0, 1, 2, 3}, std::vector<double>{NAN, 4, 1, 4});
  EXPECT_EQ(*nan.max, 4);
  EXPECT_EQ(*nan.min, 1);
  EXPECT_EQ(*nan.peak_at, 1);
}

// The extremes, the peak's place and the average against their plain definitions,
// over times that rise, repeat, go back and hold NaN, with traces longer and
// shorter than the times, leading NaN, infinities and a trace of NaN alone.
TEST(TransientMeasures, ExtremesAndAverageMatchTheirDefinitions) {
  std::vector<std::vector<double>> xs(4);
  for (int i = 0; i < 500; ++i) {
    xs[0].push_back(i * 1e-6);
    xs[1].push_back((i / 3) * 1e-6);
    xs[2].push_back(std::fmod(i * 7.0, 100.0));
    xs[3].push_back(i == 300 ? NAN : i * 1e-6);
  }
  std::vector<std::vector<double>> ys(4);
  for (int i = 0; i < 520; ++i) {
    const double wave = std::sin(i * 0.37) * 3 + 1;
    ys[0].push_back(wave);
    ys[1].push_back(i < 2 || i % 97 == 5 ? NAN : i == 40 ? -INFINITY : wave);
    ys[2].push_back(NAN);
    // The largest values past the end of the times: they count, but have no place.
    ys[3].push_back(i >= 505 ? 50.0 : i % 50 == 7 ? 4.0 : wave);
  }
  const auto same = [](std::optional<double> a, double b) {
    return a && (*a == b || (std::isnan(*a) && std::isnan(b)));
  };
  for (std::size_t xi = 0; xi < xs.size(); ++xi) {
    for (std::size_t yi = 0; yi < ys.size(); ++yi) {
      for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{499},
                                       std::size_t{520}}) {
        SCOPED_TRACE(std::to_string(xi) + "/" + std::to_string(yi) + "/" + std::to_string(length));
        const std::span<const double> x = xs[xi];
        const std::span<const double> y = std::span<const double>(ys[yi]).first(length);
        const auto m = transient_measures(x, y);
        double low = NAN, high = NAN;
        std::size_t high_at = 0;
        for (std::size_t i = 0; i < y.size(); ++i) {
          if (std::isnan(y[i])) continue;
          if (std::isnan(low) || y[i] < low) low = y[i];
          if (std::isnan(high) || y[i] > high) {
            high = y[i];
            high_at = i;
          }
        }
        EXPECT_TRUE(same(m.min, low));
        EXPECT_TRUE(same(m.max, high));
        EXPECT_EQ(m.peak_at.has_value(), high_at < x.size());
        if (m.peak_at) {
          EXPECT_TRUE(same(m.peak_at, x[high_at]));
        }
        const std::size_t n = std::min(x.size(), y.size());
        double average = y[0];
        if (n >= 2 && x[0] < x[n - 1]) {
          double area = 0;
          for (std::size_t i = 1; i < n; ++i) area += 0.5 * (y[i - 1] + y[i]) * (x[i] - x[i - 1]);
          average = area / (x[n - 1] - x[0]);
        }
        EXPECT_TRUE(same(m.average, average));
      }
    }
  }
}

// Measures and envelope found together give what each gives alone, over the same
// kinds of times and traces, with runs from x's buckets and without any.
TEST(TransientMeasures, TogetherWithTheEnvelopeTheSameAsApart) {
  std::vector<std::vector<double>> xs(4);
  for (int i = 0; i < 3000; ++i) {
    xs[0].push_back(i * 1e-6);
    xs[1].push_back((i / 3) * 1e-6);
    xs[2].push_back(std::fmod(i * 7.0, 1000.0));
    xs[3].push_back(i == 2500 ? NAN : i * 1e-6);
  }
  const auto same = [](double a, double b) { return a == b || (a != a && b != b); };
  const auto same_list = [&](const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  };
  const auto same_value = [&](std::optional<double> a, std::optional<double> b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
  };
  for (std::size_t xi = 0; xi < xs.size(); ++xi) {
    const std::vector<double>& x = xs[xi];
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
      y[i] = (i < 3 || i % 997 == 5 ? NAN : std::sin(static_cast<double>(i) * 0.37)) +
             (i == 1200 ? 9 : 0) + (i >= 2000 ? 2 : 0);
    }
    for (const std::size_t buckets : {std::size_t{1}, std::size_t{100}, std::size_t{2000}}) {
      SCOPED_TRACE(std::to_string(xi) + "/" + std::to_string(buckets));
      const auto runs = kv_sim::envelope_runs(x, buckets, false);
      kv_sim::TraceEnvelope envelope{{7}, {7}, {7}};  // what was there before goes
      const auto together = transient_measures(x, y, runs, envelope);
      const auto apart = transient_measures(x, y);
      const auto alone = trace_envelope(x, y, runs);
      EXPECT_TRUE(same_list(envelope.x, alone.x));
      EXPECT_TRUE(same_list(envelope.min, alone.min));
      EXPECT_TRUE(same_list(envelope.max, alone.max));
      for (const auto field :
           {&kv_sim::TraceMeasures::initial, &kv_sim::TraceMeasures::final_value,
            &kv_sim::TraceMeasures::min, &kv_sim::TraceMeasures::max,
            &kv_sim::TraceMeasures::peak_at, &kv_sim::TraceMeasures::average,
            &kv_sim::TraceMeasures::rise_time, &kv_sim::TraceMeasures::settling_time,
            &kv_sim::TraceMeasures::overshoot, &kv_sim::TraceMeasures::ripple}) {
        EXPECT_TRUE(same_value(together.*field, apart.*field));
      }
    }
  }
}

TEST(TransientMeasures, TinyStepRelativeToLevelHasNoStepMeasures) {
  const auto m = transient_measures(std::vector<double>{0, 1}, std::vector<double>{5, 5 + 4e-9});
  EXPECT_FALSE(m.rise_time);
  const auto big = transient_measures(std::vector<double>{0, 1}, std::vector<double>{5, 5 + 6e-9});
  EXPECT_TRUE(big.overshoot);
}

TEST(CrossingTime, RisingAndFalling) {
  const std::vector<double> x{0, 1, 2}, y{0, 2, 0};
  EXPECT_EQ(crossing_time(x, y, 1, Crossing::rising), 0.5);
  EXPECT_EQ(crossing_time(x, y, 1, Crossing::falling), 1.5);
  EXPECT_EQ(crossing_time(x, y, 3, Crossing::rising), std::nullopt);
}

TEST(CutoffFrequencies, LowPassAndBandPass) {
  // A single pole at 100 Hz, sampled by decades and half decades.
  std::vector<double> f, low, band;
  for (int i = 0; i <= 8; ++i) {
    const double fr = std::pow(10.0, i * 0.5);
    f.push_back(fr);
    low.push_back(-10 * std::log10(1 + (fr / 100) * (fr / 100)));
  }
  const auto [lo, hi] = cutoff_frequencies(f, low);
  EXPECT_FALSE(lo);
  ASSERT_TRUE(hi);
  EXPECT_GT(*hi, 31.6);
  EXPECT_LT(*hi, 316);
  // -3.0103 dB lies just past the 100 Hz sample (-3.01029996 dB).
  EXPECT_NEAR(*hi, 100, 0.01);
  band = {-20, -10, -3.5, 0, -3.5, -10, -20};
  const std::vector<double> bf{1, 10, 100, 1000, 1e4, 1e5, 1e6};
  const auto [blo, bhi] = cutoff_frequencies(bf, band);
  ASSERT_TRUE(blo && bhi);
  const double t = 3.0103 / 3.5;
  EXPECT_NEAR(*bhi, std::pow(10.0, 3 + t), 1e-6 * *bhi);
  EXPECT_NEAR(*blo, std::pow(10.0, 3 - t), 1e-6 * *blo);
  const auto flat = ac_gain_measures(bf, std::vector<double>{0, -1, -2, -2.9, -2, -1, 0});
  EXPECT_FALSE(flat.cutoff_low || flat.cutoff_high);
  EXPECT_EQ(*flat.peak_gain, 0);
  EXPECT_EQ(*flat.peak_frequency, 1);
}

TEST(DcSweepMeasures, ExtremesOnly) {
  const auto m = dc_sweep_measures(std::vector<double>{0, 1, 2}, std::vector<double>{1, 3, 2});
  EXPECT_EQ(*m.peak_at, 1);
  EXPECT_EQ(*m.min, 1);
  EXPECT_FALSE(m.average || m.ripple);
}

TEST(TraceEnvelope, WholeUpToTwiceTheBucketsThenReduced) {
  for (const std::size_t points : {1200u, 1201u}) {
    std::vector<double> x(points), y(points);
    for (std::size_t i = 0; i < points; ++i) {
      x[i] = static_cast<double>(i);
      y[i] = std::sin(static_cast<double>(i));
    }
    const auto e = trace_envelope(x, y, 600, false);
    if (points == 1200) {
      EXPECT_EQ(e.x, x);
      EXPECT_EQ(e.min, y);
    } else {
      EXPECT_LE(e.x.size(), 600u);
      EXPECT_GT(e.x.size(), 500u);
      EXPECT_TRUE(std::is_sorted(e.x.begin(), e.x.end()));
      EXPECT_EQ(e.x.front(), 0);
    }
  }
  // On a log axis 0 stands for the smallest normal double, not minus infinity.
  const std::vector<double> f{0, 1, 10, 100, 1000}, g{1, 2, 3, 4, 5};
  const auto log = trace_envelope(f, g, 2, true);
  EXPECT_EQ(log.x, (std::vector<double>{0, 1}));
  EXPECT_EQ(log.max, (std::vector<double>{1, 5}));
  // x going back and forth starts a new entry at every bucket change.
  const std::vector<double> zx{0, 10, 0, 10, 0, 10}, zy{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(trace_envelope(zx, zy, 2, false).x, zx);
}

}  // namespace

namespace {

// The ripple and the envelope against their plain definitions (every point tested
// against the window's threshold; every point's bucket), over times that rise,
// repeat, go back and hold NaN, with NaN and infinite values.
TEST(TraceMeasures, RippleAndEnvelopeMatchTheirDefinitions) {
  std::vector<std::vector<double>> xs;
  std::vector<double> rising, repeating, back, with_nan;
  for (int i = 0; i < 3000; ++i) {
    rising.push_back(i * 1e-6);
    repeating.push_back((i / 3) * 1e-6);
    back.push_back(std::fmod(i * 7.0, 1000.0));
    with_nan.push_back(i == 2500 ? NAN : i * 1e-6);
  }
  const std::vector<double> flat(3000, 1.0);
  for (const auto& x : {rising, repeating, back, with_nan, flat}) {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
      // The largest value sits where one x is NaN: outside the window there.
      y[i] = i == 2500 ? 100
                       : std::sin(static_cast<double>(i) * 0.37) + (i % 997 == 5 ? NAN : 0) +
                             (i == 2999 ? INFINITY : 0);
    }
    for (const bool full : {true, false}) {
      const std::span<const double> ys = full ? std::span<const double>(y)
                                              : std::span<const double>(y).first(2700);
      const auto m = transient_measures(x, ys);
      const double threshold = x.front() + 0.8 * (x.back() - x.front());
      const auto window = kv_sim::ripple_window(x, ys, threshold);
      double low = NAN, high = NAN;
      for (const double v : window) {
        if (std::isnan(v)) continue;
        if (std::isnan(low) || v < low) low = v;
        if (std::isnan(high) || v > high) high = v;
      }
      ASSERT_EQ(m.ripple.has_value(), !window.empty());
      if (m.ripple) {
        const double want = high - low;
        EXPECT_TRUE(*m.ripple == want || (std::isnan(*m.ripple) && std::isnan(want)));
      }
    }
    for (const bool log_x : {false, true}) {
      const std::size_t buckets = 100;
      const auto axis = [&](double t) {
        return log_x ? std::log10(std::max(t, 2.2250738585072014e-308)) : t;
      };
      const double x0 = axis(x.front());
      const double width = (axis(x.back()) - x0) / static_cast<double>(buckets);
      kv_sim::TraceEnvelope want;
      std::size_t previous = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const double b = width > 0 ? std::floor((axis(x[i]) - x0) / width) : 0;
        const std::size_t bucket = b > 0 ? static_cast<std::size_t>(std::min(b, 99.0)) : 0;
        if (i == 0 || bucket != previous) {
          want.x.push_back(x[i]);
          want.min.push_back(y[i]);
          want.max.push_back(y[i]);
        } else {
          want.min.back() = std::min(want.min.back(), y[i]);
          want.max.back() = std::max(want.max.back(), y[i]);
        }
        previous = bucket;
      }
      const auto got = trace_envelope(x, y, buckets, log_x);
      ASSERT_EQ(got.x.size(), want.x.size());
      for (std::size_t i = 0; i < got.x.size(); ++i) {
        const auto same = [](double a, double b) { return a == b || (a != a && b != b); };
        EXPECT_TRUE(same(got.x[i], want.x[i]) && same(got.min[i], want.min[i]) &&
                    same(got.max[i], want.max[i]))
            << i;
      }
    }
  }
}

}  // namespace

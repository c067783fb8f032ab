#include "kv-sim/waveforms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace kv_sim;

TEST(WaveformText, Texts) {
  struct Case {
    Waveform wave;
    const char* unit;
    const char* description;
    const char* spice;  // "" for none
    double initial;
  };
  const Case cases[] = {
      {waveform::Dc{5}, "V", "5 V DC", "", 5},
      {waveform::Step{0, 3.3, 0, std::nullopt}, "V",
       "steps from 0 V to 3.3 V at 0 s, rising in 1 ns", "PWL(0 0 1n 3.3)", 0},
      {waveform::Step{0, 3.3, 1e-3, std::nullopt}, "V",
       "steps from 0 V to 3.3 V at 1 ms, rising in 1 ns", "PWL(0 0 1m 0 1.000001m 3.3)", 0},
      {waveform::Pulse{0, 1, 0, 1e-6, 1e-6, 8e-6, 1e-5}, "A",
       "pulses from 0 A to 1 A, 8 \xC2\xB5s wide every 10 \xC2\xB5s", "PULSE(0 1 0 1u 1u 8u 10u)",
       0},
      {waveform::Sine{1, 0.5, 1000, 0}, "V", "sine of 500 mV around 1 V at 1 kHz",
       "SIN(1 500m 1k 0)", 1},
      {waveform::Pwl{{{0, 0}, {1e-3, 5}}}, "V", "piecewise linear through 2 points",
       "PWL(0 0 1m 5)", 0},
      {waveform::Pwl{{{0, 2.5}}}, "V", "piecewise linear through 1 points", "PWL(0 2.5)", 2.5},
  };
  for (const auto& c : cases) {
    WaveformTimes t;
    const auto r = waveform_text(t, c.wave, c.unit);
    ASSERT_TRUE(r.has_value()) << c.description << ": " << r.error();
    EXPECT_EQ(r->description, c.description);
    EXPECT_EQ(r->spice.value_or(""), c.spice);
    EXPECT_EQ(r->initial, c.initial);
  }
}

TEST(WaveformText, TimesOnlyGrow) {
  WaveformTimes t;
  ASSERT_TRUE(waveform_text(t, waveform::Step{0, 1, 0, std::nullopt}, "V"));
  EXPECT_EQ(t.latest_change, 1e-9);
  ASSERT_TRUE(waveform_text(t, waveform::Sine{0, 1, 1000, 0}, "V"));
  EXPECT_EQ(t.longest_period, 1e-3);
  ASSERT_TRUE(waveform_text(t, waveform::Pulse{0, 1, 2e-3, {}, {}, 1e-6, 1e-4}, "V"));
  EXPECT_EQ(t.latest_change, 2e-3);
  EXPECT_EQ(t.longest_period, 1e-3);
  // A failure changes nothing.
  ASSERT_FALSE(waveform_text(t, waveform::Pwl{{{0, 0}, {5, 1}, {5, 2}}}, "V"));
  EXPECT_EQ(t.latest_change, 2e-3);
}

TEST(WaveformText, Refusals) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const std::string pulse =
      "A pulse needs a `width` above 0 and a `period` at least its rise, width and fall together.";
  struct Case {
    Waveform wave;
    std::string message;
  };
  const Case cases[] = {
      {waveform::Dc{nan}, "A source's `value` must be a number."},
      {waveform::Step{0, inf, 0, {}}, "A source's `to` must be a number."},
      {waveform::Step{0, 1, -1e-3, {}}, "A step's `at` can't be before 0."},
      {waveform::Step{0, 1, 0, 0.0}, "A source's `rise` must be a time above 0."},
      {waveform::Pulse{0, 1, 0, 1e-9, -1.0, 1, 2}, "A source's `fall` must be a time above 0."},
      {waveform::Pulse{0, 1, -1, {}, {}, 1, 2}, pulse},
      {waveform::Pulse{0, 1, 0, {}, {}, 0, 2}, pulse},
      {waveform::Pulse{0, 1, 0, 1e-9, 1e-9, 1, 1}, pulse},
      {waveform::Pulse{0, 1, 0, {}, {}, 1, nan}, "A source's `period` must be a number."},
      {waveform::Sine{0, 1, 0, 0},
       "A sine needs a `frequency` above 0 (and a `delay` of 0 or more)."},
      {waveform::Sine{0, 1, 50, -1},
       "A sine needs a `frequency` above 0 (and a `delay` of 0 or more)."},
      {waveform::Pwl{}, "A PWL source needs at least one point."},
      {waveform::Pwl{{{0, 0}, {0, 1}}},
       "A PWL source's times must start at 0 or later and keep increasing."},
      {waveform::Pwl{{{-1, 0}}},
       "A PWL source's times must start at 0 or later and keep increasing."},
      {waveform::Pwl{{{0, nan}}}, "A source's `points` must be a number."},
  };
  for (const auto& c : cases) {
    WaveformTimes t;
    const auto r = waveform_text(t, c.wave, "V");
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // A period exactly the rise, width and fall together passes.
  WaveformTimes t;
  EXPECT_TRUE(waveform_text(t, waveform::Pulse{0, 1, 0, 0.25, 0.25, 0.5, 1}, "V").has_value());
}

}  // namespace

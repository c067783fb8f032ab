#include "kv-sim/waveforms.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "kv-sim/models.hpp"

namespace kv_sim {

namespace {

using Fail = std::unexpected<std::string>;

Fail not_a_number(std::string_view field) {
  return Fail("A source's `" + std::string(field) + "` must be a number.");
}

// A NaN candidate leaves the old value.
void raise(double& slot, double candidate) {
  if (candidate > slot) slot = candidate;
}

std::string pwl(const std::vector<std::array<double, 2>>& points) {
  std::string out = "PWL(";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ' ';
    out += spice_number(points[i][0]) + " " + spice_number(points[i][1]);
  }
  return out + ")";
}

}  // namespace

std::expected<WaveformText, std::string> waveform_text(WaveformTimes& times, const Waveform& wave,
                                                       std::string_view unit) {
  const auto q = [&](double v) { return quantity_text(v, unit); };
  const auto secs = [](double v) { return quantity_text(v, "s"); };
  const auto finite = [](double v) { return std::isfinite(v); };
  const auto edge = [&](const std::optional<double>& given, std::string_view field,
                        double& out) -> std::optional<std::string> {
    out = edge_time(given);
    if (!(std::isfinite(out) && out > 0)) {
      return "A source's `" + std::string(field) + "` must be a time above 0.";
    }
    return std::nullopt;
  };

  if (const auto* dc = std::get_if<waveform::Dc>(&wave)) {
    if (!finite(dc->value)) return not_a_number("value");
    return WaveformText{q(dc->value) + " DC", std::nullopt, dc->value};
  }
  if (const auto* s = std::get_if<waveform::Step>(&wave)) {
    if (!finite(s->from)) return not_a_number("from");
    if (!finite(s->to)) return not_a_number("to");
    if (!finite(s->at)) return not_a_number("at");
    if (s->at < 0) return Fail("A step's `at` can't be before 0.");
    double rise = 0;
    if (auto m = edge(s->rise, "rise", rise)) return Fail(*m);
    raise(times.latest_change, s->at + rise);
    const std::vector<std::array<double, 2>> points =
        s->at > 0 ? std::vector<std::array<double, 2>>{{0, s->from},
                                                       {s->at, s->from},
                                                       {s->at + rise, s->to}}
                  : std::vector<std::array<double, 2>>{{0, s->from}, {rise, s->to}};
    return WaveformText{"steps from " + q(s->from) + " to " + q(s->to) + " at " + secs(s->at) +
                            ", rising in " + secs(rise),
                        pwl(points), s->from};
  }
  if (const auto* p = std::get_if<waveform::Pulse>(&wave)) {
    if (!finite(p->low)) return not_a_number("low");
    if (!finite(p->high)) return not_a_number("high");
    if (!finite(p->delay)) return not_a_number("delay");
    double rise = 0, fall = 0;
    if (auto m = edge(p->rise, "rise", rise)) return Fail(*m);
    if (auto m = edge(p->fall, "fall", fall)) return Fail(*m);
    if (!finite(p->width)) return not_a_number("width");
    if (!finite(p->period)) return not_a_number("period");
    if (p->delay < 0 || !(p->width > 0) || rise + p->width + fall > p->period) {
      return Fail(
          "A pulse needs a `width` above 0 and a `period` at least its rise, width and fall "
          "together.");
    }
    raise(times.latest_change, p->delay);
    raise(times.longest_period, p->period);
    return WaveformText{"pulses from " + q(p->low) + " to " + q(p->high) + ", " + secs(p->width) +
                            " wide every " + secs(p->period),
                        "PULSE(" + spice_number(p->low) + " " + spice_number(p->high) + " " +
                            spice_number(p->delay) + " " + spice_number(rise) + " " +
                            spice_number(fall) + " " + spice_number(p->width) + " " +
                            spice_number(p->period) + ")",
                        p->low};
  }
  if (const auto* s = std::get_if<waveform::Sine>(&wave)) {
    if (!finite(s->offset)) return not_a_number("offset");
    if (!finite(s->amplitude)) return not_a_number("amplitude");
    if (!finite(s->frequency)) return not_a_number("frequency");
    if (!finite(s->delay)) return not_a_number("delay");
    if (!(s->frequency > 0) || s->delay < 0) {
      return Fail("A sine needs a `frequency` above 0 (and a `delay` of 0 or more).");
    }
    raise(times.latest_change, s->delay);
    raise(times.longest_period, 1 / s->frequency);
    return WaveformText{"sine of " + q(s->amplitude) + " around " + q(s->offset) + " at " +
                            quantity_text(s->frequency, "Hz"),
                        "SIN(" + spice_number(s->offset) + " " + spice_number(s->amplitude) + " " +
                            spice_number(s->frequency) + " " + spice_number(s->delay) + ")",
                        s->offset};
  }
  const auto& w = std::get<waveform::Pwl>(wave);
  if (w.points.empty()) return Fail("A PWL source needs at least one point.");
  for (std::size_t i = 0; i < w.points.size(); ++i) {
    if (!finite(w.points[i][0]) || !finite(w.points[i][1])) return not_a_number("points");
    if (w.points[i][0] < 0 || (i > 0 && !(w.points[i][0] > w.points[i - 1][0]))) {
      return Fail("A PWL source's times must start at 0 or later and keep increasing.");
    }
  }
  raise(times.latest_change, w.points.back()[0]);
  return WaveformText{"piecewise linear through " + std::to_string(w.points.size()) + " points",
                      pwl(w.points), w.points.front()[1]};
}

}  // namespace kv_sim

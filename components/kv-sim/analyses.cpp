#include "kv-sim/analyses.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <unordered_map>

#include "kv-sim/models.hpp"

namespace kv_sim {

namespace {

using Fail = std::unexpected<std::string>;

bool time_ok(double v) {
  return std::isfinite(v) && v > 0 && v <= 10000;
}

std::string time_field(std::string_view field) {
  return "A transient's `" + std::string(field) +
         "` must be a time above 0 s and at most 10,000 s.";
}

std::string frequency_field(std::string_view field) {
  return "An AC analysis' `" + std::string(field) +
         "` must be a frequency above 0 Hz and at most 1 THz.";
}

// Up to the next 1-2-5 value; the factor keeps a value that is one already
// (5 ms computed as 0.005000000001) where it is.
double up_125(double d) {
  const double e = std::pow(10.0, std::floor(std::log10(d)));
  const double dd = d * 0.999999;
  if (e >= dd) return e;
  if (2 * e >= dd) return 2 * e;
  if (5 * e >= dd) return 5 * e;
  return 10 * e;
}

double down_125(double x) {
  const double e = std::pow(10.0, std::floor(std::log10(x)));
  const double xx = x * 1.000001;
  if (xx >= 10 * e) return 10 * e;
  if (xx >= 5 * e) return 5 * e;
  if (xx >= 2 * e) return 2 * e;
  return e;
}

std::expected<std::pair<Analysis, std::string>, std::string> tran(const NetlistContext& ctx,
                                                                  const std::vector<double>& taus,
                                                                  analysis::Tran t) {
  if (t.stop) {
    if (!time_ok(*t.stop)) return Fail(time_field("stop"));
  } else {
    double largest = 0;
    for (double tau : taus) largest = std::max(largest, tau);
    double d = 5 * largest + ctx.times.latest_change;
    if (ctx.times.longest_period > 0) {
      d = std::max(d, 3 * ctx.times.longest_period + ctx.times.latest_change);
    }
    if (!(d > 0)) d = 0.001;
    d = std::clamp(d, 1e-6, 100.0);
    t.stop = round_significant(up_125(d), 6);
  }
  if (t.step) {
    if (!time_ok(*t.step)) return Fail(time_field("step"));
  } else {
    t.step = round_significant(down_125(*t.stop / 1000), 6);
  }
  if (*t.step > *t.stop) return Fail("A transient's `step` must be shorter than its `stop` time.");
  if (*t.stop / *t.step > 10'000'000) {
    return Fail("A transient of " + quantity_text(*t.stop, "s") + " in " +
                quantity_text(*t.step, "s") +
                " steps is over ten million steps: take a longer step.");
  }
  if (t.start && !(std::isfinite(*t.start) && *t.start >= 0 && *t.start < *t.stop)) {
    return Fail("A transient's `start` must be at least 0 and before its `stop` time.");
  }
  if (t.max_step && !time_ok(*t.max_step)) return Fail(time_field("maxStep"));
  std::string line = ".tran " + spice_number(*t.step) + " " + spice_number(*t.stop);
  if (t.start || t.max_step) line += " " + spice_number(t.start.value_or(0));
  if (t.max_step) line += " " + spice_number(*t.max_step);
  return std::pair{Analysis{t}, line};
}

std::expected<std::pair<Analysis, std::string>, std::string> ac(const NetlistContext& ctx,
                                                                const std::vector<double>& taus,
                                                                analysis::Ac a) {
  if (ctx.ac_sources == 0) {
    return Fail(
        "An AC analysis needs a source with an `ac` magnitude (1 makes the results the transfer "
        "function).");
  }
  double fmin = std::numeric_limits<double>::infinity();
  double fmax = 0;
  for (double tau : taus) {
    const double fc = 1 / (2 * std::numbers::pi * tau);
    fmin = std::min(fmin, fc);
    fmax = std::max(fmax, fc);
  }
  fmax *= 100;
  for (double gbw : ctx.extra) fmax = std::max(fmax, 10 * gbw);
  double x = std::isfinite(fmin) ? fmin / 100 : 1;
  x = std::clamp(x, 0.01, 1e9);
  const double auto_start = round_significant(std::pow(10.0, std::floor(std::log10(x) + 1e-9)), 6);
  double y = fmax > 0 ? fmax : 1e7;
  y = std::clamp(y, 10 * auto_start, 1e10);
  const double auto_stop = round_significant(std::pow(10.0, std::ceil(std::log10(y) - 1e-9)), 6);
  const auto freq_ok = [](double v) { return std::isfinite(v) && v > 0 && v <= 1e12; };
  if (a.start && !freq_ok(*a.start)) return Fail(frequency_field("start"));
  const double start = a.start.value_or(auto_start);
  if (a.stop && !freq_ok(*a.stop)) return Fail(frequency_field("stop"));
  const double stop = a.stop ? *a.stop : std::max(auto_stop, 10 * start);
  if (!(start < stop)) return Fail("An AC analysis' `stop` frequency must be above its `start`.");
  if (a.points_per_decade && (*a.points_per_decade < 1 || *a.points_per_decade > 1000)) {
    return Fail("An AC analysis takes 1 to 1000 points per decade.");
  }
  a.start = start;
  a.stop = stop;
  a.points_per_decade = a.points_per_decade.value_or(50);
  return std::pair{Analysis{a}, ".ac dec " + std::to_string(*a.points_per_decade) + " " +
                                    spice_number(start) + " " + spice_number(stop)};
}

std::expected<std::pair<Analysis, std::string>, std::string> dc(const NetlistContext& ctx,
                                                                const analysis::Dc& d) {
  const double n = (d.stop - d.start) / d.step;
  if (!std::isfinite(d.start) || !std::isfinite(d.stop) || !std::isfinite(d.step) || d.step == 0 ||
      !(n >= 0 && n <= 100'000)) {
    return Fail(
        "A DC sweep needs a `step` that goes from `start` to `stop`, in at most 100,000 steps.");
  }
  std::string name = "temp";
  if (const auto* s = std::get_if<sweep::Source>(&d.sweep)) {
    auto net = resolve_net_ref(*ctx.circuit, s->net);
    if (!net) return Fail(net.error());
    const auto it = ctx.driven_nets.find(*net);
    if (it == ctx.driven_nets.end()) {
      return Fail("Nothing sources `" + s->net +
                  "` to sweep: add a source on it (rails get one automatically).");
    }
    name = it->second;
  }
  return std::pair{Analysis{d}, ".dc " + name + " " + spice_number(d.start) + " " +
                                    spice_number(d.stop) + " " + spice_number(d.step)};
}

}  // namespace

std::vector<double> time_constants(const NetlistContext& ctx) {
  // The own resistors on each node, in list order: one pass, so large
  // circuits stay linear.
  std::unordered_map<std::string_view, std::vector<const ElementRecord*>> resistors;
  for (const auto& e : ctx.elements) {
    if (e.letter != 'R' || e.parasitic) continue;
    resistors[e.a].push_back(&e);
    if (e.b != e.a) resistors[e.b].push_back(&e);
  }
  std::vector<double> out;
  for (const auto& e : ctx.elements) {
    if (e.letter == 'R' || e.parasitic) continue;
    for (const std::string* node : {&e.a, &e.b}) {
      if (*node == "0" || ctx.held_nodes.contains(*node)) continue;
      const auto on = resistors.find(*node);
      if (on == resistors.end()) continue;
      for (const ElementRecord* r : on->second) {
        const double tau = e.letter == 'C' ? r->value * e.value : e.value / r->value;
        if (std::isfinite(tau) && tau > 0) out.push_back(tau);
      }
    }
  }
  return out;
}

std::expected<std::vector<std::pair<Analysis, std::string>>, std::string> write_analyses(
    const NetlistContext& ctx) {
  const auto& list = ctx.setup->analyses;
  if (list.empty()) return Fail("Choose at least one analysis: op, tran, ac or dc.");
  const std::vector<double> taus = time_constants(ctx);
  std::vector<std::pair<Analysis, std::string>> out;
  for (const Analysis& a : list) {
    std::expected<std::pair<Analysis, std::string>, std::string> r;
    if (std::holds_alternative<analysis::Op>(a)) {
      r = std::pair{a, std::string(".op")};
    } else if (const auto* t = std::get_if<analysis::Tran>(&a)) {
      r = tran(ctx, taus, *t);
    } else if (const auto* c = std::get_if<analysis::Ac>(&a)) {
      r = ac(ctx, taus, *c);
    } else {
      r = dc(ctx, std::get<analysis::Dc>(a));
    }
    if (!r) return Fail(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

std::uint64_t estimate_results_size(const PreparedSimulation& prepared) {
  double points = 0;
  for (const Analysis& a : prepared.analyses) {
    if (std::holds_alternative<analysis::Op>(a)) {
      points += 1;
    } else if (const auto* t = std::get_if<analysis::Tran>(&a)) {
      points += t->stop && t->step ? (*t->stop - t->start.value_or(0)) / *t->step : 1;
    } else if (const auto* c = std::get_if<analysis::Ac>(&a)) {
      points += c->start && c->stop && c->points_per_decade
                    ? 2.0 * *c->points_per_decade * std::log10(*c->stop / *c->start)
                    : 1;
    } else {
      const auto& d = std::get<analysis::Dc>(a);
      points += std::fabs((d.stop - d.start) / d.step) + 1;
    }
  }
  const double bytes = (static_cast<double>(prepared.vector_count) + 1) * 8 * points;
  if (!(bytes > 0)) return 0;
  // 2^64 and up saturate; the cast below is then never out of range.
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace kv_sim

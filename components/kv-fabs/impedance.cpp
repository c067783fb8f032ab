// Microstrip and coupled-microstrip impedance, the width searches over them,
// and a stack-up's trace geometry.
#include "kv-fabs/impedance.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "kv-fabs/options.hpp"
#include "kv-fabs/validate.hpp"

namespace kv_fabs {

namespace {

using std::numbers::pi;

// 4e, and the free-space impedance over 2π, as the published formulas write them.
constexpr double FOUR_E = 10.87312731383618;
constexpr double ETA_OVER_2PI = 59.95849163282242;

bool positive(double x) {
  return std::isfinite(x) && x > 0;
}

std::optional<std::string> check_positive(std::string_view name, double x) {
  if (positive(x)) return std::nullopt;
  return "The " + std::string(name) + " must be a positive number, not " + number_text(x) + ".";
}

std::optional<std::string> check_thickness(double t) {
  if (t == 0 || positive(t)) return std::nullopt;
  return "The copper thickness can't be " + number_text(t) + ".";
}

std::optional<std::string> check_er(double er) {
  if (std::isfinite(er) && er >= 1) return std::nullopt;
  return "The dielectric constant must be at least 1, not " + number_text(er) + ".";
}

// The single-line functions at a normalised width x.
double z01(double x) {
  const double f = 6 + (2 * pi - 6) * std::exp(-std::pow(30.666 / x, 0.7528));
  return ETA_OVER_2PI * std::log(f / x + std::sqrt(1 + (2 / x) * (2 / x)));
}

double b_of(double er) {
  return 0.564 * std::pow((er - 0.9) / (er + 3), 0.053);
}

double a_of(double x) {
  const double x4 = x * x * x * x;
  const double x52 = x / 52;
  return 1 + std::log((x4 + x52 * x52) / (x4 + 0.432)) / 49 +
         std::log(1 + std::pow(x / 18.1, 3)) / 18.7;
}

double e_eff(double x, double er) {
  return (er + 1) / 2 + (er - 1) / 2 * std::pow(1 + 10 / x, -a_of(x) * b_of(er));
}

struct ModeValues {
  double even_z = 0;
  double even_er = 0;
  double odd_z = 0;
  double odd_er = 0;
};

// The zero-thickness coupled formulas at normalised width u and gap g.
ModeValues coupled_zero_thickness(double u, double g, double er) {
  const double v = u * (20 + g * g) / (10 + g * g) + g * std::exp(-g);
  const double e0 = e_eff(u, er);
  const double half = (er + 1) / 2;
  const double even_er = half + (er - 1) / 2 * std::pow(1 + 10 / v, -a_of(v) * b_of(er));
  const double ao = 0.7287 * (e0 - half) * (1 - std::exp(-0.179 * u));
  const double bo = 0.747 * er / (er + 0.15);
  const double co = bo - (bo - 0.207) * std::exp(-0.414 * u);
  const double d_o = 0.593 + 0.694 * std::exp(-0.562 * u);
  const double odd_er = e0 + (half + ao - e0) * std::exp(-co * std::pow(g, d_o));
  const double zl0 = z01(u) / std::sqrt(e0);
  const double q1 = 0.8695 * std::pow(u, 0.194);
  const double q2 = 1 + 0.7519 * g + 0.189 * std::pow(g, 2.31);
  const double g10 = std::pow(g, 10);
  const double q3 = 0.1975 + std::pow(16.6 + std::pow(8.4 / g, 6), -0.387) +
                    std::log(g10 / (1 + std::pow(g / 3.4, 10))) / 241;
  const double q4 =
      (2 * q1 / q2) / (std::exp(-g) * std::pow(u, q3) + (2 - std::exp(-g)) * std::pow(u, -q3));
  const double q5 = 1.794 + 1.14 * std::log(1 + 0.638 / (g + 0.517 * std::pow(g, 2.43)));
  const double q6 = 0.2305 + std::log(g10 / (1 + std::pow(g / 5.8, 10))) / 281.3 +
                    std::log(1 + 0.598 * std::pow(g, 1.154)) / 5.1;
  const double q7 = (10 + 190 * g * g) / (1 + 82.3 * g * g * g);
  const double q8 = std::exp(-6.5 - 0.95 * std::log(g) - std::pow(g / 0.15, 5));
  const double q9 = std::log(q7) * (q8 + 1 / 16.5);
  const double q10 = q4 - (q5 / q2) * std::pow(u, q6 * std::pow(u, -q9));
  ModeValues out;
  out.even_er = even_er;
  out.odd_er = odd_er;
  out.even_z = zl0 * std::sqrt(e0 / even_er) / (1 - zl0 * std::sqrt(e0) * q4 / 377);
  out.odd_z = zl0 * std::sqrt(e0 / odd_er) / (1 - zl0 * std::sqrt(e0) * q10 / 377);
  return out;
}

// Whole ohms in a sentence; a failed evaluation shows as NaN.
std::string ohms(double z) {
  return number_text(std::round(z));
}

}  // namespace

std::expected<MicrostripImpedance, std::string> microstrip_impedance(const MicrostripInputs& in) {
  if (auto m = check_positive("trace width", in.width)) return std::unexpected(*m);
  if (auto m = check_positive("dielectric height", in.height)) return std::unexpected(*m);
  if (auto m = check_thickness(in.thickness)) return std::unexpected(*m);
  if (auto m = check_er(in.er)) return std::unexpected(*m);
  const double u = in.width / in.height;
  double u1 = u;
  double ur = u;
  if (in.thickness > 0) {
    const double t = in.thickness / in.height;
    const double coth = 1 / std::tanh(std::sqrt(6.517 * u));
    const double du1 = (t / pi) * std::log(1 + FOUR_E / (t * coth * coth));
    const double dur = 0.5 * (1 + 1 / std::cosh(std::sqrt(in.er - 1))) * du1;
    u1 = u + du1;
    ur = u + dur;
  }
  const double zr = z01(ur);
  const double er_r = e_eff(ur, in.er);
  const double ratio = z01(u1) / zr;
  MicrostripImpedance out;
  out.z0 = zr / std::sqrt(er_r);
  out.effective_er = er_r * ratio * ratio;
  out.in_range = in.height > in.thickness && in.er <= 128 && u >= 0.01 && u <= 100;
  return out;
}

std::expected<PairImpedance, std::string> coupled_microstrip_impedance(
    const CoupledMicrostrip& in) {
  if (auto m = check_positive("trace width", in.width)) return std::unexpected(*m);
  if (auto m = check_positive("gap between the traces", in.gap)) return std::unexpected(*m);
  if (auto m = check_positive("dielectric height", in.height)) return std::unexpected(*m);
  if (auto m = check_thickness(in.thickness)) return std::unexpected(*m);
  if (auto m = check_er(in.er)) return std::unexpected(*m);
  const double w = in.width;
  const double h = in.height;
  const double s = in.gap;
  const double t = in.thickness;
  double we = w;
  double wo = w;
  if (t > 0) {
    const double dw = w > h / (2 * pi) ? (t / pi) * (1 + std::log(2 * h / t))
                                       : (t / pi) * (1 + std::log(4 * pi * w / t));
    const double dt = 2 * t * h / (s * in.er);
    we = w + dw * (1 - 0.5 * std::exp(-0.69 * dw / dt));
    wo = we + dt;
  }
  const double g = s / h;
  const ModeValues even = coupled_zero_thickness(we / h, g, in.er);
  const ModeValues odd = coupled_zero_thickness(wo / h, g, in.er);
  PairImpedance out;
  out.odd = odd.odd_z;
  out.even = even.even_z;
  out.odd_er = odd.odd_er;
  out.even_er = even.even_er;
  out.differential = 2 * out.odd;
  out.common = 0.5 * out.even;
  const double u = w / h;
  out.in_range = u >= 0.1 && u <= 10 && g >= 0.1 && g <= 10 && in.er <= 18;
  return out;
}

std::expected<double, std::string> solve_microstrip_width(double target, double height,
                                                          double thickness, double er) {
  if (auto m = check_positive("target impedance", target)) return std::unexpected(*m);
  if (auto m = check_positive("dielectric height", height)) return std::unexpected(*m);
  const auto z = [&](double width) {
    return microstrip_impedance(MicrostripInputs{width, height, thickness, er});
  };
  const double narrow = 0.01 * height;
  const double wide = 100 * height;
  const auto z_narrow = z(narrow);
  if (!z_narrow) return std::unexpected(z_narrow.error());
  const auto z_wide = z(wide);
  if (!z_wide) return std::unexpected(z_wide.error());
  if ((target - z_wide->z0) * (target - z_narrow->z0) > 0) {
    const auto whole = [&](double width) {
      const auto r = z(width);
      return ohms(r ? r->z0 : std::nan(""));
    };
    return std::unexpected(number_text(target) + " Ω is out of reach over " +
                           format_number(height) + " mm of εr " + number_text(er) +
                           ": microstrips there run from " + whole(narrow) + " Ω (" +
                           format_number(narrow) + " mm wide) to " + whole(wide) + " Ω (" +
                           format_number(wide) + " mm).");
  }
  return bisect_width(target, narrow, z_narrow->z0, wide,
                      [&](double width) { return z(width)->z0; })
      .width;
}

std::expected<double, std::string> solve_pair_width(double target, double gap, double height,
                                                    double thickness, double er) {
  if (auto m = check_positive("target impedance", target)) return std::unexpected(*m);
  if (auto m = check_positive("dielectric height", height)) return std::unexpected(*m);
  if (auto m = check_positive("gap between the traces", gap)) return std::unexpected(*m);
  const auto z = [&](double width) {
    return coupled_microstrip_impedance(CoupledMicrostrip{width, gap, height, thickness, er});
  };
  const double narrow = 0.1 * height;
  const double wide = 10 * height;
  const auto z_narrow = z(narrow);
  if (!z_narrow) return std::unexpected(z_narrow.error());
  const auto z_wide = z(wide);
  if (!z_wide) return std::unexpected(z_wide.error());
  if ((target - z_wide->differential) * (target - z_narrow->differential) > 0) {
    const auto differential = [&](double width) {
      const auto r = z(width);
      return r ? r->differential : std::nan("");
    };
    const double at_narrow = differential(narrow);
    const double at_wide = differential(wide);
    return std::unexpected(number_text(target) + " Ω is out of reach with a " + format_number(gap) +
                           " mm gap over " + format_number(height) + " mm: pairs there run from " +
                           ohms(at_wide) + " to " + ohms(at_narrow) + " Ω, so " +
                           (target > at_narrow ? "widen the gap" : "narrow the gap") + ".");
  }
  return bisect_width(target, narrow, z_narrow->differential, wide,
                      [&](double width) { return z(width)->differential; })
      .width;
}

// ---- stack-up geometry ----

TraceGeometry Stackup::trace_geometry(std::string_view name) const {
  std::size_t found = layers.size();
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const StackLayer& l = layers[i];
    if (l.kind == LayerKind::Copper && l.layer && *l.layer == name) {
      found = i;
      break;
    }
  }
  if (found == layers.size()) {
    return TraceGeometry(this->name + " has no " + std::string(name) + " layer: choose " +
                         join_or(copper_layers()) + ".");
  }
  std::vector<const StackLayer*> above;
  for (std::size_t i = found; i > 0 && layers[i - 1].kind != LayerKind::Copper; --i) {
    above.push_back(&layers[i - 1]);
  }
  std::vector<const StackLayer*> below;
  for (std::size_t i = found + 1; i < layers.size() && layers[i].kind != LayerKind::Copper; ++i) {
    below.push_back(&layers[i]);
  }
  const bool plane_above = above.size() < found;
  const bool plane_below = found + below.size() + 1 < layers.size();
  const double copper = layers[found].thickness;
  struct Sums {
    double height = 0;
    double over_er = 0;  // the sum of height / er
  };
  const auto sum = [](const std::vector<const StackLayer*>& list, bool inner) {
    Sums s;
    for (const StackLayer* d : list) {
      const std::optional<double>& trace = inner ? d->inner_trace : d->outer_trace;
      const double h = trace.value_or(d->thickness);
      s.height += h;
      s.over_er += h / d->er.value_or(1);
    }
    return s;
  };
  if (plane_above && plane_below) {
    const Sums a = sum(above, true);
    const Sums b = sum(below, true);
    const double er = above.empty() && below.empty()
                          ? std::nan("")
                          : (a.height + b.height) / (a.over_er + b.over_er);
    return TraceGeometry(Stripline{a.height, b.height, copper, er});
  }
  if (plane_above || plane_below) {
    const Sums s = sum(plane_above ? above : below, false);
    const double er = (plane_above ? above : below).empty() ? std::nan("") : s.height / s.over_er;
    return TraceGeometry(Microstrip{s.height, copper, er});
  }
  return TraceGeometry(this->name + " has no plane for " + std::string(name) +
                       " traces to reference, so they have no defined impedance.");
}

std::expected<PairImpedance, std::string> Stackup::pair_inputs(std::string_view layer, double width,
                                                               double gap) const {
  const TraceGeometry geometry = trace_geometry(layer);
  if (const auto* message = std::get_if<std::string>(&geometry)) {
    return std::unexpected(*message);
  }
  if (std::holds_alternative<Stripline>(geometry)) {
    return std::unexpected(
        "Korvane calculates differential pairs on outer layers (edge-coupled microstrip); " +
        std::string(layer) + " is an inner layer.");
  }
  const Microstrip& m = std::get<Microstrip>(geometry);
  return coupled_microstrip_impedance(CoupledMicrostrip{width, gap, m.height, m.copper, m.er});
}

std::expected<double, std::string> Stackup::pair_impedance(std::string_view layer, double width,
                                                           double gap) const {
  auto pair = pair_inputs(layer, width, gap);
  if (!pair) return std::unexpected(std::move(pair.error()));
  return pair->differential;
}

}  // namespace kv_fabs

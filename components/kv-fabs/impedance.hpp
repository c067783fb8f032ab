// Closed-form impedance of a microstrip and of an edge-coupled microstrip
// pair, the widths that reach a target impedance, and the dielectric geometry
// a stack-up gives a trace. Lengths in mm, impedances in ohms.
//
// The board model starts its field-solver searches from these widths; the
// order documents quote a pair's impedance from them. Every failure is a
// sentence for the user.
#pragma once

#include <cmath>
#include <expected>
#include <string>
#include <variant>

#include "kv-fabs/profile.hpp"

namespace kv_fabs {

struct MicrostripInputs {
  double width = 0;
  double height = 0;     // dielectric height from the track to its plane
  double thickness = 0;  // copper
  double er = 1;
};

struct CoupledMicrostrip {
  double width = 0;  // of each trace
  double gap = 0;
  double height = 0;
  double thickness = 0;
  double er = 1;
};

struct MicrostripImpedance {
  double z0 = 0;
  double effective_er = 0;
  bool in_range = false;  // inside the range the formulas are stated for
};

struct PairImpedance {
  double differential = 0;  // twice the odd-mode impedance
  double common = 0;        // half the even-mode impedance
  double odd = 0;
  double even = 0;
  double odd_er = 0;  // effective dielectric constants
  double even_er = 0;
  bool in_range = false;
};

// Hammerstad and Jensen's microstrip with its strip-thickness correction.
std::expected<MicrostripImpedance, std::string> microstrip_impedance(const MicrostripInputs& in);

// Kirschning and Jansen's edge-coupled microstrip at thickness-corrected widths.
std::expected<PairImpedance, std::string> coupled_microstrip_impedance(const CoupledMicrostrip& in);

// The microstrip width that gives the target impedance, searched between 0.01
// and 100 times the height.
std::expected<double, std::string> solve_microstrip_width(double target, double height,
                                                          double thickness, double er);

// The width of each trace of a pair that gives the target differential
// impedance, searched between 0.1 and 10 times the height.
std::expected<double, std::string> solve_pair_width(double target, double gap, double height,
                                                    double thickness, double er);

// The bisection both searches run once the target lies between the
// impedances of the bracket's ends: in log space (the middle is the geometric
// mean of the ends), keeping the half whose ends' impedances still lie on both
// sides of the target, until the ends differ by a factor below 1.000000000001
// or after 200 evaluations; the answer is the final bracket's geometric mean.
struct WidthSearch {
  double width = 0;
  int evaluations = 0;
};
template <class Impedance>
WidthSearch bisect_width(double target, double lo, double z_lo, double hi, Impedance impedance) {
  WidthSearch out;
  const auto middle = [](double a, double b) { return std::sqrt(a) * std::sqrt(b); };
  while (out.evaluations < 200) {
    const double mid = middle(lo, hi);
    const double z = impedance(mid);
    ++out.evaluations;
    if ((target - z_lo) * (target - z) <= 0) {
      hi = mid;
    } else {
      lo = mid;
      z_lo = z;
    }
    if (hi / lo < 1.000000000001) break;
  }
  out.width = middle(lo, hi);
  return out;
}

// A trace on an outer layer: one plane, on one side.
struct Microstrip {
  double height = 0;
  double copper = 0;
  double er = 0;  // the height-weighted series combination of the dielectrics
};

// A trace on an inner layer: planes on both sides.
struct Stripline {
  double above = 0;
  double below = 0;
  double copper = 0;
  double er = 0;
};

// What a copper layer of a stack-up gives a trace: one of the two shapes, or
// the sentence why it has no defined impedance.
struct TraceGeometry : std::variant<Microstrip, Stripline, std::string> {
  using variant::variant;
};

}  // namespace kv_fabs

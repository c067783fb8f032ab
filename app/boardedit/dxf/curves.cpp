#include "boardedit/dxf/curves.hpp"

#include <cmath>
#include <utility>

namespace korvane::boardedit::dxf {

namespace {

// The i-th of n + 1 parameters; the last is the end itself, which
// p0 + n (p1 − p0) / n need not give back exactly.
double parameter(double p0, double p1, std::size_t i, std::size_t n) {
  if (i == n) return p1;
  return p0 + static_cast<double>(i) * (p1 - p0) / static_cast<double>(n);
}

}  // namespace

CurvePoints insert_points(std::span<const CurvePoint> points, const InsertPlace& place) {
  CurvePoints out;
  out.reserve(points.size());
  for (const CurvePoint& p : points) {
    const double u = (p.x - place.base.x) * place.x_scale + place.offset.x;
    const double v = (p.y - place.base.y) * place.y_scale + place.offset.y;
    double x = u * place.cos_r - v * place.sin_r + place.at.x;
    const double y = u * place.sin_r + v * place.cos_r + place.at.y;
    if (place.mirrored) x = -x;
    out.push_back({x, y});
  }
  return out;
}

namespace {

using Homogeneous = std::array<double, 3>;

inline void fill_span(std::size_t k, std::size_t degree, std::span<const double> weights,
                      std::span<const CurvePoint> control, Homogeneous* out) {
  for (std::size_t j = 0; j <= degree; ++j) {
    const std::size_t i = k - degree + j;
    const double w = weights[i];
    out[j] = {w * control[i].x, w * control[i].y, w};
  }
}

// De Boor's triangle over the span's points, in place.
inline CurvePoint blend(double t, std::size_t k, std::size_t p, const std::vector<double>& knots,
                        Homogeneous* d) {
  for (std::size_t r = 1; r <= p; ++r)
    for (std::size_t j = p; j >= r; --j) {
      const double lo = knots[j + k - p];
      const double denominator = knots[j + 1 + k - r] - lo;
      const double alpha = std::fabs(denominator) < 1e-12 ? 0.0 : (t - lo) / denominator;
      for (std::size_t c = 0; c < 3; ++c) d[j][c] = (1 - alpha) * d[j - 1][c] + alpha * d[j][c];
    }
  return {d[p][0] / d[p][2], d[p][1] / d[p][2]};
}

// Splines of low degree, the usual ones, are blended in a buffer on the stack,
// with the degree known to the compiler.
constexpr std::size_t STACK_DEGREE = 7;

template <std::size_t P>
CurvePoint fixed_degree_point(double t, std::size_t k, const Spline& s) {
  std::array<Homogeneous, P + 1> d;
  fill_span(k, P, s.weights, s.control, d.data());
  return blend(t, k, P, s.knots, d.data());
}

template <std::size_t... P>
CurvePoint low_degree_point(double t, std::size_t k, const Spline& s, std::index_sequence<P...>) {
  CurvePoint out;
  (void)((s.degree == P + 1 ? (out = fixed_degree_point<P + 1>(t, k, s), true) : false) || ...);
  return out;
}

}  // namespace

std::vector<std::array<double, 3>> span_points(std::size_t k, std::size_t degree,
                                               std::span<const double> weights,
                                               std::span<const CurvePoint> control) {
  std::vector<Homogeneous> out(degree + 1);
  fill_span(k, degree, weights, control, out.data());
  return out;
}

CurvePoint spline_point(double t, const Spline& spline) {
  const std::size_t p = spline.degree;
  const std::size_t m = spline.control.size();
  std::size_t k = p;
  while (k + 1 <= m - 1 && t >= spline.knots[k + 1]) ++k;
  if (p >= 1 && p <= STACK_DEGREE)
    return low_degree_point(t, k, spline, std::make_index_sequence<STACK_DEGREE>{});
  std::vector<Homogeneous> d = span_points(k, p, spline.weights, spline.control);
  return blend(t, k, p, spline.knots, d.data());
}

void sample_arc(CurvePoint centre, double r, double a0, double a1, std::size_t n,
                CurvePoints& out) {
  out.reserve(out.size() + n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double a = parameter(a0, a1, i, n);
    out.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
  }
}

void sample_ellipse(CurvePoint centre, double m, double ux, double uy, double q, double t0,
                    double t1, std::size_t n, CurvePoints& out) {
  out.reserve(out.size() + n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = parameter(t0, t1, i, n);
    const double c = std::cos(t), s = std::sin(t);
    out.push_back({centre.x + m * c * ux - m * q * s * uy, centre.y + m * c * uy + m * q * s * ux});
  }
}

void sample_spline(double t0, double t1, std::size_t n, const Spline& spline, CurvePoints& out) {
  out.reserve(out.size() + n + 1);
  for (std::size_t i = 0; i <= n; ++i) out.push_back(spline_point(parameter(t0, t1, i, n), spline));
}

}  // namespace korvane::boardedit::dxf

// The curve pieces of the DXF import: how a block's points are placed for one
// cell of a block reference, a spline's control points for the span of a
// parameter, and the points an arc, an ellipse or a spline is sampled at. All
// work in the drawing's units, angles in radians.
//
//   sample_arc({0, 0}, 1, 0, 2 * pi, 64, out)    // 65 points, the last one the first again
//   insert_points(block_polyline, place)         // one placed point per point
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace korvane::boardedit::dxf {

struct CurvePoint {
  double x = 0;
  double y = 0;
  bool operator==(const CurvePoint&) const = default;
};
using CurvePoints = std::vector<CurvePoint>;

// One cell of a block reference: the block's base point, the scale factors,
// the cell's offset (column index × spacing, row index × spacing), the
// rotation's cosine and sine, the insertion point, and whether the reference
// is seen from below.
struct InsertPlace {
  CurvePoint base;
  double x_scale = 1;
  double y_scale = 1;
  CurvePoint offset;
  double cos_r = 1;
  double sin_r = 0;
  CurvePoint at;
  bool mirrored = false;
};

// Scaled about the base, offset (unscaled), turned, moved to the insertion
// point; a mirrored reference then negates x, the insertion point's included.
CurvePoints insert_points(std::span<const CurvePoint> points, const InsertPlace& place);

struct Spline {
  std::size_t degree = 0;
  std::vector<double> knots;
  CurvePoints control;
  std::vector<double> weights;  // one per control point
};

// (w·x, w·y, w) of control point k − p + j for j = 0 … p. The caller makes
// sure every such index is a control point.
std::vector<std::array<double, 3>> span_points(std::size_t k, std::size_t degree,
                                               std::span<const double> weights,
                                               std::span<const CurvePoint> control);

// The spline's point at t by de Boor's rule, in its knot span (the last one
// for t at or past the end). The spline has more control points than its
// degree and degree + control + 1 knots.
CurvePoint spline_point(double t, const Spline& spline);

// Each appends n + 1 points for the parameters p0 + i (p1 − p0) / n, the last
// one at exactly p1; n is at least 1.
void sample_arc(CurvePoint centre, double r, double a0, double a1, std::size_t n, CurvePoints& out);
// The minor axis is the major direction (ux, uy) turned a quarter anticlockwise,
// scaled by q.
void sample_ellipse(CurvePoint centre, double m, double ux, double uy, double q, double t0,
                    double t1, std::size_t n, CurvePoints& out);
void sample_spline(double t0, double t1, std::size_t n, const Spline& spline, CurvePoints& out);

}  // namespace korvane::boardedit::dxf

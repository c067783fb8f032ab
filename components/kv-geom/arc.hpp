// Circular arcs, the flattening tolerance and the one segment-count rule for every curve.
//
//   auto arc = CircularArc::new_(center, start, end, /*clockwise=*/false);   // checked
//   ArcTolerance tol{.max_error = 5'000, .outside = false};
//   auto pts = arc->flatten(tol);            // start .. end, within max_error of the curve
//   std::uint64_t n = tol.segments(radius, sweep_degrees);
//
// Curves are flattened either on the curve (chords) or outside it (every edge tangent),
// so that an outline flattened outside always covers the true shape. Multiples of 45
// degrees use exact sines and cosines (exact_cos_sin). `new` is a keyword, hence `new_`.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "kv-geom/point.hpp"

namespace kv_geom {

struct ArcTolerance {
  Coord max_error = 5'000;
  bool outside = false;

  bool operator==(const ArcTolerance&) const = default;

  // Number of straight pieces for a curve of this radius (nm) and sweep (degrees):
  // 8 to 16,384 per full turn, at least 1.
  std::uint64_t segments(double radius, double sweep_degrees) const;
  // Fails unless 1 <= max_error <= 1,000,000,000.
  GeomResult<void> check() const;
};

struct CircularArc {
  Point center;
  Point start;
  Point end;
  double sweep = 0.0;  // degrees, positive counter-clockwise, never 0, |sweep| <= 360

  bool operator==(const CircularArc&) const = default;

  static GeomResult<CircularArc> new_(Point center, Point start, Point end, bool clockwise);
  static GeomResult<CircularArc> from_polar(Point center, Coord radius, double start_angle,
                                            double sweep);
  static GeomResult<CircularArc> through(Point first, Point middle, Point last);

  double start_radius() const;
  double end_radius() const;
  double start_angle() const;  // direction of start from the centre, [0, 360)
  bool is_full_circle() const;

  Point mid() const;
  Point point_at(double t) const;
  double end_angle() const;
  Rect bounds() const;
  // start, interior vertices, end (not repeated when equal to the last vertex).
  GeomResult<std::vector<Point>> flatten(ArcTolerance tol) const;
  // Appends the interior vertices and end (never start), with the given outside flag.
  void flatten_into(ArcTolerance tol, bool outside, std::vector<Point>& out) const;
};

// A resolved piece of an outline: a straight segment or a circular arc.
using PathElement = std::variant<Segment, CircularArc>;

// Cosine and sine of an angle in degrees, exact at multiples of 45 degrees.
std::pair<double, double> exact_cos_sin(double degrees);

// Appends p unless it equals the last point of the list.
void push_distinct(std::vector<Point>& out, Point p);

// The vertex at an angle (degrees) and radius around a real centre, rounded half away.
Point place_vertex(double cx, double cy, double radius, double degrees);

// Appends the interior vertices of an arc (never its ends).
void arc_interior_points(double cx, double cy, double r0, double r1, double start_angle,
                         double sweep, std::uint64_t count, bool outside, std::vector<Point>& out);

// Appends the vertices of a full circle, first at 0 degrees (or half a piece past it when
// outside); the first vertex is not repeated.
void circle_vertex_points(double cx, double cy, double radius, std::uint64_t count, bool outside,
                          std::vector<Point>& out);

// Removes points at the end equal to the first while at least two remain.
void drop_closing_copies(std::vector<Point>& pts);

}  // namespace kv_geom

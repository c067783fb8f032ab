// Builders and validity checks shared by the tests of the set operations.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kv-geom/overlay.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-geom/selfcross.hpp"

namespace kv_geom::testing {

inline Contour rect_ring(Coord x0, Coord y0, Coord x1, Coord y1) {
  return Contour{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

inline PolygonSet rect_set(Coord x0, Coord y0, Coord x1, Coord y1) {
  return PolygonSet::from_contour(rect_ring(x0, y0, x1, y1));
}

inline std::vector<RingRef> refs(const std::vector<Contour>& rings) {
  std::vector<RingRef> out;
  for (const Contour& c : rings) out.push_back(c.points);
  return out;
}

inline PolygonSet sets(std::vector<Polygon> polygons) {
  return PolygonSet{std::move(polygons)};
}

// A random ring of n points in [lo, hi]^2; it may cross itself.
inline Contour random_ring(std::mt19937_64& rng, std::size_t n, Coord lo, Coord hi) {
  std::uniform_int_distribution<Coord> d(lo, hi);
  Contour c;
  for (std::size_t i = 0; i < n; ++i) c.points.push_back({d(rng), d(rng)});
  return c;
}

// Crossing points are rounded to whole nanometres: each moves the area by at most about
// half the length of its two edges, so the whole area by at most the perimeter.
inline double rounding_allowance(const PolygonSet& set) {
  double perimeter = 0;
  for (const Polygon& poly : set.polygons) {
    for (const Contour& ring : poly.rings()) {
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point a = ring.points[i], b = ring.points[(i + 1) % ring.size()];
        perimeter += std::hypot(double(b.x - a.x), double(b.y - a.y));
      }
    }
  }
  return perimeter + 1.0;
}

// Everything a result of a set operation promises: canonical polygons whose rings are
// simple, whose holes lie inside their outer ring without crossing, sorted.
inline ::testing::AssertionResult valid_result(const PolygonSet& set) {
  for (std::size_t i = 0; i < set.polygons.size(); ++i) {
    const Polygon& poly = set.polygons[i];
    const std::string at = "polygon " + std::to_string(i);
    if (!(poly == poly.canonical())) return ::testing::AssertionFailure() << at << " not canonical";
    if (!poly.outer.is_simple() || !poly.outer.is_counter_clockwise()) {
      return ::testing::AssertionFailure() << at << " outer ring not simple or clockwise";
    }
    std::vector<RingEdge> edges = ring_edges(poly.outer.points, 0);
    std::vector<std::size_t> sizes{poly.outer.size()};
    for (std::size_t k = 0; k < poly.holes.size(); ++k) {
      const Contour& hole = poly.holes[k];
      if (!hole.is_simple() || hole.is_counter_clockwise()) {
        return ::testing::AssertionFailure() << at << " hole " << k << " not simple or ccw";
      }
      bool decided = false;
      for (const Point& v : hole.points) {
        if (auto w = ring_winding(poly.outer.points, v)) {
          if (*w == 0) return ::testing::AssertionFailure() << at << " hole " << k << " outside";
          decided = true;
          break;
        }
      }
      (void)decided;
      auto more = ring_edges(hole.points, k + 1);
      edges.insert(edges.end(), more.begin(), more.end());
      sizes.push_back(hole.size());
    }
    if (auto hit = find_ring_intersection(edges, sizes)) {
      return ::testing::AssertionFailure()
             << at << " rings cross at " << hit->point.x << "," << hit->point.y;
    }
    if (i > 0 && !polygon_less(set.polygons[i - 1], poly)) {
      return ::testing::AssertionFailure() << at << " out of order";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kv_geom::testing

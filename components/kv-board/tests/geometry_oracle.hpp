// Boost.Geometry as an independent judge of the board engine's polygon results: areas of
// sets, and of what one set covers outside another.
#pragma once

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include "kv-geom/polygon.hpp"

namespace kv_board::testing {

namespace bgo = boost::geometry;
using OraclePoint = bgo::model::d2::point_xy<double>;
using OraclePolygon = bgo::model::polygon<OraclePoint>;  // clockwise outer rings
using OracleSet = bgo::model::multi_polygon<OraclePolygon>;

inline OracleSet oracle_set(const kv_geom::PolygonSet& set) {
  OracleSet out;
  for (const auto& polygon : set.polygons) {
    OraclePolygon p;
    for (const auto& q : polygon.outer.points)
      p.outer().emplace_back(static_cast<double>(q.x), static_cast<double>(q.y));
    for (const auto& hole : polygon.holes) {
      p.inners().emplace_back();
      for (const auto& q : hole.points)
        p.inners().back().emplace_back(static_cast<double>(q.x), static_cast<double>(q.y));
    }
    bgo::correct(p);
    out.push_back(std::move(p));
  }
  return out;
}

inline double oracle_area(const kv_geom::PolygonSet& set) {
  return bgo::area(oracle_set(set));
}

// The area of a not covered by b.
inline double oracle_area_outside(const kv_geom::PolygonSet& a, const kv_geom::PolygonSet& b) {
  OracleSet out;
  bgo::difference(oracle_set(a), oracle_set(b), out);
  return bgo::area(out);
}

inline double oracle_area_common(const kv_geom::PolygonSet& a, const kv_geom::PolygonSet& b) {
  OracleSet out;
  bgo::intersection(oracle_set(a), oracle_set(b), out);
  return bgo::area(out);
}

}  // namespace kv_board::testing

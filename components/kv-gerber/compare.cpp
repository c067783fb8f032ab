#include "kv-gerber/compare.hpp"

#include <algorithm>
#include <limits>

#include "kv-geom/boolean.hpp"
#include "kv-geom/offset.hpp"

namespace kv_gerber {

namespace {

using kv_geom::Coord;
using kv_geom::GeomResult;
using kv_geom::PolygonSet;

// Every shrink starts from the full set, so an error of one step never carries into the
// next; the flattening follows the distance so that deep shrinks stay cheap.
GeomResult<PolygonSet> shrink(const PolygonSet& set, Coord d, Coord precision) {
  if (d == 0) return set;
  const kv_geom::ArcTolerance tol{.max_error = std::max({d / 1024, precision / 4, Coord{1}}),
                                  .outside = true};
  return kv_geom::offset_polygon(set, -d, kv_geom::OffsetJoin::round(), tol);
}

}  // namespace

GeomResult<InsetDepth> deepest_inset(const PolygonSet& set, Coord precision) {
  if (set.empty()) return InsetDepth{};
  PolygonSet best = set;
  Coord lo = 0;
  Coord d = precision < 2 ? 1 : precision;
  while (true) {
    auto s = shrink(set, d, precision);
    if (!s) return std::unexpected(s.error());
    if (s->empty()) break;
    best = std::move(*s);
    lo = d;
    if (d == std::numeric_limits<Coord>::max()) break;  // lo == d: no bisection left
    d = d > std::numeric_limits<Coord>::max() / 2 ? std::numeric_limits<Coord>::max() : 2 * d;
  }
  while (d - lo > precision) {
    const Coord m = lo + (d - lo) / 2;
    auto s = shrink(set, m, precision);
    if (!s) return std::unexpected(s.error());
    if (s->empty()) {
      d = m;
    } else {
      best = std::move(*s);
      lo = m;
    }
  }
  InsetDepth out{lo, std::nullopt};
  if (const auto box = best.bounds()) {
    const kv_geom::Point c = box->center();
    if (kv_geom::rings_contain_point(best, c))
      out.point = c;
    else
      out.point = best.polygons.front().outer.points.front();
  }
  return out;
}

GerberResult<ShapeComparison> compare_shapes(const PolygonSet& a, const PolygonSet& b,
                                             Coord tolerance) {
  if (tolerance < 0)
    return std::unexpected(GerberError::invalid("a comparison's tolerance can't be negative"));
  auto diff = kv_geom::xor_(a, b);
  if (!diff) return std::unexpected(GerberError::geometry(diff.error()));
  ShapeComparison out;
  out.tolerance = tolerance;
  out.area = diff->area() / 1e12;
  const Coord precision = std::max<Coord>(tolerance / 16, 1);
  auto inset = deepest_inset(*diff, precision);
  if (!inset) return std::unexpected(GerberError::geometry(inset.error()));
  out.width = kv_geom::sat_add(inset->depth, inset->depth);
  out.widest_point = inset->point;
  return out;
}

}  // namespace kv_gerber

// An independent soundness check of a placement, in nanometres through kv-geom rather
// than through the placer's own legality tests: no two placed parts on the same side
// overlap (their courtyard boxes, 1 nm in from every side, have an empty intersection),
// and every placed part lies inside the board area less its cut-outs (an edge-mounted
// part facing its unit's edge is cut at its edge line first).
//
//   EXPECT_EQ(testing::placement_breach(state, board.area), std::nullopt);
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-place/state.hpp"

namespace kv_place::testing {

inline kv_geom::Coord to_nm(double mm) {
  return static_cast<kv_geom::Coord>(std::llround(mm * 1e6));
}

inline kv_geom::PolygonSet nm_box(const Box& b, kv_geom::Coord inset) {
  const kv_geom::Point p{to_nm(b.x0) + inset, to_nm(b.y0) + inset};
  const kv_geom::Point q{to_nm(b.x1) - inset, to_nm(b.y1) - inset};
  auto set = kv_geom::PolygonSet::rect(kv_geom::CenteredRect::from_corners(p, q));
  return set ? *set : kv_geom::PolygonSet{};
}

// The part's courtyard on the board, cut at the edge line when it reaches over its edge.
inline Box placed_body(const State& s, std::size_t part) {
  const PlacePart& p = s.model->parts[part];
  const Pose& pose = *s.poses[part];
  const PartVariant& v = p.variants[pose.variant];
  Box b = v.courtyard.moved({pose.x, pose.y});
  const std::optional<std::size_t>& u = s.unit_of_part[part];
  if (!u || !p.edge_mounted) return b;
  const PlaceUnit& unit = s.units[*u];
  if (!unit.edge_rule || !unit.has_anchor() || unit.members[unit.anchor].part != part) return b;
  const Side e = s.unit_edges[*u];
  if (e == SIDE_NONE || v.edge_code != e) return b;
  const double inset = e <= SIDE_TOP ? s.model->edge_inset : -s.model->edge_inset;
  const double line = v.edge_reach + (e == SIDE_RIGHT || e == SIDE_LEFT ? pose.x : pose.y) - inset;
  if (e == SIDE_RIGHT) b.x1 = std::fmin(b.x1, line);
  if (e == SIDE_TOP) b.y1 = std::fmin(b.y1, line);
  if (e == SIDE_LEFT) b.x0 = std::fmax(b.x0, line);
  if (e == SIDE_BOTTOM) b.y0 = std::fmax(b.y0, line);
  return b;
}

inline std::optional<std::string> placement_breach(const State& s, const kv_geom::PolygonSet& area) {
  const PlaceModel& m = *s.model;
  std::vector<std::size_t> placed;
  for (std::size_t p = 0; p < m.parts.size(); ++p)
    if (s.poses[p] && s.unit_of_part[p]) placed.push_back(p);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const std::size_t a = placed[i];
    const PartVariant& va = m.parts[a].variants[s.poses[a]->variant];
    const kv_geom::PolygonSet body = nm_box(placed_body(s, a), 0);
    auto outside = kv_geom::difference(body, area);
    if (!outside || !outside->empty()) return m.parts[a].name + " leaves the board";
    const kv_geom::PolygonSet inner = nm_box(va.courtyard.moved({s.poses[a]->x, s.poses[a]->y}), 1);
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const std::size_t b = placed[j];
      const PartVariant& vb = m.parts[b].variants[s.poses[b]->variant];
      if (va.side != vb.side) continue;
      const kv_geom::PolygonSet other = nm_box(vb.courtyard.moved({s.poses[b]->x, s.poses[b]->y}), 1);
      auto both = kv_geom::intersection(inner, other);
      if (!both || !both->empty()) return m.parts[a].name + " overlaps " + m.parts[b].name;
    }
  }
  return std::nullopt;
}

}  // namespace kv_place::testing

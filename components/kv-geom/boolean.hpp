// Boolean operations on polygon sets, all through one entry, boolean_op.
//
//   auto board = difference(outline, obstacles);              // GeomResult<PolygonSet>
//   auto merged = simplify(pieces, FillRule::NonZero);
//   BooleanInput in; in.push_subject(std::move(ring)); in.add_clip(keepouts);
//   auto fill = boolean_op_owned(in, BooleanOp::Difference, FillRule::NonZero);
//
// Results are canonical polygons (outer rings counter-clockwise from their least point,
// holes clockwise and sorted) in the polygon order, the same for any number of threads.
// Large inputs are split into groups of rings whose boxes cannot touch, evaluated on the
// data-parallel pool. `union` and `xor` are keywords, hence `union_` and `xor_`.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kv-geom/overlay.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_geom {

enum class BooleanOp : std::uint8_t { Union = 0, Intersection = 1, Difference = 2, Xor = 3 };

OverlayRule overlay_rule(BooleanOp op);

// Owned rings for callers that build their operands ring by ring.
struct BooleanInput {
  std::vector<Contour> subject;
  std::vector<Contour> clip;

  void push_subject(Contour ring) { subject.push_back(std::move(ring)); }
  // Copies of every ring of the set, polygon by polygon, outer ring first.
  void add_subject(const PolygonSet& set);
  void add_clip(const PolygonSet& set);
};

// The one entry: checks every coordinate (subject first, then clip) against COORD_LIMIT,
// drops rings of fewer than 3 points and evaluates the rule.
GeomResult<PolygonSet> boolean_op(std::span<const RingRef> subject, std::span<const RingRef> clip,
                                  OverlayRule rule, FillRule fill);

GeomResult<PolygonSet> boolean_op_borrowed(BooleanOp op, const PolygonSet& a, const PolygonSet& b,
                                           FillRule fill);
GeomResult<PolygonSet> boolean_op_owned(const BooleanInput& input, BooleanOp op, FillRule fill);

// The set operations, under the non-zero fill rule.
GeomResult<PolygonSet> union_(const PolygonSet& a, const PolygonSet& b);
GeomResult<PolygonSet> intersection(const PolygonSet& a, const PolygonSet& b);
// What a covers and b does not.
GeomResult<PolygonSet> difference(const PolygonSet& a, const PolygonSet& b);
GeomResult<PolygonSet> xor_(const PolygonSet& a, const PolygonSet& b);
// The region the set's rings cover under the fill rule, as clean non-overlapping polygons.
GeomResult<PolygonSet> simplify(const PolygonSet& set, FillRule fill);

// Every polygon of every set as the subject of one union under the non-zero rule;
// an empty list gives an empty set.
GeomResult<PolygonSet> union_rings(std::span<const PolygonSet> sets);
// Rings resolved together under a fill rule (even-odd: a ring inside another is a hole
// whatever the directions).
GeomResult<PolygonSet> union_polygon_list(std::span<const Contour> rings, FillRule fill);
// The rings of a set as borrowed spans, polygon by polygon, outer ring first.
std::vector<RingRef> ring_slices(const PolygonSet& set);

// Evaluation by independent groups of rings (inputs already checked and filtered).
GeomResult<PolygonSet> partitioned_overlay(std::span<const RingRef> subject,
                                           std::span<const RingRef> clip, OverlayRule rule,
                                           FillRule fill);

}  // namespace kv_geom

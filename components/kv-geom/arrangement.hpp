// The kernel's own exact overlay: the edges of all rings are cut where they meet, netted
// into a plane graph whose faces carry the subject and clip winding numbers, and the
// boundary of the covered faces is traced into rings. Crossings that fall between whole
// nanometres are snap-rounded first; every other decision is exact.
//
//   std::vector<WeightedEdge> edges;
//   append_ring_edges(edges, ring, false);                  // a subject ring
//   auto rings = region_rings(edges, OverlayRule::Union, FillRule::NonZero);
//
// The rings it returns do not cross and share no piece of edge; counter-clockwise rings
// bound the region from outside, clockwise ones are its holes. They may touch at vertices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kv-geom/overlay.hpp"

namespace kv_geom {

// An edge with how often the subject rings and the clip rings run along it from a to b
// (negative when they run from b to a).
struct WeightedEdge {
  Point a;
  Point b;
  std::int32_t subject = 0;
  std::int32_t clip = 0;
};

void append_ring_edges(std::vector<WeightedEdge>& out, RingRef ring, bool clip);

// How the edges meet, beyond two edges sharing an end.
struct Contacts {
  bool crossing = false;         // two edges cross at a point inside both
  bool touching = false;         // an edge overlaps another or passes through its end
  bool whole = true;             // every crossing collected lies on a whole nanometre
  std::vector<Point> crossings;  // exact when whole, else their pixels; when collected
};

// How far a scan goes: through every pair collecting the crossings, or until the first
// touch (crossings only flagged), or until the first crossing or touch.
enum class ContactScan : std::uint8_t { Collect, UntilTouch, UntilAny };

// Every pair of edges near one another classified exactly.
Contacts find_contacts(std::span<const WeightedEdge> edges, ContactScan scan);

// Whether some point occurs twice.
bool has_repeated_point(std::span<const Point> points);

// The boundary of the region that the rule and the fill rule name, from the windings of
// the subject and clip edges; `known` may hand over a collecting scan of these edges. None
// only when snap rounding does not settle, which is a fault.
std::optional<std::vector<std::vector<Point>>> region_rings(std::vector<WeightedEdge> edges,
                                                            OverlayRule rule, FillRule fill,
                                                            const Contacts* known = nullptr);

// The same boundary for rings that neither cross nor touch one another nor themselves and
// share no point: each ring is then boundary all along or nowhere, decided by the windings
// of the other rings around one of its points.
std::vector<std::vector<Point>> apart_region_rings(std::span<const RingRef> subject,
                                                   std::span<const RingRef> clip, OverlayRule rule,
                                                   FillRule fill);

}  // namespace kv_geom

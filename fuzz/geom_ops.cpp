// Boolean operations, offsets, fracturing and triangulation on arbitrary rings: nothing
// may crash, the set operations may not fail on coordinates within range, and every
// result keeps its promised form (canonical, sorted, simple rings that do not cross,
// positive triangles that add up).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kv-geom/boolean.hpp"
#include "kv-geom/fracture.hpp"
#include "kv-geom/offset.hpp"
#include "kv-geom/selfcross.hpp"
#include "kv-geom/triangulate.hpp"

namespace {

using namespace kv_geom;

[[noreturn]] void fail(int line) {
  std::fprintf(stderr, "geom_ops: broken promise at line %d\n", line);
  std::abort();
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::int16_t i16() {
    const std::uint16_t lo = byte(), hi = byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  bool done() const { return at >= size; }
};

void check_form(const PolygonSet& set) {
  for (std::size_t i = 0; i < set.polygons.size(); ++i) {
    const Polygon& p = set.polygons[i];
    if (!(p == p.canonical())) fail(__LINE__);
    if (p.outer.size() < 3 || p.outer.area2() <= 0) fail(__LINE__);
    for (const Contour& h : p.holes) {
      if (h.size() < 3 || h.area2() >= 0) fail(__LINE__);
    }
    if (i > 0 && !polygon_less(set.polygons[i - 1], p)) fail(__LINE__);
  }
}

// A boolean result is also valid: every ring simple, every hole inside its outer ring,
// and no two rings of a polygon crossing or sharing a stretch of edge.
void check_simple(const PolygonSet& set) {
  for (const Polygon& p : set.polygons) {
    if (!p.outer.is_simple()) fail(__LINE__);
    std::vector<RingEdge> edges = ring_edges(p.outer.points, 0);
    std::vector<std::size_t> sizes{p.outer.size()};
    for (std::size_t k = 0; k < p.holes.size(); ++k) {
      const Contour& h = p.holes[k];
      if (!h.is_simple()) fail(__LINE__);
      for (const Point& v : h.points) {
        if (auto w = ring_winding(p.outer.points, v)) {
          if (*w == 0) fail(__LINE__);
          break;
        }
      }
      const auto more = ring_edges(h.points, k + 1);
      edges.insert(edges.end(), more.begin(), more.end());
      sizes.push_back(h.size());
    }
    if (find_ring_intersection(edges, sizes)) fail(__LINE__);
  }
}

// A fractured ring: no edge crosses another, and two edges share a stretch only as the two
// ways along one cut.
void check_cuts(const Contour& ring) {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Segment e{ring.points[i], ring.points[(i + 1) % n]};
    for (std::size_t j = i + 1; j < n; ++j) {
      const Segment f{ring.points[j], ring.points[(j + 1) % n]};
      const SegmentIntersection k = Segment::intersection_kind(e, f);
      if (k == SegmentIntersection::Cross) fail(__LINE__);
      if (k == SegmentIntersection::Overlap && !(e.a == f.b && e.b == f.a)) fail(__LINE__);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const auto rule = static_cast<OverlayRule>(std::array<int, 5>{0, 2, 3, 4, 6}[mode % 5]);
  const auto fill = static_cast<FillRule>((mode / 5) % 4);
  // Small scales make touching and collinear edges; large ones reach the coordinate limit.
  const Coord scale = std::array<Coord, 4>{1, 37, 30'000, 30'517}[(mode / 20) % 4];
  std::vector<Contour> subject, clip;
  for (int r = 0; r < 8 && !in.done(); ++r) {
    const std::uint8_t head = in.byte();
    Contour ring;
    for (int k = 0; k < 3 + head % 14 && !in.done(); ++k) {
      ring.points.push_back({in.i16() * scale, in.i16() * scale});
    }
    (head & 0x80 ? clip : subject).push_back(std::move(ring));
  }
  std::vector<RingRef> s, c;
  for (const Contour& ring : subject) s.push_back(ring.points);
  for (const Contour& ring : clip) c.push_back(ring.points);
  auto result = boolean_op(s, c, rule, fill);
  if (!result) fail(__LINE__);  // every coordinate is within range
  check_form(*result);
  check_simple(*result);

  const Coord d = static_cast<Coord>(in.i16()) * (scale > 1 ? 40 : 1);
  const std::uint8_t j = in.byte();
  const OffsetJoin join = j % 3 == 0   ? OffsetJoin::round()
                          : j % 3 == 1 ? OffsetJoin::miter(1.0 + (j >> 2) % 8)
                                       : OffsetJoin::square();
  auto grown =
      offset_polygon(*result, d, join, {.max_error = 1 + 50 * scale, .outside = (j & 2) != 0});
  if (grown) {
    check_form(*grown);
    check_simple(*grown);
  } else if (grown.error().kind() != GeomError::Kind::OutOfRange) {
    fail(__LINE__);  // only the reach check may refuse
  }

  // The overlay's polygons always fracture into rings whose cuts cross nothing, and
  // always triangulate.
  auto fractured = fracture_polygon(*result);
  if (!fractured) fail(__LINE__);
  for (const Contour& ring : *fractured) check_cuts(ring);
  auto mesh = triangulate_polygon(*result);
  if (!mesh) fail(__LINE__);
  {
    I128 sum = 0;
    for (const auto& t : mesh->triangles()) {
      const I128 a2 = cross(t[0], t[1], t[2]);
      if (a2 <= 0) fail(__LINE__);
      sum += a2;
    }
    // The mesh covers the region of the set's rings under the non-zero rule exactly.
    std::vector<RingRef> rings = ring_slices(*result);
    auto region = boolean_op(rings, {}, OverlayRule::Subject, FillRule::NonZero);
    if (!region || sum != region->area2()) fail(__LINE__);
    check_simple(*region);
  }
  return 0;
}

// Differential fuzzing of the self-intersection sweep against a check of every edge pair,
// on small rings read from the input: mostly a tight grid (many touches and overlaps), and
// sometimes full 64-bit coordinates (saturation paths).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "kv-geom/polygon.hpp"
#include "kv-geom/selfcross.hpp"

namespace {

using kv_geom::Point;
using kv_geom::Segment;
using kv_geom::SegmentIntersection;

bool reportable(const std::vector<Point>& pts, std::size_t a, std::size_t b) {
  const std::size_t n = pts.size();
  const Segment sa{pts[a], pts[(a + 1) % n]}, sb{pts[b], pts[(b + 1) % n]};
  const auto k = Segment::intersection_kind(sa, sb);
  if (k == SegmentIntersection::Disjoint) return false;
  const bool adjacent = (a + 1) % n == b || (b + 1) % n == a;
  return !(adjacent && k != SegmentIntersection::Overlap && n >= 3 && sa.a != sa.b && sb.a != sb.b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool wide = (data[0] & 0x80) != 0;
  const std::size_t want = static_cast<std::size_t>(data[0] & 0x0f) + 1;
  std::size_t pos = 1;
  std::vector<Point> pts;
  while (pts.size() < want) {
    if (wide) {
      if (pos + 16 > size) break;
      std::int64_t x, y;
      std::memcpy(&x, data + pos, 8);
      std::memcpy(&y, data + pos + 8, 8);
      pos += 16;
      pts.push_back({x, y});
    } else {
      if (pos + 1 > size) break;
      pts.push_back({(data[pos] & 0x0f) - 8, (data[pos] >> 4) - 8});
      pos += 1;
    }
  }
  const kv_geom::Contour ring{pts};
  const auto got = ring.self_intersection();
  bool any = false;
  for (std::size_t a = 0; a < pts.size() && !any; ++a) {
    for (std::size_t b = a + 1; b < pts.size() && !any; ++b) any = reportable(pts, a, b);
  }
  if (got.has_value() != any) std::abort();
  if (got && (got->first >= got->second || !reportable(pts, got->first, got->second))) std::abort();
  if (ring.is_simple() && (any || pts.size() < 3 || ring.area2() == 0)) std::abort();

  // The cleaned form is a fixed point of cleaning.
  const kv_geom::Contour cleaned = ring.cleaned();
  if (cleaned.cleaned() != cleaned) std::abort();
  return 0;
}

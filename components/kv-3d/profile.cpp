#include "kv-3d/profile.hpp"

#include <cmath>

#include "kv-geom/boolean.hpp"

namespace kv_3d {
namespace {

constexpr double NM_PER_MM = 1'000'000.0;
constexpr kv_geom::Coord DRILL_TOLERANCE = 10'000;
constexpr kv_geom::Coord PLATING = 25'000;

Vec2 mm(kv_geom::Point p) {
  return {static_cast<double>(p.x) / NM_PER_MM, static_cast<double>(p.y) / NM_PER_MM};
}

std::string geometry(const kv_geom::GeomError& e) { return "The 3D board's geometry: " + e.fmt(); }

}  // namespace

kv_board::Stroke drill_stroke(const kv_board::BoardHole& hole) {
  if (hole.shape == kv_board::BoardHole::Shape::Slot) {
    if (hole.start != hole.end) return kv_board::Stroke::segment(hole.start, hole.end, hole.diameter);
    return kv_board::Stroke::dot(hole.start, hole.diameter);
  }
  return kv_board::Stroke::dot(hole.centre, hole.diameter);
}

std::expected<DrillRegions, std::string> drill_regions(
    const std::vector<kv_board::BoardHole>& drills) {
  std::vector<kv_geom::PolygonSet> full, finished;
  const kv_geom::ArcTolerance tol{DRILL_TOLERANCE, false};
  for (const auto& d : drills) {
    const auto stroke = drill_stroke(d);
    auto hole = stroke.outline(0, tol);
    if (!hole) return std::unexpected(hole.error());
    if (d.plated) {
      auto inner = stroke.outline(-PLATING, tol);
      if (!inner) return std::unexpected(inner.error());
      finished.push_back(std::move(*inner));
    } else {
      finished.push_back(*hole);
    }
    full.push_back(std::move(*hole));
  }
  DrillRegions out;
  auto a = kv_geom::union_rings(full);
  if (!a) return std::unexpected(geometry(a.error()));
  auto b = kv_geom::union_rings(finished);
  if (!b) return std::unexpected(geometry(b.error()));
  out.holes = std::move(*a);
  out.finished_holes = std::move(*b);
  return out;
}

std::expected<kv_geom::PolygonSet, std::string> board_region_without_holes(
    const kv_board::BuiltBoard& board) {
  auto drills = drill_regions(board.holes);
  if (!drills) return std::unexpected(drills.error());
  auto region = kv_geom::difference(board.area, drills->holes);
  if (!region) return std::unexpected(geometry(region.error()));
  return std::move(*region);
}

std::expected<ProfileLoop, std::string> board_profile_path(const kv_geom::Path& path) {
  auto elements = path.elements();
  if (!elements) return std::unexpected(geometry(elements.error()));
  ProfileLoop loop;
  auto push = [&](const ProfileSegment& s) {
    if (s.kind == SegmentKind::Straight && !loop.segments.empty()) {
      const auto& prev = loop.segments.back().start;
      if (std::hypot(s.start[0] - prev[0], s.start[1] - prev[1]) < 1e-9) return;
    }
    loop.segments.push_back(s);
  };
  for (const auto& element : *elements) {
    if (const auto* line = std::get_if<kv_geom::Segment>(&element)) {
      push({mm(line->a), {0, 0}, SegmentKind::Straight});
      continue;
    }
    const auto& arc = std::get<kv_geom::CircularArc>(element);
    const auto kind = arc.sweep >= 0 ? SegmentKind::CounterClockwise : SegmentKind::Clockwise;
    push({mm(arc.start), mm(arc.center), kind});
    if (std::abs(arc.sweep) >= 179.0) push({mm(arc.mid()), mm(arc.center), kind});
  }
  if (loop.segments.size() < 2)
    return std::unexpected("The board outline has too few corners to export.");
  return loop;
}

ProfileLoop circle_loop(Vec2 c, double r) {
  return ProfileLoop{{{{c[0] + r, c[1]}, c, SegmentKind::CounterClockwise},
                      {{c[0] - r, c[1]}, c, SegmentKind::CounterClockwise}}};
}

std::expected<std::optional<BoardProfile>, std::string> build_board_profile(
    const kv_board::BuiltBoard& board) {
  if (board.outline.paths.size() != 1) return std::optional<BoardProfile>{};
  auto outer = board_profile_path(board.outline.paths.front());
  if (!outer) return std::unexpected(outer.error());
  BoardProfile profile;
  profile.loops.push_back(std::move(*outer));
  const double outline_area = board.outline.polygons.area();
  double expected = outline_area;
  for (const auto& cut : board.cutouts) {
    if (cut.shape.paths.size() != 1) return std::optional<BoardProfile>{};
    auto loop = board_profile_path(cut.shape.paths.front());
    if (!loop) return std::unexpected(loop.error());
    profile.loops.push_back(std::move(*loop));
    expected -= cut.shape.polygons.area();
  }
  const kv_geom::ArcTolerance tol{DRILL_TOLERANCE, false};
  for (const auto& d : board.holes) {
    const double r = static_cast<double>(d.diameter) / 2'000'000.0;
    const bool slot = d.shape == kv_board::BoardHole::Shape::Slot;
    if (!slot || d.start == d.end) {
      profile.loops.push_back(circle_loop(mm(slot ? d.start : d.centre), r));
    } else {
      const Vec2 s = mm(d.start), e = mm(d.end);
      const double dx = e[0] - s[0], dy = e[1] - s[1];
      const double len = std::hypot(dx, dy);
      const Vec2 n{r * -dy / len, r * dx / len};
      profile.loops.push_back(ProfileLoop{{
          {{s[0] - n[0], s[1] - n[1]}, {0, 0}, SegmentKind::Straight},
          {{e[0] - n[0], e[1] - n[1]}, e, SegmentKind::CounterClockwise},
          {{e[0] + n[0], e[1] + n[1]}, {0, 0}, SegmentKind::Straight},
          {{s[0] + n[0], s[1] + n[1]}, s, SegmentKind::CounterClockwise},
      }});
    }
    auto hole = drill_stroke(d).outline(0, tol);
    if (!hole) return std::unexpected(hole.error());
    expected -= hole->area();
  }
  auto region = board_region_without_holes(board);
  if (!region) return std::unexpected(region.error());
  const double diff = std::abs(region->area() - expected);
  const double limit = std::max(outline_area, 1.0) * 0.001 + 1'000'000'000.0;
  if (!(diff <= limit)) return std::optional<BoardProfile>{};
  return std::optional<BoardProfile>{std::move(profile)};
}

std::vector<ProfileSegment> rounded_rect_segments(Vec2 c, Vec2 size, double radius) {
  const double w = size[0], h = size[1];
  const double r = std::min(radius, std::min(w, h) / 2);
  const double x0 = c[0] - w / 2, x1 = c[0] + w / 2, y0 = c[1] - h / 2, y1 = c[1] + h / 2;
  if (!(r > 1e-6)) {
    return {{{x0, y0}, {0, 0}, SegmentKind::Straight},
            {{x1, y0}, {0, 0}, SegmentKind::Straight},
            {{x1, y1}, {0, 0}, SegmentKind::Straight},
            {{x0, y1}, {0, 0}, SegmentKind::Straight}};
  }
  std::vector<ProfileSegment> out;
  auto side = [&](Vec2 a, Vec2 b) {
    if (std::hypot(b[0] - a[0], b[1] - a[1]) >= 1e-9) out.push_back({a, {0, 0}, SegmentKind::Straight});
  };
  auto corner = [&](Vec2 a, Vec2 centre) { out.push_back({a, centre, SegmentKind::CounterClockwise}); };
  side({x0 + r, y0}, {x1 - r, y0});
  corner({x1 - r, y0}, {x1 - r, y0 + r});
  side({x1, y0 + r}, {x1, y1 - r});
  corner({x1, y1 - r}, {x1 - r, y1 - r});
  side({x1 - r, y1}, {x0 + r, y1});
  corner({x0 + r, y1}, {x0 + r, y1 - r});
  side({x0, y1 - r}, {x0, y0 + r});
  corner({x0, y0 + r}, {x0 + r, y0 + r});
  return out;
}

double start_point_area(const std::vector<ProfileSegment>& segments) {
  double a = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& p = segments[i].start;
    const auto& q = segments[(i + 1) % segments.size()].start;
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a / 2;
}

namespace {
// The same closed loop run the other way: each edge keeps its arc, now turning the
// other way and starting at the old end.
std::vector<ProfileSegment> reversed_segments(const std::vector<ProfileSegment>& segs) {
  std::vector<ProfileSegment> out;
  const std::size_t n = segs.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = n - 1 - k;  // edge i runs from segs[i] to segs[i+1]
    ProfileSegment s;
    s.start = segs[(i + 1) % n].start;
    s.centre = segs[i].centre;
    s.kind = segs[i].kind == SegmentKind::Straight ? SegmentKind::Straight
             : segs[i].kind == SegmentKind::Clockwise ? SegmentKind::CounterClockwise
                                                      : SegmentKind::Clockwise;
    out.push_back(s);
  }
  return out;
}
}  // namespace

std::vector<ProfileLoop> one_ccw_loop(std::vector<ProfileSegment> segments) {
  if (start_point_area(segments) < 0) segments = reversed_segments(segments);
  return {ProfileLoop{std::move(segments)}};
}

std::vector<std::vector<ProfileLoop>> region_loops(const kv_geom::PolygonSet& set) {
  std::vector<std::vector<ProfileLoop>> out;
  auto ring_loop = [](const kv_geom::Contour& ring, bool ccw) {
    ProfileLoop loop;
    std::vector<kv_geom::Point> pts = ring.points;
    const auto a = kv_geom::ring_area2(pts);
    if ((ccw && a < 0) || (!ccw && a > 0)) std::reverse(pts.begin(), pts.end());
    for (const auto& p : pts) loop.segments.push_back({mm(p), {0, 0}, SegmentKind::Straight});
    return loop;
  };
  for (const auto& polygon : set.polygons) {
    std::vector<ProfileLoop> loops;
    loops.push_back(ring_loop(polygon.outer, true));
    for (const auto& hole : polygon.holes) loops.push_back(ring_loop(hole, false));
    out.push_back(std::move(loops));
  }
  return out;
}

}  // namespace kv_3d

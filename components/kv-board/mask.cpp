#include "kv-board/mask.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "kv-board/copper.hpp"
#include "kv-board/pad.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/offset.hpp"
#include "kv-geom/spatial.hpp"
#include "kv-geom/stroke.hpp"

namespace kv_board {

namespace {

constexpr std::uint8_t SILK_LAYER = 1;
constexpr std::uint8_t MASK_LAYER = 2;
// Silk must stay this far inside the board edge.
constexpr Coord EDGE_GAP = 200'000;
// Curves of silk ink and of grown blockers are made within this.
constexpr Coord SILK_ARC_ERROR = 5'000;
constexpr ArcTolerance INK_TOLERANCE{.max_error = SILK_ARC_ERROR, .outside = false};
constexpr ArcTolerance GROWN_TOLERANCE{.max_error = SILK_ARC_ERROR, .outside = true};
// The analytic cut keeps this much more than the clearance, so rounding the kept ends to
// whole nanometres never brings the ink back within the clearance.
constexpr double SPLIT_SLACK = 10.0;

bool part_placed(const BuiltBoard& board, const ArtOwner& owner) {
  return owner.kind != ArtOwner::Kind::Part ||
         (owner.index < board.parts.size() && board.parts[owner.index].placed);
}

bool waits_beside_board(const BuiltBoard& board, const ArtOwner& owner) {
  return !part_placed(board, owner);
}

Stroke line_or_dot(Point a, Point b, Coord width) {
  return a == b ? Stroke::dot(a, width) : Stroke::segment(a, b, width);
}

// The side's openings, then every hole (holes count on both sides).
std::vector<Stroke> silk_blockers(const BuiltBoard& board, const std::vector<MaskItem>& openings) {
  std::vector<Stroke> blockers;
  blockers.reserve(openings.size() + board.holes.size());
  for (const MaskItem& item : openings) blockers.push_back(item.stroke);
  for (const BoardHole& hole : board.holes) blockers.push_back(hole_stroke(hole));
  return blockers;
}

std::vector<std::pair<Rect, std::size_t>> stroke_entries(const std::vector<Stroke>& strokes) {
  std::vector<std::pair<Rect, std::size_t>> entries;
  entries.reserve(strokes.size());
  for (std::size_t i = 0; i < strokes.size(); ++i) entries.emplace_back(strokes[i].bounds(), i);
  return entries;
}

// What the silkscreen of one call is cut against, with the caches it keeps for that call.
class SilkClipper {
 public:
  SilkClipper(const BuiltBoard& board, const std::vector<MaskItem>& openings,
              kv_geom::PolygonIndex surround)
      : board_(board),
        surround_(std::move(surround)),
        blockers_(silk_blockers(board, openings)),
        tree_(stroke_entries(blockers_)),
        grown_(blockers_.size()),
        clearance_(board.recommended.silk_clearance),
        reach_(std::max<Coord>(clearance_, 0)) {}

  std::expected<void, std::string> clip(std::size_t index, std::vector<SilkPiece>& out) {
    const BoardGraphic& drawing = board_.drawings[index];
    if (waits_beside_board(board_, drawing.owner)) {
      out.push_back(SilkPiece{SilkPiece::Unchanged{index}});
      return {};
    }
    const std::vector<Stroke> strokes = drawing_strokes(drawing.shape, drawing.width);
    std::vector<std::size_t> conflicts;
    const I128 reach2 = I128{reach_} * reach_;
    for (const Stroke& stroke : strokes) {
      const Rect box = stroke.bounds();
      for (std::size_t b : tree_.query(box.inflate(reach_))) {
        if (box_gap2(box, blockers_[b].bounds()) > reach2) continue;
        if (Stroke::gap_cmp(blockers_[b], stroke, clearance_) == std::strong_ordering::less)
          conflicts.push_back(b);
      }
    }
    std::sort(conflicts.begin(), conflicts.end());
    conflicts.erase(std::unique(conflicts.begin(), conflicts.end()), conflicts.end());
    bool near_edge = false;
    for (const Stroke& stroke : strokes) {
      if (polygons_gap_cmp(surround_, stroke, EDGE_GAP) == std::strong_ordering::less) {
        near_edge = true;
        break;
      }
    }
    if (conflicts.empty() && !near_edge) {
      out.push_back(SilkPiece{SilkPiece::Unchanged{index}});
      return {};
    }
    if (!near_edge) {
      if (const auto* line = std::get_if<BoardGraphic::Line>(&drawing.shape)) {
        std::vector<Stroke> blocking;
        blocking.reserve(conflicts.size());
        for (std::size_t b : conflicts) blocking.push_back(blockers_[b]);
        auto pieces = split_silk_line(Segment{line->a, line->b}, drawing.width, blocking,
                                      board_.recommended.silk_clearance);
        if (pieces) {
          for (const Segment& s : *pieces) {
            BoardGraphic g = drawing;
            g.shape = BoardGraphic::Line{s.a, s.b};
            out.push_back(SilkPiece{SilkPiece::Clipped{index, std::move(g)}});
          }
          return {};
        }
      }
    }
    return clip_polygons(index, conflicts, near_edge, out);
  }

 private:
  std::expected<void, std::string> clip_polygons(std::size_t index,
                                                 const std::vector<std::size_t>& conflicts,
                                                 bool near_edge, std::vector<SilkPiece>& out) {
    const BoardGraphic& drawing = board_.drawings[index];
    auto ink = ink_of(drawing);
    if (!ink) return std::unexpected(std::move(ink.error()));
    PolygonSet left = std::move(*ink);
    if (!conflicts.empty()) {
      kv_geom::BooleanInput input;
      input.add_subject(left);
      for (std::size_t b : conflicts) {
        auto grown = grown_outline(b);
        if (!grown) return std::unexpected(std::move(grown.error()));
        input.add_clip(**grown);
      }
      auto cut = with_context(kv_geom::boolean_op_owned(input, kv_geom::BooleanOp::Difference,
                                                        kv_geom::FillRule::NonZero),
                              "Silkscreen");
      if (!cut) return std::unexpected(std::move(cut.error()));
      left = std::move(*cut);
    }
    if (near_edge && !left.empty()) {
      auto inner = inner_board();
      if (!inner) return std::unexpected(std::move(inner.error()));
      auto kept = with_context(kv_geom::intersection(left, **inner), "Silkscreen");
      if (!kept) return std::unexpected(std::move(kept.error()));
      left = std::move(*kept);
    }
    const Coord silk_width = board_.recommended.silk_width;
    if (silk_width >= 2) {
      const Coord shrink = (silk_width / 2) / 2;
      std::vector<Polygon> stays;
      for (Polygon& polygon : left.polygons) {
        auto shrunk = kv_geom::offset_polygon_simple(PolygonSet::from_polygon(polygon), -shrink,
                                                     INK_TOLERANCE);
        if (shrunk && shrunk->empty()) continue;
        stays.push_back(std::move(polygon));
      }
      left.polygons = std::move(stays);
    }
    if (left.empty()) return {};
    BoardGraphic g = drawing;
    g.shape = std::move(left);
    out.push_back(SilkPiece{SilkPiece::Clipped{index, std::move(g)}});
    return {};
  }

  std::expected<PolygonSet, std::string> ink_of(const BoardGraphic& drawing) const {
    if (const auto* polygons = std::get_if<PolygonSet>(&drawing.shape)) return *polygons;
    if (const auto* arc = std::get_if<kv_geom::CircularArc>(&drawing.shape))
      return with_context(kv_geom::stroke(*arc, drawing.width, INK_TOLERANCE), "Silkscreen");
    const auto& line = std::get<BoardGraphic::Line>(drawing.shape);
    auto ring = with_context(kv_geom::stroke(Segment{line.a, line.b}, drawing.width, INK_TOLERANCE),
                             "Silkscreen");
    if (!ring) return std::unexpected(std::move(ring.error()));
    return PolygonSet::from_contour(std::move(*ring));
  }

  std::expected<const PolygonSet*, std::string> grown_outline(std::size_t b) {
    if (!grown_[b]) {
      // One nanometre more than the clearance: the boolean rounds the points where ink
      // meets the grown outline to whole nanometres, which may otherwise bring them a
      // fraction of a nanometre inside the clearance.
      auto grown = blockers_[b].outline(kv_geom::sat_add(clearance_, 1), GROWN_TOLERANCE);
      if (!grown) return std::unexpected(std::move(grown.error()));
      grown_[b] = std::move(*grown);
    }
    return &*grown_[b];
  }

  std::expected<const PolygonSet*, std::string> inner_board() {
    if (!inner_) {
      auto inner =
          with_context(kv_geom::offset_polygon_simple(board_.area, -EDGE_GAP, INK_TOLERANCE),
                       "The board's edge");
      if (!inner) return std::unexpected(std::move(inner.error()));
      inner_ = std::move(*inner);
    }
    return &*inner_;
  }

  const BuiltBoard& board_;
  kv_geom::PolygonIndex surround_;
  std::vector<Stroke> blockers_;
  CopperTree tree_;
  std::vector<std::optional<PolygonSet>> grown_;
  std::optional<PolygonSet> inner_;
  Coord clearance_ = 0;
  Coord reach_ = 0;
};

bool on_silk(const BoardGraphic& g, std::uint8_t side) {
  return g.layer.kind == SILK_LAYER && g.layer.index == side;
}

// A drawing's box as the part filter sees it: a line's or arc's box grown by the full
// width, polygons' bounds as they are.
std::optional<Rect> graphic_box(const BoardGraphic& g) {
  if (const auto* line = std::get_if<BoardGraphic::Line>(&g.shape))
    return Rect::from_corners(line->a, line->b).inflate(g.width);
  if (const auto* arc = std::get_if<kv_geom::CircularArc>(&g.shape))
    return arc->bounds().inflate(g.width);
  return std::get<PolygonSet>(g.shape).bounds();
}

template <class Take>
std::expected<std::vector<SilkPiece>, std::string> clip_with(const BuiltBoard& board,
                                                             std::uint8_t side,
                                                             const std::vector<MaskItem>& openings,
                                                             Take&& take) {
  auto surround = board_surround(board.area);
  if (!surround) return std::unexpected(std::move(surround.error()));
  SilkClipper clipper(board, openings, std::move(*surround));
  std::vector<SilkPiece> out;
  for (std::size_t i = 0; i < board.drawings.size(); ++i) {
    if (!on_silk(board.drawings[i], side) || !take(board.drawings[i])) continue;
    if (auto r = clipper.clip(i, out); !r) return std::unexpected(std::move(r.error()));
  }
  return out;
}

// ---- split_silk_line ----

struct Interval {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool empty() const { return !(lo <= hi); }
  void hull(double a, double b) {
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
};

// The t range where c0 + c1·t lies in [lo, hi] (open ends excluded when strict).
void linear_range(double c0, double c1, double lo, double hi, double& t0, double& t1) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  if (c1 == 0) {
    if (c0 >= lo && c0 <= hi) {
      t0 = -INF;
      t1 = INF;
    } else {
      t0 = INF;
      t1 = -INF;
    }
    return;
  }
  double a = (lo - c0) / c1;
  double b = (hi - c0) / c1;
  if (a > b) std::swap(a, b);
  t0 = a;
  t1 = b;
}

struct Vec {
  double x = 0;
  double y = 0;
};

Vec rel(Point p, Point origin) {
  return {static_cast<double>(p.x) - static_cast<double>(origin.x),
          static_cast<double>(p.y) - static_cast<double>(origin.y)};
}

// Where a + t·d comes within m of the vertex p.
void vertex_range(Vec d, Vec p, double m, Interval& blocked) {
  const double A = d.x * d.x + d.y * d.y;
  const double B = -2.0 * (d.x * p.x + d.y * p.y);
  const double C = p.x * p.x + p.y * p.y - m * m;
  const double disc = B * B - 4.0 * A * C;
  if (!(disc > 0) || A == 0) return;
  const double root = std::sqrt(disc);
  blocked.hull((-B - root) / (2.0 * A), (-B + root) / (2.0 * A));
}

// Where a + t·d lies in the band of half-width m along the edge p → q, between its ends.
void edge_range(Vec d, Vec p, Vec q, double m, Interval& blocked) {
  const Vec e{q.x - p.x, q.y - p.y};
  const double len = std::hypot(e.x, e.y);
  if (!(len > 0)) return;
  const Vec u{e.x / len, e.y / len};
  const Vec n{-u.y, u.x};
  // Across: n·(t·d − p); along: u·(t·d − p).
  double a0 = 0, a1 = 0, b0 = 0, b1 = 0;
  linear_range(-(n.x * p.x + n.y * p.y), n.x * d.x + n.y * d.y, -m, m, a0, a1);
  linear_range(-(u.x * p.x + u.y * p.y), u.x * d.x + u.y * d.y, 0.0, len, b0, b1);
  const double lo = std::max(a0, b0);
  const double hi = std::min(a1, b1);
  if (lo <= hi) blocked.hull(lo, hi);
}

// Where a + t·d lies inside a counter-clockwise convex ring.
void inside_range(Vec d, const std::vector<Vec>& ring, Interval& blocked) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  double lo = -INF;
  double hi = INF;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Vec p = ring[i];
    const Vec q = ring[(i + 1) % ring.size()];
    const Vec e{q.x - p.x, q.y - p.y};
    // cross(e, t·d − p) >= 0 on the inner side.
    const double c0 = -(e.x * p.y - e.y * p.x);
    const double c1 = e.x * d.y - e.y * d.x;
    double t0 = 0, t1 = 0;
    linear_range(c0, c1, 0.0, INF, t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
  }
  if (lo <= hi) blocked.hull(lo, hi);
}

Point at_parameter(Point a, Point b, double t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  const double dx = static_cast<double>(b.x) - static_cast<double>(a.x);
  const double dy = static_cast<double>(b.y) - static_cast<double>(a.y);
  return {kv_geom::sat_add(a.x, kv_geom::round_to_coord(t * dx)),
          kv_geom::sat_add(a.y, kv_geom::round_to_coord(t * dy))};
}

}  // namespace

std::size_t SilkPiece::drawing() const {
  return std::visit([](const auto& p) { return p.drawing; }, piece);
}

std::vector<Stroke> drawing_strokes(const GraphicShape& shape, Coord width) {
  std::vector<Stroke> out;
  if (const auto* polygons = std::get_if<PolygonSet>(&shape)) {
    out.reserve(polygons->size());
    for (const Polygon& polygon : polygons->polygons) out.push_back(Stroke::polygon(polygon, 0));
  } else if (const auto* line = std::get_if<BoardGraphic::Line>(&shape)) {
    out.push_back(line_or_dot(line->a, line->b, width));
  } else {
    const auto& arc = std::get<kv_geom::CircularArc>(shape);
    const Coord pen = kv_geom::sat_add(width, COPPER_ARC_WIDENING);
    auto points = arc.flatten(COPPER_ARC_TOLERANCE);
    if (!points || points->size() < 2) {
      out.push_back(line_or_dot(arc.start, arc.end, pen));
    } else {
      for (std::size_t i = 1; i < points->size(); ++i)
        out.push_back(line_or_dot((*points)[i - 1], (*points)[i], pen));
    }
  }
  return out;
}

std::expected<std::vector<MaskItem>, std::string> mask_items(const BuiltBoard& board,
                                                             std::uint8_t side) {
  std::vector<MaskItem> items;
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    if (std::find(pad.mask.begin(), pad.mask.end(), side) == pad.mask.end()) continue;
    if (pad.part >= board.parts.size() || !board.parts[pad.part].placed) continue;
    const auto shape = pad.mask_shape();
    if (!shape) continue;
    auto stroke =
        pad_stroke(*shape, pad.rotation, pad.position, [&] { return board.pad_phrase(i); });
    if (!stroke) return std::unexpected(std::move(stroke.error()));
    items.push_back(MaskItem{{MaskSource::Kind::Pad, i}, pad.net, std::move(*stroke)});
  }
  for (std::size_t d = 0; d < board.drawings.size(); ++d) {
    const BoardGraphic& g = board.drawings[d];
    if (g.layer.kind != MASK_LAYER || g.layer.index != side || !part_placed(board, g.owner))
      continue;
    for (Stroke& s : drawing_strokes(g.shape, g.width))
      items.push_back(MaskItem{{MaskSource::Kind::Drawing, d}, std::nullopt, std::move(s)});
  }
  return items;
}

std::vector<const MaskItem*> mask_items_by_index(const std::vector<std::size_t>& positions,
                                                 const std::vector<MaskItem>& items) {
  std::vector<const MaskItem*> picked;
  picked.reserve(positions.size());
  for (std::size_t at : positions) {
    assert(at < items.size() && "positions come from the same item list");
    picked.push_back(&items[at]);
  }
  return picked;
}

std::expected<std::vector<SilkPiece>, std::string> clip_silkscreen(const BuiltBoard& board,
                                                                   std::uint8_t side) {
  auto openings = mask_items(board, side);
  if (!openings) return std::unexpected(std::move(openings.error()));
  return clip_with(board, side, *openings, [](const BoardGraphic&) { return true; });
}

std::expected<std::vector<SilkPiece>, std::string> clip_part_silkscreen(
    const BuiltBoard& board, std::uint8_t side, const std::vector<MaskItem>& openings,
    const std::map<std::size_t, Rect>& parts) {
  return clip_with(board, side, openings, [&](const BoardGraphic& g) {
    if (g.owner.kind != ArtOwner::Kind::Part || g.text) return false;
    const auto at = parts.find(g.owner.index);
    if (at == parts.end()) return false;
    const auto box = graphic_box(g);
    return box && boxes_meet(*box, at->second);
  });
}

std::optional<std::vector<Segment>> split_silk_line(const Segment& line, Coord width,
                                                    const std::vector<Stroke>& blockers,
                                                    Coord clearance) {
  const Point a = line.a;
  const Point b = line.b;
  const Vec d = rel(b, a);
  std::vector<std::pair<double, double>> intervals;
  for (const Stroke& blocker : blockers) {
    const I128 half = (I128{blocker.width} + width) / 2 + clearance;
    const double m = static_cast<double>(half) + SPLIT_SLACK;
    Interval blocked;
    if (const auto* p = std::get_if<Point>(&blocker.shape)) {
      vertex_range(d, rel(*p, a), m, blocked);
    } else if (const auto* s = std::get_if<Segment>(&blocker.shape)) {
      const Vec p0 = rel(s->a, a);
      const Vec p1 = rel(s->b, a);
      vertex_range(d, p0, m, blocked);
      vertex_range(d, p1, m, blocked);
      edge_range(d, p0, p1, m, blocked);
    } else {
      const auto& polygon = std::get<Polygon>(blocker.shape);
      if (!polygon.holes.empty()) return std::nullopt;
      const auto& pts = polygon.outer.points;
      const std::size_t n = pts.size();
      for (std::size_t i = 0; i < n && n >= 3; ++i) {
        if (kv_geom::cross(pts[i], pts[(i + 1) % n], pts[(i + 2) % n]) < 0) return std::nullopt;
      }
      std::vector<Vec> ring;
      ring.reserve(n);
      for (const Point& p : pts) ring.push_back(rel(p, a));
      for (std::size_t i = 0; i < n; ++i) {
        vertex_range(d, ring[i], m, blocked);
        edge_range(d, ring[i], ring[(i + 1) % n], m, blocked);
      }
      if (n >= 3) inside_range(d, ring, blocked);
    }
    if (blocked.empty() || !(blocked.hi > 0.0) || !(blocked.lo < 1.0)) continue;
    intervals.emplace_back(std::max(blocked.lo, 0.0), std::min(blocked.hi, 1.0));
  }
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::pair<double, double>> pieces;
  double cursor = 0.0;
  for (const auto& [start, end] : intervals) {
    if (start > cursor) pieces.emplace_back(cursor, start);
    cursor = std::max(cursor, end);
  }
  if (cursor < 1.0) pieces.emplace_back(cursor, 1.0);
  std::vector<Segment> out;
  for (const auto& [t0, t1] : pieces) {
    const Segment s{at_parameter(a, b, t0), at_parameter(a, b, t1)};
    const bool whole = s.a == a && s.b == b;
    const double length = std::hypot(static_cast<double>(s.b.x) - static_cast<double>(s.a.x),
                                     static_cast<double>(s.b.y) - static_cast<double>(s.a.y));
    if (whole || length >= static_cast<double>(width)) out.push_back(s);
  }
  return out;
}

double drawn_element_area_in(const DrawnElement& element, ArcTolerance tolerance,
                             const PolygonSet& region) {
  PolygonSet drawn;
  if (const auto* set = std::get_if<PolygonSet>(&element.shape)) {
    drawn = *set;
  } else if (const auto* line = std::get_if<DrawnElement::Line>(&element.shape)) {
    auto ring = kv_geom::stroke(line->segment, line->width, tolerance);
    if (!ring) return 0.0;
    drawn = PolygonSet::from_contour(std::move(*ring));
  } else {
    const auto& arc = std::get<DrawnElement::Arc>(element.shape);
    auto set = kv_geom::stroke(arc.arc, arc.width, tolerance);
    if (!set) return 0.0;
    drawn = std::move(*set);
  }
  auto common = kv_geom::intersection(drawn, region);
  if (!common) return 0.0;
  return common->area() / 1e12;
}

double drawn_overlap_area(const PolygonSet& region, const Rect& region_box, ArcTolerance tolerance,
                          const std::vector<DrawnElement>& elements) {
  double total = 0.0;
  for (const DrawnElement& element : elements) {
    std::optional<Rect> box;
    if (const auto* set = std::get_if<PolygonSet>(&element.shape)) {
      box = set->bounds();
    } else if (const auto* line = std::get_if<DrawnElement::Line>(&element.shape)) {
      box = Rect::from_corners(line->segment.a, line->segment.b).inflate(line->width);
    } else {
      const auto& arc = std::get<DrawnElement::Arc>(element.shape);
      box = arc.arc.bounds().inflate(arc.width);
    }
    if (!box || !boxes_meet(*box, region_box)) continue;
    total += drawn_element_area_in(element, tolerance, region);
  }
  return total;
}

}  // namespace kv_board

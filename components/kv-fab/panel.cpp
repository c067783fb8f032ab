#include "kv-fab/panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>

#include "kv-fab/text.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/fracture.hpp"

namespace kv_fab {

using kv_geom::GeomResult;
using kv_geom::PolygonSet;
using kv_geom::sat_add;
using kv_geom::sat_sub;

std::array<BoundsSide, 4> bounds_sides(const kv_geom::Rect& b) {
  return {BoundsSide{"left", b.min_x, -1, b.min_y, b.max_y, true},
          BoundsSide{"right", b.max_x, +1, b.min_y, b.max_y, true},
          BoundsSide{"bottom", b.min_y, -1, b.min_x, b.max_x, false},
          BoundsSide{"top", b.max_y, +1, b.min_x, b.max_x, false}};
}

kv_geom::Contour rectangle_contour(Coord x0, Coord y0, Coord x1, Coord y1) {
  return kv_geom::Contour{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

std::vector<kv_geom::Contour> rail_outlines(RailSides sides, Coord w, Coord h, Coord r) {
  switch (sides) {
    case RailSides::None:
      return {};
    case RailSides::TopBottom:
      return {rectangle_contour(0, 0, w, r), rectangle_contour(0, sat_sub(h, r), w, h)};
    case RailSides::LeftRight:
      return {rectangle_contour(0, 0, r, h), rectangle_contour(sat_sub(w, r), 0, w, h)};
    case RailSides::All:
      return {rectangle_contour(0, 0, w, h), rectangle_contour(r, r, sat_sub(w, r), sat_sub(h, r))};
  }
  return {};
}

std::pair<std::vector<Coord>, std::vector<Coord>> vscore_positions(
    const std::vector<kv_geom::Segment>& lines) {
  std::pair<std::vector<Coord>, std::vector<Coord>> out;
  for (const auto& s : lines) {
    if (s.a.x == s.b.x) {
      out.first.push_back(s.a.x);
    } else {
      out.second.push_back(s.a.y);
    }
  }
  for (auto* list : {&out.first, &out.second}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return out;
}

std::vector<std::pair<Coord, Coord>> edge_spans_on_line(
    const std::vector<kv_geom::PathElement>& pieces, bool vertical, Coord c) {
  std::vector<std::pair<Coord, Coord>> out;
  for (const auto& piece : pieces) {
    const auto* s = std::get_if<kv_geom::Segment>(&piece);
    if (!s) continue;
    if (vertical) {
      if (s->a.x == c && s->b.x == c)
        out.emplace_back(std::min(s->a.y, s->b.y), std::max(s->a.y, s->b.y));
    } else if (s->a.y == c && s->b.y == c) {
      out.emplace_back(std::min(s->a.x, s->b.x), std::max(s->a.x, s->b.x));
    }
  }
  return out;
}

std::vector<kv_geom::Segment> vscore_lines_shifted(const std::vector<kv_geom::Segment>& lines,
                                                   kv_geom::Point offset) {
  const auto neg = [](Coord v) {
    return v == std::numeric_limits<Coord>::min() ? std::numeric_limits<Coord>::max() : -v;
  };
  const kv_geom::Point back{neg(offset.x), neg(offset.y)};
  std::vector<kv_geom::Segment> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    kv_geom::Segment s{{sat_add(line.a.x, back.x), sat_add(line.a.y, back.y)},
                       {sat_add(line.b.x, back.x), sat_add(line.b.y, back.y)}};
    if (std::pair(s.b.x, s.b.y) < std::pair(s.a.x, s.a.y)) std::swap(s.a, s.b);
    out.push_back(s);
  }
  return out;
}

std::vector<std::optional<kv_geom::Rect>> polygon_set_bounds(
    const std::vector<kv_geom::PolygonSet>& sets) {
  std::vector<std::optional<kv_geom::Rect>> out;
  out.reserve(sets.size());
  for (const auto& set : sets) out.push_back(set.bounds());
  return out;
}

kv_geom::Path panel_rectangle(Coord width, Coord height) {
  kv_geom::Path p{{0, 0}, {}};
  p.line_to({width, 0}).line_to({width, height}).line_to({0, height}).line_to({0, 0});
  return p;
}

std::string one_decimal_mm(Coord nm) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(nm) / 1'000'000.0);
  return buffer;
}

namespace {

using Intervals = std::vector<std::pair<Coord, Coord>>;

// The straight pieces lying on the side's line, as merged intervals along it.
Intervals stretches(const BoundsSide& side, const std::vector<kv_geom::PathElement>& pieces) {
  return merge_intervals(edge_spans_on_line(pieces, side.vertical, side.line));
}

bool inside_one(const Intervals& list, Coord lo, Coord hi) {
  for (const auto& [a, b] : list)
    if (a <= lo && hi <= b) return true;
  return false;
}

PolygonSet band(const BoundsSide& side, Coord w) {
  const Coord a = sat_sub(side.line, w), b = sat_add(side.line, w);
  return PolygonSet::from_contour(side.vertical ? rectangle_contour(a, side.from, b, side.to)
                                                : rectangle_contour(side.from, a, side.to, b));
}

// Circles at the centres, each apart, with its box grown by a few nanometres: a point of
// their union (whose crossings are rounded to the grid) never lies outside the grown boxes.
struct Circles {
  std::vector<PolygonSet> sets;
  std::vector<kv_geom::Rect> boxes;
};

inline constexpr Coord BOX_SLACK = 16;

GeomResult<Circles> circles(const std::vector<Point>& centres, Coord radius) {
  Circles out;
  out.sets.reserve(centres.size());
  for (Point c : centres) {
    auto s = PolygonSet::circle(c, radius, {PANEL_ARC_ERROR, false});
    if (!s) return std::unexpected(s.error());
    // A circle too small to hold a point has no area to share: left out, so
    // each set stays beside its box.
    const auto b = s->bounds();
    if (!b) continue;
    out.boxes.push_back(b->inflate(BOX_SLACK));
    out.sets.push_back(std::move(*s));
  }
  return out;
}

// The grown boxes of the set's outer rings: what shares area with the set meets one.
std::vector<kv_geom::Rect> ring_boxes(const PolygonSet& set) {
  std::vector<kv_geom::Rect> out;
  out.reserve(set.polygons.size());
  for (const auto& p : set.polygons)
    if (const auto b = p.outer.bounds()) out.push_back(b->inflate(BOX_SLACK));
  return out;
}

// Whether two sets share some area.
GeomResult<bool> overlaps(const PolygonSet& a, const PolygonSet& b) {
  if (a.empty() || b.empty()) return false;
  const auto ba = a.bounds(), bb = b.bounds();
  if (!ba || !bb || ba->max_x <= bb->min_x || bb->max_x <= ba->min_x || ba->max_y <= bb->min_y ||
      bb->max_y <= ba->min_y)
    return false;
  auto common = kv_geom::intersection(a, b);
  if (!common) return std::unexpected(common.error());
  return common->area() > 0;
}

// Whether the circles' union shares area with the keep-out (whose ring boxes are given).
// The union shares area exactly when one of its circles does, so each circle whose box
// meets a ring's box is tested on its own and the union is never made: a tab of many
// small holes at their own diameter apart touches circle to circle along its whole
// length, and joining those cost minutes where the circles alone cost a moment.
GeomResult<bool> circles_overlap(const Circles& c, const PolygonSet& keepout,
                                 const std::vector<kv_geom::Rect>& keepout_boxes) {
  for (std::size_t i = 0; i < c.sets.size(); ++i) {
    const bool near =
        std::any_of(keepout_boxes.begin(), keepout_boxes.end(),
                    [&](const kv_geom::Rect& b) { return kv_geom::boxes_meet(c.boxes[i], b); });
    if (!near) continue;
    auto hit = overlaps(c.sets[i], keepout);
    if (!hit) return std::unexpected(hit.error());
    if (*hit) return true;
  }
  return false;
}

Point on_side(const BoundsSide& side, Coord along, Coord across) {
  return side.vertical ? Point{across, along} : Point{along, across};
}

}  // namespace

std::vector<Point> tab_holes(const BoundsSide& edge, const std::optional<BoundsSide>& facing,
                             const MouseBiteLayout& layout, Coord along) {
  std::vector<Point> out;
  const Coord o = layout.bite_offset;
  const Coord first = sat_sub(along, kv_geom::clamp_to_coord(
                                         kv_geom::I128{layout.holes_per_tab - 1} * layout.pitch / 2));
  const Coord across = edge.outward > 0 ? sat_add(edge.line, o) : sat_sub(edge.line, o);
  for (std::int64_t j = 0; j < layout.holes_per_tab; ++j) {
    const Coord at = kv_geom::clamp_to_coord(kv_geom::I128{first} + kv_geom::I128{j} * layout.pitch);
    out.push_back(on_side(edge, at, across));
    if (facing) {
      const Coord twin = edge.outward > 0 ? sat_sub(facing->line, o) : sat_add(facing->line, o);
      out.push_back(on_side(edge, at, twin));
    }
  }
  return out;
}

GeomResult<TabPlacement> place_tabs(const BoundsSide& edge, const std::optional<BoundsSide>& facing,
                                    const std::vector<kv_geom::PathElement>& pieces,
                                    const MouseBiteLayout& layout, const TabKeepouts& keepouts) {
  TabPlacement out;
  const Coord length = sat_sub(edge.to, edge.from);
  const auto n = static_cast<std::int64_t>(
      std::max(1.0, std::ceil(static_cast<double>(length) / static_cast<double>(TAB_EDGE_PER_TAB))));
  const Intervals own = stretches(edge, pieces);
  const Intervals other = facing ? stretches(*facing, pieces) : Intervals{};

  const Coord w = sat_add(keepouts.clearance, layout.hole);
  std::vector<PolygonSet> near_copper, near_solid;
  for (const BoundsSide* side : {&edge, facing ? &*facing : nullptr}) {
    if (!side) continue;
    const PolygonSet b = band(*side, w);
    auto c = kv_geom::intersection(b, keepouts.copper);
    if (!c) return std::unexpected(c.error());
    near_copper.push_back(std::move(*c));
    auto k = kv_geom::intersection(b, keepouts.solid);
    if (!k) return std::unexpected(k.error());
    near_solid.push_back(std::move(*k));
  }
  auto copper = kv_geom::union_rings(near_copper);
  if (!copper) return std::unexpected(copper.error());
  auto solid = kv_geom::union_rings(near_solid);
  if (!solid) return std::unexpected(solid.error());

  const Coord half = layout.half_tab;
  const auto fits = [&](Coord x) {
    const Coord lo = sat_sub(x, half), hi = sat_add(x, half);
    return edge.from <= lo && hi <= edge.to && inside_one(own, lo, hi) &&
           (!facing || inside_one(other, lo, hi));
  };
  const std::vector<kv_geom::Rect> solid_boxes = ring_boxes(*solid);
  const std::vector<kv_geom::Rect> copper_boxes = ring_boxes(*copper);
  const auto clear = [&](Coord x) -> GeomResult<bool> {
    const auto holes = tab_holes(edge, facing, layout, x);
    auto cut = circles(holes, layout.hole / 2);
    if (!cut) return std::unexpected(cut.error());
    auto hit = circles_overlap(*cut, *solid, solid_boxes);
    if (!hit) return std::unexpected(hit.error());
    if (*hit) return false;
    auto reach = circles(holes, sat_add(keepouts.clearance, layout.hole / 2));
    if (!reach) return std::unexpected(reach.error());
    auto near = circles_overlap(*reach, *copper, copper_boxes);
    if (!near) return std::unexpected(near.error());
    return !*near;
  };

  for (std::int64_t k = 0; k < n; ++k) {
    const Coord c = kv_geom::clamp_to_coord(
        kv_geom::I128{edge.from} + kv_geom::I128{2 * k + 1} * length / (2 * n));
    const Coord m = length / (2 * n);
    std::optional<Coord> fallback, found;
    for (Coord d = 0; d <= m && !found; d = sat_add(d, TAB_SLIDE_STEP)) {
      for (const Coord x : {sat_add(c, d), sat_sub(c, d)}) {
        if (!fits(x)) continue;
        if (!fallback) fallback = x;
        auto ok = clear(x);
        if (!ok) return std::unexpected(ok.error());
        if (*ok) {
          found = x;
          break;
        }
      }
      if (d == kv_geom::COORD_MAX) break;
    }
    if (found) {
      out.tabs.push_back(*found);
    } else if (fallback) {
      out.tabs.push_back(*fallback);
      out.warnings.push_back("The mouse bites of the tab on the board's " + std::string(edge.name) +
                             " edge, " + one_decimal_mm(sat_sub(*fallback, edge.from)) +
                             " mm along it, cut into the board's copper, a hole or a part "
                             "reaching past the edge: move what's there, or panelize with "
                             "V-scores.");
    } else {
      out.warnings.push_back("The board's " + std::string(edge.name) +
                             " edge has no straight stretch " +
                             one_decimal_mm(kv_geom::clamp_to_coord(kv_geom::I128{half} * 2)) +
                             " mm long near " + one_decimal_mm(sat_sub(c, edge.from)) +
                             " mm along it for a tab, so the board hangs by its other tabs there.");
    }
  }
  return out;
}

GeomResult<void> cut_pours_at_mouse_bites(std::vector<kv_board::ArtLayer>& layers,
                                          const std::vector<Point>& holes, Coord radius) {
  std::vector<PolygonSet> shapes;
  std::vector<kv_geom::Rect> boxes;
  shapes.reserve(holes.size());
  for (Point c : holes) {
    auto s = PolygonSet::circle(c, radius, {PANEL_ARC_ERROR, false});
    if (!s) return std::unexpected(s.error());
    boxes.push_back(s->bounds().value_or(kv_geom::Rect{c.x, c.y, c.x, c.y}));
    shapes.push_back(std::move(*s));
  }
  const auto meets = [](const kv_geom::Rect& a, const kv_geom::Rect& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
  };
  for (auto& layer : layers) {
    if (layer.layer.kind != 0) continue;
    std::vector<kv_board::ArtRegion> rebuilt;
    rebuilt.reserve(layer.regions.size());
    for (auto& region : layer.regions) {
      const auto box = region.contour.bounds();
      if (region.function != kv_board::ArtFunction::conductor() || region.contour.empty() || !box) {
        rebuilt.push_back(std::move(region));
        continue;
      }
      std::vector<PolygonSet> near;
      for (std::size_t i = 0; i < shapes.size(); ++i)
        if (meets(boxes[i], *box)) near.push_back(shapes[i]);
      if (near.empty()) {
        rebuilt.push_back(std::move(region));
        continue;
      }
      auto cut = kv_geom::union_rings(near);
      if (!cut) return std::unexpected(cut.error());
      auto own = kv_geom::simplify(PolygonSet::from_contour(region.contour),
                                   kv_geom::FillRule::NonZero);
      if (!own) return std::unexpected(own.error());
      auto hit = overlaps(*own, *cut);
      if (!hit) return std::unexpected(hit.error());
      if (!*hit) {
        rebuilt.push_back(std::move(region));
        continue;
      }
      auto rest = kv_geom::difference(*own, *cut);
      if (!rest) return std::unexpected(rest.error());
      auto rings = kv_geom::fracture_polygon(*rest);
      if (!rings) return std::unexpected(rings.error());
      for (auto& ring : *rings)
        rebuilt.push_back(kv_board::ArtRegion{std::move(ring), region.net, region.function});
    }
    layer.regions = std::move(rebuilt);
  }
  return {};
}

std::expected<void, FabError> check_fits_on_rails(Coord rail, Coord length, Coord size,
                                                  Coord inset, Coord corner,
                                                  std::string_view name) {
  const Coord half = size / 2;
  if (inset >= half && sat_add(corner, half) <= length && sat_add(inset, half) <= rail &&
      corner >= half)
    return {};
  const auto mm = [](Coord v) { return shortest_decimal(static_cast<double>(v) / 1'000'000.0); };
  return std::unexpected(FabError{FabError::Kind::Design,
                                  "The " + std::string(name) + " (" + mm(size) + " mm) don't fit on " +
                                      mm(rail) + " mm rails " + mm(inset) + " mm in and " +
                                      mm(corner) + " mm from the corners."});
}

std::expected<RailMarks, FabError> place_fiducials_and_tooling(const PanelSpec& spec, Coord W,
                                                               Coord H, Coord rail) {
  RailMarks out;
  if (spec.rails.sides == RailSides::None) {
    if (spec.fiducials || spec.tooling_holes)
      return std::unexpected(FabError{
          FabError::Kind::Design,
          "Fiducials and tooling holes go on the rails: give the panel rails, or leave them out."});
    return out;
  }
  const bool left_right = spec.rails.sides == RailSides::LeftRight;
  const Coord length = left_right ? H : W;
  Coord fiducial_size = 0;
  if (spec.fiducials) {
    const auto& f = *spec.fiducials;
    auto opening = check_length(f.opening, "fiducials' mask opening");
    if (!opening) return std::unexpected(opening.error());
    auto diameter = check_length(f.diameter, "fiducials' diameter");
    if (!diameter) return std::unexpected(diameter.error());
    auto inset = check_length(f.inset, "fiducials' inset");
    if (!inset) return std::unexpected(inset.error());
    auto corner = check_length(f.from_corner, "fiducials' distance from the corners");
    if (!corner) return std::unexpected(corner.error());
    fiducial_size = std::max(*opening, *diameter);
    if (auto r = check_fits_on_rails(rail, length, fiducial_size, *inset, *corner,
                                     "fiducials' mask openings");
        !r)
      return std::unexpected(r.error());
    const Coord I = *inset, C = *corner;
    if (left_right) {
      out.fiducials = {{W - I, C}, {W - I, H - C}, {I, C}};
    } else {
      out.fiducials = {{C, H - I}, {W - C, H - I}, {C, I}};
    }
  }
  Coord tooling_size = 0;
  if (spec.tooling_holes) {
    const auto& t = *spec.tooling_holes;
    auto diameter = check_length(t.diameter, "tooling holes' diameter");
    if (!diameter) return std::unexpected(diameter.error());
    auto inset = check_length(t.inset, "tooling holes' inset");
    if (!inset) return std::unexpected(inset.error());
    auto corner = check_length(t.from_corner, "tooling holes' distance from the corners");
    if (!corner) return std::unexpected(corner.error());
    tooling_size = *diameter;
    if (auto r = check_fits_on_rails(rail, length, tooling_size, *inset, *corner, "tooling holes");
        !r)
      return std::unexpected(r.error());
    const Coord I = *inset, C = *corner;
    if (left_right) {
      out.tooling_holes = {{I, C}, {I, H - C}, {W - I, C}, {W - I, H - C}};
    } else {
      out.tooling_holes = {{C, I}, {W - C, I}, {C, H - I}, {W - C, H - I}};
    }
  }
  const double apart = (static_cast<double>(fiducial_size) + static_cast<double>(tooling_size)) / 2;
  for (Point f : out.fiducials) {
    for (Point t : out.tooling_holes) {
      const double d = std::hypot(static_cast<double>(f.x) - static_cast<double>(t.x),
                                  static_cast<double>(f.y) - static_cast<double>(t.y));
      if (d < apart)
        return std::unexpected(FabError{FabError::Kind::Design,
                                        "The fiducials' openings and the tooling holes overlap on "
                                        "the rails: move them apart along the rails."});
    }
  }
  return out;
}

namespace {

kv_board::ArtFlash round_flash(Point at, Coord diameter, kv_board::ArtFunction function) {
  return kv_board::ArtFlash{kv_board::Aperture{kv_board::Aperture::Circle{diameter}}, std::nullopt,
                            std::nullopt, at, 0.0, function};
}

}  // namespace

std::expected<void, FabError> add_rail_marks(kv_board::Artwork& artwork, const PanelSpec& spec,
                                             const RailMarks& marks,
                                             const std::vector<Point>& mouse_bites,
                                             Coord mouse_bite_hole) {
  Coord opening = 0, dot = 0, tooling = 0;
  if (spec.fiducials) {
    auto o = check_length(spec.fiducials->opening, "fiducials' mask opening");
    if (!o) return std::unexpected(o.error());
    auto d = check_length(spec.fiducials->diameter, "fiducials' diameter");
    if (!d) return std::unexpected(d.error());
    opening = *o;
    dot = *d;
  }
  if (spec.tooling_holes) {
    auto d = check_length(spec.tooling_holes->diameter, "tooling holes' diameter");
    if (!d) return std::unexpected(d.error());
    tooling = *d;
  }
  const auto fiducial =
      kv_board::ArtFunction::of(kv_board::PadFunction{kv_board::PadFunction::Kind::FiducialPad, false});
  const auto no_copper =
      kv_board::ArtFunction::of(kv_board::PadFunction{kv_board::PadFunction::Kind::None, false});
  for (auto& layer : artwork.layers) {
    const bool mask = layer.layer.kind == 2;
    const bool outer = layer.layer.kind == 0 && (layer.layer.index == 0 || layer.layer.index == 3);
    if (!mask && !outer) continue;
    for (Point f : marks.fiducials)
      layer.flashes.push_back(round_flash(f, mask ? opening : dot, fiducial));
  }
  for (Point t : marks.tooling_holes) {
    kv_board::ArtDrill d;
    d.centre = t;
    d.diameter = tooling;
    d.plated = false;
    d.kind = 2;
    artwork.drills.push_back(std::move(d));
  }
  for (auto& layer : artwork.layers) {
    if (layer.layer.kind != 2) continue;
    for (Point b : mouse_bites)
      layer.flashes.push_back(round_flash(b, sat_add(mouse_bite_hole, MASK_OVER_HOLE), no_copper));
    for (Point t : marks.tooling_holes)
      layer.flashes.push_back(round_flash(t, sat_add(tooling, MASK_OVER_HOLE), no_copper));
  }
  return {};
}

std::uint64_t artwork_item_count(const kv_board::Artwork& artwork) {
  std::uint64_t n = artwork.drills.size() + artwork.profile.size();
  for (const auto& l : artwork.layers) n += l.flashes.size() + l.draws.size() + l.regions.size();
  return n;
}

std::expected<void, FabError> check_panel_items(std::uint64_t copies,
                                                const kv_board::Artwork& board) {
  const kv_geom::U128 items = kv_geom::U128{copies} * artwork_item_count(board);
  if (items <= PANEL_ITEM_LIMIT) return {};
  return std::unexpected(FabError{
      FabError::Kind::Design,
      "A panel of " + std::to_string(copies) + " boards would hold " +
          std::to_string(static_cast<std::uint64_t>(items)) +
          " drawn items, more than Korvane writes (" + std::to_string(PANEL_ITEM_LIMIT) +
          "): use fewer boards."});
}

std::expected<void, FabError> check_panel_size(std::uint32_t columns, std::uint32_t rows,
                                               Coord width, Coord height) {
  if (width <= kv_geom::COORD_LIMIT && height <= kv_geom::COORD_LIMIT) return {};
  const auto mm = [](Coord nm) { return format_decimal(static_cast<double>(nm) / 1e6, 6); };
  return std::unexpected(FabError{
      FabError::Kind::Design,
      "A panel of " + std::to_string(columns) + " x " + std::to_string(rows) +
          " boards would measure " + mm(width) + " x " + mm(height) +
          " mm, more than Korvane draws (" + mm(kv_geom::COORD_LIMIT) +
          " mm a side): use fewer boards."});
}

}  // namespace kv_fab

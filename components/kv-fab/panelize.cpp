#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <unordered_map>
#include <variant>

#include "kv-board/outline.hpp"
#include "kv-fab/areas.hpp"
#include "kv-fab/gerber_files.hpp"
#include "kv-fab/panel.hpp"
#include "kv-fab/text.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"

namespace kv_fab {

using kv_geom::GeomResult;
using kv_geom::PathElement;
using kv_geom::PolygonSet;
using kv_geom::Rect;
using kv_geom::Segment;
using kv_geom::sat_add;
using kv_geom::sat_sub;

namespace {

FabError design(std::string message) { return FabError{FabError::Kind::Design, std::move(message)}; }

bool rails_left_right(RailSides s) { return s == RailSides::LeftRight || s == RailSides::All; }
bool rails_top_bottom(RailSides s) { return s == RailSides::TopBottom || s == RailSides::All; }

Point moved(Point p, const PanelCopy& c) {
  return {sat_add(p.x, c.offset_x), sat_add(p.y, c.offset_y)};
}

std::optional<std::string> copy_net(const std::optional<std::string>& net, const PanelCopy& c,
                                    std::size_t copies) {
  if (!net || copies < 2) return net;
  return "Board_" + std::to_string(c.number) + "-" + *net;
}

std::optional<kv_board::PartPin> copy_pin(const std::optional<kv_board::PartPin>& pin,
                                          const PanelCopy& c, std::size_t copies) {
  if (!pin) return pin;
  return kv_board::PartPin{copy_name(pin->first, c, copies), pin->second};
}

struct PointHash {
  std::size_t operator()(Point p) const {
    const std::size_t h = std::hash<Coord>{}(p.x);
    return h ^ (std::hash<Coord>{}(p.y) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

Point piece_start(const PathElement& e) {
  if (const auto* s = std::get_if<Segment>(&e)) return s->a;
  return std::get<kv_geom::CircularArc>(e).start;
}
Point piece_end(const PathElement& e) {
  if (const auto* s = std::get_if<Segment>(&e)) return s->b;
  return std::get<kv_geom::CircularArc>(e).end;
}

std::string mm3(Coord v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(v) / 1'000'000.0);
  return buffer;
}

PathElement moved_piece(const PathElement& e, const PanelCopy& c) {
  if (const auto* s = std::get_if<Segment>(&e)) return Segment{moved(s->a, c), moved(s->b, c)};
  auto arc = std::get<kv_geom::CircularArc>(e);
  arc.center = moved(arc.center, c);
  arc.start = moved(arc.start, c);
  arc.end = moved(arc.end, c);
  return arc;
}

kv_geom::Path moved_path(const kv_geom::Path& path, const PanelCopy& c) {
  kv_geom::Transform t;
  t.offset = {c.offset_x, c.offset_y};
  return t.apply_path(path);
}

}  // namespace

std::vector<PanelGap> panel_gaps(std::uint32_t columns, std::uint32_t rows, RailSides rails) {
  std::vector<PanelGap> gaps;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      const std::size_t i = std::size_t{r} * columns + c;
      if (c + 1 < columns) {
        gaps.push_back({1, false, i, i + 1});
      } else if (rails_left_right(rails)) {
        gaps.push_back({1, true, i, std::nullopt});
      }
      if (c == 0 && rails_left_right(rails)) gaps.push_back({0, true, i, std::nullopt});
      if (r > 0) {
        gaps.push_back({3, false, i, i - columns});
      } else if (rails_top_bottom(rails)) {
        gaps.push_back({3, true, i, std::nullopt});
      }
      if (r + 1 == rows && rails_top_bottom(rails)) gaps.push_back({2, true, i, std::nullopt});
    }
  }
  return gaps;
}

void cut_edge(std::vector<PathElement>& pieces, bool vertical, Coord line, Coord start, Coord end) {
  std::vector<PathElement> out;
  out.reserve(pieces.size() + 2);
  const auto along = [&](Point p) { return vertical ? p.y : p.x; };
  const auto on = [&](Point p) { return (vertical ? p.x : p.y) == line; };
  const auto at = [&](Coord a) { return vertical ? Point{line, a} : Point{a, line}; };
  for (auto& piece : pieces) {
    const auto* s = std::get_if<Segment>(&piece);
    if (!s || !on(s->a) || !on(s->b)) {
      out.push_back(std::move(piece));
      continue;
    }
    const Coord lo = std::min(along(s->a), along(s->b)), hi = std::max(along(s->a), along(s->b));
    if (!(hi > start && lo < end)) {
      out.push_back(std::move(piece));
      continue;
    }
    std::vector<Segment> parts;
    if (lo < start) parts.push_back({at(lo), at(start)});
    if (hi > end) parts.push_back({at(end), at(hi)});
    if (along(s->a) > along(s->b)) {
      std::reverse(parts.begin(), parts.end());
      for (auto& p : parts) std::swap(p.a, p.b);
    }
    for (auto& p : parts) out.push_back(p);
  }
  pieces = std::move(out);
}

std::expected<std::vector<kv_geom::Path>, FabError> chain_outline(
    const std::vector<PathElement>& pieces) {
  std::unordered_map<Point, std::vector<std::size_t>, PointHash> touching;
  touching.reserve(pieces.size() * 2);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    touching[piece_start(pieces[i])].push_back(i);
    touching[piece_end(pieces[i])].push_back(i);
  }
  std::vector<bool> taken(pieces.size(), false);
  std::vector<kv_geom::Path> out;
  const auto append = [&](kv_geom::Path& path, std::size_t i, bool forward) {
    const auto& e = pieces[i];
    if (const auto* s = std::get_if<Segment>(&e)) {
      path.line_to(forward ? s->b : s->a);
    } else {
      const auto& arc = std::get<kv_geom::CircularArc>(e);
      path.arc_to(arc.center, forward ? arc.end : arc.start,
                  forward ? arc.sweep < 0 : arc.sweep > 0);
    }
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (taken[i]) continue;
    taken[i] = true;
    kv_geom::Path path{piece_start(pieces[i]), {}};
    append(path, i, true);
    Point current = piece_end(pieces[i]);
    while (current != path.start) {
      std::optional<std::size_t> next;
      for (std::size_t j : touching[current]) {
        if (!taken[j]) {
          next = j;
          break;
        }
      }
      if (!next) {
        return std::unexpected(design("The panel's outline doesn't close at (" + mm3(current.x) +
                                      ", " + mm3(current.y) + ") mm."));
      }
      taken[*next] = true;
      const bool forward = piece_start(pieces[*next]) == current;
      append(path, *next, forward);
      current = forward ? piece_end(pieces[*next]) : piece_start(pieces[*next]);
    }
    out.push_back(std::move(path));
  }
  return out;
}

bool is_rectangle(const std::vector<PathElement>& pieces, const std::array<BoundsSide, 4>& sides) {
  std::array<std::vector<std::pair<Coord, Coord>>, 4> cover;
  for (const auto& piece : pieces) {
    const auto* s = std::get_if<Segment>(&piece);
    if (!s) return false;
    bool placed = false;
    for (std::size_t k = 0; k < 4 && !placed; ++k) {
      const auto& side = sides[k];
      const Coord a = side.vertical ? s->a.x : s->a.y, b = side.vertical ? s->b.x : s->b.y;
      if (a != side.line || b != side.line) continue;
      const Coord p = side.vertical ? s->a.y : s->a.x, q = side.vertical ? s->b.y : s->b.x;
      cover[k].emplace_back(std::min(p, q), std::max(p, q));
      placed = true;
    }
    if (!placed) return false;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    bool whole = false;
    for (const auto& [a, b] : merge_intervals(cover[k]))
      if (a <= sides[k].from && b >= sides[k].to) whole = true;
    if (!whole) return false;
  }
  return true;
}

kv_board::ArtFlash copy_artwork_item(const kv_board::ArtFlash& item, const PanelCopy& copy,
                                     std::size_t copies) {
  kv_board::ArtFlash out = item;
  out.position = moved(item.position, copy);
  out.net = copy_net(item.net, copy, copies);
  out.pin = copy_pin(item.pin, copy, copies);
  return out;
}

kv_board::ArtDraw copy_artwork_item(const kv_board::ArtDraw& item, const PanelCopy& copy,
                                    std::size_t copies) {
  kv_board::ArtDraw out = item;
  if (auto* line = std::get_if<kv_board::TrackPiece::Line>(&out.piece.piece)) {
    line->a = moved(line->a, copy);
    line->b = moved(line->b, copy);
  } else {
    auto& arc = std::get<kv_geom::CircularArc>(out.piece.piece);
    arc.center = moved(arc.center, copy);
    arc.start = moved(arc.start, copy);
    arc.end = moved(arc.end, copy);
  }
  out.net = copy_net(item.net, copy, copies);
  return out;
}

kv_board::ArtRegion copy_artwork_item(const kv_board::ArtRegion& item, const PanelCopy& copy,
                                      std::size_t copies) {
  kv_board::ArtRegion out{{}, copy_net(item.net, copy, copies), item.function};
  out.contour.points.reserve(item.contour.points.size());
  for (Point p : item.contour.points) out.contour.points.push_back(moved(p, copy));
  return out;
}

kv_board::ArtDrill copy_artwork_item(const kv_board::ArtDrill& item, const PanelCopy& copy,
                                     std::size_t copies) {
  kv_board::ArtDrill out = item;
  out.centre = moved(item.centre, copy);
  out.start = moved(item.start, copy);
  out.end = moved(item.end, copy);
  out.net = copy_net(item.net, copy, copies);
  out.pin = copy_pin(item.pin, copy, copies);
  return out;
}

namespace {

kv_board::Artwork copy_artwork(const kv_board::Artwork& board, const std::vector<PanelCopy>& copies) {
  kv_board::Artwork out;
  const std::size_t n = copies.size();
  out.layers.reserve(board.layers.size());
  for (const auto& layer : board.layers) {
    kv_board::ArtLayer l{{}, {}, {}, layer.layer};
    l.flashes.reserve(layer.flashes.size() * n);
    l.draws.reserve(layer.draws.size() * n);
    l.regions.reserve(layer.regions.size() * n);
    for (const auto& c : copies) {
      for (const auto& f : layer.flashes) l.flashes.push_back(copy_artwork_item(f, c, n));
      for (const auto& d : layer.draws) l.draws.push_back(copy_artwork_item(d, c, n));
      for (const auto& r : layer.regions) l.regions.push_back(copy_artwork_item(r, c, n));
    }
    out.layers.push_back(std::move(l));
  }
  out.drills.reserve(board.drills.size() * n);
  for (const auto& c : copies)
    for (const auto& d : board.drills) out.drills.push_back(copy_artwork_item(d, c, n));
  return out;
}

kv_board::ArtDrill mechanical_hole(Point at, Coord diameter) {
  kv_board::ArtDrill d;
  d.centre = at;
  d.diameter = diameter;
  d.plated = false;
  d.kind = 2;
  return d;
}

std::vector<PathElement> rail_pieces(const std::vector<kv_geom::Contour>& rails) {
  std::vector<PathElement> out;
  for (const auto& ring : rails) {
    const auto& p = ring.points;
    for (std::size_t i = 0; i < p.size(); ++i) out.push_back(Segment{p[i], p[(i + 1) % p.size()]});
  }
  return out;
}

bool meets(const Rect& a, const Rect& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

// Tabs sit only on the sides of the board's box, and their holes reach at most `reach`
// either side of a side: the frame of those four bands, a little wider so that nothing
// cut at its border lies near a band.
std::vector<Rect> tab_frame(const std::array<BoundsSide, 4>& sides, Coord reach) {
  constexpr Coord SLACK = 1'000;
  const Coord w = sat_add(reach, SLACK);
  std::vector<Rect> out;
  for (const auto& side : sides) {
    const Coord a = sat_sub(side.line, w), b = sat_add(side.line, w);
    const Coord from = sat_sub(side.from, w), to = sat_add(side.to, w);
    out.push_back(side.vertical ? Rect{a, from, b, to} : Rect{from, a, to, b});
  }
  return out;
}

bool in_frame(const std::vector<Rect>& frame, const std::optional<Rect>& box) {
  return box && std::any_of(frame.begin(), frame.end(), [&](const Rect& f) { return meets(f, *box); });
}

// A box holding an item's area whatever the rounding of its outline, and a point surely
// inside that area's box when the item has one.
struct ItemReach {
  Rect outer;
  std::optional<Point> inner;
};

constexpr Coord REACH_SLACK = 8;

Rect around(Point p, double r) {
  const Coord k = kv_geom::clamp_to_coord(static_cast<kv_geom::I128>(std::ceil(r)) + REACH_SLACK);
  return Rect{sat_sub(p.x, k), sat_sub(p.y, k), sat_add(p.x, k), sat_add(p.y, k)};
}

ItemReach item_reach(const kv_board::ArtFlash& flash) {
  using A = kv_board::Aperture;
  return std::visit(
      [&](const auto& s) -> ItemReach {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, A::Circle>) {
          return {around(flash.position, s.diameter / 2.0),
                  s.diameter > 0 ? std::optional{flash.position} : std::nullopt};
        } else if constexpr (std::is_same_v<S, A::Polygon>) {
          double r = 0;
          for (Point p : s.points)
            r = std::max(r, std::hypot(static_cast<double>(p.x), static_cast<double>(p.y)));
          return {around(flash.position, r), std::nullopt};
        } else {
          // Rectangles and ovals, rounded or not, lie around their centre.
          const double r = std::hypot(static_cast<double>(s.width), static_cast<double>(s.height)) / 2;
          return {around(flash.position, r),
                  s.width > 0 && s.height > 0 ? std::optional{flash.position} : std::nullopt};
        }
      },
      flash.aperture.shape);
}

ItemReach item_reach(const kv_board::ArtDraw& draw) {
  const double half = static_cast<double>(draw.width) / 2;
  if (const auto* arc = std::get_if<kv_geom::CircularArc>(&draw.piece.piece)) {
    const double r = std::hypot(static_cast<double>(arc->start.x) - static_cast<double>(arc->center.x),
                                static_cast<double>(arc->start.y) - static_cast<double>(arc->center.y));
    return {around(arc->center, r + half), draw.width > 0 ? std::optional{arc->start} : std::nullopt};
  }
  const auto& line = std::get<kv_board::TrackPiece::Line>(draw.piece.piece);
  return {Rect::union_(around(line.a, half), around(line.b, half)),
          draw.width > 0 ? std::optional{line.a} : std::nullopt};
}

ItemReach item_reach(const kv_board::ArtRegion& region) {
  const auto box = region.contour.bounds();
  return {box.value_or(Rect{}), std::nullopt};
}

bool within(const Rect& inner, const Rect& box) {
  return inner.min_x <= box.min_x && inner.min_y <= box.min_y && box.max_x <= inner.max_x &&
         box.max_y <= inner.max_y;
}

// The board's copper: the box every copper layer's area covers, and, with a frame, the
// pieces (pours apart) that reach into it, ununited. An item is drawn out only when its
// reach can widen the box or meets the frame; a pour comes as its fill's own polygons
// while the layer still holds them.
struct BoardCopper {
  std::vector<PolygonSet> copper;  // flashes, draws and regions other than pours
  std::vector<PolygonSet> pours;
  std::vector<bool> whole_fill;    // per pour: a whole fill rather than one region
  std::optional<Rect> box;
};

std::expected<BoardCopper, FabError> board_copper(const kv_board::Artwork& board,
                                                  const std::vector<Rect>* frame) {
  BoardCopper out;
  const kv_geom::ArcTolerance tol{PANEL_ARC_ERROR, false};
  const auto cover = [&](const Rect& b) { out.box = out.box ? Rect::union_(*out.box, b) : b; };
  const auto reaches = [&](const Rect& b) { return frame && in_frame(*frame, b); };
  // Points surely inside the copper's box: what lies within their box can't widen it.
  std::optional<Rect> sure;
  const auto note = [&](const ItemReach& r) {
    if (r.inner) sure = sure ? Rect::union_(*sure, Rect{r.inner->x, r.inner->y, r.inner->x, r.inner->y})
                             : Rect{r.inner->x, r.inner->y, r.inner->x, r.inner->y};
  };
  // Each flash's and draw's reach, worked out once for both passes, layer by layer.
  std::vector<std::vector<ItemReach>> flash_reach(board.layers.size()), draw_reach(board.layers.size());
  for (std::size_t l = 0; l < board.layers.size(); ++l) {
    const auto& layer = board.layers[l];
    if (layer.layer.kind != 0) continue;
    flash_reach[l].reserve(layer.flashes.size());
    for (const auto& f : layer.flashes) note(flash_reach[l].emplace_back(item_reach(f)));
    draw_reach[l].reserve(layer.draws.size());
    for (const auto& d : layer.draws) note(draw_reach[l].emplace_back(item_reach(d)));
  }
  if (sure) cover(*sure);
  for (std::size_t l = 0; l < board.layers.size(); ++l) {
    const auto& layer = board.layers[l];
    if (layer.layer.kind != 0) continue;
    const std::string context = "The board's " + kv_board::art_layer_name(layer.layer) + " artwork";
    std::vector<bool> filled(layer.regions.size(), false);
    for (const auto& set : layer.region_sets) {
      if (!set.source) continue;
      const std::size_t end = set.first + set.source->rings.size();
      const PolygonSet* polygons = layer.region_polygons(set.first, end);
      if (!polygons) continue;
      bool pour = true;
      for (std::size_t k = set.first; k < end; ++k)
        pour = pour && layer.regions[k].function == kv_board::ArtFunction::conductor();
      if (!pour) continue;
      for (std::size_t k = set.first; k < end; ++k) filled[k] = true;
      const auto b = polygons->bounds();
      if (!b) continue;
      cover(*b);
      if (reaches(*b)) {
        out.pours.push_back(*polygons);
        out.whole_fill.push_back(true);
      }
    }
    const auto take = [&](const auto& item, const ItemReach& r,
                          bool pour) -> std::expected<void, FabError> {
      const bool widens = !sure || !within(*sure, r.outer);
      const bool near = reaches(r.outer);
      if (!widens && !near) return {};
      auto area = with_geometry_context(artwork_item_area(item, tol), context);
      if (!area) return std::unexpected(area.error());
      const auto b = area->bounds();
      if (!b) return {};
      cover(*b);
      if (!reaches(*b)) return {};
      (pour ? out.pours : out.copper).push_back(std::move(*area));
      if (pour) out.whole_fill.push_back(false);
      return {};
    };
    for (std::size_t k = 0; k < layer.flashes.size(); ++k)
      if (auto r = take(layer.flashes[k], flash_reach[l][k], false); !r)
        return std::unexpected(r.error());
    for (std::size_t k = 0; k < layer.draws.size(); ++k)
      if (auto r = take(layer.draws[k], draw_reach[l][k], false); !r)
        return std::unexpected(r.error());
    for (std::size_t k = 0; k < layer.regions.size(); ++k) {
      if (filled[k]) continue;
      const bool pour = layer.regions[k].function == kv_board::ArtFunction::conductor();
      if (auto r = take(layer.regions[k], item_reach(layer.regions[k]), pour); !r)
        return std::unexpected(r.error());
    }
  }
  return out;
}

struct MouseBiteInput {
  const kv_board::Artwork& board;
  const PanelSpec& spec;
  const MouseBites& bites;
  const std::vector<PathElement>& outer;
  const std::vector<kv_geom::Path>& inner;
  const std::vector<PanelCopy>& copies;
  const BoardCopper& copper;
  const std::vector<Rect>& overhangs;
  const std::array<BoundsSide, 4>& sides;
  const std::vector<PanelGap>& gaps;
  Coord clearance;
  Coord gap;
  Coord rail;
  Coord width;
  Coord height;
  bool draw;  // the copies' artwork is there: cut its pours around the holes
};

std::expected<void, FabError> mouse_bite_branch(const MouseBiteInput& in, Panel& panel) {
  auto layout = mouse_bite_layout(in.bites);
  if (!layout) return std::unexpected(layout.error());
  // Keep-outs: only what reaches the bands where tabs can go (the copper comes so), and
  // a whole fill only where it lies in them.
  const auto frame = tab_frame(in.sides, sat_add(in.clearance, layout->hole));
  std::vector<PolygonSet> frame_sets;
  for (const Rect& f : frame) frame_sets.push_back(PolygonSet::from_contour(
      rectangle_contour(f.min_x, f.min_y, f.max_x, f.max_y)));
  auto frame_area = with_geometry_context(kv_geom::union_rings(frame_sets), "The board's copper");
  if (!frame_area) return std::unexpected(frame_area.error());
  std::vector<PolygonSet> solid;
  for (std::size_t i = 0; i < in.copper.pours.size(); ++i) {
    const auto& pour = in.copper.pours[i];
    if (!in.copper.whole_fill[i]) {
      solid.push_back(pour);
      continue;
    }
    auto clipped = with_geometry_context(kv_geom::intersection(pour, *frame_area), "The board's copper");
    if (!clipped) return std::unexpected(clipped.error());
    solid.push_back(std::move(*clipped));
  }
  std::vector<kv_board::ArtDrill> near_holes;
  for (const auto& d : in.board.drills) {
    const Coord r = d.diameter / 2 + 1;
    const Coord x0 = std::min({d.centre.x, d.start.x, d.end.x}), x1 = std::max({d.centre.x, d.start.x, d.end.x});
    const Coord y0 = std::min({d.centre.y, d.start.y, d.end.y}), y1 = std::max({d.centre.y, d.start.y, d.end.y});
    if (in_frame(frame, Rect{sat_sub(x0, r), sat_sub(y0, r), sat_add(x1, r), sat_add(y1, r)}))
      near_holes.push_back(d);
  }
  for (const bool plated : {true, false}) {
    auto holes = drill_outline(near_holes, plated, PANEL_ARC_ERROR, false);
    if (!holes) return std::unexpected(design(holes.error()));
    solid.push_back(std::move(*holes));
  }
  for (const Rect& r : in.overhangs) {
    auto box = PolygonSet::rect(kv_geom::CenteredRect::from_corners({r.min_x, r.min_y},
                                                                    {r.max_x, r.max_y}));
    if (!box) return std::unexpected(context_failure("A part past the board's edge", box.error().fmt()));
    if (in_frame(frame, r)) solid.push_back(std::move(*box));
  }
  TabKeepouts keepouts;
  auto copper = with_geometry_context(kv_geom::union_rings(in.copper.copper), "The board's copper");
  if (!copper) return std::unexpected(copper.error());
  auto solid_union = with_geometry_context(kv_geom::union_rings(solid), "The board's copper");
  if (!solid_union) return std::unexpected(solid_union.error());
  keepouts.copper = std::move(*copper);
  keepouts.solid = std::move(*solid_union);
  keepouts.clearance = in.clearance;

  // Tab positions, once per (edge, to a rail).
  static constexpr std::uint8_t OPPOSITE[4] = {1, 0, 3, 2};
  std::map<std::pair<std::uint8_t, bool>, std::vector<Coord>> tabs_of;
  for (const auto& g : in.gaps) {
    const auto key = std::pair{g.edge, g.to_rail};
    if (tabs_of.contains(key)) continue;
    std::optional<BoundsSide> facing;
    if (!g.to_rail) facing = in.sides[OPPOSITE[g.edge]];
    auto placed = place_tabs(in.sides[g.edge], facing, in.outer, *layout, keepouts);
    if (!placed) return std::unexpected(design(placed.error().fmt()));
    for (auto& w : placed->warnings) panel.warnings.push_back(std::move(w));
    tabs_of[key] = std::move(placed->tabs);
  }

  // Pieces: the copies' outer edges, then the rails' edges.
  std::vector<PathElement> pieces;
  pieces.reserve(in.outer.size() * in.copies.size() + 8);
  for (const auto& c : in.copies)
    for (const auto& e : in.outer) pieces.push_back(moved_piece(e, c));
  for (auto& e : rail_pieces(rail_outlines(in.spec.rails.sides, in.width, in.height, in.rail)))
    pieces.push_back(std::move(e));

  std::vector<std::uint64_t> held(in.copies.size(), 0);
  for (const auto& g : in.gaps) {
    const auto& side = in.sides[g.edge];
    const auto& copy = in.copies[g.board];
    const Coord along = side.vertical ? copy.offset_y : copy.offset_x;
    const Coord across = side.vertical ? copy.offset_x : copy.offset_y;
    const Coord near = sat_add(side.line, across);
    const Coord far = side.outward > 0 ? sat_add(near, in.gap) : sat_sub(near, in.gap);
    const Coord o = layout->bite_offset;
    const Coord near_row = side.outward > 0 ? sat_add(near, o) : sat_sub(near, o);
    const Coord far_row = side.outward > 0 ? sat_sub(far, o) : sat_add(far, o);
    const auto at = [&](Coord across_at, Coord along_at) {
      return side.vertical ? Point{across_at, along_at} : Point{along_at, across_at};
    };
    const auto& tabs = tabs_of[{g.edge, g.to_rail}];
    for (const Coord p : tabs) {
      const Coord centre = sat_add(p, along);
      const Coord start = sat_sub(centre, layout->half_tab), end = sat_add(centre, layout->half_tab);
      cut_edge(pieces, side.vertical, near, start, end);
      cut_edge(pieces, side.vertical, far, start, end);
      pieces.push_back(Segment{at(near, start), at(far, start)});
      pieces.push_back(Segment{at(near, end), at(far, end)});
      const Point a = at(near, start), b = at(far, end);
      panel.tabs.push_back(Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                std::max(a.y, b.y)});
      const Coord first = sat_sub(centre, kv_geom::clamp_to_coord(
                                              kv_geom::I128{layout->holes_per_tab - 1} *
                                              layout->pitch / 2));
      for (std::int64_t k = 0; k < layout->holes_per_tab; ++k) {
        const Coord h = kv_geom::clamp_to_coord(kv_geom::I128{first} + kv_geom::I128{k} * layout->pitch);
        panel.mouse_bites.push_back(at(near_row, h));
        if (!g.to_rail) panel.mouse_bites.push_back(at(far_row, h));
      }
    }
    held[g.board] += tabs.size();
    if (g.neighbour) held[*g.neighbour] += tabs.size();
  }

  const std::size_t parts = in.copies.size() + (in.spec.rails.sides != RailSides::None ? 1 : 0);
  if (parts >= 2) {
    std::vector<std::string> single;
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (held[i] == 0)
        return std::unexpected(design("Board " + std::to_string(in.copies[i].number) +
                                      " has no edge a tab can hold it by: give its edges "
                                      "straight stretches clear of copper, or panelize it with "
                                      "V-scores."));
      if (held[i] == 1) single.push_back(std::to_string(in.copies[i].number));
    }
    if (!single.empty()) {
      const bool one = single.size() == 1;
      panel.warnings.push_back(std::string(one ? "Board " : "Boards ") + join_with_and(single) +
                               (one ? " is" : " are each") +
                               " held by one tab, and fabs ask for at least two a board (JLCPCB: "
                               "two sets of mouse bites, more every 50 to 60 mm): add rails, or "
                               "boards around " +
                               (one ? "it." : "them."));
    }
  }

  auto outline = chain_outline(pieces);
  if (!outline) return std::unexpected(outline.error());
  panel.artwork.profile = std::move(*outline);
  for (const auto& c : in.copies)
    for (const auto& path : in.inner) panel.artwork.profile.push_back(moved_path(path, c));

  if (in.draw && in.clearance >= 1) {
    auto cut = cut_pours_at_mouse_bites(panel.artwork.layers, panel.mouse_bites,
                                        sat_add(in.clearance, layout->hole / 2));
    if (!cut)
      return std::unexpected(context_failure("The pours around the mouse bites", cut.error().fmt()));
  }
  panel.artwork.drills.reserve(panel.artwork.drills.size() + panel.mouse_bites.size());
  for (Point b : panel.mouse_bites) panel.artwork.drills.push_back(mechanical_hole(b, layout->hole));
  return {};
}

}  // namespace

namespace {

std::expected<Panel, FabError> panelize_drawn(const kv_board::Artwork& board, const PanelSpec& spec,
                                              const std::vector<Rect>& overhangs,
                                              Coord hole_clearance, bool draw) {
  if (spec.columns < 1 || spec.columns > 100 || spec.rows < 1 || spec.rows > 100)
    return std::unexpected(design("A panel holds 1 to 100 columns and rows of boards, not " +
                                  std::to_string(spec.columns) + " x " + std::to_string(spec.rows) +
                                  "."));
  if (board.profile.empty())
    return std::unexpected(design("The board has no outline: give it one before panelizing it."));
  std::optional<Rect> bounds;
  std::vector<Rect> path_boxes;
  for (const auto& path : board.profile) {
    auto b = with_geometry_context(path.bounds(), "The board's outline");
    if (!b) return std::unexpected(b.error());
    path_boxes.push_back(*b);
    bounds = bounds ? Rect::union_(*bounds, *b) : *b;
  }
  const Coord w = sat_sub(bounds->max_x, bounds->min_x), h = sat_sub(bounds->max_y, bounds->min_y);

  const bool vscore = std::holds_alternative<VScore>(spec.separation);
  Coord gap = 0;
  if (vscore) {
    if (spec.spacing != 0) return std::unexpected(design("V-scored boards touch: set the spacing to 0."));
  } else {
    auto g = check_length(spec.spacing, "spacing");
    if (!g) return std::unexpected(g.error());
    if (*g == 0)
      return std::unexpected(design("Mouse-bite tabs bridge a routed gap: give the boards a "
                                    "spacing (JLCPCB asks for 1.6 or 2 mm)."));
    gap = *g;
  }
  Coord rail = 0, band = 0;
  if (spec.rails.sides != RailSides::None) {
    auto r = check_length(spec.rails.width, "rail width");
    if (!r) return std::unexpected(r.error());
    if (*r == 0) return std::unexpected(design("The rails need a width."));
    rail = *r;
    band = sat_add(rail, gap);
  }
  const Coord left = rails_left_right(spec.rails.sides) ? band : 0;
  const Coord bottom = rails_top_bottom(spec.rails.sides) ? band : 0;
  const auto span = [](Coord edge, std::uint32_t n, Coord size, Coord g) {
    return kv_geom::clamp_to_coord(kv_geom::I128{2} * edge + kv_geom::I128{n} * size +
                                   kv_geom::I128{n - 1} * g);
  };
  const Coord W = span(left, spec.columns, w, gap), H = span(bottom, spec.rows, h, gap);

  std::vector<PanelCopy> copies;
  copies.reserve(std::size_t{spec.columns} * spec.rows);
  for (std::uint32_t r = 0; r < spec.rows; ++r) {
    for (std::uint32_t c = 0; c < spec.columns; ++c) {
      PanelCopy copy;
      copy.offset_x = kv_geom::clamp_to_coord(kv_geom::I128{left} +
                                              kv_geom::I128{c} * (kv_geom::I128{w} + gap) -
                                              bounds->min_x);
      copy.offset_y = kv_geom::clamp_to_coord(
          kv_geom::I128{bottom} + kv_geom::I128{spec.rows - 1 - r} * (kv_geom::I128{h} + gap) -
          bounds->min_y);
      copy.number = r * spec.columns + c + 1;
      copy.column = c + 1;
      copy.row = r + 1;
      copies.push_back(copy);
    }
  }
  // Too many items end the program; refuse before copying anything.
  if (auto ok = check_panel_items(copies.size(), board); !ok) return std::unexpected(ok.error());
  if (auto ok = check_panel_size(spec.columns, spec.rows, W, H); !ok)
    return std::unexpected(ok.error());

  Panel panel;
  panel.spec = spec;
  panel.copies = copies;
  if (draw) panel.artwork = copy_artwork(board, copies);
  panel.size = {static_cast<double>(W) / 1'000'000.0, static_cast<double>(H) / 1'000'000.0};
  panel.board_bounds = *bounds;

  std::vector<PathElement> outer;
  std::vector<kv_geom::Path> inner;
  for (std::size_t i = 0; i < board.profile.size(); ++i) {
    const Rect& b = path_boxes[i];
    if (b.min_x == bounds->min_x || b.min_y == bounds->min_y || b.max_x == bounds->max_x ||
        b.max_y == bounds->max_y) {
      auto elements = with_geometry_context(board.profile[i].elements(), "The board's outline");
      if (!elements) return std::unexpected(elements.error());
      for (auto& e : *elements) outer.push_back(std::move(e));
    } else {
      inner.push_back(board.profile[i]);
    }
  }

  // The mouse bites' reach along the edges, when their layout holds; a layout that doesn't
  // is refused where the tabs are placed.
  std::optional<std::vector<Rect>> frame;
  if (const auto* bites = std::get_if<MouseBites>(&spec.separation))
    if (auto layout = mouse_bite_layout(*bites))
      frame = tab_frame(bounds_sides(*bounds), sat_add(hole_clearance, layout->hole));
  auto copper = board_copper(board, frame ? &*frame : nullptr);
  if (!copper) return std::unexpected(copper.error());
  const std::optional<Rect>& copper_box = copper->box;
  if (copper_box) {
    panel.copper_margins = {static_cast<double>(copper_box->min_x - bounds->min_x) / 1e6,
                            static_cast<double>(bounds->max_x - copper_box->max_x) / 1e6,
                            static_cast<double>(copper_box->min_y - bounds->min_y) / 1e6,
                            static_cast<double>(bounds->max_y - copper_box->max_y) / 1e6};
  } else {
    const double m = static_cast<double>(std::max(w, h)) / 1e6;
    panel.copper_margins = {m, m, m, m};
  }

  const auto sides = bounds_sides(*bounds);
  const auto gaps = panel_gaps(spec.columns, spec.rows, spec.rails.sides);
  if (vscore) {
    if (!is_rectangle(outer, sides))
      return std::unexpected(design(
          "V-scoring cuts straight lines across the panel, so the board must be a rectangle, and "
          "this one isn't (rounded corners or another shape): use mouse bites, or make its "
          "outline a rectangle."));
    const auto vertical = [&](Coord x) { panel.vscores.push_back(Segment{{x, 0}, {x, H}}); };
    const auto horizontal = [&](Coord y) { panel.vscores.push_back(Segment{{0, y}, {W, y}}); };
    const auto at = [](Coord start, std::uint32_t k, Coord size) {
      return kv_geom::clamp_to_coord(kv_geom::I128{start} + kv_geom::I128{k} * size);
    };
    if (rails_left_right(spec.rails.sides)) vertical(left);
    for (std::uint32_t k = 1; k < spec.columns; ++k) vertical(at(left, k, w));
    if (rails_left_right(spec.rails.sides)) vertical(at(left, spec.columns, w));
    if (rails_top_bottom(spec.rails.sides)) horizontal(bottom);
    for (std::uint32_t k = 1; k < spec.rows; ++k) horizontal(at(bottom, k, h));
    if (rails_top_bottom(spec.rails.sides)) horizontal(at(bottom, spec.rows, h));
    panel.artwork.profile.push_back(panel_rectangle(W, H));
    for (const auto& c : copies)
      for (const auto& path : inner) panel.artwork.profile.push_back(moved_path(path, c));
  } else {
    const MouseBiteInput in{board,  spec,    std::get<MouseBites>(spec.separation),
                            outer,  inner,   copies,
                            *copper, overhangs, sides,
                            gaps,   hole_clearance, gap,
                            rail,   W,       H,
                            draw};
    if (auto r = mouse_bite_branch(in, panel); !r) return std::unexpected(r.error());
  }

  auto marks = place_fiducials_and_tooling(spec, W, H, rail);
  if (!marks) return std::unexpected(marks.error());
  const Coord bite_hole =
      vscore ? 0 : check_length(std::get<MouseBites>(spec.separation).hole, "mouse-bite holes").value_or(0);
  if (auto r = add_rail_marks(panel.artwork, spec, *marks, panel.mouse_bites, bite_hole); !r)
    return std::unexpected(r.error());
  panel.fiducials = marks->fiducials;
  panel.tooling_holes = marks->tooling_holes;
  return panel;
}

}  // namespace

std::expected<Panel, FabError> panelize(const kv_board::Artwork& board, const PanelSpec& spec,
                                        const std::vector<Rect>& overhangs, Coord hole_clearance) {
  return panelize_drawn(board, spec, overhangs, hole_clearance, true);
}

std::expected<Panel, FabError> panelize_undrawn(const kv_board::Artwork& board,
                                                const PanelSpec& spec,
                                                const std::vector<Rect>& overhangs,
                                                Coord hole_clearance) {
  return panelize_drawn(board, spec, overhangs, hole_clearance, false);
}

std::vector<Rect> overhanging_part_bounds(const kv_board::BuiltBoard& board) {
  std::vector<Rect> out;
  const auto box = kv_board::board_outline_bounds(board.outline);
  if (!box) return out;
  for (const auto& part : board.parts) {
    if (!part.placed || part.courtyard.empty()) continue;
    const auto b = kv_geom::points_bounds(part.courtyard);
    if (!b) continue;
    const bool inside = b->min_x >= box->min_x && b->min_y >= box->min_y &&
                        b->max_x <= box->max_x && b->max_y <= box->max_y;
    if (!inside) out.push_back(*b);
  }
  return out;
}

std::expected<Panel, FabError> lay_out_panel(const kv_board::BuiltBoard& board,
                                             std::span<const kv_board::ZoneFill> fills,
                                             const PanelSpec& spec) {
  auto art = artwork_failure(kv_board::build_artwork(board, fills));
  if (!art) return std::unexpected(art.error());
  const auto overhangs = overhanging_part_bounds(board);
  // The rule is held in whole nanometres already; the same range as every panel length.
  const Coord clearance = board.minimum.hole_clearance;
  if (clearance < 0 || clearance > 10'000'000'000)
    return std::unexpected(design("The panel's hole clearance must be a length from 0 to 10 m, not " +
                                  shortest_decimal(static_cast<double>(clearance) / 1e6) + " mm."));
  return panelize(*art, spec, overhangs, clearance);
}

}  // namespace kv_fab

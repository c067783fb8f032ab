// Via stitching: the board poured afresh with islands kept (a stitching via is what joins
// an island to the rest of its net), then a grid of points each covered by the net's
// copper on every layer that carries it and clear of everything else.
#include <algorithm>

#include "kv-board/copper.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/outline.hpp"
#include "kv-board/units.hpp"
#include "kv-geom/offset.hpp"
#include "kv-model/text.hpp"

namespace kv_board {

namespace {

Coord hole_spacing(const BuiltBoard& board) {
  return std::max(board.recommended.hole_to_hole, board.recommended.via_to_via);
}

// Whether a copper item of the layer comes too near the via: pads (any net) by the
// clearance, vias (any net) by the hole spacing, other copper of another net by the
// clearance; the via's own net's tracks and drawings may touch it.
bool via_site_blocked(const BuiltBoard& board, const Stroke& via, std::size_t net, Coord spacing,
                      CopperCode layer, const Rect& search) {
  for (std::size_t i : board.copper_on(layer, search)) {
    const CopperItem& item = board.copper[i];
    Coord gap = board.recommended.clearance;
    if (item.source.kind == CopperSource::Kind::Via) {
      gap = spacing;
    } else if (item.source.kind != CopperSource::Kind::Pad && item.net && *item.net == net) {
      continue;
    }
    if (Stroke::gap_cmp(item.stroke, via, gap) == std::strong_ordering::less) return true;
  }
  return false;
}

}  // namespace

bool stitch_via_clear(const BuiltBoard& board, std::size_t net, Coord x, Coord y, Coord diameter,
                      Coord drill) {
  const Coord spacing = hole_spacing(board);
  const Point at{x, y};
  const Stroke via = Stroke::dot(at, diameter);
  const Stroke hole = Stroke::dot(at, drill);
  const Rect search =
      Rect{x, y, x, y}
          .inflate((diameter + 1) / 2)
          .inflate(kv_geom::sat_add(diameter, std::max(board.recommended.clearance, spacing)));
  for (CopperCode layer : board.copper_layers)
    if (via_site_blocked(board, via, net, spacing, layer, search)) return false;
  for (const BoardHole& h : board.holes) {
    const Stroke hs = hole_stroke(h);
    if (!Rect::intersection(hs.bounds(), search)) continue;
    if (Stroke::gap_cmp(hole, hs, spacing) == std::strong_ordering::less) return false;
  }
  for (const BoardKeepout& keepout : board.keepouts) {
    if (!keepout.no_vias) continue;
    const auto box = keepout.shape.polygons.bounds();
    if (!box || !Rect::intersection(*box, search)) continue;
    auto index = kv_geom::PolygonIndex::build(keepout.shape.polygons);
    if (!index) return false;
    if (polygons_gap_cmp(*index, via, 0) != std::strong_ordering::greater) return false;
  }
  return true;
}

std::expected<std::vector<Point>, std::string> stitch_via_positions(const BuiltBoard& board,
                                                                    const StitchRequest& request) {
  // The nets are sorted by name.
  const auto found =
      std::lower_bound(board.nets.begin(), board.nets.end(), request.net,
                       [](const BoardNet& n, const std::string& name) { return n.name < name; });
  if (found == board.nets.end() || found->name != request.net) return std::vector<Point>{};
  const std::size_t net = static_cast<std::size_t>(found - board.nets.begin());
  const std::string prefix = "Stitching vias for " + request.net;
  auto fail = [&](const std::string& text) { return std::unexpected(prefix + ": " + text); };
  auto pitch = value_nm(request.pitch, std::string_view(prefix));
  if (!pitch) return std::unexpected(pitch.error());
  auto diameter = value_nm(request.diameter, std::string_view(prefix));
  if (!diameter) return std::unexpected(diameter.error());
  auto drill = value_nm(request.drill, std::string_view(prefix));
  if (!drill) return std::unexpected(drill.error());
  if (*drill < 1 || *pitch < 1 || *drill >= *diameter)
    return fail("give a positive pitch, and a diameter larger than the drill.");
  const Coord spacing = hole_spacing(board);
  if (*pitch < spacing + *drill)
    return fail(
        "a " + kv_model::plain_decimal(request.pitch) +
        " mm pitch puts the holes closer than the process's " +
        kv_model::plain_decimal(static_cast<double>(spacing) / 1e6) + " mm between holes; use " +
        kv_model::plain_decimal(static_cast<double>(spacing + *drill) / 1e6) + " mm or more.");

  FillCache fresh;
  auto runs = fill_all_layers(board, fresh, true, nullptr);
  if (!runs) {
    if (const auto* text = std::get_if<std::string>(&runs.error())) return std::unexpected(*text);
    return std::unexpected(prefix + ": cancelled");
  }
  std::vector<kv_geom::PolygonIndex> copper;
  for (CopperCode layer : board.copper_layers) {
    std::vector<PolygonSet> sets;
    for (const ZoneRun& run : *runs)
      if (run.result.fill.layer == layer && run.result.fill.net == net)
        sets.push_back(run.result.fill.copper);
    if (sets.empty()) continue;
    auto united = union_shapes(sets);
    if (!united) return fail(united.error().fmt());
    auto shrunk = kv_geom::offset_polygon_simple(*united, -(*diameter / 2 + 1),
                                                 {.max_error = 5'000, .outside = false});
    if (!shrunk) return fail(shrunk.error().fmt());
    auto index = kv_geom::PolygonIndex::build(std::move(*shrunk));
    if (!index) return fail(index.error().fmt());
    copper.push_back(std::move(*index));
  }
  if (copper.size() < 2) return std::vector<Point>{};

  auto box = board_outline_bounds(board.outline);
  if (!box) return std::vector<Point>{};
  if (request.region) {
    auto a = point_nm(request.region->first.first, request.region->first.second,
                      std::string_view(prefix));
    if (!a) return std::unexpected(a.error());
    auto b = point_nm(request.region->second.first, request.region->second.second,
                      std::string_view(prefix));
    if (!b) return std::unexpected(b.error());
    box = Rect::intersection(Rect::from_corners(*a, *b), *box);
    if (!box) return std::vector<Point>{};
  }
  const Coord columns = box->width() / *pitch;
  const Coord rows = box->height() / *pitch;
  const Point centre = box->center();
  std::vector<Point> points;
  for (Coord r = 0; r <= rows; ++r) {
    for (Coord c = 0; c <= columns; ++c) {
      Coord x = (c - columns / 2) * *pitch + centre.x;
      if (request.stagger && r % 2 == 1) x += *pitch / 2;
      const Coord y = (r - rows / 2) * *pitch + centre.y;
      const Point p{x, y};
      if (!box->contains_point(p)) continue;
      if (!std::all_of(copper.begin(), copper.end(), [&](const kv_geom::PolygonIndex& index) {
            return index.locate(p) == kv_geom::PointLocation::Inside;
          }))
        continue;
      if (stitch_via_clear(board, net, x, y, *diameter, *drill)) points.push_back(p);
    }
  }
  return points;
}

}  // namespace kv_board

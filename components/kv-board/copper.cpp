#include "kv-board/copper.hpp"

#include <algorithm>

#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"

namespace kv_board {

namespace {

constexpr Coord SURROUND_MARGIN = 10'000'000;
constexpr Coord HOLE_REACH = 150'000;

// One item per segment of the flattened arc; a failed flattening adds nothing.
template <class Add>
void flattened_segments(const kv_geom::CircularArc& arc, Coord width, Add&& add) {
  auto points = arc.flatten(COPPER_ARC_TOLERANCE);
  if (!points) return;
  const Coord pen = kv_geom::sat_add(width, COPPER_ARC_WIDENING);
  for (std::size_t i = 1; i < points->size(); ++i) {
    const Point a = (*points)[i - 1];
    const Point b = (*points)[i];
    add(a == b ? Stroke::dot(a, pen) : Stroke::segment(a, b, pen));
  }
}

Stroke line_stroke(Point a, Point b, Coord width) {
  return a == b ? Stroke::dot(a, width) : Stroke::segment(a, b, width);
}

bool is_placed(const BuiltBoard& board, const ArtOwner& owner) {
  return owner.kind != ArtOwner::Kind::Part ||
         (owner.index < board.parts.size() && board.parts[owner.index].placed);
}

}  // namespace

void index_copper(BuiltBoard& board) {
  std::vector<CopperItem> items;
  auto push = [&](std::optional<std::size_t> net, CopperSource source, Stroke stroke,
                  CopperCode layer) {
    CopperItem& item = items.emplace_back();
    item.net = net;
    item.source = source;
    item.stroke = std::move(stroke);
    item.layer = layer;
  };
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    if (pad.part >= board.parts.size() || !board.parts[pad.part].placed) continue;
    for (CopperCode layer : pad.layers)
      items.push_back(CopperItem{pad.net, {CopperSource::Kind::Pad, i, 0}, pad.stroke, layer});
  }
  for (std::size_t t = 0; t < board.tracks.size(); ++t) {
    const BoardTrack& track = board.tracks[t];
    for (std::size_t p = 0; p < track.pieces.size(); ++p) {
      const CopperSource source{CopperSource::Kind::TrackPiece, t, p};
      if (const auto* line = std::get_if<TrackPiece::Line>(&track.pieces[p].piece)) {
        push(track.net, source, line_stroke(line->a, line->b, track.width), track.layer);
      } else {
        flattened_segments(
            std::get<kv_geom::CircularArc>(track.pieces[p].piece), track.width, [&](Stroke s) {
              items.push_back(CopperItem{track.net, source, std::move(s), track.layer});
            });
      }
    }
  }
  for (std::size_t v = 0; v < board.vias.size(); ++v) {
    const BoardVia& via = board.vias[v];
    for (CopperCode layer : via.layers)
      items.push_back(CopperItem{via.net,
                                 {CopperSource::Kind::Via, v, 0},
                                 Stroke::dot(via.position, via.diameter),
                                 layer});
  }
  for (std::size_t d = 0; d < board.drawings.size(); ++d) {
    const BoardGraphic& g = board.drawings[d];
    if (g.layer.kind != 0) continue;
    const CopperCode layer = g.layer.index;
    if (std::find(board.copper_layers.begin(), board.copper_layers.end(), layer) ==
            board.copper_layers.end() ||
        !is_placed(board, g.owner))
      continue;
    const CopperSource source{CopperSource::Kind::Drawing, d, 0};
    auto add = [&](Stroke s) {
      items.push_back(CopperItem{std::nullopt, source, std::move(s), layer});
    };
    if (const auto* line = std::get_if<BoardGraphic::Line>(&g.shape)) {
      add(line_stroke(line->a, line->b, g.width));
    } else if (const auto* arc = std::get_if<kv_geom::CircularArc>(&g.shape)) {
      flattened_segments(*arc, g.width, add);
    } else {
      for (const Polygon& polygon : std::get<PolygonSet>(g.shape).polygons)
        add(Stroke::polygon(polygon, 0));
    }
  }

  std::vector<CopperTree> trees;
  trees.reserve(board.copper_layers.size());
  for (CopperCode layer : board.copper_layers) {
    std::vector<std::pair<Rect, std::size_t>> entries;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].layer == layer) entries.emplace_back(items[i].stroke.bounds(), i);
    trees.emplace_back(std::move(entries));
  }
  board.copper = std::move(items);
  board.copper_trees = std::move(trees);
}

std::expected<kv_geom::PolygonIndex, std::string> board_surround(const PolygonSet& area) {
  const Rect box = area.bounds().value_or(Rect{}).inflate(SURROUND_MARGIN);
  auto frame = with_context(PolygonSet::rect(kv_geom::CenteredRect::from_corners(
                                {box.min_x, box.min_y}, {box.max_x, box.max_y})),
                            "The board's frame");
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto outside = with_context(kv_geom::difference(*frame, area), "The board's edge");
  if (!outside) return std::unexpected(std::move(outside.error()));
  return with_context(kv_geom::PolygonIndex::build(std::move(*outside)), "The board's edge");
}

Stroke hole_stroke(const BoardHole& hole) {
  if (hole.shape == BoardHole::Shape::Slot) return line_stroke(hole.start, hole.end, hole.diameter);
  return Stroke::dot(hole.centre, hole.diameter);
}

CopperTree board_hole_index(const BuiltBoard& board) {
  std::vector<std::pair<Rect, std::size_t>> entries;
  entries.reserve(board.holes.size());
  for (std::size_t i = 0; i < board.holes.size(); ++i)
    entries.emplace_back(hole_stroke(board.holes[i]).bounds(), i);
  return CopperTree(std::move(entries));
}

std::vector<std::size_t> holes_near_stroke(const BuiltBoard& board, const CopperTree& holes,
                                           const Stroke& stroke) {
  const Rect box = stroke.bounds();
  std::vector<std::size_t> near;
  for (std::size_t i : holes.query(box.inflate(HOLE_REACH))) {
    if (i >= board.holes.size()) continue;
    const Stroke hole = hole_stroke(board.holes[i]);
    const Rect hb = hole.bounds();
    if (!boxes_within(box, hb, HOLE_REACH)) continue;
    if (Stroke::gap_cmp(hole, stroke, HOLE_REACH) == std::strong_ordering::less) near.push_back(i);
  }
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  return near;
}

std::expected<std::pair<kv_geom::PolygonIndex, bool>, std::string> island_connected(
    const Polygon& island, const Phrase& context, std::span<const Point> anchors,
    const BuiltBoard& board, CopperCode layer, std::size_t net) {
  auto index =
      with_context(kv_geom::PolygonIndex::build(PolygonSet::from_polygon(island)), context);
  if (!index) return std::unexpected(std::move(index.error()));
  for (const Point& p : anchors)
    if (index->locate(p) == kv_geom::PointLocation::Inside)
      return std::pair{std::move(*index), true};
  const auto box = island.outer.bounds();
  if (box) {
    for (std::size_t i : board.copper_on(layer, *box)) {
      if (i >= board.copper.size()) continue;
      const CopperItem& item = board.copper[i];
      if (item.net != net) continue;
      const auto gap = polygons_gap_cmp(*index, item.stroke, 0);
      if (gap == std::strong_ordering::less ||
          (gap == std::strong_ordering::equal && item.stroke.width == 0))
        return std::pair{std::move(*index), true};
    }
  }
  return std::pair{std::move(*index), false};
}

}  // namespace kv_board

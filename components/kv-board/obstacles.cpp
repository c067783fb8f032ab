#include "kv-board/obstacles.hpp"

#include <algorithm>

#include "kv-board/copper.hpp"
#include "kv-board/units.hpp"
#include "kv-geom/spatial.hpp"
#include "kv-geom/units.hpp"

namespace kv_board {

namespace {

bool is_less(std::strong_ordering o) {
  return o == std::strong_ordering::less;
}

Stroke capsule_stroke(const Capsule& c) {
  if (const auto* p = std::get_if<Point>(&c.shape)) return Stroke::dot(*p, c.width);
  const Segment& s = std::get<Segment>(c.shape);
  return s.a == s.b ? Stroke::dot(s.a, c.width) : Stroke::segment(s.a, s.b, c.width);
}

// The outline of a piece's first polygon, for the tree box only.
Stroke piece_outline(const FillPiece& piece) {
  const auto& polygons = piece.polygons().polygons;
  return Stroke::polygon(polygons.empty() ? Polygon{} : polygons.front(), 0);
}

std::optional<std::size_t> slot_of(const std::vector<CopperCode>& layers, CopperCode layer) {
  const auto it = std::find(layers.begin(), layers.end(), layer);
  if (it == layers.end()) return std::nullopt;
  return static_cast<std::size_t>(it - layers.begin());
}

}  // namespace

std::optional<std::pair<Rect, std::size_t>> stroke_index_entry(const ObstacleEntry* slot,
                                                               std::size_t position,
                                                               CopperCode layer) {
  if (slot == nullptr || slot->layer != layer) return std::nullopt;
  return std::pair{slot->stroke.bounds(), position};
}

std::vector<std::pair<Rect, std::size_t>> obstacle_stroke_items(
    const std::vector<ObstacleEntry>& entries, CopperCode layer) {
  // Vias are obstacles on every layer they cross, so no kind is left out here.
  std::vector<std::pair<Rect, std::size_t>> out;
  out.reserve(4);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (auto entry = stroke_index_entry(&entries[i], i, layer)) out.push_back(*entry);
  return out;
}

std::vector<CopperTree> layer_obstacle_trees(const std::vector<CopperCode>& layers,
                                             const std::vector<ObstacleEntry>& entries) {
  std::vector<CopperTree> trees;
  trees.reserve(layers.size());
  for (CopperCode layer : layers) trees.emplace_back(obstacle_stroke_items(entries, layer));
  return trees;
}

std::vector<std::optional<Coord>> net_class_clearances(const BuiltBoard& board, IndexRange nets) {
  std::vector<std::optional<Coord>> out;
  for (std::size_t n = nets.begin; n < nets.end && n < board.nets.size(); ++n) {
    const std::size_t c = board.nets[n].net_class;
    out.push_back(c < board.classes.size() ? board.classes[c].clearance : std::nullopt);
  }
  return out;
}

std::vector<ObstacleEntry> item_obstacle_entries(const std::vector<CopperItem>& items) {
  std::vector<ObstacleEntry> out;
  out.reserve(items.size());
  for (const CopperItem& item : items) {
    ObstacleSource source{static_cast<std::uint8_t>(item.source.kind), item.source.index,
                          std::nullopt};
    if (item.source.kind == CopperSource::Kind::TrackPiece) source.second = item.source.piece;
    out.push_back({item.net, nullptr, source, item.stroke, item.layer});
  }
  return out;
}

std::expected<kv_geom::PolygonIndex, std::string> keepout_index(const BoardKeepout& keepout) {
  auto index = kv_geom::PolygonIndex::build(keepout.shape.polygons);
  if (!index) {
    const std::string id = keepout.id;
    return std::unexpected(
        context_message(Phrase([&] { return "Keepout `" + id + "`"; }), index.error()));
  }
  return std::move(*index);
}

std::expected<Obstacles, std::string> board_obstacles(const BuiltBoard& board,
                                                      const std::vector<ZoneFill>* fills) {
  Obstacles o;
  o.entries = item_obstacle_entries(board.copper);
  if (fills) {
    for (std::size_t f = 0; f < fills->size(); ++f) {
      const ZoneFill& fill = (*fills)[f];
      for (std::size_t p = 0; p < fill.pieces.size(); ++p) {
        // A copy of an index that was built once cannot fail to build again.
        auto copy = kv_geom::PolygonIndex::build(fill.pieces[p].polygons());
        if (!copy) continue;
        ObstacleEntry entry{
            fill.net, nullptr, {4, f, p}, piece_outline(fill.pieces[p]), fill.layer};
        entry.index_form = std::make_shared<const kv_geom::PolygonIndex>(std::move(*copy));
        o.entries.push_back(std::move(entry));
      }
    }
  }
  o.layers = board.copper_layers;
  o.trees = layer_obstacle_trees(o.layers, o.entries);
  for (const BoardHole& hole : board.holes) {
    HoleObstacle h;
    if (hole.shape == BoardHole::Shape::Slot) {
      h.capsule.shape = Segment{hole.start, hole.end};
    } else {
      h.capsule.shape = hole.centre;
    }
    h.capsule.width = hole.diameter;
    h.plated = hole.plated;
    h.kind = hole.kind;
    h.net = hole.net;
    o.holes.push_back(h);
  }
  o.drill_tree = board_hole_index(board);
  for (const BoardKeepout& keepout : board.keepouts) {
    auto index = keepout_index(keepout);
    if (!index) return std::unexpected(std::move(index.error()));
    o.keepouts.push_back({keepout.layers, keepout.no_tracks, keepout.no_vias,
                          std::make_shared<const kv_geom::PolygonIndex>(std::move(*index))});
  }
  auto surround = board_surround(board.area);
  if (!surround) return std::unexpected(std::move(surround.error()));
  o.surround = std::make_shared<const kv_geom::PolygonIndex>(std::move(*surround));
  o.class_clearance = net_class_clearances(board, {0, board.nets.size()});
  o.barriers = board.barriers;
  const BoardRules& r = board.recommended;
  o.clearance = r.clearance;
  o.edge_clearance = r.edge_clearance;
  o.hole_clearance = r.hole_clearance;
  o.pth_hole_clearance = r.pth_hole_clearance;
  o.via_to_via = r.via_to_via;
  o.hole_to_hole = r.hole_to_hole;
  o.search_radius = o.copper_reach();
  return o;
}

Coord Obstacles::copper_reach() const {
  Coord reach = 0;
  for (const auto& c : class_clearance)
    if (c) reach = std::max(reach, *c);
  for (const IsolationBarrier& b : barriers) reach = std::max(reach, b.gap);
  return std::max({reach, clearance, Coord{0}});
}

Coord net_clearance(Coord clearance, const std::vector<std::optional<Coord>>& class_clearance,
                    const std::vector<IsolationBarrier>& barriers, std::optional<std::size_t> a,
                    std::optional<std::size_t> b) {
  auto of_class = [&](std::optional<std::size_t> n) -> Coord {
    if (n && *n < class_clearance.size() && class_clearance[*n]) return *class_clearance[*n];
    return 0;
  };
  Coord c = std::max({clearance, of_class(a), of_class(b)});
  if (a && b) c = std::max(c, barrier_gap_max(barriers, *a, *b, 0));
  return c;
}

Coord Obstacles::pair_clearance(std::optional<std::size_t> a, std::optional<std::size_t> b) const {
  return net_clearance(clearance, class_clearance, barriers, a, b);
}

void Obstacles::query(CopperCode layer, const Stroke& shape, std::optional<std::size_t> net,
                      std::uint8_t kind,
                      const std::function<bool(const ObstacleHit&)>& visit) const {
  const auto slot = slot_of(layers, layer);
  if (!slot || *slot >= trees.size()) return;
  using Tag = ObstacleKind::Tag;
  if (surround && is_less(polygons_gap_cmp(*surround, shape, edge_clearance)))
    if (!visit({{Tag::Edge, 0}, edge_clearance})) return;

  const Rect box = shape.bounds();
  const Coord r = std::max(search_radius, Coord{0});
  auto found = trees[*slot].query(box.inflate(r));
  std::sort(found.begin(), found.end());
  for (std::size_t i : found) {
    if (i >= entries.size()) continue;
    const ObstacleEntry& e = entries[i];
    if (!boxes_within(e.stroke.bounds(), box, r)) continue;
    if (net && e.net && *net == *e.net) continue;
    const Coord c = pair_clearance(net, e.net);
    const auto o = e.index_form ? polygons_gap_cmp(*e.index_form, shape, c)
                                : Stroke::gap_cmp(e.stroke, shape, c);
    if (is_less(o) && !visit({{Tag::Copper, static_cast<std::uint32_t>(i)}, c})) return;
  }

  const Coord hr = std::max({hole_clearance, pth_hole_clearance, Coord{0}});
  auto near = drill_tree.query(box.inflate(hr));
  std::sort(near.begin(), near.end());
  for (std::size_t i : near) {
    if (i >= holes.size()) continue;
    const HoleObstacle& h = holes[i];
    const Stroke hs = capsule_stroke(h.capsule);
    if (!boxes_within(hs.bounds(), box, hr)) continue;
    if (net && h.plated && h.net == net) continue;
    const Coord c = h.kind == 1 ? pth_hole_clearance : hole_clearance;
    if (is_less(Stroke::gap_cmp(hs, shape, c)) &&
        !visit({{Tag::Hole, static_cast<std::uint32_t>(i)}, c}))
      return;
  }

  for (std::size_t i = 0; i < keepouts.size(); ++i) {
    const KeepoutObstacle& k = keepouts[i];
    if (!k.polygons || !k.polygons->bounds() || !boxes_meet(*k.polygons->bounds(), box)) continue;
    if (!(kind == 0 ? k.no_tracks : k.no_vias)) continue;
    if (std::find(k.layers.begin(), k.layers.end(), layer) == k.layers.end()) continue;
    if (polygons_gap_cmp(*k.polygons, shape, 0) != std::strong_ordering::greater &&
        !visit({{Tag::Keepout, static_cast<std::uint32_t>(i)}, 0}))
      return;
  }
}

std::vector<ObstacleHit> Obstacles::hits(CopperCode layer, const Stroke& shape,
                                         std::optional<std::size_t> net, std::uint8_t kind) const {
  std::vector<ObstacleHit> out;
  query(layer, shape, net, kind, [&](const ObstacleHit& hit) {
    out.push_back(hit);
    return true;
  });
  return out;
}

bool Obstacles::segment_clear(CopperCode layer, const Segment& segment, Coord width,
                              std::optional<std::size_t> net) const {
  const Stroke shape = segment.a == segment.b ? Stroke::dot(segment.a, width)
                                              : Stroke::segment(segment.a, segment.b, width);
  bool clear = true;
  query(layer, shape, net, 0, [&](const ObstacleHit&) {
    clear = false;
    return false;
  });
  return clear;
}

std::vector<ObstacleHit> Obstacles::via_conflicts(Coord x, Coord y, Coord copper_diameter,
                                                  Coord drill_diameter,
                                                  std::optional<std::size_t> net) const {
  std::vector<ObstacleHit> out;
  auto add = [&](const ObstacleHit& hit) {
    if (std::find(out.begin(), out.end(), hit) == out.end()) out.push_back(hit);
    return true;
  };
  const Stroke copper = Stroke::dot({x, y}, copper_diameter);
  for (CopperCode layer : layers) query(layer, copper, net, 1, add);
  const Stroke drill = Stroke::dot({x, y}, drill_diameter);
  const Rect box = drill.bounds();
  const Coord r = std::max({via_to_via, hole_to_hole, Coord{0}});
  auto near = drill_tree.query(box.inflate(r));
  std::sort(near.begin(), near.end());
  for (std::size_t i : near) {
    if (i >= holes.size()) continue;
    const Stroke hs = capsule_stroke(holes[i].capsule);
    if (!boxes_within(hs.bounds(), box, r)) continue;
    const Coord c = holes[i].kind == 0 ? via_to_via : hole_to_hole;
    if (is_less(Stroke::gap_cmp(hs, drill, c)))
      add({{ObstacleKind::Tag::Hole, static_cast<std::uint32_t>(i)}, c});
  }
  return out;
}

std::uint32_t Obstacles::add_stroke(CopperCode layer, std::optional<std::size_t> net, Stroke stroke,
                                    std::uint64_t tag) {
  const auto index = static_cast<std::uint32_t>(entries.size());
  if (const auto slot = slot_of(layers, layer); slot && *slot < trees.size())
    trees[*slot].insert(stroke.bounds(), index);
  entries.push_back({net, nullptr, {5, tag, std::nullopt}, std::move(stroke), layer});
  return index;
}

}  // namespace kv_board

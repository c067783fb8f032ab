#include "kv-interactive/world.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>

#include "kv-board/copper.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-geom/units.hpp"
#include "kv-interactive/geom.hpp"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/iterator/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace kv_interactive {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using BoxF = bg::model::box<bg::model::point<double, 2, bg::cs::cartesian>>;
using Entry = std::pair<BoxF, std::uint32_t>;
using Tree = bgi::rtree<Entry, bgi::rstar<8>>;

BoxF to_box(const Rect& r) {
  const auto f = r.to_f64();
  return BoxF({f.min[0], f.min[1]}, {f.max[0], f.max[1]});
}

bool same_net(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
  return a && b && *a == *b;
}

std::uint32_t layer_bit(const std::vector<CopperCode>& layers, CopperCode code) {
  const auto it = std::find(layers.begin(), layers.end(), code);
  if (it == layers.end()) return 0;
  return std::uint32_t{1} << (it - layers.begin());
}

std::optional<std::uint32_t> net32(std::optional<std::size_t> n) {
  if (!n) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// Whether p taps a track with segments s: not at its two ends, but at a segment's start
// or on a segment.
bool taps(std::span<const Segment> s, Point p) {
  if (s.empty() || p == s.front().a || p == s.back().b) return false;
  return std::any_of(s.begin(), s.end(),
                     [&](const Segment& seg) { return p == seg.a || seg.contains(p); });
}

}  // namespace

struct SessionWorld::Trees {
  std::vector<Tree> layers;
  std::vector<Rect> bounds;  // per item
  // Item indices by (kind, source), ascending; covers the first `indexed` items.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> by_source;
  std::size_t indexed = 0;

  static std::uint64_t source_key(ItemKind kind, std::uint32_t source) {
    return std::uint64_t{static_cast<std::uint8_t>(kind)} << 32 | source;
  }
  void index(const WorldItem& item, std::uint32_t i) {
    by_source[source_key(item.kind, item.source)].push_back(i);
    indexed = std::size_t{i} + 1;
  }
};

SessionWorld::SessionWorld() : trees_(std::make_unique<Trees>()) {}
SessionWorld::SessionWorld(SessionWorld&&) noexcept = default;
SessionWorld& SessionWorld::operator=(SessionWorld&&) noexcept = default;
SessionWorld::~SessionWorld() = default;

std::optional<MovableRef> WorldItem::movable() const {
  switch (mobility) {
    case Mobility::MovableTrack:
      return MovableRef{MovableRef::Kind::Track, movable_index};
    case Mobility::MovableVia:
      return MovableRef{MovableRef::Kind::Via, movable_index};
    case Mobility::Fixed:
      break;
  }
  return std::nullopt;
}

namespace {

void append_straight_segments(const kv_board::BoardTrack& track, std::vector<Segment>& out) {
  for (const auto& piece : track.pieces)
    if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece))
      out.push_back({line->a, line->b});
}

// Every track's line pieces laid end to end; track t owns [begin[t], begin[t + 1]).
struct BoardSegments {
  std::vector<Segment> all;
  std::vector<std::uint32_t> begin;
  std::span<const Segment> of(std::size_t t) const {
    return {all.data() + begin[t], all.data() + begin[t + 1]};
  }
};

BoardSegments board_segments(const BuiltBoard& board) {
  BoardSegments out;
  std::size_t pieces = 0;
  for (const auto& t : board.tracks) pieces += t.pieces.size();
  out.all.reserve(pieces);
  out.begin.reserve(board.tracks.size() + 1);
  for (const auto& t : board.tracks) {
    out.begin.push_back(static_cast<std::uint32_t>(out.all.size()));
    append_straight_segments(t, out.all);
  }
  out.begin.push_back(static_cast<std::uint32_t>(out.all.size()));
  return out;
}

// Rows keyed by (net, layer), grouped by net through a counting sort: no node per key as a
// map would need and no comparison sort. Nets past the board's list share the last group,
// so a reader compares each row's key. The order inside a group is of no account.
template <class Value>
struct NetLayerRow {
  std::size_t net = 0;
  CopperCode layer = 0;
  Value value{};
};

template <class Value>
class NetLayerTable {
 public:
  // `emit(add)` calls add(row) for every row; it is run twice, to count and to fill.
  template <class Emit>
  NetLayerTable(std::size_t nets, Emit emit) : nets_(nets), begin_(nets + 2, 0) {
    emit([&](const NetLayerRow<Value>& r) { ++begin_[group(r.net) + 1]; });
    for (std::size_t g = 1; g < begin_.size(); ++g) begin_[g] += begin_[g - 1];
    rows_.resize(begin_.back());
    std::vector<std::uint32_t> next(begin_.begin(), begin_.end() - 1);
    emit([&](const NetLayerRow<Value>& r) { rows_[next[group(r.net)]++] = r; });
  }
  // Whether pred holds for the value of any row of that net and layer.
  template <class Pred>
  bool any_of(std::size_t net, CopperCode layer, Pred pred) const {
    const std::size_t g = group(net);
    for (std::uint32_t i = begin_[g]; i < begin_[g + 1]; ++i) {
      const auto& r = rows_[i];
      if (r.net == net && r.layer == layer && pred(r.value)) return true;
    }
    return false;
  }

 private:
  std::size_t group(std::size_t net) const { return std::min(net, nets_); }
  std::size_t nets_;
  std::vector<std::uint32_t> begin_;
  std::vector<NetLayerRow<Value>> rows_;
};

// Calls f with the index of every item on the layer, in item order (a tree's leaves).
template <class F>
void for_each_layer_item(const std::vector<WorldItem>& items, std::uint32_t layer, F f) {
  if (layer >= 32) return;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].layers >> layer & 1) f(static_cast<std::uint32_t>(i));
}

struct TapMarks {
  std::vector<bool> tracks;
  std::vector<bool> vias;
};

// Both tap tests over one collection of the tracks' segments.
TapMarks tap_marks(const BuiltBoard& board) {
  const BoardSegments segments = board_segments(board);
  TapMarks out{std::vector<bool>(board.tracks.size(), false),
               std::vector<bool>(board.vias.size(), false)};
  const std::size_t nets = board.nets.size();
  // The end points of every track with line pieces and the via centres.
  const NetLayerTable<Point> ends(nets, [&](auto add) {
    for (std::size_t t = 0; t < board.tracks.size(); ++t) {
      const auto s = segments.of(t);
      if (s.empty()) continue;
      const auto& track = board.tracks[t];
      add({track.net, track.layer, s.front().a});
      add({track.net, track.layer, s.back().b});
    }
    for (const auto& v : board.vias)
      for (CopperCode code : v.layers) add({v.net, code, v.position});
  });
  // The tracks with line pieces.
  const NetLayerTable<std::uint32_t> tracks(nets, [&](auto add) {
    for (std::size_t t = 0; t < board.tracks.size(); ++t)
      if (!segments.of(t).empty())
        add({board.tracks[t].net, board.tracks[t].layer, static_cast<std::uint32_t>(t)});
  });

  for (std::size_t t = 0; t < board.tracks.size(); ++t) {
    const auto s = segments.of(t);
    if (s.empty()) continue;
    out.tracks[t] = ends.any_of(board.tracks[t].net, board.tracks[t].layer,
                                [&](Point p) { return taps(s, p); });
  }
  for (std::size_t v = 0; v < board.vias.size(); ++v) {
    const auto& via = board.vias[v];
    for (CopperCode code : via.layers) {
      if (tracks.any_of(via.net, code, [&](std::uint32_t t) {
            return taps(segments.of(t), via.position);
          })) {
        out.vias[v] = true;
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<Segment> straight_segments(const kv_board::BoardTrack& track) {
  std::vector<Segment> out;
  append_straight_segments(track, out);
  return out;
}

std::vector<bool> tapped_tracks(const BuiltBoard& board) { return tap_marks(board).tracks; }

std::vector<bool> tapped_vias(const BuiltBoard& board) { return tap_marks(board).vias; }

std::expected<SessionWorld, std::string> build_session_world(const BuiltBoard& board) {
  SessionWorld w;
  w.layers = board.copper_layers;
  const std::uint32_t all = w.layers.size() >= 32
                                ? ~std::uint32_t{0}
                                : (std::uint32_t{1} << w.layers.size()) - 1;
  const TapMarks tapped = tap_marks(board);
  const auto& tapped_t = tapped.tracks;
  const auto& tapped_v = tapped.vias;
  auto track_movable = [&](std::size_t t) {
    const auto& track = board.tracks[t];
    const bool arc = std::any_of(track.pieces.begin(), track.pieces.end(), [](const auto& p) {
      return std::holds_alternative<kv_geom::CircularArc>(p.piece);
    });
    return !arc && !track.locked && !tapped_t[t];
  };
  auto via_movable = [&](std::size_t v) { return !board.vias[v].locked && !tapped_v[v]; };

  std::size_t item_total = board.copper.size() + board.holes.size();
  for (const auto& keepout : board.keepouts) item_total += keepout.shape.polygons.polygons.size();
  w.items.reserve(item_total);
  using Kind = kv_board::CopperSource::Kind;
  for (const auto& c : board.copper) {
    WorldItem& item = w.items.emplace_back();
    item.net = net32(c.net);
    item.source = static_cast<std::uint32_t>(c.source.index);
    item.stroke = c.stroke;
    item.layers = layer_bit(w.layers, c.layer);
    item.clearance = ClearanceClass::Copper;
    switch (c.source.kind) {
      case Kind::Pad:
        item.kind = ItemKind::Pad;
        break;
      case Kind::TrackPiece:
        item.kind = ItemKind::Track;
        if (c.source.index < board.tracks.size() && track_movable(c.source.index)) {
          item.mobility = Mobility::MovableTrack;
          item.movable_index = item.source;
        }
        break;
      case Kind::Via:
        item.kind = ItemKind::Via;
        if (c.source.index < board.vias.size() && via_movable(c.source.index)) {
          item.mobility = Mobility::MovableVia;
          item.movable_index = item.source;
        }
        break;
      case Kind::Drawing:
        item.kind = ItemKind::CopperGraphic;
        item.source = 0;
        break;
    }
  }
  for (std::size_t h = 0; h < board.holes.size(); ++h) {
    const auto& hole = board.holes[h];
    WorldItem& item = w.items.emplace_back();
    item.net = net32(hole.net);
    item.kind = ItemKind::Hole;
    item.source = static_cast<std::uint32_t>(h);
    if (hole.shape == kv_board::BoardHole::Shape::Slot && hole.start != hole.end)
      item.stroke = Stroke::segment(hole.start, hole.end, hole.diameter);
    else
      item.stroke = Stroke::dot(
          hole.shape == kv_board::BoardHole::Shape::Slot ? hole.start : hole.centre,
          hole.diameter);
    item.layers = all;
    item.clearance = hole.kind == 1 ? ClearanceClass::PlatedHole : ClearanceClass::PlainHole;
    item.plated = hole.plated;
    item.via_hole = hole.kind == 0;
    if (hole.owner.kind == kv_board::HoleOwner::Kind::Via && hole.owner.index < board.vias.size() &&
        via_movable(hole.owner.index)) {
      item.mobility = Mobility::MovableVia;
      item.movable_index = static_cast<std::uint32_t>(hole.owner.index);
    }
  }
  for (std::size_t k = 0; k < board.keepouts.size(); ++k) {
    const auto& keepout = board.keepouts[k];
    std::uint32_t mask = 0;
    for (CopperCode code : keepout.layers) mask |= layer_bit(w.layers, code);
    for (const auto& polygon : keepout.shape.polygons.polygons) {
      WorldItem& item = w.items.emplace_back();
      item.kind = ItemKind::Keepout;
      item.source = static_cast<std::uint32_t>(k);
      item.stroke = Stroke::polygon(polygon, 0);
      item.layers = mask;
      item.clearance = ClearanceClass::Keepout;
      item.forbids_tracks = keepout.no_tracks;
      item.forbids_vias = keepout.no_vias;
    }
    auto index = kv_board::keepout_index(keepout);
    if (!index) return std::unexpected(std::move(index.error()));
    w.keepout_indexes.push_back(
        std::make_shared<const kv_geom::PolygonIndex>(std::move(*index)));
  }

  w.class_clearance = kv_board::net_class_clearances(board, {0, board.nets.size()});
  w.barriers = board.barriers;
  const auto& r = board.recommended;
  w.clearance = r.clearance;
  w.drill_clearance = {r.hole_clearance, r.inner_hole_clearance.value_or(r.hole_clearance),
                       r.pth_hole_clearance, r.inner_pth_clearance.value_or(r.pth_hole_clearance)};
  w.via_spacing = r.via_to_via;
  w.drill_spacing = r.hole_to_hole;
  w.edge_clearance = r.edge_clearance;
  Coord margin = w.clearance;
  for (const auto& c : w.class_clearance)
    if (c) margin = std::max(margin, *c);
  for (const auto& b : w.barriers) margin = std::max(margin, b.gap);
  for (Coord c : w.drill_clearance) margin = std::max(margin, c);
  w.query_margin = margin + 22;

  auto& trees = *w.trees_;
  trees.bounds.reserve(w.items.size());
  for (const auto& item : w.items) trees.bounds.push_back(item.stroke.bounds());
  trees.layers.reserve(w.layers.size());
  std::vector<Entry> entries;
  entries.reserve(w.items.size());
  for (std::uint32_t layer = 0; layer < w.layers.size(); ++layer) {
    entries.clear();
    for_each_layer_item(w.items, layer, [&](std::uint32_t i) {
      entries.emplace_back(to_box(trees.bounds[i]), i);
    });
    trees.layers.emplace_back(entries.begin(), entries.end());  // the range constructor packs
  }

  // The board area is the outline less its cut-outs, so the edge test sees the cut-outs
  // as the design-rule check does.
  auto surround = kv_board::board_surround(board.area);
  if (!surround) return std::unexpected(std::move(surround.error()));
  w.outside = std::make_shared<const kv_geom::PolygonIndex>(std::move(*surround));
  w.absent.assign(w.items.size(), 0);
  for (std::uint32_t i = 0; i < w.item_count(); ++i) trees.index(w.items[i], i);
  return w;
}

const WorldItem& SessionWorld::item(std::uint32_t index, const WorldOverlay& overlay) const {
  if (index < item_count()) return items[index];
  return overlay.items[index - item_count()];
}

std::uint32_t SessionWorld::insert(WorldItem item) {
  const std::uint32_t index = item_count();
  const Rect bounds = item.stroke.bounds();
  for (std::size_t layer = 0; layer < trees_->layers.size(); ++layer)
    if (item.layers >> layer & 1) trees_->layers[layer].insert(Entry{to_box(bounds), index});
  trees_->bounds.push_back(bounds);
  const bool indexed = trees_->indexed == index;
  items.push_back(std::move(item));
  absent.push_back(0);
  if (indexed) trees_->index(items.back(), index);
  return index;
}

void SessionWorld::set_present(std::uint32_t index, bool present) {
  const bool is_absent = absent[index] != 0;
  if (is_absent != present) return;
  absent[index] = present ? 0 : 1;
  const Entry entry{to_box(trees_->bounds[index]), index};
  for (std::size_t layer = 0; layer < trees_->layers.size(); ++layer) {
    if (!(items[index].layers >> layer & 1)) continue;
    if (present)
      trees_->layers[layer].insert(entry);
    else
      trees_->layers[layer].remove(entry);
  }
}

const std::vector<std::uint32_t>* SessionWorld::items_from(ItemKind kind,
                                                            std::uint32_t source) const {
  static const std::vector<std::uint32_t> NONE;
  if (trees_->indexed != items.size()) return nullptr;
  const auto it = trees_->by_source.find(Trees::source_key(kind, source));
  return it == trees_->by_source.end() ? &NONE : &it->second;
}

bool SessionWorld::item_matches(std::uint32_t index, ItemKind kind, std::uint32_t source) const {
  if (index >= item_count() || absent[index]) return false;
  const WorldItem& item = items[index];
  if (item.kind != kind) return false;
  if (kind == ItemKind::CopperGraphic || kind == ItemKind::Route) return true;
  return item.source == source;
}

Coord SessionWorld::drill_clearance_of(const WorldItem& item, std::uint32_t layer) const {
  const bool inner = layers[layer] == 1 || layers[layer] == 2;
  const std::size_t column = item.clearance == ClearanceClass::PlatedHole ? 2 : 0;
  return drill_clearance[column + (inner ? 1 : 0)];
}

Coord net_clearance(const SessionWorld& world, std::optional<std::uint32_t> a,
                    std::optional<std::uint32_t> b) {
  auto wide = [](std::optional<std::uint32_t> n) -> std::optional<std::size_t> {
    if (!n) return std::nullopt;
    return *n;
  };
  return kv_board::net_clearance(world.clearance, world.class_clearance, world.barriers,
                                 wide(a), wide(b));
}

std::strong_ordering edge_clearance_cmp(const kv_geom::PolygonIndex& index, const Stroke& stroke,
                                        Coord clearance) {
  if (const auto* p = std::get_if<Point>(&stroke.shape))
    return index.clearance_cmp(Segment{*p, *p}, stroke.width, clearance);
  if (const auto* s = std::get_if<Segment>(&stroke.shape))
    return index.clearance_cmp(*s, stroke.width, clearance);
  const auto& polygon = std::get<kv_geom::Polygon>(stroke.shape);
  if (polygon.outer.points.empty()) return std::strong_ordering::greater;
  kv_geom::Polygon ring;
  ring.outer = polygon.outer;
  std::strong_ordering least = std::strong_ordering::greater;
  for (const Segment& edge : kv_board::ring_edges(ring)) {
    const std::strong_ordering o = index.clearance_cmp(edge, stroke.width, clearance);
    if (o == std::strong_ordering::less) return o;
    if (o == std::strong_ordering::equal) least = o;
  }
  return least;
}

std::vector<IndexEntry> layer_index_entries(const std::vector<WorldItem>& items,
                                            std::uint32_t layer) {
  std::vector<IndexEntry> out;
  out.reserve(items.size());
  for_each_layer_item(items, layer, [&](std::uint32_t i) {
    const Rect b = items[i].stroke.bounds();
    const auto f = b.to_f64();
    out.push_back({{f.min[0], f.min[1], f.max[0], f.max[1]}, b, i});
  });
  return out;
}

std::vector<WorldItem> drop_route_items(std::vector<WorldItem> items) {
  std::erase_if(items, [](const WorldItem& i) { return i.kind == ItemKind::Route; });
  return items;
}

void push_item_collision(std::vector<Collision>& out, std::uint32_t index) {
  const Collision c = Collision::item(index);
  if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
}

std::vector<std::uint32_t> SessionWorld::near_items(const WorldOverlay& overlay,
                                                    std::uint32_t layer, const Rect& box,
                                                    Coord distance) const {
  std::vector<std::uint32_t> out;
  near_items(overlay, layer, box, distance, out);
  return out;
}

void SessionWorld::near_items(const WorldOverlay& overlay, std::uint32_t layer, const Rect& box,
                              Coord distance, std::vector<std::uint32_t>& out) const {
  out.clear();
  const Coord d = std::max(distance, Coord{0});
  const auto f = box.to_f64();
  const double df = static_cast<double>(d);
  const BoxF search({f.min[0] - df, f.min[1] - df}, {f.max[0] + df, f.max[1] + df});
  const I128 d2 = I128{d} * d;
  const bool hides = !overlay.hidden.empty();  // spares a hash per leaf on most queries
  trees_->layers[layer].query(
      bgi::intersects(search), boost::make_function_output_iterator([&](const Entry& e) {
        if (hides && overlay.hidden.contains(e.second)) return;
        if (kv_geom::box_gap2(trees_->bounds[e.second], box) > d2) return;
        out.push_back(e.second);
      }));
  const Rect grown = box.inflate(d);
  for (std::size_t i = 0; i < overlay.items.size(); ++i) {
    const WorldItem& item = overlay.items[i];
    if (!(item.layers >> layer & 1)) continue;
    if (!kv_geom::boxes_meet(item.stroke.bounds(), grown)) continue;
    out.push_back(item_count() + static_cast<std::uint32_t>(i));
  }
}

std::vector<std::uint32_t> SessionWorld::tree_contents(std::uint32_t layer) const {
  std::vector<std::uint32_t> out;
  for (const Entry& e : trees_->layers[layer]) out.push_back(e.second);
  std::sort(out.begin(), out.end());
  return out;
}

void SessionWorld::collisions(const WorldOverlay& overlay, std::uint32_t layer,
                              const CollisionQuery& query, std::vector<Collision>& out,
                              std::size_t limit) const {
  using std::strong_ordering;
  if (outside && edge_clearance_cmp(*outside, query.stroke, edge_clearance) == strong_ordering::less &&
      std::find(out.begin(), out.end(), Collision::board_edge()) == out.end())
    out.push_back(Collision::board_edge());
  // One candidate buffer per thread: the shove asks this for every piece it moves.
  thread_local std::vector<std::uint32_t> near;
  near_items(overlay, layer, query.stroke.bounds(), query_margin, near);
  for (std::uint32_t c : near) {
    if (out.size() >= limit) return;
    const WorldItem& it = item(c, overlay);
    bool hit = false;
    switch (it.clearance) {
      case ClearanceClass::Copper:
        hit = !same_net(it.net, query.net) &&
              Stroke::gap_cmp(it.stroke, query.stroke, net_clearance(*this, query.net, it.net)) ==
                  strong_ordering::less;
        break;
      case ClearanceClass::PlainHole:
      case ClearanceClass::PlatedHole:
        hit = !(same_net(it.net, query.net) && it.plated) &&
              Stroke::gap_cmp(it.stroke, query.stroke, drill_clearance_of(it, layer)) ==
                  strong_ordering::less;
        break;
      case ClearanceClass::Keepout: {
        const bool forbids = query.is_via ? it.forbids_vias : it.forbids_tracks;
        hit = forbids && it.kind == ItemKind::Keepout && it.source < keepout_indexes.size() &&
              edge_clearance_cmp(*keepout_indexes[it.source], query.stroke, 0) !=
                  strong_ordering::greater;
        break;
      }
    }
    if (hit) push_item_collision(out, c);
  }
}

void SessionWorld::drill_conflicts(const WorldOverlay& overlay, Point centre, Coord diameter,
                                   std::vector<Collision>& out) const {
  const Stroke dot = Stroke::dot(centre, diameter);
  const Coord d = std::max(via_spacing, drill_spacing);
  thread_local std::vector<std::uint32_t> near;
  near_items(overlay, 0, dot.bounds(), d, near);
  for (std::uint32_t c : near) {
    const WorldItem& it = item(c, overlay);
    if (it.clearance != ClearanceClass::PlainHole && it.clearance != ClearanceClass::PlatedHole)
      continue;
    const Coord spacing = it.via_hole ? via_spacing : drill_spacing;
    if (Stroke::gap_cmp(it.stroke, dot, spacing) == std::strong_ordering::less)
      push_item_collision(out, c);
  }
}

}  // namespace kv_interactive

namespace kv_interactive {

namespace {

Stroke path_stroke(Point a, Point b, Coord width) {
  return a == b ? Stroke::dot(a, width) : Stroke::segment(a, b, width);
}

std::vector<Point> stroke_points(const Stroke& s) {
  if (const auto* p = std::get_if<Point>(&s.shape)) return {*p};
  if (const auto* g = std::get_if<Segment>(&s.shape)) return {g->a, g->b};
  return std::get<kv_geom::Polygon>(s.shape).outer.points;
}

Coord saturating_round(double v) {
  if (std::isnan(v)) return 0;
  return kv_geom::round_to_coord(v);
}

// The fraction where A→B first comes too close to the board edge; none when it never
// does or when A already does.
std::optional<double> edge_fraction(const SessionWorld& w, Point a, Point b, Coord width) {
  using std::strong_ordering;
  if (!w.outside) return std::nullopt;
  if (edge_clearance_cmp(*w.outside, path_stroke(a, b, width), w.edge_clearance) !=
      strong_ordering::less)
    return std::nullopt;
  if (edge_clearance_cmp(*w.outside, Stroke::dot(a, width), w.edge_clearance) ==
      strong_ordering::less)
    return std::nullopt;
  const double dx = static_cast<double>(b.x) - static_cast<double>(a.x);
  const double dy = static_cast<double>(b.y) - static_cast<double>(a.y);
  double lo = 0.0, hi = 1.0;
  for (int step = 0; step < 40; ++step) {
    const double mid = (lo + hi) * 0.5;
    const Point end{kv_geom::sat_add(a.x, saturating_round(mid * dx)),
                    kv_geom::sat_add(a.y, saturating_round(mid * dy))};
    if (edge_clearance_cmp(*w.outside, path_stroke(a, end, width), w.edge_clearance) ==
        strong_ordering::less)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

}  // namespace

bool QueryContext::wanted(std::uint32_t index, bool world_item) const {
  if (world_item && !overlay->hidden.empty() && overlay->hidden.contains(index)) return false;
  if (ignore && ignore(index)) return false;
  if (skipped_net) {
    const auto& net = world->item(index, *overlay).net;
    if (net && *net == *skipped_net) return false;
  }
  return true;
}

std::optional<Octagon> obstacle_octagon(const SessionWorld& world, const WorldItem& item,
                                        std::optional<std::uint32_t> net, Coord half_width,
                                        std::uint32_t layer, Coord slack) {
  Coord grow = 0;
  switch (item.clearance) {
    case ClearanceClass::Copper:
      if (same_net(item.net, net)) return std::nullopt;
      grow = net_clearance(world, net, item.net) + (item.stroke.width + 1) / 2;
      break;
    case ClearanceClass::PlainHole:
    case ClearanceClass::PlatedHole:
      if (item.plated && same_net(item.net, net)) return std::nullopt;
      grow = world.drill_clearance_of(item, layer) + (item.stroke.width + 1) / 2;
      break;
    case ClearanceClass::Keepout:
      if (!item.forbids_tracks) return std::nullopt;
      grow = 1;
      break;
  }
  // The stroke's points without a copy: a dot's or segment's in a local pair, a polygon's
  // outer ring where it lies.
  std::array<Point, 2> ends;
  std::span<const Point> points;
  if (const auto* p = std::get_if<Point>(&item.stroke.shape)) {
    ends[0] = *p;
    points = {ends.data(), 1};
  } else if (const auto* g = std::get_if<Segment>(&item.stroke.shape)) {
    ends = {g->a, g->b};
    points = ends;
  } else {
    points = std::get<kv_geom::Polygon>(item.stroke.shape).outer.points;
  }
  return octagon_around_points(points, grow + half_width + slack);
}

PathCollision first_collision(const QueryContext& context, const std::vector<Point>& path,
                              bool ignore_start_inside) {
  const SessionWorld& w = *context.world;
  const Coord h = context.half_width();
  // One candidate buffer for every query of the thread: this runs per cursor move.
  thread_local std::vector<std::uint32_t> near;
  auto search = [&](Point a, Point b, bool skip_start) {
    SegmentHit found;
    w.near_items(*context.overlay, context.layer, Rect::from_corners(a, b), w.query_margin + h,
                 near);
    for (std::uint32_t c : near) {
      if (!context.wanted(c, c < w.item_count())) continue;
      const auto octagon =
          obstacle_octagon(w, w.item(c, *context.overlay), context.route_net, h, context.layer, 10);
      if (!octagon) continue;
      const auto t = octagon_entry(*octagon, a, b);
      if (!t) continue;
      if (skip_start && strictly_inside(*octagon, a)) continue;
      if (!found.item || *t < found.fraction) {
        found.item = c;
        found.fraction = *t;
      }
    }
    found.edge = edge_fraction(w, a, b, context.width);
    return found;
  };
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const Point a = path[k], b = path[k + 1];
    const bool skip_start = ignore_start_inside && k == 0;
    SegmentHit fresh;
    const SegmentHit* hit = &fresh;
    if (context.segments) {
      auto& hits = context.segments->hits;
      const SegmentMemo::Key key{a, b, skip_start};
      auto it = hits.find(key);
      if (it == hits.end()) it = hits.emplace(key, search(a, b, skip_start)).first;
      hit = &it->second;
    } else {
      fresh = search(a, b, skip_start);
    }
    const auto& edge = hit->edge;
    if (hit->item && (!edge || hit->fraction <= *edge))
      return {Collision::item(*hit->item), k, hit->fraction};
    if (edge) return {Collision::board_edge(), k, *edge};
  }
  return {};
}

std::size_t SegmentMemo::KeyHash::operator()(const Key& k) const {
  std::uint64_t v = 0x9e3779b97f4a7c15ull ^ static_cast<std::uint64_t>(k.skip_start);
  for (Coord c : {k.a.x, k.a.y, k.b.x, k.b.y}) {
    v ^= static_cast<std::uint64_t>(c) + 0x9e3779b97f4a7c15ull + (v << 6) + (v >> 2);
  }
  return static_cast<std::size_t>(v);
}

void drop_ignored_hits(const QueryContext& context, std::vector<Collision>& hits) {
  std::erase_if(hits, [&](const Collision& c) {
    if (c.kind != Collision::Kind::Item) return false;
    if (context.ignore && context.ignore(c.index)) return true;
    const auto& net = context.world->item(c.index, *context.overlay).net;
    return context.skipped_net && net && *net == *context.skipped_net;
  });
}

std::vector<Collision> path_collisions(const QueryContext& context,
                                       const std::vector<Point>& path, std::size_t limit) {
  std::vector<Collision> out;
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    context.world->collisions(*context.overlay, context.layer,
                              {context.route_net, path_stroke(path[k], path[k + 1], context.width),
                               false},
                              out, limit);
    if (out.size() >= limit) break;
  }
  drop_ignored_hits(context, out);
  return out;
}

std::optional<std::vector<MovableRef>> shovable_blockers(const SessionWorld& world,
                                                         const WorldOverlay& overlay,
                                                         std::uint32_t layer, const Stroke& stroke,
                                                         std::optional<std::uint32_t> net,
                                                         bool is_via) {
  std::vector<Collision> hits;
  world.collisions(overlay, layer, {net, stroke, is_via}, hits, 64);
  std::vector<MovableRef> out;
  for (const Collision& c : hits) {
    if (c.kind != Collision::Kind::Item) return std::nullopt;
    const auto ref = world.item(c.index, overlay).movable();
    if (!ref || overlay.moved.contains(*ref)) return std::nullopt;
    if (std::find(out.begin(), out.end(), *ref) == out.end()) out.push_back(*ref);
  }
  return out;
}

std::function<bool(std::uint32_t)> unmoved_filter(const SessionWorld& world,
                                                  const WorldOverlay& overlay,
                                                  std::set<MovableRef> keep) {
  return [&world, &overlay, keep = std::move(keep)](std::uint32_t index) {
    const auto ref = world.item(index, overlay).movable();
    return ref && !keep.contains(*ref);
  };
}

}  // namespace kv_interactive

namespace kv_interactive {

namespace {

// Flattening of a track's arcs for the paths the sessions work on.
constexpr Coord PATH_ARC_TOLERANCE = 500;

}  // namespace

std::vector<CopperCode> outer_copper_layers(const std::vector<CopperCode>& layers) {
  std::vector<CopperCode> out;
  for (CopperCode c : layers)
    if (c != 1 && c != 2) out.push_back(c);
  return out;
}

std::vector<Segment> piece_segments_next(const std::vector<kv_board::TrackPiece>& pieces) {
  std::vector<Segment> out;
  for (const auto& piece : pieces)
    for (const Segment& s : kv_board::flatten_path_element(piece, PATH_ARC_TOLERANCE))
      out.push_back(s);
  return out;
}

std::vector<Point> current_path(const BuiltBoard& board, const MovedItems& moved,
                                std::uint32_t track) {
  const auto it = moved.find({MovableRef::Kind::Track, track});
  if (it != moved.end())
    if (const auto* points = std::get_if<std::vector<Point>>(&it->second)) return *points;
  std::vector<Point> out;
  for (const Segment& s : piece_segments_next(board.tracks[track].pieces)) {
    if (out.empty()) out.push_back(s.a);
    else out.back() = s.a;
    out.push_back(s.b);
  }
  return out;
}

std::vector<WorldItem> moved_item_shapes(const BuiltBoard& board, const SessionWorld& world,
                                         MovableRef key, const ItemGeometry& shape) {
  std::vector<WorldItem> out;
  WorldItem base;
  base.movable_index = key.index;
  base.source = key.index;
  base.clearance = ClearanceClass::Copper;
  const auto n = world.layers.size();
  const std::uint32_t all = n >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1;
  if (key.kind == MovableRef::Kind::Via) {
    const auto* centre = std::get_if<Point>(&shape);
    if (!centre) return out;
    const auto& via = board.vias[key.index];
    base.net = static_cast<std::uint32_t>(via.net);
    base.mobility = Mobility::MovableVia;
    base.kind = ItemKind::MovedVia;
    WorldItem ring = base;
    ring.stroke = Stroke::dot(*centre, via.diameter);
    for (CopperCode code : via.layers) ring.layers |= layer_bit(world.layers, code);
    out.push_back(std::move(ring));
    WorldItem drill = base;
    drill.stroke = Stroke::dot(*centre, via.drill);
    drill.layers = all;
    drill.clearance = ClearanceClass::PlainHole;
    drill.plated = true;
    drill.via_hole = true;
    out.push_back(std::move(drill));
    return out;
  }
  const auto* points = std::get_if<std::vector<Point>>(&shape);
  if (!points) return out;
  return moved_track_items(board, world, key.index, *points);
}

std::vector<WorldItem> moved_track_items(const BuiltBoard& board, const SessionWorld& world,
                                         std::uint32_t track_index,
                                         const std::vector<Point>& points) {
  std::vector<WorldItem> out;
  const auto& track = board.tracks[track_index];
  WorldItem base;
  base.movable_index = track_index;
  base.source = track_index;
  base.clearance = ClearanceClass::Copper;
  base.net = static_cast<std::uint32_t>(track.net);
  base.mobility = Mobility::MovableTrack;
  base.kind = ItemKind::MovedTrack;
  base.layers = layer_bit(world.layers, track.layer);
  for (std::size_t i = 1; i < points.size(); ++i) {
    WorldItem piece = base;
    const Point a = points[i - 1], b = points[i];
    piece.stroke = a == b ? Stroke::dot(a, track.width) : Stroke::segment(a, b, track.width);
    out.push_back(std::move(piece));
  }
  return out;
}

std::vector<std::uint32_t> world_items_of(const BuiltBoard& board, const SessionWorld& world,
                                          MovableRef key) {
  const bool via = key.kind == MovableRef::Kind::Via;
  std::optional<std::uint32_t> hole;
  if (via)
    for (std::size_t h = 0; h < board.holes.size(); ++h)
      if (board.holes[h].owner.kind == kv_board::HoleOwner::Kind::Via &&
          board.holes[h].owner.index == key.index) {
        hole = static_cast<std::uint32_t>(h);
        break;
      }
  std::vector<std::uint32_t> out;
  const auto* moved = world.items_from(via ? ItemKind::MovedVia : ItemKind::MovedTrack, key.index);
  const auto* own = world.items_from(via ? ItemKind::Via : ItemKind::Track, key.index);
  if (moved && own) {
    // The three lists are disjoint and each ascending; their union is sorted once.
    auto take = [&](const std::vector<std::uint32_t>& from) {
      for (std::uint32_t i : from)
        if (!world.absent[i]) out.push_back(i);
    };
    take(*moved);
    take(*own);
    if (hole) take(*world.items_from(ItemKind::Hole, *hole));
    std::sort(out.begin(), out.end());
    return out;
  }
  for (std::uint32_t i = 0; i < world.item_count(); ++i) {
    if (world.absent[i]) continue;
    const WorldItem& item = world.items[i];
    const bool mine =
        (item.kind == (via ? ItemKind::MovedVia : ItemKind::MovedTrack) && item.source == key.index) ||
        (item.kind == (via ? ItemKind::Via : ItemKind::Track) && item.source == key.index) ||
        (hole && item.kind == ItemKind::Hole && item.source == *hole);
    if (mine) out.push_back(i);
  }
  return out;
}

void move_item(const BuiltBoard& board, const SessionWorld& world, WorldOverlay& overlay,
               MovableRef key, ItemGeometry shape) {
  for (std::uint32_t i : world_items_of(board, world, key)) overlay.hidden.insert(i);
  for (WorldItem& item : moved_item_shapes(board, world, key, shape))
    overlay.items.push_back(std::move(item));
  overlay.moved.insert(key);
  overlay.moves[key] = std::move(shape);
}

DragCollisions drag_collisions(const BuiltBoard& board, const SessionWorld& world,
                               const MovedItems& moves, std::size_t limit) {
  DragCollisions out;
  for (const auto& [key, shape] : moves) move_item(board, world, out.overlay, key, shape);
  auto add = [&](const Collision& c, MovableRef key) {
    if (c.kind == Collision::Kind::Item && world.item(c.index, out.overlay).movable() == key)
      return;
    if (std::find(out.hits.begin(), out.hits.end(), c) != out.hits.end()) return;
    if (out.hits.size() < limit) out.hits.push_back(c);
  };
  for (const auto& [key, shape] : moves) {
    const bool via = key.kind == MovableRef::Kind::Via;
    for (const WorldItem& item : moved_item_shapes(board, world, key, shape)) {
      if (item.clearance == ClearanceClass::Copper || item.clearance == ClearanceClass::Keepout) {
        for (std::uint32_t j = 0; j < world.layers.size() && j < 32; ++j)
          if (item.layers >> j & 1)
            world.collisions(out.overlay, j, {item.net, item.stroke, via}, out.hits, limit);
      } else if (const auto* centre = std::get_if<Point>(&item.stroke.shape)) {
        std::vector<Collision> found;
        world.drill_conflicts(out.overlay, *centre, item.stroke.width, found);
        for (const Collision& c : found) add(c, key);
      }
    }
  }
  return out;
}

CollisionNote describe_collision(const BuiltBoard& board, const SessionWorld& world,
                                 const WorldOverlay& overlay, const Collision& collision,
                                 Point at) {
  auto mm = [](Point p) {
    return std::array<double, 2>{static_cast<double>(p.x) / 1e6, static_cast<double>(p.y) / 1e6};
  };
  switch (collision.kind) {
    case Collision::Kind::BoardEdge:
      return {"the board's edge", mm(at)};
    case Collision::Kind::SharpCorner:
      return {"a corner sharper than a right angle", mm(collision.at)};
    case Collision::Kind::Item:
      break;
  }
  const WorldItem& item = world.item(collision.index, overlay);
  const auto points = stroke_points(item.stroke);
  const Point first = points.empty() ? at : points.front();
  const std::string net =
      item.net && *item.net < board.nets.size() ? " (`" + board.nets[*item.net].name + "`)" : "";
  std::string text;
  switch (item.kind) {
    case ItemKind::Pad:
      text = board.pad_phrase(item.source) + net;
      break;
    case ItemKind::Track:
    case ItemKind::MovedTrack:
      text = "track `" + board.tracks[item.source].id + "`" + net;
      break;
    case ItemKind::Via:
    case ItemKind::MovedVia:
      text = "via `" + board.vias[item.source].id + "`" + net;
      break;
    case ItemKind::CopperGraphic:
      text = "copper text or a logo";
      break;
    case ItemKind::Hole: {
      // A hole whose owner isn't on the board (a test board's free hole) is named plainly.
      const auto& owner = board.holes[item.source].owner;
      if (owner.kind == kv_board::HoleOwner::Kind::Via && owner.index < board.vias.size())
        text = "the hole of via `" + board.vias[owner.index].id + "`";
      else if (owner.kind == kv_board::HoleOwner::Kind::Pad && owner.index < board.pads.size())
        text = "the hole of " + board.pad_phrase(owner.index);
      else
        text = "a hole";
      break;
    }
    case ItemKind::Keepout:
      text = "keepout `" + board.keepouts[item.source].id + "`";
      break;
    case ItemKind::Route:
      text = "the route itself";
      break;
  }
  return {std::move(text), mm(first)};
}

CommittedMoves commit_moved_items(const BuiltBoard& board, SessionWorld& world,
                                  const MovedItems& moved) {
  CommittedMoves out;
  for (const auto& [key, shape] : moved) {
    // Found in id order from the items themselves, never from a hashed set.
    for (std::uint32_t i : world_items_of(board, world, key)) {
      world.set_present(i, false);
      out.hidden.push_back(i);
    }
    for (WorldItem& item : moved_item_shapes(board, world, key, shape))
      out.added.push_back(world.insert(std::move(item)));
  }
  return out;
}

}  // namespace kv_interactive

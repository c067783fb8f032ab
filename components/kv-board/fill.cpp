#include "kv-board/fill.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>

#include "kv-board/collect.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/fill_keys.hpp"
#include "kv-board/outline.hpp"
#include "kv-board/pad.hpp"
#include "kv-board/units.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/offset.hpp"
#include "kv-geom/overlay.hpp"
#include "kv-geom/transform.hpp"

namespace kv_board {

namespace {

using kv_geom::BooleanInput;
using kv_geom::BooleanOp;
using kv_geom::Contour;
using kv_geom::FillRule;
using kv_geom::PointLocation;
using kv_geom::PolygonIndex;
using kv_geom::sat_add;

constexpr Coord ITEM_BOX_SLACK = 21'000;
constexpr Coord MARGIN_EXTRA = 100;
constexpr Coord BARRIER_SEARCH = 10'000'000;
constexpr Coord ZONE_RECT_EXTRA = 1'010'000;
constexpr Coord OVERLAP_EXTRA = 10'000;
constexpr std::size_t MAX_STRIPS = 64;

using Cancel = const std::atomic<bool>*;

bool cancelled(Cancel flag) {
  return flag != nullptr && flag->load(std::memory_order_relaxed);
}

FillError cancelled_error() {
  return FillCancelled{};
}

// The zone and layer of a pour, turned into "Zone `{}` on {}" only when a message is made.
struct ZoneLabel {
  const BoardZone* zone;
  CopperCode layer;
  std::string operator()() const {
    return "Zone `" + zone->id + "` on " + std::string(copper_layer_name(layer));
  }
};

FillError wrap(const ZoneLabel& label, const kv_geom::GeomError& error) {
  return context_message(label, error);
}

template <class T>
std::expected<T, FillError> wrapped(kv_geom::GeomResult<T> result, const ZoneLabel& label) {
  if (result) return std::move(*result);
  return std::unexpected(wrap(label, result.error()));
}

template <class T>
std::expected<T, FillError> as_fill(std::expected<T, std::string> result) {
  if (result) return std::move(*result);
  return std::unexpected(FillError(std::move(result.error())));
}

// The largest gap of the barriers that separate two nets, from the caller's start value.
Coord barrier_gap_max(const BuiltBoard& board, std::size_t a, std::size_t b, Coord start) {
  Coord gap = start;
  for (const IsolationBarrier& barrier : board.barriers)
    if (barrier.separates(a, b)) gap = std::max(gap, barrier.gap);
  return gap;
}

// The same, none when no barrier separates them (the fingerprint tells the two apart).
std::optional<Coord> barrier_gap(const BuiltBoard& board, std::size_t a, std::size_t b) {
  std::optional<Coord> gap;
  for (const IsolationBarrier& barrier : board.barriers)
    if (barrier.separates(a, b)) gap = std::max(gap.value_or(barrier.gap), barrier.gap);
  return gap;
}

std::optional<Coord> class_clearance(const BuiltBoard& board, std::size_t net) {
  if (net >= board.nets.size()) return std::nullopt;
  const std::size_t c = board.nets[net].net_class;
  if (c >= board.classes.size()) return std::nullopt;
  return board.classes[c].clearance;
}

// Hits of a box query in item order: the tree's own order may change after an unrelated
// edit, and it numbers the obstacles, their candidate lists and the strip keys.
std::vector<std::size_t> sorted(std::vector<std::size_t> hits) {
  std::sort(hits.begin(), hits.end());
  return hits;
}

std::size_t strip_of(const std::vector<Coord>& cuts, Coord x) {
  return static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), x) - cuts.begin());
}

// Union-find with path halving; the smaller root wins, so a root is its set's least number.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t n) {
  while (parent[n] != n) {
    parent[n] = parent[parent[n]];
    n = parent[n];
  }
  return n;
}

void join(std::vector<std::size_t>& parent, std::size_t a, std::size_t b) {
  const std::size_t ra = find_root(parent, a);
  const std::size_t rb = find_root(parent, b);
  if (ra < rb)
    parent[rb] = ra;
  else if (rb < ra)
    parent[ra] = rb;
}

// The rings of a set whose boxes meet the window: a ring wholly outside the subject's box
// changes nothing in a difference taken there (an earlier fill's outline can hold
// thousands of rings, of which a strip or a spoke meets a few).
void add_clip_near(BooleanInput& in, const PolygonSet& set, const std::optional<Rect>& window) {
  if (!window) return;
  for (const Polygon& polygon : set.polygons) {
    const auto outer = polygon.outer.bounds();
    if (!outer || !boxes_meet(*outer, *window)) continue;
    in.clip.push_back(polygon.outer);
    for (const Contour& hole : polygon.holes) {
      const auto box = hole.bounds();
      if (box && boxes_meet(*box, *window)) in.clip.push_back(hole);
    }
  }
}

Contour rect_contour(Coord x0, Coord y0, Coord x1, Coord y1) {
  return Contour{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

const Polygon* first_polygon(const FillPiece& piece) {
  const auto& polys = piece.polygons().polygons;
  return polys.empty() ? nullptr : &polys.front();
}

// A fill's copper: the first polygon of every piece, in piece order.
PolygonSet fill_piece_outlines(const std::vector<FillPiece>& pieces) {
  PolygonSet out;
  for (const FillPiece& piece : pieces)
    if (const Polygon* first = first_polygon(piece)) out.polygons.push_back(*first);
  return out;
}

// ---- knock-out cells ----

// One cell per obstacle, filled at most once; a failed build leaves it empty so that a
// later call tries again.
class KnockOutCells {
 public:
  explicit KnockOutCells(std::size_t n) : cells_(n) {
    for (auto& c : cells_) c.store(nullptr, std::memory_order_relaxed);
  }
  ~KnockOutCells() {
    for (auto& c : cells_) delete c.load(std::memory_order_relaxed);
  }
  KnockOutCells(const KnockOutCells&) = delete;
  KnockOutCells& operator=(const KnockOutCells&) = delete;

  const KnockOut* get(std::size_t i) const { return cells_[i].load(std::memory_order_acquire); }
  const KnockOut* store(std::size_t i, std::unique_ptr<KnockOut> value) {
    KnockOut* expected = nullptr;
    KnockOut* raw = value.get();
    if (cells_[i].compare_exchange_strong(expected, raw, std::memory_order_acq_rel)) {
      value.release();
      return raw;
    }
    return expected;  // another task was first; ours is dropped
  }
  std::size_t filled() const {
    return static_cast<std::size_t>(std::count_if(cells_.begin(), cells_.end(), [](const auto& c) {
      return c.load(std::memory_order_acquire) != nullptr;
    }));
  }

 private:
  std::vector<std::atomic<KnockOut*>> cells_;
};

struct StripContext {
  std::optional<Rect> zone_rect;
  std::vector<ObstacleItem> items;
  std::vector<std::uint64_t> keys;
  std::vector<std::optional<Rect>> boxes;
  std::vector<std::vector<std::uint32_t>> candidates;
  std::unique_ptr<KnockOutCells> cells;
  std::vector<Coord> cuts;
  Coord overlap = 0;
  ZoneLabel label;
};

Stroke hole_capsule_stroke(const BoardHole& hole) {
  return hole_stroke(hole);
}

std::expected<const KnockOut*, FillError> knock_out(const StripContext& ctx, std::size_t i) {
  if (const KnockOut* done = ctx.cells->get(i)) return done;
  const ObstacleItem& item = ctx.items[i];
  std::expected<PolygonSet, FillError> outline = PolygonSet{};
  switch (item.kind) {
    case FillObstacleKind::Pad:
      outline = as_fill(item.pad->grown_polygons(item.margin, FILL_OUTSIDE));
      break;
    case FillObstacleKind::Stroke:
      outline = as_fill(item.stroke->outline(item.margin, FILL_OUTSIDE));
      break;
    case FillObstacleKind::Hole:
      outline = as_fill(hole_capsule_stroke(*item.hole).outline(item.margin, FILL_OUTSIDE));
      break;
    case FillObstacleKind::Keepout:
      outline = wrapped(kv_geom::offset_polygon_simple(*item.polygons, item.margin, FILL_OUTSIDE),
                        ctx.label);
      break;
    case FillObstacleKind::Fill:
      outline = wrapped(
          kv_geom::offset_polygon_simple(item.fill->copper, item.margin, FILL_OUTSIDE), ctx.label);
      break;
  }
  if (!outline) return std::unexpected(std::move(outline.error()));
  auto made = std::make_unique<KnockOut>();
  made->bounds = outline->bounds();
  made->outline = std::move(*outline);
  return ctx.cells->store(i, std::move(made));
}

std::expected<bool, FillError> item_in_strip(const StripContext& ctx, std::size_t item,
                                             std::size_t strip) {
  auto ko = knock_out(ctx, item);
  if (!ko) return std::unexpected(std::move(ko.error()));
  if (!(*ko)->bounds || !ctx.zone_rect || !boxes_meet(*(*ko)->bounds, *ctx.zone_rect)) return false;
  const Rect& b = *(*ko)->bounds;
  const auto first = static_cast<std::size_t>(
      std::lower_bound(ctx.cuts.begin(), ctx.cuts.end(), b.min_x - ctx.overlap) - ctx.cuts.begin());
  const std::size_t last = strip_of(ctx.cuts, b.max_x + ctx.overlap);
  return first <= strip && strip <= last;
}

// ---- obstacles ----

struct Obstacles {
  std::vector<ObstacleItem> items;
  std::vector<std::size_t> thermal_pads;  // ascending
  std::size_t before_rings = 0;
};

Coord pad_gap(const BoardPad& pad, const BoardZone& zone) {
  return pad.thermal ? pad.thermal->gap : zone.thermal_gap;
}
Coord pad_spoke(const BoardPad& pad, const BoardZone& zone) {
  return pad.thermal ? pad.thermal->spoke_width : zone.spoke_width;
}

// The gap rings of the thermal pads: each pad kept base + its gap away (its own relief's
// gap, else the zone's), without the 100 nm of the other margins.
std::vector<ObstacleItem> fill_pad_clearances(const BuiltBoard& board,
                                              const std::vector<std::size_t>& pads,
                                              const BoardZone& zone, Coord base) {
  std::vector<ObstacleItem> out;
  for (std::size_t p : pads) {
    const BoardPad& pad = board.pads[p];
    out.push_back({FillObstacleKind::Pad, sat_add(base, pad_gap(pad, zone)), &pad});
  }
  return out;
}

// The thermal pads' tree entries: the stroke's box grown by the pad's gap; index = pad.
std::vector<std::pair<Rect, std::size_t>> pad_fill_tree_items(const BuiltBoard& board,
                                                              const std::vector<std::size_t>& pads,
                                                              const BoardZone& zone) {
  std::vector<std::pair<Rect, std::size_t>> out;
  for (std::size_t p : pads) {
    const BoardPad& pad = board.pads[p];
    out.emplace_back(pad.stroke.bounds().inflate(pad_gap(pad, zone)), p);
  }
  return out;
}

Obstacles zone_obstacles(const BuiltBoard& board, const BoardZone& zone, CopperCode layer,
                         const Rect& pour_bounds, const std::vector<const ZoneFill*>& earlier) {
  Obstacles out;
  const Coord half = zone.min_width / 2;
  const Coord board_clear = board.recommended.clearance;
  Coord barrier_max = 0;
  for (const auto& b : board.barriers) barrier_max = std::max(barrier_max, b.gap);
  const Coord reach = sat_add(barrier_max, BARRIER_SEARCH);
  Coord grow = sat_add(sat_add(reach, half), zone.thermal_gap);
  const Coord base_max = std::max(zone.clearance, board_clear);
  for (int k = 0; k < 4; ++k) grow = sat_add(grow, base_max);
  const Rect search = pour_bounds.inflate(grow);

  for (std::size_t i : sorted(board.copper_on(layer, search))) {
    const CopperItem& item = board.copper[i];
    Coord clearance = base_max;
    if (item.net) {
      if (auto c = class_clearance(board, *item.net)) clearance = std::max(clearance, *c);
      clearance = barrier_gap_max(board, zone.net, *item.net, clearance);
    }
    const Coord margin = sat_add(sat_add(clearance, half), MARGIN_EXTRA);
    const bool own = item.net && *item.net == zone.net;
    if (item.source.kind != CopperSource::Kind::Pad) {
      if (own) continue;
      out.items.push_back({FillObstacleKind::Stroke, margin, nullptr, &item.stroke});
      continue;
    }
    const BoardPad& pad = board.pads[item.source.index];
    if (own) {
      const auto connect = pad.zone_connect.value_or(zone.connect);
      if (connect == kv_model::ZoneConnect::thermal) {
        out.thermal_pads.push_back(item.source.index);
        continue;
      }
      if (connect == kv_model::ZoneConnect::solid) continue;
    }
    out.items.push_back({FillObstacleKind::Pad, margin, &pad});
  }
  std::sort(out.thermal_pads.begin(), out.thermal_pads.end());
  out.thermal_pads.erase(std::unique(out.thermal_pads.begin(), out.thermal_pads.end()),
                         out.thermal_pads.end());

  for (const BoardHole& hole : board.holes) {
    if (hole.plated && hole.net && *hole.net == zone.net) continue;
    if (!boxes_meet(hole_stroke(hole).bounds(), search)) continue;
    const Coord clearance =
        hole.kind == 1 ? board.recommended.pth_hole_clearance : board.recommended.hole_clearance;
    ObstacleItem o{FillObstacleKind::Hole, sat_add(sat_add(clearance, half), MARGIN_EXTRA)};
    o.hole = &hole;
    out.items.push_back(o);
  }
  for (const BoardKeepout& keepout : board.keepouts) {
    if (!keepout.no_zones ||
        std::find(keepout.layers.begin(), keepout.layers.end(), layer) == keepout.layers.end())
      continue;
    ObstacleItem o{FillObstacleKind::Keepout, sat_add(half, MARGIN_EXTRA)};
    o.polygons = &keepout.shape.polygons;
    out.items.push_back(o);
  }
  for (const ZoneFill* fill : earlier) {
    if (fill->net == zone.net || fill->copper.empty()) continue;
    Coord clearance = std::max({board.zones[fill->zone].clearance, zone.clearance, board_clear});
    clearance = barrier_gap_max(board, zone.net, fill->net, clearance);
    ObstacleItem o{FillObstacleKind::Fill, sat_add(sat_add(clearance, half), MARGIN_EXTRA)};
    o.fill = fill;
    out.items.push_back(o);
  }
  out.before_rings = out.items.size();
  for (ObstacleItem& ring : fill_pad_clearances(board, out.thermal_pads, zone, half))
    out.items.push_back(ring);
  return out;
}

}  // namespace

// ---- keys ----

std::pair<std::uint64_t, std::optional<Rect>> fill_item_key(const ObstacleItem& item) {
  KeyHasher h;
  h.u8(static_cast<std::uint8_t>(item.kind));
  std::optional<Rect> box;
  switch (item.kind) {
    case FillObstacleKind::Pad:
      item.pad->shape.hash_into(h);
      h.f64(item.pad->rotation);
      h.i64(item.pad->position.x);
      h.i64(item.pad->position.y);
      box = item.pad->stroke.bounds();
      break;
    case FillObstacleKind::Stroke:
      item.stroke->hash_into(h);
      h.i64(item.stroke->width);
      box = item.stroke->bounds();
      break;
    case FillObstacleKind::Hole: {
      const Stroke s = hole_stroke(*item.hole);
      s.hash_into(h);
      h.i64(item.hole->diameter);
      box = s.bounds();
      break;
    }
    case FillObstacleKind::Keepout:
      h.polygons(*item.polygons);
      box = item.polygons->bounds();
      break;
    case FillObstacleKind::Fill:
      h.u64(item.fill->fingerprint);
      for (const FillPiece& piece : item.fill->pieces) box = Rect::union_opt(box, piece.bounds());
      break;
  }
  h.i64(item.margin);
  if (box) box = box->inflate(sat_add(item.margin, ITEM_BOX_SLACK));
  return {h.finish(), box};
}

std::shared_ptr<const StripFill> StripFill::make(PolygonSet copper,
                                                 std::optional<kv_geom::PolygonIndex> index) {
  std::vector<std::pair<Rect, std::size_t>> entries;
  for (std::size_t i = 0; i < copper.polygons.size(); ++i)
    if (auto b = copper.polygons[i].outer.bounds()) entries.emplace_back(*b, i);
  return std::make_shared<const StripFill>(
      StripFill{std::move(copper), std::move(index), CopperTree(std::move(entries))});
}

std::vector<Coord> strip_cuts(Coord min_x, Coord max_x, Coord half, std::size_t items,
                              const FillSettings& settings) {
  std::vector<Coord> cuts;
  if (items < std::max<std::size_t>(settings.strip_threshold, 2)) return cuts;
  const Coord divisor =
      std::max<Coord>({settings.min_strip_width, sat_add(8 * std::max<Coord>(half, 0), 40'000), 1});
  const I128 span = I128{max_x} - min_x;
  std::size_t n = static_cast<std::size_t>(std::clamp<I128>(span / divisor, 1, MAX_STRIPS));
  for (std::size_t i = 1; i < n; ++i)
    cuts.push_back(static_cast<Coord>(min_x + span * static_cast<I128>(i) / static_cast<I128>(n)));
  return cuts;
}

namespace {

struct PourContext {
  std::unordered_map<std::uint64_t, std::shared_ptr<const StripFill>> strip_table;
  std::unordered_map<std::uint64_t, std::shared_ptr<const CachedSpokes>> spoke_table;
  FillSettings settings;
  Cancel cancel = nullptr;
  bool keep_islands = false;
};

// What the thermal spokes of one zone share.
struct SpokeContext {
  const BuiltBoard* board;
  const BoardZone* zone;
  const StripContext* strips_ctx;
  std::size_t before_rings = 0;
  const std::vector<std::shared_ptr<const StripFill>>* strips;
  const std::vector<std::uint64_t>* strip_keys;
  const PourContext* pour;
  const PolygonSet* pour_area;
  const PolygonIndex* outside;
  const CopperTree* thermal_tree;  // entries: ring box, pad index
  const std::vector<std::size_t>* first_numbers;
  const std::vector<std::size_t>* piece_ids;
  ZoneLabel label;
};

struct PadSpokes {
  std::vector<ThermalSpoke> spokes;
  std::vector<std::size_t> pieces;
  std::size_t pad = 0;
  std::uint8_t candidates = 0;
  std::uint8_t kept = 0;
  std::uint64_t key = 0;
  std::shared_ptr<const CachedSpokes> entry;
};

struct SpokeCandidate {
  Contour rect;
  Point root;
  Point probe;
};

std::optional<std::size_t> fill_piece_at(const SpokeContext& ctx, Point p) {
  const std::size_t s = strip_of(ctx.strips_ctx->cuts, p.x);
  if (s >= ctx.strips->size()) return std::nullopt;
  const StripFill& strip = *(*ctx.strips)[s];
  for (std::size_t q : sorted(strip.tree.query(Rect{p.x, p.y, p.x, p.y})))
    if (strip.copper.polygons[q].contains(p)) return (*ctx.piece_ids)[(*ctx.first_numbers)[s] + q];
  return std::nullopt;
}

std::pair<Coord, Coord> half_extents(const BoardPadShape& shape) {
  return std::visit(
      [](const auto& s) -> std::pair<Coord, Coord> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, BoardPadShape::Circle>) {
          return {s.diameter / 2, s.diameter / 2};
        } else if constexpr (std::is_same_v<T, BoardPadShape::Custom>) {
          if (s.points.empty()) return {0, 0};
          Coord hx = 0, hy = 0;
          Coord lx = s.points[0].x, gx = lx, ly = s.points[0].y, gy = ly;
          for (const Point& p : s.points) {
            lx = std::min(lx, p.x), gx = std::max(gx, p.x);
            ly = std::min(ly, p.y), gy = std::max(gy, p.y);
          }
          hx = std::max(-lx, gx);
          hy = std::max(-ly, gy);
          return {hx, hy};
        } else {
          return {s.width / 2, s.height / 2};
        }
      },
      shape.shape);
}

std::vector<SpokeCandidate> spoke_candidates(const BoardPad& pad, Coord gap, Coord spoke,
                                             Coord reach) {
  std::vector<SpokeCandidate> out;
  const bool circle = std::holds_alternative<BoardPadShape::Circle>(pad.shape.shape);
  const auto [hx, hy] = half_extents(pad.shape);
  const double dirs_round[4] = {45, 135, 225, 315};
  const double dirs_square[4] = {0, 90, 180, 270};
  for (int k = 0; k < 4; ++k) {
    const double d = circle ? dirs_round[k] : dirs_square[k];
    const bool along_x = circle || k == 0 || k == 2;
    const Coord along = along_x ? hx : hy;
    const Coord across = along_x ? 2 * hy : 2 * hx;
    const Coord width = std::min(across, spoke);
    if (width < 1) continue;
    const Coord length = sat_add(sat_add(along, gap), reach);
    if (length <= 0 || length > 2 * kv_geom::COORD_LIMIT || width > 2 * kv_geom::COORD_LIMIT)
      continue;
    auto t = kv_geom::Transform::new_(pad.rotation + d, false, pad.position);
    if (!t) continue;
    const Coord y0 = -(width / 2);
    const Coord y1 = width - width / 2;
    Contour rect{t->apply_points(std::vector<Point>{{0, y0}, {length, y0}, {length, y1}, {0, y1}})};
    bool in_range = true;
    for (const Point& p : rect.points)
      if (p.x < -kv_geom::COORD_LIMIT || p.x > kv_geom::COORD_LIMIT ||
          p.y < -kv_geom::COORD_LIMIT || p.y > kv_geom::COORD_LIMIT)
        in_range = false;
    if (!in_range) continue;
    out.push_back({std::move(rect), t->apply({along / 2, 0}),
                   t->apply({sat_add(sat_add(along, gap), reach / 2), 0})});
  }
  return out;
}

std::expected<PadSpokes, FillError> pad_thermal_spokes(const SpokeContext& ctx, std::size_t p) {
  const BuiltBoard& board = *ctx.board;
  const BoardZone& zone = *ctx.zone;
  const BoardPad& pad = board.pads[p];
  const Coord gap = pad_gap(pad, zone);
  const Coord spoke = pad_spoke(pad, zone);
  const Coord reach = std::max(spoke, zone.min_width);
  PadSpokes out;
  out.pad = p;
  const auto cands = spoke_candidates(pad, gap, spoke, reach);
  out.candidates = static_cast<std::uint8_t>(cands.size());
  const auto& cuts = ctx.strips_ctx->cuts;

  auto add_piece = [&](Point probe) {
    if (auto id = fill_piece_at(ctx, probe)) out.pieces.push_back(*id);
  };
  auto finish_pieces = [&] {
    std::sort(out.pieces.begin(), out.pieces.end());
    out.pieces.erase(std::unique(out.pieces.begin(), out.pieces.end()), out.pieces.end());
  };

  const bool caching = !ctx.strip_keys->empty();
  if (caching) {
    KeyHasher h;
    pad.stroke.hash_into(h);
    h.i64(pad.stroke.width);
    h.i64(gap);
    h.i64(spoke);
    h.i64(zone.min_width);
    h.u64(cands.size());
    std::optional<Rect> common;
    for (const auto& c : cands) {
      h.ring(c.rect.points);
      h.point(c.root);
      h.point(c.probe);
      common = Rect::union_opt(common, c.rect.bounds());
    }
    if (common) {
      const std::size_t lo = strip_of(cuts, common->min_x);
      const std::size_t hi = strip_of(cuts, common->max_x);
      h.u64(hi - lo + 1);
      for (std::size_t s = lo; s <= hi; ++s) h.u64((*ctx.strip_keys)[s]);
    }
    out.key = h.finish();
    if (!ctx.pour->spoke_table.empty()) {
      if (auto it = ctx.pour->spoke_table.find(out.key); it != ctx.pour->spoke_table.end()) {
        out.entry = it->second;
        out.spokes = it->second->spokes;
        out.candidates = it->second->candidates;
        out.kept = static_cast<std::uint8_t>(out.spokes.size());
        for (const auto& s : out.spokes) add_piece(s.probe);
        finish_pieces();
        return out;
      }
    }
  }

  for (const SpokeCandidate& cand : cands) {
    const std::size_t ps = strip_of(cuts, cand.probe.x);
    if (ps >= ctx.strips->size()) continue;
    const StripFill& probe_strip = *(*ctx.strips)[ps];
    if (!probe_strip.index || probe_strip.index->locate(cand.probe) != PointLocation::Inside)
      continue;
    const Rect box = *cand.rect.bounds();
    std::vector<std::size_t> hits;
    const std::size_t s_lo = strip_of(cuts, box.min_x);
    const std::size_t s_hi =
        std::min(strip_of(cuts, box.max_x), ctx.strips_ctx->candidates.size() - 1);
    for (std::size_t s = s_lo; s <= s_hi; ++s) {
      for (std::uint32_t i : ctx.strips_ctx->candidates[s]) {
        if (i >= ctx.before_rings) continue;
        const auto& ibox = ctx.strips_ctx->boxes[i];
        if (!ibox || !boxes_meet(*ibox, box)) continue;
        auto ko = knock_out(*ctx.strips_ctx, i);
        if (!ko) return std::unexpected(std::move(ko.error()));
        if (!(*ko)->bounds || !boxes_meet(*(*ko)->bounds, box)) continue;
        auto in = item_in_strip(*ctx.strips_ctx, i, s);
        if (!in) return std::unexpected(std::move(in.error()));
        if (*in) hits.push_back(i);
      }
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    const Stroke rect_stroke = Stroke::polygon(Polygon{cand.rect, {}}, 0);
    const bool clear_of_edge =
        polygons_gap_cmp(*ctx.outside, rect_stroke, 0) == std::strong_ordering::greater;
    PolygonSet shape = PolygonSet::from_contour(cand.rect);
    if (!clear_of_edge || !hits.empty()) {
      BooleanInput in;
      in.push_subject(cand.rect);
      for (std::size_t i : hits) add_clip_near(in, ctx.strips_ctx->cells->get(i)->outline, box);
      auto cut = wrapped(kv_geom::boolean_op_owned(in, BooleanOp::Difference, FillRule::NonZero),
                         ctx.label);
      if (!cut) return std::unexpected(std::move(cut.error()));
      shape = std::move(*cut);
      if (!clear_of_edge) {
        auto clipped = wrapped(kv_geom::intersection(shape, *ctx.pour_area), ctx.label);
        if (!clipped) return std::unexpected(std::move(clipped.error()));
        shape = std::move(*clipped);
      }
    }
    std::vector<std::size_t> neighbours;
    for (std::size_t q : sorted(ctx.thermal_tree->query(box)))
      if (q != p) neighbours.push_back(q);
    if (!neighbours.empty()) {
      std::vector<PolygonSet> rings;
      for (std::size_t q : neighbours) {
        const BoardPad& other = board.pads[q];
        auto grown = as_fill(other.grown_polygons(pad_gap(other, zone), FILL_OUTSIDE));
        if (!grown) return std::unexpected(std::move(grown.error()));
        rings.push_back(std::move(*grown));
      }
      auto own = as_fill(pad.grown_polygons(gap, FILL_OUTSIDE));
      if (!own) return std::unexpected(std::move(own.error()));
      auto joined = wrapped(union_shapes(rings), ctx.label);
      if (!joined) return std::unexpected(std::move(joined.error()));
      auto forbidden = wrapped(kv_geom::difference(*joined, *own), ctx.label);
      if (!forbidden) return std::unexpected(std::move(forbidden.error()));
      if (!forbidden->empty()) {
        auto rest = wrapped(kv_geom::difference(shape, *forbidden), ctx.label);
        if (!rest) return std::unexpected(std::move(rest.error()));
        shape = std::move(*rest);
      }
    }
    auto kept = first_polygon_containing(std::move(shape.polygons), cand.root, cand.probe);
    if (!kept) continue;
    out.spokes.push_back({PolygonSet::from_polygon(std::move(*kept)), cand.probe});
    add_piece(cand.probe);
  }
  finish_pieces();
  out.kept = static_cast<std::uint8_t>(out.spokes.size());
  if (caching) {
    auto entry = std::make_shared<CachedSpokes>();
    entry->spokes = out.spokes;
    entry->candidates = out.candidates;
    out.entry = std::move(entry);
  }
  return out;
}

// ---- islands ----

struct FillGroup {
  std::vector<std::size_t> pieces;
  std::vector<std::size_t> spokes;
};

std::vector<FillGroup> group_fill_pieces(
    const std::vector<std::shared_ptr<const StripFill>>& strips,
    const std::vector<std::size_t>& first_numbers, const std::vector<std::size_t>& piece_ids,
    const std::vector<Coord>& cuts, const std::vector<ThermalSpoke>& spokes) {
  const std::size_t c = piece_ids.size();
  const std::size_t g = spokes.size();
  std::vector<std::size_t> parent(piece_ids);
  for (std::size_t i = 0; i < g; ++i) parent.push_back(c + i);
  std::vector<std::pair<Rect, std::size_t>> boxed;
  for (std::size_t i = 0; i < g; ++i) {
    const auto box = spokes[i].copper.bounds();
    if (!box) continue;
    boxed.emplace_back(*box, i);
    const std::size_t lo = strip_of(cuts, box->min_x);
    const std::size_t hi = std::min(strip_of(cuts, box->max_x), strips.size() - 1);
    for (std::size_t s = lo; s <= hi; ++s)
      for (std::size_t q : sorted(strips[s]->tree.query(*box)))
        join(parent, c + i, first_numbers[s] + q);
  }
  if (g >= 2) {
    const CopperTree tree(boxed);
    for (const auto& [box, i] : boxed)
      for (std::size_t j : sorted(tree.query(box))) join(parent, c + i, c + j);
  }
  std::vector<FillGroup> groups;
  std::unordered_map<std::size_t, std::size_t> where;
  for (std::size_t n = 0; n < c + g; ++n) {
    const std::size_t root = find_root(parent, n);
    auto [it, fresh] = where.emplace(root, groups.size());
    if (fresh) groups.emplace_back();
    FillGroup& group = groups[it->second];
    if (n < c)
      group.pieces.push_back(n);
    else
      group.spokes.push_back(n - c);
  }
  return groups;
}

struct ClassifiedPiece {
  FillPiece piece;
  bool joined = false;
};

const Polygon& strip_polygon(const std::vector<std::shared_ptr<const StripFill>>& strips,
                             const std::vector<std::size_t>& first_numbers, std::size_t n) {
  const std::size_t s =
      static_cast<std::size_t>(std::upper_bound(first_numbers.begin(), first_numbers.end(), n) -
                               first_numbers.begin()) -
      1;
  return strips[s]->copper.polygons[n - first_numbers[s]];
}

}  // namespace

namespace {

template <class T>
ItemResult<T, FillError> item_result(std::expected<T, FillError> r) {
  if (r) return std::move(*r);
  return Failure<FillError>{std::move(r.error())};
}

// Whether an island reaches copper of the zone's net on the layer, the excluded pads
// (sorted) aside.
bool island_touches_net(const BuiltBoard& board, const PolygonIndex& island, std::size_t net,
                        const std::vector<std::size_t>& excluded, CopperCode layer) {
  if (!island.bounds()) return false;
  for (std::size_t i : sorted(board.copper_on(layer, *island.bounds()))) {
    const CopperItem& item = board.copper[i];
    if (item.net != net) continue;
    if (item.source.kind == CopperSource::Kind::Pad && !excluded.empty() &&
        std::binary_search(excluded.begin(), excluded.end(), item.source.index))
      continue;
    const auto gap = polygons_gap_cmp(island, item.stroke, 0);
    if (gap == std::strong_ordering::less ||
        (gap == std::strong_ordering::equal && item.stroke.width == 0))
      return true;
  }
  return false;
}

std::uint8_t pad_track_connections(const BuiltBoard& board, const BoardZone& zone, CopperCode layer,
                                   std::size_t p, const std::vector<FillPiece>& pieces) {
  const BoardPad& pad = board.pads[p];
  const Coord half_gap = pad_gap(pad, zone) / 2;
  struct Entry {
    std::size_t track, piece;
    bool touching;
  };
  std::vector<Entry> entries;
  for (std::size_t i : sorted(board.copper_on(layer, pad.stroke.bounds().inflate(half_gap)))) {
    const CopperItem& item = board.copper[i];
    if (item.source.kind != CopperSource::Kind::TrackPiece || !item.net || *item.net != zone.net)
      continue;
    const auto gap = Stroke::gap_cmp(item.stroke, pad.stroke, 0);
    const bool touching =
        gap == std::strong_ordering::less ||
        (gap == std::strong_ordering::equal && item.stroke.width == 0 && pad.stroke.width == 0);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
      return e.track == item.source.index && e.piece == item.source.piece;
    });
    if (it == entries.end())
      entries.push_back({item.source.index, item.source.piece, touching});
    else
      it->touching = it->touching || touching;
  }
  auto near = [&](Point q) {
    return Stroke::gap_cmp(pad.stroke, Stroke::dot(q, 0), half_gap) !=
           std::strong_ordering::greater;
  };
  auto in_fill = [&](Point q) {
    for (const FillPiece& piece : pieces)
      if (piece.bounds() && piece.bounds()->contains_point(q) &&
          piece.locate(q) != PointLocation::Outside)
        return true;
    return false;
  };
  unsigned count = 0;
  for (const Entry& e : entries) {
    if (!e.touching) continue;
    const TrackPiece& piece = board.tracks[e.track].pieces[e.piece];
    Point a, b;
    if (const auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) {
      a = line->a;
      b = line->b;
    } else {
      const auto& arc = std::get<kv_geom::CircularArc>(piece.piece);
      a = arc.start;
      b = arc.end;
    }
    bool counts = false;
    if (near(a))
      counts = in_fill(b);
    else if (near(b))
      counts = in_fill(a);
    if (counts) ++count;
  }
  return static_cast<std::uint8_t>(std::min(count, 255u));
}

std::expected<PourResult, FillError> fill_zones(const BuiltBoard& board, std::size_t zone_index,
                                                CopperCode layer, const PolygonSet& board_area,
                                                const std::vector<const ZoneFill*>& earlier,
                                                std::uint64_t fingerprint,
                                                const PourContext& pour) {
  const BoardZone& zone = board.zones[zone_index];
  const ZoneLabel label{&zone, layer};
  PourResult result;
  ZoneFill& fill = result.fill;
  fill.zone = zone_index;
  fill.net = zone.net;
  fill.fingerprint = fingerprint;
  fill.layer = layer;

  // 1-2. The pour area.
  auto area = wrapped(kv_geom::intersection(zone.shape.polygons, board_area), label);
  if (!area) return std::unexpected(std::move(area.error()));
  const auto pour_bounds = area->bounds();
  if (!pour_bounds) return result;

  // 3-4. Obstacles, shrink.
  Obstacles obstacles = zone_obstacles(board, zone, layer, *pour_bounds, earlier);
  const Coord half = zone.min_width / 2;
  PolygonSet shrunk = *area;
  if (half > 0) {
    auto s = wrapped(kv_geom::offset_polygon_simple(*area, -half, FILL_ON_CURVE), label);
    if (!s) return std::unexpected(std::move(s.error()));
    shrunk = std::move(*s);
  }
  if (cancelled(pour.cancel)) return std::unexpected(cancelled_error());

  // 6. Strips, keys, candidate lists.
  StripContext sc{};
  sc.label = label;
  sc.cuts = strip_cuts(pour_bounds->min_x, pour_bounds->max_x, half, obstacles.items.size(),
                       pour.settings);
  if (auto b = shrunk.bounds()) sc.zone_rect = b->inflate(sat_add(2 * half, ZONE_RECT_EXTRA));
  sc.overlap = sat_add(2 * half, OVERLAP_EXTRA);
  sc.items = std::move(obstacles.items);
  const std::size_t n_items = sc.items.size();
  {
    auto keys = collect_ordered<std::pair<std::uint64_t, std::optional<Rect>>, FillError>(
        n_items,
        [&](std::size_t i) -> ItemResult<std::pair<std::uint64_t, std::optional<Rect>>, FillError> {
          return fill_item_key(sc.items[i]);
        });
    if (!keys) return std::unexpected(std::move(keys.error()));
    for (auto& [key, box] : *keys) {
      sc.keys.push_back(key);
      sc.boxes.push_back(box);
    }
  }
  sc.candidates.assign(sc.cuts.size() + 1, {});
  if (sc.zone_rect) {
    for (std::size_t i = 0; i < n_items; ++i) {
      const auto& box = sc.boxes[i];
      if (!box || !boxes_meet(*box, *sc.zone_rect)) continue;
      const auto first = static_cast<std::size_t>(
          std::lower_bound(sc.cuts.begin(), sc.cuts.end(), box->min_x - sc.overlap) -
          sc.cuts.begin());
      const std::size_t last = strip_of(sc.cuts, box->max_x + sc.overlap);
      for (std::size_t s = first; s <= last && s < sc.candidates.size(); ++s)
        sc.candidates[s].push_back(static_cast<std::uint32_t>(i));
    }
  }
  sc.cells = std::make_unique<KnockOutCells>(n_items);
  const bool want_index = !obstacles.thermal_pads.empty();

  // Pour.
  std::vector<std::shared_ptr<const StripFill>> strips;
  if (sc.cuts.empty()) {
    auto built = collect_ordered<const KnockOut*, FillError>(
        n_items, [&](std::size_t i) { return item_result(knock_out(sc, i)); });
    if (!built) return std::unexpected(std::move(built.error()));
    BooleanInput in;
    in.add_subject(shrunk);
    for (const KnockOut* ko : *built) in.add_clip(ko->outline);
    auto copper =
        wrapped(kv_geom::boolean_op_owned(in, BooleanOp::Difference, FillRule::NonZero), label);
    if (!copper) return std::unexpected(std::move(copper.error()));
    if (half > 0 && !copper->empty()) {
      auto grown = wrapped(kv_geom::offset_polygon_simple(*copper, half, FILL_ON_CURVE), label);
      if (!grown) return std::unexpected(std::move(grown.error()));
      copper = std::move(grown);
    }
    std::optional<PolygonIndex> index;
    if (want_index) {
      auto built_index = wrapped(PolygonIndex::build(*copper), label);
      if (!built_index) return std::unexpected(std::move(built_index.error()));
      index.emplace(std::move(*built_index));
    }
    strips.push_back(StripFill::make(std::move(*copper), std::move(index)));
  } else if (!sc.zone_rect) {
    strips.push_back(StripFill::make({}, std::nullopt));
  } else {
    KeyHasher zh;
    zh.polygons(shrunk);
    zh.i64(half);
    zh.u8(want_index ? 1 : 0);
    zh.i64(sc.overlap);
    const std::uint64_t zone_key = zh.finish();
    const std::size_t m = sc.cuts.size();
    const Rect zr = *sc.zone_rect;
    auto made = collect_ordered<std::pair<std::uint64_t, std::shared_ptr<const StripFill>>,
                                FillError>(
        m + 1,
        [&](std::size_t i)
            -> ItemResult<std::pair<std::uint64_t, std::shared_ptr<const StripFill>>, FillError> {
          if (cancelled(pour.cancel)) return Failure<FillError>{cancelled_error()};
          const bool lower = i > 0;
          const bool upper = i < m;
          const Coord lower_x = lower ? sc.cuts[i - 1] : 0;
          const Coord upper_x = upper ? sc.cuts[i] : 0;
          KeyHasher h;
          h.u64(zone_key);
          h.u64(lower ? 1 : 0);
          if (lower) h.i64(lower_x);
          h.u64(upper ? 1 : 0);
          if (upper) h.i64(upper_x);
          for (std::uint32_t item : sc.candidates[i]) h.u64(sc.keys[item]);
          const std::uint64_t key = h.finish();
          if (auto it = pour.strip_table.find(key); it != pour.strip_table.end())
            return std::pair{key, it->second};
          const Coord x0 = lower ? lower_x - sc.overlap : zr.min_x;
          const Coord x1 = upper ? upper_x + sc.overlap : zr.max_x;
          auto part = wrapped(
              kv_geom::intersection(
                  PolygonSet::from_contour(rect_contour(x0, zr.min_y, x1, zr.max_y)), shrunk),
              label);
          if (!part) return Failure<FillError>{std::move(part.error())};
          BooleanInput in;
          in.add_subject(*part);
          const auto window = part->bounds();
          // A strip can take tens of milliseconds on a dense board: a superseded fill must
          // not wait for it, so the flag is read between its steps too.
          std::size_t seen = 0;
          for (std::uint32_t item : sc.candidates[i]) {
            if ((++seen & 31) == 0 && cancelled(pour.cancel))
              return Failure<FillError>{cancelled_error()};
            auto within = item_in_strip(sc, item, i);
            if (!within) return Failure<FillError>{std::move(within.error())};
            if (*within) add_clip_near(in, sc.cells->get(item)->outline, window);
          }
          if (cancelled(pour.cancel)) return Failure<FillError>{cancelled_error()};
          auto copper = wrapped(
              kv_geom::boolean_op_owned(in, BooleanOp::Difference, FillRule::NonZero), label);
          if (!copper) return Failure<FillError>{std::move(copper.error())};
          if (cancelled(pour.cancel)) return Failure<FillError>{cancelled_error()};
          if (half > 0 && !copper->empty()) {
            auto grown =
                wrapped(kv_geom::offset_polygon_simple(*copper, half, FILL_ON_CURVE), label);
            if (!grown) return Failure<FillError>{std::move(grown.error())};
            copper = std::move(grown);
          }
          if (cancelled(pour.cancel)) return Failure<FillError>{cancelled_error()};
          if (lower || upper) {
            BooleanInput trim;
            trim.add_subject(*copper);
            if (lower) trim.clip.push_back(rect_contour(zr.min_x, zr.min_y, lower_x, zr.max_y));
            if (upper) trim.clip.push_back(rect_contour(upper_x, zr.min_y, zr.max_x, zr.max_y));
            auto trimmed = wrapped(
                kv_geom::boolean_op_owned(trim, BooleanOp::Difference, FillRule::NonZero), label);
            if (!trimmed) return Failure<FillError>{std::move(trimmed.error())};
            copper = std::move(trimmed);
          }
          std::optional<PolygonIndex> index;
          if (want_index) {
            auto built_index = wrapped(PolygonIndex::build(*copper), label);
            if (!built_index) return Failure<FillError>{std::move(built_index.error())};
            index.emplace(std::move(*built_index));
          }
          return std::pair{key, StripFill::make(std::move(*copper), std::move(index))};
        });
    if (!made) return std::unexpected(std::move(made.error()));
    for (auto& [key, strip] : *made) strips.push_back(strip);
    result.strips = std::move(*made);
  }
  if (cancelled(pour.cancel)) return std::unexpected(cancelled_error());

  // 8. Numbering and joining across the cuts.
  std::vector<std::size_t> first_numbers;
  std::size_t total = 0;
  for (const auto& strip : strips) {
    first_numbers.push_back(total);
    total += strip->copper.polygons.size();
  }
  std::vector<std::size_t> parent(total);
  for (std::size_t i = 0; i < total; ++i) parent[i] = i;
  struct Span {
    Coord lo, hi;
    std::size_t number;
  };
  auto cut_spans = [&](std::size_t s, Coord x) {
    std::vector<Span> spans;
    const auto& polys = strips[s]->copper.polygons;
    for (std::size_t q = 0; q < polys.size(); ++q) {
      for (const Contour& ring : polys[q].rings()) {
        const auto& pts = ring.points;
        for (std::size_t k = 0; k < pts.size(); ++k) {
          const Point a = pts[k];
          const Point b = pts[(k + 1) % pts.size()];
          if (a.x == x && b.x == x && a.y != b.y)
            spans.push_back({std::min(a.y, b.y), std::max(a.y, b.y), first_numbers[s] + q});
        }
      }
    }
    std::sort(spans.begin(), spans.end(), [](const Span& u, const Span& v) {
      return std::tie(u.lo, u.hi, u.number) < std::tie(v.lo, v.hi, v.number);
    });
    return spans;
  };
  if (strips.size() == sc.cuts.size() + 1) {
    for (std::size_t k = 0; k < sc.cuts.size(); ++k) {
      const auto left = cut_spans(k, sc.cuts[k]);
      const auto right = cut_spans(k + 1, sc.cuts[k]);
      std::size_t a = 0, b = 0;
      while (a < left.size() && b < right.size()) {
        if (std::max(left[a].lo, right[b].lo) < std::min(left[a].hi, right[b].hi))
          join(parent, left[a].number, right[b].number);
        if (left[a].hi < right[b].hi)
          ++a;
        else
          ++b;
      }
    }
  }
  std::vector<std::size_t> piece_ids(total);
  for (std::size_t p = 0; p < total; ++p) piece_ids[p] = find_root(parent, p);
  const std::vector<Coord> strip_cut_list =
      strips.size() == sc.cuts.size() + 1 ? sc.cuts : std::vector<Coord>{};
  sc.cuts = strip_cut_list;

  // 9. Thermal pass.
  std::vector<ThermalSpoke> kept_spokes;
  if (!obstacles.thermal_pads.empty()) {
    auto outside = as_fill(board_surround(*area));
    if (!outside) return std::unexpected(std::move(outside.error()));
    const CopperTree thermal_tree(pad_fill_tree_items(board, obstacles.thermal_pads, zone));
    std::vector<std::uint64_t> strip_keys;
    for (const auto& [key, strip] : result.strips) strip_keys.push_back(key);
    const SpokeContext ctx{
        &board, &zone,     &sc,           obstacles.before_rings, &strips,    &strip_keys, &pour,
        &*area, &*outside, &thermal_tree, &first_numbers,         &piece_ids, label};
    auto pads =
        collect_ordered<PadSpokes, FillError>(obstacles.thermal_pads.size(), [&](std::size_t k) {
          return item_result(pad_thermal_spokes(ctx, obstacles.thermal_pads[k]));
        });
    if (!pads) return std::unexpected(std::move(pads.error()));
    std::unordered_map<std::size_t, std::size_t> reach;
    for (const PadSpokes& ps : *pads)
      for (std::size_t id : ps.pieces) ++reach[id];
    std::unordered_map<std::size_t, std::vector<std::size_t>> members;
    for (std::size_t n = 0; n < total; ++n) members[piece_ids[n]].push_back(n);
    std::unordered_map<std::size_t, bool> verdicts;
    for (PadSpokes& ps : *pads) {
      if (ps.entry) result.spokes.emplace_back(ps.key, ps.entry);
      bool pocket = !ps.pieces.empty();
      for (std::size_t id : ps.pieces) {
        if (!pocket) break;
        auto it = verdicts.find(id);
        if (it == verdicts.end()) {
          bool verdict = reach[id] == 1;
          if (verdict) {
            for (std::size_t n : members[id]) {
              auto island = wrapped(PolygonIndex::build(PolygonSet::from_polygon(
                                        strip_polygon(strips, first_numbers, n))),
                                    label);
              if (!island) return std::unexpected(std::move(island.error()));
              if (island_touches_net(board, *island, zone.net, obstacles.thermal_pads, layer)) {
                verdict = false;
                break;
              }
            }
          }
          it = verdicts.emplace(id, verdict).first;
        }
        pocket = it->second;
      }
      fill.thermals.push_back({ps.pad, ps.candidates, ps.kept, 0, pocket});
      for (auto& spoke : ps.spokes) kept_spokes.push_back(std::move(spoke));
    }
  }
  if (cancelled(pour.cancel)) return std::unexpected(cancelled_error());

  // 11. Islands.
  const auto groups = group_fill_pieces(strips, first_numbers, piece_ids, sc.cuts, kept_spokes);
  auto classified = collect_ordered<std::vector<ClassifiedPiece>, FillError>(
      groups.size(), [&](std::size_t gi) -> ItemResult<std::vector<ClassifiedPiece>, FillError> {
        const FillGroup& group = groups[gi];
        std::vector<Polygon> merged;
        if (group.pieces.size() == 1 && group.spokes.empty()) {
          merged.push_back(strip_polygon(strips, first_numbers, group.pieces[0]));
        } else {
          BooleanInput in;
          for (std::size_t n : group.pieces)
            for (const Contour& ring : strip_polygon(strips, first_numbers, n).rings())
              in.push_subject(ring);
          for (std::size_t s : group.spokes) in.add_clip(kept_spokes[s].copper);
          auto u =
              wrapped(kv_geom::boolean_op_owned(in, BooleanOp::Union, FillRule::NonZero), label);
          if (!u) return Failure<FillError>{std::move(u.error())};
          merged = std::move(u->polygons);
        }
        std::vector<Point> anchors;
        for (std::size_t s : group.spokes) anchors.push_back(kept_spokes[s].probe);
        std::vector<ClassifiedPiece> out;
        for (const Polygon& polygon : merged) {
          auto c = island_connected(polygon, label, anchors, board, layer, zone.net);
          if (!c) return Failure<FillError>{FillError(std::move(c.error()))};
          out.push_back({FillPiece(std::move(c->first)), c->second});
        }
        return out;
      });
  if (!classified) return std::unexpected(std::move(classified.error()));
  std::vector<ClassifiedPiece> all;
  for (auto& list : *classified)
    for (auto& piece : list) all.push_back(std::move(piece));
  std::stable_sort(all.begin(), all.end(), [](const ClassifiedPiece& a, const ClassifiedPiece& b) {
    const Polygon* pa = first_polygon(a.piece);
    const Polygon* pb = first_polygon(b.piece);
    if (!pa || !pb) return pa == nullptr && pb != nullptr;
    return kv_geom::polygon_less(*pa, *pb);
  });
  const bool keep = zone.islands == kv_model::Islands::keep || pour.keep_islands;
  for (ClassifiedPiece& c : all) {
    if (c.joined) {
      fill.pieces.push_back(std::move(c.piece));
    } else if (keep) {
      fill.isolated.push_back(fill.pieces.size());
      fill.pieces.push_back(std::move(c.piece));
    } else {
      const Polygon* first = first_polygon(c.piece);
      if (first && !first->outer.points.empty()) fill.removed.push_back(first->outer.points[0]);
    }
  }
  fill.copper = fill_piece_outlines(fill.pieces);

  // 15. Track connections.
  if (!fill.thermals.empty()) {
    auto counts =
        collect_ordered<std::uint8_t, FillError>(fill.thermals.size(), [&](std::size_t k) {
          return ItemResult<std::uint8_t, FillError>(
              pad_track_connections(board, zone, layer, fill.thermals[k].pad, fill.pieces));
        });
    if (!counts) return std::unexpected(std::move(counts.error()));
    for (std::size_t k = 0; k < counts->size(); ++k) fill.thermals[k].tracks = (*counts)[k];
  }
  result.outlines_built = sc.cells->filled();
  return result;
}

}  // namespace

// ---- the driver ----

namespace {

// A zone's key is fed in three parts: its own fields; the layer's copper, every hole and
// the layer's keep-outs, which differ between zones only by the zone's net (through the
// isolation barriers) and are recorded once per net; then the earlier fills.
void zone_key_own(KeyHasher& h, const BuiltBoard& board, std::size_t zone_index,
                  CopperCode layer, std::uint64_t area_key) {
  const BoardZone& zone = board.zones[zone_index];
  h.u64(area_key);
  h.u64(layer);
  h.text(zone.id);
  h.text(board.nets[zone.net].name);
  h.polygons(zone.shape.polygons);
  h.u32(zone.priority);
  h.i64(zone.clearance);
  h.i64(zone.min_width);
  h.i64(zone.thermal_gap);
  h.i64(zone.spoke_width);
  h.u64(static_cast<std::uint64_t>(zone.connect));
  h.u64(static_cast<std::uint64_t>(zone.islands));
  h.i64(board.recommended.clearance);
  h.i64(board.recommended.hole_clearance);
  h.i64(board.recommended.pth_hole_clearance);
}

void zone_key_board(KeyHasher& h, const BuiltBoard& board, std::size_t zone_net,
                    CopperCode layer) {
  for (const CopperItem& item : board.copper) {
    if (item.layer != layer) continue;
    item.stroke.hash_into(h);
    h.i64(item.stroke.width);
    if (!item.net) {
      h.u64(0);
      h.u64(0);
      h.u64(0);
    } else {
      h.u64(1);
      h.text(board.nets[*item.net].name);
      h.opt_i64(class_clearance(board, *item.net));
      h.opt_i64(barrier_gap(board, zone_net, *item.net));
    }
    if (item.source.kind == CopperSource::Kind::Pad) {
      const BoardPad& pad = board.pads[item.source.index];
      h.u64(pad.zone_connect ? 1 : 0);
      if (pad.zone_connect) h.u64(static_cast<std::uint64_t>(*pad.zone_connect));
      h.u64(pad.thermal ? 1 : 0);
      if (pad.thermal) {
        h.i64(pad.thermal->gap);
        h.i64(pad.thermal->spoke_width);
      }
      h.f64(pad.rotation);
      pad.shape.hash_into(h);
      // The fill records pads by index: a pad that moved in the list must not reuse it.
      h.u64(item.source.index);
    }
  }
  for (const BoardHole& hole : board.holes) {
    hole_stroke(hole).hash_into(h);
    h.i64(hole.diameter);
    h.u8(hole.plated ? 1 : 0);
    h.u64(hole.net ? 1 : 0);
    if (hole.net) h.text(board.nets[*hole.net].name);
  }
  for (const BoardKeepout& keepout : board.keepouts)
    if (keepout.no_zones &&
        std::find(keepout.layers.begin(), keepout.layers.end(), layer) != keepout.layers.end())
      h.polygons(keepout.shape.polygons);
}

struct RunInputs {
  PolygonSet board_area;
  std::uint64_t area_key = 0;
};

std::expected<std::vector<ZoneRun>, FillError> fill_layer(const BuiltBoard& board,
                                                          const FillCache& cache,
                                                          const RunInputs& inputs,
                                                          const PourContext& pour,
                                                          CopperCode layer) {
  std::vector<std::size_t> order;
  for (std::size_t z = 0; z < board.zones.size(); ++z) {
    const auto& layers = board.zones[z].layers;
    if (std::find(layers.begin(), layers.end(), layer) != layers.end()) order.push_back(z);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const BoardZone& za = board.zones[a];
    const BoardZone& zb = board.zones[b];
    if (za.priority != zb.priority) return za.priority > zb.priority;
    return za.index < zb.index;
  });
  const std::size_t n = order.size();

  // A zone's key covers the keys of the fills poured before it, which are known before
  // anything is poured: the long heads are fed side by side, the short chain in order.
  // Without barriers the board part is the same for every net.
  const auto board_part = [&](std::size_t net) {
    return board.barriers.empty() ? SIZE_MAX : net;
  };
  std::map<std::size_t, std::string> board_bytes;
  for (std::size_t z : order) {
    auto [it, added] = board_bytes.try_emplace(board_part(board.zones[z].net));
    if (!added) continue;
    KeyHasher recorder = KeyHasher::recorder(it->second);
    zone_key_board(recorder, board, board.zones[z].net, layer);
  }
  std::vector<KeyHasher> heads(n);
  run_chunks(n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      zone_key_own(heads[i], board, order[i], layer, inputs.area_key);
      heads[i].bytes(board_bytes.at(board_part(board.zones[order[i]].net)));
    }
  });
  std::vector<std::uint64_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t net = board.zones[order[i]].net;
    KeyHasher& h = heads[i];
    for (std::size_t j = 0; j < i; ++j) {
      h.u64(keys[j]);
      h.opt_i64(barrier_gap(board, net, board.zones[order[j]].net));
    }
    keys[i] = h.finish();
  }

  // Earlier fills of the zone's own net are no obstacle to it, so a run of zones of one net
  // in pouring order only waits for the zones before the run: its zones pour side by side.
  // Each sees exactly the earlier fills that the one-by-one order gives it (those of its
  // own run are skipped for their net either way).
  std::vector<ZoneRun> runs(n);
  std::size_t first = 0;
  while (first < n) {
    const std::size_t net = board.zones[order[first]].net;
    std::size_t last = first + 1;
    while (last < n && board.zones[order[last]].net == net) ++last;
    std::vector<const ZoneFill*> earlier;
    earlier.reserve(first);
    for (std::size_t j = 0; j < first; ++j) earlier.push_back(&runs[j].result.fill);
    std::vector<std::optional<FillError>> errors(last - first);
    run_chunks(last - first, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        const std::size_t i = first + k;
        if (cancelled(pour.cancel)) {
          errors[k] = cancelled_error();
          continue;
        }
        const std::size_t z = order[i];
        const std::uint64_t fp = keys[i];
        ZoneRun& run = runs[i];
        run.zone = z;
        if (auto it = cache.fills.find(fp); it != cache.fills.end()) {
          run.result.fill = it->second;
          // The record holds indices; take today's, whatever the list looked like then.
          run.result.fill.zone = z;
          run.result.fill.net = board.zones[z].net;
          if (auto s = cache.strips.find(fp); s != cache.strips.end())
            run.result.strips = s->second;
          if (auto s = cache.spokes.find(fp); s != cache.spokes.end())
            run.result.spokes = s->second;
          run.from_cache = true;
          continue;
        }
        auto poured = fill_zones(board, z, layer, inputs.board_area, earlier, fp, pour);
              if (!poured) {
          errors[k] = std::move(poured.error());
          continue;
        }
        run.result = std::move(*poured);
      }
    });
    // The first zone in pouring order that failed decides, as it would one by one.
    for (auto& error : errors)
      if (error) return std::unexpected(std::move(*error));
    first = last;
  }
  return runs;
}

}  // namespace

std::expected<std::vector<ZoneRun>, FillError> fill_all_layers(const BuiltBoard& board,
                                                               const FillCache& cache,
                                                               bool keep_islands,
                                                               const std::atomic<bool>* cancel,
                                                               const FillSettings& settings) {
  RunInputs inputs;
  const Coord edge = board.recommended.edge_clearance;
  auto area =
      kv_geom::offset_polygon_simple(board.area, -sat_add(edge, MARGIN_EXTRA), FILL_ON_CURVE);
  if (!area)
    return std::unexpected(
        FillError(context_message("The board's area within the edge clearance", area.error())));
  inputs.board_area = std::move(*area);
  {
    KeyHasher h;
    h.polygons(inputs.board_area);
    h.i64(edge);
    h.u8(keep_islands ? 1 : 0);
    inputs.area_key = h.finish();
  }
  PourContext pour;
  for (const auto& [fp, list] : cache.strips)
    for (const auto& [key, strip] : list) pour.strip_table.insert_or_assign(key, strip);
  for (const auto& [fp, list] : cache.spokes)
    for (const auto& [key, entry] : list) pour.spoke_table.insert_or_assign(key, entry);
  pour.settings = settings;
  pour.cancel = cancel;
  pour.keep_islands = keep_islands;

  const std::size_t n = board.copper_layers.size();
  std::vector<std::optional<std::expected<std::vector<ZoneRun>, FillError>>> layers(n);
  run_chunks(n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      layers[i] = fill_layer(board, cache, inputs, pour, board.copper_layers[i]);
  });
  std::vector<ZoneRun> runs;
  for (auto& layer : layers) {
    if (!*layer) return std::unexpected(std::move(layer->error()));
    for (auto& run : **layer) runs.push_back(std::move(run));
  }
  // A layer missing from the list would come first.
  auto position = [&](CopperCode layer) -> std::ptrdiff_t {
    auto it = std::find(board.copper_layers.begin(), board.copper_layers.end(), layer);
    return it == board.copper_layers.end() ? -1 : it - board.copper_layers.begin();
  };
  std::stable_sort(runs.begin(), runs.end(), [&](const ZoneRun& a, const ZoneRun& b) {
    if (a.zone != b.zone) return a.zone < b.zone;
    return position(a.result.fill.layer) < position(b.result.fill.layer);
  });
  return runs;
}

std::expected<std::vector<ZoneFill>, FillError> fill_board(const BuiltBoard& board,
                                                           FillCache& cache,
                                                           const std::atomic<bool>* cancel,
                                                           const FillSettings& settings) {
  auto runs = fill_all_layers(board, cache, false, cancel, settings);
  if (!runs) return std::unexpected(std::move(runs.error()));
  FillCache next;
  next.fills.reserve(runs->size());
  std::vector<ZoneFill> fills;
  fills.reserve(runs->size());
  for (ZoneRun& run : *runs) {
    if (run.from_cache) ++next.reused;
    next.outlines_built += run.result.outlines_built;
    const std::uint64_t fp = run.result.fill.fingerprint;
    next.fills.insert_or_assign(fp, run.result.fill);
    if (!run.result.strips.empty()) next.strips.insert_or_assign(fp, std::move(run.result.strips));
    if (!run.result.spokes.empty()) next.spokes.insert_or_assign(fp, std::move(run.result.spokes));
    fills.push_back(std::move(run.result.fill));
  }
  cache = std::move(next);
  return fills;
}

}  // namespace kv_board

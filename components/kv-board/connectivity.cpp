#include "kv-board/connectivity.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "kv-board/collect.hpp"
#include "kv-geom/spatial.hpp"
#include "kv-geom/units.hpp"

namespace kv_board {

namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;
using kv_geom::U128;

// The contact search reads the board only; it has no failure to report.
struct NoFailure {};

bool is_less(std::strong_ordering o) {
  return o == std::strong_ordering::less;
}
bool is_equal(std::strong_ordering o) {
  return o == std::strong_ordering::equal;
}

Rect dot_box(Point p, Coord width) {
  return Rect{p.x, p.y, p.x, p.y}.inflate(kv_geom::sat_add(width, 1) / 2);
}

std::optional<std::size_t> layer_slot(const BuiltBoard& board, CopperCode layer) {
  for (std::size_t i = 0; i < board.copper_layers.size() && i < board.copper_trees.size(); ++i)
    if (board.copper_layers[i] == layer) return i;
  return std::nullopt;
}

// Same-net copper of one layer by box. Every search here keeps only copper of one net, so
// a tree per layer and net gives the answers of the layer's tree without wading through
// the other nets' boxes (long tracks of a dense board cross thousands of them).
class NetTrees {
 public:
  // `items`: per layer slot, the positions to index (items with a net), ascending.
  // `pooled`: bulk-load the trees on the pool (the router's islands stay on its thread).
  NetTrees(const BuiltBoard& board, const std::vector<std::vector<std::size_t>>& items, bool pooled)
      : index_(items.size()) {
    // Each layer's items grouped by net (a stable sort keeps them ascending), one run a tree.
    struct Run {
      std::size_t slot;
      std::size_t net;
      std::vector<std::size_t> positions;
    };
    std::vector<Run> runs;
    for (std::size_t slot = 0; slot < items.size(); ++slot) {
      std::vector<std::pair<std::size_t, std::size_t>> keyed;
      keyed.reserve(items[slot].size());
      for (std::size_t i : items[slot])
        if (board.copper[i].net) keyed.emplace_back(*board.copper[i].net, i);
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t k = 0; k < keyed.size(); ++k) {
        if (k == 0 || keyed[k].first != keyed[k - 1].first) {
          index_[slot].emplace_back(keyed[k].first, runs.size());
          runs.push_back({slot, keyed[k].first, {}});
        }
        runs.back().positions.push_back(keyed[k].second);
      }
    }
    auto make = [&](std::size_t r) {
      std::vector<std::pair<Rect, std::size_t>> entries;
      entries.reserve(runs[r].positions.size());
      for (std::size_t i : runs[r].positions)
        entries.emplace_back(board.copper[i].stroke.bounds(), i);
      return CopperTree(std::move(entries));
    };
    // Each tree is loaded from its own entries, so the pool may load them in any order.
    if (!pooled) {
      for (std::size_t r = 0; r < runs.size(); ++r) trees_.push_back(make(r));
      return;
    }
    auto built = collect_ordered<CopperTree, NoFailure>(
        runs.size(), [&](std::size_t r) -> ItemResult<CopperTree, NoFailure> { return make(r); });
    trees_ = std::move(*built);
  }
  std::vector<std::size_t> query(std::size_t slot, std::size_t net, const Rect& box) const {
    if (slot >= index_.size()) return {};
    const auto& index = index_[slot];
    const auto it = std::lower_bound(index.begin(), index.end(), std::pair{net, std::size_t{0}});
    if (it == index.end() || it->first != net) return {};
    return trees_[it->second].query(box);
  }

 private:
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> index_;  // (net, tree) by net
  std::vector<CopperTree> trees_;
};

// The candidates of a same-net search: the layer's own tree, or the per-net trees.
struct Finder {
  const BuiltBoard& board;
  const NetTrees* nets = nullptr;
  std::vector<std::size_t> operator()(std::size_t slot, std::size_t net, const Rect& box) const {
    if (nets) return nets->query(slot, net, box);
    if (slot >= board.copper_trees.size()) return {};
    return board.copper_trees[slot].query(box);
  }
  std::vector<std::size_t> on(CopperCode layer, std::size_t net, const Rect& box) const {
    const auto slot = layer_slot(board, layer);
    return slot ? (*this)(*slot, net, box) : std::vector<std::size_t>{};
  }
};

Point piece_start(const TrackPiece& piece) {
  if (const auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) return line->a;
  return std::get<kv_geom::CircularArc>(piece.piece).start;
}

Point piece_end(const TrackPiece& piece) {
  if (const auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) return line->b;
  return std::get<kv_geom::CircularArc>(piece.piece).end;
}

// Squared distance from saturated 64-bit differences; two squares of at most 2^126 sum
// below 2^128, so the unsigned sum is exact.
U128 distance_2(Point a, Point b) {
  const auto dx = static_cast<I128>(kv_geom::sat_sub(a.x, b.x));
  const auto dy = static_cast<I128>(kv_geom::sat_sub(a.y, b.y));
  return static_cast<U128>(dx * dx) + static_cast<U128>(dy * dy);
}

double distance(Point a, Point b) {
  return std::sqrt(static_cast<double>(distance_2(a, b)));
}

// The positions of each tree's items that carry a net the filter keeps, in item order (the
// trees hold exactly the items of their layer).
template <class Keep>
std::vector<std::vector<std::size_t>> layer_items(const BuiltBoard& board, Keep&& keep) {
  std::vector<std::vector<std::size_t>> out(
      std::min(board.copper_layers.size(), board.copper_trees.size()));
  for (std::size_t i = 0; i < board.copper.size(); ++i) {
    const CopperItem& item = board.copper[i];
    if (!item.net || !keep(*item.net)) continue;
    for (std::size_t slot = 0; slot < out.size(); ++slot)
      if (item.layer == board.copper_layers[slot]) out[slot].push_back(i);
  }
  return out;
}

std::uint32_t piece_node(std::span<const std::uint64_t> offsets, std::size_t fill,
                         std::size_t piece) {
  return static_cast<std::uint32_t>(offsets[fill]) + static_cast<std::uint32_t>(piece);
}

// Pieces of two fills of one net on one layer, earlier fill first, that touch (a shared
// boundary counts).
void fill_fill_pairs(std::span<const std::pair<std::size_t, const ZoneFill*>> selected,
                     std::span<const std::uint64_t> offsets, std::vector<Pair>& out) {
  for (std::size_t i = 0; i < selected.size(); ++i) {
    for (std::size_t j = i + 1; j < selected.size(); ++j) {
      const ZoneFill& fi = *selected[i].second;
      const ZoneFill& fj = *selected[j].second;
      if (fi.net != fj.net) continue;
      for (std::size_t a = 0; a < fi.pieces.size(); ++a) {
        const auto& box_a = fi.pieces[a].bounds();
        if (!box_a) continue;
        for (std::size_t b = 0; b < fj.pieces.size(); ++b) {
          const auto& box_b = fj.pieces[b].bounds();
          if (!box_b || !boxes_meet(*box_a, *box_b)) continue;
          if (fi.pieces[a].index().set_within(fj.pieces[b].polygons(), 0))
            out.emplace_back(piece_node(offsets, selected[i].first, a),
                             piece_node(offsets, selected[j].first, b));
        }
      }
    }
  }
}

std::uint64_t total_nodes(const BuiltBoard& board, const std::vector<ZoneFill>* fills) {
  std::uint64_t n = board.pads.size() + board.tracks.size() + board.vias.size();
  if (fills)
    for (const ZoneFill& fill : *fills) n += fill.pieces.size();
  return n;
}

// Prim's tree over the islands of one net, anchor to anchor (pads, vias, then each track's
// start and end, island by island). On equal distances the earlier anchor wins, both as the
// partner kept and as the next one joined; a partner gives way only to a strictly nearer one.
void net_ratsnest(const BuiltBoard& board, const Connectivity& c, std::size_t net,
                  std::span<const std::size_t> islands, std::vector<RatsnestLine>& out) {
  struct Spot {
    Anchor anchor;
    Point at;
    std::size_t island;
  };
  std::vector<Spot> spots;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (std::size_t k = 0; k < islands.size(); ++k) {
    const CopperIsland& island = c.islands[islands[k]];
    const std::size_t begin = spots.size();
    for (std::size_t p : island.pads)
      spots.push_back({{AnchorKind::Pad, p}, board.pads[p].position, k});
    for (std::size_t v : island.vias)
      spots.push_back({{AnchorKind::Via, v}, board.vias[v].position, k});
    for (std::size_t t : island.tracks) {
      const auto& pieces = board.tracks[t].pieces;
      if (pieces.empty()) continue;
      spots.push_back({{AnchorKind::TrackStart, t}, piece_start(pieces.front()), k});
      spots.push_back({{AnchorKind::TrackEnd, t}, piece_end(pieces.back()), k});
    }
    ranges.emplace_back(begin, spots.size());
  }
  std::vector<bool> joined(islands.size(), false);
  joined[0] = true;
  std::vector<std::optional<U128>> best(spots.size());
  std::vector<std::size_t> partner(spots.size(), 0);
  auto offer = [&](std::size_t c_spot, std::size_t b_spot) {
    const U128 d = distance_2(spots[c_spot].at, spots[b_spot].at);
    if (!best[c_spot] || d < *best[c_spot]) {
      best[c_spot] = d;
      partner[c_spot] = b_spot;
    }
  };
  auto reach_from = [&](std::size_t k) {
    for (std::size_t s = 0; s < spots.size(); ++s) {
      if (joined[spots[s].island]) continue;
      for (std::size_t b = ranges[k].first; b < ranges[k].second; ++b) offer(s, b);
    }
  };
  reach_from(0);
  for (std::size_t round = 1; round < islands.size(); ++round) {
    // An island without anchors (a track without pieces) leaves anchors unreached; those
    // are never chosen, and the net keeps its unrouted count.
    std::optional<std::size_t> next;
    for (std::size_t s = 0; s < spots.size(); ++s) {
      if (joined[spots[s].island] || !best[s]) continue;
      if (!next || *best[s] < *best[*next]) next = s;
    }
    if (!next) break;
    const Spot& to = spots[*next];
    const Spot& from = spots[partner[*next]];
    out.push_back({from.anchor, to.anchor, net, from.at, to.at});
    joined[to.island] = true;
    reach_from(to.island);
  }
}

}  // namespace

// ---- union-find ----

UnionFind::UnionFind(std::size_t nodes) : parent(nodes), size(nodes, 1) {
  for (std::size_t i = 0; i < nodes; ++i) parent[i] = static_cast<std::uint32_t>(i);
}

std::uint32_t UnionFind::find(std::uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

void UnionFind::unite(std::uint32_t a, std::uint32_t b) {
  std::uint32_t ra = find(a);
  std::uint32_t rb = find(b);
  if (ra == rb) return;
  if (size[ra] < size[rb]) std::swap(ra, rb);
  parent[rb] = ra;
  size[ra] += size[rb];
}

std::uint64_t Connectivity::unrouted_count() const {
  std::uint64_t n = 0;
  for (const NetStatus& s : nets) n += s.unrouted;
  return n;
}

// ---- contact steps ----

bool strokes_touch(const Stroke& a, const Stroke& b) {
  const auto o = Stroke::gap_cmp(a, b, 0);
  return is_less(o) || (is_equal(o) && a.width == 0 && b.width == 0);
}

bool piece_touches(const FillPiece& piece, const Stroke& stroke) {
  const auto o = polygons_gap_cmp(piece, stroke, 0);
  return is_less(o) || (is_equal(o) && stroke.width == 0);
}

std::optional<std::uint32_t> item_node(const BuiltBoard& board, const CopperItem& item) {
  const std::size_t p = board.pads.size(), t = board.tracks.size(), v = board.vias.size();
  const std::size_t i = item.source.index;
  switch (item.source.kind) {
    case CopperSource::Kind::Pad:
      if (i < p) return static_cast<std::uint32_t>(i);
      break;
    case CopperSource::Kind::TrackPiece:
      if (i < t) return static_cast<std::uint32_t>(p + i);
      break;
    case CopperSource::Kind::Via:
      if (i < v) return static_cast<std::uint32_t>(p + t + i);
      break;
    case CopperSource::Kind::Drawing:
      break;
  }
  return std::nullopt;
}

std::vector<std::uint64_t> fill_node_offsets(const BuiltBoard& board,
                                             const std::vector<ZoneFill>& fills) {
  std::vector<std::uint64_t> offsets;
  offsets.reserve(fills.size());
  std::uint64_t next = board.pads.size() + board.tracks.size() + board.vias.size();
  for (const ZoneFill& fill : fills) {
    offsets.push_back(next);
    next += fill.pieces.size();
  }
  return offsets;
}

namespace {

void contact_pairs(const Finder& find, std::size_t slot, std::size_t position,
                   std::vector<Pair>& out) {
  const BuiltBoard& board = find.board;
  const CopperItem& item = board.copper[position];
  const auto node = item_node(board, item);
  if (!item.net || !node) return;
  for (std::size_t q : find(slot, *item.net, item.stroke.bounds())) {
    if (q <= position || q >= board.copper.size()) continue;
    const CopperItem& other = board.copper[q];
    if (other.net != item.net) continue;
    const auto other_node = item_node(board, other);
    if (!other_node || *other_node == *node) continue;
    if (strokes_touch(item.stroke, other.stroke)) out.emplace_back(*node, *other_node);
  }
}

bool touches_net(const Finder& find, std::size_t net, CopperCode layer, const Stroke& stroke,
                 const CopperSource& ignore) {
  const BuiltBoard& board = find.board;
  for (std::size_t q : find.on(layer, net, stroke.bounds())) {
    if (q >= board.copper.size()) continue;
    const CopperItem& item = board.copper[q];
    if (item.net != net) continue;
    if (item.source.kind == ignore.kind && item.source.index == ignore.index) continue;
    if (strokes_touch(item.stroke, stroke)) return true;
  }
  return false;
}

}  // namespace

void next_contact_pairs(const BuiltBoard& board, std::size_t layer_slot, std::size_t position,
                        std::vector<Pair>& out) {
  if (layer_slot < board.copper_trees.size() && position < board.copper.size())
    contact_pairs(Finder{board}, layer_slot, position, out);
}

bool net_copper_touches(const BuiltBoard& board, std::size_t net, CopperCode layer,
                        const Stroke& stroke, const CopperSource& ignore) {
  return touches_net(Finder{board}, net, layer, stroke, ignore);
}

std::optional<std::pair<std::size_t, CopperCode>> next_net_copper(NetCopperWalk& walk) {
  if (walk.board == nullptr) return std::nullopt;
  const BuiltBoard& board = *walk.board;
  while (walk.layer_at < walk.layers.size()) {
    const CopperCode layer = walk.layers[walk.layer_at];
    if (!walk.started) {
      walk.hits = board.copper_on(layer, walk.box);
      std::sort(walk.hits.begin(), walk.hits.end());
      walk.hit_at = 0;
      walk.started = true;
    }
    while (walk.hit_at < walk.hits.size()) {
      const std::size_t q = walk.hits[walk.hit_at++];
      if (q >= board.copper.size()) continue;
      const CopperItem& item = board.copper[q];
      if (item.net == walk.net && item.source.kind != CopperSource::Kind::Drawing)
        return std::pair{q, layer};
    }
    ++walk.layer_at;
    walk.started = false;
  }
  return std::nullopt;
}

std::vector<std::pair<std::size_t, const ZoneFill*>> fills_on_layer(
    const std::vector<ZoneFill>& fills, CopperCode layer) {
  std::vector<std::pair<std::size_t, const ZoneFill*>> out;
  for (std::size_t i = 0; i < fills.size(); ++i)
    if (fills[i].layer == layer) out.emplace_back(i, &fills[i]);
  return out;
}

std::vector<std::pair<std::size_t, const ZoneFill*>> net_fills_on_layer(
    const std::vector<ZoneFill>& fills, CopperCode layer, std::span<const std::size_t> nets) {
  std::vector<std::pair<std::size_t, const ZoneFill*>> out;
  for (std::size_t i = 0; i < fills.size(); ++i)
    if (fills[i].layer == layer && std::find(nets.begin(), nets.end(), fills[i].net) != nets.end())
      out.emplace_back(i, &fills[i]);
  return out;
}

namespace {

std::vector<FillPieceContact> contact_candidates(
    const Finder& find, std::span<const std::pair<std::size_t, const ZoneFill*>> selected,
    std::span<const std::uint64_t> offsets, CopperCode layer) {
  const BuiltBoard& board = find.board;
  std::vector<FillPieceContact> out;
  const auto slot = layer_slot(board, layer);
  for (const auto& [position, fill] : selected) {
    // The offsets come from the same fill list; a position outside them is a caller's bug.
    if (position >= offsets.size()) continue;
    for (std::size_t k = 0; k < fill->pieces.size(); ++k) {
      const FillPiece& piece = fill->pieces[k];
      if (!piece.bounds() || !slot) continue;
      const std::uint32_t node = piece_node(offsets, position, k);
      for (std::size_t q : find(*slot, fill->net, *piece.bounds())) {
        if (q >= board.copper.size()) continue;
        const CopperItem& item = board.copper[q];
        if (item.net != fill->net || item.source.kind == CopperSource::Kind::Drawing) continue;
        out.push_back({&piece, node, &item});
      }
    }
  }
  return out;
}

}  // namespace

std::vector<FillPieceContact> fill_contact_list(
    const BuiltBoard& board, std::span<const std::pair<std::size_t, const ZoneFill*>> selected,
    std::span<const std::uint64_t> offsets, CopperCode layer) {
  return contact_candidates(Finder{board}, selected, offsets, layer);
}

void fill_contacts(const BuiltBoard& board, std::span<const FillPieceContact> candidates,
                   std::vector<Pair>& out) {
  for (const FillPieceContact& c : candidates) {
    const auto node = item_node(board, *c.item);
    if (!node) continue;
    if (piece_touches(*c.piece, c.item->stroke)) out.emplace_back(c.node, *node);
  }
}

void island_ids(UnionFind& joins, std::span<const std::optional<std::size_t>> item_nets,
                std::uint32_t first_node, std::span<const std::size_t> nets,
                std::vector<std::optional<std::size_t>>& numbers,
                std::unordered_map<std::uint32_t, std::size_t>& roots) {
  for (std::size_t i = 0; i < item_nets.size(); ++i) {
    const auto& net = item_nets[i];
    if (!net || !std::binary_search(nets.begin(), nets.end(), *net)) {
      numbers.push_back(std::nullopt);
      continue;
    }
    const std::uint32_t root = joins.find(first_node + static_cast<std::uint32_t>(i));
    const auto [it, fresh] = roots.try_emplace(root, roots.size());
    numbers.push_back(it->second);
  }
}

// ---- dangling ends and via joins ----

namespace {

EndContacts end_contacts(const Finder& find, const std::vector<ZoneFill>* fills, std::size_t track,
                         std::size_t piece, Point a, Point b) {
  const BuiltBoard& board = find.board;
  EndContacts r;
  if (track >= board.tracks.size()) return r;
  const BoardTrack& t = board.tracks[track];
  const Coord w = t.width;
  const Stroke dot_a = Stroke::dot(a, w), dot_b = Stroke::dot(b, w);
  const Rect box_a = dot_box(a, w), box_b = dot_box(b, w);
  auto touches = [&](const Stroke& s, const Stroke& dot) {
    const auto o = Stroke::gap_cmp(s, dot, 0);
    return is_less(o) || (is_equal(o) && s.width == 0 && w == 0);
  };
  struct Owner {
    CopperSource source;
    bool a = false;
    bool b = false;
  };
  std::vector<Owner> owners;
  // The tally does not depend on the order owners are met: counts add up, and an owner
  // touching both ends gives the same answer at once wherever it comes.
  for (std::size_t q : find.on(t.layer, t.net, Rect::union_(box_a, box_b))) {
    if (q >= board.copper.size()) continue;
    const CopperItem& item = board.copper[q];
    if (item.net != t.net) continue;
    const CopperSource& s = item.source;
    const bool track_piece = s.kind == CopperSource::Kind::TrackPiece;
    if (track_piece && s.index == track && s.piece == piece) continue;
    const CopperSource key{s.kind, s.index, track_piece ? s.piece : 0};
    // Copper that touches an end has a box meeting the end's box; the query box spans
    // the whole piece, so most candidates fail this before any exact test.
    const Rect box = item.stroke.bounds();
    const bool ta = boxes_meet(box, box_a) && touches(item.stroke, dot_a);
    const bool tb = boxes_meet(box, box_b) && touches(item.stroke, dot_b);
    auto found =
        std::find_if(owners.begin(), owners.end(), [&](const Owner& o) { return o.source == key; });
    if (found == owners.end()) {
      owners.push_back({key, ta, tb});
    } else {
      found->a = found->a || ta;
      found->b = found->b || tb;
    }
  }
  const EndContacts both{1, true, 1, true};
  for (const Owner& o : owners) {
    r.a_touched = r.a_touched || o.a;
    r.b_touched = r.b_touched || o.b;
    if (o.a && o.b) {
      if (o.source.kind != CopperSource::Kind::TrackPiece) return both;
      // A piece touching both ends counts for the one it lies nearer (B on a tie).
      const BoardTrack& owner_track = board.tracks[o.source.index];
      double da = 0, db = 0;
      if (o.source.piece < owner_track.pieces.size()) {
        const TrackPiece& p = owner_track.pieces[o.source.piece];
        da = std::min(distance(a, piece_start(p)), distance(a, piece_end(p)));
        db = std::min(distance(b, piece_start(p)), distance(b, piece_end(p)));
      }
      if (da < db) {
        ++r.a_count;
      } else {
        ++r.b_count;
      }
    } else if (o.b) {
      ++r.b_count;
    } else if (o.a) {
      ++r.a_count;
    }
  }
  if (fills) {
    auto fill_touches = [&](const ZoneFill& fill, const Stroke& dot, const Rect& box) {
      for (const FillPiece& p : fill.pieces) {
        if (!p.bounds() || !boxes_meet(*p.bounds(), box)) continue;
        const auto o = polygons_gap_cmp(p, dot, 0);
        if (is_less(o) || (is_equal(o) && w == 0)) return true;
      }
      return false;
    };
    for (const ZoneFill& fill : *fills) {
      if (fill.layer != t.layer || fill.net != t.net) continue;
      const bool ta = fill_touches(fill, dot_a, box_a), tb = fill_touches(fill, dot_b, box_b);
      if (ta && tb) return both;
      if (ta) {
        ++r.a_count;
        r.a_touched = true;
      } else if (tb) {
        ++r.b_count;
        r.b_touched = true;
      }
    }
  }
  return r;
}

std::vector<DanglingEnd> track_ends(const Finder& find, const std::vector<ZoneFill>* fills,
                                    std::size_t track) {
  const BuiltBoard& board = find.board;
  std::vector<DanglingEnd> out;
  if (track >= board.tracks.size()) return out;
  const auto& pieces = board.tracks[track].pieces;
  if (pieces.empty()) return out;
  const Point s = piece_start(pieces.front());
  const Point e = piece_end(pieces.back());
  if (pieces.size() == 1) {
    const EndContacts c = end_contacts(find, fills, track, 0, s, s == e ? s : e);
    if (c.a_count == 0) out.push_back({s, track, true, c.a_touched});
    if (s != e && c.b_count == 0) out.push_back({e, track, false, c.b_touched});
    return out;
  }
  const std::size_t last = pieces.size() - 1;
  const EndContacts c1 = end_contacts(find, fills, track, 0, s, piece_end(pieces[0]));
  const EndContacts c2 = end_contacts(find, fills, track, last, piece_start(pieces[last]), e);
  if (c1.a_count == 0) out.push_back({s, track, true, c1.a_touched});
  if (s != e && c2.b_count == 0) out.push_back({e, track, false, c2.b_touched});
  return out;
}

std::uint8_t via_layers(const Finder& find, const std::vector<ZoneFill>* fills, std::size_t via) {
  const BuiltBoard& board = find.board;
  if (via >= board.vias.size()) return 0;
  const BoardVia& v = board.vias[via];
  const Stroke dot = Stroke::dot(v.position, v.diameter);
  const Rect box = dot_box(v.position, v.diameter);
  const CopperSource self{CopperSource::Kind::Via, via, 0};
  std::uint8_t count = 0;
  for (CopperCode layer : v.layers) {
    bool joined = touches_net(find, v.net, layer, dot, self);
    if (!joined && fills) {
      for (const ZoneFill& fill : *fills) {
        if (joined) break;
        if (fill.layer != layer || fill.net != v.net) continue;
        for (const FillPiece& p : fill.pieces) {
          if (!p.bounds() || !boxes_meet(*p.bounds(), box)) continue;
          const auto o = polygons_gap_cmp(p, dot, 0);
          if (is_less(o) || (is_equal(o) && v.diameter == 0)) {
            joined = true;
            break;
          }
        }
      }
    }
    if (joined && count < 255) ++count;
  }
  return count;
}

}  // namespace

EndContacts track_end_contacts(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                               std::size_t track, std::size_t piece, Point a, Point b) {
  return end_contacts(Finder{board}, fills, track, piece, a, b);
}

std::vector<DanglingEnd> dangling_ends_of_track(const BuiltBoard& board,
                                                const std::vector<ZoneFill>* fills,
                                                std::size_t track) {
  return track_ends(Finder{board}, fills, track);
}

std::uint8_t via_joined_layers(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                               std::size_t via) {
  return via_layers(Finder{board}, fills, via);
}

// ---- the two groupings ----

namespace {

Connectivity connectivity_of(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                             bool islands_only) {
  Connectivity c;
  const std::size_t np = board.pads.size(), nt = board.tracks.size(), nv = board.vias.size();
  const std::vector<std::uint64_t> offsets =
      fills ? fill_node_offsets(board, *fills) : std::vector<std::uint64_t>{};
  UnionFind joins(total_nodes(board, fills));
  // Items without a net join nothing and are never searched for.
  const auto per_layer = layer_items(board, [](std::size_t) { return true; });
  const NetTrees net_trees(board, per_layer, true);
  const Finder find{board, &net_trees};

  // Contacts: every item of every layer on the pool, then each layer's fill candidates.
  std::vector<std::pair<std::size_t, std::size_t>> work;
  for (std::size_t slot = 0; slot < per_layer.size(); ++slot)
    for (std::size_t q : per_layer[slot]) work.emplace_back(slot, q);
  auto item_pairs = collect_ordered<std::vector<Pair>, NoFailure>(
      work.size(), [&](std::size_t i) -> ItemResult<std::vector<Pair>, NoFailure> {
        std::vector<Pair> pairs;
        contact_pairs(find, work[i].first, work[i].second, pairs);
        return pairs;
      });
  for (const auto& pairs : *item_pairs)
    for (const auto& [a, b] : pairs) joins.unite(a, b);
  if (fills) {
    for (CopperCode layer : board.copper_layers) {
      const auto selected = fills_on_layer(*fills, layer);
      if (selected.empty()) continue;
      const auto candidates = contact_candidates(find, selected, offsets, layer);
      auto touching = collect_ordered<std::vector<Pair>, NoFailure>(
          candidates.size(), [&](std::size_t i) -> ItemResult<std::vector<Pair>, NoFailure> {
            std::vector<Pair> pairs;
            fill_contacts(board, std::span(candidates).subspan(i, 1), pairs);
            return pairs;
          });
      for (const auto& pairs : *touching)
        for (const auto& [a, b] : pairs) joins.unite(a, b);
      std::vector<Pair> pieces;
      fill_fill_pairs(selected, offsets, pieces);
      for (const auto& [a, b] : pieces) joins.unite(a, b);
    }
  }

  // Islands by first appearance of their roots in the member walk; roots are node
  // numbers, so a plain table maps them.
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::vector<std::size_t> island_of_root(joins.parent.size(), NONE);
  auto island_for = [&](std::uint32_t node, std::size_t net) -> std::size_t {
    std::size_t& slot = island_of_root[joins.find(node)];
    if (slot == NONE) {
      slot = c.islands.size();
      c.islands.emplace_back();
      c.islands.back().net = net;
    }
    return slot;
  };
  c.pad_islands.resize(np);
  for (std::size_t p = 0; p < np; ++p) {
    if (!board.pads[p].net) continue;
    const std::size_t i = island_for(static_cast<std::uint32_t>(p), *board.pads[p].net);
    c.islands[i].pads.push_back(p);
    c.pad_islands[p] = i;
  }
  for (std::size_t t = 0; t < nt; ++t) {
    const std::size_t i = island_for(static_cast<std::uint32_t>(np + t), board.tracks[t].net);
    c.islands[i].tracks.push_back(t);
    c.track_islands.push_back(i);
  }
  for (std::size_t v = 0; v < nv; ++v) {
    const std::size_t i = island_for(static_cast<std::uint32_t>(np + nt + v), board.vias[v].net);
    c.islands[i].vias.push_back(v);
    c.via_islands.push_back(i);
  }
  if (fills) {
    for (std::size_t f = 0; f < fills->size(); ++f) {
      auto& list = c.fill_islands.emplace_back();
      for (std::size_t k = 0; k < (*fills)[f].pieces.size(); ++k) {
        const std::size_t i = island_for(piece_node(offsets, f, k), (*fills)[f].net);
        c.islands[i].fill_pieces.emplace_back(f, k);
        list.push_back(i);
      }
    }
  }

  if (islands_only) return c;

  // Per-net status over the counted islands, then each net's ratsnest.
  std::vector<std::vector<std::size_t>> net_islands(board.nets.size());
  for (std::size_t i = 0; i < c.islands.size(); ++i) {
    const CopperIsland& island = c.islands[i];
    if (island.pads.empty() && island.tracks.empty() && island.vias.empty()) continue;
    if (island.net < net_islands.size()) net_islands[island.net].push_back(i);
  }
  c.nets.resize(board.nets.size());
  for (std::size_t n = 0; n < board.nets.size(); ++n) {
    NetStatus& status = c.nets[n];
    for (std::size_t i : net_islands[n]) status.pads += c.islands[i].pads.size();
    status.islands = net_islands[n].size();
    status.unrouted = status.islands > 0 ? status.islands - 1 : 0;
  }
  // Each net's tree depends on its own islands only, so the nets run on the pool and
  // their lines are joined in net order.
  std::vector<std::size_t> split;
  for (std::size_t n = 0; n < board.nets.size(); ++n)
    if (net_islands[n].size() >= 2) split.push_back(n);
  auto lines = collect_ordered<std::vector<RatsnestLine>, NoFailure>(
      split.size(), [&](std::size_t k) -> ItemResult<std::vector<RatsnestLine>, NoFailure> {
        std::vector<RatsnestLine> out;
        net_ratsnest(board, c, split[k], net_islands[split[k]], out);
        return out;
      });
  for (auto& list : *lines) c.ratsnest.insert(c.ratsnest.end(), list.begin(), list.end());

  auto ends = collect_ordered<std::vector<DanglingEnd>, NoFailure>(
      nt, [&](std::size_t t) -> ItemResult<std::vector<DanglingEnd>, NoFailure> {
        return track_ends(find, fills, t);
      });
  for (auto& list : *ends) c.dangling_ends.insert(c.dangling_ends.end(), list.begin(), list.end());
  auto joined = collect_ordered<std::uint8_t, NoFailure>(
      nv, [&](std::size_t v) -> ItemResult<std::uint8_t, NoFailure> {
        return via_layers(find, fills, v);
      });
  c.via_layers_joined = std::move(*joined);
  return c;
}

}  // namespace

Connectivity board_connectivity(const BuiltBoard& board, const std::vector<ZoneFill>* fills) {
  return connectivity_of(board, fills, false);
}

Connectivity board_copper_islands(const BuiltBoard& board, const std::vector<ZoneFill>* fills) {
  return connectivity_of(board, fills, true);
}

IslandMap board_islands(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                        std::span<const std::size_t> nets) {
  std::vector<std::size_t> listed(nets.begin(), nets.end());
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  auto is_listed = [&](const std::optional<std::size_t>& net) {
    return net && std::binary_search(listed.begin(), listed.end(), *net);
  };
  const std::vector<std::uint64_t> offsets =
      fills ? fill_node_offsets(board, *fills) : std::vector<std::uint64_t>{};
  UnionFind joins(total_nodes(board, fills));
  // Only the listed nets' copper is searched, so only it is indexed.
  const auto per_layer = layer_items(board, [&](std::size_t net) { return is_listed(net); });
  const NetTrees net_trees(board, per_layer, false);
  const Finder find{board, &net_trees};
  for (std::size_t slot = 0; slot < per_layer.size(); ++slot) {
    std::vector<Pair> pairs;
    for (std::size_t q : per_layer[slot]) {
      pairs.clear();
      contact_pairs(find, slot, q, pairs);
      for (const auto& [a, b] : pairs) joins.unite(a, b);
    }
    if (!fills) continue;
    const CopperCode layer = board.copper_layers[slot];
    const auto selected = net_fills_on_layer(*fills, layer, listed);
    pairs.clear();
    fill_contacts(board, contact_candidates(find, selected, offsets, layer), pairs);
    fill_fill_pairs(selected, offsets, pairs);
    for (const auto& [a, b] : pairs) joins.unite(a, b);
  }

  IslandMap map;
  std::unordered_map<std::uint32_t, std::size_t> roots;
  std::vector<std::optional<std::size_t>> item_nets;
  for (const BoardPad& pad : board.pads) item_nets.push_back(pad.net);
  island_ids(joins, item_nets, 0, listed, map.pads, roots);
  item_nets.clear();
  for (const BoardTrack& track : board.tracks) item_nets.push_back(track.net);
  island_ids(joins, item_nets, static_cast<std::uint32_t>(board.pads.size()), listed, map.tracks,
             roots);
  item_nets.clear();
  for (const BoardVia& via : board.vias) item_nets.push_back(via.net);
  island_ids(joins, item_nets, static_cast<std::uint32_t>(board.pads.size() + board.tracks.size()),
             listed, map.vias, roots);
  return map;
}

}  // namespace kv_board

#include "kv-board/drc_copper.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "kv-board/collect.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/drc_parts.hpp"
#include "kv-board/units.hpp"
#include "kv-geom/boolean.hpp"

namespace kv_board {

namespace {

using Order = std::strong_ordering;

constexpr std::size_t PAIR_JOB = 64;

std::string layer_name(CopperCode layer) {
  return std::string(copper_layer_name(layer));
}

bool poll_cancel(const DrcContext& context, std::size_t i) {
  return (i & 0xFF) == 0 && context.cancelled();
}

std::vector<std::size_t> near(const CopperTree& tree, const Rect& box, Coord radius,
                              const std::function<Rect(std::size_t)>& box_of) {
  const Coord r = std::max<Coord>(radius, 0);
  std::vector<std::size_t> hits = tree.query(box.inflate(r));
  std::erase_if(hits, [&](std::size_t j) { return !boxes_within(box, box_of(j), r); });
  return hits;
}

Coord class_clearance(const BuiltBoard& board, std::optional<std::size_t> net) {
  if (!net || *net >= board.nets.size()) return 0;
  const std::size_t c = board.nets[*net].net_class;
  if (c >= board.classes.size()) return 0;
  return board.classes[c].clearance.value_or(0);
}

std::string gap_text(double gap) {
  return format_mm(static_cast<Coord>(std::llround(std::max(gap, 0.0))));
}

std::string where(CopperCode layer, Point at) {
  return "on " + layer_name(layer) + " at " + point_text(at);
}

bool same_owner(const DrcItem& item, const HoleOwner& owner) {
  if (owner.kind == HoleOwner::Kind::Pad)
    return item.source.kind == 0 && item.source.index == owner.index;
  return item.source.kind == 2 && item.source.index == owner.index;
}

CopperRef owner_ref(const HoleOwner& owner) {
  return CopperRef{static_cast<std::uint8_t>(owner.kind == HoleOwner::Kind::Pad ? 0 : 2),
                   owner.index, 0};
}

std::string hole_label(const BuiltBoard& board, const HoleOwner& owner) {
  if (owner.kind == HoleOwner::Kind::Via)
    return "via `" + board.vias.at(owner.index).id + "`'s hole";
  return "the hole of " + board.pad_phrase(owner.index);
}

// Ring edges of a stroke for contact points: a dot is one zero-length segment.
std::vector<Segment> stroke_segments(const Stroke& s) {
  if (const auto* p = std::get_if<Point>(&s.shape)) return {Segment{*p, *p}};
  if (const auto* seg = std::get_if<Segment>(&s.shape)) return {*seg};
  return ring_edges(std::get<Polygon>(s.shape));
}

Point first_point(const Stroke& s) {
  if (const auto* p = std::get_if<Point>(&s.shape)) return *p;
  if (const auto* seg = std::get_if<Segment>(&s.shape)) return seg->a;
  const Polygon& poly = std::get<Polygon>(s.shape);
  return poly.outer.points.empty() ? Point{0, 0} : poly.outer.points.front();
}

Point project(Point p, const Segment& s) {
  if (s.a == s.b) return s.a;
  const I128 dx = I128{s.b.x} - s.a.x, dy = I128{s.b.y} - s.a.y;
  const I128 den = dx * dx + dy * dy;
  I128 num = (I128{p.x} - s.a.x) * dx + (I128{p.y} - s.a.y) * dy;
  num = std::clamp(num, I128{0}, den);
  return Point{static_cast<Coord>(s.a.x + kv_geom::div_round_half_away(num * dx, den)),
               static_cast<Coord>(s.a.y + kv_geom::div_round_half_away(num * dy, den))};
}

I128 dist2(Point p, Point q) {
  const I128 dx = I128{p.x} - q.x, dy = I128{p.y} - q.y;
  return dx * dx + dy * dy;
}

}  // namespace

// ---- items ----

std::vector<DrcItem> copper_items(const DrcContext& context, CopperCode layer) {
  const BuiltBoard& board = *context.board;
  std::vector<DrcItem> items;
  for (const CopperItem& c : board.copper) {
    if (c.layer != layer) continue;
    DrcItem& item = items.emplace_back();
    item.net = c.net;
    switch (c.source.kind) {
      case CopperSource::Kind::Pad:
        item.source = {0, c.source.index, 0};
        break;
      case CopperSource::Kind::TrackPiece:
        item.source = {1, c.source.index, c.source.piece};
        break;
      case CopperSource::Kind::Via:
        item.source = {2, c.source.index, 0};
        break;
      case CopperSource::Kind::Drawing:
        item.source = {3, c.source.index, 0};
        break;
    }
    item.key = copper_place_key(board, item.source);
    item.stroke = c.stroke;
    item.bounds = c.stroke.bounds();
  }
  if (context.fills == nullptr) return items;
  for (std::size_t f = 0; f < context.fills->size(); ++f) {
    const ZoneFill& fill = (*context.fills)[f];
    if (fill.layer != layer) continue;
    const std::string key = "z:" + board.zones.at(fill.zone).id + ":" + layer_name(layer);
    for (std::size_t p = 0; p < fill.pieces.size(); ++p) {
      const FillPiece& piece = fill.pieces[p];
      DrcItem& item = items.emplace_back();
      item.net = fill.net;
      item.source = {FILL_ITEM, f, p};
      item.key = key;
      item.stroke = Stroke::polygon(piece.polygons().polygons.at(0), 0);
      item.polygon = &piece;
      item.bounds = piece.bounds().value_or(Rect{});
    }
  }
  return items;
}

std::string item_name(const DrcContext& context, const DrcItem& item) {
  const BuiltBoard& board = *context.board;
  switch (item.source.kind) {
    case 0:
      return board.pad_ref(item.source.index);
    case 1:
      return board.tracks.at(item.source.index).id;
    case 2:
      return board.vias.at(item.source.index).id;
    case 3:
      return drawing_owner_id(board, board.drawings.at(item.source.index));
    default:
      return board.zones.at(context.fills->at(item.source.index).zone).id;
  }
}

std::string item_label(const DrcContext& context, const DrcItem& item) {
  if (item.source.kind != FILL_ITEM) return item_phrase(context, item.source);
  if (context.fills == nullptr) throw std::logic_error("fills");
  const BuiltBoard& board = *context.board;
  const ZoneFill& fill = context.fills->at(item.source.index);
  return "zone `" + board.zones.at(fill.zone).id + "`'s fill (" + board.nets.at(fill.net).name +
         ")";
}

DrcPlace item_place(const DrcContext& context, const DrcItem& item, CopperCode layer, Point at) {
  if (item.source.kind == FILL_ITEM) return fill_place(context, item.source.index, at);
  return drc_place(context, item.source, layer, at);
}

std::strong_ordering item_gap_cmp(const DrcItem& a, const DrcItem& b, Coord clearance) {
  if (a.polygon != nullptr) return polygons_gap_cmp(a.polygon->index(), b.stroke, clearance);
  if (b.polygon != nullptr) return polygons_gap_cmp(b.polygon->index(), a.stroke, clearance);
  return Stroke::gap_cmp(a.stroke, b.stroke, clearance);
}

double item_gap(const DrcItem& a, const DrcItem& b) {
  if (a.polygon != nullptr) return polygons_gap(a.polygon->index(), b.stroke);
  if (b.polygon != nullptr) return polygons_gap(b.polygon->index(), a.stroke);
  return Stroke::gap(a.stroke, b.stroke);
}

Point item_contact_point(const DrcItem& a, const DrcItem& b) {
  if (a.polygon != nullptr) return stroke_contact_point(b.stroke, a.stroke);
  if (b.polygon != nullptr) return stroke_contact_point(a.stroke, b.stroke);
  const std::vector<Segment> sa = stroke_segments(a.stroke), sb = stroke_segments(b.stroke);
  Point best = first_point(a.stroke);
  std::optional<I128> best_d2;
  for (const Segment& s : sa) {
    for (const Segment& t : sb) {
      if (best_d2 && *best_d2 == 0) return best;
      Point point;
      I128 d2 = 0;
      if (auto cross = Segment::crossing_point(s, t)) {
        point = *cross;
      } else {
        // a's ends onto b's segment, then b's ends onto a's; the earliest wins a tie.
        const std::pair<Point, Point> ends[4] = {{s.a, project(s.a, t)},
                                                 {s.b, project(s.b, t)},
                                                 {t.a, project(t.a, s)},
                                                 {t.b, project(t.b, s)}};
        std::size_t k = 0;
        d2 = dist2(ends[0].first, ends[0].second);
        for (std::size_t e = 1; e < 4; ++e) {
          const I128 d = dist2(ends[e].first, ends[e].second);
          if (d < d2) {
            d2 = d;
            k = e;
          }
        }
        point = Point{kv_geom::midpoint(ends[k].first.x, ends[k].second.x),
                      kv_geom::midpoint(ends[k].first.y, ends[k].second.y)};
      }
      if (!best_d2 || d2 < *best_d2) {
        best_d2 = d2;
        best = point;
      }
    }
  }
  return best;
}

bool keepout_hit(const kv_geom::PolygonIndex& keepout, const Stroke& stroke) {
  if (const auto* poly = std::get_if<Polygon>(&stroke.shape);
      poly != nullptr && stroke.width == 0) {
    auto common = kv_geom::intersection(PolygonSet{{*poly}}, keepout.polygons());
    return common && common->area() > 0;
  }
  return polygons_gap_cmp(keepout, stroke, 0) == Order::less;
}

// ---- short and clearance pairs ----

Coord clearance_radius(const BuiltBoard& board) {
  Coord r = std::max({board.minimum.clearance, board.recommended.clearance,
                      board.minimum.pad_to_pad, board.recommended.pad_to_pad, Coord{0}});
  for (const BoardNetClass& c : board.classes) r = std::max(r, c.clearance.value_or(0));
  for (const BoardZone& z : board.zones) r = std::max(r, z.clearance);
  return r;
}

namespace {

// The partners of item i (the pair found from the smaller index unless only i changed).
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> clearance_candidates(
    const DrcContext& context, const std::vector<DrcItem>& items, const CopperTree& tree,
    Coord radius, std::size_t i) {
  if (poll_cancel(context, i)) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const DrcItem& a = items[i];
  if (!context.in_changed(a.key)) return out;
  const auto& board = *context.board;
  for (std::size_t j :
       near(tree, a.bounds, radius, [&](std::size_t k) { return items[k].bounds; })) {
    if (j == i) continue;
    const DrcItem& b = items[j];
    if (j < i && (context.changed == nullptr || context.changed->contains(b.key))) continue;
    if (a.net && b.net && *a.net == *b.net) continue;
    if (a.source.kind == FILL_ITEM && b.source.kind == FILL_ITEM &&
        a.source.index == b.source.index)
      continue;
    if (a.source.kind == 3 && b.source.kind == 3 &&
        board.drawings[a.source.index].owner == board.drawings[b.source.index].owner)
      continue;
    out.emplace_back(i, j);
  }
  return out;
}

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> isolation_candidates(
    const DrcContext& context, const std::vector<DrcItem>& items, const CopperTree& tree,
    Coord radius, std::size_t i) {
  if (poll_cancel(context, i)) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const DrcItem& a = items[i];
  if (!context.in_changed(a.key) || !a.net) return out;
  const auto& barriers = context.board->barriers;
  const bool sided = std::any_of(barriers.begin(), barriers.end(), [&](const IsolationBarrier& b) {
    return std::binary_search(b.field.begin(), b.field.end(), *a.net) ||
           std::binary_search(b.logic.begin(), b.logic.end(), *a.net);
  });
  if (!sided) return out;
  for (std::size_t j :
       near(tree, a.bounds, radius, [&](std::size_t k) { return items[k].bounds; })) {
    if (j == i) continue;
    const DrcItem& b = items[j];
    if (j < i && (context.changed == nullptr || context.changed->contains(b.key))) continue;
    if (!b.net || *b.net == *a.net) continue;
    if (std::any_of(barriers.begin(), barriers.end(),
                    [&](const IsolationBarrier& x) { return x.separates(*a.net, *b.net); }))
      out.emplace_back(i, j);
  }
  return out;
}

using PairList = std::vector<std::pair<std::size_t, std::size_t>>;

// Candidate lists of every item, flattened in item order; none when cancelled.
std::expected<PairList, BoardError> all_candidates(
    const std::vector<DrcItem>& items,
    const std::function<std::optional<PairList>(std::size_t)>& search) {
  auto lists = collect_ordered<PairList, BoardError>(
      items.size(), [&](std::size_t i) -> ItemResult<PairList, BoardError> {
        auto found = search(i);
        if (!found) return Failure<BoardError>{FillCancelled{}};
        return std::move(*found);
      });
  if (!lists) return std::unexpected(std::move(lists.error()));
  PairList pairs;
  for (PairList& l : *lists) pairs.insert(pairs.end(), l.begin(), l.end());
  return pairs;
}

}  // namespace

std::optional<std::vector<ClearanceCandidate>> check_copper_pair(
    const DrcContext& context, const std::vector<DrcItem>& items, CopperCode layer,
    std::pair<std::size_t, std::size_t> pair) {
  const auto [i, j] = pair;
  if (poll_cancel(context, i)) return std::nullopt;
  const BuiltBoard& board = *context.board;
  const DrcItem& a = items[i];
  const DrcItem& b = items[j];
  Coord extra = std::max(class_clearance(board, a.net), class_clearance(board, b.net));
  for (const DrcItem* it : {&a, &b}) {
    if (it->source.kind == FILL_ITEM && context.fills != nullptr)
      extra = std::max(extra, board.zones.at(context.fills->at(it->source.index).zone).clearance);
  }
  Coord minimum = std::max(board.minimum.clearance, extra);
  Coord recommended = std::max(board.recommended.clearance, extra);
  auto plain_pad = [&](const DrcItem& it) {
    if (it.source.kind != 0) return false;
    const BoardPad& pad = board.pads.at(it.source.index);
    return !pad.hole && pad.function.kind != PadFunction::Kind::None;
  };
  if (plain_pad(a) && plain_pad(b)) {
    minimum = std::max(minimum, board.minimum.pad_to_pad);
    recommended = std::max(recommended, board.recommended.pad_to_pad);
  }
  std::vector<ClearanceCandidate> out;
  if (item_gap_cmp(a, b, recommended) != Order::less) return out;
  std::string name_a = item_name(context, a), name_b = item_name(context, b);
  const bool swap = name_b < name_a || (name_b == name_a && j < i);
  const DrcItem& first = swap ? b : a;
  const DrcItem& second = swap ? a : b;
  if (swap) std::swap(name_a, name_b);
  const bool touching = item_gap_cmp(first, second, 0) != Order::greater;
  const Point at = item_contact_point(first, second);
  std::vector<DrcPlace> places{item_place(context, first, layer, at),
                               item_place(context, second, layer, at)};
  const std::string label_a = item_label(context, first), label_b = item_label(context, second);
  const double gap = item_gap(first, second);
  std::vector<std::string> keys{layer_name(layer), name_a, name_b};
  if (touching && first.net && second.net) {
    DrcFinding f = DrcFinding::make(
        "short", keys, Severity::error,
        label_a + " and " + label_b + " touch " + where(layer, at) + ", which shorts " +
            board.nets.at(*first.net).name + " to " + board.nets.at(*second.net).name +
            ". Move one of them clear, or put them on one net if they belong together.",
        std::move(places));
    out.emplace_back(std::move(f), gap);
    return out;
  }
  const bool warning = item_gap_cmp(first, second, minimum) != Order::less;
  const std::string distance = touching ? "touch" : "are " + gap_text(gap) + " apart";
  DrcFinding f = DrcFinding::make(
      "clearance", keys, warning ? Severity::warning : Severity::error,
      label_a + " and " + label_b + " " + distance + " " + where(layer, at) + "; " +
          limit_phrase(context, warning, minimum, recommended) + ". Move them apart.",
      std::move(places));
  f.source = rule_source(board, "clearance");
  out.emplace_back(std::move(f), gap);
  return out;
}

std::strong_ordering candidate_id_gap_cmp(const ClearanceCandidate& a,
                                          const ClearanceCandidate& b) {
  if (auto c = std::string_view(a.first.id) <=> std::string_view(b.first.id); c != 0) return c;
  return std::strong_order(a.second, b.second);
}

std::strong_ordering candidate_id_gap_message_cmp(const ClearanceCandidate& a,
                                                  const ClearanceCandidate& b) {
  if (auto c = candidate_id_gap_cmp(a, b); c != 0) return c;
  return std::string_view(a.first.message) <=> std::string_view(b.first.message);
}

void dedup_clearance_candidates(std::vector<ClearanceCandidate>& candidates) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (kept > 0 && candidates[kept - 1].first.id == candidates[i].first.id) continue;
    if (kept != i) candidates[kept] = std::move(candidates[i]);
    ++kept;
  }
  candidates.resize(kept);
}

void sort_gap_findings(std::vector<ClearanceCandidate>& findings, bool by_message) {
  std::stable_sort(
      findings.begin(), findings.end(),
      [&](const ClearanceCandidate& x, const ClearanceCandidate& y) {
        return (by_message ? candidate_id_gap_message_cmp(x, y) : candidate_id_gap_cmp(x, y)) < 0;
      });
  dedup_clearance_candidates(findings);
}

bool copper_pair_findings(std::span<const std::pair<std::size_t, std::size_t>> pairs,
                          const DrcContext& context, const std::vector<DrcItem>& items,
                          CopperCode layer, std::vector<ClearanceCandidate>& out) {
  for (const auto& pair : pairs) {
    auto one = check_copper_pair(context, items, layer, pair);
    if (!one) return false;
    for (auto& f : *one) out.push_back(std::move(f));
  }
  return true;
}

// ---- edge, hole and keep-out checks ----

namespace {

std::vector<ClearanceCandidate> check_edge_clearance(const DrcContext& context,
                                                     const std::vector<DrcItem>& items,
                                                     const kv_geom::PolygonIndex& edge,
                                                     const std::vector<Stroke>& edge_strokes,
                                                     CopperCode layer) {
  const BuiltBoard& board = *context.board;
  const Coord minimum = board.minimum.edge_clearance;
  const Coord recommended = board.recommended.edge_clearance;
  std::vector<ClearanceCandidate> out;
  for (const DrcItem& item : items) {
    bool meets_minimum = true;
    if (item.polygon != nullptr) {
      if (edge_strokes.empty()) continue;
      auto below = [&](Coord c) {
        return std::any_of(edge_strokes.begin(), edge_strokes.end(), [&](const Stroke& s) {
          return polygons_gap_cmp(item.polygon->index(), s, c) == Order::less;
        });
      };
      if (!below(recommended)) continue;
      meets_minimum = !below(minimum);
    } else {
      if (polygons_gap_cmp(edge, item.stroke, recommended) != Order::less) continue;
      meets_minimum = polygons_gap_cmp(edge, item.stroke, minimum) != Order::less;
    }
    const double gap = polygons_gap(edge, item.stroke);
    std::vector<Point> candidates;
    if (const auto* p = std::get_if<Point>(&item.stroke.shape)) {
      candidates.push_back(*p);
    } else if (const auto* s = std::get_if<Segment>(&item.stroke.shape)) {
      for (I128 k = 0; k <= 16; ++k)
        candidates.push_back({static_cast<Coord>(s->a.x + kv_geom::div_round_half_away(
                                                              (I128{s->b.x} - s->a.x) * k, 16)),
                              static_cast<Coord>(s->a.y + kv_geom::div_round_half_away(
                                                              (I128{s->b.y} - s->a.y) * k, 16))});
    } else {
      candidates = std::get<Polygon>(item.stroke.shape).outer.points;
    }
    Point at{0, 0};
    double best = std::numeric_limits<double>::infinity();
    for (Point p : candidates) {
      const double d =
          edge.locate(p) != kv_geom::PointLocation::Outside ? 0.0 : edge.point_distance(p);
      if (d < best) {
        best = d;
        at = p;
      }
    }
    const std::string label = item_label(context, item);
    std::string message;
    if (gap <= 0)
      message = label + " reaches past the board's edge on " + layer_name(layer) + " at " +
                point_text(at) + ": keep it inside the board, " + format_mm(recommended) +
                " in from the edge.";
    else
      message = label + " is " + gap_text(gap) + " from the board's edge on " + layer_name(layer) +
                " at " + point_text(at) + "; " +
                limit_phrase(context, meets_minimum, minimum, recommended) +
                ". Move it in from the edge.";
    DrcFinding f = DrcFinding::make("edge-clearance", {layer_name(layer), item_name(context, item)},
                                    meets_minimum ? Severity::warning : Severity::error,
                                    std::move(message), {item_place(context, item, layer, at)});
    f.source = rule_source(board, "edgeClearance");
    out.emplace_back(std::move(f), gap);
  }
  return out;
}

std::vector<ClearanceCandidate> check_hole_clearance(const DrcContext& context,
                                                     const std::vector<DrcItem>& items,
                                                     CopperCode layer) {
  const BuiltBoard& board = *context.board;
  const bool inner = layer == IN1_CU || layer == IN2_CU;
  auto pick = [&](const BoardRules& r, Coord outer, const std::optional<Coord>& inner_value) {
    (void)r;
    return inner && inner_value ? *inner_value : outer;
  };
  const Coord hole_min =
      pick(board.minimum, board.minimum.hole_clearance, board.minimum.inner_hole_clearance);
  const Coord hole_rec = pick(board.recommended, board.recommended.hole_clearance,
                              board.recommended.inner_hole_clearance);
  const Coord pth_min =
      pick(board.minimum, board.minimum.pth_hole_clearance, board.minimum.inner_pth_clearance);
  const Coord pth_rec = pick(board.recommended, board.recommended.pth_hole_clearance,
                             board.recommended.inner_pth_clearance);
  const Coord radius = std::max(hole_rec, pth_rec);
  std::vector<std::pair<Rect, std::size_t>> entries;
  std::vector<DrcItem> hole_items;
  entries.reserve(board.holes.size());
  hole_items.reserve(board.holes.size());
  for (std::size_t h = 0; h < board.holes.size(); ++h) {
    const BoardHole& hole = board.holes[h];
    DrcItem& item = hole_items.emplace_back();
    item.net = hole.net;
    item.source = owner_ref(hole.owner);
    item.key = copper_place_key(board, item.source);
    item.stroke = hole_stroke(hole);
    item.bounds = item.stroke.bounds();
    entries.emplace_back(item.bounds, h);
  }
  // With a changed set an unchanged item meets only the holes of changed owners.
  std::vector<std::pair<Rect, std::size_t>> changed_entries;
  if (context.changed != nullptr)
    for (const auto& e : entries)
      if (context.changed->contains(hole_items[e.second].key)) changed_entries.push_back(e);
  const CopperTree tree(std::move(entries));
  const CopperTree changed_tree(std::move(changed_entries));
  std::vector<ClearanceCandidate> out;
  for (const DrcItem& item : items) {
    const bool all = context.in_changed(item.key);
    if (!all && changed_tree.size() == 0) continue;
    for (std::size_t h : near(all ? tree : changed_tree, item.bounds, radius,
                              [&](std::size_t k) { return hole_items[k].bounds; })) {
      const BoardHole& hole = board.holes[h];
      const DrcItem& hole_item = hole_items[h];
      if (item.source.kind != FILL_ITEM && same_owner(item, hole.owner)) continue;
      if (hole.plated && item.net && hole.net && *item.net == *hole.net) continue;
      if (context.changed != nullptr && !context.changed->contains(item.key) &&
          !context.changed->contains(hole_item.key))
        continue;
      const bool pth = hole.kind == 1;
      const Coord minimum = pth ? pth_min : hole_min;
      const Coord recommended = pth ? pth_rec : hole_rec;
      if (item_gap_cmp(item, hole_item, recommended) != Order::less) continue;
      const bool meets_minimum = item_gap_cmp(item, hole_item, minimum) != Order::less;
      const double gap = item_gap(item, hole_item);
      const Point at = item_contact_point(item, hole_item);
      const DrcPlace owner = drc_place(context, hole_item.source, 4, hole.centre);
      std::string message = item_label(context, item) + " is " + gap_text(gap) + " from " +
                            hole_label(board, hole.owner) + " " + where(layer, at) + "; " +
                            limit_phrase(context, meets_minimum, minimum, recommended) +
                            ". Move it away from the hole.";
      DrcFinding f = DrcFinding::make(
          "hole-clearance", {layer_name(layer), item_name(context, item), owner.item},
          meets_minimum ? Severity::warning : Severity::error, std::move(message),
          {item_place(context, item, layer, at), owner});
      f.source = rule_source(board, pth ? "pthHoleClearance" : "holeClearance");
      out.emplace_back(std::move(f), gap);
    }
  }
  return out;
}

std::expected<std::vector<DrcFinding>, std::string> check_keepouts(
    const DrcContext& context, const std::vector<DrcItem>& items, const CopperTree& tree,
    CopperCode layer) {
  const BuiltBoard& board = *context.board;
  std::vector<DrcFinding> out;
  for (const BoardKeepout& k : board.keepouts) {
    if (std::find(k.layers.begin(), k.layers.end(), layer) == k.layers.end()) continue;
    const auto bounds = k.shape.polygons.bounds();
    if (!bounds || k.shape.polygons.polygons.empty()) continue;
    auto index = kv_geom::PolygonIndex::build(k.shape.polygons);
    if (!index) {
      const std::string phrase = "Keepout `" + k.id + "`";
      return std::unexpected(context_message(std::string_view(phrase), index.error()));
    }
    const Stroke outline = Stroke::polygon(k.shape.polygons.polygons.front(), 0);
    for (std::size_t i : tree.query(*bounds)) {
      const DrcItem& item = items[i];
      const char* word = nullptr;
      switch (item.source.kind) {
        case 0:
          if (k.no_pads && !(k.source.kind == KeepoutSource::Kind::Part &&
                             board.pads.at(item.source.index).part == k.source.index))
            word = "pads";
          break;
        case 1:
          if (k.no_tracks) word = "tracks";
          break;
        case 2:
          if (k.no_vias) word = "vias";
          break;
        case 3:
          break;
        default:
          if (k.no_zones) word = "copper pours";
          break;
      }
      if (word == nullptr || !keepout_hit(*index, item.stroke)) continue;
      const Point at = stroke_contact_point(item.stroke, outline);
      std::string message = item_label(context, item) + " is inside keepout `" + k.id + "` on " +
                            layer_name(layer) + " at " + point_text(at) + ", which keeps " + word +
                            " out. Move it out of the keepout.";
      out.push_back(DrcFinding::make(
          "keepout", {k.id, layer_name(layer), item_name(context, item)}, Severity::error,
          std::move(message),
          {item_place(context, item, layer, at),
           DrcPlace::make(DrcPlaceKind::Keepout, k.id, std::nullopt, layer_name(layer), at)}));
    }
  }
  return out;
}

// Pair checks over the list in jobs of at least 64 pairs, gathered in pair order.
std::expected<std::vector<ClearanceCandidate>, BoardError> check_pairs(
    const DrcContext& context, const std::vector<DrcItem>& items, CopperCode layer,
    const PairList& pairs) {
  const std::size_t jobs = (pairs.size() + PAIR_JOB - 1) / PAIR_JOB;
  auto lists = collect_ordered<std::vector<ClearanceCandidate>, BoardError>(
      jobs, [&](std::size_t job) -> ItemResult<std::vector<ClearanceCandidate>, BoardError> {
        std::vector<ClearanceCandidate> found;
        const std::size_t begin = job * PAIR_JOB;
        const std::size_t end = std::min(pairs.size(), begin + PAIR_JOB);
        const std::span<const std::pair<std::size_t, std::size_t>> slice(pairs.data() + begin,
                                                                         end - begin);
        if (!copper_pair_findings(slice, context, items, layer, found))
          return Failure<BoardError>{FillCancelled{}};
        return found;
      });
  if (!lists) return std::unexpected(std::move(lists.error()));
  std::vector<ClearanceCandidate> out;
  for (auto& l : *lists)
    for (auto& f : l) out.push_back(std::move(f));
  return out;
}

void append(std::vector<DrcFinding>& out, std::vector<ClearanceCandidate>& found) {
  for (auto& f : found) out.push_back(std::move(f.first));
}

}  // namespace

std::expected<LayerResult, BoardError> drc_copper_layer(const DrcContext& context,
                                                        const kv_geom::PolygonIndex& edge,
                                                        CopperCode layer) {
  if (context.cancelled()) return std::unexpected(BoardError{FillCancelled{}});
  const BuiltBoard& board = *context.board;
  const std::vector<DrcItem> items = copper_items(context, layer);
  std::vector<std::pair<Rect, std::size_t>> entries;
  entries.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) entries.emplace_back(items[i].bounds, i);
  const CopperTree tree(std::move(entries));
  LayerResult result;

  const Coord radius = clearance_radius(board);
  auto pairs = all_candidates(
      items, [&](std::size_t i) { return clearance_candidates(context, items, tree, radius, i); });
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  result.pairs = pairs->size();
  auto found = check_pairs(context, items, layer, *pairs);
  if (!found) return std::unexpected(std::move(found.error()));
  sort_gap_findings(*found, true);
  append(result.findings, *found);

  if (!board.barriers.empty()) {
    Coord isolation_radius = 0;
    for (const IsolationBarrier& b : board.barriers)
      isolation_radius = std::max(isolation_radius, b.gap);
    auto candidates = all_candidates(items, [&](std::size_t i) {
      return isolation_candidates(context, items, tree, isolation_radius, i);
    });
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    auto isolated = isolation_findings(context, items, layer, *candidates);
    if (!isolated) return std::unexpected(std::move(isolated.error()));
    sort_gap_findings(*isolated, true);
    append(result.findings, *isolated);
  }

  std::vector<Stroke> edge_strokes;
  for (const Polygon& p : edge.polygons().polygons) edge_strokes.push_back(Stroke::polygon(p, 0));
  auto edges = check_edge_clearance(context, items, edge, edge_strokes, layer);
  sort_gap_findings(edges, false);
  append(result.findings, edges);

  auto holes = check_hole_clearance(context, items, layer);
  sort_gap_findings(holes, false);
  append(result.findings, holes);

  auto keepouts = check_keepouts(context, items, tree, layer);
  if (!keepouts) return std::unexpected(BoardError{std::move(keepouts.error())});
  for (auto& f : *keepouts) result.findings.push_back(std::move(f));
  return result;
}

void check_hole_to_hole(const DrcContext& context, std::vector<DrcFinding>& out) {
  const BuiltBoard& board = *context.board;
  const Coord radius =
      std::max({board.recommended.hole_to_hole, board.recommended.via_to_via, Coord{0}});
  std::vector<std::pair<Rect, std::size_t>> entries;
  std::vector<Stroke> strokes;
  for (std::size_t h = 0; h < board.holes.size(); ++h) {
    strokes.push_back(hole_stroke(board.holes[h]));
    entries.emplace_back(strokes.back().bounds(), h);
  }
  const CopperTree tree(entries);
  for (std::size_t i = 0; i < board.holes.size(); ++i) {
    const BoardHole& a = board.holes[i];
    for (std::size_t j :
         near(tree, entries[i].first, radius, [&](std::size_t k) { return entries[k].first; })) {
      if (j <= i) continue;
      const BoardHole& b = board.holes[j];
      if (context.changed != nullptr &&
          !context.changed->contains(copper_place_key(board, owner_ref(a.owner))) &&
          !context.changed->contains(copper_place_key(board, owner_ref(b.owner))))
        continue;
      const DrcPlace pa = drc_place(context, owner_ref(a.owner), 4, a.centre);
      const DrcPlace pb = drc_place(context, owner_ref(b.owner), 4, b.centre);
      const bool vias = a.kind == 0 && b.kind == 0;
      const Coord minimum = vias ? board.minimum.via_to_via : board.minimum.hole_to_hole;
      const Coord recommended =
          vias ? board.recommended.via_to_via : board.recommended.hole_to_hole;
      if (Stroke::gap_cmp(strokes[i], strokes[j], recommended) != Order::less) continue;
      const bool meets_minimum = Stroke::gap_cmp(strokes[i], strokes[j], minimum) != Order::less;
      const double gap = Stroke::gap(strokes[i], strokes[j]);
      const Point at{kv_geom::midpoint(a.centre.x, b.centre.x),
                     kv_geom::midpoint(a.centre.y, b.centre.y)};
      const std::string la = hole_label(board, a.owner), lb = hole_label(board, b.owner);
      std::string message =
          gap <= 0 ? la + " and " + lb + " overlap at " + point_text(at) +
                         ": the drill can't make that. Move them apart."
                   : la + " and " + lb + " are " + gap_text(gap) + " apart at " + point_text(at) +
                         "; " + limit_phrase(context, meets_minimum, minimum, recommended) +
                         ". Move them apart.";
      std::vector<std::string> keys{pa.item, pb.item};
      if (keys[1] < keys[0]) std::swap(keys[0], keys[1]);
      DrcFinding f = DrcFinding::make("hole-to-hole", keys,
                                      meets_minimum ? Severity::warning : Severity::error,
                                      std::move(message), {pa, pb});
      f.source = rule_source(board, vias ? "viaToVia" : "holeToHole");
      out.push_back(std::move(f));
    }
  }
}

std::expected<std::uint64_t, BoardError> drc_copper(const DrcContext& context,
                                                    std::vector<DrcFinding>& findings) {
  const BuiltBoard& board = *context.board;
  auto edge = board_surround(board.area);
  if (!edge) return std::unexpected(BoardError{std::move(edge.error())});
  auto layers = collect_ordered<LayerResult, BoardError>(
      board.copper_layers.size(), [&](std::size_t i) -> ItemResult<LayerResult, BoardError> {
        auto r = drc_copper_layer(context, *edge, board.copper_layers[i]);
        if (!r) return Failure<BoardError>{std::move(r.error())};
        return std::move(*r);
      });
  if (!layers) return std::unexpected(std::move(layers.error()));
  std::uint64_t pairs = 0;
  for (LayerResult& l : *layers) {
    pairs += l.pairs;
    for (auto& f : l.findings) findings.push_back(std::move(f));
  }
  check_hole_to_hole(context, findings);
  return pairs;
}

}  // namespace kv_board

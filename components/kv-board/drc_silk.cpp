#include "kv-board/drc_silk.hpp"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kv-board/copper.hpp"
#include "kv-board/layout_json.hpp"
#include "kv-board/mask.hpp"
#include "kv-board/units.hpp"

namespace kv_board {

namespace {

constexpr std::uint8_t SILKSCREEN = 1;

std::string silk_layer_name(std::uint8_t side) {
  return side == 0 ? "F.Silkscreen" : "B.Silkscreen";
}

DrcPlace component_place(const BuiltBoard& board, std::size_t part, std::optional<Point> at) {
  return DrcPlace::make(DrcPlaceKind::Component, board.parts[part].id, std::nullopt, std::nullopt,
                        at);
}

using I128 = __int128;

Rect grown(const Rect& r, Coord by) {
  return {r.min_x - by, r.min_y - by, r.max_x + by, r.max_y + by};
}

bool on_side(const BoardLayer& layer, std::uint8_t side) {
  return layer.kind == SILKSCREEN && layer.index == side;
}

// The item a silkscreen mark belongs to; none for a part that is not placed.
std::optional<SilkItem> mark_item(const BuiltBoard& board, const BoardGraphic& mark,
                                  const std::map<std::size_t, std::size_t>& legend_of_text) {
  if (mark.owner.kind == ArtOwner::Kind::Board)
    return SilkItem{SilkItem::Kind::Graphic, mark.owner.index};
  if (!board.parts[mark.owner.index].placed) return std::nullopt;
  if (mark.text) {
    if (board.texts[*mark.text].kind == TextKind::Designator)
      return SilkItem{SilkItem::Kind::Designator, mark.owner.index};
    if (auto it = legend_of_text.find(*mark.text); it != legend_of_text.end())
      return SilkItem{SilkItem::Kind::Legend, it->second};
  }
  return SilkItem{SilkItem::Kind::Outline, mark.owner.index};
}

// Drawn legends by the index of their text.
std::map<std::size_t, std::size_t> legends_by_text(const BuiltBoard& board) {
  std::map<std::size_t, std::size_t> out;
  for (std::size_t i = 0; i < board.legends.size(); ++i)
    if (board.legends[i].drawn) out.emplace(board.legends[i].text_index, i);
  return out;
}

std::string upper_first(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

bool item_less(const SilkItem& a, const SilkItem& b) {
  return std::pair(a.kind, a.index) < std::pair(b.kind, b.index);
}

}  // namespace

void check_silk_over_mask(const DrcContext& context, std::uint8_t side,
                          const std::vector<MaskItem>& openings, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const Coord r = board.recommended.silk_clearance;
  const Coord c = r - 1'000;
  const Coord r0 = std::max<Coord>(r, 0);
  std::vector<std::pair<Rect, std::size_t>> boxes;
  for (std::size_t i = 0; i < openings.size(); ++i)
    boxes.emplace_back(openings[i].stroke.bounds(), i);
  const CopperTree tree(std::move(boxes));
  struct Tally {
    ArtOwner owner;
    Point at;
    std::size_t count = 0;
  };
  std::map<std::string, Tally> tallies;
  for (const BoardGraphic& mark : board.drawings) {
    if (!on_side(mark.layer, side)) continue;
    const bool part = mark.owner.kind == ArtOwner::Kind::Part;
    if (part && !board.parts[mark.owner.index].placed) continue;
    const std::string key =
        part ? board.parts[mark.owner.index].id : board.design_graphics[mark.owner.index].id;
    for (const Stroke& stroke : drawing_strokes(mark.shape, mark.width)) {
      const Rect box = stroke.bounds();
      for (std::size_t k : tree.query(grown(box, r0))) {
        const Stroke& opening = openings[k].stroke;
        if (box_gap2(box, opening.bounds()) > I128(r0) * r0) continue;
        if (Stroke::gap_cmp(opening, stroke, c) != std::strong_ordering::less) continue;
        auto [it, fresh] = tallies.try_emplace(key);
        if (fresh) it->second = {mark.owner, stroke_contact_point(opening, stroke), 0};
        ++it->second.count;
      }
    }
  }
  const std::optional<std::string> source = rule_source(board, "silkClearance");
  for (const auto& [key, t] : tallies) {
    const bool part = t.owner.kind == ArtOwner::Kind::Part;
    const std::string subject = part ? board.part_phrase(t.owner.index) + "'s silkscreen"
                                     : "The silkscreen graphic `" + key + "`";
    DrcFinding f = DrcFinding::make(
        "silk-over-mask", {silk_layer_name(side), key}, Severity::info,
        subject + " runs within " + format_mm(r) +
            " of mask openings (where the copper is left bare to solder) in " +
            std::to_string(t.count) + " place" + (t.count == 1 ? "" : "s") + " (near " +
            point_text(t.at) + "); the fab files clip it there, so pads stay clean.",
        {part ? component_place(board, t.owner.index, t.at)
              : DrcPlace::make(DrcPlaceKind::Marking, key, std::nullopt, silk_layer_name(side),
                               t.at)});
    f.source = source;
    out.push_back(std::move(f));
  }
}

void check_silk_edge(const DrcContext& context, std::uint8_t side,
                     const kv_geom::PolygonIndex& outline, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const auto legend_of_text = legends_by_text(board);
  std::map<SilkItem, Point, decltype(&item_less)> reached(&item_less);
  for (const BoardGraphic& mark : board.drawings) {
    if (!on_side(mark.layer, side)) continue;
    const auto item = mark_item(board, mark, legend_of_text);
    if (!item || reached.contains(*item)) continue;
    for (const Stroke& stroke : drawing_strokes(mark.shape, mark.width)) {
      if (polygons_gap_cmp(outline, stroke, 0) == std::strong_ordering::greater) continue;
      reached.emplace(*item, stroke.bounds().center());
      break;
    }
  }
  for (const auto& [item, at] : reached) {
    const char* ending = item.kind == SilkItem::Kind::Outline
                             ? "fine for a connector that faces out; otherwise move the part in."
                         : item.kind == SilkItem::Kind::Graphic ? "move it in."
                                                                : "so it may not read: move it in.";
    out.push_back(DrcFinding::make(
        "silk-edge", {silk_layer_name(side), silk_item_key(item, board)}, Severity::info,
        upper_first(silk_item_label(item, board)) + " reaches the board's edge on the " +
            (side == 0 ? "top" : "bottom") + " silkscreen near " + point_text(at) +
            "; the fab files clip it there, " + ending,
        {silk_item_place(item, board, side, at)}));
  }
}

namespace {

// The side's mask openings and the board's holes, for the first one a text's strokes run
// over: openings before holes, the first hit only.
class RunsOver {
 public:
  RunsOver(const BuiltBoard& board, const std::vector<MaskItem>& openings)
      : board_(board), openings_(openings) {
    std::vector<std::pair<Rect, std::size_t>> opening_boxes, hole_boxes;
    for (std::size_t i = 0; i < openings.size(); ++i)
      opening_boxes.emplace_back(openings[i].stroke.bounds(), i);
    for (std::size_t i = 0; i < board.holes.size(); ++i) {
      const BoardHole& h = board.holes[i];
      const bool slot = h.shape == BoardHole::Shape::Slot && h.start != h.end;
      holes_.push_back(slot ? Stroke::segment(h.start, h.end, h.diameter)
                            : Stroke::dot(h.centre, h.diameter));
      const Coord half = (h.diameter + 1) / 2;
      const Point a = slot ? h.start : h.centre, b = slot ? h.end : h.centre;
      hole_boxes.emplace_back(Rect{std::min(a.x, b.x) - half, std::min(a.y, b.y) - half,
                                   std::max(a.x, b.x) + half, std::max(a.y, b.y) + half},
                              i);
    }
    opening_tree_ = CopperTree(std::move(opening_boxes));
    hole_tree_ = CopperTree(std::move(hole_boxes));
  }

  // The name of what the strokes first run over, and where.
  std::optional<std::pair<std::string, Point>> first(const std::vector<Stroke>& strokes,
                                                     Coord c) const {
    const Coord c0 = std::max<Coord>(c, 0);
    for (const Stroke& stroke : strokes) {
      const Rect b = stroke.bounds();
      for (std::size_t k : opening_tree_.query(grown(b, c0))) {
        const MaskItem& o = openings_[k];
        if (box_gap2(b, o.stroke.bounds()) > I128(c0) * c0) continue;
        if (Stroke::gap_cmp(o.stroke, stroke, c) != std::strong_ordering::less) continue;
        return std::pair(o.source.kind == MaskSource::Kind::Drawing
                             ? std::string("a mask opening")
                             : board_.pad_phrase(o.source.index),
                         stroke_contact_point(o.stroke, stroke));
      }
      for (std::size_t k : hole_tree_.query(grown(b, c0))) {
        const Stroke& h = holes_[k];
        if (box_gap2(b, h.bounds()) > I128(c0) * c0) continue;
        if (Stroke::gap_cmp(h, stroke, c) != std::strong_ordering::less) continue;
        const HoleOwner& owner = board_.holes[k].owner;
        return std::pair(owner.kind == HoleOwner::Kind::Via
                             ? "the hole of via `" + board_.vias[owner.index].id + "`"
                             : "the hole of " + board_.pad_phrase(owner.index),
                         stroke_contact_point(h, stroke));
      }
    }
    return std::nullopt;
  }

 private:
  const BuiltBoard& board_;
  const std::vector<MaskItem>& openings_;
  std::vector<Stroke> holes_;
  CopperTree opening_tree_, hole_tree_;
};

// Every mark pointing at a text adds its strokes, in mark order.
std::map<std::size_t, std::vector<Stroke>> text_strokes(const BuiltBoard& board) {
  std::map<std::size_t, std::vector<Stroke>> strokes;
  for (const BoardGraphic& mark : board.drawings) {
    if (!mark.text) continue;
    auto& list = strokes[*mark.text];
    for (Stroke& s : drawing_strokes(mark.shape, mark.width)) list.push_back(std::move(s));
  }
  return strokes;
}

std::string runs_over_message(const std::string& label, const std::string& what,
                              const std::string& side_word) {
  return label + " runs over " + what + " on the " + side_word +
         " silkscreen, so the fab files cut it there and it may not read: move it clear, or "
         "make it smaller.";
}

}  // namespace

void check_designator_overlap(const DrcContext& context, std::uint8_t side,
                              const std::vector<MaskItem>& openings, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const Coord c = board.recommended.silk_clearance - 1'000;
  const std::string layer = silk_layer_name(side);
  const std::string side_word = side == 0 ? "top" : "bottom";
  std::vector<std::pair<std::size_t, std::size_t>> designators;  // (text, part)
  std::vector<std::pair<Rect, std::size_t>> boxes;
  for (std::size_t t = 0; t < board.texts.size(); ++t) {
    const LegendText& text = board.texts[t];
    if (!on_side(text.layer, side) || text.kind != TextKind::Designator) continue;
    if (text.owner.kind != ArtOwner::Kind::Part || !board.parts[text.owner.index].placed) continue;
    boxes.emplace_back(text.bounds, designators.size());
    designators.emplace_back(t, text.owner.index);
  }
  if (designators.empty()) return;
  const CopperTree tree(std::move(boxes));
  const RunsOver runs_over(board, openings);
  const auto strokes = text_strokes(board);
  for (std::size_t i = 0; i < designators.size(); ++i) {
    const auto [ti, pi] = designators[i];
    const Rect& box = board.texts[ti].bounds;
    for (std::size_t j : tree.query(box)) {
      const auto [tj, pj] = designators[j];
      if (j <= i || pj == pi) continue;
      const Rect& other = board.texts[tj].bounds;
      const Rect cut{std::max(box.min_x, other.min_x), std::max(box.min_y, other.min_y),
                     std::min(box.max_x, other.max_x), std::min(box.max_y, other.max_y)};
      if (cut.max_x - cut.min_x < 1 || cut.max_y - cut.min_y < 1) continue;
      const Point at = cut.center();
      const std::string& a = board.parts[pi].id;
      const std::string& b = board.parts[pj].id;
      out.push_back(DrcFinding::make(
          "designator-overlap", {layer, std::min(a, b), std::max(a, b)}, Severity::info,
          "The designators of " + board.part_phrase(pi) + " and " + board.part_phrase(pj) +
              " overlap on the " + side_word + " silkscreen at " + point_text(at) +
              ", so neither reads: move one (or both) apart, or make them smaller.",
          {component_place(board, pi, at), component_place(board, pj, at)}));
    }
    auto found = strokes.find(ti);
    if (found == strokes.end()) continue;
    const auto hit = runs_over.first(found->second, c);
    if (!hit) continue;
    out.push_back(DrcFinding::make(
        "designator-overlap", {layer, board.parts[pi].id}, Severity::info,
        runs_over_message(board.part_phrase(pi) + "'s designator", hit->first, side_word),
        {component_place(board, pi, hit->second)}));
  }
}

void check_legend_overlap(const DrcContext& context, std::uint8_t side,
                          const std::vector<MaskItem>& openings, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const Coord c = board.recommended.silk_clearance - 1'000;
  const std::string layer = silk_layer_name(side);
  const std::string side_word = side == 0 ? "top" : "bottom";
  struct Candidate {
    SilkItem item;
    std::size_t text;
  };
  std::vector<Candidate> candidates;
  for (std::size_t l = 0; l < board.legends.size(); ++l) {
    const BoardLegend& legend = board.legends[l];
    if (!legend.drawn || !board.parts[legend.part].placed) continue;
    if (!on_side(board.texts[legend.text_index].layer, side)) continue;
    candidates.push_back({{SilkItem::Kind::Legend, l}, legend.text_index});
  }
  const std::size_t legends = candidates.size();
  if (legends == 0) return;
  for (std::size_t t = 0; t < board.texts.size(); ++t) {
    const LegendText& text = board.texts[t];
    if (!on_side(text.layer, side) || text.kind != TextKind::Designator) continue;
    if (text.owner.kind != ArtOwner::Kind::Part || !board.parts[text.owner.index].placed) continue;
    candidates.push_back({{SilkItem::Kind::Designator, text.owner.index}, t});
  }
  std::vector<std::pair<Rect, std::size_t>> boxes;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    boxes.emplace_back(board.texts[candidates[i].text].bounds, i);
  const CopperTree tree(std::move(boxes));
  const RunsOver runs_over(board, openings);
  const auto strokes = text_strokes(board);
  for (std::size_t i = 0; i < legends; ++i) {
    const Candidate& l = candidates[i];
    const std::size_t part = board.legends[l.item.index].part;
    const std::string label = upper_first(silk_item_label(l.item, board));
    const std::string key = silk_item_key(l.item, board);
    const Rect& box = board.texts[l.text].bounds;
    for (std::size_t j : tree.query(box)) {
      const Candidate& t = candidates[j];
      if (t.text == l.text) continue;
      const Rect& other = board.texts[t.text].bounds;
      const Rect cut{std::max(box.min_x, other.min_x), std::max(box.min_y, other.min_y),
                     std::min(box.max_x, other.max_x), std::min(box.max_y, other.max_y)};
      if (cut.max_x - cut.min_x <= 0 || cut.max_y - cut.min_y <= 0) continue;
      if (t.item.kind == SilkItem::Kind::Legend && j <= i) continue;
      const std::string other_key = silk_item_key(t.item, board);
      const Point at = cut.center();
      out.push_back(DrcFinding::make(
          "legend-overlap", {layer, std::min(key, other_key), std::max(key, other_key)},
          Severity::info,
          label + " and " + silk_item_label(t.item, board) + " overlap on the " + side_word +
              " silkscreen at " + point_text(at) +
              ", so neither reads: move one (or both) apart, or make them smaller.",
          {component_place(board, part, at), silk_item_place(t.item, board, side, at)}));
    }
    auto found = strokes.find(l.text);
    if (found == strokes.end()) continue;
    const auto hit = runs_over.first(found->second, c);
    if (!hit) continue;
    out.push_back(DrcFinding::make("legend-overlap", {layer, key}, Severity::info,
                                   runs_over_message(label, hit->first, side_word),
                                   {component_place(board, part, hit->second)}));
  }
}

void check_silk_overlap(const DrcContext& context, std::uint8_t side, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const auto legend_of_text = legends_by_text(board);
  std::vector<std::pair<SilkItem, Stroke>> entries;
  for (const BoardGraphic& mark : board.drawings) {
    if (!on_side(mark.layer, side)) continue;
    const auto item = mark_item(board, mark, legend_of_text);
    if (!item) continue;
    for (Stroke& s : drawing_strokes(mark.shape, mark.width))
      entries.emplace_back(*item, std::move(s));
  }
  std::vector<std::pair<Rect, std::size_t>> boxes;
  for (std::size_t i = 0; i < entries.size(); ++i)
    boxes.emplace_back(entries[i].second.bounds(), i);
  const CopperTree tree(std::move(boxes));
  auto pair_less = [](const std::pair<SilkItem, SilkItem>& x,
                      const std::pair<SilkItem, SilkItem>& y) {
    if (x.first != y.first) return item_less(x.first, y.first);
    return item_less(x.second, y.second);
  };
  std::map<std::pair<SilkItem, SilkItem>, Point, decltype(pair_less)> pairs(pair_less);
  using Kind = SilkItem::Kind;
  for (std::size_t n = 0; n < entries.size(); ++n) {
    for (std::size_t m : tree.query(entries[n].second.bounds())) {
      if (m <= n) continue;
      SilkItem a = entries[n].first, b = entries[m].first;
      if (item_less(b, a)) std::swap(a, b);
      if (a == b || (a.kind == Kind::Legend && b.kind == Kind::Legend)) continue;
      if (a.kind == Kind::Designator && (b.kind == Kind::Designator || b.kind == Kind::Legend))
        continue;
      if (pairs.contains({a, b})) continue;
      const Stroke& e = entries[n].second;
      const Stroke& f = entries[m].second;
      if (Stroke::gap_cmp(e, f, 0) == std::strong_ordering::greater) continue;
      pairs.emplace(std::pair(a, b), stroke_contact_point(e, f));
    }
  }
  const std::string side_word = side == 0 ? "top" : "bottom";
  for (const auto& [pair, at] : pairs) {
    const auto& [a, b] = pair;
    const bool own = a.kind == Kind::Outline &&
                     ((b.kind == Kind::Designator && b.index == a.index) ||
                      (b.kind == Kind::Legend && board.legends[b.index].part == a.index));
    std::string message = own ? silk_item_label(b, board) + " runs over its own outline on the " +
                                    side_word + " silkscreen at " + point_text(at) +
                                    ", so it doesn't read cleanly: move it clear."
                              : upper_first(silk_item_label(a, board)) + " and " +
                                    silk_item_label(b, board) + " overlap on the " + side_word +
                                    " silkscreen at " + point_text(at) +
                                    ", so neither reads cleanly: move one clear.";
    out.push_back(DrcFinding::make(
        "silk-overlap", {silk_layer_name(side), silk_item_key(a, board), silk_item_key(b, board)},
        Severity::info, std::move(message),
        {silk_item_place(a, board, side, at), silk_item_place(b, board, side, at)}));
  }
}

namespace {

DrawnElement drawn_element(const BoardGraphic& g) {
  if (const auto* l = std::get_if<BoardGraphic::Line>(&g.shape))
    return {DrawnElement::Line{Segment{l->a, l->b}, g.width}};
  if (const auto* a = std::get_if<kv_geom::CircularArc>(&g.shape))
    return {DrawnElement::Arc{*a, g.width}};
  return {std::get<PolygonSet>(g.shape)};
}

Rect graphic_box(const BoardGraphic& g) {
  std::optional<Rect> box;
  for (const Stroke& s : drawing_strokes(g.shape, g.width))
    box = box ? Rect{std::min(box->min_x, s.bounds().min_x), std::min(box->min_y, s.bounds().min_y),
                     std::max(box->max_x, s.bounds().max_x), std::max(box->max_y, s.bounds().max_y)}
              : s.bounds();
  return box.value_or(Rect{});
}

}  // namespace

std::expected<void, std::string> check_pin1_mark(const DrcContext& context, std::uint8_t side,
                                                 const std::vector<MaskItem>& openings,
                                                 FindingList& out) {
  constexpr Coord RADIUS = 300'000;
  const kv_geom::ArcTolerance tolerance{5'000, false};
  const BuiltBoard& board = *context.board;
  std::vector<std::size_t> marked;
  std::map<std::size_t, Rect> boxes;
  for (std::size_t p = 0; p < board.parts.size(); ++p) {
    const BoardPart& part = board.parts[p];
    if (!part.placed || std::uint8_t(part.bottom) != side || !part.pin1) continue;
    marked.push_back(p);
    boxes.emplace(p, Rect{part.pin1->x, part.pin1->y, part.pin1->x, part.pin1->y}.inflate(RADIUS));
  }
  if (marked.empty()) return {};
  auto printed = clip_part_silkscreen(board, side, openings, boxes);
  if (!printed) return std::unexpected(printed.error());
  std::map<std::size_t, std::vector<const BoardGraphic*>> drawn, kept;
  for (const BoardGraphic& g : board.drawings)
    if (on_side(g.layer, side) && g.owner.kind == ArtOwner::Kind::Part && !g.text)
      drawn[g.owner.index].push_back(&g);
  for (const SilkPiece& piece : *printed) {
    const BoardGraphic* g = nullptr;
    if (const auto* c = std::get_if<SilkPiece::Clipped>(&piece.piece))
      g = &c->graphic;
    else
      g = &board.drawings[piece.drawing()];
    if (g->owner.kind == ArtOwner::Kind::Part && !g->text) kept[g->owner.index].push_back(g);
  }
  auto area = [&](const std::vector<const BoardGraphic*>& list, const PolygonSet& disc,
                  const Rect& disc_box) {
    double total = 0;
    for (const BoardGraphic* g : list)
      if (boxes_meet(graphic_box(*g), disc_box))
        total += drawn_element_area_in(drawn_element(*g), tolerance, disc);
    return total;
  };
  for (std::size_t p : marked) {
    const Point at = *board.parts[p].pin1;
    auto disc = PolygonSet::circle(at, RADIUS, tolerance);
    if (!disc) continue;
    const Rect disc_box = boxes.at(p);
    auto d_it = drawn.find(p);
    if (d_it == drawn.end()) continue;
    const double d = area(d_it->second, *disc, disc_box);
    if (!(d > 0)) continue;
    auto k_it = kept.find(p);
    const double printed_area = k_it == kept.end() ? 0 : area(k_it->second, *disc, disc_box);
    if (printed_area >= d / 2) continue;
    const Stroke dot = Stroke::dot(at, 0);
    std::optional<std::pair<double, std::size_t>> hole, opening;
    for (std::size_t h = 0; h < board.holes.size(); ++h) {
      const BoardHole& bh = board.holes[h];
      const bool slot = bh.shape == BoardHole::Shape::Slot && bh.start != bh.end;
      const double gap = Stroke::gap(dot, slot ? Stroke::segment(bh.start, bh.end, bh.diameter)
                                               : Stroke::dot(bh.centre, bh.diameter));
      if (!hole || gap < hole->first) hole.emplace(gap, h);
    }
    for (std::size_t o = 0; o < openings.size(); ++o) {
      const double gap = Stroke::gap(dot, openings[o].stroke);
      if (!opening || gap < opening->first) opening.emplace(gap, o);
    }
    std::string cause = "the silkscreen clip", advice = "move the part";
    if (hole && (!opening || hole->first <= opening->first)) {
      const HoleOwner& owner = board.holes[hole->second].owner;
      if (owner.kind == HoleOwner::Kind::Via) {
        const BoardVia& via = board.vias[owner.index];
        cause = "via `" + via.id + "` (`" + board.nets[via.net].name + "`) under it";
        advice = "move the via";
      } else {
        cause = "the hole of " + board.pad_phrase(owner.index);
      }
    } else if (opening) {
      const MaskItem& o = openings[opening->second];
      cause = o.source.kind == MaskSource::Kind::Pad
                  ? "the opening of " + board.pad_phrase(o.source.index)
                  : std::string("a mask opening");
      advice = "move the part or the mark";
    }
    out.push_back(DrcFinding::make(
        "pin1-mark", {silk_layer_name(side), board.parts[p].id}, Severity::warning,
        board.part_phrase(p) + "'s pin-1 mark is cut away by " + cause + " (" +
            std::to_string(std::llround(printed_area * 100 / d)) +
            "% of it prints), so the assembler can't see which way the part goes: " + advice + ".",
        {component_place(board, p, at)}));
  }
  return {};
}

void check_mask_web(const DrcContext& context, std::uint8_t side,
                    const std::vector<MaskItem>& openings, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const Coord r = board.recommended.mask_web, m = board.minimum.mask_web;
  const Coord r0 = std::max<Coord>(r, 0);
  const std::string layer = side == 0 ? "F.Mask" : "B.Mask";
  std::vector<std::pair<Rect, std::size_t>> boxes;
  for (std::size_t i = 0; i < openings.size(); ++i)
    boxes.emplace_back(openings[i].stroke.bounds(), i);
  const CopperTree tree(std::move(boxes));
  struct Group {
    std::size_t count = 0;
    double narrowest = std::numeric_limits<double>::infinity();
    Point at;
    std::vector<DrcPlace> places;
  };
  std::map<std::vector<std::string>, Group> groups;
  auto pad_place = [&](std::size_t pad, Point at) {
    const auto& net = board.pads[pad].net;
    return DrcPlace::make(DrcPlaceKind::Pad, board.pad_ref(pad),
                          net ? std::optional(board.nets[*net].name) : std::nullopt, layer, at);
  };
  for (std::size_t i = 0; i < openings.size(); ++i) {
    const MaskItem& a = openings[i];
    const Rect box = a.stroke.bounds();
    for (std::size_t j : tree.query(grown(box, r0))) {
      const MaskItem& b = openings[j];
      if (j <= i || box_gap2(box, b.stroke.bounds()) > I128(r0) * r0) continue;
      if (a.net && b.net && *a.net == *b.net) continue;
      if (Stroke::gap_cmp(a.stroke, b.stroke, r) != std::strong_ordering::less) continue;
      if (a.source.kind != MaskSource::Kind::Pad || b.source.kind != MaskSource::Kind::Pad)
        continue;
      const double w = Stroke::gap(a.stroke, b.stroke);
      const Point at = stroke_contact_point(a.stroke, b.stroke);
      const std::size_t pa = a.source.index, pb = b.source.index;
      std::vector<std::string> key;
      if (board.pads[pa].part == board.pads[pb].part) {
        key = {board.parts[board.pads[pa].part].id};
      } else {
        std::string ra = board.pad_ref(pa), rb = board.pad_ref(pb);
        if (rb < ra) std::swap(ra, rb);
        key = {ra, rb};
      }
      Group& g = groups[key];
      ++g.count;
      if (w < g.narrowest) {
        g.narrowest = w;
        g.at = at;
        g.places = {pad_place(pa, at), pad_place(pb, at)};
      }
    }
  }
  const std::optional<std::string> source = rule_source(board, "maskWeb");
  for (auto& [key, g] : groups) {
    const std::string gap = g.narrowest <= 0 ? std::string("missing: the openings meet")
                                             : format_mm(Coord(std::llround(g.narrowest)));
    std::string where = "between these pads";
    if (key.size() == 1)
      for (std::size_t p = 0; p < board.parts.size(); ++p)
        if (board.parts[p].id == key[0]) {
          where = "between pads of " + board.part_phrase(p);
          break;
        }
    const std::string count = g.count >= 2 ? " (" + std::to_string(g.count) + " places)" : "";
    std::vector<std::string> keys{layer};
    keys.insert(keys.end(), key.begin(), key.end());
    DrcFinding f = DrcFinding::make(
        "mask-web", keys, Severity::warning,
        "The solder mask " + where + " is " + gap + " at " + point_text(g.at) + count + "; " +
            limit_phrase(context, true, m, r) +
            ", or it leaves the gap open and solder can bridge the pads. Shrink the mask "
            "expansion, or use a footprint with more space between pads.",
        std::move(g.places));
    f.source = source;
    out.push_back(std::move(f));
  }
}

namespace {

// The checks of one side, on its own list; an error ends the side. A raised stop flag
// ends it between checks with its list unfinished; the caller then answers cancelled.
std::expected<void, std::string> check_side(const DrcContext& context, std::uint8_t side,
                                            const kv_geom::PolygonIndex& outline,
                                            FindingList& out) {
  auto openings = mask_items(*context.board, side);
  if (!openings) return std::unexpected(openings.error());
  if (context.cancelled()) return {};
  check_silk_over_mask(context, side, *openings, out);
  if (context.cancelled()) return {};
  check_designator_overlap(context, side, *openings, out);
  if (context.cancelled()) return {};
  check_legend_overlap(context, side, *openings, out);
  if (context.cancelled()) return {};
  if (auto pin1 = check_pin1_mark(context, side, *openings, out); !pin1) return pin1;
  if (context.cancelled()) return {};
  check_mask_web(context, side, *openings, out);
  if (context.cancelled()) return {};
  check_silk_overlap(context, side, out);
  if (context.cancelled()) return {};
  check_silk_edge(context, side, outline, out);
  return {};
}

void silk_width(const DrcContext& context, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const Coord minimum = board.minimum.silk_width, recommended = board.recommended.silk_width;
  std::map<std::size_t, Coord> graphics, parts;
  for (const BoardGraphic& mark : board.drawings) {
    if (mark.layer.kind != SILKSCREEN || std::holds_alternative<PolygonSet>(mark.shape)) continue;
    if (mark.width >= recommended || (mark.text && mark.width >= minimum)) continue;
    if (mark.owner.kind == ArtOwner::Kind::Board) {
      auto [it, fresh] = graphics.try_emplace(mark.owner.index, mark.width);
      if (!fresh) it->second = std::min(it->second, mark.width);
    } else if (board.parts[mark.owner.index].placed) {
      auto [it, fresh] = parts.try_emplace(mark.owner.index, mark.width);
      if (!fresh) it->second = std::min(it->second, mark.width);
    }
  }
  const std::optional<std::string> source = rule_source(board, "silkWidth");
  for (const auto& [index, width] : graphics) {
    const kv_model::ResolvedGraphic& graphic = board.design_graphics[index];
    DrcFinding f = DrcFinding::make(
        "silk-width", {graphic.id}, Severity::warning,
        "The silkscreen graphic `" + graphic.id + "` has lines " + format_mm(width) + " wide; " +
            limit_phrase(context, true, minimum, recommended) +
            ", or they print faint or broken. Draw them at least " + format_mm(recommended) +
            " wide.",
        {DrcPlace::make(DrcPlaceKind::Marking, graphic.id, std::nullopt,
                        std::string(graphic.layer.fmt()), std::nullopt)});
    f.source = source;
    out.push_back(std::move(f));
  }
  if (parts.empty()) return;
  std::string names;
  Coord thinnest = parts.begin()->second;
  std::vector<DrcPlace> places;
  std::size_t k = 0;
  for (const auto& [index, width] : parts) {
    if (k < 6) names += (k == 0 ? "" : ", ") + board.part_phrase(index);
    ++k;
    thinnest = std::min(thinnest, width);
    places.push_back(component_place(board, index, std::nullopt));
  }
  const std::size_t n = parts.size();
  const std::string more = n > 6 ? " and " + std::to_string(n - 6) + " more" : "";
  DrcFinding f =
      DrcFinding::make("silk-width", {"footprints"}, Severity::info,
                       "The silkscreen of " + std::to_string(n) + " part" + (n == 1 ? "" : "s") +
                           " (" + names + more + ") is drawn as thin as " + format_mm(thinnest) +
                           ", under " + process_label(board.process) + "'s " + format_mm(minimum) +
                           " line: it should still print, but may come out faint.",
                       std::move(places));
  f.source = source;
  out.push_back(std::move(f));
}

void silk_text_height(const DrcContext& context, FindingList& out) {
  const BuiltBoard& board = *context.board;
  const Coord minimum = board.minimum.silk_text_height;
  const Coord recommended = board.recommended.silk_text_height;
  const std::optional<std::string> source = rule_source(board, "silkTextHeight");
  for (const LegendText& text : board.texts) {
    if (text.layer.kind != SILKSCREEN || text.height >= std::max(minimum, recommended)) continue;
    std::string subject;
    std::string key;
    DrcPlace place;
    std::optional<kv_json::Value> fix;
    if (text.owner.kind == ArtOwner::Kind::Board) {
      const kv_model::ResolvedGraphic& graphic = board.design_graphics[text.owner.index];
      subject = "The text \"" + text.text + "\" (`" + graphic.id + "`)";
      key = graphic.id;
      place = DrcPlace::make(DrcPlaceKind::Marking, graphic.id, std::nullopt,
                             silk_layer_name(text.layer.index), text.at);
      kv_json::Value entry = graphic_json(graphic);
      if (std::holds_alternative<kv_model::ResolvedTextGraphic>(graphic.shape))
        // Up to the micrometre: to nearest could write a size just under the rule.
        entry.object().insert("size", std::ceil(double(recommended) / 1e3) / 1e3);
      kv_json::Object layout;
      layout.insert("graphics", kv_json::Value(kv_json::Array{std::move(entry)}));
      kv_json::Object change;
      change.insert("layout", kv_json::Value(std::move(layout)));
      fix = kv_json::Value(std::move(change));
    } else {
      if (!board.parts[text.owner.index].placed) continue;
      const BoardPart& part = board.parts[text.owner.index];
      subject = board.part_phrase(text.owner.index) + "'s silkscreen text \"" + text.text + "\"";
      key = part.id + "." + (text.kind == TextKind::Designator ? "reference" : "text");
      place = component_place(board, text.owner.index, text.at);
    }
    DrcFinding f = DrcFinding::make("silk-text-height", {key}, Severity::warning,
                                    subject + " is " + format_mm(text.height) + " tall; " +
                                        limit_phrase(context, true, minimum, recommended) +
                                        ", or it won't be legible. Make it at least " +
                                        format_mm(recommended) + " tall.",
                                    {std::move(place)});
    f.source = source;
    f.fix = std::move(fix);
    out.push_back(std::move(f));
  }
}

}  // namespace

std::string silk_item_key(const SilkItem& item, const BuiltBoard& board) {
  switch (item.kind) {
    case SilkItem::Kind::Outline:
      return board.parts[item.index].id;
    case SilkItem::Kind::Designator:
      return board.parts[item.index].id + ":designator";
    case SilkItem::Kind::Legend: {
      const BoardLegend& l = board.legends[item.index];
      return board.parts[l.part].id + ":legend:" + l.pin;
    }
    case SilkItem::Kind::Graphic:
      break;
  }
  return board.design_graphics[item.index].id;
}

std::string silk_item_label(const SilkItem& item, const BuiltBoard& board) {
  switch (item.kind) {
    case SilkItem::Kind::Outline:
      return board.part_phrase(item.index) + "'s outline";
    case SilkItem::Kind::Designator:
      return board.part_phrase(item.index) + "'s designator";
    case SilkItem::Kind::Legend: {
      const BoardLegend& l = board.legends[item.index];
      return board.part_phrase(l.part) + "'s pin " + l.pin + " legend `" + l.text + "`";
    }
    case SilkItem::Kind::Graphic:
      break;
  }
  return "the graphic `" + board.design_graphics[item.index].id + "`";
}

DrcPlace silk_item_place(const SilkItem& item, const BuiltBoard& board, std::uint8_t side,
                         Point at) {
  switch (item.kind) {
    case SilkItem::Kind::Outline:
    case SilkItem::Kind::Designator:
      return component_place(board, item.index, at);
    case SilkItem::Kind::Legend:
      return component_place(board, board.legends[item.index].part, at);
    case SilkItem::Kind::Graphic:
      break;
  }
  return DrcPlace::make(DrcPlaceKind::Marking, board.design_graphics[item.index].id, std::nullopt,
                        silk_layer_name(side), at);
}

std::expected<void, BoardError> drc_silk(const DrcContext& context, FindingList& out) {
  auto outline = board_surround(context.board->area);
  if (!outline) return std::unexpected(BoardError{outline.error()});
  FindingList top, bottom;
  std::expected<void, std::string> top_done, bottom_done;
  tbb::parallel_invoke([&] { top_done = check_side(context, 0, *outline, top); },
                       [&] { bottom_done = check_side(context, 1, *outline, bottom); });
  if (!top_done) return std::unexpected(BoardError{top_done.error()});
  std::move(top.begin(), top.end(), std::back_inserter(out));
  if (!bottom_done) return std::unexpected(BoardError{bottom_done.error()});
  // The flag only ever goes up, so a side that stopped early is caught here.
  if (context.cancelled()) return std::unexpected(BoardError{FillCancelled{}});
  std::move(bottom.begin(), bottom.end(), std::back_inserter(out));
  silk_width(context, out);
  silk_text_height(context, out);
  return {};
}

}  // namespace kv_board

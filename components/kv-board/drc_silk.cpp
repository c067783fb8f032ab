#include "kv-board/drc_silk.hpp"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>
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

// Squared distance between two boxes (0 when they meet).
I128 box_dist2(const Rect& a, const Rect& b) {
  auto axis = [](Coord lo1, Coord hi1, Coord lo2, Coord hi2) -> I128 {
    if (hi1 < lo2) return I128(lo2) - I128(hi1);
    if (hi2 < lo1) return I128(lo1) - I128(hi2);
    return 0;
  };
  const I128 dx = axis(a.min_x, a.max_x, b.min_x, b.max_x);
  const I128 dy = axis(a.min_y, a.max_y, b.min_y, b.max_y);
  return dx * dx + dy * dy;
}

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
        if (box_dist2(box, opening.bounds()) > I128(r0) * r0) continue;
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

// The checks of one side, on its own list; an error ends the side.
std::expected<void, std::string> check_side(const DrcContext& context, std::uint8_t side,
                                            const kv_geom::PolygonIndex& outline,
                                            FindingList& out) {
  auto openings = mask_items(*context.board, side);
  if (!openings) return std::unexpected(openings.error());
  check_silk_over_mask(context, side, *openings, out);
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
        entry.object().insert("size", std::round(double(recommended) / 1e6 * 1000) / 1000);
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
  std::move(bottom.begin(), bottom.end(), std::back_inserter(out));
  silk_width(context, out);
  silk_text_height(context, out);
  return {};
}

}  // namespace kv_board

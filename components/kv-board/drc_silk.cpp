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

// The checks of one side, on its own list; an error ends the side.
std::expected<void, std::string> check_side(const DrcContext& context, std::uint8_t side,
                                            const kv_geom::PolygonIndex& outline,
                                            FindingList& out) {
  auto openings = mask_items(*context.board, side);
  if (!openings) return std::unexpected(openings.error());
  (void)outline;
  (void)out;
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

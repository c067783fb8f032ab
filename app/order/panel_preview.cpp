#include "order/panel_preview.hpp"

#include <cmath>
#include <variant>

namespace korvane::order {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

// Outline arcs are drawn within 5 µm.
constexpr kv_geom::ArcTolerance OUTLINE_TOLERANCE{.max_error = 5'000};

Value mm(kv_geom::Coord nm) {
  return Value(static_cast<double>(nm) / 1e6);
}

Value point(kv_geom::Point p) {
  return Value(Array{mm(p.x), mm(p.y)});
}

Value points(const std::vector<kv_geom::Point>& list) {
  Array out;
  out.reserve(list.size());
  for (const kv_geom::Point& p : list) out.push_back(point(p));
  return Value(std::move(out));
}

Value size_or_null(std::optional<double> size) {
  if (!size || !std::isfinite(*size)) return Value();
  return Value(*size);
}

}  // namespace

kv_json::Value panel_preview_value(const kv_fab::Panel& panel) {
  Object out;
  out.insert("size", Value(Array{Value(panel.size[0]), Value(panel.size[1])}));
  Array outline;
  for (const kv_geom::Path& path : panel.artwork.profile) {
    auto ring = path.polyline(OUTLINE_TOLERANCE);
    if (ring) outline.push_back(points(*ring));
  }
  out.insert("outline", Value(std::move(outline)));
  Array boards;
  for (const kv_fab::PanelCopy& copy : panel.copies) {
    Object board;
    board.insert("number", Value(copy.number));
    board.insert("at", Value(Array{mm(copy.offset_x), mm(copy.offset_y)}));
    boards.emplace_back(std::move(board));
  }
  out.insert("boards", Value(std::move(boards)));
  Array tabs;
  for (const kv_geom::Rect& tab : panel.tabs) {
    tabs.emplace_back(
        Array{mm(tab.min_x), mm(tab.min_y), mm(tab.max_x - tab.min_x), mm(tab.max_y - tab.min_y)});
  }
  out.insert("tabs", Value(std::move(tabs)));
  Array vcuts;
  for (const kv_geom::Segment& line : panel.vscores) {
    vcuts.emplace_back(Array{point(line.a), point(line.b)});
  }
  out.insert("vcuts", Value(std::move(vcuts)));
  out.insert("fiducials", points(panel.fiducials));
  out.insert("tooling", points(panel.tooling_holes));
  out.insert("bites", points(panel.mouse_bites));
  std::optional<double> bite;
  if (const auto* bites = std::get_if<kv_fab::MouseBites>(&panel.spec.separation)) {
    bite = bites->hole;
  }
  std::optional<double> fiducial;
  if (panel.spec.fiducials) fiducial = panel.spec.fiducials->diameter;
  std::optional<double> tooling;
  if (panel.spec.tooling_holes) tooling = panel.spec.tooling_holes->diameter;
  out.insert("bite", size_or_null(bite));
  out.insert("fiducial", size_or_null(fiducial));
  out.insert("toolingHole", size_or_null(tooling));
  Array warnings;
  for (const std::string& w : panel.warnings) warnings.emplace_back(w);
  out.insert("warnings", Value(std::move(warnings)));
  return Value(std::move(out));
}

std::expected<kv_json::Value, std::string> panel_preview(const BoardView& view,
                                                         const kv_fab::PanelSpec& spec) {
  std::span<const kv_board::ZoneFill> fills;
  if (view.input.fills != nullptr) fills = *view.input.fills;
  auto panel = kv_fab::lay_out_panel(*view.input.board, fills, spec);
  if (!panel)
    return std::unexpected("Korvane couldn't lay the panel out: " + panel.error().message);
  return panel_preview_value(*panel);
}

}  // namespace korvane::order

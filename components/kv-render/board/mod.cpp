#include "kv-render/board/mod.hpp"

#include <algorithm>
#include <cmath>

#include "kv-board/board.hpp"
#include "kv-render/board/draw.hpp"
#include "kv-board/drc.hpp"
#include "kv-render/board/labels.hpp"
#include "kv-render/board/legend.hpp"
#include "kv-render/palette.hpp"
#include "kv-render/png.hpp"

namespace kv_render {

namespace {

constexpr std::uint32_t kLeastSide = 64, kMostSide = 4096;

bool has(std::span<const CopperLayer> layers, CopperLayer l) {
  return std::find(layers.begin(), layers.end(), l) != layers.end();
}

std::string names_of(std::span<const CopperLayer> layers) {
  std::string out;
  for (CopperLayer l : layers) {
    if (!out.empty()) out += ", ";
    out += copper_layer_name(l);
  }
  return out;
}

void add_once(std::vector<std::size_t>& list, std::size_t i) {
  if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
}

}  // namespace

std::string_view copper_layer_name(CopperLayer layer) {
  switch (layer) {
    case CopperLayer::FCu: return "F.Cu";
    case CopperLayer::In1Cu: return "In1.Cu";
    case CopperLayer::In2Cu: return "In2.Cu";
    case CopperLayer::BCu: return "B.Cu";
  }
  return "F.Cu";
}

std::expected<BoardLayerSet, std::string> resolve_board_layers(const kv_board::BuiltBoard& board, RenderSide side,
                                                               RenderStyle style,
                                                               std::span<const RenderLayer> layers) {
  // The board's stack, F.Cu first; the top view draws it the other way up.
  std::vector<CopperLayer> order;
  for (kv_board::CopperCode code : board.copper_layers)
    if (code <= 3) order.push_back(static_cast<CopperLayer>(code));
  if (side == RenderSide::Top) std::reverse(order.begin(), order.end());

  BoardLayerSet set;
  set.side = side;
  std::vector<CopperLayer> chosen;
  const bool defaults =
      layers.empty() || std::any_of(layers.begin(), layers.end(), [](const RenderLayer& l) { return l.kind == RenderLayer::Kind::All; });
  if (defaults) {
    set.all = true;
    set.silkscreen = true;
    if (style == RenderStyle::Diagram) {
      chosen = order;
    } else {
      const CopperLayer outer = side == RenderSide::Top ? CopperLayer::FCu : CopperLayer::BCu;
      if (has(order, outer)) chosen.push_back(outer);
      set.mask = true;
    }
  }
  for (const RenderLayer& l : layers) {
    switch (l.kind) {
      case RenderLayer::Kind::All:
      case RenderLayer::Kind::Outline: break;
      case RenderLayer::Kind::Copper: chosen.insert(chosen.end(), order.begin(), order.end()); break;
      case RenderLayer::Kind::Layer:
        if (!has(order, l.layer)) {
          const std::size_t n = order.size();
          return std::unexpected("This board has " + std::to_string(n) + " copper layer" + (n == 1 ? "" : "s") + " (" +
                                 names_of(order) + "); " + std::string(copper_layer_name(l.layer)) +
                                 " isn't one of them.");
        }
        chosen.push_back(l.layer);
        break;
      case RenderLayer::Kind::Inner: {
        const auto inner = inner_copper_layers(order);
        if (inner.empty())
          return std::unexpected("This board has no inner copper layers (its layers are " + names_of(order) + ").");
        chosen.insert(chosen.end(), inner.begin(), inner.end());
        break;
      }
      case RenderLayer::Kind::Silkscreen: set.silkscreen = true; break;
      case RenderLayer::Kind::Mask: set.mask = true; break;
      case RenderLayer::Kind::Paste: set.paste = true; break;
      case RenderLayer::Kind::Fab: set.fab = true; break;
      case RenderLayer::Kind::Courtyards: set.courtyards = true; break;
    }
  }
  for (CopperLayer l : order)
    if (has(chosen, l)) set.copper.push_back(l);
  set.copper_or_mask = !set.copper.empty() || set.mask;
  set.diagram_copper = style == RenderStyle::Diagram && !set.copper.empty();
  return set;
}

std::expected<CheckedBoardView, std::string> check_board_view(const BoardViewRequest& request,
                                                              const BuiltBoardView& build) {
  const auto in_range = [](std::uint32_t v) { return v >= kLeastSide && v <= kMostSide; };
  if (!in_range(request.width) || !in_range(request.height))
    return std::unexpected("A picture is " + std::to_string(kLeastSide) + " to " + std::to_string(kMostSide) +
                           " pixels a side; " + std::to_string(request.width) + " \u00d7 " +
                           std::to_string(request.height) + " was asked for.");
  const kv_board::BuiltBoard& board = *build.board;
  CheckedBoardView out;
  auto layers = resolve_board_layers(board, request.side, request.style, request.layers);
  if (!layers) return std::unexpected(std::move(layers.error()));
  out.layers = std::move(*layers);
  for (const std::string& name : request.nets) {
    const auto net = find_board_net(board, name);
    if (!net) return std::unexpected(net.error());
    add_once(out.nets, *net);
  }
  for (const std::string& name : request.parts) {
    const auto part = find_board_part(board, name);
    if (!part) return std::unexpected(part.error());
    add_once(out.parts, *part);
  }
  auto focus = zoom_view(board, build.findings, request.focus);
  if (!focus) return std::unexpected(std::move(focus.error()));
  out.focus = std::move(*focus);
  return out;
}

BoardViewGeometry board_view_geometry(std::uint32_t width, std::uint32_t height, RenderSide side,
                                      const BoxMm& region) {
  BoardViewGeometry g;
  g.layout = picture_layout(width, height, true);
  const PictureLayout& l = g.layout;
  const double u = l.unit;
  const double a = l.plot_left, c = l.plot_top, b = static_cast<double>(height) - l.plot_bottom;
  const double W = width, H = height;
  // A margin of 0.8 u inside each edge of the plot box.
  const double avail_w = std::max(W - a - 1.6 * u, 8.0), avail_h = std::max(H - b - c - 1.6 * u, 8.0);
  const double rw = std::max(region.max_x - region.min_x, 0.001), rh = std::max(region.max_y - region.min_y, 0.001);
  const double qw = avail_w / rw, qh = avail_h / rh;
  double s = std::min(qw, qh);
  if (std::isnan(s)) s = qw;
  const double k = side == RenderSide::Bottom ? -1.0 : 1.0;
  const double px = (a + W) / 2, py = (c + H - b) / 2;
  g.view.x0 = px - k * s * (region.min_x + region.max_x) / 2;
  g.view.sx = k * s;
  g.view.y0 = py + s * (region.min_y + region.max_y) / 2;
  g.view.sy = -s;
  g.view.s = s;
  const double xa = (a - g.view.x0) / g.view.sx, xb = (W - g.view.x0) / g.view.sx;
  const double ya = (c - g.view.y0) / g.view.sy, yb = (H - b - g.view.y0) / g.view.sy;
  g.visible = {std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
  return g;
}

std::expected<RenderResult, std::string> render_board_picture(const BoardViewRequest& request,
                                                              const BuiltBoardView& build) {
  auto checked = check_board_view(request, build);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const kv_board::BuiltBoard& board = *build.board;
  const bool diagram = request.style == RenderStyle::Diagram;
  const BoardViewGeometry g = board_view_geometry(request.width, request.height, request.side, checked->focus.view);
  const PictureLayout& layout = g.layout;
  const BoardPalette palette = BoardPalette::make(board, diagram);
  const double step = grid_step(g.view.s, 4.4 * layout.unit);
  auto canvas = Canvas::make(request.width, request.height);
  if (!canvas)
    return std::unexpected("A " + std::to_string(request.width) + " \u00d7 " + std::to_string(request.height) +
                           " picture can't be made.");
  canvas->clear(palette.background);
  const PixelRect plot{layout.plot_left, layout.plot_top, layout.plot_right, layout.plot_bottom};
  std::optional<std::span<const kv_board::ZoneFill>> fills;
  if (!build.fills.empty()) fills = build.fills;
  const BoardDrawContext ctx =
      BoardDrawContext::make(*canvas, g.view, board, fills, checked->layers, palette, diagram, plot);
  draw_board_layers(ctx);
  if (!checked->nets.empty()) {
    canvas->fill_rect(plot, palette.dim_veil);
    draw_highlighted_nets(ctx, checked->nets);
  }
  draw_board_edge(ctx);
  canvas->grid(plot, g.view, step, palette.grid, palette.grid_axis);
  bool ratsnest_drawn = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> ratsnest_counts;
  if (build.connectivity && request.ratsnest) {
    const auto counts = draw_ratsnest(ctx, *build.connectivity, checked->nets, !checked->nets.empty());
    ratsnest_counts = {counts.drawn, counts.counted};
    ratsnest_drawn = true;
  }
  if (!checked->parts.empty()) outline_parts(ctx, checked->parts);
  draw_origin_mark(ctx, plot);

  // Findings to mark: every one with markers, else the focused one; kept when
  // their first positioned place lies in view.
  std::vector<std::size_t> chosen;
  if (request.markers) {
    for (std::size_t i = 0; i < build.findings.size(); ++i) chosen.push_back(i);
  } else if (checked->focus.kind == FocusView::Kind::FindingZoom) {
    chosen.push_back(checked->focus.finding_number - 1);
  }
  std::vector<std::size_t> kept;
  for (std::size_t i : chosen) {
    const auto& places = build.findings[i].places;
    const auto at = std::find_if(places.begin(), places.end(), [](const auto& p) { return p.at.has_value(); });
    if (at == places.end()) continue;
    const auto [x, y] = *at->at;
    if (x >= g.visible.min_x && x <= g.visible.max_x && y >= g.visible.min_y && y <= g.visible.max_y) kept.push_back(i);
  }
  OccupiedBoxes taken;
  const auto markers = place_marker_badges(g.view, build.findings, kept, plot, layout.unit, taken);
  taken.reserve(draw_axis_badge(*canvas, layout, request.side == RenderSide::Bottom));
  std::uint64_t pad_names = 0;
  if (diagram && !checked->layers.copper.empty() && g.view.s >= 20 && request.focus)
    pad_names = label_pad_nets(*canvas, g.view, board, checked->layers.copper.back(), checked->nets, plot, taken);
  const std::uint8_t side_code = request.side == RenderSide::Top ? 0 : 1;
  std::vector<TextLayer> text_layers;
  if (checked->layers.silkscreen) text_layers.push_back({1, side_code});
  if (checked->layers.fab) text_layers.push_back({4, side_code});
  const CopperLayer far_outer = request.side == RenderSide::Top ? CopperLayer::BCu : CopperLayer::FCu;
  const bool far_side = diagram && std::find(checked->layers.copper.begin(), checked->layers.copper.end(), far_outer) !=
                                       checked->layers.copper.end();
  std::optional<LabelSummary> labels;
  if (request.designators)
    labels = place_designator_tags(*canvas, g.view, board, palette, plot, layout.unit, request.side, text_layers,
                                   far_side, checked->parts, taken);
  draw_marker_badges(*canvas, g.view, build.findings, markers, layout.unit);
  canvas->rulers(layout, g.view, step);
  std::vector<std::string> net_names;
  for (std::size_t n : checked->nets) net_names.push_back(board.nets[n].name);
  CaptionFacts facts;
  facts.request = &request;
  facts.focus = &checked->focus;
  facts.highlighted_net_names = net_names;
  facts.grid_step = step;
  facts.ratsnest_drawn = ratsnest_drawn;
  facts.placed_badges = static_cast<std::size_t>(
      std::count_if(markers.begin(), markers.end(), [](const FindingMarker& m) { return m.placed; }));
  RenderResult out;
  out.caption = board_title(facts);
  canvas->title_strip(layout, out.caption);
  out.png = encode_canvas_png(*canvas);
  LegendFacts legend;
  legend.board = &build;
  legend.request = &request;
  legend.layers = &checked->layers;
  legend.focus = &checked->focus;
  legend.view = g.visible;
  legend.grid_step = step;
  legend.highlighted_nets = checked->nets;
  legend.outlined_parts = checked->parts;
  legend.ratsnest = ratsnest_counts;
  legend.pad_net_names = pad_names;
  legend.labels = labels;
  legend.markers = markers;
  legend.findings_in_view = kept.size();
  legend.findings_elsewhere = chosen.size() - kept.size();
  legend.findings_selected = !chosen.empty();
  out.legend = board_legend(legend);
  out.width = request.width;
  out.height = request.height;
  return out;
}

}  // namespace kv_render

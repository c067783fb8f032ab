#include "kv-render/board/draw.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-board/artwork.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/board.hpp"
#include "kv-board/pad.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-board/mask.hpp"
#include "kv-geom/path.hpp"
#include "kv-render/parallel.hpp"

namespace kv_render {

namespace {

using kv_geom::Coord;
using kv_geom::Point;
using kv_geom::Rect;

constexpr double kNm = 1e-6;

Coord clamp_nm(double mm) {
  const double nm = std::round(mm * 1e6);
  if (!(nm > -1e9)) return -1'000'000'000;  // NaN too
  if (nm > 1e9) return 1'000'000'000;
  return static_cast<Coord>(nm);
}

bool meets(const Rect& a, const Rect& b) { return kv_geom::boxes_meet(a, b); }

bool listed(std::span<const std::size_t> filter, bool filtered, std::optional<std::size_t> net) {
  if (!filtered) return true;
  return net && std::find(filter.begin(), filter.end(), *net) != filter.end();
}

std::uint8_t viewed_side(const BoardDrawContext& ctx) { return ctx.layers->side == RenderSide::Top ? 0 : 1; }

CopperLayer outer_layer(RenderSide side) { return side == RenderSide::Top ? CopperLayer::FCu : CopperLayer::BCu; }

Rgba with_alpha(Rgba c, std::uint8_t a) { return {c.r, c.g, c.b, a}; }

std::uint8_t scaled_alpha(std::uint8_t alpha, float a) {
  const float v = std::round(static_cast<float>(alpha) * a);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// 22 % darker, channel by channel.
Rgba pad_shade(Rgba c, std::uint8_t alpha) {
  const auto ch = [](std::uint8_t v) {
    const float f = static_cast<float>(v);
    return static_cast<std::uint8_t>(std::clamp(std::round(f - 0.22f * f), 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), alpha};
}

bool has_mask_opening(const kv_board::BoardPad& pad, std::uint8_t side) {
  return std::find(pad.mask.begin(), pad.mask.end(), side) != pad.mask.end() && pad.mask_shape().has_value();
}

Rect piece_bounds(const kv_board::TrackPiece& piece) {
  if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece))
    return Rect::from_corners(line->a, line->b);
  return std::get<kv_geom::CircularArc>(piece.piece).bounds();
}

void fill_even_odd(Canvas& canvas, PathBuilder&& path, Rgba colour) {
  if (auto p = std::move(path).finish()) canvas.fill_path_even_odd(*p, colour);
}

void fill_once(Canvas& canvas, PathBuilder&& path, Rgba colour) {
  if (auto p = std::move(path).finish()) canvas.fill_path(*p, colour);
}

void add_polygon_set(PathBuilder& path, const BoardDrawContext& ctx, const kv_geom::PolygonSet& set) {
  for (const auto& polygon : set.polygons)
    for (const kv_geom::Contour& ring : polygon.rings()) add_ring(path, ctx, ring.points);
}

}  // namespace

void add_graphic(StrokeBatch& batch, const BoardDrawContext& ctx, const kv_board::BoardGraphic& g) {
  if (const auto* line = std::get_if<kv_board::BoardGraphic::Line>(&g.shape)) {
    batch.add_line(ctx, line->a, line->b, g.width);
  } else if (const auto* arc = std::get_if<kv_geom::CircularArc>(&g.shape)) {
    batch.add_arc(ctx, *arc, g.width);
  } else {
    add_polygon_set(batch.fill, ctx, std::get<kv_geom::PolygonSet>(g.shape));
  }
}

std::uint8_t opacity_alpha(float f) {
  const float c = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::round(c * 255.0f));
}

BoardDrawContext BoardDrawContext::make(Canvas& canvas, const ViewTransform& view, const kv_board::BuiltBoard& board,
                                        std::optional<std::span<const kv_board::ZoneFill>> fills,
                                        const BoardLayerSet& layers, const BoardPalette& palette, bool diagram,
                                        PixelRect plot) {
  BoardDrawContext ctx;
  ctx.canvas = &canvas;
  ctx.view = view;
  ctx.board = &board;
  ctx.layers = &layers;
  ctx.palette = &palette;
  ctx.diagram = diagram;
  if (fills) {
    ctx.fills = *fills;
    ctx.has_fills = true;
  }
  const double xa = (plot.left - view.x0) / view.sx, xb = (plot.right - view.x0) / view.sx;
  const double ya = (plot.top - view.y0) / view.sy, yb = (plot.bottom - view.y0) / view.sy;
  const double m = 4 / view.s + 1;
  ctx.visible = {clamp_nm(std::min(xa, xb) - m), clamp_nm(std::min(ya, yb) - m), clamp_nm(std::max(xa, xb) + m),
                 clamp_nm(std::max(ya, yb) + m)};
  const double tol = 250000.0 / view.s;
  ctx.tolerance.max_error = std::isnan(tol) ? 50000 : static_cast<Coord>(std::clamp(tol, 20.0, 50000.0));
  ctx.tolerance.outside = false;
  return ctx;
}

float BoardDrawContext::px(Coord x) const {
  return static_cast<float>(view.x0 + view.sx * (static_cast<double>(x) * kNm));
}
float BoardDrawContext::py(Coord y) const {
  return static_cast<float>(view.y0 + view.sy * (static_cast<double>(y) * kNm));
}

void add_ring(PathBuilder& path, const BoardDrawContext& ctx, std::span<const Point> points) {
  if (points.empty()) return;
  path.move_to(ctx.px(points[0].x), ctx.py(points[0].y));
  for (std::size_t i = 1; i < points.size(); ++i) path.line_to(ctx.px(points[i].x), ctx.py(points[i].y));
  path.close();
}

void StrokeBatch::add_points(const BoardDrawContext& ctx, std::span<const Point> points, Coord width) {
  if (points.empty()) return;
  const bool dot = std::all_of(points.begin(), points.end(), [&](Point p) { return p == points[0]; });
  if (dot) {
    const float r = static_cast<float>(std::max(static_cast<double>(width) * kNm * ctx.view.s / 2, 0.35));
    dots.circle(ctx.px(points[0].x), ctx.py(points[0].y), r);
    return;
  }
  PathBuilder& group = widths[width];
  group.move_to(ctx.px(points[0].x), ctx.py(points[0].y));
  for (std::size_t i = 1; i < points.size(); ++i) group.line_to(ctx.px(points[i].x), ctx.py(points[i].y));
}

void StrokeBatch::add_line(const BoardDrawContext& ctx, Point a, Point b, Coord width) {
  const Point points[] = {a, b};
  add_points(ctx, points, width);
}

void StrokeBatch::add_arc(const BoardDrawContext& ctx, const kv_geom::CircularArc& arc, Coord width) {
  auto points = arc.flatten(ctx.tolerance);
  if (points) {
    add_points(ctx, *points, width);
  } else {
    add_line(ctx, arc.start, arc.end, width);
  }
}

void StrokeBatch::draw(Canvas& canvas, double scale, Rgba colour) && {
  fill_once(canvas, std::move(fill), colour);
  std::move(*this).draw_strokes(canvas, scale, colour);
}

void StrokeBatch::draw_strokes(Canvas& canvas, double scale, Rgba colour) && {
  for (auto& [width, builder] : widths) {
    const float w = static_cast<float>(std::max(static_cast<double>(width) * kNm * scale, 0.7));
    if (auto p = std::move(builder).finish()) canvas.stroke_path(*p, colour, w, LineCap::Round);
  }
  fill_once(canvas, std::move(dots), colour);
}

void draw_layer_graphics(const BoardDrawContext& ctx, std::uint8_t kind, std::uint8_t index, Rgba colour) {
  StrokeBatch batch;
  for (const kv_board::BoardGraphic& g : ctx.board->drawings) {
    if (g.layer.kind != kind || g.layer.index != index) continue;
    const auto box = kv_board::graphic_bounds(g);
    if (!box || !meets(*box, ctx.visible)) continue;
    add_graphic(batch, ctx, g);
  }
  std::move(batch).draw(*ctx.canvas, ctx.view.s, colour);
}

// The body's and the pours' rings are filled even-odd, so a hole comes out
// empty whichever way the kernel wound it.
void draw_board_body(const BoardDrawContext& ctx) {
  PathBuilder path;
  add_polygon_set(path, ctx, ctx.board->area);
  const BoardPalette& p = *ctx.palette;
  const Rgba colour = ctx.diagram || ctx.layers->mask ? p.board : p.laminate;
  fill_even_odd(*ctx.canvas, std::move(path), colour);
}

void draw_pads(const BoardDrawContext& ctx, CopperLayer layer, Rgba colour, std::span<const std::size_t> filter,
               bool filtered, PadSelection selection) {
  const auto code = static_cast<kv_board::CopperCode>(layer);
  const std::uint8_t side = viewed_side(ctx);
  PathBuilder path;
  for (const kv_board::BoardPad& pad : ctx.board->pads) {
    if (!pad.on_layer(code) || !listed(filter, filtered, pad.net)) continue;
    if (selection != PadSelection::All && has_mask_opening(pad, side) != (selection == PadSelection::Exposed)) continue;
    if (!meets(pad.bounds(), ctx.visible)) continue;
    const auto outline = pad.copper_polygons(ctx.tolerance);
    if (!outline) continue;
    add_ring(path, ctx, outline->points);
  }
  fill_once(*ctx.canvas, std::move(path), colour);
}

void draw_vias(const BoardDrawContext& ctx, Rgba colour, std::span<const std::size_t> filter, bool filtered) {
  PathBuilder path;
  for (const kv_board::BoardVia& via : ctx.board->vias) {
    if (!listed(filter, filtered, via.net)) continue;
    const Rect box = Rect{via.position.x, via.position.y, via.position.x, via.position.y}.inflate(via.diameter / 2);
    if (!meets(box, ctx.visible)) continue;
    const float r = static_cast<float>(std::max(static_cast<double>(via.diameter) * kNm * ctx.view.s / 2, 1.0));
    path.circle(ctx.px(via.position.x), ctx.py(via.position.y), r);
  }
  fill_once(*ctx.canvas, std::move(path), colour);
}

void draw_mask_openings(const BoardDrawContext& ctx, Rgba colour) {
  const std::uint8_t side = viewed_side(ctx);
  PathBuilder path;
  for (const kv_board::BoardPad& pad : ctx.board->pads) {
    if (std::find(pad.mask.begin(), pad.mask.end(), side) == pad.mask.end()) continue;
    Rect box = pad.bounds();
    if (pad.mask_margin >= 1) box = box.inflate(pad.mask_margin);
    if (!meets(box, ctx.visible)) continue;
    const auto shape = pad.mask_shape();
    if (!shape) continue;
    const auto outline = shape->polygons(ctx.tolerance);
    if (!outline) continue;
    const auto placed = pad.transform().apply_points(outline->points);
    add_ring(path, ctx, placed);
  }
  fill_once(*ctx.canvas, std::move(path), colour);
  draw_layer_graphics(ctx, 2, side, colour);
}

void draw_copper_layer(const BoardDrawContext& ctx, CopperLayer layer, const CopperColours& colours,
                       std::span<const std::size_t> filter, bool filtered, PadSelection selection) {
  const auto code = static_cast<kv_board::CopperCode>(layer);
  if (ctx.has_fills) {
    PathBuilder pours;
    for (const kv_board::ZoneFill& fill : ctx.fills) {
      if (fill.layer != code || !listed(filter, filtered, fill.net)) continue;
      for (const kv_board::FillPiece& piece : fill.pieces) {
        const auto box = piece.polygons().bounds();
        if (!box || !meets(*box, ctx.visible)) continue;
        add_polygon_set(pours, ctx, piece.polygons());
      }
    }
    fill_even_odd(*ctx.canvas, std::move(pours), colours.pour);
  }
  StrokeBatch tracks;
  for (const kv_board::BoardTrack& track : ctx.board->tracks) {
    if (track.layer != code || !listed(filter, filtered, track.net)) continue;
    for (const kv_board::TrackPiece& piece : track.pieces) {
      if (!meets(piece_bounds(piece).inflate(track.width), ctx.visible)) continue;
      if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece)) {
        tracks.add_line(ctx, line->a, line->b, track.width);
      } else {
        tracks.add_arc(ctx, std::get<kv_geom::CircularArc>(piece.piece), track.width);
      }
    }
  }
  std::move(tracks).draw_strokes(*ctx.canvas, ctx.view.s, colours.track);
  draw_pads(ctx, layer, colours.pad, filter, filtered, selection);
  if (!filtered && colours.draw_graphics) draw_layer_graphics(ctx, 0, code, colours.graphics);
}

void draw_copper_diagram(const BoardDrawContext& ctx) {
  const auto& copper = ctx.layers->copper;
  if (copper.empty()) return;
  const BoardPalette& p = *ctx.palette;
  for (std::size_t i = 0; i < copper.size(); ++i) {
    const float f = i + 1 == copper.size() ? 1.0f : p.far_layer_opacity;
    const Rgba base = copper_layer_colour(copper[i]);
    const Rgba track = with_alpha(base, opacity_alpha(f));
    const CopperColours colours{.draw_graphics = true, .graphics = track,
                                .pour = with_alpha(base, opacity_alpha(p.pour_opacity * f)), .track = track,
                                .pad = pad_shade(base, track.a)};
    draw_copper_layer(ctx, copper[i], colours, {}, false, PadSelection::All);
  }
  draw_vias(ctx, p.via, {}, false);
}

void draw_copper_as_made(const BoardDrawContext& ctx) {
  const auto& copper = ctx.layers->copper;
  const BoardPalette& p = *ctx.palette;
  const CopperLayer outer = outer_layer(ctx.layers->side);
  for (std::size_t i = 0; i < copper.size(); ++i) {
    if (ctx.layers->mask && copper[i] == outer) {
      const CopperColours covered{.draw_graphics = true, .graphics = p.copper_under_mask,
                                  .pour = p.pour_under_mask, .track = p.copper_under_mask,
                                  .pad = p.copper_under_mask};
      draw_copper_layer(ctx, copper[i], covered, {}, false, PadSelection::UnderMask);
      draw_vias(ctx, p.copper_under_mask, {}, false);
      draw_mask_openings(ctx, p.mask_opening);
      draw_pads(ctx, copper[i], p.finish, {}, false, PadSelection::Exposed);
      continue;
    }
    const float f = i + 1 == copper.size() ? 1.0f : p.far_layer_opacity;
    const float a = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
    const Rgba track = with_alpha(p.bare_copper, scaled_alpha(p.bare_copper.a, a));
    const CopperColours bare{.draw_graphics = true, .graphics = track,
                             .pour = with_alpha(p.bare_pour, scaled_alpha(p.bare_pour.a, a)), .track = track,
                             .pad = track};
    draw_copper_layer(ctx, copper[i], bare, {}, false, PadSelection::All);
  }
  if (!copper.empty() && !ctx.layers->mask) draw_vias(ctx, p.bare_copper, {}, false);
  if (ctx.layers->mask && std::find(copper.begin(), copper.end(), outer) == copper.end())
    draw_mask_openings(ctx, p.mask_opening);
}

void draw_holes(const BoardDrawContext& ctx, std::span<const std::size_t> filter, bool filtered) {
  const double s = ctx.view.s;
  PathBuilder circles;
  StrokeBatch slots;
  for (const kv_board::BoardHole& hole : ctx.board->holes) {
    if (!listed(filter, filtered, hole.net)) continue;
    kv_board::Capsule capsule;
    capsule.width = hole.diameter;
    if (hole.shape == kv_board::BoardHole::Shape::Slot) {
      capsule.shape = kv_geom::Segment{hole.start, hole.end};
    } else {
      capsule.shape = hole.centre;
    }
    if (!meets(kv_board::capsule_bounds(capsule), ctx.visible)) continue;
    if (hole.shape == kv_board::BoardHole::Shape::Slot && hole.start != hole.end) {
      slots.add_line(ctx, hole.start, hole.end, hole.diameter);
    } else {
      // A slot whose ends meet is drawn as the round hole it is.
      const Point c = hole.shape == kv_board::BoardHole::Shape::Slot ? hole.start : hole.centre;
      const float r = static_cast<float>(std::max(static_cast<double>(hole.diameter) * kNm * s / 2, 0.6));
      circles.circle(ctx.px(c.x), ctx.py(c.y), r);
    }
  }
  std::vector<std::pair<float, Path>> groups;
  for (auto& [width, builder] : slots.widths)
    if (auto p = std::move(builder).finish()) groups.emplace_back(static_cast<float>(width * kNm * s), std::move(*p));
  const auto circle_path = std::move(circles).finish();
  const BoardPalette& p = *ctx.palette;
  if (p.drill_rim) {
    if (circle_path) ctx.canvas->stroke_path(*circle_path, *p.drill_rim, 1.6f, LineCap::Round);
    for (const auto& [w, path] : groups) ctx.canvas->stroke_path(path, *p.drill_rim, w + 1.6f, LineCap::Round);
  }
  if (p.see_through_holes) {
    if (circle_path) ctx.canvas->erase_path(*circle_path);
    for (const auto& [w, path] : groups) ctx.canvas->erase_stroke(path, w, LineCap::Round);
  } else {
    if (circle_path) ctx.canvas->fill_path(*circle_path, p.drill_hole);
    for (const auto& [w, path] : groups) ctx.canvas->stroke_path(path, p.drill_hole, w, LineCap::Round);
  }
}

void draw_courtyards(const BoardDrawContext& ctx) {
  const bool bottom = ctx.layers->side == RenderSide::Bottom;
  PathBuilder path;
  for (const kv_board::BoardPart& part : ctx.board->parts) {
    if (part.bottom != bottom || part.courtyard.size() < 3 || !meets(part.bounds, ctx.visible)) continue;
    add_ring(path, ctx, part.courtyard);
  }
  if (auto p = std::move(path).finish()) ctx.canvas->stroke_path(*p, ctx.palette->courtyard, 1.2f, LineCap::Round);
}

void draw_board_edge(const BoardDrawContext& ctx) {
  PathBuilder path;
  const auto add_paths = [&](const std::vector<kv_geom::Path>& paths) {
    for (const kv_geom::Path& shape : paths) {
      const auto points = shape.polyline(ctx.tolerance);
      if (points) add_ring(path, ctx, *points);
    }
  };
  add_paths(ctx.board->outline.paths);
  for (const auto& cutout : ctx.board->cutouts) add_paths(cutout.shape.paths);
  if (auto p = std::move(path).finish())
    ctx.canvas->stroke_path(*p, ctx.palette->edge, ctx.diagram ? 2.0f : 1.2f, LineCap::Round);
}

void draw_board_layers(const BoardDrawContext& ctx) {
  const BoardLayerSet& l = *ctx.layers;
  const auto printed = draw_base_and_printed_silk(ctx);
  if (ctx.diagram && l.mask) draw_mask_openings(ctx, ctx.palette->mask_opening);
  if (l.paste) draw_paste(ctx);
  if (l.copper_or_mask) draw_holes(ctx, {}, false);
  const std::uint8_t side = viewed_side(ctx);
  if (l.silkscreen) {
    if (printed) {
      draw_printed_silkscreen(ctx, *printed);
    } else {
      draw_layer_graphics(ctx, 1, side, ctx.palette->silkscreen);
    }
  }
  if (l.fab) draw_layer_graphics(ctx, 4, side, ctx.palette->fab);
  if (l.courtyards) draw_courtyards(ctx);
  if (l.diagram_copper) draw_zone_outlines_and_keepouts(ctx);
}

void draw_paste(const BoardDrawContext& ctx) {
  const std::uint8_t side = viewed_side(ctx);
  const kv_board::CopperTree holes = kv_board::board_hole_index(*ctx.board);
  PathBuilder path;
  for (std::size_t i = 0; i < ctx.board->pads.size(); ++i) {
    const kv_board::BoardPad& pad = ctx.board->pads[i];
    if (std::find(pad.paste.begin(), pad.paste.end(), side) == pad.paste.end()) continue;
    if (!meets(pad.bounds(), ctx.visible)) continue;
    const auto cut = kv_board::paste_around_holes(*ctx.board, holes, i);
    if (cut && *cut && !(*cut)->empty()) {
      add_polygon_set(path, ctx, **cut);
      continue;
    }
    const auto shape = pad.paste_shape();
    if (!shape) continue;
    const auto outline = shape->polygons(ctx.tolerance);
    if (!outline) continue;
    add_ring(path, ctx, pad.transform().apply_points(outline->points));
  }
  fill_once(*ctx.canvas, std::move(path), ctx.palette->paste);
  draw_layer_graphics(ctx, 3, side, ctx.palette->paste);
}

void draw_zone_outlines_and_keepouts(const BoardDrawContext& ctx) {
  const auto& drawn = ctx.layers->copper;
  const auto add_paths = [&](PathBuilder& path, const std::vector<kv_geom::Path>& paths) {
    for (const kv_geom::Path& shape : paths)
      if (const auto points = shape.polyline(ctx.tolerance)) add_ring(path, ctx, *points);
  };
  const Dash zone_dash{{6, 4}, 0};
  for (const kv_board::BoardZone& zone : ctx.board->zones) {
    std::optional<CopperLayer> layer;
    for (std::size_t i = drawn.size(); i-- > 0 && !layer;)
      if (std::find(zone.layers.begin(), zone.layers.end(), static_cast<kv_board::CopperCode>(drawn[i])) !=
          zone.layers.end())
        layer = drawn[i];
    if (!layer) continue;
    const auto box = kv_board::board_outline_bounds(zone.shape);
    if (!box || !meets(*box, ctx.visible)) continue;
    PathBuilder path;
    add_paths(path, zone.shape.paths);
    if (auto p = std::move(path).finish())
      ctx.canvas->stroke_path(*p, with_alpha(copper_layer_colour(*layer), 191), 1.2f, LineCap::Butt, &zone_dash);
  }
  PathBuilder keepouts;
  for (const kv_board::BoardKeepout& k : ctx.board->keepouts) {
    const bool on_drawn = std::any_of(k.layers.begin(), k.layers.end(), [&](kv_board::CopperCode c) {
      return c <= 3 && std::find(drawn.begin(), drawn.end(), static_cast<CopperLayer>(c)) != drawn.end();
    });
    if (!on_drawn) continue;
    const auto box = k.shape.polygons.bounds();
    if (!box || !meets(*box, ctx.visible)) continue;
    add_polygon_set(keepouts, ctx, k.shape.polygons);
  }
  const auto path = std::move(keepouts).finish();
  if (!path) return;
  float left = std::numeric_limits<float>::infinity(), top = left, right = -left, bottom = -left;
  const auto coords = path->coords();
  for (std::size_t i = 0; i + 1 < coords.size(); i += 2) {
    left = std::min(left, coords[i]), right = std::max(right, coords[i]);
    top = std::min(top, coords[i + 1]), bottom = std::max(bottom, coords[i + 1]);
  }
  const Rgba colour = ctx.palette->keepout;
  const float w = right - left, h = bottom - top;
  PathBuilder hatch;
  // Bounded like any other line count: a keep-out far larger than the picture
  // hatches only the lines that could show.
  const float start = -h + 7 * std::max(0.0f, std::ceil((-7 - left) / 7));
  for (float t = start; t < w && t < start + 7 * 200000; t += 7) {
    hatch.move_to(left + t, bottom);
    hatch.line_to(left + t + h, top);
  }
  if (auto lines = std::move(hatch).finish()) {
    ctx.canvas->clip_to(*path);
    ctx.canvas->stroke_path(*lines, with_alpha(colour, scaled_alpha(colour.a, 0.55f)), 1.0f, LineCap::Butt);
    ctx.canvas->reset_clip();
  }
  const Dash keepout_dash{{5, 3}, 0};
  ctx.canvas->stroke_path(*path, colour, 1.4f, LineCap::Butt, &keepout_dash);
}

void draw_printed_silkscreen(const BoardDrawContext& ctx, std::span<const kv_board::SilkPiece> pieces) {
  StrokeBatch batch;
  const auto& drawings = ctx.board->drawings;
  for (const kv_board::SilkPiece& piece : pieces) {
    const kv_board::BoardGraphic* g = nullptr;
    std::optional<Rect> box;
    if (const auto* whole = std::get_if<kv_board::SilkPiece::Unchanged>(&piece.piece)) {
      if (whole->drawing >= drawings.size()) continue;
      g = &drawings[whole->drawing];
      box = kv_board::graphic_bounds(*g);
    } else {
      g = &std::get<kv_board::SilkPiece::Clipped>(piece.piece).graphic;
      const Coord half_up = g->width / 2 + g->width % 2;
      if (const auto* set = std::get_if<kv_geom::PolygonSet>(&g->shape)) {
        box = set->bounds();
      } else if (const auto* line = std::get_if<kv_board::BoardGraphic::Line>(&g->shape)) {
        box = Rect::from_corners(line->a, line->b).inflate(half_up);
      } else {
        box = std::get<kv_geom::CircularArc>(g->shape).bounds().inflate(half_up);
      }
    }
    if (!box || !meets(*box, ctx.visible)) continue;
    add_graphic(batch, ctx, *g);
  }
  std::move(batch).draw(*ctx.canvas, ctx.view.s, ctx.palette->silkscreen);
}

void draw_highlighted_nets(const BoardDrawContext& ctx, std::span<const std::size_t> nets) {
  std::vector<CopperLayer> layers = ctx.layers->copper;
  if (layers.empty()) {
    for (kv_board::CopperCode c : ctx.board->copper_layers)
      if (c <= 3) layers.push_back(static_cast<CopperLayer>(c));
    if (ctx.layers->side == RenderSide::Top) std::reverse(layers.begin(), layers.end());
  }
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const float f = i + 1 == layers.size() ? 1.0f : 0.55f;
    const Rgba base = copper_layer_colour(layers[i]);
    const Rgba track = with_alpha(base, opacity_alpha(f));
    const CopperColours colours{.draw_graphics = false, .graphics = track,
                                .pour = with_alpha(base, opacity_alpha(std::min(1.0f, 0.4f * f))), .track = track,
                                .pad = pad_shade(base, track.a)};
    draw_copper_layer(ctx, layers[i], colours, nets, true, PadSelection::All);
  }
  draw_vias(ctx, Rgba{93, 102, 108, 255}, nets, true);
  draw_holes(ctx, nets, true);
}

void outline_parts(const BoardDrawContext& ctx, std::span<const std::size_t> parts) {
  PathBuilder path;
  for (std::size_t i : parts) {
    if (i >= ctx.board->parts.size()) continue;
    const kv_board::BoardPart& part = ctx.board->parts[i];
    if (part.courtyard.size() >= 3) {
      add_ring(path, ctx, part.courtyard);
    } else {
      const Rect& b = part.bounds;
      const Point corners[] = {{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}};
      add_ring(path, ctx, corners);
    }
  }
  if (auto p = std::move(path).finish()) {
    ctx.canvas->stroke_path(*p, Rgba{255, 255, 255, 242}, 6.0f, LineCap::Round);
    ctx.canvas->stroke_path(*p, ctx.palette->part_outline, 2.8f, LineCap::Round);
  }
}

RatsnestCounts draw_ratsnest(const BoardDrawContext& ctx, const kv_board::Connectivity& connectivity,
                             std::span<const std::size_t> nets, bool filtered) {
  RatsnestCounts counts;
  PathBuilder lines, dots;
  for (const kv_board::RatsnestLine& line : connectivity.ratsnest) {
    if (!listed(nets, filtered, line.net)) continue;
    ++counts.counted;
    if (!meets(Rect::from_corners(line.from_point, line.to_point), ctx.visible)) continue;
    lines.move_to(ctx.px(line.from_point.x), ctx.py(line.from_point.y));
    lines.line_to(ctx.px(line.to_point.x), ctx.py(line.to_point.y));
    dots.circle(ctx.px(line.from_point.x), ctx.py(line.from_point.y), 3.2f);
    dots.circle(ctx.px(line.to_point.x), ctx.py(line.to_point.y), 3.2f);
    ++counts.drawn;
  }
  if (auto p = std::move(lines).finish()) {
    ctx.canvas->stroke_path(*p, ctx.palette->ratsnest_halo, 5.4f, LineCap::Round);
    ctx.canvas->stroke_path(*p, ctx.palette->ratsnest, 2.6f, LineCap::Round);
  }
  fill_once(*ctx.canvas, std::move(dots), ctx.palette->ratsnest);
  return counts;
}

void draw_origin_mark(const BoardDrawContext& ctx, PixelRect plot) {
  const double x = ctx.view.x0, y = ctx.view.y0;
  if (!(x >= plot.left + 8 && x <= plot.right - 8 && y >= plot.top + 8 && y <= plot.bottom - 8)) return;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  PathBuilder path;
  path.circle(fx, fy, 5);
  path.move_to(fx - 8, fy);
  path.line_to(fx + 8, fy);
  path.move_to(fx, fy - 8);
  path.line_to(fx, fy + 8);
  if (auto p = std::move(path).finish()) {
    ctx.canvas->stroke_path(*p, Rgba{255, 255, 255, 217}, 3.6f, LineCap::Round);
    ctx.canvas->stroke_path(*p, ctx.palette->origin_mark, 1.4f, LineCap::Round);
  }
}

}  // namespace kv_render

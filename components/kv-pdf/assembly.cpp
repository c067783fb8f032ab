#include "kv-pdf/assembly.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kv-board/artwork.hpp"
#include "kv-board/outline.hpp"
#include "kv-pdf/drawing.hpp"
#include "kv-pdf/font.hpp"
#include "kv-pdf/labels.hpp"

namespace kv_pdf {
namespace {

constexpr double NM = 1'000'000.0;
constexpr PdfRgb BLACK{0, 0, 0};
constexpr PdfRgb GREY{120, 120, 120};
constexpr PdfRgb NOTE_GREY{70, 70, 70};
constexpr PdfRgb CROSS_GREY{60, 60, 60};

PdfStroke round_stroke(double width, PdfRgb colour) {
  return {.width = width, .join = LineJoin::Round, .cap = LineCap::Round, .color = colour};
}

std::string_view side_word(int side) {
  return side == 1 ? "bottom" : "top";
}

PdfBox page_box(PdfPoint a, PdfPoint b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

PdfBox grown_point(PdfPoint p, double r) {
  return {p.x - r, p.y - r, p.x + r, p.y + r};
}

// A closed head at `tip` pointing along from -> tip, `length` long and 2 x
// `half` wide at its base.
void add_head(PdfPage& page, PdfPoint from, PdfPoint tip, double length, double half,
              PdfRgb colour) {
  const double dx = tip.x - from.x, dy = tip.y - from.y;
  const double len = std::hypot(dx, dy);
  const PdfPoint u = len > 0 ? PdfPoint{dx / len, dy / len} : PdfPoint{0, 0};
  const PdfPoint base{tip.x - length * u.x, tip.y - length * u.y};
  const PdfPoint n{-u.y, u.x};
  page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{.color = colour},
                                polyline_path({tip,
                                               {base.x + half * n.x, base.y + half * n.y},
                                               {base.x - half * n.x, base.y - half * n.y}},
                                              true)});
}

std::vector<ListedPart> on_side(std::vector<ListedPart> parts, int side) {
  std::erase_if(parts, [&](const ListedPart& p) { return !p.part || p.part->bottom != (side == 1); });
  return parts;
}

// The chords of an arc at most 10 degrees each, as the labels see an edge.
void arc_chords(const DrawingView& view, const kv_geom::CircularArc& arc,
                std::vector<LabelObstacle>& out) {
  const double n = std::max(1.0, std::ceil(std::fabs(arc.sweep) / 10.0));
  const auto count = static_cast<std::size_t>(std::min(n, 1e6));
  const double cx = double(arc.center.x) / NM, cy = double(arc.center.y) / NM;
  const double r = std::hypot(double(static_cast<__int128>(arc.start.x) - arc.center.x),
                              double(static_cast<__int128>(arc.start.y) - arc.center.y)) /
                   NM;
  const double a0 = arc.start_angle();
  PdfPoint last;
  for (std::size_t i = 0; i <= count; ++i) {
    const double a = (a0 + arc.sweep * double(i) / double(count)) * std::numbers::pi / 180.0;
    const PdfPoint p = view.map_mm(cx + r * std::cos(a), cy + r * std::sin(a));
    if (i > 0) out.push_back({std::nullopt, {ObstacleShape::LineSegment{last, p}}});
    last = p;
  }
}

void edge_obstacles(const DrawingView& view, const kv_geom::Path& path,
                    std::vector<LabelObstacle>& out) {
  auto elements = path.elements();
  if (!elements) return;
  for (const auto& e : *elements) {
    if (const auto* s = std::get_if<kv_geom::Segment>(&e))
      out.push_back({std::nullopt, {ObstacleShape::LineSegment{view.map(s->a), view.map(s->b)}}});
    else
      arc_chords(view, std::get<kv_geom::CircularArc>(e), out);
  }
}

}  // namespace

void draw_arrow(PdfPage& page, PdfPoint from, PdfPoint tip, const PdfStroke& stroke, PdfPoint at,
                std::string_view letter) {
  page.line(from, tip, stroke);
  add_head(page, from, tip, 1.4, 0.5, BLACK);
  page.text({.text = std::string(letter), .at = at, .size = 2.0, .bold = true,
             .align = TextAlign::Center});
}

std::string assembly_count_text(const std::vector<ListedPart>& parts, std::size_t count) {
  if (count == 1) return "1 part";
  const auto dnp = std::ranges::count_if(parts, [](const ListedPart& p) { return p.dnp; });
  if (dnp > 0) return std::to_string(count) + " parts, " + std::to_string(dnp) + " not populated";
  return std::to_string(count) + " parts";
}

void draw_assembly_heading(PdfPage& page, int side, const std::vector<ListedPart>& parts,
                           std::size_t count, int mode) {
  const std::string counted = assembly_count_text(parts, count);
  std::string heading;
  if (mode == 2)
    heading = "Placement list, " + std::string(side_word(side)) + " side: " + counted;
  else if (side == 1)
    heading = "Bottom side, seen from below (mirrored): " + counted;
  else
    heading = "Top side, seen from above: " + counted;
  page.text({.text = std::move(heading), .at = {14, 18}, .size = 3.6, .bold = true});
  auto note = [&](std::string text, double x, PdfRgb colour = NOTE_GREY) {
    TextRun run{.text = std::move(text), .at = {x, 23}, .size = 2.2, .color = colour};
    const double w = run.width();
    page.text(std::move(run));
    return w;
  };
  if (mode == 2) {
    note("X, Y: the part's center (the middle of its pads) from the board's lower-left corner, mm, "
         "seen from the top. Rotation: degrees counter-clockwise from the footprint's orientation, "
         "seen from the top.",
         14);
    return;
  }
  const double c = 23 - 0.5 * pdf_fonts().regular.cap_height(2.2);
  page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{}, circle_path({14.5, c}, 0.5)});
  const double e = 16.1 + note("pin 1, cathode or + side", 16.1) + 7;
  page.ops.emplace_back(PdfPath{round_stroke(0.2, CROSS_GREY), std::nullopt,
                                {PathSeg::move_to({e - 0.8, c - 0.8}),
                                 PathSeg::line_to({e + 0.8, c + 0.8}),
                                 PathSeg::move_to({e - 0.8, c + 0.8}),
                                 PathSeg::line_to({e + 0.8, c - 0.8})}});
  double x = e + 2 + note("do not populate", e + 2) + 7;
  if (mode == 1) {
    const double x2 = x + note("JP", x, GREY) + 1.2;
    x = x2 + note("not placed (jumpers, test points, fiducials)", x2) + 7;
  }
  origin_mark(page, {x, c}, 1.0, false);
  note("the fab files' origin (0, 0): the board's lower-left corner; X, Y in the lists are from it",
       x + 2.2);
}

PdfTable placement_list_table(const std::vector<ListedPart>& parts, kv_geom::Point origin) {
  return PdfTable{.columns = {{"Designator", false, ColumnAlign::Left},
                              {"Value", true, ColumnAlign::Left},
                              {"Footprint", true, ColumnAlign::Left},
                              {"X (mm)", false, ColumnAlign::Right},
                              {"Y (mm)", false, ColumnAlign::Right},
                              {"Rotation (\u00b0)", false, ColumnAlign::Right},
                              {"Side", false, ColumnAlign::Left},
                              {"Note", true, ColumnAlign::Left}},
                  .rows = placement_list_rows(parts, origin)};
}

std::optional<TableLayout> placement_list_beside(const PdfTable& table, double room,
                                                 double height) {
  if (!(table_minimum_width(table) <= room)) return std::nullopt;
  auto layout = layout_table(table, room);
  double total = layout.header_height;
  for (double h : layout.row_heights) total += h;
  if (!(total <= height - 64)) return std::nullopt;
  return layout;
}

std::vector<PdfPage> placement_list_pages(const PdfTable& table, int side,
                                          const std::vector<ListedPart>& parts, double width,
                                          double height, const std::string& title) {
  const auto layout = layout_table(table, width - 28);
  std::vector<PdfPage> pages;
  for (const auto& [first, end] : paginate_table(layout, height - 64, height - 64)) {
    PdfPage page{.width = width, .height = height, .title = title};
    draw_assembly_heading(page, side, parts, parts.size(), 2);
    draw_table(layout, table, page, first, end, 14, 27);
    pages.push_back(std::move(page));
  }
  return pages;
}

std::optional<DrawnPages> draw_assembly_drawing(const BoardSource& source,
                                                const PdfOptions& options, int side) {
  const auto& board = source.board;
  PartsListSource parts_source{.board = board, .footprints = source.footprints,
                               .circuit = source.circuit};
  if (source.design)
    for (const auto& path : source.design->assembly.exclude)
      parts_source.exclude.push_back(path.text());
  const auto assembled = on_side(sort_by_designator(list_assembled_parts(parts_source)), side);
  if (assembled.empty()) return std::nullopt;
  const auto board_only = on_side(sorted_board_only_parts(parts_source), side);
  const bool mirrored = side == 1;
  const double dir = mirrored ? -1 : 1;

  const auto outline_bounds = kv_board::board_outline_bounds(board.outline);
  kv_geom::Rect rect = assembled.front().part->bounds;
  if (outline_bounds)
    rect = *outline_bounds;
  else
    for (const auto& p : assembled) rect = kv_geom::Rect::union_(rect, p.part->bounds);
  const std::string title = "Assembly drawing, " + std::string(side_word(side)) + " side";
  const kv_geom::Point origin =
      outline_bounds ? kv_geom::Point{outline_bounds->min_x, outline_bounds->min_y} : kv_geom::Point{0, 0};
  const PdfTable table = placement_list_table(assembled, origin);

  const double board_w = double(static_cast<__int128>(rect.max_x) - rect.min_x) / NM;
  const double board_h = double(static_cast<__int128>(rect.max_y) - rect.min_y) / NM;
  const bool a4 = board_w <= 269 && board_h <= 146;
  const double W = a4 ? 297 : 420, H = a4 ? 210 : 297;
  DrawingView view = fit_drawing_view(rect, {20, 33}, {W - 20, H - 43}, mirrored);
  const double room = (W - 28) - (view.scale * board_w + 12) - 6;
  const auto beside = placement_list_beside(table, room, H);
  if (beside) view.page_center.x = (view.scale * board_w + 12) / 2 + 14;

  PdfPage page{.width = W, .height = H, .title = title, .scale = drawing_scale_label(view)};
  draw_assembly_heading(page, side, assembled, assembled.size(), board_only.empty() ? 0 : 1);

  std::vector<PathSeg> shape;
  for (const auto& path : board.outline.paths) view.outline(shape, path);
  if (!shape.empty())
    page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{.color = {247, 247, 247}}, std::move(shape)});

  std::vector<LabelObstacle> obstacles;
  const kv_board::CopperCode outer = mirrored ? kv_board::B_CU : kv_board::F_CU;
  std::vector<PathSeg> pads;
  for (const auto& pad : board.pads) {
    if (!pad.on_layer(outer) || pad.part >= board.parts.size() || !board.parts[pad.part].placed)
      continue;
    auto ring = pad.copper_polygons({.max_error = 5'000});
    if (!ring) continue;
    view.ring(pads, ring->points);
    std::vector<PdfPoint> mapped;
    mapped.reserve(ring->points.size());
    for (const auto& p : ring->points) mapped.push_back(view.map(p));
    obstacles.push_back({pad.part, {ObstacleShape::Ring{std::move(mapped)}}});
  }
  if (!pads.empty())
    page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{.color = {200, 200, 200}}, std::move(pads)});

  std::vector<PathSeg> holes;
  for (const auto& hole : board.holes) {
    const double r = view.scale * double(hole.diameter) / NM / 2;
    if (hole.shape == kv_board::BoardHole::Shape::Slot && hole.start != hole.end) {
      const PdfPoint a = view.map(hole.start), b = view.map(hole.end);
      append_stadium(holes, a, b, r);
      obstacles.push_back({std::nullopt, {ObstacleShape::Box{page_box(a, b).grown(r)}}});
    } else {
      const PdfPoint c = view.map(hole.centre);
      for (auto& s : circle_path(c, r)) holes.push_back(s);
      obstacles.push_back({std::nullopt, {ObstacleShape::Box{grown_point(c, r)}}});
    }
  }
  if (!holes.empty())
    page.ops.emplace_back(PdfPath{round_stroke(0.12, GREY), PdfFill{.color = {255, 255, 255}},
                                  std::move(holes)});

  for (const auto& path : board.outline.paths) edge_obstacles(view, path, obstacles);
  for (const auto& cutout : board.cutouts)
    for (const auto& path : cutout.shape.paths) edge_obstacles(view, path, obstacles);

  // Each part's fabrication graphics and designator texts, found once for all parts.
  std::vector<std::vector<std::size_t>> graphics_of(board.parts.size()), texts_of(board.parts.size());
  for (std::size_t i = 0; i < board.drawings.size(); ++i) {
    const auto& g = board.drawings[i];
    if (g.owner.kind == kv_board::ArtOwner::Kind::Part && g.owner.index < board.parts.size() &&
        g.layer.kind == 4 && !g.text)
      graphics_of[g.owner.index].push_back(i);
  }
  for (std::size_t i = 0; i < board.texts.size(); ++i) {
    const auto& t = board.texts[i];
    if (t.owner.kind == kv_board::ArtOwner::Kind::Part && t.owner.index < board.parts.size() &&
        t.layer.kind == 4 && t.kind == kv_board::TextKind::Designator)
      texts_of[t.owner.index].push_back(i);
  }
  std::vector<DesignatorLabel> labels;
  std::vector<bool> label_assembled;
  const kv_board::BoardLayer fab{4, std::uint8_t(mirrored ? 1 : 0)};
  auto draw_part = [&](const ListedPart& l, bool is_assembled) {
    const auto& p = *l.part;
    const PdfRgb colour = is_assembled ? BLACK : GREY;
    std::vector<PathSeg> strokes, fills;
    std::optional<kv_geom::Rect> box;
    static const std::vector<std::size_t> none;
    const auto& own_graphics = l.index < graphics_of.size() ? graphics_of[l.index] : none;
    const auto& own_texts = l.index < texts_of.size() ? texts_of[l.index] : none;
    for (const std::size_t gi : own_graphics) {
      const auto& g = board.drawings[gi];
      if (g.layer != fab) continue;
      if (const auto* line = std::get_if<kv_board::BoardGraphic::Line>(&g.shape))
        view.open_shape(strokes, kv_geom::Segment{line->a, line->b});
      else if (const auto* arc = std::get_if<kv_geom::CircularArc>(&g.shape))
        view.open_shape(strokes, *arc);
      else
        view.polygons(fills, std::get<kv_geom::PolygonSet>(g.shape));
      box = kv_geom::Rect::union_opt(box, kv_board::graphic_bounds(g));
    }
    const bool drawn = !strokes.empty() || !fills.empty();
    if (!fills.empty())
      page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{.color = colour}, std::move(fills)});
    if (!strokes.empty()) {
      PdfStroke stroke = round_stroke(is_assembled ? 0.18 : 0.12, colour);
      if (l.dnp) {
        stroke.dash = std::pair{0.8, 0.5};
        stroke.cap = LineCap::Butt;
      }
      page.ops.emplace_back(PdfPath{stroke, std::nullopt, std::move(strokes)});
    }
    if (!drawn) {
      // No fabrication drawing: the courtyard stands in for the body.
      box = kv_geom::Contour{p.courtyard}.bounds();
      if (is_assembled && !p.courtyard.empty()) {
        std::vector<PathSeg> ring;
        view.ring(ring, p.courtyard);
        page.ops.emplace_back(PdfPath{PdfStroke{.dash = std::pair{0.6, 0.4}, .width = 0.12,
                                                .join = LineJoin::Round, .cap = LineCap::Butt,
                                                .color = {90, 90, 90}},
                                      std::nullopt, std::move(ring)});
      }
    }
    const kv_geom::Rect body_rect = box ? *box : p.bounds;
    const PdfBox body = page_box(view.map({body_rect.min_x, body_rect.min_y}),
                                 view.map({body_rect.max_x, body_rect.max_y}));
    const double w = body.max_x - body.min_x, h = body.max_y - body.min_y;
    if (is_assembled && l.dnp)
      page.ops.emplace_back(PdfPath{round_stroke(0.2, CROSS_GREY), std::nullopt,
                                    {PathSeg::move_to({body.min_x, body.min_y}),
                                     PathSeg::line_to({body.max_x, body.max_y}),
                                     PathSeg::move_to({body.min_x, body.max_y}),
                                     PathSeg::line_to({body.max_x, body.min_y})}});
    if (is_assembled && l.pin1)
      page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{},
                                    circle_path(view.map(*l.pin1),
                                                std::clamp(0.12 * std::min(w, h), 0.3, 0.6))});
    PdfPoint anchor{(body.min_x + body.max_x) / 2, (body.min_y + body.max_y) / 2};
    for (const std::size_t ti : own_texts)
      if (board.texts[ti].layer == fab) {
        anchor = view.map(board.texts[ti].at);
        break;
      }
    const double s0 = std::clamp(0.45 * std::min(w, h), 1.0, 2.8);
    const double tw = pdf_text_width(l.designator, s0, is_assembled);
    double size = s0, angle = 0;
    if (!(tw <= 0.92 * w)) {
      if (h > 1.15 * w) {
        angle = 90;
        const double t1 = pdf_text_width(l.designator, 1.0, is_assembled);
        size = std::max(1.0, std::min(s0, 0.92 * h / t1));
      } else {
        size = std::max(1.0, 0.92 * w * s0 / tw);
      }
    }
    std::optional<std::string> second;
    if (is_assembled && options.show_values && !l.value.empty()) second = l.value;
    labels.push_back({l.designator, std::move(second), l.index, anchor, body, size, angle,
                      is_assembled});
    label_assembled.push_back(is_assembled);
    return LabelObstacle{l.index, {ObstacleShape::PartBody{body}}};
  };
  std::vector<LabelObstacle> bodies;
  for (const auto& l : board_only) bodies.push_back(draw_part(l, false));
  for (const auto& l : assembled) bodies.push_back(draw_part(l, true));
  for (auto& b : bodies) obstacles.push_back(std::move(b));

  const PdfPoint o = view.map(origin);
  obstacles.push_back({std::nullopt, {ObstacleShape::Box{
                                         mirrored ? PdfBox{o.x - 8.4, o.y - 8.8, o.x + 5.6, o.y + 4.4}
                                                  : PdfBox{o.x - 5.6, o.y - 8.8, o.x + 8.4, o.y + 4.4}}}});
  const double right = beside ? W - 17 - room : W - 14;
  const auto placements = place_designator_labels(labels, obstacles, {14, 27, right, H - 37});

  for (std::size_t i = 0; i < labels.size() && i < placements.size(); ++i) {
    const auto& label = labels[i];
    const auto& placed = placements[i];
    const PdfRgb colour = label_assembled[i] ? BLACK : GREY;
    const auto [first, has_second, second] = label_baselines(label, placed);
    page.text({.text = label.text, .at = first, .size = placed.size, .rotation = placed.angle,
               .bold = label.bold, .align = TextAlign::Center, .color = colour});
    if (label.second_line && has_second)
      page.text({.text = *label.second_line, .at = second, .size = std::max(0.9, 0.72 * placed.size),
                 .rotation = placed.angle, .align = TextAlign::Center, .color = CROSS_GREY});
    if (placed.kind == LabelPlacement::Kind::Leader) {
      page.line(placed.leader_from, placed.leader_to, round_stroke(0.12, colour));
      const double len = std::hypot(placed.leader_to.x - placed.leader_from.x,
                                    placed.leader_to.y - placed.leader_from.y);
      if (len > 1e-6)
        add_head(page, placed.leader_from, placed.leader_to, std::min(0.9, 0.6 * len), 0.3, colour);
    }
  }

  std::vector<PathSeg> edge;
  for (const auto& path : board.outline.paths) view.outline(edge, path);
  for (const auto& cutout : board.cutouts)
    for (const auto& path : cutout.shape.paths) view.outline(edge, path);
  if (!edge.empty())
    page.ops.emplace_back(PdfPath{round_stroke(0.35, BLACK), std::nullopt, std::move(edge)});

  const PdfStroke axes = round_stroke(0.18, BLACK);
  origin_mark(page, o, 1.2, mirrored);
  draw_arrow(page, o, {o.x + 7 * dir, o.y}, axes, {o.x + 7 * dir, o.y + 3}, "X");
  draw_arrow(page, o, {o.x, o.y - 7}, axes, {o.x - 2.2 * dir, o.y - 5.6}, "Y");
  page.text({.text = "0, 0", .at = {o.x - 1.8 * dir, o.y + 3.6}, .size = 1.8,
             .align = mirrored ? TextAlign::Left : TextAlign::Right});

  DrawnPages out;
  out.outline.push_back({"Drawing, " + std::string(side_word(side)) + " side", {}, 0});
  if (beside) {
    draw_table(*beside, table, page, 0, table.rows.size(), W - 14 - room, 27);
    out.pages.push_back(std::move(page));
  } else {
    out.pages.push_back(std::move(page));
    auto list = placement_list_pages(table, side, assembled, W, H, title);
    if (!list.empty())
      out.outline.push_back({"Placement list, " + std::string(side_word(side)) + " side", {}, 1});
    for (auto& p : list) out.pages.push_back(std::move(p));
  }
  return out;
}

}  // namespace kv_pdf

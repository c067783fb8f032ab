#include "kv-pdf/panel.hpp"

#include <algorithm>
#include <cmath>

#include "kv-geom/transform.hpp"
#include "kv-geom/units.hpp"
#include "kv-pdf/drawing.hpp"
#include "kv-pdf/font.hpp"
#include "kv-pdf/table.hpp"
#include "kv-pdf/words.hpp"

namespace kv_pdf {
namespace {

constexpr double NM = 1'000'000.0;
constexpr PdfRgb NOTE_GREY{70, 70, 70};

PdfStroke round_stroke(double width, PdfRgb colour = {}) {
  return {.width = width, .join = LineJoin::Round, .cap = LineCap::Round, .color = colour};
}

PdfRgb grey(std::uint8_t n) {
  return {n, n, n};
}

std::string mm2(double v) {
  return pdf_format_fixed(v, 2);
}

kv_geom::Coord to_nm(double mm) {
  const double v = std::round(mm * NM);
  if (!(v == v)) return 0;
  return static_cast<kv_geom::Coord>(std::clamp(v, -9.2e18, 9.2e18));
}

void circle(std::vector<PathSeg>& s, PdfPoint c, double r) {
  s.push_back(PathSeg::move_to({c.x + r, c.y}));
  append_arc(s, c, r, 0, 360);
  s.push_back(PathSeg::close());
}

double table_height(const TableLayout& l, std::size_t rows) {
  double h = l.header_height;
  for (std::size_t i = 0; i < rows && i < l.row_heights.size(); ++i) h += l.row_heights[i];
  return h;
}

}  // namespace

std::string panel_heading(const kv_fab::PanelSpec& spec) {
  const bool vscore = std::holds_alternative<kv_fab::VScore>(spec.separation);
  return "Panel of " + std::to_string(spec.columns) + " \u00d7 " + std::to_string(spec.rows) +
         " boards, " + (vscore ? "V-scored" : "tabs with mouse bites") + ", seen from the top";
}

PdfPage draw_panel_failure_page(const kv_fab::PanelSpec& spec, const std::string& message) {
  PdfPage page{.width = 297, .height = 210, .title = "Fabrication drawing"};
  page.text({.text = panel_heading(spec), .at = {14, 18}, .size = 3.6, .bold = true});
  const auto lines =
      pdf_wrap_text("The panel couldn't be laid out as ordered: " + message, 188.3, 3.0, false);
  for (std::size_t i = 0; i < lines.size(); ++i)
    page.text({.text = lines[i], .at = {14, 31 + 4.2 * double(i)}, .size = 3.0});
  return page;
}

std::optional<PdfPage> draw_panel_page(const BoardSource& source) {
  if (!source.fab_plan || !source.fab_plan->panel) return std::nullopt;
  const auto& spec = *source.fab_plan->panel;
  std::span<const kv_board::ZoneFill> fills;
  if (source.fills) fills = *source.fills;
  auto panel = kv_fab::lay_out_panel(source.board, fills, spec);
  if (!panel) return draw_panel_failure_page(spec, panel.error().message);
  return draw_panel_drawing(source.board, *panel);
}

PdfPage draw_panel_drawing(const kv_board::BuiltBoard& board, const kv_fab::Panel& panel) {
  const auto& spec = panel.spec;
  const double width = panel.size[0], height = panel.size[1];
  const bool a4 = width + 36 <= 166.78 && height + 32 <= 146;
  const double Wp = a4 ? 297 : 420, Hp = a4 ? 210 : 297;
  const double right = (Wp - 28) * 0.62;
  const double T = right + 22, column = (Wp - 14) - T, B = Hp - 37;
  const auto rect = kv_geom::Rect::from_corners({0, 0}, {to_nm(width), to_nm(height)});
  const DrawingView view = fit_drawing_view(rect, {36, 39}, {right, Hp - 57}, false);
  const double s = view.scale;
  PdfPage page{.width = Wp, .height = Hp, .title = "Fabrication drawing", .scale = drawing_scale_label(view)};
  draw_drawing_heading(page, {10, 10}, panel_heading(spec),
                       "Dimensions in mm from the origin mark, the panel's lower-left corner (the panel "
                       "files' 0, 0). Grey: the frame and rails; white: routed away. Do not scale this "
                       "drawing.");
  const auto& regular = pdf_fonts().regular;
  const bool vscore = std::holds_alternative<kv_fab::VScore>(spec.separation);

  // Legend.
  const double ys = 26.6 - 0.5 * regular.cap_height(2.2);
  auto legend = [&](std::string text, double x) {
    TextRun run{.text = std::move(text), .at = {x, 26.6}, .size = 2.2, .color = NOTE_GREY};
    const double w = run.width();
    page.text(std::move(run));
    return w;
  };
  double x = 14.8;
  if (!panel.fiducials.empty()) {
    page.ops.emplace_back(PdfPath{round_stroke(0.08, grey(90)), PdfFill{.color = grey(255)},
                                  circle_path({14.8, ys}, 0.9)});
    page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{}, circle_path({14.8, ys}, 0.45)});
    x = 16.6 + legend("fiducial (copper dot in a mask opening)", 16.6) + 7;
  }
  if (!panel.tooling_holes.empty()) {
    const PdfPoint c{x + 0.3, ys};
    page.ops.emplace_back(PdfPath{round_stroke(0.18), PdfFill{.color = grey(255)}, circle_path(c, 0.9)});
    page.line({c.x - 1.26, c.y}, {c.x + 1.26, c.y}, round_stroke(0.08));
    page.line({c.x, c.y - 1.26}, {c.x, c.y + 1.26}, round_stroke(0.08));
    x = x + 2.1 + legend("tooling hole, non-plated", x + 2.1) + 7;
  }
  if (!vscore) {
    std::vector<PathSeg> bites;
    for (double dx : {0.0, 0.9, 1.8}) circle(bites, {x + dx, ys}, 0.3);
    page.ops.emplace_back(PdfPath{round_stroke(0.06), PdfFill{.color = grey(255)}, std::move(bites)});
    legend("mouse bites: non-plated holes across each tab", x + 2.6);
  } else {
    page.line({x - 0.5, ys}, {x + 5, ys},
              PdfStroke{.dash = std::pair{1.6, 0.8}, .width = 0.25, .join = LineJoin::Round});
    legend("V-score line, scored from both sides", x + 6.5);
  }

  // Frame and rails, routed openings left white.
  std::vector<PathSeg> frame;
  for (const auto& path : panel.artwork.profile) view.outline(frame, path);
  if (!frame.empty())
    page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{.color = grey(222), .even_odd = true}, frame});

  const auto& bb = panel.board_bounds;
  const double bw = double(static_cast<__int128>(bb.max_x) - bb.min_x) / NM;
  const double bh = double(static_cast<__int128>(bb.max_y) - bb.min_y) / NM;
  const double number_size = std::min(9.0, std::max(2.5, 0.3 * s * std::min(bw, bh)));
  const kv_geom::Point centre = bb.center();
  for (const auto& copy : panel.copies) {
    std::vector<PathSeg> segs;
    auto moved = kv_geom::Transform::new_(0, false, {copy.offset_x, copy.offset_y});
    if (moved) {
      for (const auto& path : board.outline.paths) view.outline(segs, moved->apply_path(path));
      for (const auto& c : board.cutouts)
        for (const auto& path : c.shape.paths) view.outline(segs, moved->apply_path(path));
    }
    if (!segs.empty())
      page.ops.emplace_back(PdfPath{round_stroke(0.12, grey(140)), PdfFill{.color = grey(248), .even_odd = true},
                                    std::move(segs)});
    PdfPoint at = view.map({kv_geom::sat_add(centre.x, copy.offset_x), kv_geom::sat_add(centre.y, copy.offset_y)});
    at.y += 0.5 * regular.cap_height(number_size);
    page.text({.text = std::to_string(copy.number), .at = at, .size = number_size, .bold = true,
               .align = TextAlign::Center, .color = grey(120)});
  }
  if (!frame.empty()) page.ops.emplace_back(PdfPath{round_stroke(0.3), std::nullopt, std::move(frame)});

  const double rail = spec.rails.width;
  const auto sides = spec.rails.sides;
  if (sides != kv_fab::RailSides::None) {
    const double k = std::min(2.4, 0.45 * rail * s);
    if (k >= 1.2) {
      const double half_cap = 0.5 * regular.cap_height(k);
      auto label = [&](double px, double py, bool vertical) {
        PdfPoint at = view.map_mm(px, py);
        if (vertical)
          at.x += half_cap;
        else
          at.y += half_cap;
        page.text({.text = "RAIL", .at = at, .size = k, .rotation = vertical ? 90.0 : 0.0,
                   .align = TextAlign::Center, .color = grey(90)});
      };
      if (sides == kv_fab::RailSides::TopBottom || sides == kv_fab::RailSides::All) {
        label(width / 2, rail / 2, false);
        label(width / 2, height - rail / 2, false);
      }
      if (sides == kv_fab::RailSides::LeftRight || sides == kv_fab::RailSides::All) {
        label(rail / 2, height / 2, true);
        label(width - rail / 2, height / 2, true);
      }
    }
  }

  if (const auto* bites = std::get_if<kv_fab::MouseBites>(&spec.separation)) {
    const double r = std::max(0.12, bites->hole / 2 * s);
    std::vector<PathSeg> holes;
    for (const auto& p : panel.mouse_bites) circle(holes, view.map(p), r);
    if (!holes.empty())
      page.ops.emplace_back(PdfPath{round_stroke(0.06), PdfFill{.color = grey(255)}, std::move(holes)});
  }
  if (spec.fiducials) {
    const double rc = std::max(0.25, spec.fiducials->diameter / 2 * s);
    const double rm = std::max(spec.fiducials->opening / 2 * s, 1.6 * rc);
    for (const auto& p : panel.fiducials) {
      const PdfPoint c = view.map(p);
      page.ops.emplace_back(PdfPath{round_stroke(0.08, grey(90)), PdfFill{.color = grey(255)}, circle_path(c, rm)});
      page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{}, circle_path(c, rc)});
    }
  }
  if (spec.tooling_holes) {
    const double rt = std::max(0.4, spec.tooling_holes->diameter / 2 * s);
    for (const auto& p : panel.tooling_holes) {
      const PdfPoint c = view.map(p);
      page.ops.emplace_back(PdfPath{round_stroke(0.18), PdfFill{.color = grey(255)}, circle_path(c, rt)});
      page.line({c.x - 1.4 * rt, c.y}, {c.x + 1.4 * rt, c.y}, round_stroke(0.08));
      page.line({c.x, c.y - 1.4 * rt}, {c.x, c.y + 1.4 * rt}, round_stroke(0.08));
    }
  }
  for (const auto& line : panel.vscores) {
    const PdfPoint p1 = view.map(line.a), p2 = view.map(line.b);
    const double len = std::max(std::hypot(p2.x - p1.x, p2.y - p1.y), 0.000000001);
    const PdfPoint u{(p2.x - p1.x) / len, (p2.y - p1.y) / len};
    const PdfPoint e1{p1.x - 3 * u.x, p1.y - 3 * u.y}, e2{p2.x + 3 * u.x, p2.y + 3 * u.y};
    page.line(e1, e2, PdfStroke{.dash = std::pair{2.4, 1.2}, .width = 0.25, .join = LineJoin::Round});
    if (std::fabs(u.x) > std::fabs(u.y)) {
      const PdfPoint end = e1.x < e2.x ? e1 : e2;
      page.text({.text = "V", .at = {end.x - 1.2, end.y + 0.8}, .size = 2.0, .bold = true,
                 .align = TextAlign::Right});
    } else {
      const PdfPoint end = e1.y > e2.y ? e1 : e2;
      page.text({.text = "V", .at = {end.x, end.y + 2.8}, .size = 2.0, .bold = true,
                 .align = TextAlign::Center});
    }
  }

  const PdfPoint O = view.map({0, 0});
  draw_dimension(page, O, view.map_mm(width, 0), {0, 1}, 9, mm2(width));
  draw_dimension(page, O, view.map_mm(0, height), {-1, 0}, 9, mm2(height));
  auto copy_numbered = [&](std::uint64_t n) -> const kv_fab::PanelCopy* {
    for (const auto& c : panel.copies)
      if (c.number == n) return &c;
    return nullptr;
  };
  const auto* first = copy_numbered(1);
  if (spec.columns >= 2 && first)
    if (const auto* second = copy_numbered(2)) {
      const double x1 = double(kv_geom::sat_add(bb.min_x, first->offset_x)) / NM;
      const double x2 = double(kv_geom::sat_add(bb.min_x, second->offset_x)) / NM;
      const double top = view.map_mm(0, height).y;
      draw_dimension(page, {view.map_mm(x1, 0).x, top}, {view.map_mm(x2, 0).x, top}, {0, -1}, 6,
                     mm2(x2 - x1));
    }
  if (spec.rows >= 2 && first)
    if (const auto* below = copy_numbered(std::uint64_t(spec.columns) + 1)) {
      const double y1 = double(kv_geom::sat_add(bb.min_y, first->offset_y)) / NM;
      const double y2 = double(kv_geom::sat_add(bb.min_y, below->offset_y)) / NM;
      const double px = view.map_mm(width, 0).x;
      draw_dimension(page, {px, view.map_mm(0, y2).y}, {px, view.map_mm(0, y1).y}, {1, 0}, 6,
                     mm2(y1 - y2));
    }
  if (sides == kv_fab::RailSides::TopBottom || sides == kv_fab::RailSides::All)
    draw_dimension(page, view.map_mm(width, 0), view.map_mm(width, rail), {1, 0}, 14, mm2(rail));
  else if (sides == kv_fab::RailSides::LeftRight)
    draw_dimension(page, O, view.map_mm(rail, 0), {0, 1}, 4, mm2(rail));

  origin_mark(page, O, 1.3, false);
  page.text({.text = "0, 0", .at = {O.x - 1.8, O.y + 4}, .size = 2.0, .align = TextAlign::Right});

  // The panel's features.
  PdfTable table{.columns = {{"Feature", false, ColumnAlign::Left}, {"As laid out", true, ColumnAlign::Left}}};
  auto row = [&](std::string a, std::string b) { table.rows.push_back({.cells = {std::move(a), std::move(b)}}); };
  row("Boards", std::to_string(spec.columns) + " \u00d7 " + std::to_string(spec.rows) + " = " +
                    std::to_string(panel.copies.size()) + ", numbered from the top left along each row");
  row("Panel size", mm2(width) + " \u00d7 " + mm2(height) + " mm");
  row("Board size", mm2(bw) + " \u00d7 " + mm2(bh) + " mm");
  if (vscore) {
    std::size_t vertical = 0;
    for (const auto& l : panel.vscores)
      if (l.a.x == l.b.x) ++vertical;
    row("Separation", "V-scores: " + std::to_string(vertical) + " vertical and " +
                          std::to_string(panel.vscores.size() - vertical) +
                          " horizontal lines edge to edge, scored from both sides; the boards touch");
  } else {
    const auto& m = std::get<kv_fab::MouseBites>(spec.separation);
    row("Separation", "Tabs with mouse bites: " + std::to_string(panel.tabs.size()) + " tabs " +
                          mm2(m.tab_width) + " mm wide, each with \u00d8" + mm2(m.hole) +
                          " mm non-plated holes at " + mm2(m.pitch) + " mm, " + mm2(spec.spacing) +
                          " mm routed gaps between the boards and to the rails");
  }
  switch (sides) {
    case kv_fab::RailSides::None: row("Rails", "None"); break;
    case kv_fab::RailSides::TopBottom: row("Rails", "Top and bottom, " + mm2(rail) + " mm wide"); break;
    case kv_fab::RailSides::LeftRight: row("Rails", "Left and right, " + mm2(rail) + " mm wide"); break;
    case kv_fab::RailSides::All: row("Rails", "All four sides, " + mm2(rail) + " mm wide"); break;
  }
  if (spec.fiducials && !panel.fiducials.empty())
    row("Fiducials", std::to_string(panel.fiducials.size()) + " on the rails: \u00d8" +
                         mm2(spec.fiducials->diameter) + " mm copper in a \u00d8" + mm2(spec.fiducials->opening) +
                         " mm mask opening, " + mm2(spec.fiducials->inset) + " mm in from the panel's edge");
  else
    row("Fiducials", "None on the frame");
  if (spec.tooling_holes && !panel.tooling_holes.empty())
    row("Tooling holes", std::to_string(panel.tooling_holes.size()) + " \u00d7 \u00d8" +
                             mm2(spec.tooling_holes->diameter) + " mm, non-plated, " +
                             mm2(spec.tooling_holes->inset) + " mm in from the panel's edge");
  else
    row("Tooling holes", "None");
  if (panel.copies.size() >= 2)
    row("Copies",
        "Each copy's designators and nets carry its number (R1_2 is R1 on board 2) in the panel's BOM, "
        "placement and netlist files");
  const auto layout = layout_table(table, column);
  page.text({.text = "Panel", .at = {T, 29.6}, .size = 2.6, .bold = true});
  draw_table(layout, table, page, 0, table.rows.size(), T, 31);

  double Y = 31 + table_height(layout, table.rows.size()) + 7;
  PdfTable copies{.columns = {{"Board", false, ColumnAlign::Right},
                              {"Column", false, ColumnAlign::Right},
                              {"Row", false, ColumnAlign::Right},
                              {"X (mm)", false, ColumnAlign::Right},
                              {"Y (mm)", false, ColumnAlign::Right}}};
  for (const auto& c : panel.copies)
    copies.rows.push_back({.cells = {std::to_string(c.number), std::to_string(c.column), std::to_string(c.row),
                                     pdf_format_fixed(double(kv_geom::sat_add(bb.min_x, c.offset_x)) / NM, 3),
                                     pdf_format_fixed(double(kv_geom::sat_add(bb.min_y, c.offset_y)) / NM, 3)}});
  const auto copies_layout = layout_table(copies, column);
  for (std::size_t n = copies.rows.size(); n >= 1; --n) {
    if (!(Y + 1.4 + table_height(copies_layout, n) <= B - 6)) continue;
    page.text({.text = "Where the boards are", .at = {T, Y}, .size = 2.6, .bold = true});
    draw_table(copies_layout, copies, page, 0, n, T, Y + 1.4);
    Y += 1.4 + table_height(copies_layout, n) + 3;
    if (n < copies.rows.size()) {
      page.text({.text = "\u2026 and " + std::to_string(copies.rows.size() - n) +
                         " more, at the pitch the drawing gives.",
                 .at = {T, Y + 2}, .size = 2.2, .color = NOTE_GREY});
      Y += 5;
    }
    break;
  }

  bool stopped = false;
  for (const auto& note : panel.warnings) {
    for (const auto& line : pdf_wrap_text(note, column, 2.2, false)) {
      if (Y + 3 > B) {
        stopped = true;
        break;
      }
      page.text({.text = line, .at = {T, Y + 2}, .size = 2.2, .color = NOTE_GREY});
      Y += 2.9;
    }
    if (stopped) break;
    Y += 1.5;
  }
  return page;
}

}  // namespace kv_pdf

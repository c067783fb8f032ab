// Via marks and spoke reservations of whole boards against a direct recomputation: every
// rule measured from each cell centre with Boost.Geometry, cells within 1 nm of a rule's
// limit left out of the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv-board/artwork.hpp"
#include "kv-geom/arc.hpp"
#include "kv-route/world.hpp"
#include "oracle.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using testing::oracle_distance;

struct Recomputed {
  std::vector<std::uint8_t> marks;
  std::vector<bool> unsure_marks;
  std::vector<std::int16_t> spokes;
  std::vector<bool> unsure_spokes;
};

// Whether a cell is within a limit: 1 yes, 0 no, -1 within 1 nm of it.
int within(double d, double limit, bool strict) {
  if (std::abs(d - limit) <= 1.0) return -1;
  return strict ? d < limit : d <= limit;
}

Recomputed recompute(const kv_board::BuiltBoard& board, const World& w, const WorldSettings& s) {
  const Grid& g = w.grid;
  const std::uint64_t plane = g.plane_size();
  Recomputed out{std::vector<std::uint8_t>(plane, 0), std::vector<bool>(plane, false),
                 std::vector<std::int16_t>(plane * g.layers, -1),
                 std::vector<bool>(plane * g.layers, false)};
  auto each_cell = [&](const Stroke& st, double reach, auto&& f) {
    const Rect box = st.bounds();
    for (std::uint64_t r = 0; r < g.rows; ++r) {
      const double y = g.y_of(r);
      if (y < double(box.min_y) - reach - 2 || y > double(box.max_y) + reach + 2) continue;
      for (std::uint64_t c = 0; c < g.columns; ++c) {
        const double x = g.x_of(c);
        if (x < double(box.min_x) - reach - 2 || x > double(box.max_x) + reach + 2) continue;
        f(r * g.columns + c, oracle_distance(st, x, y), x, y);
      }
    }
  };
  auto is_polygon = [](const Stroke& st) { return std::holds_alternative<Polygon>(st.shape); };
  // A stamp with clearance 0 and reach b that marks cells whose code is below L.
  auto mark_rule = [&](const Stroke& st, double reach, std::uint16_t limit, std::uint8_t m) {
    const double half = double(st.width) / 2;
    each_cell(st, reach + half, [&](std::uint64_t i, double d, double, double) {
      const int in_reach = within(d, reach + half, is_polygon(st) && d > 0);
      const int in_code = within(d, 50.0 * limit + half + 2, true);
      if (in_reach < 0 || in_code < 0) {
        out.unsure_marks[i] = true;
      } else if (in_reach && in_code) {
        out.marks[i] = std::max(out.marks[i], m);
      }
    });
  };
  auto ceil_code = [](double v) { return std::uint16_t(std::clamp(std::ceil(v), 0.0, 65'534.0)); };
  std::vector<double> pitch(board.parts.size());
  for (std::size_t p = 0; p < board.parts.size(); ++p) pitch[p] = part_pad_pitch(board, p);
  for (std::size_t p = 0; p < board.parts.size(); ++p) {
    const auto& part = board.parts[p];
    if (!part.placed || part.courtyard.size() < 3) continue;
    Polygon poly;
    poly.outer.points = part.courtyard;
    mark_rule(Stroke::polygon(poly, 0), 1.0, 1, pitch[p] < 600'000 ? 2 : 1);
  }
  for (const auto& pad : board.pads) {
    if (pad.function.kind != kv_board::PadFunction::Kind::HeatsinkPad ||
        !board.parts[pad.part].placed)
      continue;
    const auto paste = paste_strokes(board, board.parts[pad.part].pads);
    const double half = double(pad.stroke.width) / 2 - double(s.via_diameter) / 2;
    if (!(1.0 + half > 0)) continue;
    each_cell(pad.stroke, 1.0 + half, [&](std::uint64_t i, double d, double x, double y) {
      const int reached = within(d, 1.0 + half, is_polygon(pad.stroke) && d > 0);
      if (reached < 0) out.unsure_marks[i] = true;
      if (reached != 1 || out.marks[i] != 2) return;
      int clear = 1;
      for (const auto& q : paste) {
        const double gap = oracle_distance(q, x, y) - double(q.width) / 2 - double(s.via_drill) / 2;
        const int ok = within(gap, 160'000, false) == -1 ? -1 : gap >= 160'000;
        if (ok < 0)
          clear = -1;
        else if (!ok && clear == 1)
          clear = 0;
      }
      if (clear < 0)
        out.unsure_marks[i] = true;
      else if (clear)
        out.marks[i] = 1;
    });
  }
  const double vd = double(s.via_diameter);
  const std::uint16_t pad_limit =
      ceil_code((double(s.via_diameter / 2) + double(w.rules.clearance) + 2) / 50);
  for (const auto& pad : board.pads)
    if (!pad.hole && !pad.layers.empty() &&
        pad.function.kind != kv_board::PadFunction::Kind::HeatsinkPad &&
        board.parts[pad.part].placed)
      mark_rule(pad.stroke, pad_limit * 50.0, pad_limit, 2);
  for (const auto& hole : board.holes) {
    const double dd = double(hole.kind == 0 ? w.rules.via_to_via : w.rules.drill_to_drill);
    const std::uint16_t limit = ceil_code((2 + dd + double(s.via_drill / 2)) / 50);
    mark_rule(kv_route::hole_stroke(hole), limit * 50.0, limit, 2);
  }
  for (const auto& ko : board.keepouts)
    if (ko.no_vias)
      for (const auto& poly : ko.shape.polygons.polygons)
        mark_rule(Stroke::polygon(poly, 0), vd / 2 + 100, ceil_code((vd / 2 + 2) / 50), 2);
  const double big_r = double(s.via_drill / 2) + 150'000;
  for (const auto& gr : board.drawings) {
    if (gr.owner.kind != kv_board::ArtOwner::Kind::Part || gr.layer.kind != 1 ||
        !board.parts[gr.owner.index].placed)
      continue;
    const auto& part = board.parts[gr.owner.index];
    const auto bounds = kv_board::graphic_bounds(gr);
    const bool small = bounds && std::max(bounds->width(), bounds->height()) <= 1'500'000;
    const bool near =
        part.pin1 && bounds &&
        kv_geom::boxes_meet(*bounds,
                            Rect{part.pin1->x, part.pin1->y, part.pin1->x, part.pin1->y}.inflate(
                                s.via_drill + 300'000));
    if (!small && !near) continue;
    std::vector<Stroke> shapes;
    if (const auto* set = std::get_if<kv_geom::PolygonSet>(&gr.shape)) {
      for (const auto& p : set->polygons) shapes.push_back(Stroke::polygon(p, 0));
    } else if (const auto* arc = std::get_if<kv_geom::CircularArc>(&gr.shape)) {
      for (const auto& seg : kv_board::flatten_path_element({*arc}, 5'000))
        shapes.push_back(Stroke::segment(seg.a, seg.b, gr.width));
    } else {
      const auto& l = std::get<kv_board::BoardGraphic::Line>(gr.shape);
      shapes.push_back(Stroke::segment(l.a, l.b, gr.width));
    }
    const std::uint16_t limit = ceil_code(big_r / 50);
    for (const auto& st : shapes) {
      const double half = double(st.width) / 2;
      each_cell(st, big_r + 50 + half, [&](std::uint64_t i, double d, double x, double y) {
        const int in_reach = within(d, big_r + 50 + half, is_polygon(st) && d > 0);
        const int in_code = within(d, 50.0 * limit + half + 2, true);
        int by_pin = 1;
        if (!small)
          by_pin = within(std::hypot(std::round(x) - double(part.pin1->x),
                                     std::round(y) - double(part.pin1->y)),
                          big_r + 300'000, false);
        if (in_reach < 0 || in_code < 0 || by_pin < 0)
          out.unsure_marks[i] = true;
        else if (in_reach && in_code && by_pin)
          out.marks[i] = 2;
      });
    }
  }
  // Spokes, the last writer of a cell winning.
  for (const auto& zone : board.zones)
    for (auto code : zone.layers) {
      const auto at = std::find(w.layers.begin(), w.layers.end(), code);
      if (at == w.layers.end()) continue;
      const std::uint64_t k = std::uint64_t(at - w.layers.begin());
      for (const auto& pad : board.pads) {
        if (pad.net != zone.net || !pad.on_layer(code) || !board.parts[pad.part].placed) continue;
        if (pad.zone_connect.value_or(zone.connect) != kv_model::ZoneConnect::thermal) continue;
        const Coord sw = pad.thermal ? pad.thermal->spoke_width : zone.spoke_width;
        const Coord gap = pad.thermal ? pad.thermal->gap : zone.thermal_gap;
        const double rho = double(std::max(zone.clearance, w.rules.clearance)) + double(sw / 2) +
                           double(zone.min_width / 2) + 125'000;
        const double len = double(gap) + double(std::max(sw, zone.min_width));
        const auto [hx, hy] = pad.shape.half_extents();
        const bool round = std::holds_alternative<kv_board::BoardPadShape::Circle>(pad.shape.shape);
        for (int q = 0; q < 4; ++q) {
          const auto [ca, sa] =
              kv_geom::exact_cos_sin(pad.rotation + (round ? 45.0 : 0.0) + 90.0 * q);
          const double r0 = double((q % 2 == 0 || round) ? hx : hy);
          const Point p0{pad.position.x + Coord(std::llround(r0 * ca)),
                         pad.position.y + Coord(std::llround(r0 * sa))};
          const Point p1{pad.position.x + Coord(std::llround((r0 + len) * ca)),
                         pad.position.y + Coord(std::llround((r0 + len) * sa))};
          each_cell(Stroke::segment(p0, p1, 0), rho,
                    [&](std::uint64_t i, double d, double, double) {
                      const int in = within(d, rho, false);
                      if (in < 0)
                        out.unsure_spokes[k * plane + i] = true;
                      else if (in)
                        out.spokes[k * plane + i] = std::int16_t(zone.net);
                    });
        }
      }
    }
  return out;
}

TEST(WorldMarks, LadderBoardsAgreeWithARecomputation) {
  for (auto rung : {kv_route_ladder::Rung::L1, kv_route_ladder::Rung::L4}) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(rung)));
    auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(rung, 3));
    ASSERT_TRUE(board.has_value()) << board.error();
    const WorldSettings s{rung == kv_route_ladder::Rung::L1 ? 100'000 : 200'000, 300'000, 600'000,
                          300'000, 300'000};
    const World w = build_route_world(*board, s);
    const Recomputed r = recompute(*board, w, s);
    std::size_t bad = 0, checked = 0, marked = 0, spoked = 0;
    for (std::size_t i = 0; i < r.marks.size(); ++i) {
      if (r.unsure_marks[i]) continue;
      ++checked;
      marked += r.marks[i] != 0;
      if (w.via_marks[i] != r.marks[i] && bad++ < 5)
        ADD_FAILURE() << "via mark at " << i % w.grid.columns << "," << i / w.grid.columns << ": "
                      << int(w.via_marks[i]) << " against " << int(r.marks[i]);
    }
    for (std::size_t i = 0; i < r.spokes.size(); ++i) {
      if (r.unsure_spokes[i]) continue;
      spoked += r.spokes[i] != -1;
      if (w.cells[i].spoke != r.spokes[i] && bad++ < 10)
        ADD_FAILURE() << "spoke at cell " << i << ": " << w.cells[i].spoke << " against "
                      << r.spokes[i];
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_GT(marked, checked / 50);  // the comparison is not over empty planes
    EXPECT_GT(spoked, 100u);
  }
}

}  // namespace
}  // namespace kv_route

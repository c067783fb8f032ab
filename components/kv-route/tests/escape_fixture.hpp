// Boards of fine-pitch parts placed by hand for the escape tests: quad and dual-row parts
// of rectangular pads, exposed pads, paste-only windows, each pad on a net of its own
// unless told otherwise, with a route world, obstacles and a plan of every net.
//
//   EscapeBoard e;
//   e.quad("U1", {10 * MM, 10 * MM}, 500'000, 4);
//   auto run = e.prepare(50'000);
//   PadEscapes escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, {});
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kv-board/copper.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-board/pad.hpp"
#include "kv-geom/transform.hpp"
#include "kv-route/plan.hpp"
#include "kv-route/world.hpp"

namespace kv_route::testing {

using kv_board::BoardPad;
using kv_board::BoardPadShape;
using kv_board::BoardPart;
using kv_board::BuiltBoard;
using kv_board::CopperCode;
using kv_board::Obstacles;
using kv_board::PadFunction;

inline constexpr Coord MM = 1'000'000;

inline kv_geom::Polygon box_polygon(Coord x0, Coord y0, Coord x1, Coord y1) {
  kv_geom::Polygon p;
  p.outer.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return p;
}

struct EscapeRun {
  World world;
  Obstacles obstacles;
  std::vector<NetJob> plan;
};

struct EscapeBoard {
  BuiltBoard b;

  explicit EscapeBoard(std::vector<CopperCode> layers = {kv_board::F_CU, kv_board::B_CU},
                       Coord size = 40 * MM) {
    b.copper_layers = std::move(layers);
    b.area = kv_geom::PolygonSet::from_polygon(box_polygon(0, 0, size, size));
    b.outline.polygons = b.area;
    b.classes.emplace_back();
    b.classes[0].name = "default";
    b.classes[0].width = 250'000;
    b.classes[0].via_diameter = 600'000;
    b.classes[0].via_drill = 300'000;
    b.recommended.clearance = 200'000;
    b.recommended.track_width = 200'000;
    b.recommended.edge_clearance = 300'000;
    b.recommended.hole_clearance = 250'000;
    b.recommended.pth_hole_clearance = 250'000;
    b.recommended.via_to_via = 250'000;
    b.recommended.hole_to_hole = 250'000;
    b.recommended.via_diameter = 600'000;
    b.recommended.via_drill = 300'000;
    net("GND");
  }

  // Nets in the order first named (the board's sorted lookup is not used: names come
  // unsorted here).
  std::size_t net(const std::string& name) {
    for (std::size_t i = 0; i < b.nets.size(); ++i)
      if (b.nets[i].name == name) return i;
    b.nets.push_back({name, 0});
    return b.nets.size() - 1;
  }

  // A placed part; the courtyard is the box of half sizes (hw, hh) in the part's frame.
  std::size_t part(const std::string& designator, Point at, Coord hw, Coord hh,
                   double rotation = 0, bool bottom = false) {
    BoardPart p;
    p.id = designator;
    p.designator = designator;
    p.position = at;
    p.rotation = rotation;
    p.bottom = bottom;
    p.placed = true;
    p.transform = kv_geom::Transform{rotation, bottom, at};
    for (const Point& c : {Point{-hw, -hh}, Point{hw, -hh}, Point{hw, hh}, Point{-hw, hh}})
      p.courtyard.push_back(to_board(p, c));
    p.pads = {b.pads.size(), b.pads.size()};
    b.parts.push_back(std::move(p));
    return b.parts.size() - 1;
  }

  // A frame point of the part in board coordinates (the part's rotation, negated on the
  // bottom side, as the escape code reads it).
  static Point to_board(const BoardPart& p, Point frame) {
    const double a = (p.bottom ? -p.rotation : p.rotation) * 0.017453292519943295;
    const double c = std::cos(a), s = std::sin(a);
    const double x = static_cast<double>(frame.x), y = static_cast<double>(frame.y);
    return {p.position.x + std::llround(c * x - s * y), p.position.y + std::llround(s * x + c * y)};
  }

  // A pad of the last part at a frame position; width and height in board axes.
  std::size_t pad(const std::string& number, Coord w, Coord h, Point frame,
                  std::optional<std::string> net_name,
                  PadFunction::Kind function = PadFunction::Kind::SmdPad,
                  std::vector<CopperCode> layers = {kv_board::F_CU}, bool paste = false) {
    BoardPad p;
    p.number = number;
    p.shape = BoardPadShape{BoardPadShape::Rect{w, h}};
    p.position = to_board(b.parts.back(), frame);
    p.layers = std::move(layers);
    if (paste) p.paste = {0};
    p.function.kind = function;
    if (net_name) p.net = net(*net_name);
    p.part = b.parts.size() - 1;
    p.index = b.pads.size() - b.parts.back().pads.begin;
    p.stroke = *kv_board::pad_stroke(p.shape, 0, p.position, "Pad");
    b.pads.push_back(std::move(p));
    b.parts.back().pads.end = b.pads.size();
    return b.pads.size() - 1;
  }

  // A paste window without copper on the last part (one of an exposed pad's openings).
  std::size_t window(Coord w, Coord h, Point frame) {
    return pad("", w, h, frame, std::nullopt, PadFunction::Kind::None, {}, true);
  }

  // Four rows of `per_side` pads 0.25 × 0.8 mm on a 2 mm ring at the pitch; pad i on net
  // "<designator>.<i>" unless `nets` names it. The courtyard reaches 2.6 mm.
  std::size_t quad(const std::string& designator, Point at, Coord pitch, int per_side,
                   double rotation = 0, bool bottom = false,
                   const std::vector<std::pair<int, std::string>>& nets = {}) {
    const std::size_t p = part(designator, at, 2'600'000, 2'600'000, rotation, bottom);
    int number = 0;
    for (int side = 0; side < 4; ++side) {
      for (int i = 0; i < per_side; ++i) {
        const Coord t = (2 * i - (per_side - 1)) * pitch / 2;
        ++number;
        std::string name = designator + "." + std::to_string(number);
        for (const auto& [n, s] : nets)
          if (n == number) name = s;
        const bool along_x = side < 2;  // pads of the ±x sides lie along x
        const Coord r = side % 2 == 0 ? 2 * MM : -2 * MM;
        const Point frame = along_x ? Point{r, t} : Point{t, r};
        const bool turned = std::fmod(std::abs(rotation), 180.0) == 90.0;
        const bool wide = along_x != turned;
        pad(std::to_string(number), wide ? 800'000 : 250'000, wide ? 250'000 : 800'000, frame,
            name);
      }
    }
    return p;
  }

  EscapeRun prepare(Coord pitch, const std::vector<kv_board::ZoneFill>* fills = nullptr) {
    kv_board::index_copper(b);
    EscapeRun run{build_route_world(b, {pitch, 300'000, 600'000, 300'000, 300'000}),
                  *kv_board::board_obstacles(b, fills),
                  {}};
    for (std::size_t n = 0; n < b.nets.size(); ++n) {
      NetJob job;
      job.net = n;
      job.name = b.nets[n].name;
      job.width = 250'000;
      job.clearance = 200'000;
      job.via_diameter = 600'000;
      job.via_drill = 300'000;
      run.plan.push_back(job);
    }
    return run;
  }
};

}  // namespace kv_route::testing

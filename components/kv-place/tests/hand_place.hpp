// Boards made by hand for the placement model's edge cases: parts with rectangular pads
// given in their own frame (mm), placed by a transform, nets by name, a rectangular area
// with optional cut-outs, and keep-outs.
//
//   HandPlace h(40, 30);                                  // area (0, 0)-(40, 30)
//   auto& r1 = h.part("r1", "R1", "R_0603_1608Metric");
//   h.pad(r1, "1", {-0.8, -0.4, -0.3, 0.4}, "N1");
//   const BuiltBoard& board = h.board;
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-place/geom.hpp"

namespace kv_place::testing {

using kv_board::BuiltBoard;
inline constexpr kv_geom::Coord NM = 1'000'000;

inline kv_geom::Coord nm(double mm) {
  return static_cast<kv_geom::Coord>(std::llround(mm * 1e6));
}

inline kv_geom::Polygon rect_ring(const Box& b) {
  kv_geom::Polygon p;
  p.outer.points = {
      {nm(b.x0), nm(b.y0)}, {nm(b.x1), nm(b.y0)}, {nm(b.x1), nm(b.y1)}, {nm(b.x0), nm(b.y1)}};
  return p;
}

struct HandPlace {
  BuiltBoard board;
  kv_circuit::Circuit circuit;

  HandPlace(double width, double height) {
    board.copper_layers = {kv_board::F_CU, kv_board::B_CU};
    board.classes.push_back(kv_board::BoardNetClass{});
    board.classes[0].name = "default";
    board.area = kv_geom::PolygonSet::from_polygon(rect_ring({0, 0, width, height}));
  }

  void cutout(const Box& b) {
    kv_geom::Polygon hole = rect_ring(b);
    std::ranges::reverse(hole.outer.points);
    board.area.polygons[0].holes.push_back(hole.outer);
  }

  std::size_t net(const std::string& name) {
    if (auto i = board.net_index(name)) return *i;
    // Nets stay sorted by name, as the board build keeps them.
    auto it = std::ranges::lower_bound(board.nets, name, {}, &kv_board::BoardNet::name);
    const auto at = static_cast<std::size_t>(it - board.nets.begin());
    board.nets.insert(it, {name, 0});
    for (auto& pad : board.pads)
      if (pad.net && *pad.net >= at) ++*pad.net;
    return at;
  }

  // A part at (x, y) turned by rotation (bottom: mirrored), placed unless told otherwise.
  std::size_t part(const std::string& id, const std::string& designator,
                   const std::string& footprint, Pt at = {10, 10}, double rotation = 0,
                   bool bottom = false, bool placed = true) {
    kv_board::BoardPart p;
    p.id = id;
    p.designator = designator;
    p.footprint = footprint;
    p.position = {nm(at.x), nm(at.y)};
    p.rotation = rotation;
    p.bottom = bottom;
    p.placed = placed;
    p.mount = kv_library::Mount::smd;
    p.transform = *kv_geom::Transform::new_(rotation, bottom, p.position);
    p.pads = {board.pads.size(), board.pads.size()};
    board.parts.push_back(p);
    return board.parts.size() - 1;
  }

  kv_geom::Point to_board(std::size_t part, Pt local) const {
    return board.parts[part].transform.apply({nm(local.x), nm(local.y)});
  }

  // Pads must be added part by part, in part order.
  std::size_t pad(std::size_t part, const std::string& number, const Box& local,
                  std::optional<std::string> net_name = std::nullopt, bool plated = false) {
    std::optional<std::size_t> n;
    if (net_name) n = net(*net_name);
    kv_board::BoardPad pad;
    pad.number = number;
    pad.part = part;
    pad.net = n;
    pad.index = board.parts[part].pads.end - board.parts[part].pads.begin;
    pad.position = to_board(part, local.centre());
    kv_geom::Polygon poly;
    for (Pt c : {Pt{local.x0, local.y0}, Pt{local.x1, local.y0}, Pt{local.x1, local.y1},
                 Pt{local.x0, local.y1}})
      poly.outer.points.push_back(to_board(part, c));
    pad.stroke = kv_board::Stroke::polygon(poly, 0);
    pad.layers = {kv_board::F_CU};
    if (plated) {
      kv_board::BoardHole hole;
      hole.plated = true;
      pad.hole = hole;
    }
    board.pads.push_back(pad);
    board.parts[part].pads.end = board.pads.size();
    return board.pads.size() - 1;
  }

  void courtyard(std::size_t part, const Box& local) {
    auto& c = board.parts[part].courtyard;
    c.clear();
    for (Pt p : {Pt{local.x0, local.y0}, Pt{local.x1, local.y0}, Pt{local.x1, local.y1},
                 Pt{local.x0, local.y1}})
      c.push_back(to_board(part, p));
  }

  void family(std::size_t part, kv_library::BodyFamily f) {
    board.parts[part].body = kv_library::Body::make(f, {1, 1, 1});
  }

  // A keep-out forbidding parts; owner: a part's own (box in its frame), else the design's.
  void keepout(const Box& box, std::vector<kv_board::CopperCode> layers,
               std::optional<std::size_t> owner = std::nullopt) {
    kv_board::BoardKeepout k;
    k.no_parts = true;
    k.layers = std::move(layers);
    kv_geom::Polygon poly;
    if (owner) {
      k.source = {kv_board::KeepoutSource::Kind::Part, *owner};
      for (Pt c : {Pt{box.x0, box.y0}, Pt{box.x1, box.y0}, Pt{box.x1, box.y1}, Pt{box.x0, box.y1}})
        poly.outer.points.push_back(to_board(*owner, c));
    } else {
      poly = rect_ring(box);
    }
    k.shape.polygons = kv_geom::PolygonSet::from_polygon(poly);
    board.keepouts.push_back(k);
  }

  kv_circuit::Component& component(const std::string& path, const std::string& part,
                                   std::optional<kv_library::Category> category) {
    kv_circuit::Component c;
    c.path = path;
    c.part = part;
    c.category = category;
    circuit.components.push_back(c);
    return circuit.components.back();
  }
};

}  // namespace kv_place::testing

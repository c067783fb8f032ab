// Boards for the zone fill's tests, benchmark and fuzz target: a built board assembled
// field by field (no design build), and a seeded generator of parts with pads of every
// shape and connection, tracks, arcs, vias, slots, unplated holes, keep-outs, barriers
// and zones of both island settings at several priorities.
#pragma once

#include <boost/geometry.hpp>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/pad.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-geom/shapes.hpp"

namespace kv_board::fill_testing {

inline PolygonSet rect_set(Coord x0, Coord y0, Coord x1, Coord y1) {
  return PolygonSet::from_contour(kv_geom::Contour{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}});
}

class FillBoard {
 public:
  explicit FillBoard(Coord width = 50'000'000, Coord height = 40'000'000,
                     std::vector<CopperCode> layers = {F_CU, B_CU}) {
    b_.copper_layers = std::move(layers);
    b_.area = rect_set(0, 0, width, height);
    b_.outline.polygons = b_.area;
    b_.recommended.clearance = 200'000;
    b_.recommended.hole_clearance = 250'000;
    b_.recommended.pth_hole_clearance = 250'000;
    b_.recommended.edge_clearance = 300'000;
    b_.recommended.hole_to_hole = 500'000;
    b_.recommended.via_to_via = 250'000;
    b_.recommended.track_width = 200'000;
    b_.classes.emplace_back();
    b_.classes.back().name = "default";
    BoardPart part;
    part.id = "board";
    part.placed = true;
    b_.parts.push_back(part);
  }

  // Nets are kept sorted by name; add them all before anything refers to them.
  FillBoard& nets(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    for (auto& n : names) b_.nets.push_back(BoardNet{std::move(n), 0});
    return *this;
  }
  std::size_t net(const std::string& name) const { return *b_.net_index(name); }

  std::size_t pad(std::optional<std::size_t> net, BoardPadShape shape, Point at,
                  double rotation = 0, std::vector<CopperCode> layers = {},
                  std::optional<kv_model::ZoneConnect> connect = std::nullopt,
                  std::optional<ThermalRelief> relief = std::nullopt) {
    BoardPad p;
    p.net = net;
    p.shape = std::move(shape);
    p.position = at;
    p.rotation = rotation;
    p.layers = layers.empty() ? b_.copper_layers : std::move(layers);
    p.zone_connect = connect;
    p.thermal = relief;
    p.number = std::to_string(b_.pads.size() + 1);
    auto stroke = pad_stroke(p.shape, rotation, at, "Pad");
    p.stroke = stroke ? *stroke : Stroke::dot(at, 0);
    b_.pads.push_back(std::move(p));
    return b_.pads.size() - 1;
  }

  FillBoard& track(std::size_t net, CopperCode layer, std::vector<Point> points, Coord width) {
    BoardTrack t;
    t.id = "t" + std::to_string(b_.tracks.size());
    t.net = net;
    t.layer = layer;
    t.width = width;
    for (std::size_t i = 1; i < points.size(); ++i)
      t.pieces.push_back(TrackPiece{TrackPiece::Line{points[i - 1], points[i]}});
    b_.tracks.push_back(std::move(t));
    return *this;
  }
  FillBoard& arc(std::size_t net, CopperCode layer, Point centre, Point start, Point end,
                 Coord width) {
    auto a = kv_geom::CircularArc::new_(centre, start, end, false);
    if (!a) return *this;
    BoardTrack t;
    t.id = "a" + std::to_string(b_.tracks.size());
    t.net = net;
    t.layer = layer;
    t.width = width;
    t.pieces.push_back(TrackPiece{*a});
    b_.tracks.push_back(std::move(t));
    return *this;
  }

  FillBoard& via(std::size_t net, Point at, Coord diameter = 600'000, Coord drill = 300'000) {
    BoardVia v;
    v.id = "v" + std::to_string(b_.vias.size());
    v.layers = b_.copper_layers;
    v.net = net;
    v.position = at;
    v.diameter = diameter;
    v.drill = drill;
    b_.vias.push_back(v);
    BoardHole h;
    h.centre = at;
    h.diameter = drill;
    h.plated = true;
    h.kind = 0;
    h.owner = {HoleOwner::Kind::Via, b_.vias.size() - 1};
    h.net = net;
    b_.holes.push_back(h);
    return *this;
  }

  FillBoard& hole(Point at, Coord diameter, std::optional<Point> slot_end = std::nullopt,
                  bool plated = false, std::optional<std::size_t> net = std::nullopt) {
    BoardHole h;
    h.centre = at;
    h.start = at;
    h.end = slot_end.value_or(at);
    h.shape = slot_end ? BoardHole::Shape::Slot : BoardHole::Shape::Round;
    h.diameter = diameter;
    h.plated = plated;
    h.kind = plated ? 1 : 2;
    h.net = net;
    b_.holes.push_back(h);
    return *this;
  }

  FillBoard& keepout(PolygonSet area, std::vector<CopperCode> layers) {
    BoardKeepout k;
    k.id = "k" + std::to_string(b_.keepouts.size());
    k.shape.polygons = std::move(area);
    k.layers = std::move(layers);
    k.no_zones = true;
    k.no_vias = true;
    b_.keepouts.push_back(std::move(k));
    return *this;
  }

  FillBoard& zone(std::string id, std::size_t net, std::vector<CopperCode> layers,
                  std::optional<PolygonSet> area = std::nullopt, std::uint32_t priority = 0,
                  kv_model::Islands islands = kv_model::Islands::remove,
                  kv_model::ZoneConnect connect = kv_model::ZoneConnect::thermal,
                  Coord min_width = 250'000) {
    BoardZone z;
    z.id = std::move(id);
    z.net = net;
    z.layers = std::move(layers);
    z.shape.polygons = area ? std::move(*area) : b_.area;
    z.index = b_.zones.size();
    z.clearance = 300'000;
    z.min_width = min_width;
    z.thermal_gap = 500'000;
    z.spoke_width = 500'000;
    z.priority = priority;
    z.islands = islands;
    z.connect = connect;
    b_.zones.push_back(std::move(z));
    return *this;
  }

  BuiltBoard& raw() { return b_; }
  BuiltBoard build() {
    BuiltBoard out = b_;
    index_copper(out);
    return out;
  }

 private:
  BuiltBoard b_;
};

inline BoardPadShape shape_of(int kind, Coord w, Coord h) {
  switch (kind % 6) {
    case 0:
      return {BoardPadShape::Circle{w}};
    case 1:
      return {BoardPadShape::Rect{w, h}};
    case 2:
      return {BoardPadShape::RoundRect{w, h, std::min(w, h) / 4}};
    case 3:
      return {BoardPadShape::Oval{w, h}};
    case 4:
      return {BoardPadShape::ChamferedRect{w, h, 0, std::min(w, h) / 4, 0, 0, 0}};
    default:
      return {BoardPadShape::Custom{{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {0, h}}}};
  }
}

// A board of `parts` two-pad parts on a grid with tracks, arcs, vias and holes; a GND zone
// on every layer and, when asked, a higher-priority VCC zone over the left third.
struct GeneratedBoard {
  Coord width_mm = 60;
  Coord height_mm = 40;
  int layers = 2;
  int parts = 40;
  bool second_zone = true;
  bool keep_islands = false;
  int gnd_share = 5;      // of 14: parts whose first pad is on GND
  int through_share = 1;  // of 4: parts whose pads are plated through every layer
};

inline BuiltBoard generated_board(std::uint32_t seed, const GeneratedBoard& g) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<CopperCode> layers = g.layers == 4
                                       ? std::vector<CopperCode>{F_CU, IN1_CU, IN2_CU, B_CU}
                                   : g.layers == 1 ? std::vector<CopperCode>{F_CU}
                                                   : std::vector<CopperCode>{F_CU, B_CU};
  const Coord W = g.width_mm * 1'000'000, H = g.height_mm * 1'000'000;
  FillBoard fb(W, H, layers);
  std::vector<std::string> names = {"GND", "VCC"};
  for (int i = 0; i < 12; ++i) names.push_back("N" + std::to_string(i));
  fb.nets(names);
  const std::size_t gnd = fb.net("GND"), vcc = fb.net("VCC");
  IsolationBarrier barrier;
  barrier.field = {fb.net("N0")};
  barrier.logic = {gnd};
  barrier.gap = 1'000'000;
  fb.raw().barriers.push_back(barrier);
  const int cols = std::max(1, static_cast<int>(std::sqrt(g.parts * double(W) / double(H))));
  const int rows = (g.parts + cols - 1) / cols;
  const Coord dx = W / (cols + 1), dy = H / (rows + 1);
  for (int k = 0; k < g.parts; ++k) {
    const Point c{dx * (k % cols + 1), dy * (k / cols + 1)};
    const int sk = pick(0, 5);
    const Coord pw = pick(4, 12) * 100'000, ph = pick(4, 12) * 100'000;
    const double rot = pick(0, 7) * 45.0;
    const int net_pick = pick(0, 13);
    const std::size_t n1 =
        net_pick < g.gnd_share ? gnd : static_cast<std::size_t>(net_pick % names.size());
    const std::size_t n2 = static_cast<std::size_t>(pick(0, 13));
    std::optional<kv_model::ZoneConnect> connect;
    if (pick(0, 9) == 0)
      connect = kv_model::ZoneConnect::solid;
    else if (pick(0, 9) == 0)
      connect = kv_model::ZoneConnect::none;
    std::optional<ThermalRelief> relief;
    if (pick(0, 7) == 0) relief = ThermalRelief{300'000, 300'000};
    const Coord half = std::min(dx, Coord{3'000'000}) / 3;
    const bool through = pick(0, 3) < g.through_share;
    const std::size_t a = fb.pad(n1, shape_of(sk, pw, ph), {c.x - half, c.y}, rot,
                                 through ? layers : std::vector<CopperCode>{F_CU}, connect, relief);
    fb.pad(n2, shape_of(sk + 1, pw, ph), {c.x + half, c.y}, rot,
           through ? layers : std::vector<CopperCode>{layers.back()});
    if (through) {
      fb.hole({c.x - half, c.y}, 300'000, std::nullopt, true, n1);
      fb.hole({c.x + half, c.y}, 300'000, std::nullopt, true, n2);
    }
    (void)a;
    const CopperCode tl =
        layers[static_cast<std::size_t>(pick(0, static_cast<int>(layers.size()) - 1))];
    switch (pick(0, 5)) {
      case 0:
        fb.track(n1, F_CU, {{c.x - half, c.y}, {c.x - half, c.y + dy / 3}}, 200'000);
        break;
      case 1:
        fb.track(static_cast<std::size_t>(pick(2, 13)), tl,
                 {{c.x - dx / 3, c.y - dy / 3}, {c.x + dx / 3, c.y - dy / 3}}, 250'000);
        break;
      case 2:
        fb.arc(static_cast<std::size_t>(pick(0, 13)), tl, c, {c.x + dx / 4, c.y},
               {c.x, c.y + dx / 4}, 200'000);
        break;
      case 3:
        fb.via(static_cast<std::size_t>(pick(0, 13)), {c.x, c.y - dy / 3});
        break;
      case 4:
        fb.hole({c.x, c.y + dy / 3}, 400'000, Point{c.x + 800'000, c.y + dy / 3});
        break;
      default:
        fb.hole({c.x, c.y + dy / 3}, 500'000);
        break;
    }
  }
  fb.keepout(rect_set(W / 2, H / 10, W / 2 + W / 20, H / 10 + H / 20), {F_CU});
  // A closed ring of another net cuts an island out of the ground pour.
  const Coord rx = W - W / 6, ry = H / 12, rs = std::max<Coord>(dy / 2, 2'500'000);
  fb.track(fb.net("N3"), F_CU,
           {{rx, ry}, {rx + rs, ry}, {rx + rs, ry + rs}, {rx, ry + rs}, {rx, ry}}, 300'000);
  fb.zone("gnd", gnd, layers, std::nullopt, 0,
          g.keep_islands ? kv_model::Islands::keep : kv_model::Islands::remove);
  if (g.second_zone)
    fb.zone("vcc", vcc, {layers.front()}, rect_set(W / 20, H / 20, W / 3, H - H / 20), 5,
            kv_model::Islands::keep);
  return fb.build();
}

// The board the fill, scene, Gerber and package benchmarks measure: 160 × 100 mm, four
// layers, 2,000 parts, half of them with their first pad on GND, every part plated
// through, seed 11.
inline BuiltBoard fill_bench_board() {
  GeneratedBoard g;
  g.width_mm = 160;
  g.height_mm = 100;
  g.layers = 4;
  g.parts = 2'000;
  g.gnd_share = 7;
  g.through_share = 4;
  return generated_board(11, g);
}

// Boost.Geometry's own validity test of a kernel polygon (outer ring counter-clockwise,
// holes clockwise, rings open).
inline bool boost_valid(const Polygon& polygon) {
  namespace bg = boost::geometry;
  using BPoint = bg::model::d2::point_xy<double>;
  bg::model::polygon<BPoint, false, false> out;
  for (const Point& p : polygon.outer.points) out.outer().emplace_back(double(p.x), double(p.y));
  for (const auto& hole : polygon.holes) {
    out.inners().emplace_back();
    for (const Point& p : hole.points) out.inners().back().emplace_back(double(p.x), double(p.y));
  }
  std::string reason;
  return bg::is_valid(out, reason);
}

inline Coord required_clearance(const BuiltBoard& b, const BoardZone& zone,
                                std::optional<std::size_t> net) {
  Coord c = std::max(zone.clearance, b.recommended.clearance);
  if (net) {
    if (auto k = b.classes[b.nets[*net].net_class].clearance) c = std::max(c, *k);
    for (const auto& barrier : b.barriers)
      if (barrier.separates(zone.net, *net)) c = std::max(c, barrier.gap);
  }
  return c;
}

// The first fault of the fills, checked with the kernel's exact queries: a piece closer
// than its clearance to other nets' copper, holes, other nets' fills or the board edge,
// inside a keep-out, not simple, or an unjoined piece kept where islands are removed.
inline std::optional<std::string> fill_fault(const BuiltBoard& b,
                                             const std::vector<ZoneFill>& fills) {
  auto edge = board_surround(b.area);
  if (!edge) return "no board edge: " + edge.error();
  for (const ZoneFill& f : fills) {
    const BoardZone& zone = b.zones[f.zone];
    const std::string where = zone.id + " on " + std::string(copper_layer_name(f.layer)) + ": ";
    if (f.net != zone.net) return where + "wrong net";
    if (zone.islands == kv_model::Islands::remove && !f.isolated.empty())
      return where + "isolated pieces kept";
    if (f.copper.polygons.size() != f.pieces.size()) return where + "copper and pieces differ";
    for (const FillPiece& piece : f.pieces) {
      const Polygon& poly = piece.polygons().polygons.front();
      if (!poly.outer.is_simple()) return where + "outer ring not simple";
      if (!boost_valid(poly)) return where + "not valid for Boost.Geometry";
      for (const auto& hole : poly.holes)
        if (!hole.is_simple()) return where + "hole not simple";
      const Stroke body = Stroke::polygon(poly, 0);
      if (polygons_gap_cmp(*edge, body, b.recommended.edge_clearance) == std::strong_ordering::less)
        return where + "reaches the board edge";
      for (const CopperItem& item : b.copper) {
        if (item.layer != f.layer) continue;
        bool obstacle = !item.net || *item.net != zone.net;
        if (!obstacle && item.source.kind == CopperSource::Kind::Pad)
          obstacle = b.pads[item.source.index].zone_connect.value_or(zone.connect) ==
                     kv_model::ZoneConnect::none;
        if (obstacle &&
            polygons_gap_cmp(piece, item.stroke, required_clearance(b, zone, item.net)) ==
                std::strong_ordering::less)
          return where + "too near copper item " + std::to_string(&item - b.copper.data());
      }
      for (const BoardHole& hole : b.holes) {
        if (hole.plated && hole.net == zone.net) continue;
        const Coord c =
            hole.kind == 1 ? b.recommended.pth_hole_clearance : b.recommended.hole_clearance;
        if (polygons_gap_cmp(piece, hole_stroke(hole), c) == std::strong_ordering::less)
          return where + "too near a hole";
      }
      for (const BoardKeepout& k : b.keepouts) {
        if (!k.no_zones || std::find(k.layers.begin(), k.layers.end(), f.layer) == k.layers.end())
          continue;
        auto index = kv_geom::PolygonIndex::build(k.shape.polygons);
        if (index && polygons_gap_cmp(*index, body, 0) != std::strong_ordering::greater)
          return where + "enters a keep-out";
      }
      for (const ZoneFill& other : fills) {
        if (&other == &f || other.layer != f.layer || other.net == f.net) continue;
        Coord c =
            std::max({zone.clearance, b.zones[other.zone].clearance, b.recommended.clearance});
        for (const auto& barrier : b.barriers)
          if (barrier.separates(zone.net, other.net)) c = std::max(c, barrier.gap);
        for (const FillPiece& q : other.pieces)
          if (polygons_gap_cmp(q, body, c) == std::strong_ordering::less)
            return where + "too near the fill of " + b.zones[other.zone].id;
      }
    }
  }
  return std::nullopt;
}

}  // namespace kv_board::fill_testing

// A hand-made model for the placement tests: nets by kind and drawing, parts
// with pins on given sides, all in one group.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kv-schematic/cluster.hpp"

namespace kv_schematic::testing {

using kv_circuit::NetKind;

// One group holding every part; pins stand on the left side, one unit apart,
// unless a side is given.
struct Board {
  SchematicModel m;

  std::size_t net(const std::string& name, NetKind kind, NetDrawing drawn) {
    for (std::size_t i = 0; i < m.nets.size(); ++i)
      if (m.nets[i].name == name) return i;
    ModelNet n;
    n.name = n.label = name;
    n.kind = kind;
    n.drawn = drawn;
    m.nets.push_back(n);
    return m.nets.size() - 1;
  }
  std::size_t sig(const std::string& n) { return net(n, NetKind::signal, NetDrawing::wire); }
  std::size_t pwr(const std::string& n) { return net(n, NetKind::power, NetDrawing::power); }
  std::size_t gnd() { return net("GND", NetKind::ground, NetDrawing::power); }

  std::size_t part(std::string path, std::uint8_t cls,
                   std::vector<std::tuple<std::string, std::optional<std::size_t>, PinSide>> pins,
                   std::optional<std::string> name = std::nullopt) {
    ModelPart p;
    p.path = path;
    p.designator = path;
    p.symbol.kind = cls;
    p.name = std::move(name);
    p.index = m.parts.size();
    std::int32_t y = 0;
    for (auto& [pin, n, side] : pins) {
      InstancePin ip;
      ip.number = std::to_string(p.symbol.pins.size() + 1);
      ip.name = pin;
      ip.side = side;
      ip.x = side == PinSide::left ? -3 : side == PinSide::right ? 3 : y;
      ip.y = side == PinSide::top ? -3 : side == PinSide::bottom ? 3 : y;
      y += 1;
      p.symbol.pins.push_back(ip);
      p.pin_nets.push_back(n);
      p.pin_nc.push_back(false);
      p.stacked_on.push_back(std::nullopt);
    }
    m.parts.push_back(std::move(p));
    return m.parts.size() - 1;
  }
  std::size_t two(std::string path, std::uint8_t cls, std::optional<std::size_t> a,
                  std::optional<std::size_t> b, std::optional<std::string> name = std::nullopt) {
    return part(path, cls, {{"1", a, PinSide::left}, {"2", b, PinSide::right}}, std::move(name));
  }
  // Net members, the one group and the part-to-group index filled in.
  const SchematicModel& finish() {
    for (auto& n : m.nets) n.members.clear();
    for (std::size_t p = 0; p < m.parts.size(); ++p)
      for (std::size_t k = 0; k < m.parts[p].pin_nets.size(); ++k)
        if (m.parts[p].pin_nets[k]) m.nets[*m.parts[p].pin_nets[k]].members.push_back({p, k});
    if (m.groups.empty()) m.groups.push_back({});
    m.groups[0].parts.clear();
    for (std::size_t p = 0; p < m.parts.size(); ++p) m.groups[0].parts.push_back(p);
    m.part_group.assign(m.parts.size(), 0);
    return m;
  }
  PlacementState state() { return new_placement_state(finish(), 0, false); }
};

// U1 with XIN and XOUT on its left side two units apart, a two-pin crystal
// between them and a load capacitor from each to ground; with `series` a
// resistor stands between XOUT and the crystal.
struct CrystalBoard {
  Board b;
  std::size_t u = 0, y = 0, c1 = 0, c2 = 0, r = 0;
  std::size_t xin = 0, xout = 0, xo = 0, g = 0;
  explicit CrystalBoard(bool series = false, std::int32_t pin_gap = 2) {
    xin = b.sig("XIN");
    xout = b.sig("XOUT");
    g = b.gnd();
    xo = series ? b.sig("XO") : xout;
    std::vector<std::tuple<std::string, std::optional<std::size_t>, PinSide>> pins{
        {"XIN", xin, PinSide::left}};
    for (std::int32_t k = 1; k < pin_gap; ++k) pins.push_back({"NC" + std::to_string(k), std::nullopt, PinSide::right});
    pins.push_back({"XOUT", xout, PinSide::left});
    u = b.part("U1", SymbolClass::generic, pins);
    // A body between the pins, each pin two units long, its number on it.
    SymbolInstance& hub = b.m.parts[u].symbol;
    hub.min = {-1, -1};
    hub.max = {1, double(pin_gap) + 1};
    for (InstancePin& ip : hub.pins) ip.length = 2;
    y = in_line(b.two("Y1", SymbolClass::crystal, xin, xo));
    c1 = in_line(b.two("C1", SymbolClass::capacitor, xin, g));
    c2 = in_line(b.two("C2", SymbolClass::capacitor, xo, g));
    if (series) r = in_line(b.two("R1", SymbolClass::resistor, xout, xo));
  }
  std::size_t in_line(std::size_t p) {
    b.m.parts[p].symbol.pins[1].y = 0;
    return p;
  }
  PlacementState start() {
    PlacementState st = b.state();
    assign_membership(st);
    return st;
  }
};

// An unturned, unmirrored placement at a grid point.
inline SymbolPlacement at(std::int32_t x, std::int32_t y) {
  SymbolPlacement p;
  p.x = x;
  p.y = y;
  return p;
}

}  // namespace kv_schematic::testing

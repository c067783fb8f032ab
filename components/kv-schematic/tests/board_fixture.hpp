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

}  // namespace kv_schematic::testing

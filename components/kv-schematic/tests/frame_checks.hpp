// Checks of a placed and wired frame that compute every pin's point with their
// own transform: the drawing connects exactly the pins the netlist connects,
// wires keep out of bodies and other nets' pins, and wires of two nets meet
// only where both run straight across each other.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kv-schematic/model.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/records.hpp"
#include "kv-schematic/route.hpp"

namespace kv_schematic::testing {

struct CheckPoint {
  std::int64_t x = 0, y = 0;
  friend auto operator<=>(const CheckPoint&, const CheckPoint&) = default;
};

// Turned (x, y) -> (y, -x) per quarter turn, then mirrored, then moved.
inline std::pair<double, double> own_transform_exact(double x, double y, const SymbolPlacement& q) {
  for (unsigned t = 0; t < q.turns % 4u; ++t) {
    const double nx = y;
    y = -x;
    x = nx;
  }
  if (q.mirrored) x = -x;
  return {x + q.x, y + q.y};
}
inline CheckPoint own_transform(double x, double y, const SymbolPlacement& q) {
  const auto [px, py] = own_transform_exact(x, y, q);
  return {std::int64_t(std::llround(px)), std::int64_t(std::llround(py))};
}

struct FrameFaults {
  std::vector<std::string> connectivity;  // "net: what"
  std::vector<std::string> geometry;
};

inline FrameFaults check_frame(const SchematicModel& m, const PlacedFrame& f) {
  FrameFaults out;
  // Items: wires, then pins, then labels.
  std::vector<std::size_t> parent;
  auto find = [&](std::size_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  auto join = [&](std::size_t a, std::size_t b) { parent[find(a)] = find(b); };
  struct Pin {
    PinRef ref;
    CheckPoint at;
    std::optional<std::size_t> net;
  };
  std::vector<Pin> pins;
  for (const auto& [p, q] : f.placements) {
    const ModelPart& part = m.parts[p];
    for (std::size_t k = 0; k < part.symbol.pins.size(); ++k) {
      const InstancePin& ip = part.symbol.pins[k];
      pins.push_back({{p, k},
                      own_transform(ip.x, ip.y, q),
                      k < part.pin_nets.size() ? part.pin_nets[k] : std::nullopt});
    }
  }
  const std::size_t nw = f.wires.size(), np = pins.size(), nl = f.labels.size();
  parent.resize(nw + np + nl);
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;

  // Per point: the items with a connection point there, and the wires that
  // only pass through.
  std::map<CheckPoint, std::vector<std::size_t>> ends;
  std::map<CheckPoint, std::vector<std::pair<std::size_t, bool>>> through;  // (wire, vertical)
  for (std::size_t w = 0; w < nw; ++w) {
    const auto& pts = f.wires[w].points;
    for (std::size_t k = 0; k < pts.size(); ++k) ends[{pts[k].x, pts[k].y}].push_back(w);
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
      const GridXY a = pts[k], b = pts[k + 1];
      if (a.x != b.x && a.y != b.y) {
        out.geometry.push_back("wire " + std::to_string(w) + " runs diagonally");
        continue;
      }
      const bool vertical = a.x == b.x;
      const std::int64_t n = std::abs(std::int64_t(b.x) - a.x) + std::abs(std::int64_t(b.y) - a.y);
      for (std::int64_t s = 1; s < n; ++s) {
        const CheckPoint p{a.x + (b.x > a.x) * s - (b.x < a.x) * s,
                           a.y + (b.y > a.y) * s - (b.y < a.y) * s};
        through[p].push_back({w, vertical});
      }
    }
  }
  for (std::size_t i = 0; i < np; ++i) ends[pins[i].at].push_back(nw + i);
  for (std::size_t i = 0; i < nl; ++i)
    ends[{f.labels[i].at.x, f.labels[i].at.y}].push_back(nw + np + i);
  std::set<CheckPoint> dots;
  for (const FrameJunction& j : f.junctions) dots.insert({j.x, j.y});
  for (const auto& [p, items] : ends) {
    for (std::size_t i = 1; i < items.size(); ++i) join(items[0], items[i]);
    if (const auto t = through.find(p); t != through.end())
      for (const auto& [w, v] : t->second) join(items[0], w);
  }
  for (const auto& [p, ws] : through) {
    if (!dots.count(p)) continue;
    for (std::size_t i = 1; i < ws.size(); ++i) join(ws[0].first, ws[i].first);
  }
  std::map<std::string, std::size_t> by_text;
  for (std::size_t i = 0; i < nl; ++i) {
    const std::string& text = m.nets[f.labels[i].net].label;
    const auto [it, fresh] = by_text.emplace(text, nw + np + i);
    if (!fresh) join(it->second, nw + np + i);
  }

  // Pins of a net together, pins of two nets apart.
  std::map<std::size_t, std::size_t> root_net;
  std::map<std::size_t, std::size_t> net_root;
  for (std::size_t i = 0; i < np; ++i) {
    const Pin& pin = pins[i];
    const ModelPart& part = m.parts[pin.ref.part];
    if (!pin.net || part.pin_nc[pin.ref.pin] || part.stacked_on[pin.ref.pin]) continue;
    const std::size_t r = find(nw + i);
    const std::string name = m.nets[*pin.net].name;
    if (const auto it = root_net.find(r); it != root_net.end() && it->second != *pin.net)
      out.connectivity.push_back(name + " meets " + m.nets[it->second].name + " at " +
                                 part.designator + "." + std::to_string(pin.ref.pin));
    root_net.emplace(r, *pin.net);
    if (const auto it = net_root.find(*pin.net); it != net_root.end() && find(it->second) != r)
      out.connectivity.push_back(name + " apart at " + part.designator + "." +
                                 std::to_string(pin.ref.pin));
    net_root.emplace(*pin.net, nw + i);
  }

  // No wire inside a body or on another net's pin; nets cross only cleanly.
  std::map<CheckPoint, std::vector<std::size_t>> wire_points;  // point -> wires
  for (std::size_t w = 0; w < nw; ++w) {
    for (const GridXY& p : unit_steps(f.wires[w].points)) wire_points[{p.x, p.y}].push_back(w);
  }
  for (const auto& [p, q] : f.placements) {
    const SymbolInstance& s = m.parts[p].symbol;
    const auto a = own_transform_exact(s.min.x, s.min.y, q);
    const auto b = own_transform_exact(s.max.x, s.max.y, q);
    const double x0 = std::min(a.first, b.first) + 1e-6, x1 = std::max(a.first, b.first) - 1e-6;
    const double y0 = std::min(a.second, b.second) + 1e-6, y1 = std::max(a.second, b.second) - 1e-6;
    for (const auto& [pt, ws] : wire_points) {
      const double px = double(pt.x), py = double(pt.y);
      if (px > x0 && px < x1 && py > y0 && py < y1)
        out.geometry.push_back("a wire of " + m.nets[f.wires[ws[0]].net].name + " enters " +
                               m.parts[p].designator);
    }
  }
  for (const Pin& pin : pins) {
    const ModelPart& part = m.parts[pin.ref.part];
    if (part.stacked_on[pin.ref.pin]) continue;
    const auto it = wire_points.find(pin.at);
    if (it == wire_points.end()) continue;
    for (std::size_t w : it->second)
      if (!pin.net || *pin.net != f.wires[w].net)
        out.geometry.push_back("a wire of " + m.nets[f.wires[w].net].name + " meets " +
                               part.designator + "." + std::to_string(pin.ref.pin));
  }
  for (const auto& [pt, ws] : wire_points) {
    for (std::size_t i = 0; i < ws.size(); ++i)
      for (std::size_t j = i + 1; j < ws.size(); ++j) {
        const std::size_t a = ws[i], b = ws[j];
        if (f.wires[a].net == f.wires[b].net) continue;
        bool clean = false;
        if (const auto t = through.find(pt); t != through.end()) {
          std::optional<bool> va, vb;
          for (const auto& [w, v] : t->second) {
            if (w == a) va = v;
            if (w == b) vb = v;
          }
          const bool end_a = std::count(ends[pt].begin(), ends[pt].end(), a) > 0;
          const bool end_b = std::count(ends[pt].begin(), ends[pt].end(), b) > 0;
          clean = va && vb && *va != *vb && !end_a && !end_b;
        }
        if (!clean)
          out.geometry.push_back(m.nets[f.wires[a].net].name + " and " +
                                 m.nets[f.wires[b].net].name + " meet at " + std::to_string(pt.x) +
                                 "," + std::to_string(pt.y));
      }
  }
  return out;
}

}  // namespace kv_schematic::testing

// An independent check of a generated schematic against its circuit. It reads
// only the document records and the circuit, calls nothing of the generator,
// and does its own geometry in whole micrometres:
//
// - points coincide when their micrometre integers are equal, on one sheet;
// - a wire end joins what lies at its point, and one on another wire's
//   interior joins that wire (a T); crossing interiors never join unless a
//   junction stands there; a junction joins everything through its point;
// - a pin joins what lies on its point; labels join everything at their
//   point, and all labels of one text join across the document.
//
// Each fault is one line: "<check>: <what>".
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-schematic/document.hpp"

namespace kv_schematic::testing {

struct CheckReport {
  std::vector<std::string> faults;
  std::size_t overlaps = 0;  // symbol pairs overlapping
  bool ok() const { return faults.empty(); }
  std::string text() const {
    std::string s;
    for (const std::string& f : faults) s += f + "\n";
    return s;
  }
};

namespace check_detail {

using Key = std::tuple<std::uint32_t, std::int64_t, std::int64_t>;  // sheet, x, y in um

inline std::int64_t um(double v) { return std::llround(v * 1000.0); }
inline Key key(std::uint32_t sheet, const MmPoint& p) { return {sheet, um(p.x), um(p.y)}; }

struct Sets {
  std::vector<std::size_t> parent;
  explicit Sets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

inline std::string pt(const MmPoint& p) {
  std::ostringstream os;
  os << p.x << "," << p.y;
  return os.str();
}

inline bool finite(const MmPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool finite(const SchematicRect& r) { return finite(r.min) && finite(r.max); }

// The grid points strictly inside an axis-parallel segment, in micrometres;
// nothing for a slanted one.
inline std::vector<std::pair<std::int64_t, std::int64_t>> interior(const MmPoint& a,
                                                                     const MmPoint& b) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  const std::int64_t ax = um(a.x), ay = um(a.y), bx = um(b.x), by = um(b.y);
  if (ax == bx) {
    const std::int64_t lo = std::min(ay, by), hi = std::max(ay, by);
    for (std::int64_t y = lo + 1270; y < hi; y += 1270) out.emplace_back(ax, y);
  } else if (ay == by) {
    const std::int64_t lo = std::min(ax, bx), hi = std::max(ax, bx);
    for (std::int64_t x = lo + 1270; x < hi; x += 1270) out.emplace_back(x, ay);
  }
  return out;
}

// Boxes in micrometres; `open` boxes must overlap by more than nothing.
struct Box {
  std::int64_t x0, y0, x1, y1;
};
inline Box seg_box(const MmPoint& a, const MmPoint& b) {
  return {std::min(um(a.x), um(b.x)), std::min(um(a.y), um(b.y)), std::max(um(a.x), um(b.x)),
          std::max(um(a.y), um(b.y))};
}
inline bool strictly_meets(const Box& seg, const Box& area) {
  return seg.x0 < area.x1 && seg.x1 > area.x0 && seg.y0 < area.y1 && seg.y1 > area.y0;
}
// For axis-parallel segments: the closed intersection, when there is one.
inline std::optional<Box> closed_cut(const Box& a, const Box& b) {
  const Box c{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
              std::min(a.y1, b.y1)};
  if (c.x0 > c.x1 || c.y0 > c.y1) return std::nullopt;
  return c;
}

inline bool on_grid(double v, double origin) {
  const double steps = (v - origin) / 1.27;
  return std::fabs(steps - std::round(steps)) * 1.27 <= 0.0005;
}

}  // namespace check_detail

inline CheckReport check_schematic(const GeneratedSchematic& doc,
                                   const kv_circuit::Circuit& circuit) {
  using namespace check_detail;
  CheckReport r;
  auto fail = [&](const std::string& what) { r.faults.push_back(what); };

  // ---- well-formed ----
  std::map<std::uint32_t, const SchematicSheet*> sheets;
  for (const SchematicSheet& s : doc.sheets) sheets[s.number] = &s;
  std::set<std::string> ids;
  auto id = [&](const std::string& i) {
    if (!ids.insert(i).second) fail("ids: repeated " + i);
  };
  auto sheet_ok = [&](std::uint32_t n, const std::string& who) {
    if (!sheets.contains(n)) fail("sheets: " + who + " on missing sheet " + std::to_string(n));
  };
  auto fin = [&](bool ok, const std::string& who) {
    if (!ok) fail("finite: " + who);
  };
  for (const SchematicSheet& s : doc.sheets) {
    id(s.id);
    fin(finite(s.origin) && finite(s.size) && finite(s.border), s.id);
  }
  std::map<std::string, const SchematicFrame*> frames;
  for (const SchematicFrame& f : doc.frames) {
    id(f.id);
    sheet_ok(f.sheet, f.id);
    fin(finite(f.bounds) && finite(f.origin), f.id);
    frames[f.id] = &f;
  }
  for (const SchematicSymbol& s : doc.symbols) {
    id(s.id);
    sheet_ok(s.sheet, s.id);
    fin(finite(s.at) && finite(s.bounds) && finite(s.body), s.id);
    for (const SchematicPin& p : s.pins) {
      id(p.id);
      fin(finite(p.at) && finite(p.end), p.id);
    }
  }
  for (const SchematicWire& w : doc.wires) {
    id(w.id);
    sheet_ok(w.sheet, w.id);
    if (w.points.size() < 2) fail("wires: " + w.id + " has fewer than two points");
    for (const MmPoint& p : w.points) fin(finite(p), w.id);
  }
  for (const SchematicJunction& j : doc.junctions) {
    id(j.id);
    sheet_ok(j.sheet, j.id);
    fin(finite(j.at), j.id);
  }
  for (const SchematicLabel& l : doc.labels) {
    id(l.id);
    sheet_ok(l.sheet, l.id);
    fin(finite(l.at) && finite(l.bounds), l.id);
  }
  for (const NoConnectMark& n : doc.no_connects) {
    id(n.id);
    sheet_ok(n.sheet, n.id);
    fin(finite(n.at), n.id);
  }
  for (const SchematicBus& b : doc.buses) {
    id(b.id);
    sheet_ok(b.sheet, b.id);
  }
  if (!r.faults.empty()) return r;  // the geometry below trusts sheets and numbers

  // ---- on the grid and on the sheet ----
  std::set<std::string> beyond;  // frames a note says reach past their sheet
  for (const SchematicNote& n : doc.notes) {
    if (n.text.find("reaches beyond sheet") != std::string::npos)
      for (const std::string& i : n.items) beyond.insert(i);
  }
  auto grid = [&](std::uint32_t sheet, const MmPoint& p, const std::string& who) {
    const SchematicSheet& s = *sheets.at(sheet);
    if (!on_grid(p.x, s.origin.x) || !on_grid(p.y, s.origin.y))
      fail("grid: " + who + " at " + pt(p));
  };
  // Every frame past its sheet's edge is a fault: "edge:" when the document
  // notes it, "sheet:" when it does not. What lies inside a noted frame is
  // covered by that frame's own line.
  auto inside = [&](std::uint32_t sheet, const SchematicRect& b, bool excusable,
                    const std::string& who) {
    for (const std::string& f : beyond) {
      if (!excusable) break;
      const auto it = frames.find(f);
      if (it == frames.end() || it->second->sheet != sheet) continue;
      const SchematicRect& fb = it->second->bounds;
      if (b.min.x >= fb.min.x && b.min.y >= fb.min.y && b.max.x <= fb.max.x && b.max.y <= fb.max.y)
        return;
    }
    const SchematicSheet& s = *sheets.at(sheet);
    const double e = 0.001;
    if (b.min.x < s.origin.x - e || b.min.y < s.origin.y - e ||
        b.max.x > s.origin.x + s.size.x + e || b.max.y > s.origin.y + s.size.y + e)
      fail((beyond.contains(who) ? "edge: " : "sheet: ") + who + " leaves sheet " +
           std::to_string(sheet));
  };
  for (const SchematicFrame& f : doc.frames) inside(f.sheet, f.bounds, false, f.id);
  for (const SchematicSymbol& s : doc.symbols) {
    MmPoint at = s.at;
    const auto f = frames.find(s.frame);
    if (f == frames.end()) {
      fail("well-formed: " + s.id + " in missing frame " + s.frame);
    } else if (f->second->kind == FrameKind::block) {
      at = {at.x + f->second->origin.x, at.y + f->second->origin.y};
    }
    grid(s.sheet, at, s.id);
    inside(s.sheet, s.bounds, true, s.id);
    for (const SchematicPin& p : s.pins) grid(s.sheet, p.at, p.id);
  }
  for (const SchematicWire& w : doc.wires) {
    for (const MmPoint& p : w.points) {
      grid(w.sheet, p, w.id);
      inside(w.sheet, {p, p}, true, w.id);
    }
  }
  for (const SchematicJunction& j : doc.junctions) {
    grid(j.sheet, j.at, j.id);
    inside(j.sheet, {j.at, j.at}, true, j.id);
  }
  for (const SchematicLabel& l : doc.labels) {
    grid(l.sheet, l.at, l.id);
    inside(l.sheet, l.bounds, true, l.id);
  }
  for (const NoConnectMark& n : doc.no_connects) grid(n.sheet, n.at, n.id);

  // ---- symbols apart ----
  for (std::size_t a = 0; a < doc.symbols.size(); ++a) {
    for (std::size_t b = a + 1; b < doc.symbols.size(); ++b) {
      const SchematicSymbol &s = doc.symbols[a], &t = doc.symbols[b];
      if (s.sheet != t.sheet) continue;
      const double ox = std::min(s.bounds.max.x, t.bounds.max.x) -
                        std::max(s.bounds.min.x, t.bounds.min.x);
      const double oy = std::min(s.bounds.max.y, t.bounds.max.y) -
                        std::max(s.bounds.min.y, t.bounds.min.y);
      if (ox > 0.01 && oy > 0.01) {
        ++r.overlaps;
        fail("symbols: " + s.id + " overlaps " + t.id);
      }
    }
  }

  // ---- the nodes and what lies where ----
  struct PinNode {
    const SchematicPin* pin;
    const SchematicSymbol* symbol;
  };
  std::vector<PinNode> pins;
  for (const SchematicSymbol& s : doc.symbols)
    for (const SchematicPin& p : s.pins) pins.push_back({&p, &s});
  const std::size_t P = pins.size(), L = doc.labels.size(), J = doc.junctions.size(),
                    W = doc.wires.size();
  const std::size_t label0 = P, junction0 = P + L, wire0 = P + L + J;
  Sets sets(P + L + J + W);
  std::map<Key, std::vector<std::size_t>> pins_at, labels_at, junctions_at, ends_at;
  std::map<Key, std::vector<std::size_t>> through;  // wires whose interior passes the point
  for (std::size_t i = 0; i < P; ++i) pins_at[key(pins[i].symbol->sheet, pins[i].pin->at)].push_back(i);
  for (std::size_t i = 0; i < L; ++i) labels_at[key(doc.labels[i].sheet, doc.labels[i].at)].push_back(i);
  for (std::size_t i = 0; i < J; ++i)
    junctions_at[key(doc.junctions[i].sheet, doc.junctions[i].at)].push_back(i);
  for (std::size_t i = 0; i < W; ++i) {
    const SchematicWire& w = doc.wires[i];
    if (w.points.empty()) continue;
    ends_at[key(w.sheet, w.points.front())].push_back(i);
    ends_at[key(w.sheet, w.points.back())].push_back(i);
    for (std::size_t k = 0; k + 1 < w.points.size(); ++k) {
      const MmPoint &a = w.points[k], &b = w.points[k + 1];
      if (um(a.x) != um(b.x) && um(a.y) != um(b.y)) fail("wires: " + w.id + " runs slanted");
      for (const auto& [x, y] : interior(a, b)) through[{w.sheet, x, y}].push_back(i);
      // An inner corner is interior too: arms on both sides.
      if (k > 0) through[key(w.sheet, a)].push_back(i);
    }
  }
  // Everything at one point joins, but two interiors only through a junction.
  std::set<Key> points;
  for (const auto* m : {&pins_at, &labels_at, &junctions_at, &ends_at})
    for (const auto& [k, v] : *m) points.insert(k);
  auto list = [](const std::map<Key, std::vector<std::size_t>>& m, const Key& k) {
    const auto it = m.find(k);
    return it == m.end() ? std::vector<std::size_t>{} : it->second;
  };
  for (const Key& k : points) {
    std::vector<std::size_t> here;
    for (std::size_t i : list(pins_at, k)) here.push_back(i);
    for (std::size_t i : list(labels_at, k)) here.push_back(label0 + i);
    for (std::size_t i : list(junctions_at, k)) here.push_back(junction0 + i);
    for (std::size_t i : list(ends_at, k)) here.push_back(wire0 + i);
    const auto thru = list(through, k);
    if (!here.empty())
      for (std::size_t i : thru) here.push_back(wire0 + i);
    for (std::size_t i = 1; i < here.size(); ++i) sets.join(here[0], here[i]);
  }
  // Labels of one text join across the document.
  std::map<std::string, std::size_t> first_label;
  for (std::size_t i = 0; i < L; ++i) {
    const auto [it, fresh] = first_label.emplace(doc.labels[i].text, i);
    if (!fresh) sets.join(label0 + it->second, label0 + i);
  }

  // ---- connectivity ----
  std::map<std::string, const kv_circuit::ComponentPin*> circuit_pins;
  for (const kv_circuit::Component& c : circuit.components)
    for (const kv_circuit::ComponentPin& p : c.pins) circuit_pins[c.path + "#" + p.number] = &p;
  std::map<std::string, std::size_t> pin_index;
  for (std::size_t i = 0; i < P; ++i) pin_index[pins[i].pin->id] = i;
  std::map<std::size_t, std::string> net_of_root;  // a component's net, from its first pin
  std::vector<std::size_t> size(P + L + J + W, 0);
  for (std::size_t i = 0; i < P + L + J + W; ++i) ++size[sets.find(i)];
  for (std::size_t i = 0; i < P; ++i) {
    const SchematicPin& p = *pins[i].pin;
    const auto c = circuit_pins.find(p.id);
    const std::optional<std::string>& net = c == circuit_pins.end() ? std::nullopt : c->second->net;
    if (c != circuit_pins.end() && p.net != net) fail("connectivity: " + p.id + " on the wrong net");
    if (!p.net) {
      // A pin stacked on the point of another pin of its own symbol is drawn
      // as that stack: it shares whatever the stack joins.
      bool stacked = false;
      for (std::size_t k : list(pins_at, key(pins[i].symbol->sheet, p.at)))
        stacked = stacked || (k != i && pins[k].symbol == pins[i].symbol);
      if (!stacked && size[sets.find(i)] > 1)
        fail("connectivity: " + p.id + " on no net touches something");
      continue;
    }
    const std::size_t root = sets.find(i);
    const auto [it, fresh] = net_of_root.emplace(root, *p.net);
    if (!fresh && it->second != *p.net)
      fail("connectivity: " + p.id + " of " + *p.net + " joins " + it->second);
  }
  for (std::size_t i = 0; i < L; ++i) {
    const auto it = net_of_root.find(sets.find(label0 + i));
    if (it != net_of_root.end() && it->second != doc.labels[i].net)
      fail("connectivity: " + doc.labels[i].id + " joins " + it->second);
  }
  for (const kv_circuit::Net& n : circuit.nets) {
    std::optional<std::size_t> root;
    for (const kv_circuit::Component& c : circuit.components) {
      for (const kv_circuit::ComponentPin& p : c.pins) {
        if (p.net != n.name) continue;
        const auto it = pin_index.find(c.path + "#" + p.number);
        if (it == pin_index.end()) {
          fail("connectivity: " + c.path + "#" + p.number + " of " + n.name + " not drawn");
          continue;
        }
        const std::size_t here = sets.find(it->second);
        if (!root) {
          root = here;
        } else if (*root != here) {
          fail("connectivity: " + n.name + " falls apart at " + c.path + "#" + p.number);
        }
      }
    }
  }
  std::set<std::string> marked;
  for (const NoConnectMark& m : doc.no_connects) marked.insert(m.pin);
  for (std::size_t i = 0; i < P; ++i) {
    const SchematicPin& p = *pins[i].pin;
    if (!p.nc) continue;
    if (!marked.contains(p.id)) fail("connectivity: " + p.id + " has no cross");
  }

  // ---- wires against symbols, pins, dangling ends, junctions ----
  for (const SchematicWire& w : doc.wires) {
    for (std::size_t k = 0; k + 1 < w.points.size(); ++k) {
      const Box seg = seg_box(w.points[k], w.points[k + 1]);
      for (const SchematicSymbol& s : doc.symbols) {
        if (s.sheet != w.sheet) continue;
        const Box body{um(s.body.min.x + 0.01), um(s.body.min.y + 0.01), um(s.body.max.x - 0.01),
                       um(s.body.max.y - 0.01)};
        if (body.x0 < body.x1 && body.y0 < body.y1 && strictly_meets(seg, body))
          fail("wires: " + w.id + " crosses the body of " + s.id);
        for (const SchematicPin& p : s.pins) {
          const auto cut = closed_cut(seg, seg_box(p.at, p.end));
          if (!cut) continue;
          const bool at_own_point =
              cut->x0 == cut->x1 && cut->y0 == cut->y1 && cut->x0 == um(p.at.x) && cut->y0 == um(p.at.y);
          if (!at_own_point) fail("wires: " + w.id + " meets the pin line of " + p.id);
        }
      }
    }
    if (w.points.size() < 2) continue;
    for (const MmPoint& e : {w.points.front(), w.points.back()}) {
      const Key k = key(w.sheet, e);
      bool held = !list(pins_at, k).empty() || !list(labels_at, k).empty() ||
                  !list(junctions_at, k).empty();
      for (std::size_t o : list(ends_at, k)) held = held || (&doc.wires[o] != &w && doc.wires[o].net == w.net);
      for (std::size_t o : list(through, k)) held = held || doc.wires[o].net == w.net;
      // A closed loop or a wire meeting its own far end counts as held too.
      if (!held && w.points.front() == w.points.back()) held = true;
      if (!held) fail("dangling: " + w.id + " ends at " + pt(e));
    }
  }
  for (const auto& [k, wires] : through) {
    for (std::size_t i : list(pins_at, k))
      fail("wires: " + doc.wires[wires[0]].id + " runs over " + pins[i].pin->id +
           " without ending there");
  }
  // Arms per net and point: an end 1, an interior 2, a pin or label 1.
  std::map<std::pair<Key, std::string>, int> arms;
  std::set<std::pair<Key, std::string>> tees;
  for (const auto& [k, v] : ends_at)
    for (std::size_t i : v) arms[{k, doc.wires[i].net}] += 1;
  for (const auto& [k, v] : through)
    for (std::size_t i : v) {
      arms[{k, doc.wires[i].net}] += 2;
      for (std::size_t e : list(ends_at, k))
        if (doc.wires[e].net == doc.wires[i].net && e != i) tees.insert({k, doc.wires[i].net});
    }
  for (const auto& [k, v] : pins_at)
    for (std::size_t i : v)
      if (pins[i].pin->net) arms[{k, *pins[i].pin->net}] += 1;
  for (const auto& [k, v] : labels_at)
    for (std::size_t i : v) arms[{k, doc.labels[i].net}] += 1;
  std::set<std::pair<Key, std::string>> dotted;
  for (const SchematicJunction& j : doc.junctions) {
    const auto k = std::pair(key(j.sheet, j.at), j.net);
    dotted.insert(k);
    if (arms[k] < 3) fail("junctions: " + j.id + " where fewer than three arms meet");
  }
  for (const auto& t : tees) {
    if (!dotted.contains(t))
      fail("junctions: a T of " + t.second + " without a dot at " +
           std::to_string(std::get<1>(t.first)) + "," + std::to_string(std::get<2>(t.first)) + " um");
  }
  return r;
}

}  // namespace kv_schematic::testing

#include "kv-schematic/cluster.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/order.hpp"
#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

using kv_circuit::NetKind;

// ---- state ----

const ModelPart& PlacementState::part(std::size_t i) const {
  if (i >= model->parts.size()) fault("part index");
  return model->parts[i];
}

const ModelNet& PlacementState::net(std::size_t i) const {
  if (i >= model->nets.size()) fault("net index");
  return model->nets[i];
}

bool PlacementState::in(std::size_t p) const {
  if (p >= in_group.size()) fault("part index");
  return in_group[p];
}

std::optional<std::size_t> PlacementState::pin_net(std::size_t p, std::size_t pin) const {
  const ModelPart& mp = part(p);
  if (pin >= mp.pin_nets.size()) fault("pin index");
  return mp.pin_nets[pin];
}

const HostPin& PlacementState::host(std::size_t satellite) const {
  const auto it = host_of.find(satellite);
  if (it == host_of.end()) fault("no entry found for key");
  return it->second;
}

const Orientation& PlacementState::orientation(std::size_t p) const {
  const auto it = orientations.find(p);
  if (it == orientations.end()) fault("no entry found for key");
  return it->second;
}

PlacementState new_placement_state(const SchematicModel& model, std::size_t group,
                                   bool replacing) {
  if (group >= model.groups.size()) fault("group index");
  PlacementState st;
  st.model = &model;
  st.group = group;
  st.members = model.groups[group].parts;
  st.in_group.assign(model.parts.size(), false);
  for (std::size_t p : st.members) {
    if (p >= model.parts.size()) fault("part index");
    st.in_group[p] = true;
  }
  st.replacing = replacing;
  return st;
}

void check_placement_state(const PlacementState& st) {
  if (st.in_group.size() != st.model->parts.size()) fault("group flags");
  for (std::size_t c : st.central) {
    if (!st.in(c)) fault("central part outside the group");
    if (st.host_of.count(c)) fault("central part hangs on a host");
  }
  for (const auto& [s, h] : st.host_of) {
    if (!st.in(s)) fault("satellite outside the group");
    // A walk longer than the number of satellites has met one twice.
    std::size_t at = s, steps = 0;
    for (;;) {
      const auto it = st.host_of.find(at);
      if (it == st.host_of.end()) break;
      at = it->second.host;
      if (at == s || ++steps > st.host_of.size()) fault("a cycle");
    }
  }
  for (const auto& [p, _] : st.layout.positions)
    if (!st.in(p)) fault("placed part outside the group");
  for (const auto& [p, _] : st.outlines)
    if (!st.in(p)) fault("outlined part outside the group");
}

GridXY side_point(PinSide s, std::int32_t a, PinSide t, std::int32_t b) noexcept {
  const GridPoint u = side_vector(s), v = side_vector(t);
  // Wrapping: the products of two 32-bit values stay defined.
  const auto wrap = [](std::int64_t x) { return std::int32_t(std::uint32_t(std::uint64_t(x))); };
  return {wrap(std::int64_t(a) * std::int64_t(u.x) + std::int64_t(b) * std::int64_t(v.x)),
          wrap(std::int64_t(a) * std::int64_t(u.y) + std::int64_t(b) * std::int64_t(v.y))};
}

// ---- small queries ----

std::vector<std::size_t> central_parts(const SchematicModel& model,
                                       const std::vector<std::size_t>& members) {
  std::vector<std::size_t> out;
  for (std::size_t p : members) {
    if (p >= model.parts.size()) fault("part index");
    if (is_central(model.parts[p].symbol.kind)) out.push_back(p);
  }
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
      cur.push_back(c);
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::vector<std::size_t> other_pin_nets(const ModelPart& part, std::size_t pin) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < part.pin_nets.size(); ++i)
    if (i != pin && part.pin_nets[i]) out.push_back(*part.pin_nets[i]);
  return out;
}

std::vector<PinRef> net_members_in_group(const PlacementState& st, std::size_t net) {
  std::vector<PinRef> out;
  for (const PinRef& m : st.net(net).members)
    if (st.in(m.part)) out.push_back(m);
  return out;
}

std::vector<std::size_t> pins_on_side(const ModelPart& part, Orientation o, PinSide side) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < part.symbol.pins.size(); ++i) {
    if (i < part.stacked_on.size() && part.stacked_on[i]) continue;
    if (pin_side(part.symbol, o, i) == side) out.push_back(i);
  }
  order_pins_along_side(out, part.symbol, o, side);
  return out;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string_view last_segment(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool wired_signal(const ModelNet& n) {
  return n.kind == NetKind::signal && n.drawn == NetDrawing::wire;
}

// The design's own orientation: with a turn, without one, or none.
std::optional<Orientation> asked_orientation(const ModelPart& p) {
  if (p.rotate_given == 1) return Orientation{p.mirror, std::uint8_t(p.turns % 4)};
  if (p.rotate_given == 0) return Orientation{p.mirror, 0};
  return std::nullopt;
}

bool contains(const std::vector<std::size_t>& list, std::size_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

Orientation preferred_orientation(const SchematicModel& model, std::size_t group,
                                  std::size_t part) {
  if (part >= model.parts.size()) fault("part index");
  const ModelPart& p = model.parts[part];
  if (p.symbol.kind < 4 || p.symbol.pins.size() != 2) return {};
  if (p.pin_nets.size() < 2) fault("pin index");
  const auto net_of = [&](std::size_t i) -> const ModelNet* {
    if (!p.pin_nets[i]) return nullptr;
    if (*p.pin_nets[i] >= model.nets.size()) fault("net index");
    return &model.nets[*p.pin_nets[i]];
  };
  const auto leaving_signal = [&](std::size_t i) {
    const ModelNet* n = net_of(i);
    return n && n->kind == NetKind::signal && net_leaves_group(model, *p.pin_nets[i], group);
  };
  const auto of_kind = [&](std::size_t i, NetKind k) {
    const ModelNet* n = net_of(i);
    return n && n->kind == k;
  };
  std::optional<std::pair<std::size_t, PinSide>> want;
  if (leaving_signal(0))
    want = {0, PinSide::left};
  else if (leaving_signal(1))
    want = {1, PinSide::left};
  else if (of_kind(0, NetKind::power))
    want = {0, PinSide::top};
  else if (of_kind(1, NetKind::power))
    want = {1, PinSide::top};
  else if (of_kind(0, NetKind::ground))
    want = {0, PinSide::bottom};
  else if (of_kind(1, NetKind::ground))
    want = {1, PinSide::bottom};
  else if (of_kind(0, NetKind::signal) || of_kind(1, NetKind::signal))
    want = {0, PinSide::left};
  if (!want) return {};
  return orientation_for_side(p.symbol, want->first, want->second);
}

std::vector<std::pair<std::size_t, std::size_t>> pin_pairs(const PlacementState& st, std::size_t a,
                                                           std::size_t b) {
  const ModelPart& pa = st.part(a);
  const ModelPart& pb = st.part(b);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < pa.pin_nets.size(); ++i) {
    if (!pa.pin_nets[i]) continue;
    const std::size_t n = *pa.pin_nets[i];
    if (!wired_signal(st.net(n))) continue;
    for (std::size_t j = 0; j < pb.pin_nets.size(); ++j) {
      if (!pb.pin_nets[j]) continue;
      const std::size_t m = *pb.pin_nets[j];
      if (!wired_signal(st.net(m))) continue;
      if (m == n) {
        out.push_back({i, j});
        continue;
      }
      for (const PinRef& x : st.net(n).members) {
        if (x.part == a || x.part == b || !st.in(x.part)) continue;
        const ModelPart& px = st.part(x.part);
        if (px.symbol.kind < 4) continue;
        bool reaches = false;
        for (std::size_t k = 0; k < px.pin_nets.size() && !reaches; ++k)
          reaches = k != x.pin && px.pin_nets[k] == m;
        if (reaches) {
          out.push_back({i, j});
          break;
        }
      }
    }
  }
  return out;
}

void attach_along_nets(PlacementState& st, std::vector<PinRef> queue_in) {
  std::deque<PinRef> queue(queue_in.begin(), queue_in.end());
  while (!queue.empty()) {
    const PinRef at = queue.front();
    queue.pop_front();
    const auto n = st.pin_net(at.part, at.pin);
    if (!n || !wired_signal(st.net(*n))) continue;
    for (const PinRef& m : net_members_in_group(st, *n)) {
      if (m.part == at.part) continue;
      if (contains(st.central, m.part) || st.host_of.count(m.part)) continue;
      st.host_of[m.part] = {at.part, at.pin, m.pin};
      if (st.part(m.part).symbol.kind == SymbolClass::crystal) continue;
      for (std::size_t k = 0; k < st.part(m.part).symbol.pins.size(); ++k)
        if (k != m.pin) queue.push_back({m.part, k});
    }
  }
}

void index_satellites(PlacementState& st) {
  st.satellites_at.clear();
  std::vector<std::size_t> sats;
  for (const auto& [s, _] : st.host_of) sats.push_back(s);
  order_by_input(sats, st.model->parts);
  for (std::size_t s : sats) {
    const HostPin& h = st.host_of.at(s);
    st.satellites_at[{h.host, h.host_pin}].push_back(s);
  }
  for (auto& [_, list] : st.satellites_at) order_by_input(list, st.model->parts);
}

std::vector<std::size_t> satellites_on_net(const PlacementState& st,
                                           const std::vector<PinRef>& pins, std::size_t net) {
  std::vector<PinRef> work = pins;
  std::vector<std::size_t> out;
  while (!work.empty()) {
    const PinRef at = work.back();
    work.pop_back();
    const auto it = st.satellites_at.find(at);
    if (it == st.satellites_at.end()) continue;
    for (std::size_t s : it->second) {
      const std::size_t p = st.host(s).pin;
      if (contains(out, s) || st.pin_net(s, p) != net) continue;
      out.push_back(s);
      work.push_back({s, p});
    }
  }
  order_by_input(out, st.model->parts);
  return out;
}

ChainLink chain_link(const PlacementState& st, std::size_t part, std::size_t pin, std::size_t net) {
  const ModelNet& n = st.net(net);
  if (!wired_signal(n) || st.done_nets.count(net) || st.done_pins.count({part, pin})) return {};
  std::vector<PinRef> others;
  for (const PinRef& m : n.members) {
    if (!st.in(m.part)) return {};
    if (m.part != part) others.push_back(m);
  }
  for (const PinRef& o : others)
    if (st.part(o.part).symbol.kind == SymbolClass::crystal) return {ChainLink::Kind::end, 0, 0, 0};
  if (others.size() == 1) {
    const PinRef o = others.front();
    const ModelPart& po = st.part(o.part);
    if (po.symbol.pins.size() == 2 && o.pin < 2 && !contains(st.central, o.part)) {
      const auto far = st.pin_net(o.part, 1 - o.pin);
      if (far && wired_signal(st.net(*far))) return {ChainLink::Kind::through, o.part, o.pin, *far};
    }
  }
  return {};
}

RailNeighbour sole_rail_neighbour(const PlacementState& st, std::size_t net, std::size_t skip_a,
                                  std::size_t skip_b, bool skip_c_set, std::size_t skip_c) {
  std::vector<PinRef> q;
  for (const PinRef& m : st.net(net).members)
    if (st.in(m.part) && m.part != skip_a && m.part != skip_b && !(skip_c_set && m.part == skip_c))
      q.push_back(m);
  if (q.empty()) return {RailNeighbour::Kind::none_left, {}};
  const PinRef x = q.front();
  const ModelPart& px = st.part(x.part);
  if (q.size() == 1 && px.symbol.pins.size() == 2 && x.pin < 2 && !contains(st.central, x.part)) {
    const auto far = st.pin_net(x.part, 1 - x.pin);
    if (far && st.net(*far).drawn == NetDrawing::power) return {RailNeighbour::Kind::one, x};
  }
  return {};
}

void record_outline(PlacementState& st, std::size_t part, std::int32_t x, std::int32_t y,
                    Orientation o, TextSide side) {
  const ModelPart& p = st.part(part);
  std::optional<std::string_view> value;
  if (p.value_text) value = *p.value_text;
  SymbolOutline out;
  for (const SymbolText& t : symbol_texts(p.symbol, o, p.designator, value, side))
    if (t.kind == TextKind::reference || t.kind == TextKind::value)
      out.text_boxes.push_back(moved_box(text_box(t), x, y));
  out.body = moved_box(oriented_box(p.symbol, o), x, y);
  st.outlines[part] = std::move(out);
}

// ---- membership ----

namespace {

void choose_central(PlacementState& st) {
  const PartGroup& g = st.model->groups[st.group];
  std::vector<std::size_t> cands = central_parts(*st.model, st.members);
  if (cands.empty()) {
    if (st.members.empty()) return;
    std::vector<std::size_t> sorted = st.members;
    order_loose_parts(sorted, st.model->parts, st.model->nets, st.model->part_group, st.group);
    cands = {sorted.front()};
  }
  const std::size_t anchor = g.anchor && contains(cands, *g.anchor) ? *g.anchor : cands.front();
  std::vector<std::size_t> rest;
  for (std::size_t c : cands)
    if (c != anchor) rest.push_back(c);
  std::vector<std::pair<std::size_t, std::size_t>> keyed;  // (pairs, part)
  for (std::size_t c : rest) keyed.push_back({pin_pairs(st, anchor, c).size(), c});
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return st.part(a.second).index < st.part(b.second).index;
  });
  st.central = {anchor};
  for (const auto& [_, c] : keyed) st.central.push_back(c);
}

void attach_links(PlacementState& st) {
  const PartGroup& g = st.model->groups[st.group];
  for (const GroupLink& l : g.links) {
    if (l.satellite == l.host || !st.in(l.satellite) || !st.in(l.host)) continue;
    if (contains(st.central, l.satellite) || !contains(st.central, l.host)) continue;
    const ModelPart& host = st.part(l.host);
    const ModelPart& sat = st.part(l.satellite);
    const auto first_pin_on = [&](std::size_t net) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < sat.pin_nets.size(); ++i)
        if (sat.pin_nets[i] == net) return i;
      return std::nullopt;
    };
    for (std::size_t h : l.host_pins) {
      if (h >= host.pin_nets.size() || !host.pin_nets[h]) continue;
      const auto s = first_pin_on(*host.pin_nets[h]);
      if (!s) continue;
      HostPin att{l.host, h, *s};
      if (sat.symbol.kind == SymbolClass::crystal) {
        const Orientation o = asked_orientation(host).value_or(Orientation{});
        const auto side = pins_on_side(host, o, pin_side(host.symbol, o, h));
        const auto at = std::find(side.begin(), side.end(), h);
        if (at != side.end() && at != side.begin()) {
          const std::size_t p = *(at - 1);
          if (host.pin_nets[p]) {
            const auto t = first_pin_on(*host.pin_nets[p]);
            if (t && *t != *s) att = {l.host, p, *t};
          }
        }
      }
      st.host_of.try_emplace(l.satellite, att);
      break;
    }
  }
}

void attach_neighbours(PlacementState& st) {
  std::vector<PinRef> queue;
  for (std::size_t c : st.central) {
    const ModelPart& p = st.part(c);
    const Orientation o = asked_orientation(p).value_or(Orientation{});
    for (PinSide s : {PinSide::left, PinSide::right, PinSide::top, PinSide::bottom})
      for (std::size_t i : pins_on_side(p, o, s)) queue.push_back({c, i});
  }
  for (const auto& [s, h] : st.host_of)
    for (std::size_t k = 0; k < st.part(s).symbol.pins.size(); ++k)
      if (k != h.pin) queue.push_back({s, k});
  attach_along_nets(st, std::move(queue));
}

void attach_decoupling(PlacementState& st) {
  std::map<PinRef, std::size_t> load;
  for (const auto& [_, h] : st.host_of) ++load[{h.host, h.host_pin}];
  for (std::size_t m : st.members) {
    if (contains(st.central, m) || st.host_of.count(m)) continue;
    const ModelPart& part = st.part(m);
    bool any = false, signal = false;
    for (const auto& n : part.pin_nets) {
      if (!n) continue;
      any = true;
      if (st.net(*n).kind == NetKind::signal) signal = true;
    }
    if (!any || signal) continue;
    const std::string text =
        lower(std::string(last_segment(part.path)) + " " + part.name.value_or(""));
    const std::vector<std::string> words = split_words(text);
    const auto is_word = [&](const std::string& w) {
      return std::find(words.begin(), words.end(), w) != words.end();
    };
    struct Best {
      std::int64_t score, closeness;
      std::size_t load;
      HostPin at;
    };
    std::optional<Best> best;
    for (std::size_t p = 0; p < part.pin_nets.size(); ++p) {
      if (!part.pin_nets[p] || st.net(*part.pin_nets[p]).kind != NetKind::power) continue;
      const std::size_t n = *part.pin_nets[p];
      for (std::size_t c : st.central) {
        const ModelPart& cp = st.part(c);
        std::int64_t id_score = 0;
        std::string id = lower(last_segment(cp.path));
        for (std::size_t from = 0;;) {
          const auto cut = id.find('_', from);
          const std::string piece = id.substr(from, cut == std::string::npos ? cut : cut - from);
          if (piece.size() >= 3 && is_word(piece)) ++id_score;
          if (cut == std::string::npos) break;
          from = cut + 1;
        }
        const std::int64_t d = std::int64_t(part.index) - std::int64_t(cp.index);
        const std::int64_t closeness = d >= 0 ? -d : 4 * d;
        for (std::size_t q = 0; q < cp.pin_nets.size(); ++q) {
          if (cp.pin_nets[q] != n) continue;
          if (q < cp.stacked_on.size() && cp.stacked_on[q]) continue;
          const std::string name = lower(q < cp.symbol.pins.size() ? cp.symbol.pins[q].name : "");
          std::int64_t pin_score = 0;
          if (name.size() < 2)
            pin_score = 0;
          else if (is_word(name))
            pin_score = 4;
          else if (name.size() == 2)
            pin_score = 0;
          else if (text.find(name) != std::string::npos)
            pin_score = 2;
          const std::int64_t score = pin_score + id_score;
          const auto lit = load.find({c, q});
          const std::size_t l = lit == load.end() ? 0 : lit->second;
          if (!best || score > best->score ||
              (score == best->score &&
               (closeness > best->closeness || (closeness == best->closeness && l < best->load))))
            best = Best{score, closeness, l, {c, q, p}};
        }
      }
    }
    if (best) {
      st.host_of[m] = best->at;
      ++load[{best->at.host, best->at.host_pin}];
    }
  }
}

void attach_control_pins(PlacementState& st) {
  std::set<std::size_t> link_satellites;
  for (const GroupLink& l : st.model->groups[st.group].links) link_satellites.insert(l.satellite);
  for (std::size_t t : st.members) {
    const ModelPart& tp = st.part(t);
    if (tp.symbol.kind != SymbolClass::transistor || tp.symbol.pins.empty()) continue;
    std::optional<std::size_t> g;
    for (std::size_t i = 0; i < tp.symbol.pins.size() && !g; ++i) {
      const std::string n = upper(tp.symbol.pins[i].name);
      if (n == "GATE" || n == "BASE" || n == "G" || n == "B") g = i;
    }
    if (!g) continue;
    const auto gn = st.pin_net(t, *g);
    if (!gn || !wired_signal(st.net(*gn))) continue;
    const std::vector<std::size_t> others = other_pin_nets(tp, *g);
    for (const PinRef& mm : net_members_in_group(st, *gn)) {
      const std::size_t m = mm.part;
      if (m == t) continue;
      const ModelPart& mp = st.part(m);
      if (mp.symbol.pins.size() != 2 || mm.pin >= 2 || contains(st.central, m)) continue;
      if (link_satellites.count(m)) continue;
      // M must not be an ancestor of the transistor: hanging it there would
      // close a loop in host_of. The whole walk to the root is followed, not
      // just its first hosts, and ends because host_of is kept a forest.
      bool ancestor = false;
      for (auto it = st.host_of.find(t); it != st.host_of.end();
           it = st.host_of.find(it->second.host)) {
        if (it->second.host == m) {
          ancestor = true;
          break;
        }
      }
      if (ancestor) continue;
      const auto far = st.pin_net(m, 1 - mm.pin);
      if (!far) continue;
      if (!contains(others, *far) && st.net(*far).drawn != NetDrawing::power) continue;
      st.host_of[m] = {t, *g, mm.pin};
    }
  }
}

}  // namespace

void assign_membership(PlacementState& st) {
  choose_central(st);
  if (st.central.empty()) return;
  attach_links(st);
  attach_neighbours(st);
  attach_decoupling(st);
  attach_control_pins(st);
  index_satellites(st);
}

}  // namespace kv_schematic

namespace kv_schematic {

PinSide choose_partner_side(const std::array<std::size_t, 4>& counts, bool connector) noexcept {
  // Sides in falling rank; the first with the largest count wins.
  const std::array<PinSide, 4> ranked =
      connector ? std::array<PinSide, 4>{PinSide::left, PinSide::right, PinSide::bottom, PinSide::top}
                : std::array<PinSide, 4>{PinSide::right, PinSide::left, PinSide::bottom, PinSide::top};
  PinSide best = ranked[0];
  std::size_t most = counts[static_cast<unsigned>(best)];
  for (PinSide s : ranked) {
    if (counts[static_cast<unsigned>(s)] > most) {
      most = counts[static_cast<unsigned>(s)];
      best = s;
    }
  }
  return best;
}

std::vector<std::pair<std::int32_t, std::int32_t>> crossing_pairs(
    const ModelPart& partner, const ModelPart& part,
    const std::vector<std::pair<std::size_t, std::size_t>>& pairs, Orientation partner_o,
    Orientation candidate, PinSide side) {
  const PinSide facing = opposite(side);
  const bool along_y = side == PinSide::left || side == PinSide::right;
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (const auto& [p, r] : pairs) {
    if (pin_side(part.symbol, candidate, r) != facing) continue;
    if (pin_side(partner.symbol, partner_o, p) != side) continue;
    const auto [ux, uy] = pin_point(partner.symbol, partner_o, p);
    const auto [vx, vy] = pin_point(part.symbol, candidate, r);
    out.push_back(along_y ? std::pair{uy, vy} : std::pair{ux, vx});
  }
  return out;
}

std::uint32_t count_crossings(const std::vector<std::pair<std::int32_t, std::int32_t>>& uv) noexcept {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < uv.size(); ++i)
    for (std::size_t j = i + 1; j < uv.size(); ++j) {
      const std::uint32_t du = std::uint32_t(uv[i].first) - std::uint32_t(uv[j].first);
      const std::uint32_t dv = std::uint32_t(uv[i].second) - std::uint32_t(uv[j].second);
      if (std::int32_t(du * dv) < 0) ++n;
    }
  return n;
}

std::vector<PinRef> placed_members(const PlacementState& st, const CentralLayout& c,
                                   std::size_t net) {
  std::vector<PinRef> out;
  for (const PinRef& m : st.net(net).members)
    if (st.in(m.part) && c.cells.count(m.part)) out.push_back(m);
  return out;
}

std::vector<bool> has_facing_partner(const PlacementState& st, const CentralLayout& c,
                                     const std::vector<PinRef>& members) {
  std::vector<bool> out;
  for (const PinRef& x : members) {
    const GridXY cx = c.cells.at(x.part);
    const GridPoint dx = side_vector(pin_side(st.part(x.part).symbol, st.orientation(x.part), x.pin));
    bool found = false;
    for (const PinRef& y : members) {
      if (y.part == x.part) continue;
      const GridXY cy = c.cells.at(y.part);
      const double ox = double(cy.x) - cx.x, oy = double(cy.y) - cx.y;
      const GridPoint dy = side_vector(pin_side(st.part(y.part).symbol, st.orientation(y.part), y.pin));
      if (!(dx.x * ox + dx.y * oy > 0) || !(dy.x * ox + dy.y * oy < 0)) continue;
      const std::int32_t x0 = std::min(cx.x, cy.x), x1 = std::max(cx.x, cy.x);
      const std::int32_t y0 = std::min(cx.y, cy.y), y1 = std::max(cx.y, cy.y);
      bool blocked = false;
      for (const auto& [_, cz] : c.cells)
        if (cz != cx && cz != cy && cz.x >= x0 && cz.x <= x1 && cz.y >= y0 && cz.y <= y1) blocked = true;
      if (!blocked) {
        found = true;
        break;
      }
    }
    out.push_back(found);
  }
  return out;
}

CentralLayout lay_out_central(PlacementState& st, bool mirror_anchor) {
  CentralLayout c;
  if (st.central.empty()) return c;
  const std::size_t anchor = st.central.front();
  const ModelPart& ap = st.part(anchor);
  Orientation ao = preferred_orientation(*st.model, st.group, anchor);
  if (ap.rotate_given == 0 || ap.rotate_given == 1) {
    ao.mirrored = ap.mirror;
    if (ap.rotate_given == 1) ao.turns = std::uint8_t(ap.turns % 4);
  } else if (mirror_anchor) {
    ao.mirrored = !ao.mirrored;
  }
  st.orientations[anchor] = ao;
  c.cells[anchor] = {0, 0};
  c.order = {anchor};
  c.remaining.assign(st.central.begin() + 1, st.central.end());

  while (!c.remaining.empty()) {
    std::size_t best_n = 0, best_r = 0, best_p = 0;
    for (std::size_t ri = 0; ri < c.remaining.size(); ++ri)
      for (std::size_t p : c.order) {
        const std::size_t n = pin_pairs(st, p, c.remaining[ri]).size();
        if (n > best_n) {
          best_n = n;
          best_r = ri;
          best_p = p;
        }
      }
    if (best_n == 0) break;
    const std::size_t r = c.remaining[best_r];
    c.remaining.erase(c.remaining.begin() + std::ptrdiff_t(best_r));
    const ModelPart& pp = st.part(best_p);
    const ModelPart& rp = st.part(r);
    const Orientation po = st.orientation(best_p);
    const auto pairs = pin_pairs(st, best_p, r);
    std::array<std::size_t, 4> counts{};
    for (const auto& [p, _] : pairs) ++counts[static_cast<unsigned>(pin_side(pp.symbol, po, p)) & 3u];
    const bool connector = rp.symbol.kind == SymbolClass::connector;
    const PinSide s = choose_partner_side(counts, connector);
    const PinSide facing = opposite(s);

    std::size_t a = 0, b = 0;
    for (const auto& [_, q] : pairs) {
      if (pin_side(rp.symbol, {false, 0}, q) == facing) ++a;
      if (pin_side(rp.symbol, {true, 0}, q) == facing) ++b;
    }
    Orientation ro{a < b, 0};
    if (a == 0 && b == 0 && connector) {
      std::optional<std::pair<std::size_t, std::uint32_t>> held;  // (count, crossings)
      for (Orientation cand : {Orientation{false, 1}, Orientation{true, 1}, Orientation{false, 3},
                               Orientation{true, 3}}) {
        std::size_t n = 0;
        for (const auto& [_, q] : pairs)
          if (pin_side(rp.symbol, cand, q) == facing) ++n;
        if (n < 2) continue;
        const std::uint32_t x = count_crossings(crossing_pairs(pp, rp, pairs, po, cand, s));
        if (!held || n > held->first || (n == held->first && x < held->second)) {
          held = {n, x};
          ro = cand;
        }
      }
    }
    if (rp.rotate_given == 0 || rp.rotate_given == 1) {
      ro.mirrored = rp.mirror;
      if (rp.rotate_given == 1) ro.turns = std::uint8_t(rp.turns % 4);
    }
    st.orientations[r] = ro;
    const GridPoint step = side_vector(s);
    const GridXY pc = c.cells.at(best_p);
    c.cells[r] = {pc.x + std::int32_t(step.x), pc.y + std::int32_t(step.y)};
    c.partner_of[r] = {best_p, s};
    c.order.push_back(r);
  }

  std::set<std::size_t> nets;
  for (const auto& [part, _] : c.cells)
    for (const auto& n : st.part(part).pin_nets)
      if (n) nets.insert(*n);
  for (std::size_t n : nets) {
    const ModelNet& net = st.net(n);
    if (net.kind != NetKind::signal || net.drawn != NetDrawing::wire) continue;
    const std::vector<PinRef> m = placed_members(st, c, n);
    std::set<std::size_t> parts;
    for (const PinRef& e : m) parts.insert(e.part);
    if (parts.size() < 2) continue;
    const std::vector<bool> facing = has_facing_partner(st, c, m);
    std::vector<PinRef> yes;
    std::set<std::size_t> yes_parts;
    for (std::size_t i = 0; i < m.size(); ++i) {
      if (facing[i]) {
        yes.push_back(m[i]);
        yes_parts.insert(m[i].part);
      } else {
        st.done_pins.insert(m[i]);
      }
    }
    if (yes_parts.size() >= 2)
      st.done_nets.insert(n);
    else
      for (const PinRef& e : yes) st.done_pins.insert(e);
  }
  return c;
}

}  // namespace kv_schematic

namespace kv_schematic {

void append_bank_layout(BankLayout& target, BankLayout&& source) {
  const auto add = [](auto& to, auto& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
  };
  add(target.parts, source.parts);
  add(target.attachments, source.attachments);
  add(target.boxes, source.boxes);
  add(target.stubs, source.stubs);
  add(target.wire_stubs, source.wire_stubs);
  add(target.label_pins, source.label_pins);
  add(target.no_connect_pins, source.no_connect_pins);
}

BankLayout shifted_bank_layout(const BankLayout& layout, std::int32_t dx, std::int32_t dy) {
  const auto wrap = [](std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
  };
  BankLayout out = layout;
  for (PiecePart& p : out.parts) {
    p.x = wrap(p.x, dx);
    p.y = wrap(p.y, dy);
  }
  for (PlacedLabel& l : out.attachments) {
    l.at.x = wrap(l.at.x, dx);
    l.at.y = wrap(l.at.y, dy);
  }
  for (auto* list : {&out.boxes, &out.stubs, &out.wire_stubs})
    for (GridBox& b : *list) b = moved_box(b, dx, dy);
  return out;
}

PartSortKey part_sort_key(const PlacementState& st, std::size_t part) {
  const ModelPart& p = st.part(part);
  PartSortKey k{p.symbol.pins.size(), true, true, p.index};
  for (const auto& n : p.pin_nets) {
    if (!n) continue;
    const ModelNet& net = st.net(*n);
    if (net.kind == NetKind::power) k.no_supply = false;
    if (net.kind != NetKind::signal) continue;
    for (const PinRef& m : net.members)
      if (!st.in(m.part)) k.local_signals = false;
  }
  return k;
}

std::size_t root_host(const PlacementState& st, std::size_t part) {
  for (int links = 0; links < 32; ++links) {
    const auto it = st.host_of.find(part);
    if (it == st.host_of.end()) break;
    part = it->second.host;
  }
  return part;
}

GridBox placed_symbol_box(const SchematicModel& model, std::size_t part, Orientation o, GridXY at,
                          TextSide side) {
  if (part >= model.parts.size()) fault("part index");
  const ModelPart& p = model.parts[part];
  std::optional<std::string_view> value;
  if (p.value_text) value = *p.value_text;
  const auto texts = symbol_texts(p.symbol, o, p.designator, value, side);
  return grow_box(moved_box(symbol_extent(p.symbol, o, texts), at.x, at.y), 0.3);
}

std::int32_t oriented_pin_x(const std::vector<InstancePin>& pins, std::size_t pin, Orientation o) {
  if (pin >= pins.size()) fault("pin index");
  std::int64_t x = pins[pin].x, y = pins[pin].y;
  for (unsigned t = 0; t < o.turns % 4u; ++t) {
    const std::int64_t nx = y;
    y = -x;
    x = nx;
  }
  if (o.mirrored) x = -x;
  return std::int32_t(std::uint32_t(std::uint64_t(x)));
}

double box_edge_extreme(const std::vector<GridBox>& boxes, PinSide side) noexcept {
  double v = std::numeric_limits<double>::max();
  for (const GridBox& b : boxes) {
    double p = 0;
    switch (side) {
      case PinSide::right:
        p = b.min.x;
        break;
      case PinSide::bottom:
        p = b.min.y;
        break;
      case PinSide::left:
        p = -b.max.x;
        break;
      default:
        p = -b.max.y;
        break;
    }
    if (p < v) v = p;
  }
  return v;
}

}  // namespace kv_schematic

namespace kv_schematic {

void move_block(PlacementState& st, HubLayout& hub, std::int32_t dx, std::int32_t dy) {
  if (hub.attachments_before > hub.attachments_after ||
      hub.attachments_after > st.layout.attachments.size())
    fault("label range");
  const auto wrap = [](std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
  };
  for (GridBox& b : hub.boxes) b = moved_box(b, dx, dy);
  for (GridBox& b : hub.lanes) b = moved_box(b, dx, dy);
  for (std::size_t p : hub.parts) {
    const auto it = st.layout.positions.find(p);
    if (it == st.layout.positions.end()) continue;
    it->second.x = wrap(it->second.x, dx);
    it->second.y = wrap(it->second.y, dy);
  }
  for (std::size_t i = hub.attachments_before; i < hub.attachments_after; ++i) {
    PlacedLabel& l = st.layout.attachments[i];
    l.at.x = wrap(l.at.x, dx);
    l.at.y = wrap(l.at.y, dy);
  }
}

}  // namespace kv_schematic

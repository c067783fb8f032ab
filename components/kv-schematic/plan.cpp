#include "kv-schematic/plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "kv-schematic/chain.hpp"
#include "kv-schematic/frame.hpp"
#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

using kv_circuit::NetKind;

namespace {

std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}

std::int32_t wrap_sub(std::int32_t a, std::int32_t b) noexcept {
  return std::int32_t(std::uint32_t(a) - std::uint32_t(b));
}

bool vertical_side(PinSide s) noexcept { return s == PinSide::top || s == PinSide::bottom; }

GridXY step_of(PinSide s) noexcept {
  const GridPoint v = side_vector(s);
  return {std::int32_t(v.x), std::int32_t(v.y)};
}

// The side along which a side's pins are spread.
PinSide lateral_of(PinSide s) noexcept { return vertical_side(s) ? PinSide::right : PinSide::bottom; }

std::uint32_t take_id(PlacementState& st) {
  st.next_id = wrap_add(st.next_id, 1);
  return std::uint32_t(st.next_id);
}

GridBox span_box(GridXY a, GridXY b) noexcept {
  return {{double(std::min(a.x, b.x)), double(std::min(a.y, b.y))},
          {double(std::max(a.x, b.x)), double(std::max(a.y, b.y))}};
}

// The pin's coordinate along the side: x on the top and bottom, y on the
// left and right.
std::int32_t along_side(const ModelPart& p, Orientation o, std::size_t pin, PinSide s) {
  const auto [x, y] = pin_point(p.symbol, o, pin);
  return vertical_side(s) ? x : y;
}

BankEntry entry_for(std::size_t pin, std::vector<BankCandidate> candidates) {
  BankEntry e;
  e.pin = pin;
  e.offset = 0;
  e.shiftable = true;
  e.candidates = std::move(candidates);
  return e;
}

// The label group shared by the flag labels of the hub's interface on this
// side, when the net belongs to an interface the hub owns.
std::optional<std::size_t> interface_group(PlacementState& st, std::size_t hub, std::size_t net,
                                           PinSide side) {
  for (const InterfaceLink& link : st.model->interfaces) {
    if (link.owner != hub || std::find(link.nets.begin(), link.nets.end(), net) == link.nets.end())
      continue;
    const auto key = std::make_tuple(link.interface, hub, side);
    const auto it = st.interface_groups.find(key);
    if (it != st.interface_groups.end()) return it->second;
    LabelGroup g;
    g.interface = link.interface;
    for (std::size_t n : link.nets) g.length = std::max(g.length, text_width(st.net(n).label, 1.27));
    st.layout.label_groups.push_back(std::move(g));
    const std::size_t idx = st.layout.label_groups.size() - 1;
    st.interface_groups[key] = idx;
    return idx;
  }
  return std::nullopt;
}

// Puts back what a refused trial took: the ids and the part's outline.
struct TrialUndo {
  std::int32_t next_id = 0;
  std::size_t part = 0;
  std::optional<SymbolOutline> outline;
};

TrialUndo remember(const PlacementState& st, std::size_t part) {
  TrialUndo u{st.next_id, part, std::nullopt};
  if (const auto it = st.outlines.find(part); it != st.outlines.end()) u.outline = it->second;
  return u;
}

void restore(PlacementState& st, const TrialUndo& u) {
  st.next_id = u.next_id;
  if (u.outline)
    st.outlines[u.part] = *u.outline;
  else
    st.outlines.erase(u.part);
}

bool overlaps_any(const GridBox& b, const std::vector<GridBox>& list) {
  for (const GridBox& o : list)
    if (boxes_overlap(b, o)) return true;
  return false;
}

// The distance of a point out along a left or right side.
std::int32_t outward_of(GridXY q, PinSide s) noexcept {
  return s == PinSide::left ? wrap_sub(0, q.x) : q.x;
}

GridXY moved_point(GridXY at, const ModelPart& p, Orientation o, std::size_t pin) {
  const auto [x, y] = pin_point(p.symbol, o, pin);
  return {wrap_add(at.x, x), wrap_add(at.y, y)};
}

// Whether the part hangs, through its chain of hosts, on one of the hub's
// two pins.
bool hangs_on_pins(const PlacementState& st, std::size_t part, std::size_t hub, std::size_t a,
                   std::size_t b) {
  if (part == hub) return false;
  std::size_t at = part;
  std::optional<std::size_t> last_pin;
  for (int k = 0; k < 32; ++k) {
    const auto it = st.host_of.find(at);
    if (it == st.host_of.end()) break;
    last_pin = it->second.host_pin;
    at = it->second.host;
  }
  return at == hub && last_pin && (*last_pin == a || *last_pin == b);
}

// A crystal wired across the hub pins a and b (b lying d below a), with the
// series parts and load capacitors of its two nets, as one bank in the frame
// of pin a; none when the pins do not form one or a part finds no room.
//
// The arrangement: the series parts stand out from their pins. Below b's
// line runs the crystal's line, just low enough for the crystal to clear b's
// line: b's line turns down onto it at b's load capacitor (which hangs below
// it) or at the crystal, the crystal faces the hub on it, and a's load
// capacitor hangs from it beyond the crystal. A's line runs out over all of
// them and drops onto the crystal's line at a's load capacitor (or two units
// past the crystal without one).
std::optional<BankEntry> crystal_bank(PlacementState& st, std::size_t hub, Orientation o,
                                      PinSide s, std::size_t a, std::size_t b) {
  const ModelPart& p = st.part(hub);
  const auto na = st.pin_net(hub, a);
  const auto nb = st.pin_net(hub, b);
  if (!na || !nb) return std::nullopt;
  const std::int64_t d = std::int64_t(along_side(p, o, b, s)) - std::int64_t(along_side(p, o, a, s));
  if (d < 2) return std::nullopt;
  const auto marked = [&](std::size_t k) { return k < p.pin_nc.size() && p.pin_nc[k]; };
  if (marked(a) || marked(b)) return std::nullopt;
  const ChainLink la = chain_link(st, hub, a, *na);
  const ChainLink lb = chain_link(st, hub, b, *nb);
  if (la.kind == ChainLink::Kind::none || lb.kind == ChainLink::Kind::none) return std::nullopt;
  const bool through_a = la.kind == ChainLink::Kind::through;
  const bool through_b = lb.kind == ChainLink::Kind::through;
  const std::size_t end_a = through_a ? la.next_net : *na;
  const std::size_t end_b = through_b ? lb.next_net : *nb;
  if (end_a == end_b || st.net(end_a).members.empty()) return std::nullopt;

  std::optional<PinRef> ya;
  std::size_t yb = 0;
  for (const PinRef& m : st.net(end_a).members) {
    if (!st.in(m.part) || std::find(st.central.begin(), st.central.end(), m.part) != st.central.end())
      continue;
    const ModelPart& c = st.part(m.part);
    if (c.symbol.kind != SymbolClass::crystal) continue;
    std::optional<std::size_t> on_b;
    for (std::size_t k = 0; k < c.pin_nets.size() && !on_b; ++k)
      if (k != m.pin && c.pin_nets[k] == end_b) on_b = k;
    if (!on_b) continue;
    bool rest_to_supply = true;
    for (std::size_t k = 0; k < c.pin_nets.size(); ++k) {
      if (k == m.pin || k == *on_b || !c.pin_nets[k]) continue;
      if (st.net(*c.pin_nets[k]).drawn != NetDrawing::power) rest_to_supply = false;
    }
    if (!rest_to_supply) continue;
    ya = m;
    yb = *on_b;
    break;
  }
  if (!ya) return std::nullopt;
  const std::size_t crystal = ya->part;
  const RailNeighbour ra = sole_rail_neighbour(st, end_a, crystal, hub, through_a, la.part);
  const RailNeighbour rb = sole_rail_neighbour(st, end_b, crystal, hub, through_b, lb.part);
  if (ra.kind == RailNeighbour::Kind::none || rb.kind == RailNeighbour::Kind::none)
    return std::nullopt;
  std::vector<std::size_t> parts{crystal};
  if (through_a) parts.push_back(la.part);
  if (through_b) parts.push_back(lb.part);
  if (ra.kind == RailNeighbour::Kind::one) parts.push_back(ra.pin.part);
  if (rb.kind == RailNeighbour::Kind::one) parts.push_back(rb.pin.part);
  for (std::size_t q : parts)
    if (!hangs_on_pins(st, q, hub, a, b)) return std::nullopt;
  const ModelPart& cp = st.part(crystal);
  // A crystal with more pins, or one between pins far apart, is left to the
  // ordinary runs.
  if (cp.symbol.pins.size() != 2 || d >= 8) return std::nullopt;

  const std::int32_t D = std::int32_t(d);
  const std::int32_t ids = st.next_id;
  const std::map<std::size_t, SymbolOutline> outlines = st.outlines;
  const auto drop = [&]() -> std::optional<BankEntry> {
    st.next_id = ids;
    st.outlines = outlines;
    return std::nullopt;
  };
  const auto at = [&](std::int32_t dist, std::int32_t lat) {
    return side_point(s, dist, PinSide::bottom, lat);
  };
  const HangTest any = [](PlacementState&, std::int32_t, const BankLayout&,
                          const std::vector<GridBox>&) { return true; };
  BankLayout lay;
  std::vector<GridBox> avoid;
  std::vector<std::pair<GridXY, GridXY>> wires;

  // The series parts: their far pins are where the two lines go on.
  const auto series = [&](const ChainLink& l, std::int32_t lat, TextSide text) -> std::optional<GridXY> {
    const HangRequest r{l.part, l.pin, opposite(s), Orientation{}, text, lat};
    const auto h = hang_at_distance(st, lay, avoid, s, r, 0, any);
    if (!h) return std::nullopt;
    wires.push_back({at(0, lat), at(h->distance, lat)});
    return moved_point(h->position, st.part(l.part), h->orientation, 1 - l.pin);
  };
  GridXY node_b = at(0, D);
  GridXY node_a = at(0, 0);
  if (through_b) {
    const auto f = series(lb, D, TextSide::below);
    if (!f) return drop();
    node_b = *f;
  }
  if (through_a) {
    const auto f = series(la, 0, TextSide::above);
    if (!f) return drop();
    node_a = *f;
  }
  const std::int32_t lat_a = node_a.y;
  const std::int32_t lat_b = node_b.y;

  // The crystal's line runs below b's line, low enough that the crystal
  // (turned with its pin on b's net toward the hub) keeps clear of it.
  const std::vector<Orientation> turned = side_orientations(cp.symbol, yb, opposite(s), {0, 1});
  Orientation co = turned.empty() ? Orientation{} : turned.front();
  if (cp.rotate_given == 0 || cp.rotate_given == 1) {
    co.mirrored = cp.mirror;
    if (cp.rotate_given == 1) co.turns = std::uint8_t(cp.turns % 4);
  }
  const auto [cx, cy] = pin_point(cp.symbol, co, yb);
  const GridBox cbox = placed_symbol_box(*st.model, crystal, co, {wrap_sub(0, cx), wrap_sub(0, cy)},
                                         TextSide::below);
  const double rise = 0.3 - cbox.min.y;
  if (!(rise < 1e6)) return drop();
  const std::int32_t lat_y = wrap_add(lat_b, std::max<std::int32_t>(1, std::int32_t(std::ceil(rise))));

  // B's line turns down onto the crystal's line at b's load capacitor,
  // which hangs below it, or at the crystal itself.
  const auto turn_down = [&](std::int32_t dist) {
    wires.push_back({node_b, at(dist, lat_b)});
    wires.push_back({at(dist, lat_b), at(dist, lat_y)});
    node_b = at(dist, lat_y);
  };
  bool turned_down = false;
  if (rb.kind == RailNeighbour::Kind::one) {
    const HangRequest r{rb.pin.part, rb.pin.pin, PinSide::top, Orientation{}, TextSide::split, lat_y};
    const auto h = hang_at_distance(st, lay, avoid, s, r, wrap_add(outward_of(node_b, s), 2), any);
    if (!h) return drop();
    turn_down(h->distance);
    turned_down = true;
  }
  // The crystal continues that line. Its texts may stand wider than its
  // body, so only its box is kept clear, not a wire in front of it.
  const HangRequest rc{crystal, yb, opposite(s), Orientation{}, TextSide::below, lat_y};
  const auto hc = hang_at_distance(st, lay, avoid, s, rc, wrap_add(outward_of(node_b, s), 2), any);
  if (!hc) return drop();
  if (turned_down)
    wires.push_back({node_b, at(hc->distance, lat_y)});
  else
    turn_down(hc->distance);
  const GridXY yp = moved_point(hc->position, cp, hc->orientation, ya->pin);
  const std::int32_t y_out = outward_of(yp, s);
  const std::int32_t near = std::max(y_out, outward_of(node_a, s));

  // A's line runs out over the crystal and drops onto the line beyond it:
  // on a's load capacitor, or two units past the crystal without one. Both
  // wires stop a unit short of the line they join.
  const auto a_wires_clear = [&](std::int32_t x, const std::vector<GridBox>& list) {
    const std::int32_t toward = yp.y > lat_a ? -1 : 1;
    const GridXY corner = at(x, lat_a);
    const GridXY low = at(x, wrap_add(yp.y, toward));
    return !overlaps_any(grow_box(span_box(node_a, corner), 0.3), list) &&
           (corner == at(x, yp.y) || !overlaps_any(grow_box(span_box(corner, low), 0.3), list));
  };
  std::int32_t x = wrap_add(near, 2);
  if (ra.kind == RailNeighbour::Kind::one) {
    const HangTest fits_a = [&](PlacementState&, std::int32_t dist, const BankLayout& trial,
                                const std::vector<GridBox>& av) {
      if (dist <= near) return false;
      std::vector<GridBox> seen = av;
      seen.insert(seen.end(), trial.boxes.begin(), trial.boxes.end());
      return a_wires_clear(dist, seen);
    };
    const HangRequest r{ra.pin.part, ra.pin.pin, PinSide::top, Orientation{}, TextSide::split, yp.y};
    const auto h = hang_at_distance(st, lay, avoid, s, r, wrap_add(y_out, 2), fits_a);
    if (!h) return drop();
    x = h->distance;
  } else if (!a_wires_clear(x, avoid)) {
    return drop();
  }
  wires.push_back({yp, at(x, yp.y)});
  wires.push_back({node_a, at(x, lat_a)});
  wires.push_back({at(x, lat_a), at(x, yp.y)});
  for (const auto& [u, v] : wires)
    if (u != v) lay.stubs.push_back(grow_box(span_box(u, v), 0.3));

  BankEntry e = entry_for(a, {{std::move(lay), 0.0, 2, false}});
  e.wired_pins.push_back({b, D});
  return e;
}

}  // namespace

std::int32_t line_short_of(const std::vector<GridBox>& boxes, PinSide s) noexcept {
  const double e = box_edge_extreme(boxes, s);
  const double g = std::floor(e - 1.0);
  if (std::isnan(g)) return 0;
  if (g <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (g >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return std::int32_t(g);
}

bool crystal_wiring_fits(const CrystalFit& fit, PlacementState& st, std::int32_t d,
                         const BankLayout& trial, const std::vector<GridBox>& avoid) {
  const std::int32_t g = line_short_of(trial.boxes, fit.side);
  if (g <= fit.min_depth) return false;
  const GridXY cross_a = side_point(fit.side, g, fit.lateral, fit.a);
  const GridXY cross_b = side_point(fit.side, g, fit.lateral, fit.b);
  if (overlaps_any(grow_box(span_box(cross_a, cross_b), 0.3), avoid)) return false;
  std::vector<GridBox> seen = avoid;
  seen.insert(seen.end(), trial.boxes.begin(), trial.boxes.end());
  const std::int32_t stop = d > g ? wrap_sub(d, 1) : d < g ? wrap_add(d, 1) : d;
  const GridXY out_end = side_point(fit.side, stop, fit.lateral, fit.b);
  if (overlaps_any(grow_box(span_box(cross_b, out_end), 0.3), seen)) return false;
  if (!fit.follower) return true;
  const HangRequest& f = *fit.follower;
  const TrialUndo undo = remember(st, f.part);
  const bool room = hang_satellite(st, f.part, f.pin, side_point(fit.side, d, fit.lateral, fit.b),
                                   f.wanted, f.fallback, f.text_side, seen)
                        .has_value();
  restore(st, undo);
  return room;
}

std::optional<HungAt> hang_at_distance(PlacementState& st, BankLayout& target,
                                       std::vector<GridBox>& avoid, PinSide s,
                                       const HangRequest& request, std::int32_t d0,
                                       const HangTest& accept) {
  const PinSide lat = lateral_of(s);
  for (std::int32_t k = 0; k < 60; ++k) {
    const std::int32_t d = wrap_add(d0, k);
    const TrialUndo undo = remember(st, request.part);
    std::optional<HungSatellite> trial =
        hang_satellite(st, request.part, request.pin, side_point(s, d, lat, request.lateral),
                       request.wanted, request.fallback, request.text_side, avoid);
    if (!trial || !accept(st, d, trial->piece, avoid)) {
      restore(st, undo);
      continue;
    }
    if (trial->piece.parts.empty()) fault("the part");
    const PiecePart& last = trial->piece.parts.back();
    const HungAt out{{last.x, last.y}, d, trial->orientation};
    avoid.insert(avoid.end(), trial->piece.boxes.begin(), trial->piece.boxes.end());
    append_bank_layout(target, std::move(trial->piece));
    return out;
  }
  return std::nullopt;
}

void rail_keepouts(BankLayout& piece, const ModelPart& part, Orientation o,
                   const std::vector<std::size_t>& run, PinSide side, bool along_y) {
  if (run.size() < 2) return;
  const auto [x0, y0] = pin_point(part.symbol, o, run.front());
  const auto [x1, y1] = pin_point(part.symbol, o, run.back());
  const GridXY end = along_y ? GridXY{0, wrap_sub(y1, y0)} : GridXY{wrap_sub(x1, x0), 0};
  const GridXY d = step_of(side);
  const GridXY back{wrap_sub(end.x, 2 * d.x), wrap_sub(end.y, 2 * d.y)};
  piece.wire_stubs.push_back(grow_box(span_box(end, back), 0.3));
  piece.wire_stubs.push_back(grow_box(span_box({0, 0}, end), 0.3));
}

HubPlan plan_hub_banks(PlacementState& st, std::size_t hub, Orientation o) {
  const ModelPart& p = st.part(hub);
  HubPlan plan;
  for (const PinSide s : {PinSide::left, PinSide::right, PinSide::top, PinSide::bottom}) {
    BankGroup group;
    group.side = s;
    const std::vector<std::size_t> pins = pins_on_side(p, o, s);
    const PinSide lat = lateral_of(s);
    std::size_t i = 0;
    while (i < pins.size()) {
      if (!vertical_side(s) && i + 1 < pins.size()) {
        if (auto e = crystal_bank(st, hub, o, s, pins[i], pins[i + 1])) {
          group.entries.push_back(std::move(*e));
          i += 2;
          continue;
        }
      }
      const std::size_t first = pins[i];
      const std::optional<std::size_t> net = st.pin_net(hub, first);
      std::vector<std::size_t> run{first};
      if (net && st.net(*net).drawn != NetDrawing::label && !st.done_pins.contains({hub, first})) {
        const bool power = st.net(*net).drawn == NetDrawing::power;
        while (i + run.size() < pins.size()) {
          const std::size_t q = pins[i + run.size()];
          if (st.pin_net(hub, q) != net) break;
          if (!power && st.satellites_at.contains({hub, q})) break;
          if (st.done_pins.contains({hub, q})) break;
          run.push_back(q);
        }
      }
      i += run.size();
      for (std::size_t k = 1; k < run.size(); ++k) plan.served.insert(run[k]);
      if (first < p.pin_nc.size() && p.pin_nc[first]) {
        st.layout.no_connect_pins.push_back({hub, first});
        continue;
      }
      if (!net) continue;
      st.anchor_pin = AnchorPin{hub, first, o.mirrored, o.turns};
      const ModelNet& n = st.net(*net);
      const std::int32_t base = along_side(p, o, first, s);
      std::vector<std::int32_t> offsets;
      for (std::size_t q : run) offsets.push_back(wrap_sub(along_side(p, o, q, s), base));

      if (n.drawn == NetDrawing::power) {
        std::vector<PinRef> pairs;
        for (std::size_t q : run) pairs.push_back({hub, q});
        // On the top and bottom the supply bank lays out the run's
        // satellites with its own port; a port here would stand on the pin
        // the bank's wire leaves from, and the bank would find no place.
        if (vertical_side(s) && !satellites_on_net(st, pairs, *net).empty()) continue;
        const std::uint32_t id = take_id(st);
        for (std::size_t q : run) st.layout.label_pins[{hub, q}] = id;
        if (!vertical_side(s) && !satellites_on_net(st, pairs, *net).empty()) {
          std::set<std::size_t> visited;
          BankLayout lay = place_satellite_chain(
              st, *net, pairs, s, PinSide::bottom, visited,
              TrunkEnd{TrunkEnd::Kind::port, LabelForm::power, id, std::nullopt}, 0, TextSide::split);
          for (const PiecePart& pp : lay.parts) {
            const HostPin& hp = st.host(pp.part);
            if (st.pin_net(pp.part, hp.pin) == net) lay.label_pins.push_back({pp.part, hp.pin, id});
          }
          rail_keepouts(lay, p, o, run, s, true);
          group.entries.push_back(entry_for(first, {{std::move(lay), 0.0, 2, true}}));
          continue;
        }
        const bool ground = n.kind == NetKind::ground;
        const PinSide natural = ground ? PinSide::bottom : PinSide::top;
        struct Option {
          std::int32_t distance;
          PinSide direction;
          double cost;
        };
        std::vector<Option> options;
        std::int32_t at = 0;
        if (run.size() >= 2) {
          const std::size_t h = run.size() / 2;
          const std::int64_t sum = std::int64_t(offsets[h - 1]) + std::int64_t(offsets[h]);
          at = std::int32_t(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
          options.push_back({2, s, 0.0});
        } else if (!vertical_side(s)) {
          options.push_back({2, natural, 0.0});
          options.push_back({1, s, 4.0});
        } else {
          options.push_back({0, s, 0.0});
        }
        std::vector<BankCandidate> cands;
        for (const Option& op : options) {
          BankLayout lay;
          const GridXY pt = side_point(s, op.distance, lat, at);
          lay.boxes.push_back(port_box(*st.model, *net, pt.x, pt.y, op.direction));
          if (run.size() >= 2)
            lay.stubs.push_back(grow_box(span_box({0, 0}, side_point(s, 0, lat, offsets.back())), 0.3));
          PlacedLabel l;
          l.pin = LabelPin{hub, first};
          l.net = *net;
          l.at = pt;
          l.id = id;
          l.form = ground ? LabelForm::ground : LabelForm::power;
          l.direction = op.direction;
          lay.attachments.push_back(l);
          rail_keepouts(lay, p, o, run, s, !vertical_side(s));
          cands.push_back({std::move(lay), op.cost, op.distance, false});
        }
        group.entries.push_back(entry_for(first, std::move(cands)));
        continue;
      }

      const bool leaves = n.kind == NetKind::signal && net_leaves_group(*st.model, *net, st.group);
      if (n.drawn == NetDrawing::label) {
        const std::uint32_t id = take_id(st);
        for (std::size_t q : run) st.layout.label_pins[{hub, q}] = id;
        const LabelForm form = leaves ? LabelForm::flag : LabelForm::text;
        BankLayout lay;
        lay.boxes.push_back(grow_box(label_box(n.label, form, s, std::nullopt), 0.12));
        PlacedLabel l;
        l.pin = LabelPin{hub, first};
        l.net = *net;
        l.id = id;
        l.form = form;
        l.direction = s;
        lay.attachments.push_back(l);
        group.entries.push_back(entry_for(first, {{std::move(lay), 0.0, 2, false}}));
        continue;
      }

      // A wired run: the parts wired to it hang on a trunk from its first
      // pin, tried with six facings and text sides.
      TrunkEnd end;
      if (st.done_pins.contains({hub, first})) {
        end = {TrunkEnd::Kind::label, leaves ? LabelForm::flag : LabelForm::text, take_id(st),
               std::nullopt};
        for (std::size_t q : run) st.layout.label_pins[{hub, q}] = end.id;
      } else if (!st.done_nets.contains(*net)) {
        if (leaves) end = {TrunkEnd::Kind::label, LabelForm::flag, 0, std::nullopt};
      } else {
        end.kind = TrunkEnd::Kind::lane;
      }
      if (end.kind == TrunkEnd::Kind::label && end.form == LabelForm::flag)
        end.group = interface_group(st, hub, *net, s);
      std::vector<PinRef> pairs;
      for (std::size_t q : run) pairs.push_back({hub, q});
      const PinSide f = vertical_side(s) ? PinSide::right : PinSide::bottom;
      const PinSide g = opposite(f);
      struct Option {
        PinSide facing;
        TextSide text;
        double cost;
      };
      const Option options[] = {{f, TextSide::split, 0.0}, {f, TextSide::below, 1.5},
                                {f, TextSide::above, 1.5}, {g, TextSide::split, 3.0},
                                {g, TextSide::below, 4.5}, {g, TextSide::above, 4.5}};
      std::vector<BankCandidate> cands;
      bool stopped = false;
      for (const Option& op : options) {
        std::set<std::size_t> visited;
        BankLayout lay =
            place_satellite_chain(st, *net, pairs, s, op.facing, visited, end, 0, op.text);
        if (lay.parts.empty() && lay.attachments.empty()) {
          stopped = true;
          break;
        }
        if (end.kind == TrunkEnd::Kind::label && end.id != 0)
          for (const PiecePart& pp : lay.parts) {
            const HostPin& hp = st.host(pp.part);
            if (st.pin_net(pp.part, hp.pin) == net) lay.label_pins.push_back({pp.part, hp.pin, end.id});
          }
        const bool spread = !lay.parts.empty();
        cands.push_back({std::move(lay), op.cost, 2, spread});
      }
      if (stopped || cands.empty()) continue;
      BankEntry e = entry_for(first, std::move(cands));
      if (end.group) e.chain = *end.group;
      group.entries.push_back(std::move(e));
    }
    plan.groups.push_back(std::move(group));
  }
  return plan;
}

// ---- placing the banks ----

namespace {

struct Found {
  BankSearchResult result;
  double counted = 0;
};

// Strict first; a costly strict spot gives way to a lenient one cheaper by
// more than the 6 its crossings would cost; failing strict, lenient alone.
std::optional<Found> search_protocol(const KeepoutIndex& index, GridXY ref, const BankEntry& e,
                                     PinSide side) {
  const BankSearchResult strict = search_bank_position(index, ref, e, side, true, std::nullopt);
  if (strict.found && strict.cost <= 6.0) return Found{strict, strict.cost};
  if (strict.found) {
    const BankSearchResult lenient = search_bank_position(index, ref, e, side, false, strict.cost - 6.0);
    if (lenient.found) return Found{lenient, lenient.cost + 6.0};
    return Found{strict, strict.cost};
  }
  const BankSearchResult lenient = search_bank_position(index, ref, e, side, false, std::nullopt);
  if (lenient.found) return Found{lenient, lenient.cost + 6.0};
  return std::nullopt;
}

GridXY reference_point(const ModelPart& p, Orientation o, std::size_t pin) {
  const auto [x, y] = pin_point(p.symbol, o, pin);
  return {x, y};
}

}  // namespace

double place_bank_entry(PlacementState& st, KeepoutIndex& index, std::vector<GridBox>& hub_boxes,
                        std::vector<GridBox>& hub_lanes, std::size_t hub, Orientation o,
                        PinSide side, const std::vector<BankEntry>& entries, std::vector<bool>& done,
                        std::size_t entry) {
  if (entry >= entries.size() || entry >= done.size()) fault("entry index");
  const ModelPart& p = st.part(hub);
  std::vector<std::size_t> list{entry};
  if (entries[entry].chain) {
    list.clear();
    for (std::size_t k = 0; k < entries.size(); ++k)
      if ((!done[k] || k == entry) && entries[k].chain == entries[entry].chain) list.push_back(k);
  }
  for (std::size_t k : list) {
    if (k >= done.size()) fault("entry index");
    done[k] = true;
  }
  const GridXY dir = step_of(side);
  double total = 0;

  if (list.size() >= 2) {
    // One row: every entry at the distance of the farthest one, unshifted.
    std::int32_t row = std::numeric_limits<std::int32_t>::min();
    bool all = true;
    for (std::size_t k : list) {
      const auto f = search_protocol(index, reference_point(p, o, entries[k].pin), entries[k], side);
      if (!f) {
        all = false;
        break;
      }
      row = std::max(row, f->result.distance);
    }
    if (all) {
      bool clear = true;
      // The row's own entries must keep clear of each other too: a tall
      // satellite on one pin may reach over its neighbour's row.
      std::vector<GridBox> row_boxes;
      for (std::size_t k : list) {
        const BankEntry& e = entries[k];
        if (e.candidates.empty()) fault("a bank entry without candidates");
        const GridXY ref = reference_point(p, o, e.pin);
        const GridXY pos{wrap_add(ref.x, row * dir.x), wrap_add(ref.y, row * dir.y)};
        std::vector<std::uint64_t> ignore{e.pin};
        for (const auto& [w, _] : e.wired_pins) ignore.push_back(w);
        if (segment_crossings(wire_keepouts(ref, pos, side, 0), 0, index, ignore, true).blocker ||
            any_box_blocked(e.candidates.front().layout.boxes, pos, index, ignore)) {
          clear = false;
          break;
        }
        std::vector<GridBox> mine;
        for (const GridBox& b : e.candidates.front().layout.boxes) {
          const GridBox m = moved_box(b, pos.x, pos.y);
          for (const GridBox& q : row_boxes)
            if (boxes_overlap(m, q)) clear = false;
          mine.push_back(m);
        }
        if (!clear) break;
        row_boxes.insert(row_boxes.end(), mine.begin(), mine.end());
      }
      if (clear) {
        for (std::size_t k : list) {
          const BankEntry& e = entries[k];
          const GridXY ref = reference_point(p, o, e.pin);
          const GridXY pos{wrap_add(ref.x, row * dir.x), wrap_add(ref.y, row * dir.y)};
          commit_bank_entry(st, index, hub_boxes, hub_lanes, e, 0, ref, pos, 0, side);
          total += double(row) - double(e.candidates.front().depth);
        }
        return total;
      }
    }
  }

  for (std::size_t k : list) {
    const BankEntry& e = entries[k];
    if (e.candidates.empty()) fault("a bank entry without candidates");
    const GridXY ref = reference_point(p, o, e.pin);
    if (const auto f = search_protocol(index, ref, e, side)) {
      commit_bank_entry(st, index, hub_boxes, hub_lanes, e, f->result.candidate, ref,
                        f->result.position, f->result.bend, side);
      total += f->counted;
      continue;
    }
    // Nowhere free: straight out past the small boxes already there.
    double q = 0;
    for (const KeepoutEntry& k0 : index.entries) {
      if (k0.kind != 0) continue;
      const GridBox& b = k0.box;
      if (!(b.max.x - b.min.x < 50 && b.max.y - b.min.y < 50)) continue;
      double reach = 0;
      switch (side) {
        case PinSide::right:
          reach = b.max.x - ref.x;
          break;
        case PinSide::left:
          reach = ref.x - b.min.x;
          break;
        case PinSide::bottom:
          reach = b.max.y - ref.y;
          break;
        default:
          reach = ref.y - b.min.y;
          break;
      }
      if (reach > q) q = reach;
    }
    const BankLayout& lay = e.candidates.front().layout;
    const double r = boxes_reach({&lay.boxes, &lay.stubs, &lay.wire_stubs}, side, 0.0);
    const double want = std::ceil(q + r + 1);
    std::int32_t dist = e.candidates.front().depth;
    if (std::isfinite(want) && want > double(dist))
      dist = want >= 2147483647.0 ? std::numeric_limits<std::int32_t>::max() : std::int32_t(want);
    const GridXY pos{wrap_add(ref.x, dist * dir.x), wrap_add(ref.y, dist * dir.y)};
    commit_bank_entry(st, index, hub_boxes, hub_lanes, e, 0, ref, pos, 0, side);
    total += 100;
  }
  return total;
}

void place_bank_group(PlacementState& st, KeepoutIndex& index, std::vector<GridBox>& hub_boxes,
                      std::vector<GridBox>& hub_lanes, std::size_t hub, Orientation o,
                      const BankGroup& group) {
  const std::vector<BankEntry>& entries = group.entries;
  const std::size_t n = entries.size();
  if (n == 0) return;
  const ModelPart& p = st.part(hub);
  const PinSide side = group.side;

  // Entry j conflicts with i when i's bank would cover a pin that j needs.
  std::vector<std::vector<std::int32_t>> attach(n);
  std::vector<std::int32_t> ref(n);
  std::vector<std::pair<double, double>> span(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (entries[i].candidates.empty()) fault("a bank entry without candidates");
    ref[i] = along_side(p, o, entries[i].pin, side);
    attach[i].push_back(ref[i]);
    for (const auto& [_, off] : entries[i].wired_pins) attach[i].push_back(wrap_add(ref[i], off));
    const BankLayout& lay = entries[i].candidates.front().layout;
    span[i] = small_boxes_span({&lay.boxes, &lay.stubs, &lay.wire_stubs},
                               vertical_side(side) ? PinSide::left : PinSide::top, {0.0, 0.0});
  }
  std::vector<std::vector<std::size_t>> conflicts(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      for (std::int32_t v : attach[j]) {
        const double d = double(v) - double(ref[i]);
        if ((d > 1 && d < span[i].second) || (d < -1 && d > span[i].first)) {
          conflicts[i].push_back(j);
          break;
        }
      }
    }
  const auto next_open = [&](const std::vector<bool>& done) {
    return fewest_open_neighbours(0, n, done, conflicts, done,
                                  {std::numeric_limits<std::size_t>::max(),
                                   std::numeric_limits<std::size_t>::max()});
  };
  const auto open_count = [&](const std::vector<bool>& done, std::size_t i) {
    std::size_t c = 0;
    for (std::size_t j : conflicts[i]) c += !done[j];
    return c;
  };

  // A roll-out's placements in order, with what each cost. After the winner
  // is placed for real, the rest of its roll-out is exactly the roll-out of
  // the next step's first candidate (the entry with the fewest open
  // conflicts, lowest index first, on the same state), so it is kept and
  // summed again in the same order instead of being placed once more.
  struct Rolled {
    std::vector<std::size_t> entries;
    std::vector<double> costs;
  };
  const auto summed = [](const Rolled& r) {
    double total = r.costs.front();
    for (std::size_t k = 1; k < r.costs.size(); ++k) total += r.costs[k];
    return total;
  };
  std::optional<Rolled> carried;

  std::vector<bool> done(n, false);
  while (std::find(done.begin(), done.end(), false) != done.end()) {
    const OpenCandidate m = next_open(done);
    std::vector<std::size_t> cands;
    for (std::size_t i = 0; i < n && cands.size() < 4; ++i)
      if (!done[i] && open_count(done, i) == m.count) cands.push_back(i);
    std::size_t winner = cands.front();
    std::optional<Rolled> won;
    if (cands.size() > 1) {
      std::optional<double> best;
      for (std::size_t c : cands) {
        Rolled rolled;
        if (carried && !carried->entries.empty() && carried->entries.front() == c) {
          rolled = std::move(*carried);
          carried.reset();
        } else {
          // A roll-out on copies: this candidate, then the rest in the order
          // the fewest open conflicts give.
          const GroupLayout layout = st.layout;
          const auto orientations = st.orientations;
          const std::size_t placed = st.placed.size();
          KeepoutIndex trial_index = index;
          std::vector<GridBox> trial_boxes = hub_boxes, trial_lanes = hub_lanes;
          std::vector<bool> trial_done = done;
          rolled.entries.push_back(c);
          rolled.costs.push_back(place_bank_entry(st, trial_index, trial_boxes, trial_lanes, hub, o,
                                                  side, entries, trial_done, c));
          ++st.rollout_entries;
          while (std::find(trial_done.begin(), trial_done.end(), false) != trial_done.end()) {
            const OpenCandidate next = next_open(trial_done);
            rolled.entries.push_back(next.index);
            rolled.costs.push_back(place_bank_entry(st, trial_index, trial_boxes, trial_lanes, hub,
                                                    o, side, entries, trial_done, next.index));
            ++st.rollout_entries;
          }
          st.layout = layout;
          st.orientations = orientations;
          st.placed.resize(placed);
        }
        const double total = summed(rolled);
        if (!best || total < *best) {
          best = total;
          winner = c;
          won = std::move(rolled);
        }
      }
    }
    carried.reset();
    if (won && won->entries.size() > 1) {
      won->entries.erase(won->entries.begin());
      won->costs.erase(won->costs.begin());
      carried = std::move(won);
    }
    place_bank_entry(st, index, hub_boxes, hub_lanes, hub, o, side, entries, done, winner);
    ++st.bank_entries;
  }
}

}  // namespace kv_schematic

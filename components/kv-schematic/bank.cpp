#include "kv-schematic/bank.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "kv-schematic/chain.hpp"
#include "kv-schematic/frame.hpp"
#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

using kv_circuit::NetKind;

namespace {

GridXY step_of(PinSide s) noexcept {
  const GridPoint v = side_vector(s);
  return {std::int32_t(v.x), std::int32_t(v.y)};
}

std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}

std::int32_t wrap_mul(std::int32_t a, std::int32_t b) noexcept {
  return std::int32_t(std::uint32_t(a) * std::uint32_t(b));
}

// p + k * d in wrapping 32-bit steps.
GridXY along(GridXY p, std::int32_t k, GridXY d) noexcept {
  return {wrap_add(p.x, wrap_mul(k, d.x)), wrap_add(p.y, wrap_mul(k, d.y))};
}

GridBox span_box(GridXY a, GridXY b) noexcept {
  return {{double(std::min(a.x, b.x)), double(std::min(a.y, b.y))},
          {double(std::max(a.x, b.x)), double(std::max(a.y, b.y))}};
}

bool overlaps_any(const GridBox& b, const std::vector<GridBox>& list) {
  for (const GridBox& o : list)
    if (boxes_overlap(b, o)) return true;
  return false;
}

bool vertical_side(PinSide s) noexcept { return s == PinSide::top || s == PinSide::bottom; }

std::uint32_t take_id(PlacementState& st) {
  st.next_id = wrap_add(st.next_id, 1);
  return std::uint32_t(st.next_id);
}

// How far out a box must move along the side to clear the blocker, at least 1.
std::int32_t clearing_step(const GridBox& moved, const GridBox& blocker, PinSide s) noexcept {
  double need = 0;
  switch (s) {
    case PinSide::right:
      need = blocker.max.x - moved.min.x;
      break;
    case PinSide::left:
      need = moved.max.x - blocker.min.x;
      break;
    case PinSide::bottom:
      need = blocker.max.y - moved.min.y;
      break;
    default:
      need = moved.max.y - blocker.min.y;
      break;
  }
  if (!(need > 1.0)) return 1;
  if (need >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return std::max<std::int32_t>(1, std::int32_t(std::ceil(need)));
}

// The distance from the reference to the position along the side.
std::int32_t depth_along(GridXY ref, GridXY pos, PinSide s) noexcept {
  switch (s) {
    case PinSide::right:
      return wrap_add(pos.x, wrap_mul(ref.x, -1));
    case PinSide::left:
      return wrap_add(ref.x, wrap_mul(pos.x, -1));
    case PinSide::bottom:
      return wrap_add(pos.y, wrap_mul(ref.y, -1));
    default:
      return wrap_add(ref.y, wrap_mul(pos.y, -1));
  }
}

// The wires from the hub side line to the bank: the reference wire with the
// bend, then a straight one from each further wired pin.
// The straight wires from each further wired pin alone; they do not depend
// on the bend.
void add_pin_wire_boxes(std::vector<std::pair<GridBox, AxisTag>>& out, GridXY ref,
                        const BankEntry& entry, PinSide side, GridXY pos) {
  out.reserve(out.size() + entry.wired_pins.size());
  const std::int32_t g = depth_along(ref, pos, side);
  const GridXY d = step_of(side);
  for (const auto& [_, o] : entry.wired_pins) {
    const GridXY start = vertical_side(side) ? GridXY{wrap_add(ref.x, o), ref.y}
                                             : GridXY{ref.x, wrap_add(ref.y, o)};
    const auto more = wire_keepouts(start, along(start, g, d), side, 0);
    out.insert(out.end(), more.begin(), more.end());
  }
}

std::vector<std::pair<GridBox, AxisTag>> bank_wire_boxes(GridXY ref, const BankEntry& entry,
                                                         PinSide side, GridXY pos,
                                                         std::int32_t bend) {
  std::vector<std::pair<GridBox, AxisTag>> out = wire_keepouts(ref, pos, side, bend);
  add_pin_wire_boxes(out, ref, entry, side, pos);
  return out;
}

std::vector<std::uint64_t> entry_pins(const BankEntry& entry) {
  std::vector<std::uint64_t> out{entry.pin};
  for (const auto& [p, _] : entry.wired_pins) out.push_back(p);
  return out;
}

}  // namespace

// ---- ports ----

GridBox port_box(const SchematicModel& model, std::size_t net, std::int32_t x, std::int32_t y,
                 PinSide direction) {
  if (net >= model.nets.size()) fault("net index");
  const ModelNet& n = model.nets[net];
  const PowerSymbolDrawing d = power_symbol_drawing(n.label, n.kind == NetKind::ground, direction);
  std::optional<GridBox> lines;
  for (const auto& line : d.lines)
    for (const MmPoint& p : line) {
      const GridPoint g{p.x / GRID, p.y / GRID};
      if (lines)
        include(*lines, g);
      else
        lines = GridBox{g, g};
    }
  GridBox box = lines ? grow_box(*lines, 0.1) : GridBox{{-0.1, -0.1}, {0.1, 0.1}};
  include(box, text_box(d.caption));
  return grow_box(moved_box(box, x, y), 0.3);
}

void place_power_port(const PlacementState& st, BankLayout& piece, std::size_t net, std::int32_t x,
                      std::int32_t y, PinSide side, std::size_t part, std::size_t pin,
                      std::uint32_t id, std::int32_t reach) {
  const ModelNet& n = st.net(net);
  st.part(part);
  const bool ground = n.kind == NetKind::ground;
  const PinSide natural = ground ? PinSide::bottom : PinSide::top;
  const GridXY at{x, y};
  const GridXY d = step_of(side);
  const auto found = st.outlines.find(part);
  const SymbolOutline* outline = found == st.outlines.end() ? nullptr : &found->second;
  const auto box_at = [&](GridXY p, PinSide dir) { return port_box(*st.model, net, p.x, p.y, dir); };

  std::vector<std::pair<GridXY, PinSide>> cands;
  if (vertical_side(side)) {
    std::int32_t dist = reach;
    if (outline && !outline->text_boxes.empty()) {
      for (std::int32_t r : {0, 2, 3, 4, 5, 6}) {
        const std::int32_t k = wrap_add(reach, r);
        if (!overlaps_any(box_at(along(at, k, d), side), outline->text_boxes)) {
          dist = k;
          break;
        }
      }
    }
    cands.push_back({along(at, dist, d), side});
  } else {
    cands.push_back({along(at, 2, d), natural});
    cands.push_back({along(at, std::max(reach, 1), d), side});
    for (std::int32_t k = 3; k <= 10; ++k) cands.push_back({along(at, k, d), natural});
  }

  std::optional<std::pair<GridXY, PinSide>> chosen;
  for (const auto& c : cands)
    if (!overlaps_any(box_at(c.first, c.second), piece.boxes)) {
      chosen = c;
      break;
    }
  if (!chosen) {
    chosen = cands.front();
    const GridBox first = box_at(chosen->first, chosen->second);
    if (!vertical_side(side) && outline &&
        (boxes_overlap(first, outline->body) || overlaps_any(first, outline->text_boxes))) {
      for (std::int32_t j = 2; j <= 10; ++j) {
        const GridXY p = along(at, j, d);
        if (!overlaps_any(box_at(p, side), piece.boxes)) {
          chosen = {p, side};
          break;
        }
      }
    }
  }
  const auto [p, dir] = *chosen;
  piece.boxes.push_back(box_at(p, dir));
  if (p != at) piece.stubs.push_back(grow_box(span_box(at, p), 0.3));
  PlacedLabel l;
  l.pin = LabelPin{part, pin};
  l.net = net;
  l.at = p;
  l.id = id;
  l.form = ground ? LabelForm::ground : LabelForm::power;
  l.direction = dir;
  piece.attachments.push_back(l);
}

// ---- pin ends ----

void terminate_pin(PlacementState& st, BankLayout& piece, std::size_t part, std::size_t pin,
                   std::int32_t x, std::int32_t y, PinSide side, std::set<std::size_t>* visited,
                   std::uint8_t option) {
  const ModelPart& p = st.part(part);
  if (pin >= p.pin_nets.size()) fault("pin index");
  if (pin < p.pin_nc.size() && p.pin_nc[pin]) {
    piece.no_connect_pins.push_back({part, pin});
    return;
  }
  const std::optional<std::size_t> net = p.pin_nets[pin];
  if (!net) return;
  const ModelNet& n = st.net(*net);
  const GridXY at{x, y};
  const GridXY d = step_of(side);
  switch (n.drawn) {
    case NetDrawing::label: {
      const std::uint32_t id = take_id(st);
      piece.label_pins.push_back({part, pin, id});
      const LabelForm form = n.kind == NetKind::signal && net_leaves_group(*st.model, *net, st.group)
                                 ? LabelForm::flag
                                 : LabelForm::text;
      const GridXY anchor = along(at, 2, d);
      piece.boxes.push_back(grow_box(
          moved_box(label_box(n.label, form, side, std::nullopt), anchor.x, anchor.y), 0.12));
      piece.stubs.push_back(grow_box(span_box(at, anchor), 0.3));
      PlacedLabel l;
      l.pin = LabelPin{part, pin};
      l.net = *net;
      l.at = anchor;
      l.id = id;
      l.form = form;
      l.direction = side;
      piece.attachments.push_back(l);
      return;
    }
    case NetDrawing::power: {
      const std::uint32_t id = take_id(st);
      piece.label_pins.push_back({part, pin, id});
      place_power_port(st, piece, *net, x, y, side, part, pin, id, 0);
      return;
    }
    case NetDrawing::wire: {
      const bool hung = st.satellites_at.contains(PinRef{part, pin});
      const bool leaves = n.kind == NetKind::signal && net_leaves_group(*st.model, *net, st.group);
      if (!hung && !leaves) {
        piece.wire_stubs.push_back(grow_box(span_box(at, along(at, 1, d)), 0.3));
        return;
      }
      // The parts wired to this pin hang on a trunk from it: the first
      // facing and gap whose chain clears what the piece holds.
      std::array<PinSide, 2> facings{PinSide::bottom, PinSide::top};
      if (vertical_side(side)) {
        if (option % 2 == 1)
          facings = {PinSide::right, PinSide::left};
        else
          facings = {PinSide(option % 4), option % 4 == 0 ? PinSide::left : PinSide::right};
      }
      std::set<std::size_t> none;
      std::set<std::size_t>& seen = visited ? *visited : none;
      std::optional<std::pair<BankLayout, std::set<std::size_t>>> first, chosen;
      std::int32_t gap = 2;
      // A chain's parts end their own pins through here again: searching every facing and
      // gap at every level multiplies the trials by fourteen a level (a deep chain never
      // ends). Below the first level a chain takes the last resort (first facing, gap 2)
      // at once.
      constexpr int SEARCHED_LEVELS = 1;
      static thread_local int level = 0;
      const bool search = level < SEARCHED_LEVELS;
      ++level;
      struct LevelGuard {
        ~LevelGuard() { --level; }
      } guard;
      const std::initializer_list<std::int32_t> all_gaps{2, 4, 6, 8, 10, 14, 18};
      const std::initializer_list<std::int32_t> first_gap{2};
      for (const PinSide f : facings) {
        for (const std::int32_t t : search ? all_gaps : first_gap) {
          std::set<std::size_t> trial_seen = seen;
          BankLayout chain = shifted_bank_layout(
              place_satellite_chain(st, *net, {PinRef{part, pin}}, side, f, trial_seen, TrunkEnd{},
                                    t, TextSide::split),
              x, y);
          const auto clear = [&](const std::vector<GridBox>& list) {
            for (const GridBox& b : chain.boxes)
              if (overlaps_any(b, list)) return false;
            return true;
          };
          const bool fits = clear(piece.boxes) && clear(piece.stubs);
          if (!first) first.emplace(chain, trial_seen);
          if (fits) {
            chosen.emplace(std::move(chain), std::move(trial_seen));
            gap = t;
            break;
          }
        }
        if (chosen || !search) break;
      }
      if (!chosen) chosen = std::move(first);  // the last resort: first facing at gap 2
      // Later trials recorded their own outlines; the kept chain's stand.
      for (const PiecePart& pp : chosen->first.parts)
        record_outline(st, pp.part, pp.x, pp.y, Orientation{pp.mirrored, pp.turns}, pp.text_side);
      seen = std::move(chosen->second);
      append_bank_layout(piece, std::move(chosen->first));
      piece.wire_stubs.push_back(grow_box(span_box(at, along(at, gap, d)), 0.3));
      return;
    }
  }
}

std::optional<HungSatellite> hang_satellite(PlacementState& st, std::size_t part, std::size_t pin,
                                            GridXY target, PinSide wanted, Orientation fallback,
                                            TextSide text_side, const std::vector<GridBox>& avoid) {
  const ModelPart& p = st.part(part);
  if (pin >= p.symbol.pins.size()) fault("pin index");
  const std::vector<Orientation> turned = side_orientations(p.symbol, pin, wanted, {0, 1});
  Orientation o = turned.empty() ? fallback : turned.front();
  if (p.rotate_given == 0 || p.rotate_given == 1) {
    o.mirrored = p.mirror;
    if (p.rotate_given == 1) o.turns = std::uint8_t(p.turns % 4);
  }
  const auto [px, py] = pin_point(p.symbol, o, pin);
  const GridXY pos{wrap_add(target.x, wrap_mul(px, -1)), wrap_add(target.y, wrap_mul(py, -1))};
  const GridBox box = placed_symbol_box(*st.model, part, o, pos, text_side);
  if (overlaps_any(box, avoid)) return std::nullopt;

  HungSatellite out{o, {}};
  BankLayout& piece = out.piece;
  piece.boxes = avoid;
  piece.boxes.push_back(box);
  record_outline(st, part, pos.x, pos.y, o, text_side);
  for (std::size_t k = 0; k < p.symbol.pins.size(); ++k) {
    if (k == pin) continue;
    const auto net = st.pin_net(part, k);
    const bool supply = net && st.net(*net).drawn == NetDrawing::power;
    const bool stacked = k < p.stacked_on.size() && p.stacked_on[k].has_value();
    if (!supply && !stacked) continue;
    const auto [kx, ky] = pin_point(p.symbol, o, k);
    terminate_pin(st, piece, part, k, wrap_add(pos.x, kx), wrap_add(pos.y, ky),
                  pin_side(p.symbol, o, k));
  }
  const auto added_hits = [&](const std::vector<GridBox>& list, std::size_t from) {
    for (std::size_t i = from; i < list.size(); ++i)
      if (overlaps_any(list[i], avoid)) return true;
    return false;
  };
  if (added_hits(piece.boxes, avoid.size() + 1) || added_hits(piece.stubs, 0) ||
      added_hits(piece.wire_stubs, 0))
    return std::nullopt;
  piece.parts.push_back({part, pos.x, pos.y, o.mirrored, o.turns, text_side});
  piece.boxes.erase(piece.boxes.begin(), piece.boxes.begin() + std::ptrdiff_t(avoid.size()));
  return out;
}

// ---- cutting runs ----

bool run_conflicts(const GridBox& q, const std::vector<std::pair<GridBox, AxisTag>>& obstacles) {
  const auto overlap = [](const GridBox& a, const GridBox& o) {
    return a.max.x - 1e-6 > o.min.x && o.max.x - 1e-6 > a.min.x && a.max.y - 1e-6 > o.min.y &&
           o.max.y - 1e-6 > a.min.y;
  };
  const double w = q.max.x - q.min.x;
  const double h = q.max.y - q.min.y;
  const bool across = w > h + 0.5;
  const bool up = !across && h > w + 0.5;
  for (const auto& [o, kind] : obstacles) {
    if (!overlap(q, o)) continue;
    if (!across && !up) return true;
    if (kind == AxisTag::solid) return true;
    if ((across && kind == AxisTag::horizontal) || (up && kind == AxisTag::vertical)) return true;
    const GridBox& hb = across ? q : o;
    const GridBox& vb = across ? o : q;
    const bool clean = vb.min.x - 0.5 > hb.min.x && hb.max.x > vb.max.x + 0.5 &&
                       hb.min.y - 0.5 > vb.min.y && vb.max.y > hb.max.y + 0.5;
    if (!clean) return true;
  }
  return false;
}

void retain_unhit_wires(std::vector<KeepoutWire>& wires, const std::vector<std::uint64_t>& owners,
                        const std::vector<std::pair<GridBox, AxisTag>>& added) {
  std::erase_if(wires, [&](const KeepoutWire& w) {
    if (std::find(owners.begin(), owners.end(), w.owner) != owners.end()) return false;
    return run_conflicts(w.box, added);
  });
}

void retain_unhit_lanes(std::vector<GridBox>& lanes,
                        const std::vector<std::pair<GridBox, AxisTag>>& added,
                        const std::vector<GridBox>& exempt) {
  std::erase_if(lanes, [&](const GridBox& l) {
    if (!run_conflicts(l, added)) return false;
    return std::find(exempt.begin(), exempt.end(), l) == exempt.end();
  });
}

// ---- bank positions ----

namespace {

WiresClear wires_clear(const KeepoutIndex& index, GridXY reference, const BankEntry& entry,
                       PinSide side, GridXY position, std::int32_t bend, bool strict,
                       const std::vector<std::uint64_t>& ignore) {
  const KeepoutAnswer a = segment_crossings(bank_wire_boxes(reference, entry, side, position, bend),
                                            0, index, ignore, strict);
  return {!a.blocker, a.crossings};
}

}  // namespace

WiresClear bank_wires_clear(const KeepoutIndex& index, GridXY reference, const BankEntry& entry,
                            PinSide side, GridXY position, std::int32_t bend, bool strict) {
  return wires_clear(index, reference, entry, side, position, bend, strict, entry_pins(entry));
}

BankSearchResult search_bank_position(const KeepoutIndex& index, GridXY reference,
                                      const BankEntry& entry, PinSide side, bool strict,
                                      std::optional<double> limit) {
  const GridXY dir = step_of(side);
  const GridXY lat = vertical_side(side) ? GridXY{1, 0} : GridXY{0, 1};
  const std::vector<std::uint64_t> ignore = entry_pins(entry);
  BankSearchResult best;
  const auto bound = [&]() -> std::optional<double> {
    if (best.found) return best.cost;
    return limit;
  };

  for (std::size_t ci = 0; ci < entry.candidates.size(); ++ci) {
    const BankCandidate& c = entry.candidates[ci];
    const BankLayout& lay = c.layout;
    const std::int32_t range = !entry.shiftable ? 60 : (c.spread ? 14 : 0);
    const auto [lo, hi] =
        boxes_span({&lay.boxes, &lay.stubs, &lay.wire_stubs}, !vertical_side(side), {0.0, 0.0});
    std::vector<std::pair<GridBox, AxisTag>> tested;
    for (const GridBox& b : lay.boxes) tested.push_back({b, AxisTag::solid});
    for (const GridBox& b : lay.stubs) tested.push_back({b, axis_of(b)});
    for (const GridBox& b : lay.wire_stubs) tested.push_back({b, axis_of(b)});

    for (std::int32_t step = 0; step <= 2 * range; ++step) {
      const std::int32_t delta = step == 0 ? 0 : (step % 2 == 1 ? (step + 1) / 2 : -(step / 2));
      const std::int32_t g = wrap_add(entry.offset, delta);
      double base_cost = c.cost;
      if (!entry.shiftable) {
        base_cost += 0.5 * std::abs(double(g) - double(entry.offset));
      } else {
        base_cost += 3.0 * std::abs(double(g));
        if (g < 0) base_cost += 1;
        if ((g > 0 && lo + g < -0.5) || (g < 0 && hi + g > 0.5)) base_cost += 20;
      }
      if (const auto b = bound(); b && !(base_cost < *b)) break;

      std::int32_t k = entry.shiftable && g != 0 ? std::max(c.depth, 1) : c.depth;
      const std::int64_t last = std::int64_t(c.depth) + 80;
      while (std::int64_t(k) <= last) {
        const double at_k = base_cost + (double(k) - double(c.depth));
        if (const auto b = bound(); b && !(at_k < *b)) break;
        const GridXY pos = along(along(reference, k, dir), g, lat);
        std::uint32_t crossings = 0;
        std::optional<std::int32_t> jump;
        for (const auto& [box, axis] : tested) {
          const GridBox moved = moved_box(box, pos.x, pos.y);
          const KeepoutAnswer a = query_keepouts(index, moved, axis, ignore, strict);
          if (a.blocker) {
            jump = clearing_step(moved, *a.blocker, side);
            break;
          }
          crossings += a.crossings;
        }
        if (jump) {
          k = std::int32_t(std::min<std::int64_t>(std::int64_t(k) + *jump, last + 1));
          continue;
        }
        std::optional<std::pair<std::int32_t, std::uint32_t>> wires;  // (bend, crossings)
        if (!entry.shiftable || g == 0) {
          const WiresClear w = wires_clear(index, reference, entry, side, pos, 0, strict, ignore);
          if (w.clear) wires = {0, w.crossings};
        } else {
          std::vector<GridBox> own;
          for (const GridBox& b : lay.boxes) own.push_back(moved_box(b, pos.x, pos.y));
          // The further pins' wires are the same for every bend: when one
          // is blocked no bend is clear, else their crossings add to each.
          std::vector<std::pair<GridBox, AxisTag>> pin_wires;
          add_pin_wire_boxes(pin_wires, reference, entry, side, pos);
          const KeepoutAnswer fixed = segment_crossings(pin_wires, 0, index, ignore, strict);
          for (std::int32_t bend = 1; !fixed.blocker && bend <= std::min(k, 4); ++bend) {
            const auto legs = wire_keepouts(reference, pos, side, bend);
            bool clear_of_bank = true;
            for (std::size_t i = 0; i < legs.size() && i < 2; ++i)
              if (overlaps_any(legs[i].first, own)) clear_of_bank = false;
            if (!clear_of_bank) continue;
            const KeepoutAnswer a = segment_crossings(legs, fixed.crossings, index, ignore, strict);
            if (!a.blocker && (!wires || a.crossings < wires->second)) wires = {bend, a.crossings};
          }
        }
        if (!wires) break;
        const std::uint32_t all = crossings + wires->second;
        const double total = at_k + 6.0 * double(all);
        const auto b = bound();
        if (!b || total < *b) {
          best.found = true;
          best.cost = total;
          best.candidate = ci;
          best.lateral = g;
          best.distance = k;
          best.bend = wires->first;
          best.position = pos;
        }
        if (all == 0) break;
        k = wrap_add(k, 1);
      }
    }
  }
  return best;
}

void commit_bank_entry(PlacementState& st, KeepoutIndex& index, std::vector<GridBox>& hub_boxes,
                       std::vector<GridBox>& hub_lanes, const BankEntry& entry,
                       std::size_t candidate, GridXY reference, GridXY position,
                       std::int32_t bend, PinSide side) {
  if (candidate >= entry.candidates.size()) fault("candidate index");
  BankLayout l = shifted_bank_layout(entry.candidates[candidate].layout, position.x, position.y);
  std::vector<std::pair<GridBox, AxisTag>> added;
  if (entry.shiftable) added = bank_wire_boxes(reference, entry, side, position, bend);
  for (const GridBox& b : l.boxes) added.push_back({b, AxisTag::solid});
  for (const GridBox& b : l.stubs) added.push_back({b, axis_of(b)});
  for (const GridBox& b : l.wire_stubs) {
    if (b.max.x - b.min.x > 50 || b.max.y - b.min.y > 50) {
      index.wires.push_back({b, entry.pin});
      hub_lanes.push_back(b);
    } else {
      added.push_back({b, axis_of(b)});
    }
  }
  retain_unhit_wires(index.wires, entry_pins(entry), added);
  retain_unhit_lanes(hub_lanes, added, l.wire_stubs);
  for (const auto& [b, axis] : added) {
    add_keepout(index, b, 0, 0, axis);
    hub_boxes.push_back(b);
  }
  for (const PiecePart& p : l.parts) {
    st.layout.positions[p.part] = SymbolPlacement{p.x, p.y, p.mirrored, p.turns, p.text_side, false};
    st.orientations[p.part] = Orientation{p.mirrored, p.turns};
    st.placed.push_back(p.part);
  }
  for (const PieceLabelPin& lp : l.label_pins) st.layout.label_pins[PinRef{lp.part, lp.pin}] = lp.id;
  st.layout.no_connect_pins.insert(st.layout.no_connect_pins.end(), l.no_connect_pins.begin(),
                                   l.no_connect_pins.end());
  for (PlacedLabel& a : l.attachments) {
    if (a.group) {
      if (*a.group >= st.layout.label_groups.size()) fault("label group index");
      st.layout.label_groups[*a.group].labels.push_back(st.layout.attachments.size());
    }
    st.layout.attachments.push_back(std::move(a));
  }
}

}  // namespace kv_schematic

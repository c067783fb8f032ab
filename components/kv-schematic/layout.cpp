#include "kv-schematic/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "kv-schematic/bank.hpp"
#include "kv-schematic/frame.hpp"
#include "kv-schematic/order.hpp"
#include "kv-schematic/plan.hpp"
#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

using kv_circuit::NetKind;

namespace {

constexpr double EPS = 1e-6;

// Rounded up and saturated to 32 bits, NaN to 0.
std::int32_t ceil_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  v = std::ceil(v);
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}

std::int32_t wrap_mul(std::int32_t a, std::int32_t b) noexcept {
  return std::int32_t(std::uint32_t(a) * std::uint32_t(b));
}

GridBox span_box(double x0, double y0, double x1, double y1) noexcept {
  return {{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

bool inside(const GridBox& inner, const GridBox& outer) noexcept {
  return inner.min.x >= outer.min.x - EPS && inner.min.y >= outer.min.y - EPS &&
         inner.max.x <= outer.max.x + EPS && inner.max.y <= outer.max.y + EPS;
}

bool horizontal(PinSide s) noexcept { return s == PinSide::right || s == PinSide::left; }

GridXY step_of(PinSide s) noexcept {
  const GridPoint v = side_vector(s);
  return {std::int32_t(v.x), std::int32_t(v.y)};
}

std::vector<GridBox> all_boxes(const std::vector<HubLayout>& hubs) {
  std::vector<GridBox> out;
  for (const HubLayout& h : hubs) out.insert(out.end(), h.boxes.begin(), h.boxes.end());
  return out;
}

bool any_overlap(const std::vector<GridBox>& boxes, GridXY at, const std::vector<HubLayout>& hubs) {
  for (const GridBox& b : boxes) {
    const GridBox m = moved_box(b, at.x, at.y);
    for (const HubLayout& h : hubs)
      for (const GridBox& o : h.boxes)
        if (boxes_overlap(m, o)) return true;
  }
  return false;
}

// Whether the placed hubs with H's boxes moved to the position would pass
// the cluster's size limits; a NaN extent does not.
bool too_large(const std::vector<HubLayout>& placed, const HubLayout& h, GridXY at) {
  std::vector<GridBox> moved;
  for (const GridBox& b : h.boxes) moved.push_back(moved_box(b, at.x, at.y));
  const std::vector<GridBox> before = all_boxes(placed);
  const std::optional<GridBox> u = boxes_union({&before, &moved});
  if (!u) return false;
  const double w = u->max.x - u->min.x;
  const double t = u->max.y - u->min.y;
  return !(w <= 437.0) || !(t <= 297.0);
}

// Rounded half away from zero and saturated, NaN to 0.
std::int32_t round_i32(double v) noexcept { return to_grid_i32(v); }

// The bank of satellites on one supply net of the hub's top or bottom side,
// in its own frame: satellites left to right on a rail at y = 0, the port at
// the rail's start, moved so that it is centred on x = 0 with its edge toward
// the hub on y = 0.
BankLayout supply_bank(PlacementState& st, std::size_t net, const std::vector<std::size_t>& sats,
                       PinSide side) {
  BankLayout bank;
  const std::uint32_t id = std::uint32_t(st.next_id = wrap_add(st.next_id, 1));
  std::int32_t cursor = 0;
  std::vector<GridXY> rail;
  for (std::size_t sat : sats) {
    const ModelPart& sp = st.part(sat);
    const std::size_t attached = st.host(sat).pin;
    const std::vector<Orientation> turned = side_orientations(sp.symbol, attached, side, {0, 1});
    Orientation o = turned.empty() ? Orientation{} : turned.front();
    if (sp.rotate_given == 0 || sp.rotate_given == 1) {
      o.mirrored = sp.mirror;
      if (sp.rotate_given == 1) o.turns = std::uint8_t(sp.turns % 4);
    }
    const auto [px, py] = pin_point(sp.symbol, o, attached);
    GridXY pos{wrap_add(cursor, -px), -py};
    const auto footprint = [&](GridXY at) {
      std::vector<GridBox> out{placed_symbol_box(*st.model, sat, o, at, TextSide::split)};
      for (std::size_t k = 0; k < sp.symbol.pins.size(); ++k) {
        const auto n = st.pin_net(sat, k);
        if (!n || st.net(*n).drawn != NetDrawing::power) continue;
        const PinSide ks = pin_side(sp.symbol, o, k);
        if (ks != PinSide::bottom && ks != PinSide::top) continue;
        const auto [kx, ky] = pin_point(sp.symbol, o, k);
        out.push_back(port_box(*st.model, *n, wrap_add(at.x, kx), wrap_add(at.y, ky), ks));
      }
      return out;
    };
    const auto collides = [&](const std::vector<GridBox>& boxes) {
      for (const GridBox& b : boxes)
        for (const GridBox& e : bank.boxes)
          if (boxes_overlap(b, e)) return true;
      return false;
    };
    // Each step clears at least one unit; the bank's own boxes end somewhere.
    for (std::size_t guard = 0; guard < 100000 && collides(footprint(pos)); ++guard)
      pos.x = wrap_add(pos.x, 1);
    const GridXY point{wrap_add(pos.x, px), 0};
    rail.push_back(point);
    bank.boxes.push_back(placed_symbol_box(*st.model, sat, o, pos, TextSide::split));
    bank.parts.push_back({sat, pos.x, pos.y, o.mirrored, o.turns, TextSide::split});
    record_outline(st, sat, pos.x, pos.y, o, TextSide::split);
    bank.label_pins.push_back({sat, attached, id});
    for (std::size_t k = 0; k < sp.symbol.pins.size(); ++k) {
      if (k == attached) continue;
      const auto [kx, ky] = pin_point(sp.symbol, o, k);
      terminate_pin(st, bank, sat, k, wrap_add(pos.x, kx), wrap_add(pos.y, ky),
                    pin_side(sp.symbol, o, k));
    }
    cursor = wrap_add(point.x, 2);
  }
  GridXY start = rail.front();
  if (rail.size() > 1) start.x = wrap_add(start.x, -2);
  const GridXY end = rail.back();
  bank.stubs.push_back(grow_box({{double(std::min(start.x, end.x)), 0.0},
                                 {double(std::max(start.x, end.x)), 0.0}},
                                0.3));
  bank.boxes.push_back(port_box(*st.model, net, start.x, start.y, side));
  PlacedLabel l;
  l.pin = LabelPin{sats.front(), st.host(sats.front()).pin};
  l.net = net;
  l.at = start;
  l.id = id;
  l.form = st.net(net).kind == NetKind::ground ? LabelForm::ground : LabelForm::power;
  l.direction = side;
  bank.attachments.push_back(l);

  const std::optional<GridBox> u = boxes_union({&bank.boxes});
  if (!u) fault("a bank");
  const std::int32_t dx = wrap_mul(round_i32((u->min.x + u->max.x) / 2), -1);
  const std::int32_t dy = side == PinSide::bottom ? wrap_mul(to_grid_i32(std::floor(u->min.y)), -1)
                                                  : wrap_mul(to_grid_i32(std::ceil(u->max.y)), -1);
  return shifted_bank_layout(bank, dx, dy);
}

// The supply banks of one side: one per supply net in the order the nets
// first appear along the side, centred over that net's pins, each placed at
// the cheapest free spot or left out when there is none.
void place_supply_banks(PlacementState& st, std::size_t hub, Orientation o, PinSide side,
                        KeepoutIndex& index, HubLayout& h) {
  const ModelPart& p = st.part(hub);
  const std::vector<std::size_t> pins = pins_on_side(p, o, side);
  if (pins.empty()) return;
  struct NetBank {
    std::size_t net = 0;
    std::vector<std::size_t> sats;
    std::vector<std::int32_t> coords;
  };
  std::vector<NetBank> banks;
  for (std::size_t pin : pins) {
    const auto net = st.pin_net(hub, pin);
    if (!net || st.net(*net).drawn != NetDrawing::power) continue;
    auto it = std::find_if(banks.begin(), banks.end(), [&](const NetBank& b) { return b.net == *net; });
    if (it == banks.end()) {
      banks.push_back({*net, {}, {}});
      it = std::prev(banks.end());
    }
    for (std::size_t s : satellites_on_net(st, {PinRef{hub, pin}}, *net)) it->sats.push_back(s);
    it->coords.push_back(pin_point(p.symbol, o, pin).first);
  }
  const std::size_t ref_pin = pins.front();
  const auto [rx, ry] = pin_point(p.symbol, o, ref_pin);
  const GridXY ref{rx, ry};
  for (const NetBank& nb : banks) {
    if (nb.sats.empty()) continue;
    BankEntry entry;
    entry.candidates.push_back({supply_bank(st, nb.net, nb.sats, side), 0.0, 2, true});
    entry.shiftable = false;
    entry.pin = ref_pin;
    const auto [lo, hi] = std::minmax_element(nb.coords.begin(), nb.coords.end());
    entry.offset =
        wrap_add(std::int32_t((std::int64_t(*lo) + std::int64_t(*hi)) / 2), wrap_mul(rx, -1));
    BankSearchResult r = search_bank_position(index, ref, entry, side, true, std::nullopt);
    if (r.found && r.cost > 6.0) {
      const BankSearchResult lenient =
          search_bank_position(index, ref, entry, side, false, r.cost - 6.0);
      if (lenient.found) r = lenient;
    } else if (!r.found) {
      r = search_bank_position(index, ref, entry, side, false, std::nullopt);
    }
    if (!r.found) continue;
    commit_bank_entry(st, index, h.boxes, h.lanes, entry, r.candidate, ref, r.position, r.bend,
                      side);
  }
}

}  // namespace

// ---- one hub ----

HubLayout place_with_banks(PlacementState& st, std::size_t hub, bool mirrored,
                           std::uint8_t turns) {
  const ModelPart& p = st.part(hub);
  const Orientation o{mirrored, turns};
  HubLayout h;
  h.hub = hub;
  h.attachments_before = st.layout.attachments.size();
  const std::size_t placed_before = st.placed.size();

  // The body with every pin end, then the texts that stick out of it.
  GridBox body = grow_box(oriented_box(p.symbol, o), 0.3);
  for (std::size_t i = 0; i < p.symbol.pins.size(); ++i) {
    const auto [x, y] = pin_point(p.symbol, o, i);
    include(body, GridPoint{double(x), double(y)});
  }
  h.boxes.push_back(body);
  std::optional<std::string_view> value;
  if (p.value_text) value = *p.value_text;
  for (const SymbolText& t : symbol_texts(p.symbol, o, p.designator, value, TextSide::split)) {
    const GridBox tb = text_box(t);
    const bool pin_text = t.kind == TextKind::pin_name || t.kind == TextKind::pin_number;
    if (pin_text && inside(tb, body)) continue;
    h.boxes.push_back(grow_box(tb, 0.3));
  }

  st.layout.positions[hub] = SymbolPlacement{0, 0, mirrored, turns, TextSide::split, false};
  st.orientations[hub] = o;
  const HubPlan plan = plan_hub_banks(st, hub, o);
  KeepoutIndex index;
  for (const GridBox& b : h.boxes) add_keepout(index, b, 0, 0, AxisTag::solid);

  // Every free pin keeps its stub and wire entry clear; a pin wired inside
  // the cluster also keeps room for a label and a lane out to where its wire
  // will come from.
  for (std::size_t i = 0; i < p.symbol.pins.size(); ++i) {
    if (plan.served.contains(i) || (i < p.stacked_on.size() && p.stacked_on[i])) continue;
    const auto [x, y] = pin_point(p.symbol, o, i);
    const PinSide s = pin_side(p.symbol, o, i);
    const GridXY d = step_of(s);
    const std::optional<std::size_t> net = st.pin_net(hub, i);
    const bool nc = i < p.pin_nc.size() && p.pin_nc[i];
    const AxisTag along = horizontal(s) ? AxisTag::horizontal : AxisTag::vertical;
    const auto reach = [&](std::int32_t k) {
      return span_box(x, y, double(x) + double(k) * d.x, double(y) + double(k) * d.y);
    };
    if (nc || net) add_keepout(index, grow_box(reach(1), 0.3), 1, i, AxisTag::solid);
    if (!net) continue;
    add_keepout(index,
                grow_box(span_box(double(x) + d.x, double(y) + d.y, double(x) + 4.0 * d.x,
                                  double(y) + 4.0 * d.y),
                         0.3),
                1, i, along);
    if (!st.done_nets.contains(*net) || st.done_pins.contains(PinRef{hub, i})) continue;
    const ModelNet& n = st.net(*net);
    const LabelForm form = n.kind == NetKind::signal && net_leaves_group(*st.model, *net, st.group)
                               ? LabelForm::flag
                               : LabelForm::text;
    GridBox lb = grow_box(moved_box(label_box(n.label, form, s, std::nullopt), double(x) + 2.0 * d.x,
                                    double(y) + 2.0 * d.y),
                          0.12);
    include(lb, grow_box(reach(2), 0.3));
    add_keepout(index, lb, 1, i, along);
    const GridBox lane = grow_box(reach(400), 0.5);
    index.wires.push_back({lane, i});
    h.lanes.push_back(lane);
  }

  for (const BankGroup& g : plan.groups) place_bank_group(st, index, h.boxes, h.lanes, hub, o, g);
  for (const PinSide side : {PinSide::top, PinSide::bottom})
    place_supply_banks(st, hub, o, side, index, h);

  h.parts.assign(st.placed.begin() + std::ptrdiff_t(placed_before), st.placed.end());
  st.placed.resize(placed_before);
  h.parts.push_back(hub);
  std::sort(h.parts.begin(), h.parts.end());
  h.parts.erase(std::unique(h.parts.begin(), h.parts.end()), h.parts.end());
  for (std::size_t q : h.parts) st.layout.hub_of[q] = hub;
  h.attachments_after = st.layout.attachments.size();
  return h;
}

// ---- beside a partner ----

std::optional<GridXY> find_free_offset(const BesideSearch& search, std::int32_t limit,
                                       bool strict) {
  static constexpr std::array<std::int32_t, 15> LATERAL{0, 1,  -1, 2, -2, 3,  -3, 4,
                                                        -4, 6, -6, 8, -8, 12, -12};
  const std::vector<GridBox> none;
  const std::vector<GridBox>& boxes = search.boxes ? *search.boxes : none;
  const std::vector<HubLayout> nothing;
  const std::vector<HubLayout>& placed = search.placed ? *search.placed : nothing;
  const double half = search.gap / 2;
  const GridXY dir = step_of(search.side);
  const bool across = horizontal(search.side);

  const auto free = [&](GridXY at) {
    if (boxes.empty() || placed.empty()) return true;
    for (const GridBox& b : boxes) {
      const GridBox m = moved_box(b, at.x, at.y);
      const GridBox g = grow_box(m, half);
      for (const HubLayout& h : placed) {
        for (const GridBox& o : h.boxes)
          if (boxes_overlap(g, grow_box(o, half))) return false;
        if (!strict || h.hub == search.partner) continue;
        for (const GridBox& l : h.lanes)
          if (boxes_overlap(m, l)) return false;
      }
    }
    return true;
  };

  std::optional<std::pair<GridXY, std::int64_t>> found;
  for (std::int32_t lat : LATERAL) {
    const GridXY start = across ? GridXY{search.base.x, wrap_add(search.base.y, lat)}
                                : GridXY{wrap_add(search.base.x, lat), search.base.y};
    const std::int64_t c0 =
        3 * std::int64_t(std::abs(lat)) + (lat != 0 ? std::int64_t(search.lateral_penalty) : 0);
    for (std::int32_t d = 0; d < limit; d += 4) {
      if (found && !(c0 + d < found->second)) break;
      const GridXY at{wrap_add(start.x, wrap_mul(d, dir.x)), wrap_add(start.y, wrap_mul(d, dir.y))};
      if (free(at)) {
        found = {{at, c0 + d}};
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  return found->first;
}

GridXY place_beside(const PlacementState& st, const HubLayout& h, std::size_t a, std::size_t b,
                    GridXY at, PinSide s, const std::vector<HubLayout>& placed) {
  const Orientation ob = st.orientation(b);
  const Orientation oa = st.orientation(a);
  const ModelPart& pb = st.part(b);
  const ModelPart& pa = st.part(a);
  const bool across = horizontal(s);

  std::vector<std::int32_t> values;
  for (const auto& [p, q] : pin_pairs(st, b, a)) {
    if (pin_side(pb.symbol, ob, p) != s || pin_side(pa.symbol, oa, q) != opposite(s)) continue;
    const auto [bx, by] = pin_point(pb.symbol, ob, p);
    const auto [ax, ay] = pin_point(pa.symbol, oa, q);
    values.push_back(across ? wrap_add(at.y, wrap_add(by, wrap_mul(ay, -1)))
                            : wrap_add(at.x, wrap_add(bx, wrap_mul(ax, -1))));
  }
  std::sort(values.begin(), values.end());
  GridXY base = at;
  if (!values.empty()) {
    const std::int32_t m = values[(values.size() - 1) / 2];
    (across ? base.y : base.x) = m;
  }
  BesideSearch search;
  search.side = s;
  search.base = base;
  search.lateral_penalty = values.size() >= 2 && values.front() == values.back() ? 4 : 0;
  search.boxes = &h.boxes;
  search.placed = &placed;
  search.partner = b;
  if (auto f = find_free_offset(search, 120, true)) return *f;
  if (auto f = find_free_offset(search, 600, false)) return *f;

  const std::vector<GridBox> others = all_boxes(placed);
  const std::optional<GridBox> u = boxes_union({&others});
  const std::optional<GridBox> m = boxes_union({&h.boxes});
  if (!u || !m) return base;
  const auto shift = [](double t) { return std::max<std::int32_t>(ceil_i32(t), 0); };
  switch (s) {
    case PinSide::right:
      base.x = wrap_add(base.x, shift(u->max.x + 2.5 - (m->min.x + base.x)));
      break;
    case PinSide::left:
      base.x = wrap_add(base.x, wrap_mul(shift(m->max.x + base.x + 2.5 - u->min.x), -1));
      break;
    case PinSide::bottom:
      base.y = wrap_add(base.y, shift(u->max.y + 2.5 - (m->min.y + base.y)));
      break;
    case PinSide::top:
      base.y = wrap_add(base.y, wrap_mul(shift(m->max.y + base.y + 2.5 - u->min.y), -1));
      break;
    case PinSide::none:
      break;
  }
  return base;
}

// ---- the whole group ----

GridBox cut_lane(GridBox l, const GridBox& b, GridXY a) noexcept {
  if (l.max.x - l.min.x >= l.max.y - l.min.y) {
    if (std::abs(l.min.x - a.x) <= std::abs(l.max.x - a.x))
      l.max.x = std::max(l.min.x, std::min(l.max.x, b.min.x));
    else
      l.min.x = std::min(l.max.x, std::max(l.min.x, b.max.x));
  } else {
    if (std::abs(l.max.y - a.y) >= std::abs(l.min.y - a.y))
      l.max.y = std::max(l.min.y, std::min(l.max.y, b.min.y));
    else
      l.min.y = std::min(l.max.y, std::max(l.min.y, b.max.y));
  }
  return l;
}

void merge_duplicate_ports(GroupLayout& layout, const std::vector<ModelNet>& nets,
                           const std::vector<ModelPart>& parts) {
  std::vector<PlacedLabel>& labels = layout.attachments;
  std::vector<bool> removed(labels.size(), false);
  const auto on_net = [&](const PinRef& pin, std::size_t net) {
    if (pin.part >= parts.size()) fault("part index");
    const auto& pn = parts[pin.part].pin_nets;
    return pin.pin < pn.size() && pn[pin.pin] == net;
  };
  for (std::size_t i = 1; i < labels.size(); ++i) {
    if (labels[i].group) continue;
    if (labels[i].net >= nets.size()) fault("net index");
    std::optional<std::size_t> h;
    for (std::size_t k = 0; k < i && !h; ++k) {
      const PlacedLabel& e = labels[k];
      if (!removed[k] && !e.group && e.form == labels[i].form && e.net == labels[i].net &&
          e.at == labels[i].at && e.direction == labels[i].direction)
        h = k;
    }
    if (!h) continue;
    removed[i] = true;
    const std::size_t net = labels[i].net;
    const std::uint32_t old_id = labels[i].id != 0 ? labels[i].id : labels[*h].id;
    const std::uint32_t new_id = labels[i].id != 0 ? labels[*h].id : 0;
    if (old_id == new_id) continue;
    for (auto& [pin, id] : layout.label_pins)
      if (id == old_id && on_net(pin, net)) id = new_id;
    for (PlacedLabel& l : labels)
      if (l.net == net && l.id == old_id) l.id = new_id;
  }
  std::vector<std::size_t> renumber(labels.size(), 0);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    renumber[i] = kept;
    if (!removed[i]) ++kept;
  }
  for (LabelGroup& g : layout.label_groups)
    for (std::size_t& m : g.labels) {
      if (m >= labels.size()) fault("label index");
      m = renumber[m];
    }
  std::vector<PlacedLabel> out;
  out.reserve(kept);
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (!removed[i]) out.push_back(std::move(labels[i]));
  labels = std::move(out);
}

GroupLayout place_clusters(const SchematicModel& model, std::size_t group, bool mirror_anchor) {
  PlacementState st = new_placement_state(model, group, mirror_anchor);
  assign_membership(st);
  const CentralLayout central = lay_out_central(st, mirror_anchor);

  std::map<std::size_t, GridXY> hub_positions;
  std::vector<HubLayout> placed;

  // Each central part with its banks, beside its partner.
  for (std::size_t p : central.order) {
    const Orientation o = st.orientation(p);
    HubLayout h = place_with_banks(st, p, o.mirrored, o.turns);
    GridXY at{0, 0};
    const auto partner = central.partner_of.find(p);
    if (partner != central.partner_of.end()) {
      const auto [q, s] = partner->second;
      const auto qp = hub_positions.find(q);
      if (qp == hub_positions.end()) fault("no entry found for key");
      at = place_beside(st, h, p, q, qp->second, s, placed);
      if (too_large(placed, h, at)) {
        for (unsigned k : {3u, 1u, 2u}) {
          const PinSide t = static_cast<PinSide>((static_cast<unsigned>(s) + k) % 4);
          const GridXY other = place_beside(st, h, p, q, qp->second, t, placed);
          if (!too_large(placed, h, other)) {
            at = other;
            break;
          }
        }
      }
    }
    hub_positions[p] = at;
    move_block(st, h, at.x, at.y);
    for (HubLayout& e : placed) {
      const GridXY ea = hub_positions.at(e.hub);
      for (GridBox& lane : e.lanes)
        for (const GridBox& b : h.boxes)
          if (boxes_overlap(lane, b)) lane = cut_lane(lane, b, ea);
      for (GridBox& lane : h.lanes)
        for (const GridBox& b : e.boxes)
          if (boxes_overlap(lane, b)) lane = cut_lane(lane, b, at);
    }
    placed.push_back(std::move(h));
  }

  // The parts that hang on nothing, in rows beside or below the cluster.
  std::vector<std::size_t> leftovers = central.remaining;
  for (std::size_t m : st.members)
    if (std::find(st.central.begin(), st.central.end(), m) == st.central.end() &&
        !st.host_of.contains(m))
      leftovers.push_back(m);
  order_loose_parts(leftovers, model.parts, model.nets, model.part_group, group);

  const std::vector<GridBox> cluster_boxes = all_boxes(placed);
  const GridBox u = boxes_union({&cluster_boxes}).value_or(GridBox{});
  GridPoint cursor = u.max.y - u.min.y <= 16 ? GridPoint{u.max.x + 4, u.min.y}
                                             : GridPoint{u.min.x, u.max.y + 3};
  const double row_start = u.min.x;
  double row_bottom = u.max.y;
  const double row_width = std::max(u.max.x - u.min.x, 60.0);

  for (std::size_t r : leftovers) {
    if (st.host_of.contains(r) || st.layout.positions.contains(r)) continue;
    if (std::find(st.central.begin(), st.central.end(), r) == st.central.end()) {
      st.central.push_back(r);
      std::vector<PinRef> queue;
      for (std::size_t k = 0; k < st.part(r).symbol.pins.size(); ++k) queue.push_back({r, k});
      attach_along_nets(st, std::move(queue));
      index_satellites(st);
    }
    const ModelPart& rp = st.part(r);
    Orientation o = preferred_orientation(model, group, r);
    if (rp.rotate_given == 0 || rp.rotate_given == 1) {
      o.mirrored = rp.mirror;
      if (rp.rotate_given == 1) o.turns = std::uint8_t(rp.turns % 4);
    }
    st.orientations[r] = o;
    HubLayout h = place_with_banks(st, r, o.mirrored, o.turns);
    if (h.boxes.empty()) fault("a cluster");
    GridBox b = h.boxes.front();
    for (const GridBox& e : h.boxes) {
      b.min.x = std::min(b.min.x, e.min.x);
      b.min.y = std::min(b.min.y, e.min.y);
      b.max.x = std::max(b.max.x, e.max.x);
    }
    if (cursor.x > row_start && (b.max.x - b.min.x) + (cursor.x - row_start) > row_width)
      cursor = {row_start, row_bottom + 3};
    const std::int32_t x = ceil_i32(cursor.x - b.min.x);
    std::int32_t y = ceil_i32(cursor.y - b.min.y);
    bool free = false;
    for (std::int32_t k = 0; k <= 400 && !free; ++k) {
      if (!any_overlap(h.boxes, {x, wrap_add(y, k)}, placed)) {
        y = wrap_add(y, k);
        free = true;
      }
    }
    if (!free) {
      const std::vector<GridBox> everything = all_boxes(placed);
      const GridBox v = boxes_union({&everything}).value_or(GridBox{});
      y = ceil_i32(v.max.y + 3 - b.min.y);
    }
    move_block(st, h, x, y);
    GridPoint m = h.boxes.front().max;
    for (const GridBox& e : h.boxes) {
      m.x = std::max(m.x, e.max.x);
      m.y = std::max(m.y, e.max.y);
    }
    cursor.x = m.x + 3;
    row_bottom = std::max(row_bottom, m.y);
    placed.push_back(std::move(h));
  }

  st.layout.boxes = all_boxes(placed);
  st.layout.label_counter = std::uint32_t(st.next_id) + 1u;
  merge_duplicate_ports(st.layout, model.nets, model.parts);
  return std::move(st.layout);
}

}  // namespace kv_schematic

#include "kv-schematic/chain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-schematic/bank.hpp"
#include "kv-schematic/frame.hpp"
#include "kv-schematic/order.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

using kv_circuit::NetKind;

namespace {

std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}

std::int32_t wrap_mul(std::int32_t a, std::int32_t b) noexcept {
  return std::int32_t(std::uint32_t(a) * std::uint32_t(b));
}

GridXY step_of(PinSide s) noexcept {
  const GridPoint v = side_vector(s);
  return {std::int32_t(v.x), std::int32_t(v.y)};
}

GridXY along(GridXY p, std::int32_t k, GridXY d) noexcept {
  return {wrap_add(p.x, wrap_mul(k, d.x)), wrap_add(p.y, wrap_mul(k, d.y))};
}

GridBox span_box(GridXY a, GridXY b) noexcept {
  return {{double(std::min(a.x, b.x)), double(std::min(a.y, b.y))},
          {double(std::max(a.x, b.x)), double(std::max(a.y, b.y))}};
}

bool vertical_side(PinSide s) noexcept { return s == PinSide::top || s == PinSide::bottom; }

bool overlaps_any(const GridBox& b, const std::vector<GridBox>& list) {
  for (const GridBox& o : list)
    if (boxes_overlap(b, o)) return true;
  return false;
}

// The coordinate of a point toward the side: x, y, -x or -y.
std::int64_t toward(GridXY p, PinSide s) noexcept {
  switch (s) {
    case PinSide::right:
      return p.x;
    case PinSide::bottom:
      return p.y;
    case PinSide::left:
      return -std::int64_t(p.x);
    default:
      return -std::int64_t(p.y);
  }
}

Orientation with_asked(const ModelPart& p, Orientation o) {
  if (p.rotate_given == 0 || p.rotate_given == 1) {
    o.mirrored = p.mirror;
    if (p.rotate_given == 1) o.turns = std::uint8_t(p.turns % 4);
  }
  return o;
}

// Whether following host_of up from `part` (at most 32 links) reaches `below`.
bool hangs_below(const PlacementState& st, std::size_t part, std::size_t below) {
  std::size_t at = part;
  for (int k = 0; k < 32; ++k) {
    const auto it = st.host_of.find(at);
    if (it == st.host_of.end()) return false;
    at = it->second.host;
    if (at == below) return true;
  }
  return false;
}

// The pin of the root host that the member's chain of hosts ends on.
std::size_t root_pin(const PlacementState& st, PinRef m) {
  PinRef at = m;
  for (int k = 0; k < 32; ++k) {
    const auto it = st.host_of.find(at.part);
    if (it == st.host_of.end()) break;
    at = {it->second.host, it->second.host_pin};
  }
  return at.pin;
}

struct Ruled {
  PinSide side;
  std::size_t net;
};

// A satellite whose other pin reaches another pin of the hub the chain
// starts from turns toward that pin.
std::optional<Ruled> other_hub_pin_rule(const PlacementState& st, std::size_t c, std::size_t sp,
                                        PinSide facing) {
  if (!st.anchor_pin) return std::nullopt;
  const AnchorPin& a = *st.anchor_pin;
  const ModelPart& anchor = st.part(a.part);
  const Orientation ao{a.mirrored, a.turns};
  const ModelPart& p = st.part(c);
  for (std::size_t k = 0; k < p.pin_nets.size(); ++k) {
    if (k == sp || !p.pin_nets[k]) continue;
    const ModelNet& n = st.net(*p.pin_nets[k]);
    if (n.kind != NetKind::signal || n.drawn != NetDrawing::wire) continue;
    for (const PinRef& m : n.members) {
      if (m.part == c || !st.in(m.part) || hangs_below(st, m.part, c)) continue;
      if (root_host(st, m.part) != a.part) continue;
      const std::size_t rp = root_pin(st, m);
      const auto [ax, ay] = pin_point(anchor.symbol, ao, a.pin);
      const auto [mx, my] = pin_point(anchor.symbol, ao, rp);
      const bool smaller = toward({mx, my}, facing) < toward({ax, ay}, facing);
      return Ruled{smaller ? opposite(facing) : facing, *p.pin_nets[k]};
    }
  }
  return std::nullopt;
}

struct Entry {
  std::size_t part = 0;
  std::optional<PinSide> facing;
  bool ruled = false;
  std::size_t rule_net = 0;  // the net through which the rule decided
};

// How far out the chain of the anchor's neighbouring pin will reach, for a
// satellite turned toward that pin: laid out as a trial from the pin that
// the rule's net meets on the anchor's side, measured toward that side and
// rounded up; none when no such pin is wired.
std::optional<double> neighbour_reach(PlacementState& st, std::size_t c, std::size_t net) {
  if (!st.anchor_pin || st.trial) return std::nullopt;
  const AnchorPin a = *st.anchor_pin;
  const ModelPart& anchor = st.part(a.part);
  const Orientation ao{a.mirrored, a.turns};
  const PinSide h = pin_side(anchor.symbol, ao, a.pin);
  for (const PinRef& m : st.net(net).members) {
    if (m.part == c || !st.in(m.part) || hangs_below(st, m.part, c)) continue;
    if (root_host(st, m.part) != a.part) continue;
    const std::size_t q = root_pin(st, m);
    if (q == a.pin) continue;
    const auto qnet = st.pin_net(a.part, q);
    if (!qnet || pin_side(anchor.symbol, ao, q) != h) continue;
    const std::int32_t ids = st.next_id;
    st.trial = true;
    st.anchor_pin = AnchorPin{a.part, q, a.mirrored, a.turns};
    std::set<std::size_t> fresh;
    const PinSide f = vertical_side(h) ? PinSide::right : PinSide::bottom;
    const BankLayout t = place_satellite_chain(st, *qnet, {PinRef{a.part, q}}, h, f, fresh,
                                               TrunkEnd{}, 0, TextSide::below);
    st.anchor_pin = a;
    st.next_id = ids;
    st.trial = false;
    const double r = boxes_reach({&t.boxes, &t.stubs, &t.wire_stubs}, h,
                                 std::numeric_limits<double>::lowest());
    return std::ceil(r);
  }
  return std::nullopt;
}

// Ends a pin into a piece that sees the chain's keep-outs; the boxes it adds
// join them.
template <typename F>
void end_into(BankLayout& out, std::vector<GridBox>& keep, F&& fill) {
  BankLayout piece;
  piece.boxes = keep;
  fill(piece);
  piece.boxes.erase(piece.boxes.begin(), piece.boxes.begin() + std::ptrdiff_t(keep.size()));
  keep.insert(keep.end(), piece.boxes.begin(), piece.boxes.end());
  append_bank_layout(out, std::move(piece));
}

}  // namespace

BankLayout place_satellite_chain(PlacementState& st, std::size_t net, std::vector<PinRef> starts,
                                 PinSide direction, PinSide facing, std::set<std::size_t>& visited,
                                 TrunkEnd end, std::int32_t gap, TextSide text_side) {
  BankLayout out;
  std::vector<GridBox> keep;
  std::int32_t cursor = gap;
  std::int32_t trunk_start = 0;
  bool inline_seen = false;
  bool given = end.kind != TrunkEnd::Kind::none;
  const GridXY dir = step_of(direction);

  // Each round lays out one trunk segment; a part standing in line with its
  // far pin pointing on starts the next one. The visited set only grows and
  // a part is never a satellite of a segment twice, so the rounds end.
  for (std::size_t round = 0;; ++round) {
    if (starts.empty()) fault("a chain without a start");
    const ModelNet& n = st.net(net);
    std::vector<std::size_t> sats = satellites_on_net(st, starts, net);
    std::erase_if(sats, [&](std::size_t c) { return visited.contains(c) && round > 0; });
    for (const PinRef& s : starts) visited.insert(s.part);
    for (std::size_t c : sats) visited.insert(c);
    bool flag_here = false;
    if (end.kind == TrunkEnd::Kind::none && n.kind == NetKind::signal &&
        net_leaves_group(*st.model, net, st.group)) {
      end = TrunkEnd{TrunkEnd::Kind::label, LabelForm::flag, 0, std::nullopt};
      flag_here = true;
    }
    bool goes_on = given || flag_here;
    for (const PinRef& m : n.members)
      if (st.in(m.part) && !visited.contains(m.part)) goes_on = true;

    std::vector<Entry> entries;
    for (std::size_t c : sats) {
      const ModelPart& p = st.part(c);
      const std::size_t sp = st.host(c).pin;
      const std::optional<Ruled> rule = other_hub_pin_rule(st, c, sp, facing);
      Entry e{c, std::nullopt, false};
      const auto by_rule = [&] {
        if (rule) {
          e.facing = rule->side;
          e.ruled = true;
          e.rule_net = rule->net;
        } else {
          e.facing = facing;
        }
      };
      if (p.symbol.pins.size() == 2) {
        const std::size_t far = sp == 0 ? 1 : 0;
        const auto fnet = st.pin_net(c, far);
        const bool to_power = fnet && st.net(*fnet).drawn == NetDrawing::power;
        const PinSide natural =
            fnet && st.net(*fnet).kind == NetKind::ground ? PinSide::bottom : PinSide::top;
        const bool sideways = inline_seen || goes_on || p.symbol.kind == SymbolClass::crystal;
        const std::uint8_t k = p.symbol.kind;
        if (k == SymbolClass::diode || k == SymbolClass::led || k == SymbolClass::switch_) {
          if (to_power && sideways) {
            e.facing = natural;
          } else if (to_power || !sideways) {
            inline_seen = true;
          } else {
            by_rule();
          }
        } else if (to_power) {
          e.facing = natural;
        } else if (!sideways) {
          inline_seen = true;
        } else {
          by_rule();
        }
      } else {
        by_rule();
      }
      entries.push_back(e);
    }
    {
      std::vector<PlacementCandidate> order;
      for (std::size_t k = 0; k < entries.size(); ++k)
        order.push_back({entries[k].part, entries[k].facing, entries[k].ruled, k});
      order_candidates(order, st.model->parts);
      std::vector<Entry> sorted;
      for (const PlacementCandidate& c : order) sorted.push_back(entries[c.count]);
      entries = std::move(sorted);
    }

    std::optional<PinRef> next;
    for (const Entry& e : entries) {
      const ModelPart& p = st.part(e.part);
      const std::size_t sp = st.host(e.part).pin;
      PinSide f = e.facing.value_or(direction);
      if (vertical_side(direction) && f != facing && f != opposite(facing)) f = facing;
      const std::vector<Orientation> turned = side_orientations(p.symbol, sp, opposite(f), {0, 1});
      const Orientation o = with_asked(p, turned.empty() ? Orientation{} : turned.front());
      const TextSide ts =
          !e.facing ? text_side : (direction == PinSide::left ? TextSide::below : TextSide::split);
      std::optional<std::string_view> value;
      if (p.value_text) value = *p.value_text;
      const std::vector<SymbolText> texts = symbol_texts(p.symbol, o, p.designator, value, ts);
      const auto [px, py] = pin_point(p.symbol, o, sp);
      std::int32_t shift = 0;
      if (e.facing) {
        const GridPoint at{double(px), double(py)};
        const double r = text_reach(texts, at, f, true, at, f, std::numeric_limits<double>::max());
        if (r < 0.5) shift = std::int32_t(std::ceil(0.5 - r));
      }
      // A satellite turned toward a neighbouring pin of the anchor keeps out
      // beyond that pin's own chain.
      std::optional<double> minimum;
      if (e.ruled && e.facing)
        if (const auto r = neighbour_reach(st, e.part, e.rule_net)) minimum = *r + 1.0;
      const GridXY fd = step_of(f);
      const GridBox extent = grow_box(symbol_extent(p.symbol, o, texts), 0.3);
      const auto place_at = [&](std::int32_t d) {
        const GridXY pt = along(along({0, 0}, d, dir), shift, fd);
        return GridXY{wrap_add(pt.x, -px), wrap_add(pt.y, -py)};
      };
      const auto fits = [&](GridXY pos) {
        const GridBox at = moved_box(extent, pos.x, pos.y);
        if (minimum && !(box_edge_extreme({at}, direction) >= *minimum)) return false;
        if (overlaps_any(at, keep)) return false;
        for (std::size_t k = 0; k < p.symbol.pins.size(); ++k) {
          const auto kn = st.pin_net(e.part, k);
          if (!kn || st.net(*kn).drawn != NetDrawing::power) continue;
          const PinSide ks = pin_side(p.symbol, o, k);
          if (ks != PinSide::top && ks != PinSide::bottom) continue;
          const auto [kx, ky] = pin_point(p.symbol, o, k);
          if (overlaps_any(port_box(*st.model, *kn, wrap_add(pos.x, kx), wrap_add(pos.y, ky), ks),
                           keep))
            return false;
        }
        return true;
      };
      std::int32_t d = cursor;
      for (std::int32_t k = 0; k <= 81; ++k) {
        d = wrap_add(cursor, k);
        if (fits(place_at(d))) break;
      }
      const GridXY pos = place_at(d);
      const GridBox box = moved_box(extent, pos.x, pos.y);
      if (shift >= 1)
        out.stubs.push_back(grow_box(span_box(along({0, 0}, d, dir),
                                              {wrap_add(pos.x, px), wrap_add(pos.y, py)}),
                                     0.3));
      keep.push_back(box);
      out.boxes.push_back(box);
      out.parts.push_back({e.part, pos.x, pos.y, o.mirrored, o.turns, ts});
      record_outline(st, e.part, pos.x, pos.y, o, ts);

      const auto end_pin = [&](std::size_t k) {
        const auto [kx, ky] = pin_point(p.symbol, o, k);
        end_into(out, keep, [&](BankLayout& piece) {
          terminate_pin(st, piece, e.part, k, wrap_add(pos.x, kx), wrap_add(pos.y, ky),
                        pin_side(p.symbol, o, k), &visited, std::uint8_t(facing));
        });
      };
      if (e.facing || p.symbol.pins.size() != 2) {
        for (std::size_t k = 0; k < p.symbol.pins.size(); ++k)
          if (k != sp) end_pin(k);
        cursor = wrap_add(d, 2);
        continue;
      }
      const std::size_t far = sp == 0 ? 1 : 0;
      const auto fnet = st.pin_net(e.part, far);
      const auto [fx, fy] = pin_point(p.symbol, o, far);
      const GridXY fp{wrap_add(pos.x, fx), wrap_add(pos.y, fy)};
      const PinSide fs = pin_side(p.symbol, o, far);
      cursor = wrap_add(d, 2);
      if (fnet && st.net(*fnet).drawn == NetDrawing::power) {
        st.next_id = wrap_add(st.next_id, 1);
        const std::uint32_t id = std::uint32_t(st.next_id);
        out.label_pins.push_back({e.part, far, id});
        end_into(out, keep, [&](BankLayout& piece) {
          place_power_port(st, piece, *fnet, fp.x, fp.y, fs, e.part, far, id, 2);
        });
      } else if (fs == direction && fnet && st.net(*fnet).kind == NetKind::signal &&
                 st.net(*fnet).drawn == NetDrawing::wire) {
        next = PinRef{e.part, far};
        const std::int64_t at = toward(fp, direction);
        trunk_start = std::int32_t(std::clamp<std::int64_t>(at, INT32_MIN, INT32_MAX));
        cursor = wrap_add(trunk_start, 2);
        net = *fnet;
        break;
      } else {
        end_pin(far);
      }
    }
    if (!next) break;
    // The trunk goes on from the far pin, its end chosen afresh.
    starts = {*next};
    end = TrunkEnd{};
    given = false;
  }

  const std::int32_t last = std::max(trunk_start, cursor);
  const ModelNet& n = st.net(net);
  switch (end.kind) {
    case TrunkEnd::Kind::none:
      if (!out.parts.empty() && cursor > trunk_start)
        out.stubs.push_back(grow_box(
            span_box(along({0, 0}, trunk_start, dir), along({0, 0}, wrap_add(last, -2), dir)), 0.3));
      break;
    case TrunkEnd::Kind::label: {
      std::optional<double> length;
      if (end.group) {
        if (*end.group >= st.layout.label_groups.size()) fault("label group index");
        length = st.layout.label_groups[*end.group].length;
      }
      const GridBox rel = label_box(n.label, end.form, direction, length);
      const auto box_at = [&](std::int32_t e) {
        const GridXY a = along({0, 0}, e, dir);
        GridBox b = grow_box(moved_box(rel, a.x, a.y), 0.12);
        if (end.group) {
          switch (direction) {
            case PinSide::right:
              b.max.x += 2.4;
              break;
            case PinSide::left:
              b.min.x -= 2.4;
              break;
            case PinSide::bottom:
              b.max.y += 2.4;
              break;
            default:
              b.min.y -= 2.4;
              break;
          }
        }
        return b;
      };
      std::int32_t e = std::max(gap, last);
      for (std::int32_t k = 0; k <= 41; ++k) {
        const std::int32_t t = wrap_add(std::max(gap, last), k);
        e = t;
        if (!overlaps_any(box_at(t), keep)) break;
      }
      out.boxes.push_back(box_at(e));
      out.stubs.push_back(
          grow_box(span_box(along({0, 0}, trunk_start, dir), along({0, 0}, e, dir)), 0.3));
      PlacedLabel l;
      l.pin = LabelPin{starts.front().part, starts.front().pin};
      l.group = end.group;
      l.net = net;
      l.at = along({0, 0}, e, dir);
      l.id = end.id;
      l.form = end.form;
      l.direction = direction;
      out.attachments.push_back(l);
      break;
    }
    case TrunkEnd::Kind::port: {
      const GridXY a = along({0, 0}, last, dir);
      place_power_port(st, out, net, a.x, a.y, direction, starts.front().part, starts.front().pin,
                       end.id, 0);
      break;
    }
    case TrunkEnd::Kind::lane:
      // The lane out to the frame's edge is kept clear like a hub's own lanes,
      // not counted as ink: as a box it made the cluster 400 units wide and
      // pushed a partner chip that far away, past any paper.
      out.wire_stubs.push_back(grow_box(
          span_box(along({0, 0}, trunk_start, dir), along({0, 0}, 400, dir)), 0.5));
      break;
  }
  return out;
}

}  // namespace kv_schematic

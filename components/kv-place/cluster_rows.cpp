#include "kv-place/cluster_rows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace kv_place {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

const PartVariant& frame(const PlaceModel& model, std::size_t part) { return model.parts[part].base; }

double spacing(const PlaceModel& model, std::size_t a, std::size_t b) {
  const std::size_t ca = model.parts[a].spacing_class;
  const std::size_t cb = model.parts[b].spacing_class;
  if (ca >= model.spacing.size() || cb >= model.spacing[ca].size()) return 0;
  return model.spacing[ca][cb];
}

bool allowed(const PlacePart& part, double angle, bool bottom) {
  return std::ranges::any_of(part.orientations, [&](const Orientation& o) {
    return std::abs(o.rotation - angle) < 1e-6 && (o.side == 1) == bottom;
  });
}

Side pad_side(const PartVariant& v, std::size_t pad) {
  return pad < v.pad_sides.size() ? v.pad_sides[pad] : SIDE_NONE;
}

const LinkVariant& slot_variant(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                                std::size_t k) {
  return ctx.variants[k][slots[k].variant];
}

// The outward coordinate of a box's far and near edges across a side.
double far_out(const Box& b, Side s) {
  switch (s) {
    case SIDE_RIGHT: return b.x1;
    case SIDE_TOP: return b.y1;
    case SIDE_LEFT: return -b.x0;
    default: return -b.y0;
  }
}
double near_out(const Box& b, Side s) {
  switch (s) {
    case SIDE_RIGHT: return b.x0;
    case SIDE_TOP: return b.y0;
    case SIDE_LEFT: return -b.x1;
    default: return -b.y1;
  }
}

double sum(std::span<const double> v) {
  double t = 0;
  for (double x : v) t += x;
  return t;
}

}  // namespace

// ---- side geometry ----

bool along_x(Side s) { return s == SIDE_TOP || s == SIDE_BOTTOM; }
double side_sign(Side s) { return s == SIDE_RIGHT || s == SIDE_TOP ? 1.0 : -1.0; }
double along_of(Pt p, Side s) { return along_x(s) ? p.x : p.y; }
double across_of(Pt p, Side s) { return along_x(s) ? p.y : p.x; }
std::pair<double, double> along_extent(const Box& b, Side s) {
  return along_x(s) ? std::pair(b.x0, b.x1) : std::pair(b.y0, b.y1);
}
Pt side_point(double across, double along, Side s) {
  return along_x(s) ? Pt{along, across} : Pt{across, along};
}

// ---- placed shapes and link variants ----

std::vector<MemberShape> member_shapes(const PlaceModel& model, std::span<const AssemblyMember> members,
                                       Pt offset, double angle, bool flipped) {
  Assembly moved;
  attach_assembly(moved, members, offset, angle, flipped);
  std::vector<MemberShape> out;
  out.reserve(moved.size());
  for (const AssemblyMember& m : moved) {
    const PartVariant& f = frame(model, m.part);
    MemberShape s;
    s.part = m.part;
    const auto at = [&](Pt p) {
      const Pt r = rotate_point(p, m.rotate, m.flipped);
      return Pt{r.x + m.at.x, r.y + m.at.y};
    };
    if (f.pin1) s.mark = at(*f.pin1);
    for (std::size_t i = 0; i < f.pin_points.size(); ++i) s.pads.emplace_back(i, at(f.pin_points[i]));
    for (const Box& b : f.pad_boxes) s.pad_boxes.push_back(rotate_offset(b, m.rotate, m.flipped).moved(m.at));
    s.courtyard = rotate_offset(f.courtyard, m.rotate, m.flipped).moved(m.at);
    s.body = rotate_offset(f.outline, m.rotate, m.flipped).moved(m.at);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::size_t> link_nets(const PlaceModel& model, const ClusterLink& link) {
  std::vector<std::size_t> out;
  const PlacePart& host = model.parts[link.host];
  for (std::size_t pin : link.pins)
    if (pin < host.pad_nets.size() && host.pad_nets[pin]) out.push_back(*host.pad_nets[pin]);
  return out;
}

std::vector<LinkVariant> satellite_variants(const PlaceModel& model, const ClusterLink& link,
                                            std::span<const Assembly> alternatives, bool flip) {
  const std::vector<std::size_t> nets = link_nets(model, link);
  const PlacePart& host = model.parts[link.host];
  std::vector<LinkVariant> out;
  for (std::size_t a = 0; a < alternatives.size(); ++a) {
    for (double w : {0.0, 90.0, 180.0, 270.0}) {
      bool ok = true;
      for (const AssemblyMember& m : alternatives[a]) {
        const double angle = normalize_rotation(normalize_rotation(m.flipped ? m.rotate - w : m.rotate + w));
        if (!allowed(model.parts[m.part], angle, flip != m.flipped)) ok = false;
      }
      if (!ok) continue;
      LinkVariant v;
      v.shapes = member_shapes(model, alternatives[a], {0, 0}, w, false);
      v.alternative = a;
      v.rotation = w;
      v.row_box = Box::empty();
      v.body_box = Box::empty();
      for (const MemberShape& s : v.shapes) {
        const PlacePart& part = model.parts[s.part];
        for (const auto& [pad, centre] : s.pads) {
          if (pad >= part.pad_nets.size() || !part.pad_nets[pad]) continue;
          const std::size_t j = *part.pad_nets[pad];
          Connection c;
          c.pin = centre;
          if (std::ranges::find(nets, j) != nets.end()) {
            for (std::size_t pin : link.pins)
              if (pin < host.pad_nets.size() && host.pad_nets[pin] == j)
                c.targets.push_back(host.base.pin_points[pin]);
            c.weight = 2;
          } else {
            const double weight = model.nets[j].weight;
            if (!(weight > 0)) continue;
            for (std::size_t pin = 0; pin < host.pad_nets.size(); ++pin)
              if (host.pad_nets[pin] == j) c.targets.push_back(host.base.pin_points[pin]);
            c.weight = std::max(weight, 0.1);
          }
          if (c.targets.empty()) continue;
          v.connections.push_back(std::move(c));
          v.signal.push_back(model.nets[j].kind == NetKind::Signal);
        }
        v.row_box.include(s.courtyard);
        v.body_box.include(s.body);
      }
      Pt mean{0, 0};
      std::size_t count = 0;
      for (const Connection& c : v.connections)
        if (c.weight == 2) {
          mean.x += c.pin.x;
          mean.y += c.pin.y;
          ++count;
        }
      v.reference = count ? Pt{mean.x / static_cast<double>(count), mean.y / static_cast<double>(count)}
                          : v.row_box.centre();
      out.push_back(std::move(v));
    }
  }
  return out;
}

// ---- measures ----

double host_clearance(const PlaceModel& model, std::span<const MemberShape> shapes, std::size_t host,
                      Side side, bool with_border) {
  if (shapes.empty()) return 0;
  const PlacePart& h = model.parts[host];
  Box outline = h.base.courtyard;
  for (const Box& b : h.base.legend_boxes) outline.include(b);
  const Box& p = h.base.outline;
  double l = 0;
  for (const MemberShape& m : shapes) {
    const double t = spacing(model, m.part, host);
    const double g = with_border ? std::fmax(model.parts[m.part].clearance, h.clearance) : 0;
    const Box& b = m.body;
    const Box& c = m.courtyard;
    double need[2];
    switch (side) {
      case SIDE_RIGHT:
        need[0] = t + p.x1 - b.x0, need[1] = g + outline.x1 - c.x0;
        break;
      case SIDE_TOP:
        need[0] = t + p.y1 - b.y0, need[1] = g + outline.y1 - c.y0;
        break;
      case SIDE_LEFT:
        need[0] = b.x1 + t - p.x0, need[1] = c.x1 + g - outline.x0;
        break;
      default:
        need[0] = b.y1 + t - p.y0, need[1] = c.y1 + g - outline.y0;
        break;
    }
    l = std::fmax(l, std::fmax(need[0], need[1]));
  }
  return side_sign(side) * ceil_001(l);
}

double near_pin_penalty(const HostArrangement& ctx, std::size_t k, std::size_t vi, Pt at) {
  const PlaceModel& model = *ctx.model;
  const ClusterLink& link = ctx.link(k);
  const LinkVariant& v = ctx.variants[k][vi];
  const auto shape = std::ranges::find(v.shapes, link.part, &MemberShape::part);
  if (shape == v.shapes.end()) return 0;
  const PlacePart& host = model.parts[link.host];
  const PlacePart& sat = model.parts[link.part];
  std::vector<std::size_t> nets;
  for (std::size_t pin : link.pins)
    if (pin < host.pad_nets.size() && host.pad_nets[pin]) nets.push_back(*host.pad_nets[pin]);
  std::vector<std::size_t> pads;
  for (std::size_t i = 0; i < shape->pad_boxes.size(); ++i)
    if (i < sat.pad_nets.size() && sat.pad_nets[i] && std::ranges::find(nets, *sat.pad_nets[i]) != nets.end())
      pads.push_back(i);
  if (pads.empty())
    for (std::size_t i = 0; i < shape->pad_boxes.size(); ++i) pads.push_back(i);
  double d = INF;
  for (std::size_t i : pads)
    for (std::size_t j : link.pins)
      if (j < host.base.pad_boxes.size())
        d = std::fmin(d, box_gap(shape->pad_boxes[i].moved(at), host.base.pad_boxes[j]));
  if (d == INF) return 0;  // no pair of pads to measure
  const double over = std::fmax(0.0, d - (link.max - 0.1));
  return sat.part_class == PartClass::Capacitor ? 5 * over : over;
}

double pair_spacing(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t a,
                    std::size_t b) {
  double best = 0;
  for (const MemberShape& ma : slot_variant(ctx, slots, a).shapes)
    for (const MemberShape& mb : slot_variant(ctx, slots, b).shapes)
      best = std::fmax(best, spacing(*ctx.model, ma.part, mb.part));
  return best;
}

double channel_allowance(double margin, double pitch, std::span<const PinWindow> windows, const Box& a,
                         const Box& b, Side side, bool a_aligned, bool b_aligned) {
  if (side == SIDE_NONE || !(margin > 0)) return 0;
  const auto [a0, a1] = along_extent(a, side);
  const auto [b0, b1] = along_extent(b, side);
  const double ca = (a0 + a1) / 2;
  const double cb = (b0 + b1) / 2;
  const double lo = std::fmin(ca, cb) + 1e-6;
  const double hi = std::fmax(ca, cb) - 1e-6;
  std::size_t n = 0;
  for (const PinWindow& w : windows) {
    const double mid = (w.lo + w.hi) / 2;
    if (w.side == side && mid > lo && mid < hi) ++n;
  }
  const double count = static_cast<double>(n);
  if (a_aligned && b_aligned) return n > 0 ? std::fmax(pitch * count, 1.2) : 0;
  const double u0 = std::fmin(a0, b0);
  const double u1 = std::fmax(a1, b1);
  for (const PinWindow& w : windows)
    if (w.side == side && u1 - 1e-6 > w.lo && w.hi - 1e-6 > u0) return std::fmax(margin, pitch * count);
  return 0;
}

double neighbour_gap(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t a,
                     std::size_t b, bool a_aligned, bool b_aligned) {
  const LinkVariant& va = slot_variant(ctx, slots, a);
  const LinkVariant& vb = slot_variant(ctx, slots, b);
  const Side s = slots[a].side;
  const Box ba = va.body_box.moved(slots[a].at);
  const Box bb = vb.body_box.moved(slots[b].at);
  const double sp = pair_spacing(ctx, slots, a, b);
  const double ch = channel_allowance(ctx.margin, ctx.model->routing_pitch, ctx.windows, ba, bb, s,
                                      a_aligned, b_aligned);
  const double touch = along_extent(va.row_box, s).second - along_extent(vb.row_box, s).first;
  const double need =
      std::fmax(sp, ch) + along_extent(va.body_box, s).second - along_extent(vb.body_box, s).first;
  return ceil_001(std::fmax(touch, need));
}

// ---- the side-row solver ----

Pt row_point(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t k, double x) {
  const Side s = slots[k].side;
  const double across = host_clearance(*ctx.model, slot_variant(ctx, slots, k).shapes, ctx.host, s, true);
  return side_point(across, x, s);
}

double row_member_penalty(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t k,
                          double x) {
  return near_pin_penalty(ctx, k, slots[k].variant, row_point(ctx, slots, k, x));
}

std::vector<RowTarget> row_targets(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                                   std::span<const std::size_t> members, Side side, const Window& window,
                                   const RowLimits& limits) {
  const PlacePart& host = ctx.model->parts[ctx.host];
  const Side f = host.facing;
  const Side g = host.base.edge_code;
  const double e = host.base.edge_reach;
  const bool on_axis = along_x(side) ? (f == SIDE_RIGHT || f == SIDE_LEFT) : (f == SIDE_TOP || f == SIDE_BOTTOM);
  std::vector<RowTarget> out;
  out.reserve(members.size());
  for (std::size_t k : members) {
    const auto [b_lo, b_hi] = along_extent(slot_variant(ctx, slots, k).row_box, side);
    double lower = -INF;
    double upper = INF;
    if (f != SIDE_NONE && g != SIDE_NONE && on_axis) {
      if (f == SIDE_LEFT || f == SIDE_BOTTOM)
        lower = e - b_lo;
      else
        upper = e - b_hi;
    }
    const double a = limits.lower() - b_lo;
    const double b = limits.upper() - b_hi;
    RowTarget t;
    t.lo = std::fmax(lower, std::fmin(a, b));
    t.hi = std::fmin(upper, std::fmax(a, b));
    t.target = along_of(slots[k].at, side);
    if (window) {
      if ((window->first + window->second) / 2 > (b_lo + b_hi) / 2 + t.target)
        t.hi = std::fmin(t.hi, window->first - b_hi);
      else
        t.lo = std::fmax(t.lo, window->second - b_lo);
    }
    out.push_back(t);
  }
  return out;
}

std::vector<double> row_gaps(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                             std::span<const std::size_t> members) {
  std::vector<double> out;
  for (std::size_t i = 0; i + 1 < members.size(); ++i)
    out.push_back(neighbour_gap(ctx, slots, members[i], members[i + 1], false, false));
  return out;
}

std::vector<double> place_in_order(std::span<const RowTarget> targets, std::span<const double> gaps) {
  struct Block {
    std::size_t first = 0;
    std::vector<double> offsets;
    double position = 0;
  };
  std::vector<Block> stack;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const RowTarget& t = targets[i];
    const double x = t.lo <= t.hi ? std::fmin(t.hi, std::fmax(t.lo, t.target)) : t.lo;
    Block block{i, {0.0}, round_001(x)};
    while (!stack.empty()) {
      Block& prev = stack.back();
      const std::size_t j = prev.first + prev.offsets.size() - 1;
      const double u = prev.offsets.back() + gaps[j];
      if (block.position + 1e-6 >= prev.position + u) break;
      Block merged{prev.first, prev.offsets, 0};
      for (double o : block.offsets) merged.offsets.push_back(o + u);
      double w = 0, m = 0, d = -INF, c = INF;
      for (std::size_t q = 0; q < merged.offsets.size(); ++q) {
        const RowTarget& tk = targets[merged.first + q];
        const double o = merged.offsets[q];
        w += tk.weight;
        m += tk.weight * (tk.target - o);
        d = std::fmax(d, tk.lo - o);
        c = std::fmin(c, tk.hi - o);
      }
      merged.position = round_001(d <= c ? std::fmin(c, std::fmax(d, m / w)) : d);
      stack.pop_back();
      block = std::move(merged);
    }
    stack.push_back(std::move(block));
  }
  std::vector<double> out(targets.size());
  for (const Block& b : stack)
    for (std::size_t q = 0; q < b.offsets.size(); ++q) out[b.first + q] = b.position + b.offsets[q];
  return out;
}

std::pair<bool, std::vector<double>> row_fit_and_penalties(const HostArrangement& ctx,
                                                           std::span<const SatelliteSlot> slots,
                                                           std::span<const std::size_t> members,
                                                           std::span<const double> positions,
                                                           const RowLimits& limits) {
  const std::size_t n = std::min(members.size(), positions.size());
  double lo = INF;
  double hi = -INF;
  std::vector<double> penalties;
  penalties.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = members[i];
    const auto [b_lo, b_hi] = along_extent(slot_variant(ctx, slots, k).row_box, slots[k].side);
    lo = std::fmin(lo, positions[i] + b_lo);
    hi = std::fmax(hi, positions[i] + b_hi);
    penalties.push_back(row_member_penalty(ctx, slots, k, positions[i]));
  }
  const bool fits = lo >= limits.lower() - 1e-6 && hi <= limits.upper() + 1e-6;
  return {fits, std::move(penalties)};
}

std::vector<double> settle_row(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                               std::span<const std::size_t> members, Side side, const Window& window,
                               const RowLimits& limits) {
  std::vector<RowTarget> targets = row_targets(ctx, slots, members, side, window, limits);
  const std::vector<double> gaps = row_gaps(ctx, slots, members);
  std::vector<double> positions = place_in_order(targets, gaps);
  std::vector<double> penalties = row_fit_and_penalties(ctx, slots, members, positions, limits).second;
  for (int pass = 0; pass < 4; ++pass) {
    const double t = sum(penalties);
    if (penalties.empty() || t <= 1e-6) break;
    for (std::size_t k = 0; k < targets.size() && k < penalties.size(); ++k)
      targets[k].weight += 20 * penalties[k];
    std::vector<double> again = place_in_order(targets, gaps);
    std::vector<double> next = row_fit_and_penalties(ctx, slots, members, again, limits).second;
    if (!(sum(next) < t - 1e-6)) break;
    positions = std::move(again);
    penalties = std::move(next);
  }
  return positions;
}

std::pair<std::vector<double>, bool> solve_row(const HostArrangement& ctx,
                                               std::span<const SatelliteSlot> slots,
                                               std::span<const std::size_t> members, Side side,
                                               const KeepClear& span, const RowLimits& limits) {
  std::vector<double> first = settle_row(ctx, slots, members, side, std::nullopt, limits);
  if (span.kind == KeepClear::Kind::None ||
      (span.kind == KeepClear::Kind::OwnBus && std::ranges::find(members, span.link) != members.end()))
    return {std::move(first), true};
  const auto [fits0, penalties0] = row_fit_and_penalties(ctx, slots, members, first, limits);
  const double m = sum(penalties0) + 1e-6;
  const double step = std::fmax(ctx.model->routing_pitch, 0.2);
  double lo = span.lo;
  double hi = span.hi;
  while (hi - lo >= step) {
    std::vector<double> positions = settle_row(ctx, slots, members, side, std::pair(lo, hi), limits);
    const auto [fits, penalties] = row_fit_and_penalties(ctx, slots, members, positions, limits);
    if ((fits || !fits0) && m >= sum(penalties))
      return {std::move(positions), lo == span.lo && hi == span.hi};
    double low = 0;
    double high = 0;
    const std::size_t n = std::min(positions.size(), penalties.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = members[i];
      const auto [b_lo, b_hi] = along_extent(slot_variant(ctx, slots, k).row_box, side);
      const double c = positions[i] + (b_lo + b_hi) / 2;
      double r = std::fmax(penalties[i] - (i < penalties0.size() ? penalties0[i] : 0.0), 0.0);
      if (!fits)
        r += std::fmax(0.0, limits.lower() - (positions[i] + b_lo)) +
             std::fmax(0.0, positions[i] + b_hi - limits.upper());
      ((lo + hi) / 2 > c ? low : high) += r;
    }
    if (low >= high)
      lo += step;
    else
      hi -= step;
  }
  return {std::move(first), false};
}

Pt second_row_point(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, std::size_t k,
                    double x, std::span<const std::size_t> first_row, std::span<const Pt> points) {
  const Side s = slots[k].side;
  const LinkVariant& vk = slot_variant(ctx, slots, k);
  double a = std::abs(across_of(row_point(ctx, slots, k, x), s));
  const auto [k0, k1] = along_extent(vk.row_box, s);
  const double lo = x + k0;
  const double hi = x + k1;
  for (std::size_t i = 0; i < first_row.size() && i < points.size(); ++i) {
    const std::size_t m = first_row[i];
    const LinkVariant& vm = slot_variant(ctx, slots, m);
    Box ext = vm.row_box;
    ext.include(vm.body_box);
    const auto [m0, m1] = along_extent(ext.moved(points[i]), s);
    if (!(lo + 1e-6 < m1 && m0 + 1e-6 < hi)) continue;
    const double rows = far_out(vm.row_box.moved(points[i]), s) - near_out(vk.row_box, s);
    const double bodies = pair_spacing(ctx, slots, k, m) + far_out(vm.body_box.moved(points[i]), s) -
                          near_out(vk.body_box, s);
    a = std::fmax(a, std::fmax(rows, bodies));
  }
  return side_point(side_sign(s) * ceil_001(a), x, s);
}

namespace {

// The penalty total when row position i moves behind the rest of the row.
double eviction_total(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                      std::span<const std::size_t> row, std::size_t i, Side side, const KeepClear& span,
                      const RowLimits& limits) {
  std::vector<std::size_t> rest(row.begin(), row.end());
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
  const std::vector<double> positions = solve_row(ctx, slots, rest, side, span, limits).first;
  std::vector<Pt> points;
  double total = 0;
  for (std::size_t q = 0; q < rest.size(); ++q) {
    points.push_back(row_point(ctx, slots, rest[q], positions[q]));
    total += near_pin_penalty(ctx, rest[q], slots[rest[q]].variant, points.back());
  }
  const std::size_t k = row[i];
  const Pt own = second_row_point(ctx, slots, k, along_of(slots[k].at, side), rest, points);
  return total + near_pin_penalty(ctx, k, slots[k].variant, own);
}

}  // namespace

std::pair<std::size_t, double> best_move_evaluation(const HostArrangement& ctx,
                                                    std::span<const SatelliteSlot> slots,
                                                    std::span<const std::size_t> row, Side side,
                                                    const KeepClear& span, const RowLimits& limits,
                                                    double best_total, std::size_t best_position) {
  for (std::size_t i = 1; i < row.size(); ++i) {
    const double total = eviction_total(ctx, slots, row, i, side, span, limits);
    if (total_less(total, best_total)) {
      best_total = total;
      best_position = i;
    }
  }
  return {best_position, best_total};
}

std::vector<std::size_t> busiest_foreign_group(std::span<const PadGroup> groups) {
  const PadGroup* best = nullptr;
  for (const PadGroup& g : groups)
    if (g.nets.size() >= 4 && (!best || g.pads.size() >= best->pads.size())) best = &g;
  return best ? best->pads : std::vector<std::size_t>{};
}

RowLimits row_limits(const HostArrangement& ctx, Side side) {
  const PlacePart& h = ctx.model->parts[ctx.host];
  const auto [lo, hi] = along_extent(h.base.courtyard, side);
  const double u = std::fmax(h.clearance, 0.25);
  const Side low_side = along_x(side) ? SIDE_LEFT : SIDE_BOTTOM;
  const Side high_side = along_x(side) ? SIDE_RIGHT : SIDE_TOP;
  const auto has_pins = [&](Side s) { return std::ranges::find(ctx.pin_sides, s) != ctx.pin_sides.end(); };
  return {lo, has_pins(low_side) ? u : std::fmax(u, 2.5), hi, has_pins(high_side) ? u : std::fmax(u, 2.5)};
}

KeepClear keep_clear_span(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, Side side) {
  const PlaceModel& model = *ctx.model;
  const PlacePart& h = model.parts[ctx.host];
  if (!(h.clearance > 0)) return {};
  const double d = model.routing_pitch;
  const auto extent_of = [&](std::span<const std::size_t> pads) {
    double a = INF;
    double b = -INF;
    for (std::size_t pad : pads) {
      const auto [p0, p1] = along_extent(h.base.pad_boxes[pad], side);
      a = std::fmin(a, p0);
      b = std::fmax(b, p1);
    }
    return std::pair(a, b);
  };
  for (std::size_t k = 0; k < ctx.kept.size(); ++k) {
    if (k >= slots.size() || slots[k].side != side) continue;
    const std::size_t p = ctx.link(k).part;
    if (shared_signal_net_count(model, p, ctx.host) < 4) continue;
    std::vector<std::size_t> signal;
    for (const auto& n : model.parts[p].pad_nets)
      if (n && model.nets[*n].kind == NetKind::Signal) signal.push_back(*n);
    std::vector<std::size_t> pads;
    for (std::size_t pad = 0; pad < h.pad_nets.size(); ++pad)
      if (pad_side(h.base, pad) == side && h.pad_nets[pad] &&
          std::ranges::find(signal, *h.pad_nets[pad]) != signal.end())
        pads.push_back(pad);
    const auto [a, b] = extent_of(pads);
    if (b > a) return {KeepClear::Kind::OwnBus, k, a - d, b + d};
  }
  std::set<std::size_t> cluster{ctx.host};
  for (const KeptLink& kl : ctx.kept)
    if (!kl.alternatives.empty())
      for (const AssemblyMember& m : kl.alternatives.front()) cluster.insert(m.part);
  std::map<std::size_t, PadGroup> groups;
  for (std::size_t pad = 0; pad < h.pad_nets.size(); ++pad) {
    if (pad_side(h.base, pad) != side || !h.pad_nets[pad]) continue;
    const std::size_t net = *h.pad_nets[pad];
    if (model.nets[net].kind != NetKind::Signal) continue;
    std::set<std::size_t> seen;
    for (const PinRef& m : model.nets[net].pins) {
      if (cluster.contains(m.first) || model.parts[m.first].part_class != PartClass::MultiPin ||
          !seen.insert(m.first).second)
        continue;
      PadGroup& g = groups[m.first];
      g.pads.push_back(pad);
      if (std::ranges::find(g.nets, net) == g.nets.end()) g.nets.push_back(net);
    }
  }
  std::vector<PadGroup> ordered;
  for (auto& [part, g] : groups) ordered.push_back(std::move(g));
  const std::vector<std::size_t> pads = busiest_foreign_group(ordered);
  if (pads.empty()) return {};
  const auto [a, b] = extent_of(pads);
  if (b > a) return {KeepClear::Kind::ForeignBus, 0, a - d, b + d};
  return {};
}

std::vector<RowPlacement> layout_side_row(const HostArrangement& ctx, std::span<const SatelliteSlot> slots,
                                          Side side) {
  const PlaceModel& model = *ctx.model;
  const PlacePart& h = model.parts[ctx.host];
  const RowLimits limits = row_limits(ctx, side);
  const KeepClear span = keep_clear_span(ctx, slots, side);
  const auto max_of = [&](std::size_t k) { return ctx.link(k).max; };
  const auto along = [&](std::size_t k) { return along_of(slots[k].at, side); };

  std::vector<std::size_t> row;
  std::vector<double> coordinate(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    coordinate[k] = along_of(slots[k].at, side);
    if (slots[k].side == side) row.push_back(k);
  }
  row_axis_order(coordinate, row);
  if (row.empty()) return {};
  std::vector<std::size_t> second;

  const auto points_of = [&](std::span<const std::size_t> members, std::span<const double> positions) {
    std::vector<Pt> out;
    for (std::size_t q = 0; q < members.size(); ++q) out.push_back(row_point(ctx, slots, members[q], positions[q]));
    return out;
  };
  const auto move_to_second = [&](std::size_t position) {
    second.push_back(row[position]);
    row.erase(row.begin() + static_cast<std::ptrdiff_t>(position));
  };

  std::vector<double> positions;
  for (;;) {
    bool intact = false;
    std::tie(positions, intact) = solve_row(ctx, slots, row, side, span, limits);
    const auto [fits, penalties] = row_fit_and_penalties(ctx, slots, row, positions, limits);
    const double w = sum(penalties);
    if ((fits && w <= 1e-6) || row.size() < 2) {
      if (intact || row.size() < 2) break;
      std::vector<std::size_t> order(row.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return total_less(max_of(row[b]), max_of(row[a]));
      });
      std::optional<std::size_t> passed;
      for (std::size_t c : order) {
        std::vector<std::size_t> rest = row;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(c));
        const auto [rest_positions, rest_intact] = solve_row(ctx, slots, rest, side, span, limits);
        if (!rest_intact) continue;
        const std::vector<Pt> points = points_of(rest, rest_positions);
        const std::size_t k = row[c];
        const Pt own = second_row_point(ctx, slots, k, along(k), rest, points);
        double total = near_pin_penalty(ctx, k, slots[k].variant, own);
        for (std::size_t q = 0; q < rest.size(); ++q)
          total += near_pin_penalty(ctx, rest[q], slots[rest[q]].variant, points[q]);
        if (total <= 1e-6) {
          passed = c;
          break;
        }
      }
      if (!passed) break;
      move_to_second(*passed);
      continue;
    }
    if (fits) {
      const double start = eviction_total(ctx, slots, row, 0, side, span, limits);
      const auto [best, total] = best_move_evaluation(ctx, slots, row, side, span, limits, start, 0);
      if (!(w - 1e-6 > total)) break;
      move_to_second(best);
      continue;
    }
    const double middle = (limits.host_lo + limits.host_hi) / 2;
    std::size_t pick = 0;
    for (std::size_t i = 1; i < row.size(); ++i) {
      const double mi = max_of(row[i]);
      const double mp = max_of(row[pick]);
      if (total_less(mp, mi) ||
          (!total_less(mi, mp) && std::abs(along(row[i]) - middle) > std::abs(along(row[pick]) - middle)))
        pick = i;
    }
    move_to_second(pick);
  }

  std::vector<RowPlacement> out;
  for (std::size_t q = 0; q < row.size(); ++q) out.push_back({row_point(ctx, slots, row[q], positions[q]), row[q], false});

  if (h.clearance > 0) {
    std::vector<std::size_t> order(row.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
      return total_less(max_of(row[a]), max_of(row[b]));
    });
    for (std::size_t q : order) {
      const std::size_t k = row[q];
      const ClusterLink& link = ctx.link(k);
      const LinkVariant& v = slot_variant(ctx, slots, k);
      if (v.shapes.size() != 1 || !(model.parts[link.host].clearance > 0) || v.shapes[0].pads.empty()) continue;
      const MemberShape& shape = v.shapes[0];
      const double first = along_of(shape.pads[0].second, side);
      if (!std::ranges::all_of(shape.pads, [&](const auto& p) { return std::abs(along_of(p.second, side) - first) <= 1e-6; }))
        continue;
      const double sign = side_sign(side);
      const double e = side == SIDE_RIGHT ? h.base.courtyard.x1
                       : side == SIDE_TOP ? h.base.courtyard.y1
                       : side == SIDE_LEFT ? h.base.courtyard.x0
                                           : h.base.courtyard.y0;
      double n = INF;
      for (const Box& b : shape.pad_boxes)
        n = std::fmin(n, side == SIDE_RIGHT ? b.x0 : side == SIDE_TOP ? b.y0 : side == SIDE_LEFT ? -b.x1 : -b.y1);
      const double offset = sign * ceil_001(0.6 + sign * e - n);
      const double current = along_of(out[q].position, side);
      std::optional<double> best;
      for (std::size_t pin : link.pins) {
        if (pad_side(h.base, pin) != side || pin >= h.base.pin_points.size()) continue;
        const double a = round_001(along_of(h.base.pin_points[pin], side) - first);
        if (std::abs(a - current) > 0.300001) continue;
        if (!best || std::abs(a - current) < std::abs(*best - current)) best = a;
      }
      if (!best) continue;
      if (q > 0) {
        const RowPlacement& prev = out[q - 1];
        if (*best - along_of(prev.position, side) < neighbour_gap(ctx, slots, prev.link, k, prev.aligned, true) - 1e-6)
          continue;
      }
      if (q + 1 < out.size()) {
        const RowPlacement& next = out[q + 1];
        if (along_of(next.position, side) - *best < neighbour_gap(ctx, slots, k, next.link, true, next.aligned) - 1e-6)
          continue;
      }
      out[q].position = side_point(offset, *best, side);
      out[q].aligned = true;
    }
  }

  if (!second.empty()) {
    row_axis_order(coordinate, second);
    const std::vector<double> back = solve_row(ctx, slots, second, side, span, limits).first;
    std::vector<Pt> points;
    for (const RowPlacement& r : out) points.push_back(r.position);
    for (std::size_t q = 0; q < second.size(); ++q)
      out.push_back({second_row_point(ctx, slots, second[q], back[q], row, points), second[q], false});
  }
  return out;
}

}  // namespace kv_place

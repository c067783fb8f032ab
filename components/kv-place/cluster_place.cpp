// Satellites arranged around their hosts, and the placement units built bottom-up from
// the cluster tree.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-place/cluster.hpp"
#include "kv-place/cluster_rows.hpp"

namespace kv_place {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

bool bottom_only(const PlacePart& p) {
  return std::ranges::none_of(p.orientations, [](const Orientation& o) { return o.side == 0; });
}

double cross(Pt o, Pt a, Pt b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool cross_properly(Pt p1, Pt p2, Pt q1, Pt q2) {
  return cross(p1, p2, q1) * cross(p1, p2, q2) < 0 && cross(q1, q2, p1) * cross(q1, q2, p2) < 0;
}

Pt shifted(Pt p, Pt by) { return {p.x + by.x, p.y + by.y}; }

std::optional<std::pair<Pt, Pt>> nearest_target_segment(const Connection& c, Pt at) {
  if (c.targets.empty()) return std::nullopt;
  const Pt p = shifted(c.pin, at);
  std::size_t best = 0;
  double d = INF;
  for (std::size_t i = 0; i < c.targets.size(); ++i) {
    const double e = std::hypot(c.targets[i].x - p.x, c.targets[i].y - p.y);
    if (e < d) {
      d = e;
      best = i;
    }
  }
  return std::pair(p, c.targets[best]);
}

double spacing(const PlaceModel& model, std::size_t a, std::size_t b) {
  const std::size_t ca = model.parts[a].spacing_class;
  const std::size_t cb = model.parts[b].spacing_class;
  if (ca >= model.spacing.size() || cb >= model.spacing[ca].size()) return 0;
  return model.spacing[ca][cb];
}

bool boxes_overlap(const Box& a, const Box& b) {
  return std::fmin(a.x1, b.x1) - std::fmax(a.x0, b.x0) > 1e-6 &&
         std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0) > 1e-6;
}

double point_gap(Pt p, const Box& b) { return box_gap(Box{p.x, p.y, p.x, p.y}, b); }

bool mark_near(const std::optional<Pt>& mark, std::span<const Box> pads, double clearance) {
  if (!mark) return false;
  return std::ranges::any_of(pads, [&](const Box& b) { return point_gap(*mark, b) < clearance - 1e-6; });
}

// Whether a member shape may not stand where it is, against the fixed shapes and the host.
bool conflicts(const PlaceModel& model, std::size_t host, const MemberShape& c, bool aligned,
               std::span<const MemberShape> fixed) {
  const double mark_clearance = model.pin1_mark_clearance;
  for (const MemberShape& f : fixed) {
    if (boxes_overlap(c.courtyard, f.courtyard)) return true;
    if (box_gap(c.body, f.body) < spacing(model, c.part, f.part) - 1e-6) return true;
    if (mark_near(c.mark, f.pad_boxes, mark_clearance) || mark_near(f.mark, c.pad_boxes, mark_clearance))
      return true;
  }
  const PlacePart& h = model.parts[host];
  const PartVariant& hb = h.base;
  if (boxes_overlap(c.courtyard, hb.courtyard)) return true;
  if (std::ranges::any_of(hb.legend_boxes, [&](const Box& b) { return boxes_overlap(c.courtyard, b); }))
    return true;
  if (mark_near(c.mark, hb.pad_boxes, mark_clearance) || mark_near(hb.pin1, c.pad_boxes, mark_clearance))
    return true;
  if (!aligned &&
      box_gap(c.courtyard, hb.courtyard) < std::fmax(model.parts[c.part].clearance, h.clearance) - 1e-6)
    return true;
  return box_gap(c.body, hb.outline) < spacing(model, c.part, host) - 1e-6;
}

}  // namespace

// ---- positions and costs ----

SatelliteSlot slot_position(const HostArrangement& ctx, std::size_t k, std::size_t v, Side side) {
  const PlaceModel& model = *ctx.model;
  const ClusterLink& link = ctx.link(k);
  const PartVariant& h = model.parts[link.host].base;
  const LinkVariant& lv = ctx.variants[k][v];
  double along = 0;
  std::size_t n = 0;
  for (std::size_t pin : link.pins)
    if (pin < h.pin_points.size()) {
      along += along_of(h.pin_points[pin], side);
      ++n;
    }
  if (n > 0) {
    along /= static_cast<double>(n);
  } else {
    const auto [lo, hi] = along_extent(h.pad_box, side);
    along = (lo + hi) / 2;
  }
  along -= along_of(lv.reference, side);
  const double across = host_clearance(model, lv.shapes, link.host, side, true);
  return {v, side_point(across, along, side), side};
}

double connection_wire_length(const LinkVariant& v, Pt at) {
  double total = 0;
  for (const Connection& c : v.connections) {
    const auto seg = nearest_target_segment(c, at);
    if (!seg) return INF;
    total += c.weight * std::hypot(seg->second.x - seg->first.x, seg->second.y - seg->first.y);
  }
  return total;
}

double isolation_penalty(const HostArrangement& ctx, const LinkVariant& v, Pt at) {
  if (!ctx.isolation) return 0;
  const HostIsolation& iso = *ctx.isolation;
  double total = 0;
  for (const MemberShape& m : v.shapes) {
    const IsolationSide side = isolation_side(*iso.group, m.part);
    if (side == IsolationSide::Neither) continue;
    const std::vector<Box>& against = side == IsolationSide::B ? iso.pads_a : iso.pads_b;
    double worst = 0;
    for (const Box& b : against) worst = std::fmax(worst, std::fmax(0.0, iso.group->gap - box_gap(m.courtyard.moved(at), b)));
    total += worst;
  }
  return total;
}

std::size_t connection_crossings(const LinkVariant& v, Pt at) {
  std::vector<std::pair<Pt, Pt>> segments;
  for (std::size_t i = 0; i < v.connections.size(); ++i)
    if (i < v.signal.size() && v.signal[i])
      if (const auto seg = nearest_target_segment(v.connections[i], at)) segments.push_back(*seg);
  std::size_t n = 0;
  for (std::size_t i = 0; i < segments.size(); ++i)
    for (std::size_t j = i + 1; j < segments.size(); ++j)
      if (cross_properly(segments[i].first, segments[i].second, segments[j].first, segments[j].second)) ++n;
  return n;
}

double slot_cost(const HostArrangement& ctx, std::size_t k, const SatelliteSlot& slot) {
  const LinkVariant& v = ctx.variants[k][slot.variant];
  const double e = along_x(slot.side) ? v.row_box.width() : v.row_box.height();
  return connection_wire_length(v, slot.at) + 0.5 * e +
         100 * (near_pin_penalty(ctx, k, slot.variant, slot.at) + isolation_penalty(ctx, v, slot.at)) +
         5 * static_cast<double>(connection_crossings(v, slot.at));
}

double side_cost(const HostArrangement& ctx, std::span<const SatelliteSlot> slots, Side side,
                 std::span<const RowPlacement> row) {
  double total = 0;
  for (const RowPlacement& r : row)
    total += slot_cost(ctx, r.link, {slots[r.link].variant, r.position, side});
  if (!ctx.isolation) return total;
  const IsolationGroup& g = *ctx.isolation->group;
  double shortfall = 0;
  for (std::size_t i = 0; i < row.size(); ++i)
    for (std::size_t j = i + 1; j < row.size(); ++j)
      for (const MemberShape& a : ctx.variants[row[i].link][slots[row[i].link].variant].shapes)
        for (const MemberShape& b : ctx.variants[row[j].link][slots[row[j].link].variant].shapes) {
          const IsolationSide sa = isolation_side(g, a.part);
          const IsolationSide sb = isolation_side(g, b.part);
          if (sa == IsolationSide::Neither || sb == IsolationSide::Neither || sa == sb) continue;
          shortfall += std::fmax(0.0, g.gap - box_gap(a.courtyard.moved(row[i].position),
                                                      b.courtyard.moved(row[j].position)));
        }
  return total + 100 * shortfall;
}

// ---- the arrangement ----

HostArrangement host_arrangement(const PlaceModel& model, std::span<const ClusterLink> links,
                                 std::size_t host, Side mode, std::vector<KeptLink> kept) {
  HostArrangement ctx;
  ctx.model = &model;
  ctx.links = links;
  ctx.host = host;
  ctx.kept = std::move(kept);
  const PlacePart& h = model.parts[host];
  const bool flip = bottom_only(h);
  for (const KeptLink& k : ctx.kept)
    ctx.variants.push_back(satellite_variants(model, links[k.link], k.alternatives, flip));
  if (h.clearance > 0 && std::isfinite(h.fine_pitch)) {
    for (std::size_t pad = 0; pad < h.pad_nets.size(); ++pad) {
      const Side s = pad < h.base.pad_sides.size() ? h.base.pad_sides[pad] : SIDE_NONE;
      if (s == SIDE_NONE || !h.pad_nets[pad] || pad >= h.base.pin_points.size()) continue;
      const bool served = std::ranges::any_of(links, [&](const ClusterLink& l) {
        return l.host == host && std::ranges::find(l.pins, pad) != l.pins.end();
      });
      if (served) continue;
      const PlaceNet& net = model.nets[*h.pad_nets[pad]];
      if (net.kind == NetKind::Ground) continue;
      if (std::ranges::none_of(net.pins, [&](const PinRef& m) { return m.first != host; })) continue;
      const double c = along_of(h.base.pin_points[pad], s);
      ctx.windows.push_back({c - h.fine_pitch / 2, s, c + h.fine_pitch / 2});
    }
    channel_order(ctx.windows);
  }
  for (Side s : h.base.pad_sides)
    if (s != SIDE_NONE) ctx.pin_sides.push_back(s);
  std::ranges::sort(ctx.pin_sides);
  ctx.pin_sides.erase(std::unique(ctx.pin_sides.begin(), ctx.pin_sides.end()), ctx.pin_sides.end());
  for (const IsolationGroup& g : model.isolation_groups) {
    const auto bp = std::ranges::find(g.barrier_parts, host, &BarrierPart::part);
    if (bp == g.barrier_parts.end()) continue;
    HostIsolation iso;
    iso.group = &g;
    for (std::size_t pad : bp->pads_a)
      if (pad < h.base.pad_boxes.size()) iso.pads_a.push_back(h.base.pad_boxes[pad]);
    for (std::size_t pad : bp->pads_b)
      if (pad < h.base.pad_boxes.size()) iso.pads_b.push_back(h.base.pad_boxes[pad]);
    ctx.isolation = std::move(iso);
    break;
  }
  ctx.margin = h.clearance > 0 ? 1.5 * model.routing_pitch : 0;
  for (Side s = 0; s < 4; ++s)
    if (s != h.facing && s != mode) ctx.free_sides.push_back(s);
  return ctx;
}

Assembly arrange_host(const PlaceModel& model, std::span<const ClusterLink> links, std::size_t host,
                      Side mode, const Assembly& base, std::span<const MemberShape> base_shapes,
                      const std::vector<KeptLink>& kept) {
  const HostArrangement ctx = host_arrangement(model, links, host, mode, kept);
  const std::size_t n = ctx.kept.size();
  std::vector<SatelliteSlot> slots(n);
  for (std::size_t k = 0; k < n; ++k) {
    double best = INF;
    bool first = true;
    for (std::size_t v = 0; v < ctx.variants[k].size(); ++v)
      for (Side s : ctx.free_sides) {
        const SatelliteSlot slot = slot_position(ctx, k, v, s);
        const double cost = slot_cost(ctx, k, slot);
        if (first || cost < best - 1e-9) {
          slots[k] = slot;
          best = cost;
          first = false;
        }
      }
  }

  std::array<std::vector<RowPlacement>, 4> layouts;
  std::array<double, 4> costs{};
  for (Side s : ctx.free_sides) {
    layouts[s] = layout_side_row(ctx, slots, s);
    costs[s] = side_cost(ctx, slots, s, layouts[s]);
  }
  // Lays the affected sides out again with trial slots; takes them when they cost less.
  const auto try_slots = [&](std::vector<SatelliteSlot> trial, Side a, Side b) {
    std::array<std::vector<RowPlacement>, 2> rows;
    std::array<double, 2> new_costs{};
    const Side sides[2] = {a, b};
    const std::size_t count = a == b ? 1 : 2;
    double before = 0;
    double after = 0;
    for (std::size_t i = 0; i < count; ++i) {
      rows[i] = layout_side_row(ctx, trial, sides[i]);
      new_costs[i] = side_cost(ctx, trial, sides[i], rows[i]);
      before += costs[sides[i]];
      after += new_costs[i];
    }
    if (!(after < before - 1e-6)) return false;
    slots = std::move(trial);
    for (std::size_t i = 0; i < count; ++i) {
      layouts[sides[i]] = std::move(rows[i]);
      costs[sides[i]] = new_costs[i];
    }
    return true;
  };
  for (int cycle = 0; cycle < 3; ++cycle) {
    bool changed = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (!slots[k].present()) continue;
      for (std::size_t v = 0; v < ctx.variants[k].size(); ++v)
        for (Side s : ctx.free_sides) {
          if (v == slots[k].variant && s == slots[k].side) continue;
          std::vector<SatelliteSlot> trial = slots;
          const Side from = slots[k].side;
          trial[k] = slot_position(ctx, k, v, s);
          if (try_slots(std::move(trial), from, s)) changed = true;
        }
    }
    if (model.parts[host].clearance > 0) {
      const auto best_on = [&](std::size_t k, Side s) {
        SatelliteSlot best{};
        double cost = INF;
        bool first = true;
        for (std::size_t v = 0; v < ctx.variants[k].size(); ++v) {
          const SatelliteSlot slot = slot_position(ctx, k, v, s);
          const double c = slot_cost(ctx, k, slot);
          if (first || c < cost) {
            best = slot;
            cost = c;
            first = false;
          }
        }
        return best;
      };
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
          if (!slots[i].present() || !slots[j].present() || slots[i].side == slots[j].side) continue;
          const Side si = slots[i].side;
          const Side sj = slots[j].side;
          std::vector<SatelliteSlot> trial = slots;
          trial[i] = best_on(i, sj);
          trial[j] = best_on(j, si);
          if (try_slots(std::move(trial), si, sj)) changed = true;
        }
    }
    if (!changed || cycle >= 2) break;
  }

  // Push-out: aligned satellites first, then the tightest links.
  std::vector<Pt> position(n);
  std::vector<bool> aligned(n, false);
  for (Side s : ctx.free_sides)
    for (const RowPlacement& r : layouts[s]) {
      position[r.link] = r.position;
      aligned[r.link] = r.aligned;
    }
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < n; ++k)
    if (slots[k].present()) order.push_back(k);
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    if (aligned[a] != aligned[b]) return static_cast<bool>(aligned[a]);
    return total_less(ctx.link(a).max, ctx.link(b).max);
  });
  std::vector<MemberShape> fixed(base_shapes.begin(), base_shapes.end());
  for (std::size_t k : order) {
    const LinkVariant& v = ctx.variants[k][slots[k].variant];
    const Assembly& alternative = ctx.kept[k].alternatives[v.alternative];
    const Pt dir = side_direction(slots[k].side);
    std::vector<MemberShape> shapes;
    for (int step = 0;; ++step) {
      const Pt at{position[k].x + dir.x * 0.05 * step, position[k].y + dir.y * 0.05 * step};
      shapes = member_shapes(model, alternative, at, v.rotation, false);
      const bool hit = std::ranges::any_of(
          shapes, [&](const MemberShape& c) { return conflicts(model, host, c, aligned[k], fixed); });
      if (!hit || 0.05 * (step + 1) > 20 + 1e-9) {
        if (step > 0) aligned[k] = false;
        position[k] = at;
        break;
      }
    }
    fixed.insert(fixed.end(), shapes.begin(), shapes.end());
  }

  Assembly out;
  AssemblyMember root;
  root.part = host;
  out.push_back(root);
  out.insert(out.end(), base.begin(), base.end());
  for (std::size_t k = 0; k < n; ++k) {
    if (!slots[k].present()) continue;
    const LinkVariant& v = ctx.variants[k][slots[k].variant];
    const Pt at{round_001(position[k].x), round_001(position[k].y)};
    attach_assembly(out, ctx.kept[k].alternatives[v.alternative], at, v.rotation, false);
  }
  return out;
}

// ---- units ----

std::size_t link_depth(std::span<const std::optional<std::size_t>> satellite_host,
                       const Attachments& attachments, std::size_t part) {
  const std::size_t n = satellite_host.size();
  std::size_t count = 0;
  std::size_t at = part;
  while (count <= n) {
    if (satellite_host[at])
      at = *satellite_host[at];
    else if (at < attachments.size() && attachments[at])
      at = attachments[at]->anchor;
    else
      break;
    ++count;
  }
  return count;
}

std::vector<PlaceUnit> place_part_clusters(PlaceModel& model, std::span<const ClusterLink> links,
                                           const Attachments& attachments) {
  const std::size_t n = model.parts.size();
  for (PlacePart& p : model.parts)
    for (const Orientation& o : p.orientations) (void)p.variant_for(o.rotation, o.side == 1);

  std::vector<std::optional<std::size_t>> satellite_link(n);
  std::vector<std::optional<std::size_t>> satellite_host(n);
  std::vector<std::vector<std::size_t>> hosted(n);
  std::vector<std::vector<std::size_t>> attached(n);
  for (std::size_t i = 0; i < links.size(); ++i) {
    satellite_link[links[i].part] = i;
    satellite_host[links[i].part] = links[i].host;
    hosted[links[i].host].push_back(i);
  }
  for (std::size_t i = 0; i < n && i < attachments.size(); ++i)
    if (attachments[i]) attached[attachments[i]->anchor].push_back(i);

  std::vector<std::size_t> depth(n);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    depth[i] = link_depth(satellite_host, attachments, i);
    order[i] = i;
  }
  cluster_depth_order(depth, order);

  const auto lone = [](std::size_t part) {
    AssemblyMember m;
    m.part = part;
    return Assembly{m};
  };
  std::vector<std::vector<Assembly>> alternatives(n);
  std::vector<Constraint> dropped;
  for (std::size_t p : order) {
    if (hosted[p].empty() && attached[p].empty()) continue;
    Assembly base;
    for (std::size_t c : attached[p]) {
      Assembly child = alternatives[c].empty() ? lone(c) : std::move(alternatives[c].front());
      alternatives[c].clear();
      const RelativeAttachment& a = *attachments[c];
      attach_assembly(base, child, a.at, a.rotate, a.flipped);
    }
    const std::vector<MemberShape> base_shapes = member_shapes(model, base, {0, 0}, 0, false);
    std::vector<KeptLink> kept;
    const bool flip = bottom_only(model.parts[p]);
    for (std::size_t li : hosted[p]) {
      const std::size_t s = links[li].part;
      std::vector<Assembly> alts =
          alternatives[s].empty() ? std::vector<Assembly>{lone(s)} : alternatives[s];
      if (satellite_variants(model, links[li], alts, flip).empty()) {
        satellite_link[s].reset();
        dropped.push_back(links[li].as_constraint());
        continue;
      }
      alternatives[s].clear();
      kept.push_back({li, std::move(alts)});
    }
    std::vector<Side> modes = {SIDE_NONE};
    if (satellite_link[p] && !kept.empty()) modes = {SIDE_NONE, 0, 1, 2, 3};
    std::vector<Assembly> results;
    for (Side mode : modes) {
      Assembly a = arrange_host(model, links, p, mode, base, base_shapes, kept);
      if (std::ranges::find(results, a) == results.end()) results.push_back(std::move(a));
    }
    alternatives[p] = std::move(results);
  }
  for (Constraint& c : dropped) model.constraints.push_back(std::move(c));

  std::vector<PlaceUnit> units;
  for (std::size_t r = 0; r < n; ++r) {
    const PlacePart& part = model.parts[r];
    if (!part.to_place || satellite_link[r] || (r < attachments.size() && attachments[r])) continue;
    Assembly a = alternatives[r].empty() ? lone(r) : std::move(alternatives[r].front());
    alternatives[r].clear();
    const std::vector<Orientation> options = part.orientations;
    for (const Orientation& o : options)
      for (const AssemblyMember& m : a) {
        const double angle = normalize_rotation((m.flipped ? -o.rotation : o.rotation) + m.rotate);
        (void)model.parts[m.part].variant_for(angle, (o.side == 1) != m.flipped);
      }
    const bool holds = !attached[r].empty();
    const bool wide = model.parts[r].clearance > 0 && a.size() >= 2;
    PlaceUnit unit = make_placement_unit(model, std::move(a));
    unit.clustered = holds || wide;
    units.push_back(std::move(unit));
  }
  return units;
}

}  // namespace kv_place

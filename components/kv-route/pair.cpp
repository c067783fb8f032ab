#include "kv-route/pair.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <compare>
#include <numeric>

#include "kv-route/escape.hpp"
#include "kv-route/switches.hpp"

namespace kv_route {

namespace {

// Anchors of a port at most 3 mm apart; port midpoints of two ports at least 2 mm.
constexpr I128 PORT_REACH2 = static_cast<I128>(3'000'000) * 3'000'000;
constexpr I128 PORT_SPREAD2 = static_cast<I128>(2'000'000) * 2'000'000;

I128 distance2(Point a, Point b) {
  const I128 dx = static_cast<I128>(kv_geom::sat_sub(a.x, b.x));
  const I128 dy = static_cast<I128>(kv_geom::sat_sub(a.y, b.y));
  return dx * dx + dy * dy;
}

double distance(Point a, Point b) { return std::sqrt(static_cast<double>(distance2(a, b))); }

Heading unit_of(double x, double y) {
  const double m = std::hypot(x, y);
  if (m > 1e-9) return {x / m, y / m};
  return {};
}

std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

double wires_length(std::span<const Wire> wires) {
  double sum = 0;
  for (const Wire& w : wires) sum += distance(w.a, w.b);
  return sum;
}

void say(const std::string& line) {
  if (route_debug()) std::cerr << line << '\n';
}

}  // namespace

Point port_midpoint(const PairPort& port) {
  // Summed wide so ends near the coordinate limit do not overflow; halved toward zero.
  const auto half = [](Coord a, Coord b) {
    return static_cast<Coord>((static_cast<I128>(a) + static_cast<I128>(b)) / 2);
  };
  return {half(port.at_a.x, port.at_b.x), half(port.at_a.y, port.at_b.y)};
}

Heading unit_heading_sum(std::span<const Heading> headings) {
  double x = +0.0, y = +0.0;
  for (const Heading& h : headings) {
    x += h.x;
    y += h.y;
  }
  return unit_of(x, y);
}

PairSite pair_site(std::vector<PairPort> ports) {
  assert(!ports.empty() && "a site has at least one port");
  I128 sx = 0, sy = 0;
  std::vector<Heading> headings;
  headings.reserve(ports.size());
  for (const PairPort& p : ports) {
    const Point m = port_midpoint(p);
    sx += m.x;
    sy += m.y;
    headings.push_back(p.heading);
  }
  const auto n = static_cast<I128>(ports.size());
  PairSite site;
  site.centre = {static_cast<Coord>(sx / n), static_cast<Coord>(sy / n)};
  site.heading = unit_heading_sum(headings);
  site.ports = std::move(ports);
  return site;
}

std::string pair_site_label(const PairSite& site) {
  return "(" + debug_mm(site.centre.x) + ", " + debug_mm(site.centre.y) + ") (" +
         std::to_string(site.ports.size()) + " ports, out " + two_decimals(site.heading.x) +
         "," + two_decimals(site.heading.y) + ")";
}

std::optional<PairRun> note_run_failure(std::optional<PairRun> run, std::string_view reason) {
  if (!run) say("  pair not coupled: " + std::string(reason));
  return run;
}

Coord pair_tolerance_nm(std::optional<double> tolerance_mm) {
  if (!tolerance_mm) return 150'000;
  return kv_geom::round_to_coord(*tolerance_mm * 1'000'000.0);
}

// ---- two ports ----

std::vector<PairPort> candidate_ports(std::span<const Island> islands_a,
                                      std::span<const Island> islands_b) {
  std::vector<PairPort> out;
  for (std::uint64_t ia = 0; ia < islands_a.size(); ++ia)
    for (const Point p : islands_a[ia].points)
      for (std::uint64_t ib = 0; ib < islands_b.size(); ++ib)
        for (const Point v : islands_b[ib].points)
          if (distance2(p, v) <= PORT_REACH2) out.push_back({{}, ia, p, ib, v});
  return out;
}

std::optional<std::pair<PairPort, PairPort>> choose_two_ports(std::span<const PairPort> ports) {
  std::optional<std::pair<std::size_t, std::size_t>> best;
  I128 best2 = -1;
  for (std::size_t m = 0; m < ports.size(); ++m) {
    for (std::size_t o = m + 1; o < ports.size(); ++o) {
      const PairPort& pm = ports[m];
      const PairPort& po = ports[o];
      if (pm.island_a == po.island_a || pm.island_b == po.island_b) continue;
      const Point mm = port_midpoint(pm), mo = port_midpoint(po);
      const I128 d2 = distance2(mm, mo);
      if (d2 < PORT_SPREAD2) continue;
      const Heading d = unit_of(static_cast<double>(mo.x) - static_cast<double>(mm.x),
                                static_cast<double>(mo.y) - static_cast<double>(mm.y));
      const auto side = [&](const PairPort& p) {
        const double vx = static_cast<double>(p.at_a.x) - static_cast<double>(p.at_b.x);
        const double vy = static_cast<double>(p.at_a.y) - static_cast<double>(p.at_b.y);
        return d.x * vy - d.y * vx;
      };
      if (!(side(pm) * side(po) > 0)) continue;
      if (d2 > best2) {
        best2 = d2;
        best = {m, o};
      }
    }
  }
  if (!best) return std::nullopt;
  return std::pair{ports[best->first], ports[best->second]};
}

// ---- chained mode ----

std::vector<PadEnd> pair_pad_ends(const BuiltBoard& board, const Connectivity& connectivity,
                                  std::span<const std::uint64_t> islands,
                                  const PadEscapes& escapes) {
  std::vector<PadEnd> out;
  for (std::uint64_t pos = 0; pos < islands.size(); ++pos) {
    assert(islands[pos] < connectivity.islands.size() && "plan islands lie in the connectivity");
    for (const std::size_t pad : connectivity.islands[islands[pos]].pads) {
      const auto& bp = board.pads[pad];
      const auto& part = board.parts[bp.part];
      PadEnd e;
      const auto found = escapes.find(pad);
      e.at = found != escapes.end() ? found->second.stub.end : bp.position;
      const double hx = static_cast<double>(bp.position.x) - static_cast<double>(part.position.x);
      const double hy = static_cast<double>(bp.position.y) - static_cast<double>(part.position.y);
      const double len = std::hypot(hx, hy);
      if (len > 0) e.heading = {hx / len, hy / len};
      e.island = pos;
      e.part = bp.part;
      out.push_back(e);
    }
  }
  return out;
}

std::vector<PairPort> chain_ports(std::span<const PadEnd> ends_a, std::span<const PadEnd> ends_b) {
  std::vector<PairPort> ports;
  std::vector<bool> same_part;
  for (const PadEnd& e : ends_a)
    for (const PadEnd& f : ends_b)
      if (distance2(e.at, f.at) <= PORT_REACH2) {
        const Heading both[] = {e.heading, f.heading};
        ports.push_back({unit_heading_sum(both), e.island, e.at, f.island, f.at});
        same_part.push_back(e.part == f.part);
      }
  std::set<std::pair<Coord, Coord>> claimed;
  for (std::size_t i = 0; i < ports.size(); ++i)
    if (same_part[i]) {
      claimed.insert({ports[i].at_a.x, ports[i].at_a.y});
      claimed.insert({ports[i].at_b.x, ports[i].at_b.y});
    }
  std::vector<PairPort> kept;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const PairPort& p = ports[i];
    if (same_part[i] || (!claimed.contains({p.at_a.x, p.at_a.y}) &&
                         !claimed.contains({p.at_b.x, p.at_b.y})))
      kept.push_back(p);
  }
  return kept;
}

std::vector<PairSite> group_sites(std::span<const PairPort> ports) {
  // Label relaxation: every port ends with the smallest position of its group.
  std::vector<std::size_t> label(ports.size());
  std::iota(label.begin(), label.end(), std::size_t{0});
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < ports.size(); ++i)
      for (std::size_t j = i + 1; j < ports.size(); ++j) {
        if (label[i] == label[j]) continue;
        if (ports[i].island_a != ports[j].island_a && ports[i].island_b != ports[j].island_b)
          continue;
        const std::size_t lo = std::min(label[i], label[j]), hi = std::max(label[i], label[j]);
        for (auto& l : label)
          if (l == hi) l = lo;
        changed = true;
      }
  }
  std::vector<PairSite> sites;
  for (std::size_t g = 0; g < ports.size(); ++g) {
    std::vector<PairPort> members;
    for (std::size_t i = 0; i < ports.size(); ++i)
      if (label[i] == g) members.push_back(ports[i]);
    if (!members.empty()) sites.push_back(pair_site(std::move(members)));
  }
  return sites;
}

std::optional<std::vector<std::uint64_t>> chain_order(std::span<const PairSite> sites) {
  if (sites.size() < 2) return std::nullopt;
  std::size_t g = 0, n = 1;
  double far = -1;
  for (std::size_t i = 0; i < sites.size(); ++i)
    for (std::size_t j = i + 1; j < sites.size(); ++j) {
      const double d = distance(sites[i].centre, sites[j].centre);
      if (d > far) {
        far = d;
        g = i;
        n = j;
      }
    }
  std::vector<std::uint64_t> remaining;
  for (std::size_t k = 0; k < sites.size(); ++k) {
    if (k == g || k == n) continue;
    const double detour =
        distance(sites[g].centre, sites[k].centre) + distance(sites[k].centre, sites[n].centre);
    if (detour <= 1.5 * far) remaining.push_back(k);
  }
  std::vector<std::uint64_t> order{g};
  while (!remaining.empty()) {
    const Point last = sites[order.back()].centre;
    std::size_t pick = 0;
    for (std::size_t r = 1; r < remaining.size(); ++r)
      if (distance2(sites[remaining[r]].centre, last) < distance2(sites[remaining[pick]].centre, last))
        pick = r;
    order.push_back(remaining[pick]);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  order.push_back(n);
  return order;
}

// ---- one pair ----

std::optional<Coord> pair_fan_in_length(bool chained, Point from, Point to) {
  if (!chained) return 1'500'000;
  const double d = distance(from, to);
  const double fan_in = std::min((d - 2'000'000.0) * 0.5, 2'500'000.0);
  if (fan_in < 750'000.0) return std::nullopt;
  return static_cast<Coord>(fan_in);  // toward zero
}

std::string pair_sites_line(std::span<const PairSite> sites, std::span<const std::uint64_t> order) {
  std::string line = "  pair sites [";
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (i) line += ", ";
    line += "\"" + pair_site_label(sites[i]) + "\"";
  }
  line += "], runs through [";
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i) line += ", ";
    line += std::to_string(order[i]);
  }
  return line + "]";
}

std::string pair_coupled_line(std::size_t runs, std::size_t legs, double length_a,
                              double length_b) {
  return "  pair coupled: " + std::to_string(runs) + " of " + std::to_string(legs) + " runs, " +
         two_decimals(length_a / 1'000'000.0) + " / " + two_decimals(length_b / 1'000'000.0) +
         " mm";
}

std::vector<Route> pair_side_routes(std::span<const PairRun> runs, int side,
                                    std::uint32_t first_id, const Grid& grid) {
  assert((side == 0 || side == 1) && "a pair has two sides");
  std::vector<Route> out;
  out.reserve(runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const PairRun& run = runs[k];
    Route r;
    r.wires = side == 0 ? run.wires_a : run.wires_b;
    r.vias = side == 0 ? run.vias_a : run.vias_b;
    r.cells = route_cells(grid, r.wires, r.vias);
    const std::uint64_t start = side == 0 ? run.start_port.island_a : run.start_port.island_b;
    const std::uint64_t end = side == 0 ? run.end_port.island_a : run.end_port.island_b;
    r.attach = Attach::to_island(start);
    r.island = end;
    r.id = first_id + static_cast<std::uint32_t>(k);
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<PairRoute> route_pair(const PairContext& context, std::span<const PairSite> sites,
                                    std::span<const std::uint64_t> order, bool chained,
                                    Coord tolerance, const PairRunner& run,
                                    const std::atomic<bool>* stop) {
  if (route_debug()) say(pair_sites_line(sites, order));
  if (order.size() < 2) {
    say("  pair not coupled: no two ports");
    return std::nullopt;
  }
  World copy = context.world;
  const std::uint64_t layers = copy.grid.layers;
  std::vector<PairRun> runs;
  std::vector<Wire> laid_a, laid_b;
  PreferredStart previous;
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    assert(order[i] < sites.size() && order[i + 1] < sites.size() && "order names sites");
    const PairSite& from = sites[order[i]];
    const PairSite& to = sites[order[i + 1]];
    const auto fan_in = pair_fan_in_length(chained, from.centre, to.centre);
    if (!fan_in) {
      previous.ok = false;
      continue;
    }
    const bool headed = !from.heading.none() || !to.heading.none();
    std::optional<PairRun> got;
    for (const bool heading : headed ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
      got = run(context, PairRunRequest{copy, from, to, *fan_in, chained, heading, previous,
                                        laid_a, laid_b, stop});
      if (got) break;
    }
    if (!got) {
      previous.ok = false;
      continue;
    }
    const auto stamp = [&](const std::vector<Wire>& wires, const std::vector<RouteVia>& vias,
                           std::uint64_t net, std::vector<Wire>& laid) {
      std::vector<Wire> all = wires;
      const auto dots = vias_as_wires(vias, layers);
      all.insert(all.end(), dots.begin(), dots.end());
      for (const Wire& w : all) copy.add_fixed_copper(w.layer, wire_stroke(w), net);
      laid.insert(laid.end(), all.begin(), all.end());
    };
    stamp(got->wires_a, got->vias_a, context.a.net, laid_a);
    stamp(got->wires_b, got->vias_b, context.b.net, laid_b);
    previous = {true, got->end_port.island_a, got->end_port.island_b};
    runs.push_back(std::move(*got));
  }
  if (runs.empty()) return std::nullopt;

  // Bumps on the shorter net stay clear of other copper and of the longer net's copper.
  const Coord clearance = std::max(context.a.clearance, context.b.clearance);
  const auto accept_for = [&](std::uint64_t net, const std::vector<Wire>& longer_laid) {
    return BumpTest([&context, net, &longer_laid, clearance](std::span<const Wire> wires) {
      for (const Wire& w : wires) {
        if (!context.obstacles.segment_clear(context.world.layers[w.layer], Segment{w.a, w.b},
                                             w.width, net))
          return false;
        const Stroke mine = wire_stroke(w);
        for (const Wire& o : longer_laid)
          if (o.layer == w.layer &&
              Stroke::gap_cmp(mine, wire_stroke(o), clearance) == std::strong_ordering::less)
            return false;
      }
      return true;
    });
  };
  match_run_lengths(runs, tolerance, accept_for(context.a.net, laid_b),
                    accept_for(context.b.net, laid_a));

  PairRoute out;
  out.net_a = context.a.net;
  out.net_b = context.b.net;
  const auto n = static_cast<std::uint32_t>(runs.size());
  out.a.root = runs.front().start_port.island_a;
  out.a.routes = pair_side_routes(runs, 0, 0, context.world.grid);
  out.a.next_id = n;
  out.b.root = runs.front().start_port.island_b;
  out.b.routes = pair_side_routes(runs, 1, 0, context.world.grid);
  out.b.next_id = n;
  if (route_debug()) {
    double la = 0, lb = 0;
    for (const PairRun& r : runs) {
      la += wires_length(r.wires_a);
      lb += wires_length(r.wires_b);
    }
    say(pair_coupled_line(runs.size(), order.size() - 1, la, lb));
  }
  out.compare_without =
      chained || std::any_of(runs.begin(), runs.end(), [](const PairRun& r) { return r.under_flag; });
  return out;
}

// ---- every pair of the plan ----

PairSwitches pair_switches() {
  const RouteSwitches& t = route_tuning();
  return {t.pair_chain, t.pair_under};
}

std::set<std::size_t> pair_under_set(const BuiltBoard& board, const PadEscapes* escapes,
                                     bool under) {
  std::set<std::size_t> out;
  if (!under || !escapes) return out;
  for (const auto& [pad, escape] : *escapes) {
    const std::size_t one[] = {pad};
    if (pair_part_has_heatsink_pad(board, one)) out.insert(pad);
  }
  return out;
}

std::vector<PairRoute> route_pairs(const BuiltBoard& board, const Connectivity& connectivity,
                                   World& world, kv_board::Obstacles& obstacles,
                                   std::span<const NetJob> plan, const PadEscapes* escapes,
                                   Coord tolerance, const std::atomic<bool>* stop,
                                   const PairRunner& run, PairSwitches switches) {
  static const PadEscapes none;
  const PadEscapes& lanes = escapes ? *escapes : none;
  const std::set<std::size_t> under = pair_under_set(board, escapes, switches.under);
  std::vector<PairRoute> out;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const NetJob& a = plan[i];
    if (a.kind.tag != JobKind::Tag::Pair) continue;
    const std::uint64_t partner = a.kind.partner;
    if (partner <= i || partner >= plan.size()) continue;
    const NetJob& b = plan[partner];
    const auto islands_a = island_terminals(board, connectivity, world, a, lanes);
    const auto islands_b = island_terminals(board, connectivity, world, b, lanes);
    const PairContext context{board, world, obstacles, a, b, islands_a, islands_b, under};

    std::optional<PairRoute> routed;
    const auto ports = candidate_ports(islands_a, islands_b);
    if (const auto two = choose_two_ports(ports)) {
      const std::vector<PairSite> sites{pair_site({two->first}), pair_site({two->second})};
      const std::uint64_t order[] = {0, 1};
      routed = route_pair(context, sites, order, false, tolerance, run, stop);
    } else {
      say("  pair not coupled: no two ports");
    }
    if (!routed && switches.chain) {
      const auto ends_a = pair_pad_ends(board, connectivity, a.pad_groups, lanes);
      const auto ends_b = pair_pad_ends(board, connectivity, b.pad_groups, lanes);
      const auto sites = group_sites(chain_ports(ends_a, ends_b));
      if (const auto order = chain_order(sites))
        routed = route_pair(context, sites, *order, true, tolerance, run, stop);
    }
    if (!routed) continue;

    // The pair is copper now for every pair and net routed after it.
    const auto tag = static_cast<std::uint64_t>(out.size());
    for (const NetState* state : {&routed->a, &routed->b}) {
      const std::size_t net = state == &routed->a ? routed->net_a : routed->net_b;
      for (const Route& r : state->routes)
        for (const Wire& w : r.wires) {
          const Stroke stroke = wire_stroke(w);
          world.add_fixed_copper(w.layer, stroke, net);
          obstacles.add_stroke(world.layers[w.layer], net, stroke, tag);
        }
    }
    out.push_back(std::move(*routed));
  }
  return out;
}

// ---- length bumps ----

namespace {

constexpr double CHAMFER = 0.5857864376269049;   // 2 − √2
constexpr double DIAGONAL = 0.8284271247461903;  // 2(√2 − 1)
constexpr double MAX_BUMP = 1'000'000.0;

}  // namespace

std::optional<BumpResult> make_bumps(const Wire& piece, double side, double wanted,
                                     const BumpTest& accept) {
  const double w = static_cast<double>(piece.width);
  if (wanted < 2.0 * (w / 2) - 4.0 * CHAMFER * std::min(w / 2, w / 4)) return std::nullopt;
  const double length = distance(piece.a, piece.b);
  const double room = length - 2.0 * w;
  Heading u;
  if (length > 0)
    u = {(static_cast<double>(piece.b.x) - static_cast<double>(piece.a.x)) / length,
         (static_cast<double>(piece.b.y) - static_cast<double>(piece.a.y)) / length};
  const Heading n{-u.y * side, u.x * side};
  const auto at = [&](double along, double out) {
    return Point{kv_geom::sat_add(kv_geom::sat_add(piece.a.x, kv_geom::round_to_coord(along * u.x)),
                                  kv_geom::round_to_coord(out * n.x)),
                 kv_geom::sat_add(kv_geom::sat_add(piece.a.y, kv_geom::round_to_coord(along * u.y)),
                                  kv_geom::round_to_coord(out * n.y))};
  };
  std::optional<BumpResult> best;
  static constexpr int OFFSETS[] = {4, 3, 5, 2, 6, 1, 7, 0, 8};
  for (int k = 1; k <= 6; ++k) {
    const double t = wanted / k;
    const double h0 = t >= 2.0 * w - 4.0 * (w / 2) * CHAMFER ? (t + 2.0 * w * CHAMFER) / 2
                                                            : t / DIAGONAL;
    for (const double factor : {1.0, 0.75, 0.5}) {
      const double h = std::floor(std::min(factor * h0, MAX_BUMP));
      if (h < w / 2) continue;
      const double g = std::min(w / 2, h / 2);
      const double need = k * (4 * g + w) + (k - 1) * w;
      if (need > room) continue;
      const double gain = k * (2 * h - 4 * CHAMFER * g);
      if (best && !(gain > best->gain + 1.0)) continue;
      const double slack = room - need;
      for (const int s : OFFSETS) {
        const double q0 = w + (s / 8.0) * slack;
        std::vector<Point> path{piece.a};
        for (int j = 0; j < k; ++j) {
          const double q = q0 + j * (4 * g + 2 * w);
          const std::pair<double, double> corners[] = {
              {q, 0},          {q + g, g},          {q + g, h - g},          {q + 2 * g, h},
              {q + 2 * g + w, h}, {q + 3 * g + w, h - g}, {q + 3 * g + w, g}, {q + 4 * g + w, 0}};
          for (const auto& [along, out] : corners) {
            const Point p = at(along, out);
            if (p != path.back()) path.push_back(p);
          }
        }
        path.push_back(piece.b);
        auto wires = run_wires(path, piece.layer, piece.width);
        if (!accept(wires)) continue;
        best = BumpResult{gain, std::move(wires)};
        if (gain >= wanted - 1.0) return best;
        break;
      }
    }
  }
  return best;
}

namespace {

// Whether both ends of the wire lie within 2 nm of one of the coupled wires on its layer.
bool on_stretch(const Wire& w, std::span<const Wire> stretch) {
  const auto near = [&](Point p) {
    for (const Wire& s : stretch)
      if (s.layer == w.layer &&
          segment_distance(static_cast<double>(p.x), static_cast<double>(p.y),
                           static_cast<double>(s.a.x), static_cast<double>(s.a.y),
                           static_cast<double>(s.b.x), static_cast<double>(s.b.y)) <= 2.0)
        return true;
    return false;
  };
  return near(w.a) && near(w.b);
}

}  // namespace

void match_run_lengths(std::vector<PairRun>& runs, Coord tolerance, const BumpTest& accept_a,
                       const BumpTest& accept_b) {
  double la = 0, lb = 0;
  for (const PairRun& r : runs) {
    la += wires_length(r.wires_a);
    lb += wires_length(r.wires_b);
  }
  const bool a_longer = la >= lb;
  double mismatch = std::abs(la - lb);
  const auto shorter_wires = [&](PairRun& r) -> std::vector<Wire>& { return a_longer ? r.wires_b : r.wires_a; };
  const auto shorter_stretch = [&](const PairRun& r) -> const std::vector<Wire>& {
    return a_longer ? r.run_wires_b : r.run_wires_a;
  };
  const std::vector<std::size_t> order = pair_run_order(runs, a_longer ? 1 : 0);
  const BumpTest& accept = a_longer ? accept_b : accept_a;
  for (const std::size_t ri : order) {
    if (!(mismatch > static_cast<double>(tolerance))) break;
    PairRun& run = runs[ri];
    std::vector<Wire>& wires = shorter_wires(run);
    std::vector<std::size_t> candidates;
    for (const std::size_t i : run_wire_order(wires))
      if (wires[i].a != wires[i].b && on_stretch(wires[i], shorter_stretch(run)))
        candidates.push_back(i);
    const double side = a_longer ? -run.side : run.side;
    double remaining = mismatch;
    std::map<std::size_t, std::vector<Wire>> replaced;
    for (const std::size_t i : candidates) {
      if ((std::sqrt(2.0) - 1.0) * static_cast<double>(wires[i].width) > remaining) break;
      if (auto bump = make_bumps(wires[i], side, remaining, accept)) {
        remaining -= bump->gain;
        replaced[i] = std::move(bump->wires);
      }
    }
    if (replaced.empty()) continue;
    const double before = wires_length(wires);
    std::vector<Wire> rebuilt;
    for (std::size_t i = 0; i < wires.size(); ++i) {
      const auto found = replaced.find(i);
      if (found == replaced.end()) {
        rebuilt.push_back(wires[i]);
      } else {
        rebuilt.insert(rebuilt.end(), found->second.begin(), found->second.end());
      }
    }
    wires = std::move(rebuilt);
    mismatch -= wires_length(wires) - before;
  }
}

// ---- pieces of one coupled run ----

PairRunSizes pair_run_sizes(const NetJob& a, const NetJob& b) {
  PairRunSizes s;
  s.w = a.width;
  s.clr = std::max(a.clearance, b.clearance);
  s.gap = std::max(a.pair_gap, s.clr);
  s.h0 = static_cast<double>(s.gap + s.w) * 0.5;
  s.margin = kv_geom::round_to_coord(std::ceil(0.1 * s.h0));
  const Coord core = s.w + s.gap / 2 + s.margin + 2'000;
  s.reach = static_cast<double>(s.clr + core);
  s.band = 2 * core;
  s.h = s.h0 + 1'000.0;
  return s;
}

std::array<std::uint16_t, 2> run_step_thresholds(double reach, Coord pitch) {
  const double p2 = static_cast<double>(pitch) * static_cast<double>(pitch);
  const auto code = [&](double extra) {
    const double c = std::ceil((reach + p2 / extra + 2.0) / 50.0);
    if (!(c > 0)) return std::uint16_t{0};
    return static_cast<std::uint16_t>(std::min(c, 65'534.0));
  };
  return {code(8.0 * reach), code(4.0 * reach)};
}

namespace {

// Floor and ceiling of n / d for d > 0, exact.
I128 floor_div(I128 n, I128 d) { return n / d - ((n % d != 0) && (n < 0) ? 1 : 0); }
I128 ceil_div(I128 n, I128 d) { return n / d + ((n % d != 0) && (n > 0) ? 1 : 0); }

std::pair<std::uint32_t, std::uint32_t> window_axis(Coord lo, Coord hi, Coord origin, Coord pitch,
                                                    std::uint64_t count) {
  const std::uint32_t whole_last =
      count == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(count - 1, UINT32_MAX));
  if (count == 0 || pitch <= 0) return {0, whole_last};
  const I128 first = std::max<I128>(ceil_div(static_cast<I128>(lo) - origin, pitch), 0);
  const I128 last = std::min<I128>(floor_div(static_cast<I128>(hi) - origin, pitch),
                                   static_cast<I128>(count) - 1);
  if (first > last) return {0, whole_last};
  return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

}  // namespace

CellWindow run_window(const Grid& grid, Point from, Point to) {
  const Coord x0 = std::min(from.x, to.x), x1 = std::max(from.x, to.x);
  const Coord y0 = std::min(from.y, to.y), y1 = std::max(from.y, to.y);
  const Coord grow = std::max(std::max(x1 - x0, y1 - y0) / 2, Coord{5'000'000});
  const auto [cx0, cx1] = window_axis(kv_geom::sat_sub(x0, grow), kv_geom::sat_add(x1, grow),
                                      grid.origin_x, grid.pitch, grid.columns);
  const auto [cy0, cy1] = window_axis(kv_geom::sat_sub(y0, grow), kv_geom::sat_add(y1, grow),
                                      grid.origin_y, grid.pitch, grid.rows);
  return {cx0, cx1, cy0, cy1};
}

std::vector<Point> centreline_points(const Grid& grid, std::span<const std::uint32_t> cells) {
  std::vector<Point> out;
  const std::uint64_t plane = grid.plane_size();
  for (const std::uint32_t cell : cells) {
    const std::uint64_t in_plane = plane ? cell % plane : 0;
    const auto column = static_cast<Coord>(grid.columns ? in_plane % grid.columns : 0);
    const auto row = static_cast<Coord>(grid.columns ? in_plane / grid.columns : 0);
    const Point p{grid.origin_x + column * grid.pitch, grid.origin_y + row * grid.pitch};
    if (!out.empty() && out.back() == p) continue;
    if (out.size() >= 2) {
      const Point a = out[out.size() - 2], b = out.back();
      const I128 sx = static_cast<I128>(b.x) - a.x, sy = static_cast<I128>(b.y) - a.y;
      const I128 tx = static_cast<I128>(p.x) - b.x, ty = static_cast<I128>(p.y) - b.y;
      if (sx * ty - sy * tx == 0 && sx * tx + sy * ty > 0) {
        out.back() = p;
        continue;
      }
    }
    out.push_back(p);
  }
  return out;
}

std::vector<std::pair<std::uint32_t, float>> site_cells(const PairSite& site, const Grid& grid,
                                                        std::uint64_t layer, Coord radius,
                                                        bool heading) {
  std::vector<std::pair<std::uint32_t, float>> all;
  const double r = static_cast<double>(radius);
  const std::uint64_t base = layer * grid.plane_size();
  stamp_shape(grid, Stroke::dot(site.centre, 0), 0.0, r, [&](std::uint64_t i, std::uint16_t c) {
    const double d = static_cast<double>(c) * 50.0;
    if (d <= r)
      all.emplace_back(static_cast<std::uint32_t>(base + i),
                       static_cast<float>(d / static_cast<double>(grid.pitch)));
  });
  if (!heading || site.heading.none()) return all;
  std::vector<std::pair<std::uint32_t, float>> cone;
  for (const auto& entry : all) {
    const std::uint64_t i = entry.first - base;
    const double vx = grid.x_of(i % grid.columns) - static_cast<double>(site.centre.x);
    const double vy = grid.y_of(i / grid.columns) - static_cast<double>(site.centre.y);
    if (site.heading.x * vx + site.heading.y * vy >= 0.5 * std::hypot(vx, vy))
      cone.push_back(entry);
  }
  return cone.empty() ? all : cone;
}

bool port_reaches(const PairPort& port, std::uint64_t layer, std::span<const Island> islands_a,
                  std::span<const Island> islands_b, const Grid& grid) {
  const std::uint64_t plane = grid.plane_size();
  const auto on_layer = [&](std::span<const Island> islands, std::uint64_t k) {
    if (k >= islands.size() || plane == 0) return false;
    return std::any_of(islands[k].cells.begin(), islands[k].cells.end(),
                       [&](std::uint32_t c) { return c / plane == layer; });
  };
  return on_layer(islands_a, port.island_a) && on_layer(islands_b, port.island_b);
}

std::optional<std::uint64_t> run_layer(const PairSite& start, const PairSite& end,
                                       std::span<const Island> islands_a,
                                       std::span<const Island> islands_b, const Grid& grid) {
  if (grid.layers == 0 || start.ports.empty()) return std::nullopt;
  const auto some = [&](const PairSite& site, std::uint64_t layer) {
    return std::any_of(site.ports.begin(), site.ports.end(), [&](const PairPort& p) {
      return port_reaches(p, layer, islands_a, islands_b, grid);
    });
  };
  for (std::uint64_t layer = 0; layer < grid.layers; ++layer)
    if (some(start, layer) && some(end, layer)) return layer;
  return std::nullopt;
}

namespace {

Heading unit_segment(Point a, Point b) {
  const double dx = static_cast<double>(b.x) - static_cast<double>(a.x);
  const double dy = static_cast<double>(b.y) - static_cast<double>(a.y);
  const double m = std::hypot(dx, dy);
  if (m == 0) return {};
  return {dx / m, dy / m};
}

Point offset_by(Point p, double k, Heading n) {
  return {kv_geom::sat_add(p.x, kv_geom::round_to_coord(k * n.x)),
          kv_geom::sat_add(p.y, kv_geom::round_to_coord(k * n.y))};
}

int orientation(Point a, Point b, Point c) {
  const I128 v = (static_cast<I128>(b.x) - a.x) * (static_cast<I128>(c.y) - a.y) -
                 (static_cast<I128>(b.y) - a.y) * (static_cast<I128>(c.x) - a.x);
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Each segment's ends strictly on opposite sides of the other's line.
bool properly_cross(Point p1, Point p2, Point q1, Point q2) {
  return orientation(p1, p2, q1) * orientation(p1, p2, q2) < 0 &&
         orientation(q1, q2, p1) * orientation(q1, q2, p2) < 0;
}

double side_sign(Heading u, Point a, Point b) {
  const double c = u.x * (static_cast<double>(a.y) - static_cast<double>(b.y)) -
                   u.y * (static_cast<double>(a.x) - static_cast<double>(b.x));
  return std::signbit(c) ? -1.0 : 1.0;
}

}  // namespace

std::optional<RunPorts> choose_run_ports(std::span<const Point> centreline, double h,
                                         const PairSite& start, std::span<const std::size_t> starts,
                                         const PairSite& end, std::span<const std::size_t> ends,
                                         bool chained, bool dive, PreferredStart preferred) {
  assert(centreline.size() >= 2 && "a centreline has two points");
  const Point first = centreline.front(), last = centreline.back();
  const Heading u0 = unit_segment(centreline[0], centreline[1]);
  const Heading u1 = unit_segment(centreline[centreline.size() - 2], last);
  const Heading n0{-u0.y, u0.x}, n1{-u1.y, u1.x};
  std::optional<RunPorts> best;
  double best_cost = 0;
  for (const double s : {1.0, -1.0}) {
    const std::array<Point, 4> at{offset_by(first, s * h, n0), offset_by(first, -s * h, n0),
                                  offset_by(last, s * h, n1), offset_by(last, -s * h, n1)};
    for (const std::size_t pi : starts) {
      const PairPort& p = start.ports[pi];
      for (const std::size_t qi : ends) {
        const PairPort& q = end.ports[qi];
        int crossings = 0;
        if (!chained) {
          if (side_sign(u0, p.at_a, p.at_b) != s || side_sign(u1, q.at_a, q.at_b) != s) continue;
        } else {
          crossings = (properly_cross(p.at_a, at[0], p.at_b, at[1]) ? 1 : 0) +
                      (properly_cross(q.at_a, at[2], q.at_b, at[3]) ? 1 : 0);
          if (crossings > (dive ? 1 : 0)) continue;
        }
        double cost = 12'000'000.0 * crossings + distance(p.at_a, at[0]) +
                      distance(p.at_b, at[1]) + distance(q.at_a, at[2]) + distance(q.at_b, at[3]);
        if (preferred.ok && (p.island_a != preferred.island_a || p.island_b != preferred.island_b))
          cost += 3'000'000.0;
        if (!best || cost < best_cost) {
          best = RunPorts{s, pi, qi, at};
          best_cost = cost;
        }
      }
    }
  }
  return best;
}

namespace {

constexpr I128 ESCAPE2 = static_cast<I128>(3'000'000) * 3'000'000;
constexpr double NEAR_RUN = 2'500'000.0;

bool near_run(Point c, std::span<const Wire> wires_a, std::span<const Wire> wires_b) {
  const double x = static_cast<double>(c.x), y = static_cast<double>(c.y);
  for (const auto list : {wires_a, wires_b})
    for (const Wire& w : list)
      if (segment_distance(x, y, static_cast<double>(w.a.x), static_cast<double>(w.a.y),
                           static_cast<double>(w.b.x), static_cast<double>(w.b.y)) < NEAR_RUN)
        return true;
  return false;
}

// Breadth first from the pad's cells on one routing layer; true when no cell 3 mm out is
// reached through cells a track of the minimum width could use.
bool pad_boxed_on_layer(const kv_board::BoardPad& pad, const World& world, std::uint64_t layer,
                        std::array<std::uint16_t, 2> thresholds) {
  const Grid& g = world.grid;
  const std::uint64_t plane = g.plane_size();
  const std::uint64_t offset = layer * plane;
  std::vector<std::uint64_t> queue;
  stamp_shape(g, pad.stroke, 0.0, 1.0, [&](std::uint64_t i, std::uint16_t code) {
    if (code == 0) queue.push_back(i);
  });
  if (queue.empty()) return false;  // no cell on this layer: nothing to test
  std::vector<bool> seen(plane, false);
  for (const std::uint64_t i : queue) seen[i] = true;
  const auto own = pad.net ? static_cast<std::int16_t>(*pad.net) : std::int16_t{-1};
  static constexpr int STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1},
                                      {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint64_t i = queue[head];
    const auto col = static_cast<std::int64_t>(i % g.columns);
    const auto row = static_cast<std::int64_t>(i / g.columns);
    const Point centre{g.origin_x + col * g.pitch, g.origin_y + row * g.pitch};
    if (distance2(centre, pad.position) > ESCAPE2) return false;
    for (int k = 0; k < 8; ++k) {
      const std::int64_t c = col + STEPS[k][0], r = row + STEPS[k][1];
      if (c < 0 || r < 0 || c >= static_cast<std::int64_t>(g.columns) ||
          r >= static_cast<std::int64_t>(g.rows))
        continue;
      const std::uint64_t j = static_cast<std::uint64_t>(r) * g.columns + static_cast<std::uint64_t>(c);
      if (seen[j]) continue;
      const WorldCell& cell = world.cells[offset + j];
      const std::uint16_t code = cell.net == own ? cell.second_code : cell.code;
      if (code < thresholds[k % 2]) continue;
      seen[j] = true;
      queue.push_back(j);
    }
  }
  return true;
}

}  // namespace

std::uint8_t boxes_in_pad(const BuiltBoard& board, const World& world,
                          std::span<const Wire> wires_a, std::span<const Wire> wires_b,
                          const std::array<Point, 4>& anchors, const std::set<std::size_t>& under) {
  const double reach = static_cast<double>(world.rules.track_width / 2 + world.rules.clearance);
  const auto thresholds = run_step_thresholds(reach, world.grid.pitch);
  std::uint8_t answer = 0;
  for (std::size_t p = 0; p < board.pads.size(); ++p) {
    const kv_board::BoardPad& pad = board.pads[p];
    if (!pad.net) continue;
    if (std::find(anchors.begin(), anchors.end(), pad.position) != anchors.end()) continue;
    if (!board.parts[pad.part].placed || pad.hole) continue;
    if (!near_run(pad.position, wires_a, wires_b)) continue;
    bool boxed = false;
    for (const kv_board::CopperCode code : pad.layers) {
      const auto k = std::find(world.layers.begin(), world.layers.end(), code);
      if (k == world.layers.end()) continue;
      const auto layer = static_cast<std::uint64_t>(k - world.layers.begin());
      if (pad_boxed_on_layer(pad, world, layer, thresholds)) {
        boxed = true;
        break;
      }
    }
    if (!boxed) continue;
    if (under.contains(p)) {
      answer = 1;
      continue;
    }
    say("  pair boxes in pad " + pad.number + " of " + board.parts[pad.part].designator);
    return 2;
  }
  return answer;
}

// ---- the run ----

SearchCosts run_search_costs(std::uint64_t layers, Coord pitch, bool chained) {
  const float k = 1'000'000.0f / static_cast<float>(pitch);
  SearchCosts c;
  c.layer_factors.assign(layers, {1.0f, 1.0f, 1.0f, 1.0f});
  c.via = 100.0f * k;
  c.via_costly = 0;
  c.turn_45 = (chained ? 0.5f : 0.1f) * k;
  c.turn_90 = 50.0f * k;
  c.neck = 2.0f;
  c.axis_diagonal = 1.5f;
  c.axis_along = 3.0f;
  c.axis_across = 1.0f;
  c.spoke = 1.5f;
  c.via_spoke = 0;
  c.lane = 1.5f;
  c.via_on_lane = 0;
  c.overlap = 1.0f;
  c.heuristic_weight = 1.0f;
  return c;
}

namespace {

// The centreline search's own net: no cell carries it, so no copper is the band's own.
constexpr std::int16_t BAND_NET = 32'767;

Point cell_point(const Grid& g, std::uint64_t cell) {
  const std::uint64_t in_plane = cell % g.plane_size();
  return {g.origin_x + static_cast<Coord>(in_plane % g.columns) * g.pitch,
          g.origin_y + static_cast<Coord>(in_plane / g.columns) * g.pitch};
}

CellWindow box_window(const Grid& grid, Coord x0, Coord y0, Coord x1, Coord y1) {
  const auto [cx0, cx1] = window_axis(x0, x1, grid.origin_x, grid.pitch, grid.columns);
  const auto [cy0, cy1] = window_axis(y0, y1, grid.origin_y, grid.pitch, grid.rows);
  return {cx0, cx1, cy0, cy1};
}

void set_window(SearchRequest& r, const CellWindow& w) {
  r.x_min = w.x_min, r.x_max = w.x_max, r.y_min = w.y_min, r.y_max = w.y_max;
}

}  // namespace

std::optional<FanIn> dive_to_track(const Island& island, const World& world, const NetJob& job,
                                   const Wire& end_wire, int end, std::uint64_t layer,
                                   DiveMode mode, SearchState& state,
                                   const std::atomic<bool>* stop, bool track_marks) {
  const Grid& g = world.grid;
  const Point end_point = end == 0 ? end_wire.a : end_wire.b;
  const Point other = end == 0 ? end_wire.b : end_wire.a;
  const double angle = std::atan2(static_cast<double>(other.y) - static_cast<double>(end_point.y),
                                  static_cast<double>(other.x) - static_cast<double>(end_point.x));
  const auto octant =
      static_cast<std::uint8_t>(static_cast<std::uint64_t>(std::llround(angle / (M_PI / 4))) & 7);
  const Wire just[] = {end_wire};
  const auto goals = route_cells(g, just, {});
  if (goals.empty()) return std::nullopt;
  TrackMarks marks;
  for (const std::uint32_t c : goals) marks[c] = static_cast<std::uint8_t>(1u << octant);
  for (const Wire& w : island.stubs) mark_track_segment(g, w, marks);
  if (track_marks)
    for (const Wire& w : island.tracks) mark_track_run(g, w, marks);

  std::uint8_t layers = static_cast<std::uint8_t>(1u << layer);
  if (mode == DiveMode::Under) {
    const std::uint64_t under = layer == 0 ? g.layers - 1 : 0;
    if (under == layer) return std::nullopt;
    layers = static_cast<std::uint8_t>(layers | (1u << under));
  }
  Coord x0 = end_point.x, x1 = end_point.x, y0 = end_point.y, y1 = end_point.y;
  for (const Point p : island.points) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  constexpr Coord GROW = 3'000'000;
  const SearchCosts costs = SearchCosts::make(g.layers, g.pitch);
  SearchRequest r;
  for (const std::uint32_t c : island.cells) r.starts.emplace_back(c, 0.0f);
  r.goals = goals;
  r.neck_disks = island.discs;
  r.costs = &costs;
  r.cancel = stop;
  const std::optional<Coord> alternative =
      job.wide ? std::optional<Coord>(job.base_width) : std::nullopt;
  r.barrier_checks = barrier_checks(
      barrier_keepoffs(world.blocks, job.net, job.width, alternative, job.via_diameter));
  r.target = end_point;
  set_window(r, box_window(g, kv_geom::sat_sub(x0, GROW), kv_geom::sat_sub(y0, GROW),
                           kv_geom::sat_add(x1, GROW), kv_geom::sat_add(y1, GROW)));
  r.max_expansions = 500'000;
  r.direction_masks = &marks;
  r.vias_allowed = mode == DiveMode::Under;
  if (r.vias_allowed)
    r.via_keepout_radius = static_cast<std::uint64_t>(job.via_drill + world.rules.via_to_via);
  r.room = job_room_codes(job, g.pitch, layers);
  r.net = static_cast<std::int16_t>(job.net);
  const auto found = grid_search(state, world, r);
  if (!found) {
    say(std::string("  pair not coupled: ") +
        (mode == DiveMode::OnLayer ? "no way from a pad to its track on its layer"
                                   : "no way from a pad to its track, diving under or not"));
    return std::nullopt;
  }
  std::vector<PathStep> steps(found->steps.rbegin(), found->steps.rend());
  if (steps.size() < 2) return std::nullopt;

  FanIn out;
  {
    const Point c = cell_point(g, steps.front().cell);
    const double dx = static_cast<double>(end_wire.b.x) - static_cast<double>(end_wire.a.x);
    const double dy = static_cast<double>(end_wire.b.y) - static_cast<double>(end_wire.a.y);
    const double l = dx * dx + dy * dy;
    double t = 0;
    if (l > 0)
      t = std::clamp(((static_cast<double>(c.x) - static_cast<double>(end_wire.a.x)) * dx +
                      (static_cast<double>(c.y) - static_cast<double>(end_wire.a.y)) * dy) / l,
                     0.0, 1.0);
    out.join = {kv_geom::sat_add(end_wire.a.x, kv_geom::round_to_coord(dx * t)),
                kv_geom::sat_add(end_wire.a.y, kv_geom::round_to_coord(dy * t))};
  }
  const bool necked = std::any_of(steps.begin(), steps.end(), [](const PathStep& s) { return s.necked; });
  const Coord width = job.wide && necked ? job.base_width : job.width;
  const std::uint64_t plane = g.plane_size();
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    const std::uint64_t la = steps[i].cell / plane, lb = steps[i + 1].cell / plane;
    const Point p = cell_point(g, steps[i].cell), q = cell_point(g, steps[i + 1].cell);
    if (la != lb) {
      out.vias.push_back({q, job.via_diameter, job.via_drill});
      continue;
    }
    if (p == q) continue;
    if (!out.wires.empty()) {
      Wire& last = out.wires.back();
      const I128 sx = static_cast<I128>(last.b.x) - last.a.x, sy = static_cast<I128>(last.b.y) - last.a.y;
      const I128 tx = static_cast<I128>(q.x) - p.x, ty = static_cast<I128>(q.y) - p.y;
      if (last.b == p && last.layer == la && sx * ty - sy * tx == 0 && sx * tx + sy * ty > 0) {
        last.b = q;
        continue;
      }
    }
    out.wires.push_back({la, p, q, width});
  }
  if (out.wires.empty()) return std::nullopt;
  return out;
}

std::optional<PairRun> route_pair_run(const PairContext& context, const PairRunRequest& request,
                                      SearchState& state, bool dive, bool track_marks) {
  const World& world = request.world;
  const Grid& g = world.grid;
  const PairSite& start = request.start;
  const PairSite& end = request.end;
  const auto fail = [](const char* reason) { return note_run_failure(std::nullopt, reason); };

  // 1. The lowest layer both sites reach.
  const auto layer = run_layer(start, end, context.islands_a, context.islands_b, g);
  if (!layer) return fail("no layer for both ports");
  const std::uint64_t L = *layer;

  // 2-5. The centreline: the pair as one wide track on one layer, no vias.
  const PairRunSizes sz = pair_run_sizes(context.a, context.b);
  const auto thresholds = run_step_thresholds(sz.reach, g.pitch);
  const auto starts = site_cells(start, g, L, request.fan_in, request.heading);
  std::vector<std::uint32_t> goals;
  for (const auto& [c, cost] : site_cells(end, g, L, request.fan_in, request.heading))
    goals.push_back(c);
  const SearchCosts costs = run_search_costs(g.layers, g.pitch, request.chained);
  SearchRequest r;
  r.starts = starts;
  r.goals = std::move(goals);
  r.costs = &costs;
  r.cancel = request.stop;
  r.barrier_checks =
      barrier_checks(barrier_keepoffs(world.blocks, context.a.net, sz.band, std::nullopt, 0));
  r.target = end.centre;
  set_window(r, run_window(g, start.centre, end.centre));
  r.max_expansions = 2'000'000;
  r.vias_allowed = false;
  r.room.track_room = thresholds;
  r.room.via_layers = static_cast<std::uint8_t>(1u << L);
  r.net = BAND_NET;
  const auto path = grid_search(state, world, r);
  if (!path) return fail("no room for the run");

  // 6. Its points, straight runs merged.
  std::vector<std::uint32_t> cells;
  for (const PathStep& s : path->steps) cells.push_back(s.cell);
  const auto line = centreline_points(g, cells);
  if (route_debug()) {
    std::string text = "  pair run [";
    for (std::size_t i = 0; i < line.size(); ++i)
      text += (i ? ", (" : "(") + debug_mm(line[i].x) + ", " + debug_mm(line[i].y) + ")";
    say(text + "]");
  }
  if (line.size() < 2) return std::nullopt;

  // 7-8. Side and ports.
  std::vector<std::size_t> start_ports, end_ports;
  for (std::size_t i = 0; i < start.ports.size(); ++i)
    if (port_reaches(start.ports[i], L, context.islands_a, context.islands_b, g)) start_ports.push_back(i);
  for (std::size_t i = 0; i < end.ports.size(); ++i)
    if (port_reaches(end.ports[i], L, context.islands_a, context.islands_b, g)) end_ports.push_back(i);
  const auto chosen = choose_run_ports(line, sz.h, start, start_ports, end, end_ports,
                                       request.chained, request.chained && dive, request.previous);
  if (!chosen) return fail("the tracks would cross");

  // 9. The two tracks, both of net a's width.
  PairRun run;
  run.side = chosen->side;
  run.start_port = start.ports[chosen->start];
  run.end_port = end.ports[chosen->end];
  run.run_wires_a = run_wires(offset_polyline(line, sz.h, chosen->side), L, sz.w);
  run.run_wires_b = run_wires(offset_polyline(line, sz.h, -chosen->side), L, sz.w);
  if (run.run_wires_a.empty() || run.run_wires_b.empty()) return std::nullopt;

  // 10. A scratch world with both tracks.
  World scratch = world;
  for (const Wire& w : run.run_wires_a) scratch.add_fixed_copper(L, wire_stroke(w), context.a.net);
  for (const Wire& w : run.run_wires_b) scratch.add_fixed_copper(L, wire_stroke(w), context.b.net);

  // 11. Fan-ins: a at the start, a at the end, b at the start, b at the end.
  run.wires_a = run.run_wires_a;
  run.wires_b = run.run_wires_b;
  const bool may_dive = request.chained && dive;
  struct Leg {
    int net;
    int end;
  };
  for (const Leg leg : {Leg{0, 0}, Leg{0, 1}, Leg{1, 0}, Leg{1, 1}}) {
    const NetJob& job = leg.net == 0 ? context.a : context.b;
    const auto islands = leg.net == 0 ? context.islands_a : context.islands_b;
    const PairPort& port = leg.end == 0 ? run.start_port : run.end_port;
    const std::uint64_t island = leg.net == 0 ? port.island_a : port.island_b;
    std::vector<Wire>& wires = leg.net == 0 ? run.wires_a : run.wires_b;
    std::vector<RouteVia>& vias = leg.net == 0 ? run.vias_a : run.vias_b;
    assert(island < islands.size() && "ports name islands of their nets");
    const Wire track_end = leg.end == 0 ? wires.front() : wires.back();
    auto fan = dive_to_track(islands[island], scratch, job, track_end, leg.end, L,
                             DiveMode::OnLayer, state, request.stop, track_marks);
    if (!fan && may_dive)
      fan = dive_to_track(islands[island], scratch, job, track_end, leg.end, L, DiveMode::Under,
                          state, request.stop, track_marks);
    if (!fan) return fail(leg.end == 0 ? "no fan-in at the start" : "no fan-in at the end");
    for (const Wire& w : fan->wires) scratch.add_fixed_copper(w.layer, wire_stroke(w), job.net);
    for (const Wire& w : vias_as_wires(fan->vias, g.layers))
      scratch.add_fixed_copper(w.layer, wire_stroke(w), job.net);
    vias.insert(vias.end(), fan->vias.begin(), fan->vias.end());
    if (leg.end == 1) {
      wires.back().b = fan->join;
      if (wires.back().a == wires.back().b) wires.pop_back();
      wires.insert(wires.end(), fan->wires.begin(), fan->wires.end());
    } else {
      wires.front().a = fan->join;
      if (wires.front().a == wires.front().b) wires.erase(wires.begin());
      std::vector<Wire> front;
      for (auto it = fan->wires.rbegin(); it != fan->wires.rend(); ++it)
        front.push_back({it->layer, it->b, it->a, it->width});
      wires.insert(wires.begin(), front.begin(), front.end());
    }
  }

  // 12. Vias against other copper.
  for (const auto& [vias, net] : {std::pair{&run.vias_a, context.a.net}, std::pair{&run.vias_b, context.b.net}})
    for (const RouteVia& v : *vias)
      if (!context.obstacles.via_conflicts(v.at.x, v.at.y, v.diameter, v.drill, net).empty())
        return fail("a via too close to other copper");

  // 13. Tracks against other copper.
  for (const auto& [wires, net] : {std::pair{&run.wires_a, context.a.net}, std::pair{&run.wires_b, context.b.net}})
    for (const Wire& w : *wires)
      if (!context.obstacles.segment_clear(world.layers[w.layer], Segment{w.a, w.b}, w.width, net)) {
        if (route_debug()) std::cerr << hit_listing(context.obstacles, world.layers[w.layer], w, net);
        return fail("a track too close to other copper");
      }

  // 14. The two tracks apart, and apart from the pair's earlier runs.
  std::vector<Wire> copper_a = run.wires_a, copper_b = run.wires_b;
  for (const Wire& w : vias_as_wires(run.vias_a, g.layers)) copper_a.push_back(w);
  for (const Wire& w : vias_as_wires(run.vias_b, g.layers)) copper_b.push_back(w);
  if (!tracks_keep_apart(sz.clr, copper_a, copper_b) ||
      !tracks_keep_apart(sz.clr, copper_a, request.laid_b) ||
      !tracks_keep_apart(sz.clr, copper_b, request.laid_a)) {
    if (route_debug()) {
      std::vector<Wire> others = copper_b;
      others.insert(others.end(), request.laid_b.begin(), request.laid_b.end());
      std::cerr << too_close_listing(sz.clr, copper_a, others);
    }
    return fail("the two tracks too close");
  }

  // 15. Boxed-in pads, on the given world with only the finished copper.
  World boxed = world;
  for (const Wire& w : copper_a) boxed.add_fixed_copper(w.layer, wire_stroke(w), context.a.net);
  for (const Wire& w : copper_b) boxed.add_fixed_copper(w.layer, wire_stroke(w), context.b.net);
  const std::array<Point, 4> anchors{run.start_port.at_a, run.start_port.at_b, run.end_port.at_a,
                                     run.end_port.at_b};
  const std::uint8_t box =
      boxes_in_pad(context.board, boxed, run.wires_a, run.wires_b, anchors, context.under);
  if (box == 2) return fail("it would box a pad in");
  run.under_flag = box;
  return run;
}

PairRunner standard_pair_runner(SearchState& state) {
  const RouteSwitches& t = route_tuning();
  const bool dive = t.pair_dive, marks = t.track_marks;
  return [&state, dive, marks](const PairContext& c, const PairRunRequest& r) {
    return route_pair_run(c, r, state, dive, marks);
  };
}

std::vector<PairRoute> route_pairs(const BuiltBoard& board, const Connectivity& connectivity,
                                   World& world, kv_board::Obstacles& obstacles,
                                   std::span<const NetJob> plan, const PadEscapes* escapes,
                                   Coord tolerance, const std::atomic<bool>* stop) {
  SearchState state = SearchState::make(world);
  return route_pairs(board, connectivity, world, obstacles, plan, escapes, tolerance, stop,
                     standard_pair_runner(state), pair_switches());
}

// ---- geometry ----

std::optional<std::pair<I128, Point>> nearest_on_layer(std::span<const Wire> wires,
                                                      std::uint64_t layer, Point q) {
  std::optional<std::pair<I128, Point>> best;
  for (const Wire& w : wires) {
    if (w.layer != layer) continue;
    const double dx = static_cast<double>(w.b.x) - static_cast<double>(w.a.x);
    const double dy = static_cast<double>(w.b.y) - static_cast<double>(w.a.y);
    const double l = dx * dx + dy * dy;
    double t = 0;
    if (l > 0) {
      t = ((static_cast<double>(q.x) - static_cast<double>(w.a.x)) * dx +
           (static_cast<double>(q.y) - static_cast<double>(w.a.y)) * dy) /
          l;
      t = std::clamp(t, 0.0, 1.0);
    }
    const Point p{kv_geom::sat_add(w.a.x, kv_geom::round_to_coord(t * dx)),
                  kv_geom::sat_add(w.a.y, kv_geom::round_to_coord(t * dy))};
    const I128 d2 = distance2(q, p);
    if (!best || d2 < best->first) best = std::pair{d2, p};
  }
  return best;
}

std::vector<Wire> run_wires(std::span<const Point> polyline, std::uint64_t layer, Coord width) {
  std::vector<Wire> out;
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i)
    if (polyline[i] != polyline[i + 1]) out.push_back({layer, polyline[i], polyline[i + 1], width});
  return out;
}

std::vector<Point> offset_polyline(std::span<const Point> polyline, double d, double side) {
  assert(polyline.size() >= 2 && "a polyline has two points");
  const auto left_normal = [&](std::size_t i) {
    const double dx = static_cast<double>(polyline[i + 1].x) - static_cast<double>(polyline[i].x);
    const double dy = static_cast<double>(polyline[i + 1].y) - static_cast<double>(polyline[i].y);
    const double m = std::hypot(dx, dy);
    if (m == 0) return Heading{};
    return Heading{-dy / m, dx / m};
  };
  const std::size_t n = polyline.size();
  std::vector<Point> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Heading v;
    if (i == 0) {
      v = left_normal(0);
    } else if (i + 1 == n) {
      v = left_normal(n - 2);
    } else {
      const Heading p = left_normal(i - 1), q = left_normal(i);
      const double k = 1.0 + p.x * q.x + p.y * q.y;
      // A reversal (k = 0) has no mitre; its point keeps the normal of the segment before.
      v = k > 1e-12 ? Heading{(p.x + q.x) / k, (p.y + q.y) / k} : p;
    }
    out.push_back({kv_geom::sat_add(polyline[i].x, kv_geom::round_to_coord(d * side * v.x)),
                   kv_geom::sat_add(polyline[i].y, kv_geom::round_to_coord(d * side * v.y))});
  }
  return out;
}

Stroke wire_stroke(const Wire& wire) {
  return wire.a == wire.b ? Stroke::dot(wire.a, wire.width)
                          : Stroke::segment(wire.a, wire.b, wire.width);
}

bool tracks_keep_apart(Coord clearance, std::span<const Wire> first,
                       std::span<const Wire> second) {
  for (const Wire& x : first) {
    const Stroke sx = wire_stroke(x);
    for (const Wire& y : second)
      if (y.layer == x.layer &&
          Stroke::gap_cmp(sx, wire_stroke(y), clearance) == std::strong_ordering::less)
        return false;
  }
  return true;
}

}  // namespace kv_route

namespace kv_route {

// ---- orders ----

double piece_length(Point a, Point b) { return distance(a, b); }

namespace {

// The IEEE 754 total order, larger first.
bool longer(double x, double y) { return std::strong_order(x, y) == std::strong_ordering::greater; }

std::vector<std::size_t> indices(std::size_t n) {
  std::vector<std::size_t> out(n);
  std::iota(out.begin(), out.end(), std::size_t{0});
  return out;
}

}  // namespace

std::vector<std::size_t> pair_run_order(std::span<const PairRun> runs, int side) {
  std::vector<double> key;
  for (const PairRun& r : runs) {
    double sum = -0.0;
    for (const Wire& w : side == 0 ? r.run_wires_a : r.run_wires_b) sum += piece_length(w.a, w.b);
    key.push_back(sum);
  }
  auto order = indices(runs.size());
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return longer(key[x], key[y]); });
  return order;
}

std::vector<std::size_t> run_wire_order(std::span<const Wire> wires) {
  auto order = indices(wires.size());
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return longer(piece_length(wires[x].a, wires[x].b), piece_length(wires[y].a, wires[y].b));
  });
  return order;
}

void sort_bump_segments(std::vector<BumpSegment>& segments) {
  std::stable_sort(segments.begin(), segments.end(), [](const BumpSegment& x, const BumpSegment& y) {
    if (const auto c = std::strong_order(x.length, y.length); c != 0) return c > 0;
    if (x.track != y.track) return x.track < y.track;
    return x.piece < y.piece;
  });
}

std::vector<Wire> pair_side_wires(const PairRun& run, std::uint64_t layers, int side) {
  std::vector<Wire> out = side == 0 ? run.wires_a : run.wires_b;
  for (const RouteVia& v : side == 0 ? run.vias_a : run.vias_b)
    for (std::uint64_t i = 0; i < layers; ++i) out.push_back({i, v.at, v.at, v.diameter});
  return out;
}

// ---- debug text ----

namespace {

std::string point_debug(Point p) { return "[" + std::to_string(p.x) + ", " + std::to_string(p.y) + "]"; }

std::string kind_debug(const kv_board::ObstacleKind& k) {
  using T = kv_board::ObstacleKind::Tag;
  switch (k.tag) {
    case T::Copper: return "Copper(" + std::to_string(k.index) + ")";
    case T::Edge: return "Edge";
    case T::Hole: return "Hole(" + std::to_string(k.index) + ")";
    case T::Keepout: return "Keepout(" + std::to_string(k.index) + ")";
  }
  return "Edge";
}

std::string shape_debug(const Stroke& s) {
  if (const auto* p = std::get_if<Point>(&s.shape)) return "Dot " + point_debug(*p);
  if (const auto* g = std::get_if<Segment>(&s.shape))
    return "Segment { a: " + point_debug(g->a) + ", b: " + point_debug(g->b) + " }";
  const auto& poly = std::get<Polygon>(s.shape);
  return "Polygon (" + std::to_string(poly.outer.size()) + " points)";
}

}  // namespace

std::string wire_debug(const Wire& w) {
  return "Wire { layer: " + std::to_string(w.layer) + ", a: " + point_debug(w.a) + ", b: " +
         point_debug(w.b) + ", width: " + std::to_string(w.width) + " }";
}

std::string conflict_debug(const kv_board::ObstacleHit& hit) {
  return "Conflict { hit: " + kind_debug(hit.kind) + ", required: " + std::to_string(hit.clearance) + " }";
}

std::string hit_listing(const kv_board::Obstacles& obstacles, kv_board::CopperCode layer,
                        const Wire& wire, std::optional<std::size_t> net) {
  const auto hits = obstacles.hits(layer, wire_stroke(wire), net, 0);
  std::string out = "  pair wire " + wire_debug(wire) + " hits [";
  for (std::size_t i = 0; i < hits.size(); ++i) out += (i ? ", " : "") + conflict_debug(hits[i]);
  out += "]\n";
  for (const auto& h : hits) {
    if (h.kind.tag != kv_board::ObstacleKind::Tag::Copper || h.kind.index >= obstacles.entries.size())
      continue;
    const kv_board::ObstacleEntry& e = obstacles.entries[h.kind.index];
    const char* origin = e.source.kind == 4 ? "fill" : e.source.kind == 5 ? "routed" : "board";
    out += std::string("    ") + origin + " net " +
           (e.net ? "Some(" + std::to_string(*e.net) + ")" : std::string("None")) + " " +
           shape_debug(e.stroke) + " width " + std::to_string(e.stroke.width) + "\n";
  }
  return out;
}

std::string too_close_listing(Coord clearance, std::span<const Wire> first,
                              std::span<const Wire> second) {
  std::string out;
  for (const Wire& x : first) {
    const Stroke sx = wire_stroke(x);
    for (const Wire& y : second)
      if (y.layer == x.layer && Stroke::gap_cmp(sx, wire_stroke(y), clearance) == std::strong_ordering::less)
        out += "  pair " + wire_debug(x) + " too close to " + wire_debug(y) + "\n";
  }
  return out;
}

}  // namespace kv_route

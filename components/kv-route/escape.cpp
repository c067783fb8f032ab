#include "kv-route/escape.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "kv-geom/units.hpp"
#include "kv-route/switches.hpp"

namespace kv_route {

using kv_board::BoardPad;
using kv_board::BoardPart;
using kv_geom::I128;
using PadKind = kv_board::PadFunction::Kind;

namespace {

constexpr double DEGREE = 0.017453292519943295;
constexpr Coord FINE_PITCH = 700'000;
constexpr Coord MECHANICAL_SIDE = 1'000'000;
constexpr Coord INWARD_DEPTH = 150'000;
constexpr Coord OUTWARD_MARGIN = 250'000;
constexpr Coord LANE_LENGTH = 800'000;

// Off unless the variable is exactly "0".
bool switched_on(const char* name) {
  const auto value = process_environment(name);
  return !(value && *value == "0");
}

Coord round_coord(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<Coord>::max();
  if (v <= -9.2e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(std::llround(v));
}

Coord saturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<Coord>::max();
  if (v <= -9.2e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(v);
}

// The frame of a part: board points turned by minus the part's rotation about its origin.
struct PartFrame {
  Point origin;
  double cos = 1.0;
  double sin = 0.0;

  static PartFrame of(const BoardPart& part) {
    const double degrees = part.bottom ? -part.rotation : part.rotation;
    const double a = degrees * DEGREE;
    return {part.position, std::cos(a), std::sin(a)};
  }
  std::pair<double, double> map(Point p) const {
    const double dx = static_cast<double>(p.x) - static_cast<double>(origin.x);
    const double dy = static_cast<double>(p.y) - static_cast<double>(origin.y);
    return {cos * dx + sin * dy, cos * dy - sin * dx};
  }
  // A frame direction in board coordinates.
  std::pair<double, double> board_direction(double x, double y) const {
    return {cos * x - sin * y, sin * x + cos * y};
  }
};

double sign_of(double v) { return std::signbit(v) ? -1.0 : 1.0; }

// The frame direction a pad faces: the dominant axis of its centre and that axis's sign.
std::pair<double, double> facing(double x, double y) {
  if (std::abs(x) > std::abs(y)) return {sign_of(x), 0.0};
  return {0.0, sign_of(y)};
}

// 0 … 3: +x, −x, +y, −y.
int side_of(double x, double y) {
  const auto [dx, dy] = facing(x, y);
  if (dx != 0.0) return dx > 0 ? 0 : 1;
  return dy > 0 ? 2 : 3;
}

std::array<Point, 4> corners(const Rect& r) {
  return {Point{r.min_x, r.min_y}, Point{r.max_x, r.min_y}, Point{r.max_x, r.max_y},
          Point{r.min_x, r.max_y}};
}

double largest_projection(const PartFrame& frame, std::span<const Point> points, double dx,
                          double dy) {
  double best = -std::numeric_limits<double>::infinity();
  for (const Point& p : points) {
    const auto [x, y] = frame.map(p);
    best = std::max(best, x * dx + y * dy);
  }
  return best;
}

std::map<std::uint64_t, const NetJob*> plan_by_net(std::span<const NetJob> plan) {
  std::map<std::uint64_t, const NetJob*> out;
  for (const NetJob& job : plan) out[job.net] = &job;
  return out;
}

std::optional<std::uint64_t> routing_layer(const World& world, const BoardPad& pad) {
  if (pad.layers.size() != 1) return std::nullopt;
  const auto it = std::find(world.layers.begin(), world.layers.end(), pad.layers[0]);
  if (it == world.layers.end()) return std::nullopt;
  return static_cast<std::uint64_t>(it - world.layers.begin());
}

bool is_heatsink(const BoardPad& pad) { return pad.function.kind == PadKind::HeatsinkPad; }

// Whether the part's numbered surface pads, heat-sink pads aside, face two sides or more.
bool faces_two_sides(const BuiltBoard& board, std::size_t part, const PartFrame& frame) {
  std::optional<int> first;
  for (const std::size_t i : numbered_surface_pads(board, board.parts[part].pads)) {
    const BoardPad& pad = board.pads[i];
    if (is_heatsink(pad)) continue;
    const auto [x, y] = frame.map(pad.position);
    const int side = side_of(x, y);
    if (!first) {
      first = side;
    } else if (*first != side) {
      return true;
    }
  }
  return false;
}

struct ExposedPad {
  std::size_t net = 0;
  std::array<Point, 4> corners;
};

std::optional<ExposedPad> exposed_pad_of(const BuiltBoard& board, const BoardPart& part) {
  for (std::size_t i = part.pads.begin; i < part.pads.end; ++i) {
    const BoardPad& pad = board.pads[i];
    if (is_heatsink(pad) && pad.net) return ExposedPad{*pad.net, corners(pad.bounds())};
  }
  return std::nullopt;
}

Stroke copper_shape(Point start, Point end, Coord width) {
  return start == end ? Stroke::dot(start, width) : Stroke::segment(start, end, width);
}

}  // namespace

EscapeSwitches escape_switches() {
  const RouteSwitches& tuning = route_tuning();
  EscapeSwitches s;
  s.lanes = switched_on("KV_ROUTE_LANES");
  s.straight = tuning.straight;
  s.pin_filter = tuning.pin_filter;
  s.crossings = tuning.crossings;
  s.leads = switched_on("KV_ROUTE_LEADS");
  s.body_leads = switched_on("KV_ROUTE_BODY_LEADS");
  return s;
}

PadEscapes escape_lanes(const BuiltBoard& board, World& world, Obstacles& obstacles,
                        std::span<const NetJob> plan) {
  return escape_lanes(board, world, obstacles, plan, escape_switches());
}

PadEscapes escape_lanes(const BuiltBoard& board, World& world, Obstacles& obstacles,
                        std::span<const NetJob> plan, const EscapeSwitches& switches) {
  PadEscapes escapes;
  const auto jobs = plan_by_net(plan);
  Coord via_radius = 0;
  for (const NetJob& job : plan) via_radius = std::max(via_radius, job.via_diameter);
  via_radius /= 2;
  const Grid& grid = world.grid;
  const Coord min_width = world.rules.track_width;

  for (std::size_t p = 0; p < board.parts.size(); ++p) {
    const BoardPart& part = board.parts[p];
    if (!part.placed) continue;
    const double pitch = part_pad_pitch(board, p);
    if (!(pitch < static_cast<double>(FINE_PITCH))) continue;
    const PartFrame frame = PartFrame::of(part);
    if (!faces_two_sides(board, p, frame)) continue;
    const auto exposed = exposed_pad_of(board, part);
    const Coord whole_pitch = saturate(pitch);

    for (std::size_t i = part.pads.begin; i < part.pads.end; ++i) {
      const BoardPad& pad = board.pads[i];
      if (!pad.net) continue;
      const auto job_it = jobs.find(*pad.net);
      if (job_it == jobs.end()) continue;
      const NetJob& job = *job_it->second;
      if (pad.hole) continue;
      if (pad.number.empty() || is_heatsink(pad)) continue;
      const auto [hw, hh] = pad.shape.half_extents();
      if (switches.pin_filter && 2 * std::min(hw, hh) >= MECHANICAL_SIDE) {
        if (route_debug()) {
          const std::string line =
              "  escape: no stub for " + board.pad_phrase(i) + " (mechanical)\n";
          std::fwrite(line.data(), 1, line.size(), stderr);
        }
        continue;
      }
      const auto k = routing_layer(world, pad);
      if (!k) continue;

      const auto [px, py] = frame.map(pad.position);
      auto [dx, dy] = facing(px, py);
      const double a = std::abs(px * dx + py * dy);
      double length = 0.0;
      const bool inward = exposed && exposed->net == *pad.net;
      if (inward) {
        const double e = largest_projection(frame, exposed->corners, dx, dy);
        length = a - e + static_cast<double>(INWARD_DEPTH);
        dx = -dx, dy = -dy;
      } else {
        const auto own = corners(pad.bounds());
        const double r = largest_projection(frame, own, dx, dy);
        const double c = largest_projection(frame, part.courtyard, dx, dy);
        length = std::max(r, c) + static_cast<double>(OUTWARD_MARGIN) - a;
      }
      const auto [ux, uy] = frame.board_direction(dx, dy);
      const Point raw{kv_geom::sat_add(pad.position.x, round_coord(length * ux)),
                      kv_geom::sat_add(pad.position.y, round_coord(length * uy))};
      const double column = std::round(static_cast<double>(raw.x - grid.origin_x) /
                                       static_cast<double>(grid.pitch));
      const double row = std::round(static_cast<double>(raw.y - grid.origin_y) /
                                    static_cast<double>(grid.pitch));
      if (!(column >= 0.0 && column < static_cast<double>(grid.columns))) continue;
      if (!(row >= 0.0 && row < static_cast<double>(grid.rows))) continue;
      const auto col = static_cast<std::uint64_t>(column);
      const auto rw = static_cast<std::uint64_t>(row);
      const Point end{grid.origin_x + static_cast<Coord>(col) * grid.pitch,
                      grid.origin_y + static_cast<Coord>(rw) * grid.pitch};

      Point start = pad.position;
      if (switches.straight) {
        const double t = static_cast<double>(end.x - pad.position.x) * ux +
                         static_cast<double>(end.y - pad.position.y) * uy;
        const Point foot{end.x - round_coord(ux * t), end.y - round_coord(uy * t)};
        if (Stroke::gap_cmp(Stroke::dot(foot, 0), pad.stroke, 0) != std::strong_ordering::greater)
          start = foot;
      }

      Coord first = kv_geom::sat_sub(whole_pitch, job.clearance);
      first = std::max(first, min_width);
      first = std::min(first, job.width);
      first = std::max(first, min_width);
      const kv_board::CopperCode code = world.layers[*k];
      std::optional<Coord> width;
      for (const Coord w : {first, min_width}) {
        if (obstacles.segment_clear(code, Segment{start, end}, w, *pad.net)) {
          width = w;
          break;
        }
      }
      if (!width) continue;

      const Stroke shape = copper_shape(start, end, *width);
      obstacles.add_stroke(code, *pad.net, shape, i);
      world.add_fixed_copper(*k, shape, *pad.net);
      if (!inward && switches.lanes) {
        const Point beyond{kv_geom::sat_add(end.x, round_coord(static_cast<double>(LANE_LENGTH) * ux)),
                           kv_geom::sat_add(end.y, round_coord(static_cast<double>(LANE_LENGTH) * uy))};
        const Coord keep = *width / 2 + via_radius + std::max(job.clearance, world.rules.clearance);
        world.add_lane(*k, end, beyond, whole_pitch / 2, keep, static_cast<std::int16_t>(*pad.net));
      }
      escapes[i] = PadEscape{std::nullopt,
                             EscapeStub{start, end, *k, *width,
                                        (*k * grid.rows + rw) * grid.columns + col}};
    }
  }
  return escapes;
}

// ---- thermal vias ----

namespace {

constexpr Coord THERMAL_PATTERN = 1'200'000;
constexpr Coord THERMAL_MARGIN = 200'000;
constexpr Coord THERMAL_INSET = 100'000;
constexpr Coord NUDGE_STEP = 50'000;
constexpr std::int64_t NUDGE_STEPS = 12;
constexpr I128 NUDGE_REACH2 = I128{600'000} * 600'000;
constexpr Coord CROSSING_GAP = 1'000'000;
constexpr I128 SAME_CROSSING2 = 999'999;
constexpr Coord OPENING_SLACK = 50'000;

I128 distance2(Point a, Point b) {
  const I128 dx = I128{a.x} - b.x;
  const I128 dy = I128{a.y} - b.y;
  return dx * dx + dy * dy;
}

// The gap between two intervals when they are apart: its low and high edge.
std::optional<std::pair<Coord, Coord>> interval_gap(Coord a0, Coord a1, Coord b0, Coord b1) {
  if (a1 < b0) return std::pair{a1, b0};
  if (b1 < a0) return std::pair{b1, a0};
  return std::nullopt;
}

bool boxes_touch(const Rect& a, const Rect& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

Coord floor_div(Coord a, Coord b) {
  Coord q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
Coord ceil_div(Coord a, Coord b) { return -floor_div(-a, b); }

// The crossings of the gaps between paste windows over the pad, nearest the centre first.
std::vector<ThermalCandidate> crossing_candidates(std::span<const Stroke> paste, const Rect& bounds) {
  std::vector<Rect> windows;
  for (const Stroke& s : paste) {
    const Rect box = s.bounds();
    if (boxes_touch(box, bounds)) windows.push_back(box);
  }
  std::vector<Point> crossings;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    for (std::size_t j = i + 1; j < windows.size(); ++j) {
      const Rect& a = windows[i];
      const Rect& b = windows[j];
      const auto gx = interval_gap(a.min_x, a.max_x, b.min_x, b.max_x);
      const auto gy = interval_gap(a.min_y, a.max_y, b.min_y, b.max_y);
      if (!gx || !gy) continue;
      if (gx->second - gx->first > CROSSING_GAP || gy->second - gy->first > CROSSING_GAP) continue;
      const Point c{gx->first + (gx->second - gx->first) / 2,
                    gy->first + (gy->second - gy->first) / 2};
      if (!bounds.contains_point(c)) continue;
      const bool seen = std::any_of(crossings.begin(), crossings.end(),
                                    [&](Point q) { return distance2(q, c) <= SAME_CROSSING2; });
      if (!seen) crossings.push_back(c);
    }
  }
  const Point centre = bounds.center();
  std::stable_sort(crossings.begin(), crossings.end(),
                   [&](Point a, Point b) { return crossing_order(a, b, centre); });
  std::vector<ThermalCandidate> out;
  for (const Point& c : crossings) out.push_back({c, false});
  return out;
}

std::vector<ThermalCandidate> pattern_candidates(Point centre, std::int64_t nx, std::int64_t ny,
                                                 bool nudge) {
  std::vector<ThermalCandidate> out;
  for (const Point& p : via_grid_points(centre, nx, ny)) out.push_back({p, nudge});
  return out;
}

// Whether the pad's paste is one opening over the whole pad, and so the opening may be
// drilled through when nothing else fits.
bool one_full_opening(const BuiltBoard& board, const BoardPart& part, std::size_t ep,
                      const Rect& bounds) {
  if (!board.pads[ep].paste.empty()) return true;
  std::size_t found = 0;
  bool covers = false;
  for (std::size_t i = part.pads.begin; i < part.pads.end; ++i) {
    const BoardPad& pad = board.pads[i];
    if (!pad.layers.empty() || pad.paste.empty() || !bounds.contains_point(pad.position)) continue;
    ++found;
    const auto opening = pad.paste_stroke();
    covers = opening && opening->bounds().inflate(OPENING_SLACK).contains_rect(bounds);
  }
  return found == 1 && covers;
}

std::vector<Stroke> paste_without_pad(const BuiltBoard& board, const BoardPart& part,
                                      std::size_t ep, const Rect& bounds) {
  std::vector<Stroke> out;
  for (std::size_t i = part.pads.begin; i < part.pads.end; ++i) {
    const BoardPad& pad = board.pads[i];
    if (i == ep || pad.paste.empty()) continue;
    if (pad.layers.empty() && bounds.contains_point(pad.position)) continue;
    if (auto s = pad.paste_stroke()) out.push_back(std::move(*s));
  }
  return out;
}

std::string debug_sites(std::span<const Point> sites) {
  std::string out = "[";
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (i) out += ", ";
    out += "(" + debug_mm(sites[i].x) + ", " + debug_mm(sites[i].y) + ")";
  }
  return out + "]";
}

// Every via-map cell whose node lies strictly within the radius of the point is set to 2.
void keep_holes_apart(World& world, Point at, Coord radius) {
  const Grid& g = world.grid;
  if (g.columns == 0 || g.rows == 0) return;
  const auto range = [&](Coord v, Coord origin, std::uint64_t count)
      -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
    const Coord lo = std::max<Coord>(ceil_div(v - radius - origin, g.pitch), 0);
    const Coord hi = std::min<Coord>(floor_div(v + radius - origin, g.pitch),
                                     static_cast<Coord>(count) - 1);
    if (lo > hi) return std::nullopt;
    return std::pair{static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(hi)};
  };
  const auto cols = range(at.x, g.origin_x, g.columns);
  const auto rows = range(at.y, g.origin_y, g.rows);
  if (!cols || !rows) return;
  const I128 r2 = I128{radius} * radius;
  for (std::uint64_t j = rows->first; j <= rows->second; ++j) {
    for (std::uint64_t i = cols->first; i <= cols->second; ++i) {
      const Point node{g.origin_x + static_cast<Coord>(i) * g.pitch,
                       g.origin_y + static_cast<Coord>(j) * g.pitch};
      if (distance2(node, at) < r2) world.via_marks.edit()[j * g.columns + i] = 2;
    }
  }
}

}  // namespace

std::string debug_mm(Coord nm) {
  const double mm = static_cast<double>(nm) / 1'000'000.0;
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mm);
  std::string out(buf, ec == std::errc{} ? end : buf);
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

bool crossing_order(Point a, Point b, Point centre) {
  const I128 da = distance2(a, centre), db = distance2(b, centre);
  if (da != db) return da < db;
  if (a.x != b.x) return a.x < b.x;
  return a.y < b.y;
}

bool thermal_site_ok(Point site, std::span<const Point> taken, const ThermalSiteContext& c) {
  if (!dot_clear_of_strokes(c.paste, site, c.drill)) return false;
  if (Stroke::gap_cmp(Stroke::dot(site, 0), c.copper, 0) == std::strong_ordering::greater)
    return false;
  if (!c.bounds.inflate(-(c.diameter / 2) - THERMAL_INSET).contains_point(site)) return false;
  const I128 spacing2 = I128{c.spacing} * c.spacing;
  for (const Point& q : taken)
    if (distance2(q, site) < spacing2) return false;
  return true;
}

std::vector<Point> thermal_via_sites(std::span<const ThermalCandidate> candidates,
                                     std::size_t limit, const ThermalSiteContext& context,
                                     const Obstacles& obstacles, std::size_t net) {
  std::vector<Point> sites;
  for (const ThermalCandidate& candidate : candidates) {
    if (sites.size() >= limit) break;
    std::optional<Point> site;
    if (thermal_site_ok(candidate.at, sites, context)) {
      site = candidate.at;
    } else if (candidate.nudge) {
      std::optional<I128> best;
      for (std::int64_t m = -NUDGE_STEPS; m <= NUDGE_STEPS; ++m) {
        for (std::int64_t i = -NUDGE_STEPS; i <= NUDGE_STEPS; ++i) {
          const Point offset{i * NUDGE_STEP, m * NUDGE_STEP};
          const I128 length2 = distance2(offset, Point{0, 0});
          if (length2 > NUDGE_REACH2 || (best && length2 >= *best)) continue;
          const Point moved{candidate.at.x + offset.x, candidate.at.y + offset.y};
          if (!thermal_site_ok(moved, sites, context)) continue;
          best = length2;
          site = moved;
        }
      }
    }
    if (!site) continue;
    if (!obstacles.via_conflicts(site->x, site->y, context.diameter, context.drill, net).empty())
      continue;
    sites.push_back(*site);
  }
  return sites;
}

std::vector<ThermalVia> place_thermal_vias(const BuiltBoard& board, World& world,
                                           Obstacles& obstacles, const std::set<std::size_t>& pour_nets,
                                           Coord largest_drill) {
  return place_thermal_vias(board, world, obstacles, pour_nets, largest_drill, escape_switches());
}

std::vector<ThermalVia> place_thermal_vias(const BuiltBoard& board, World& world,
                                           Obstacles& obstacles, const std::set<std::size_t>& pour_nets,
                                           Coord largest_drill, const EscapeSwitches& switches) {
  std::vector<ThermalVia> out;
  if (world.layers.size() <= 1) return out;
  for (const BoardPart& part : board.parts) {
    if (!part.placed) continue;
    for (std::size_t ep = part.pads.begin; ep < part.pads.end; ++ep) {
      const BoardPad& pad = board.pads[ep];
      if (!pad.net || !pour_nets.contains(*pad.net) || !is_heatsink(pad) || pad.hole) continue;
      const std::size_t net = *pad.net;
      const auto& cls = board.classes[board.nets[net].net_class];
      const Coord drill = cls.via_drill;
      const Coord diameter = cls.via_diameter;
      const Rect bounds = pad.bounds();
      const Point centre = bounds.center();
      const Coord ux = bounds.width() - diameter - THERMAL_MARGIN;
      const Coord uy = bounds.height() - diameter - THERMAL_MARGIN;
      if (ux < 0 || uy < 0) continue;
      const std::int64_t nx = std::min<std::int64_t>(ux / THERMAL_PATTERN, 2) + 1;
      const std::int64_t ny = std::min<std::int64_t>(uy / THERMAL_PATTERN, 2) + 1;
      const auto want = static_cast<std::size_t>(nx * ny);
      const std::vector<Stroke> paste = paste_strokes(board, part.pads);
      ThermalSiteContext context{paste, pad.stroke, bounds, diameter, drill,
                                 kv_geom::sat_add(world.rules.drill_to_drill, drill)};

      const auto pattern = pattern_candidates(centre, nx, ny, true);
      std::vector<Point> sites = thermal_via_sites(pattern, want, context, obstacles, net);
      if (switches.crossings) {
        const auto crossings = crossing_candidates(paste, bounds);
        auto crossed = thermal_via_sites(crossings, want, context, obstacles, net);
        if (crossed.size() >= sites.size()) sites = std::move(crossed);
      }
      if (sites.size() < want && one_full_opening(board, part, ep, bounds)) {
        const std::vector<Stroke> rest = paste_without_pad(board, part, ep, bounds);
        ThermalSiteContext open = context;
        open.paste = rest;
        auto fallback = thermal_via_sites(pattern_candidates(centre, nx, ny, false), want, open,
                                          obstacles, net);
        if (fallback.size() > sites.size()) sites = std::move(fallback);
      }

      const std::uint64_t tag = ~static_cast<std::uint64_t>(ep - part.pads.begin);
      const Coord keep = world.rules.drill_to_drill + (largest_drill + drill) / 2;
      for (const Point& site : sites) {
        const Stroke dot = Stroke::dot(site, diameter);
        for (std::uint64_t k = 0; k < world.layers.size(); ++k) {
          obstacles.add_stroke(world.layers[k], net, dot, tag);
          world.add_fixed_copper(k, dot, net);
        }
        keep_holes_apart(world, site, keep);
        out.push_back({net, site, diameter, drill});
      }
      if (route_debug()) {
        const std::string line = "  thermal vias in " + board.pad_phrase(ep) + ": " +
                                 std::to_string(sites.size()) + " of " + std::to_string(nx) +
                                 "×" + std::to_string(ny) + " at " + debug_sites(sites) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
      }
    }
  }
  return out;
}

std::set<std::size_t> pour_nets_to_route(const BuiltBoard& board,
                                         const std::set<std::string>& selected) {
  std::set<std::size_t> out;
  for (const auto& zone : board.zones) {
    if (zone.layers.empty() || zone.net >= board.nets.size()) continue;
    if (!selected.empty() && !selected.contains(board.nets[zone.net].name)) continue;
    std::size_t pads = 0;
    for (const BoardPad& pad : board.pads)
      if (pad.net == zone.net) ++pads;
    if (pads >= 2) out.insert(zone.net);
  }
  return out;
}

// ---- escape leads ----

namespace {

constexpr Coord LEAD_INSET = 150'000;
constexpr Coord CHANNEL_WIDTH = 300'000;
constexpr Coord CHANNEL_REACH = 300'000;
constexpr double CHANNEL_MARGIN = 150'000.0;
constexpr double BODY_SPAN = 2.2;

Point frame_to_board(Point origin, double cos, double sin, double x, double y) {
  return {kv_geom::sat_add(origin.x, round_coord(cos * x - sin * y)),
          kv_geom::sat_add(origin.y, round_coord(sin * x + cos * y))};
}

FrameBox frame_box(const PartFrame& frame, const Rect& r) {
  FrameBox b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Point& c : corners(r)) {
    const auto [x, y] = frame.map(c);
    b.min_x = std::min(b.min_x, x), b.min_y = std::min(b.min_y, y);
    b.max_x = std::max(b.max_x, x), b.max_y = std::max(b.max_y, y);
  }
  return b;
}

double smallest_projection(const PartFrame& frame, const Rect& r, double dx, double dy) {
  double best = std::numeric_limits<double>::infinity();
  for (const Point& c : corners(r)) {
    const auto [x, y] = frame.map(c);
    best = std::min(best, x * dx + y * dy);
  }
  return best;
}

bool same_net(const std::optional<std::size_t>& a, const std::optional<std::size_t>& b) {
  return a == b;
}

// The first escaped single-layer pad's layer.
std::optional<kv_board::CopperCode> escaped_layer(const BuiltBoard& board, const BoardPart& part,
                                                  const PadEscapes& escapes) {
  for (std::size_t i = part.pads.begin; i < part.pads.end; ++i)
    if (escapes.contains(i) && board.pads[i].layers.size() == 1) return board.pads[i].layers[0];
  return std::nullopt;
}

bool faces_four_sides(const BuiltBoard& board, const BoardPart& part, const PartFrame& frame) {
  std::array<bool, 4> seen{};
  for (std::size_t i = part.pads.begin; i < part.pads.end; ++i) {
    const BoardPad& pad = board.pads[i];
    if (pad.layers.empty() || pad.hole || is_heatsink(pad)) continue;
    const auto [x, y] = frame.map(pad.position);
    seen[static_cast<std::size_t>(side_of(x, y))] = true;
  }
  return seen[0] && seen[1] && seen[2] && seen[3];
}

// Whether an escaped pad of the same net on the same side lies within 2.2 pitches of L
// with a foreign pad near their midpoint.
bool split_by_foreign_pad(const BuiltBoard& board, const BoardPart& part, const PadEscapes& escapes,
                          const PartFrame& frame, std::size_t l, double pitch) {
  const BoardPad& a = board.pads[l];
  const auto [ax, ay] = frame.map(a.position);
  const int side = side_of(ax, ay);
  for (std::size_t w = part.pads.begin; w < part.pads.end; ++w) {
    if (w == l || !escapes.contains(w)) continue;
    const BoardPad& b = board.pads[w];
    if (!same_net(a.net, b.net)) continue;
    const auto [bx, by] = frame.map(b.position);
    if (side_of(bx, by) != side) continue;
    const double cx = static_cast<double>(a.position.x - b.position.x);
    const double cy = static_cast<double>(a.position.y - b.position.y);
    if (!(std::hypot(cx, cy) <= BODY_SPAN * pitch)) continue;
    const Point mid{(a.position.x + b.position.x) / 2, (a.position.y + b.position.y) / 2};
    for (std::size_t k = part.pads.begin; k < part.pads.end; ++k) {
      if (k == l || k == w || same_net(board.pads[k].net, a.net)) continue;
      const double kx = static_cast<double>(board.pads[k].position.x - mid.x);
      const double ky = static_cast<double>(board.pads[k].position.y - mid.y);
      if (std::hypot(kx, ky) < pitch / 3.0) return true;
    }
  }
  return false;
}

double point_segment_distance(Point p, Point a, Point b) {
  return segment_distance(static_cast<double>(p.x), static_cast<double>(p.y),
                          static_cast<double>(a.x), static_cast<double>(a.y),
                          static_cast<double>(b.x), static_cast<double>(b.y));
}

std::size_t crowding(const LeadChannel& c, std::span<const CollectedLead> leads) {
  std::size_t n = 0;
  for (const CollectedLead& l : leads)
    if (point_segment_distance(l.lead.via, c.start, c.end) < l.keep + CHANNEL_MARGIN) ++n;
  return n;
}

// Whether a lead keeps its clearance (and theirs) from the leads of other nets already
// collected on its part, via and track each way: the obstacles do not hold those yet,
// and leads of neighbouring fine-pitch pins would otherwise overlap and short.
bool clear_of_leads(const EscapeLead& lead, std::size_t net, Coord clearance,
                    std::span<const CollectedLead> leads, const BuiltBoard& board) {
  const std::array<Stroke, 2> mine{Stroke::dot(lead.via, lead.via_diameter),
                                   copper_shape(lead.from, lead.to, lead.width)};
  for (const CollectedLead& c : leads) {
    if (board.pads[c.pad].net == net) continue;
    const auto theirs_clearance =
        static_cast<Coord>(std::llround(c.keep)) - c.lead.via_diameter / 2;
    const Coord gap = std::max(clearance, theirs_clearance);
    const std::array<Stroke, 2> theirs{Stroke::dot(c.lead.via, c.lead.via_diameter),
                                       copper_shape(c.lead.from, c.lead.to, c.lead.width)};
    for (const Stroke& a : mine)
      for (const Stroke& b : theirs)
        if (Stroke::gap_cmp(a, b, gap) == std::strong_ordering::less) return false;
  }
  return true;
}

}  // namespace

LeadChannel choose_lead(const FrameBox& box, double reach, Point origin, double rotation,
                        std::span<const CollectedLead> leads) {
  const double a = rotation * DEGREE;
  const double cos = std::cos(a), sin = std::sin(a);
  std::optional<std::pair<LeadChannel, std::size_t>> best;
  for (const auto& [e, f] : {std::pair{1.0, 1.0}, std::pair{-1.0, 1.0}, std::pair{-1.0, -1.0},
                            std::pair{1.0, -1.0}}) {
    const double cx = e > 0 ? box.max_x : box.min_x;
    const double cy = f > 0 ? box.max_y : box.min_y;
    const double h =
        std::max(0.0, reach + static_cast<double>(CHANNEL_REACH) - std::min(std::abs(cx), std::abs(cy)));
    const LeadChannel c{frame_to_board(origin, cos, sin, cx, cy),
                        frame_to_board(origin, cos, sin, cx + e * h, cy + f * h)};
    const std::size_t count = crowding(c, leads);
    if (!best || count < best->second) best = std::pair{c, count};
  }
  return best->first;
}

namespace {

// The body-lead switch of one part: given, or read afresh for every part that would take
// body leads.
struct BodyLeads {
  bool given = true;
  bool from_environment = false;
  bool on() const { return from_environment ? switched_on("KV_ROUTE_BODY_LEADS") : given; }
};

void lay_leads(const BuiltBoard& board, World& world, const Obstacles& obstacles,
               std::span<const NetJob> plan, PadEscapes& escapes, const EscapeSwitches& switches,
               BodyLeads body_leads);

}  // namespace

void escape_leads(const BuiltBoard& board, World& world, const Obstacles& obstacles,
                  std::span<const NetJob> plan, PadEscapes& escapes) {
  lay_leads(board, world, obstacles, plan, escapes, escape_switches(), {true, true});
}

void escape_leads(const BuiltBoard& board, World& world, const Obstacles& obstacles,
                  std::span<const NetJob> plan, PadEscapes& escapes,
                  const EscapeSwitches& switches) {
  lay_leads(board, world, obstacles, plan, escapes, switches, {switches.body_leads, false});
}

namespace {

void lay_leads(const BuiltBoard& board, World& world, const Obstacles& obstacles,
               std::span<const NetJob> plan, PadEscapes& escapes, const EscapeSwitches& switches,
               BodyLeads body_leads) {
  if (world.layers.size() <= 1 || !switches.leads) return;
  const auto jobs = plan_by_net(plan);
  const Grid& grid = world.grid;
  const Coord min_width = world.rules.track_width;

  for (std::size_t p = 0; p < board.parts.size(); ++p) {
    const BoardPart& part = board.parts[p];
    if (!part.placed) continue;
    const double pitch = part_pad_pitch(board, p);
    if (!(pitch < static_cast<double>(FINE_PITCH))) continue;
    const PartFrame frame = PartFrame::of(part);

    std::optional<std::size_t> exposed;
    for (std::size_t i = part.pads.begin; i < part.pads.end && !exposed; ++i)
      if (is_heatsink(board.pads[i]) && !board.pads[i].hole) exposed = i;
    FrameBox box;
    std::optional<kv_board::CopperCode> reference;
    if (exposed) {
      box = frame_box(frame, board.pads[*exposed].bounds());
      reference = board.pads[*exposed].layers.empty() ? escaped_layer(board, part, escapes)
                                                      : std::optional{board.pads[*exposed].layers[0]};
    } else {
      if (!body_leads.on()) continue;
      reference = escaped_layer(board, part, escapes);
    }
    if (!reference) continue;
    const auto ref_it = std::find(world.layers.begin(), world.layers.end(), *reference);
    if (ref_it == world.layers.end()) continue;
    const auto j = static_cast<std::uint64_t>(ref_it - world.layers.begin());
    if (!exposed && !faces_four_sides(board, part, frame)) continue;
    const std::optional<std::size_t> exposed_net =
        exposed ? board.pads[*exposed].net : std::nullopt;
    const Coord whole_pitch = saturate(pitch);

    std::vector<CollectedLead> leads;
    for (std::size_t l = part.pads.begin; l < part.pads.end; ++l) {
      if (!escapes.contains(l)) continue;
      if (!exposed && !split_by_foreign_pad(board, part, escapes, frame, l, pitch)) continue;
      const BoardPad& pad = board.pads[l];
      if (!pad.net) continue;
      const auto job_it = jobs.find(*pad.net);
      if (job_it == jobs.end() || job_it->second->pour) continue;
      const NetJob& job = *job_it->second;
      if (pad.layers.size() != 1 || pad.layers[0] != *reference) continue;
      if (exposed && exposed_net && *exposed_net == *pad.net) continue;

      Coord width = kv_geom::sat_sub(whole_pitch, job.clearance);
      width = std::max(std::min(std::max(width, min_width), job.width), min_width);
      const auto [px, py] = frame.map(pad.position);
      const auto [dx, dy] = facing(px, py);
      const double across = dx != 0.0 ? py : px;
      const double r = static_cast<double>(job.via_diameter / 2);
      const double s0 = smallest_projection(frame, pad.bounds(), dx, dy) - r -
                        static_cast<double>(LEAD_INSET);
      const double b = exposed ? std::max({box.min_x * dx + box.min_y * dy,
                                           box.max_x * dx + box.min_y * dy,
                                           box.min_x * dx + box.max_y * dy,
                                           box.max_x * dx + box.max_y * dy})
                               : 0.0;
      for (double s = s0; b < s - r; s -= static_cast<double>(grid.pitch)) {
        const double fx = dx != 0.0 ? s * dx : across;
        const double fy = dx != 0.0 ? across : s * dy;
        const Point at = frame_to_board(part.position, frame.cos, frame.sin, fx, fy);
        const double column = std::round(static_cast<double>(at.x - grid.origin_x) /
                                         static_cast<double>(grid.pitch));
        const double row = std::round(static_cast<double>(at.y - grid.origin_y) /
                                      static_cast<double>(grid.pitch));
        if (!(column >= 0.0 && column < static_cast<double>(grid.columns))) continue;
        if (!(row >= 0.0 && row < static_cast<double>(grid.rows))) continue;
        const auto col = static_cast<std::uint64_t>(column);
        const auto rw = static_cast<std::uint64_t>(row);
        const Point node{grid.origin_x + static_cast<Coord>(col) * grid.pitch,
                         grid.origin_y + static_cast<Coord>(rw) * grid.pitch};
        if (!obstacles.segment_clear(*reference, Segment{pad.position, node}, width, *pad.net))
          continue;
        if (!obstacles.via_conflicts(node.x, node.y, job.via_diameter, job.via_drill, *pad.net)
                 .empty())
          continue;
        const EscapeLead lead{node,  job.via_diameter, job.via_drill, pad.position, node, j,
                              width, static_cast<std::uint32_t>(rw * grid.columns + col)};
        if (!clear_of_leads(lead, *pad.net, job.clearance, leads, board)) continue;
        leads.push_back({l, lead, r + static_cast<double>(job.clearance)});
        break;
      }
    }

    if (exposed && exposed_net) {
      std::vector<std::uint64_t> pour_layers;
      for (std::uint64_t k = 0; k < world.layers.size(); ++k) {
        if (k == j) continue;
        const bool poured = std::any_of(board.zones.begin(), board.zones.end(), [&](const auto& z) {
          return z.net == *exposed_net &&
                 std::find(z.layers.begin(), z.layers.end(), world.layers[k]) != z.layers.end();
        });
        if (poured) pour_layers.push_back(k);
      }
      if (!pour_layers.empty()) {
        double reach = 0.0;
        for (const Point& c : part.courtyard) {
          const auto [x, y] = frame.map(c);
          reach = std::max({reach, std::abs(x), std::abs(y)});
        }
        const double degrees = part.bottom ? -part.rotation : part.rotation;
        const LeadChannel channel = choose_lead(box, reach, part.position, degrees, leads);
        const Stroke shape = copper_shape(channel.start, channel.end, CHANNEL_WIDTH);
        for (const std::uint64_t k : pour_layers) world.add_fixed_copper(k, shape, *exposed_net);
        std::erase_if(leads, [&](const CollectedLead& l) {
          return point_segment_distance(l.lead.via, channel.start, channel.end) <
                 l.keep + CHANNEL_MARGIN;
        });
      }
    }
    for (const CollectedLead& l : leads) escapes[l.pad].lead = l.lead;
  }
}

}  // namespace
}  // namespace kv_route

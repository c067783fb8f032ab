#include "route_check.hpp"

#include <algorithm>
#include <boost/geometry.hpp>
#include <numeric>
#include <set>
#include <variant>

#include "kv-board/build.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/outline.hpp"

namespace kv_route::route_check {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BSegment = bg::model::segment<BPoint>;
using BPolygon = bg::model::polygon<BPoint>;
using BBox = bg::model::box<BPoint>;

WorldSettings world_settings(std::span<const NetJob> plan, Coord clearance, Coord pitch) {
  if (plan.empty()) return {pitch, kv_geom::sat_add(clearance, 301'000), 600'000, 300'000, 300'000};
  Coord margin = 0, diameter = 0, drill = 0, half = 0;
  for (const NetJob& j : plan) {
    double t = 0;
    if (j.kind.tag == JobKind::Tag::Pair) {
      const double gap = static_cast<double>(std::max(j.pair_gap, clearance));
      const double w = static_cast<double>(j.width);
      t = w + std::trunc(gap / 2) + std::ceil((w + gap) * 0.5 * 0.1) + 2'000;
    }
    const Coord own = std::max(j.width / 2, j.via_diameter / 2);
    t = std::max(t, static_cast<double>(own)) + static_cast<double>(j.clearance);
    margin = std::max(margin, static_cast<Coord>(t));
    diameter = std::max(diameter, j.via_diameter);
    drill = std::max(drill, j.via_drill);
    half = std::max(half, own);
  }
  return {pitch, kv_geom::sat_add(margin, 1'000), diameter, drill, half};
}

std::expected<RouteContext, std::string> make_context(const BoardInput& input,
                                                      std::chrono::nanoseconds limit,
                                                      std::chrono::steady_clock::time_point started) {
  std::expected<RouteContext, std::string> result{std::in_place};
  RouteContext& ctx = *result;
  ctx.input = input;
  const kv_board::EmptyDrawings none;
  CachedDrawings cached(none);
  auto board = kv_board::build_board(input, cached);
  if (!board) return std::unexpected(board.error());
  ctx.board = std::move(*board);
  std::optional<std::vector<ZoneFill>> fills;
  if (!ctx.board.zones.empty()) {
    auto f = kv_board::fill_board(ctx.board, ctx.fill_cache, nullptr);
    if (!f) return std::unexpected(std::string("the fill failed"));
    fills = std::move(*f);
  }
  ctx.connectivity = kv_board::board_connectivity(ctx.board, fills ? &*fills : nullptr);
  const WorldRules rules = WorldRules::of(ctx.board.recommended);
  ctx.rules = {rules.clearance, rules.track_width};
  ctx.plan = plan_net_order(ctx.board, ctx.connectivity, std::nullopt, ctx.rules);
  const WorldSettings settings = world_settings(ctx.plan, rules.clearance, 100'000);
  ctx.world = build_route_world(ctx.board, settings);
  ctx.pitch = settings.pitch;
  std::set<std::uint64_t> planned, pours;
  for (const auto& j : ctx.plan) planned.insert(j.net);
  for (const auto& z : ctx.board.zones) pours.insert(z.net);
  for (std::uint64_t n : planned) {
    ctx.target_nets.push_back({n, ctx.connectivity.nets[n].unrouted, pours.contains(n)});
    if (pours.contains(n)) ctx.pour_nets.insert(n);
  }
  for (std::uint64_t n : pours) {
    if (!planned.contains(n)) ctx.baseline_nets.push_back({n, ctx.connectivity.nets[n].unrouted});
  }
  ctx.started = started;
  ctx.options.time_limit = limit;
  ctx.drawings = DrawingMap(cached.take());
  return result;
}

namespace {

struct Rebuilt {
  BuiltBoard board;
  std::optional<std::vector<ZoneFill>> fills;
  Connectivity connectivity;
};

std::expected<Rebuilt, std::string> rebuild(const RouteContext& ctx, const RoutingOutcome& out) {
  Rebuilt r;
  const BoardInput input = board_input_with_routes(ctx.input, out.tracks, out.vias);
  auto board = kv_board::build_board(input, ctx.drawings);
  if (!board) return std::unexpected(board.error());
  r.board = std::move(*board);
  if (!r.board.zones.empty()) {
    FillCache empty;
    auto f = kv_board::fill_board(r.board, empty, nullptr);
    if (!f) return std::unexpected(std::string("the fill failed"));
    r.fills = std::move(*f);
  }
  r.connectivity = kv_board::board_connectivity(r.board, r.fills ? &*r.fills : nullptr);
  return r;
}

std::set<std::string> new_ids(const RoutingOutcome& out) {
  std::set<std::string> ids;
  for (const auto& t : out.tracks) ids.insert(t.id);
  for (const auto& v : out.vias) ids.insert(v.id);
  return ids;
}

}  // namespace

std::vector<std::string> check_with_drc(const RouteContext& ctx, const RoutingOutcome& out,
                                        std::span<const kv_model::Waiver> waivers) {
  std::vector<std::string> problems;
  auto r = rebuild(ctx, out);
  if (!r) return {"the rebuild failed: " + r.error()};
  kv_board::DrcOptions options;
  options.waivers.assign(waivers.begin(), waivers.end());
  auto report = kv_board::run_drc(r->board, r->fills ? &*r->fills : nullptr, r->connectivity, options);
  if (!report) return {"the design-rule check failed"};
  static const std::set<std::string_view> FAMILIES{"short",         "clearance",      "isolation",
                                                   "edge-clearance", "hole-clearance", "keepout",
                                                   "hole-to-hole",  "track-width",    "via-size"};
  const auto ids = new_ids(out);
  for (const auto& f : report->findings) {
    if (!FAMILIES.contains(f.rule)) continue;
    for (const auto& p : f.places) {
      const bool routed = p.kind == kv_board::DrcPlaceKind::Track || p.kind == kv_board::DrcPlaceKind::Via;
      if (routed && ids.contains(p.item)) {
        problems.push_back(std::string(f.rule) + " at " + p.item + ": " + f.message);
      }
    }
  }
  const auto& a = r->connectivity.nets;
  const auto& b = out.connectivity.nets;
  if (a.size() != b.size()) problems.push_back("the net lists differ");
  for (std::size_t n = 0; n < std::min(a.size(), b.size()); ++n) {
    if (a[n].unrouted != b[n].unrouted) {
      problems.push_back("net " + r->board.nets[n].name + ": " + std::to_string(a[n].unrouted) +
                         " unrouted, the outcome says " + std::to_string(b[n].unrouted));
    }
  }
  return problems;
}

namespace {

// A piece of copper: a core shape and how far the copper reaches around it.
struct Piece {
  std::variant<BPolygon, BSegment, BPoint> core;
  double radius = 0;
  std::size_t element = 0;  // pieces of one element are joined whatever their layer
  std::size_t net = 0;
  bool routed = false;  // a new track or via
  BBox box;
};

BPolygon polygon_of(const kv_geom::Contour& outer, std::span<const kv_geom::Contour> holes) {
  BPolygon p;
  for (const auto& q : outer.points) p.outer().emplace_back(double(q.x), double(q.y));
  for (const auto& h : holes) {
    p.inners().emplace_back();
    for (const auto& q : h.points) p.inners().back().emplace_back(double(q.x), double(q.y));
  }
  bg::correct(p);
  return p;
}

double core_distance(const Piece& a, const Piece& b) {
  return std::visit([](const auto& x, const auto& y) { return double(bg::distance(x, y)); }, a.core,
                    b.core);
}

struct UnionFind {
  std::vector<std::size_t> up;
  explicit UnionFind(std::size_t n) : up(n) { std::iota(up.begin(), up.end(), std::size_t{0}); }
  std::size_t find(std::size_t x) {
    while (up[x] != x) x = up[x] = up[up[x]];
    return x;
  }
  void join(std::size_t a, std::size_t b) { up[find(a)] = find(b); }
};

}  // namespace

std::vector<std::string> check_geometry(const RouteContext& ctx, const RoutingOutcome& out) {
  std::vector<std::string> problems;
  auto r = rebuild(ctx, out);
  if (!r) return {"the rebuild failed: " + r.error()};
  const BuiltBoard& board = r->board;
  const auto ids = new_ids(out);
  std::map<kv_board::CopperCode, std::vector<Piece>> layers;
  std::size_t elements = 0;
  auto add = [&](kv_board::CopperCode layer, Piece p) {
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    auto take = [&](const BPoint& q) {
      lo_x = std::min(lo_x, q.x());
      lo_y = std::min(lo_y, q.y());
      hi_x = std::max(hi_x, q.x());
      hi_y = std::max(hi_y, q.y());
    };
    if (const auto* poly = std::get_if<BPolygon>(&p.core)) {
      for (const auto& q : poly->outer()) take(q);
    } else if (const auto* seg = std::get_if<BSegment>(&p.core)) {
      take(seg->first);
      take(seg->second);
    } else {
      take(std::get<BPoint>(p.core));
    }
    p.box = BBox{{lo_x - p.radius, lo_y - p.radius}, {hi_x + p.radius, hi_y + p.radius}};
    layers[layer].push_back(std::move(p));
  };
  std::vector<std::size_t> pad_element(board.pads.size(), SIZE_MAX);
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const auto& pad = board.pads[i];
    if (!pad.net) continue;
    auto contour = pad.copper_polygons({.max_error = 1'000, .outside = false});
    if (!contour) return {"pad polygons: " + contour.error()};
    pad_element[i] = elements++;
    for (auto layer : pad.layers) {
      add(layer, Piece{polygon_of(*contour, {}), 0, pad_element[i], *pad.net, false, {}});
    }
  }
  for (const auto& t : board.tracks) {
    const std::size_t e = elements++;
    for (const auto& piece : t.pieces) {
      for (const auto& s : kv_board::flatten_path_element(piece, 1'000)) {
        add(t.layer, Piece{BSegment{{double(s.a.x), double(s.a.y)}, {double(s.b.x), double(s.b.y)}},
                           double(t.width) / 2, e, t.net, ids.contains(t.id), {}});
      }
    }
  }
  for (const auto& v : board.vias) {
    const std::size_t e = elements++;
    for (auto layer : v.layers) {
      add(layer, Piece{BPoint{double(v.position.x), double(v.position.y)}, double(v.diameter) / 2, e,
                       v.net, ids.contains(v.id), {}});
    }
  }
  if (r->fills) {
    for (const auto& f : *r->fills) {
      for (const auto& poly : f.copper.polygons) {
        add(f.layer, Piece{polygon_of(poly.outer, poly.holes), 0, elements++, f.net, false, {}});
      }
    }
  }
  UnionFind uf(elements);
  constexpr double SLACK = 1'000;  // nm of flattening and rounding
  for (auto& [layer, pieces] : layers) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      for (std::size_t j = i + 1; j < pieces.size(); ++j) {
        const Piece& a = pieces[i];
        const Piece& b = pieces[j];
        const bool same = a.net == b.net;
        if (!same && !a.routed && !b.routed) continue;
        const auto& ca = board.classes[board.nets[a.net].net_class];
        const auto& cb = board.classes[board.nets[b.net].net_class];
        const double need =
            same ? 0.0
                 : double(std::max(ca.clearance.value_or(board.recommended.clearance),
                                   cb.clearance.value_or(board.recommended.clearance)));
        const auto& lo = a.box.min_corner();
        const auto& hi = a.box.max_corner();
        const auto& blo = b.box.min_corner();
        const auto& bhi = b.box.max_corner();
        if (lo.x() - need > bhi.x() || blo.x() > hi.x() + need || lo.y() - need > bhi.y() ||
            blo.y() > hi.y() + need) {
          continue;
        }
        const double gap = core_distance(a, b) - a.radius - b.radius;
        if (same) {
          if (gap <= 0) uf.join(a.element, b.element);
        } else if (gap < need - SLACK) {
          problems.push_back("nets " + board.nets[a.net].name + " and " + board.nets[b.net].name +
                             " come within " + std::to_string(std::llround(gap)) + " nm (" +
                             std::to_string(std::llround(need)) + " needed) on layer " +
                             std::to_string(layer));
        }
      }
    }
  }
  // Pads of one net: one piece of copper exactly when the outcome joins them.
  std::map<std::size_t, std::vector<std::size_t>> by_net;
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    if (board.pads[i].net) by_net[*board.pads[i].net].push_back(i);
  }
  const auto& islands = out.connectivity.pad_islands;
  for (const auto& [net, pads] : by_net) {
    for (std::size_t x = 0; x < pads.size(); ++x) {
      for (std::size_t y = x + 1; y < pads.size(); ++y) {
        const std::size_t p = pads[x], q = pads[y];
        const bool joined = uf.find(pad_element[p]) == uf.find(pad_element[q]);
        const bool counted = p < islands.size() && q < islands.size() && islands[p] &&
                             islands[p] == islands[q];
        if (joined != counted) {
          problems.push_back("net " + board.nets[net].name + ": pads " + std::to_string(p) + " and " +
                             std::to_string(q) + (joined ? " touch" : " do not touch") +
                             " but the outcome " + (counted ? "joins" : "does not join") + " them");
        }
      }
    }
  }
  return problems;
}

std::vector<std::string> check_routed(const RouteContext& ctx, const RoutingOutcome& out,
                                      std::span<const kv_model::Waiver> waivers) {
  auto a = check_with_drc(ctx, out, waivers);
  auto b = check_geometry(ctx, out);
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace kv_route::route_check

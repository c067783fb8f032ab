#include "kv-route/output.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

#include "kv-geom/units.hpp"
#include "kv-model/resolve.hpp"

namespace kv_route {

using kv_geom::I128;
using kv_geom::sat_add;
using kv_geom::sat_sub;

IdSource id_source(std::string prefix, std::set<std::string> taken) {
  return IdSource{std::move(prefix), 0, std::move(taken)};
}

NetResult net_result(const Router& router, std::size_t job) {
  NetResult out{router.jobs[job].net, router.states[job]};
  std::set<std::uint64_t> from;
  if (out.state.root) from.insert(*out.state.root);
  for (const Route& r : out.state.routes) from.insert(r.island);
  const auto& islands = router.islands[job];
  for (std::uint64_t k : from) {
    if (k >= islands.size()) continue;
    const auto& stubs = islands[k].stubs;
    out.state.wires.insert(out.state.wires.end(), stubs.begin(), stubs.end());
  }
  return out;
}

std::vector<std::vector<Wire>> route_wire_lists(std::span<const Route> routes) {
  std::vector<std::vector<Wire>> out;
  out.reserve(routes.size());
  for (const Route& r : routes) out.push_back(r.wires);
  return out;
}

namespace {

double mm(Coord nm) { return static_cast<double>(nm) / 1'000'000.0; }

kv_model::XyPair mm_point(Point p) {
  return {kv_model::expr_number(mm(p.x)), kv_model::expr_number(mm(p.y))};
}

kv_model::CopperLayer copper_of(std::span<const CopperCode> layers, std::uint64_t layer) {
  assert(layer < layers.size() && "a wire on a layer the board lacks");
  return kv_model::CopperLayer(static_cast<kv_model::CopperLayer::Value>(layers[layer]));
}

kv_model::Track make_track(std::string_view net, kv_model::CopperLayer layer, Coord width,
                           std::vector<kv_model::TrackPoint> path, IdSource& ids) {
  kv_model::Track t;
  t.id = ids.next();
  t.net = std::string(net);
  t.layer = layer;
  t.width = kv_model::expr_number(mm(width));
  t.path = std::move(path);
  t.auto_routed = true;
  t.locked = false;
  return t;
}

// Cuts back the wires meeting the stub's grid end when they run on over the stub;
// returns whether the stub may be left out.
bool prune_stub(const Wire& stub, std::vector<std::vector<Wire>>& wires,
                std::span<const Route> routes) {
  std::vector<std::pair<std::size_t, std::size_t>> hits;
  for (std::size_t r = 0; r < wires.size(); ++r) {
    for (std::size_t w = 0; w < wires[r].size(); ++w) {
      const Wire& x = wires[r][w];
      if (x.a == stub.b || x.b == stub.b) hits.emplace_back(r, w);
    }
  }
  bool on_via = false;
  for (const Route& r : routes) {
    for (const RouteVia& v : r.vias) on_via = on_via || v.at == stub.b;
  }
  bool all = true;
  bool cut = false;
  for (auto [r, w] : hits) {
    Wire& x = wires[r][w];
    const bool from_a = x.a == stub.b;
    const Coord sx = sat_sub(stub.a.x, stub.b.x), sy = sat_sub(stub.a.y, stub.b.y);
    const Coord dx = from_a ? sat_sub(x.b.x, stub.b.x) : sat_sub(x.a.x, x.b.x);
    const Coord dy = from_a ? sat_sub(x.b.y, stub.b.y) : sat_sub(x.a.y, x.b.y);
    const double ls = std::hypot(static_cast<double>(sx), static_cast<double>(sy));
    const double ld = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    const double dot = static_cast<double>(sx) * static_cast<double>(dx) +
                       static_cast<double>(sy) * static_cast<double>(dy);
    const double t = ld == 0 ? -1.0 : dot / (ld * ld);
    const Point p{sat_add(stub.b.x, kv_geom::round_to_coord(static_cast<double>(dx) * t)),
                  sat_add(stub.b.y, kv_geom::round_to_coord(static_cast<double>(dy) * t))};
    const I128 ex = I128{stub.a.x} - I128{p.x}, ey = I128{stub.a.y} - I128{p.y};
    const double dist = std::sqrt(static_cast<double>(ex * ex + ey * ey));
    const Coord reach = x.width / 2 - 10'000;
    const bool qualifies = ls > 0 && ld > 0 && x.layer == stub.layer &&
                           dot / (ld * ls) >= 0.985 && t >= 0 && t <= 1 &&
                           dist <= static_cast<double>(reach);
    if (!qualifies) {
      all = false;
      continue;
    }
    (from_a ? x.a : x.b) = p;
    cut = true;
  }
  return cut && all && !on_via;
}

}  // namespace

RouteRecords write_routes(std::string_view net, const NetState& routed,
                          std::span<const CopperCode> layers, IdSource& track_ids,
                          IdSource& via_ids) {
  RouteRecords out;
  auto wires = route_wire_lists(routed.routes);
  std::vector<const Wire*> kept;
  for (const Wire& stub : routed.wires) {
    if (!prune_stub(stub, wires, routed.routes)) kept.push_back(&stub);
  }
  for (const Wire* s : kept) {
    out.tracks.push_back(make_track(net, copper_of(layers, s->layer), s->width,
                                    {mm_point(s->a), mm_point(s->b)}, track_ids));
  }
  constexpr std::size_t MOST_WIRES = 1'999;
  for (std::size_t r = 0; r < routed.routes.size(); ++r) {
    std::vector<std::vector<const Wire*>> chains;
    for (const Wire& w : wires[r]) {
      if (w.a == w.b) continue;
      if (!chains.empty()) {
        auto& chain = chains.back();
        const Wire& last = *chain.back();
        if (last.layer == w.layer && last.width == w.width && last.b == w.a &&
            chain.size() < MOST_WIRES) {
          chain.push_back(&w);
          continue;
        }
      }
      chains.push_back({&w});
    }
    for (const auto& chain : chains) {
      std::vector<kv_model::TrackPoint> path;
      path.reserve(chain.size() + 1);
      path.emplace_back(mm_point(chain.front()->a));
      for (const Wire* w : chain) path.emplace_back(mm_point(w->b));
      out.tracks.push_back(make_track(net, copper_of(layers, chain.front()->layer),
                                      chain.front()->width, std::move(path), track_ids));
    }
    for (const RouteVia& v : routed.routes[r].vias) {
      kv_model::Via via;
      via.id = via_ids.next();
      via.net = std::string(net);
      via.at = mm_point(v.at);
      via.drill = kv_model::expr_number(mm(v.drill));
      via.diameter = kv_model::expr_number(mm(v.diameter));
      via.auto_routed = true;
      via.locked = false;
      out.vias.push_back(std::move(via));
    }
  }
  return out;
}

RouteRecords gather_route_output(const BuiltBoard& board, std::span<const NetResult> results,
                                 const BoardInput& input) {
  std::set<std::string> track_taken, via_taken;
  for (const auto& t : input.tracks) track_taken.insert(t.id);
  for (const auto& v : input.vias) via_taken.insert(v.id);
  IdSource track_ids = id_source("at", std::move(track_taken));
  IdSource via_ids = id_source("av", std::move(via_taken));
  std::vector<std::size_t> order(results.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto name = [&](std::size_t i) -> std::string_view { return board.nets[results[i].net].name; };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return name(a) < name(b); });
  RouteRecords out;
  for (std::size_t i : order) {
    RouteRecords one =
        write_routes(name(i), results[i].state, board.copper_layers, track_ids, via_ids);
    std::move(one.tracks.begin(), one.tracks.end(), std::back_inserter(out.tracks));
    std::move(one.vias.begin(), one.vias.end(), std::back_inserter(out.vias));
  }
  return out;
}

BoardInput board_input_with_routes(const BoardInput& input, std::span<const kv_model::Track> tracks,
                                   std::span<const kv_model::Via> vias) {
  BoardInput out = input;
  kv_model::ResolveContext context;
  const kv_model::ResolvePath path("routes");
  out.tracks.reserve(out.tracks.size() + tracks.size());
  for (const auto& t : tracks) out.tracks.push_back(kv_model::resolve(t, context, path));
  out.vias.reserve(out.vias.size() + vias.size());
  for (const auto& v : vias) out.vias.push_back(kv_model::resolve(v, context, path));
  return out;
}

}  // namespace kv_route

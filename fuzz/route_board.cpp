// The route world and net plan on boards the input edits. The first byte picks one of two
// ways: a ladder board input (L0 or L1) with parts moved, turned and flipped, pins moved
// to other nets, pair classes, zones, keep-outs, tracks and vias added, then
// build_board; or a hand board whose pads, tracks, arcs, vias, holes and keep-outs the
// shared item builder reads, with zones and an isolation barrier. Then
// board_connectivity, build_route_world at a pitch and reach the input chooses,
// plan_net_order, and a few route wires added and taken away again; then the negotiated
// router's first pass and hard pass on a clock that moves a scripted step per reading.
// Never a crash; every owner pair ordered with codes ≤ 65,534 or untouched; every job has
// two groups or more and pair partners point at each other; a removal restores the
// routes; routes stay on the grid's layers and open joins never exceed the islands;
// ripping every route gives back the routed cells and the barrier counts. The plan's
// differential pairs are routed first on copies of the world and obstacles: every pair
// that comes back keeps its two nets' copper apart and clear of the board's other copper.
// Edited L0 inputs (a bit of the first byte) also go through a whole run of the entry
// with a short time limit, keeping the existing routes or not (another bit; kept runs
// always get a second pass's time, and added tracks may be earlier automatic routes): its change
// applies to the design and reads back equal, the changed design counted afresh agrees
// with its figures, and the figures' JSON reads with nlohmann-json.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_items.hpp"
#include "kv-board/build.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-model/ids.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-route/autoroute.hpp"
#include "kv-route/autoroute_entry.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include <nlohmann/json.hpp>
#include "kv-route/negotiate.hpp"
#include "kv-route/pair.hpp"
#include "kv-route/plan.hpp"
#include "kv-route/world.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace {

using namespace kv_board;
using board_items::Reader;

const BoardInput& ladder(bool second) {
  static const BoardInput l0 = *kv_route_ladder::ladder_input(kv_route_ladder::Rung::L0, 1);
  static const BoardInput l1 = *kv_route_ladder::ladder_input(kv_route_ladder::Rung::L1, 1);
  return second ? l1 : l0;
}

double signed_mm(std::uint8_t b, double step) {
  return (static_cast<double>(b) - 128.0) * step;
}

struct EditedLadder {
  BoardInput input;
  BuiltBoard board;
};

std::optional<EditedLadder> edited_ladder(Reader& in, bool second) {
  BoardInput input = ladder(second);
  std::vector<std::string> names;
  for (const auto& [pin, net] : input.pin_nets) names.push_back(net);
  for (int edits = 0; in.more(4) && edits < 24; ++edits) {
    const std::uint8_t op = in.byte(), a = in.byte(), b = in.byte(), c = in.byte();
    auto& part = input.parts[a % input.parts.size()];
    const std::string& name = names[b % names.size()];
    using L = kv_model::CopperLayer;
    const L layer = input.layers == 4 ? std::array{L::Front, L::Inner1, L::Inner2, L::Back}[c % 4]
                                      : std::array{L::Front, L::Back}[c % 2];
    switch (op % 8) {
      case 0:
        part.placement.x += signed_mm(b, 0.1);
        part.placement.y += signed_mm(c, 0.1);
        break;
      case 1:
        part.placement.rotate = (b % 8) * 45.0;
        part.placement.side = (c & 1) ? kv_model::Side::bottom : kv_model::Side::top;
        break;
      case 2: {
        auto it = input.pin_nets.begin();
        std::advance(it, a % input.pin_nets.size());
        it->second = name;
        break;
      }
      case 3: {
        kv_model::ResolvedNetClass cls;
        cls.id = "pair" + std::to_string(edits);
        const std::string stem = name.size() > 1 ? name.substr(0, name.size() - 1) : name;
        cls.nets = {name, stem + "P", stem + "N", names[c % names.size()]};
        cls.pair =
            kv_model::ResolvedPairSize{0.1 + (c % 8) * 0.05, 0.1 + (b % 4) * 0.05, std::nullopt};
        if (c & 0x40) cls.clearance = 0.1 + (a % 8) * 0.05;
        input.net_classes.push_back(std::move(cls));
        break;
      }
      case 4: {
        kv_model::ResolvedZone z;
        z.id = "z" + std::to_string(edits);
        z.net = name;
        z.layers = {layer};
        if (c & 0x80)
          z.outline = kv_model::ResolvedRectArea{
              {signed_mm(a, 0.1), signed_mm(b, 0.1)}, {5, 5}, std::nullopt, 0};
        z.connect = static_cast<kv_model::ZoneConnect>(c % 3);
        input.zones.push_back(std::move(z));
        break;
      }
      case 5: {
        kv_model::ResolvedKeepout k;
        k.id = "k" + std::to_string(edits);
        k.outline = kv_model::ResolvedRectArea{
            {signed_mm(a, 0.1), signed_mm(b, 0.1)}, {1.0 + c % 5, 1.0 + c % 3}, std::nullopt, 0};
        k.layers = {layer};
        k.forbid = (c & 1) ? std::vector{kv_model::KeepoutItem::tracks, kv_model::KeepoutItem::vias}
                           : std::vector{kv_model::KeepoutItem::vias};
        input.keepouts.push_back(std::move(k));
        break;
      }
      case 6: {
        kv_model::ResolvedTrack t;
        t.id = "t" + std::to_string(edits);
        t.net = name;
        t.layer = layer;
        t.width = 0.1 + (c % 8) * 0.05;
        t.auto_routed = (op & 0x80) != 0;  // a route of an earlier run, kept or not
        t.path = {kv_model::ResolvedXy{signed_mm(a, 0.1), signed_mm(b, 0.1)},
                  kv_model::ResolvedXy{signed_mm(b, 0.1), signed_mm(c, 0.1)}};
        input.tracks.push_back(std::move(t));
        break;
      }
      default: {
        kv_model::ResolvedVia v;
        v.id = "v" + std::to_string(edits);
        v.net = name;
        v.at = {signed_mm(a, 0.1), signed_mm(b, 0.1)};
        v.drill = 0.3;
        v.diameter = 0.6 + (c % 4) * 0.1;
        input.vias.push_back(std::move(v));
        break;
      }
    }
  }
  auto board = build_board(input, EmptyDrawings{});
  if (!board) return std::nullopt;  // a refusal is a sentence, not a fault
  return EditedLadder{std::move(input), std::move(*board)};
}

// The design's routed records as the design model holds them.
std::vector<kv_model::Track> model_tracks(const BoardInput& input) {
  std::vector<kv_model::Track> out;
  kv_route::RouteOptions keep;
  keep.keep_existing = true;
  for (kv_model::ResolvedTrack t : input.tracks) {
    const bool automatic = t.auto_routed, locked = t.locked;
    t.auto_routed = true;
    t.locked = false;
    auto one = kv_route::kept_auto_tracks(std::span(&t, 1), {}, keep);
    one[0].auto_routed = automatic;
    one[0].locked = locked;
    out.push_back(std::move(one[0]));
  }
  return out;
}

std::vector<kv_model::Via> model_vias(const BoardInput& input) {
  std::vector<kv_model::Via> out;
  kv_route::RouteOptions keep;
  keep.keep_existing = true;
  for (kv_model::ResolvedVia v : input.vias) {
    const bool automatic = v.auto_routed, locked = v.locked;
    v.auto_routed = true;
    v.locked = false;
    auto one = kv_route::kept_auto_vias(std::span(&v, 1), {}, keep);
    one[0].auto_routed = automatic;
    one[0].locked = locked;
    out.push_back(std::move(one[0]));
  }
  return out;
}

// A whole run through the entry on the edited input with a short time limit (long enough
// for a second pass when the existing routes are kept): its change reads back equal and
// applies to the design; the design so changed, built and counted afresh, agrees with
// the run's figures; the figures' JSON reads with another JSON library.
void check_whole_run(const BoardInput& input, std::uint8_t options_byte, bool keep) {
  kv_route::RouteOptions options;
  options.time_limit = std::chrono::milliseconds((keep ? 3'200 : 300) + (options_byte & 0x7) * 100);
  options.keep_existing = keep;
  options.teardrops = (options_byte & 0x8) != 0;
  options.tidy = (options_byte & 0x10) != 0;
  if (options_byte & 0x20) options.grid = 0.05 + (options_byte >> 6) * 0.05;
  // Kept runs take the entry's two steps here, the second given three seconds whatever the
  // first took: under the fuzzing build one pass over L0 alone outlasts the short limit,
  // and the second pass would never be reached.
  std::expected<kv_route::RouteResult, std::string> done = std::unexpected(std::string());
  if (keep) {
    auto first = kv_route::autoroute_core(input, EmptyDrawings{}, options, nullptr, nullptr);
    if (!first) return;
    done = kv_route::second_pass(input, EmptyDrawings{}, options, nullptr, nullptr,
                                 std::move(*first), std::chrono::seconds(3),
                                 std::chrono::steady_clock::now());
  } else {
    done = kv_route::run_autoroute(input, EmptyDrawings{}, options, nullptr, nullptr);
  }
  if (!done) return;  // the board's own sentence (a zone or keep-out it cannot shape)
  const kv_route::RouteResult& result = done.value();
  const kv_route::RouteStats& stats = result.stats;
  if (stats.tracks != result.tracks.size() || stats.vias != result.vias.size()) std::abort();
  if (stats.connections_routed > stats.connections || stats.routed > stats.nets) std::abort();

  auto written = kv_model::write_changes(result.change);
  if (!written) std::abort();
  auto read = kv_model::parse_changes(*written);
  if (!read || *read != result.change || !read->layout || !read->layout->auto_routes) std::abort();
  std::vector<kv_model::Track> tracks = model_tracks(input);
  std::vector<kv_model::Via> vias = model_vias(input);
  kv_model::ModelErrors errors;
  kv_model::apply_auto_routes(errors, tracks, vias, std::move(*read->layout->auto_routes));
  if (!(errors == kv_model::ModelErrors{})) std::abort();
  BoardInput bare = input;
  bare.tracks.clear();
  bare.vias.clear();
  auto ctx = kv_route::route_check::make_context(bare, options.time_limit,
                                                 std::chrono::steady_clock::now());
  if (!ctx) std::abort();  // the run built this input, so must the checker
  kv_route::RoutingOutcome out;
  out.tracks = std::move(tracks);
  out.vias = std::move(vias);
  if (!kv_route::refresh_outcome(*ctx, out)) std::abort();
  auto report = run_drc(out.board, out.fills ? &*out.fills : nullptr, out.connectivity, {});
  if (!report) std::abort();
  std::uint64_t warnings = 0;
  for (const auto& f : report->findings) {
    warnings += f.severity == Severity::warning && !f.waived && f.rule != "unrouted";
  }
  if (stats.drc_errors != kv_route::drc_error_count(report->findings)) std::abort();
  if (stats.drc_warnings != warnings) std::abort();
  if (stats.connections - stats.connections_routed != out.connectivity.unrouted_count()) {
    std::abort();
  }

  const auto text = kv_json::to_compact(kv_route::route_stats_json(stats));
  const auto other = nlohmann::json::parse(text, nullptr, false);
  if (other.is_discarded() || other.size() != 16) std::abort();
  if (other["nets"].get<std::uint64_t>() != stats.nets ||
      other["failed"].size() != stats.failed.size() ||
      other["connectionsRouted"].get<std::uint64_t>() != stats.connections_routed ||
      other["cancelled"].get<bool>() != stats.cancelled) {
    std::abort();
  }
}

BuiltBoard hand_board(Reader& in, std::uint8_t mode) {
  constexpr Coord W = 20'000'000, H = 15'000'000;
  const auto layers = board_items::layers_of(mode >> 1);
  fill_testing::FillBoard fb(W, H, layers);
  fb.nets({"GND", "CLK_N", "CLK_P", "A"});
  board_items::add_items(in, fb, layers, 4, 20, W, H,
                         {.zone_connection = true, .smd_pad = true, .keepout_kinds = true});
  fb.zone("gnd", 0, layers, std::nullopt, 0, kv_model::Islands::remove,
          kv_model::ZoneConnect::thermal, 200'000);
  BuiltBoard& raw = fb.raw();
  raw.recommended.clearance = 150'000 + Coord{in.byte()} * 1'000;
  raw.recommended.edge_clearance = Coord{in.byte()} * 2'000;
  raw.recommended.hole_clearance = Coord{in.byte()} * 2'000;
  raw.recommended.via_to_via = Coord{in.byte()} * 2'000;
  raw.classes.push_back(raw.classes[0]);
  raw.classes.back().pair = PairRules{150'000, 150'000};
  raw.classes.back().clearance = Coord{in.byte()} * 2'000;
  if (mode & 0x20) {
    IsolationBarrier b;
    b.field = {fb.net("A")};
    b.logic = {fb.net("GND")};
    b.gap = 500'000 + Coord{in.byte()} * 10'000;
    raw.barriers.push_back(b);
  }
  BuiltBoard board = fb.build();
  for (const char* n : {"CLK_N", "CLK_P"}) board.nets[*board.net_index(n)].net_class = 1;
  return board;
}

void check_world(const kv_route::World& w, const BuiltBoard& board) {
  if (w.cells.size() != w.grid.cell_count() || w.routes.size() != w.cells.size() ||
      w.via_marks.size() != w.grid.plane_size())
    std::abort();
  for (const auto& c : w.cells) {
    if (c.code > c.second_code) std::abort();
    if (c.code == kv_route::NO_CODE && (c.net != -1 || c.second_net != -1)) std::abort();
    if (c.second_code != kv_route::NO_CODE && c.second_net == c.net) std::abort();
    if (c.net < -1 || c.net >= static_cast<std::int16_t>(board.nets.size())) std::abort();
  }
  for (auto m : w.via_marks)
    if (m > 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::uint8_t pitch_byte = in.byte();
  const std::uint8_t reach_byte = in.byte();
  std::optional<BuiltBoard> board;
  if (mode & 0x80) {
    auto edited = edited_ladder(in, mode & 1);
    if (!edited) return 0;
    // L0 only: a pass over L1 takes seconds under the sanitizers.
    if ((mode & 0x40) && !(mode & 1)) {
      check_whole_run(edited->input, pitch_byte ^ reach_byte, (mode & 0x02) != 0);
    }
    board = std::move(edited->board);
  } else {
    board = hand_board(in, mode);
  }
  if (!board) return 0;
  const auto connectivity = board_connectivity(*board, nullptr);
  const kv_route::WorldSettings settings{100'000 + Coord{pitch_byte} * 2'000,
                                         Coord{reach_byte} * 4'000, 600'000, 300'000, 300'000};
  kv_route::World world = kv_route::build_route_world(*board, settings);
  check_world(world, *board);
  const auto jobs = kv_route::plan_net_order(*board, connectivity, std::nullopt,
                                             {world.rules.clearance, world.rules.track_width});
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].pad_groups.size() < 2) std::abort();
    if (jobs[i].kind.tag == kv_route::JobKind::Tag::Pair) {
      const auto p = jobs[i].kind.partner;
      if (p >= jobs.size() || jobs[p].kind.tag != kv_route::JobKind::Tag::Pair ||
          jobs[p].kind.partner != i)
        std::abort();
    }
  }
  // A wire per job between its first two pad groups' first pads, then all taken away.
  const auto before = world.routes;
  const auto blocks = world.blocks;
  std::vector<std::pair<std::size_t, kv_route::LayerStroke>> wires;
  for (const auto& job : jobs) {
    const auto& a = connectivity.islands[job.pad_groups[0]];
    const auto& b = connectivity.islands[job.pad_groups[1]];
    if (a.pads.empty() || b.pads.empty()) continue;
    const kv_route::LayerStroke s{0, Stroke::segment(board->pads[a.pads[0]].position,
                                                     board->pads[b.pads[0]].position, job.width)};
    world.add_route_wire(s.layer, s.stroke, job.net);
    wires.push_back({job.net, s});
  }
  for (std::size_t i = 0; i < wires.size(); ++i) {
    const kv_route::LayerStroke one[] = {wires[i].second};
    world.remove_route_wires(one, wires[i].first, [&](const Rect&) {
      std::vector<kv_route::NeighbourWire> rest;
      for (std::size_t j = i + 1; j < wires.size(); ++j)
        rest.push_back({wires[j].second.stroke, wires[j].second.layer, wires[j].first});
      return rest;
    });
  }
  if (world.routes != before || world.blocks != blocks) std::abort();

  // The pairs, before everything else, on copies.
  if (auto obstacles = kv_board::board_obstacles(*board, nullptr)) {
    const kv_board::Obstacles pristine = *obstacles;
    kv_route::World pair_world = world;
    const std::atomic<bool> never{false};
    const auto pairs = kv_route::route_pairs(*board, connectivity, pair_world, *obstacles, jobs,
                                             nullptr, settings.pitch, &never);
    for (const auto& pair : pairs) {
      std::vector<kv_route::Wire> wa, wb;
      for (const auto& route : pair.a.routes) wa.insert(wa.end(), route.wires.begin(), route.wires.end());
      for (const auto& route : pair.b.routes) wb.insert(wb.end(), route.wires.begin(), route.wires.end());
      if (wa.empty() || wb.empty()) std::abort();
      Coord pair_clearance = 0;
      for (const auto& job : jobs)
        if (job.net == pair.net_a || job.net == pair.net_b)
          pair_clearance = std::max(pair_clearance, job.clearance);
      if (!kv_route::tracks_keep_apart(pair_clearance, wa, wb)) std::abort();
      for (const auto* list : {&wa, &wb}) {
        const std::size_t net = list == &wa ? pair.net_a : pair.net_b;
        for (const auto& w : *list) {
          if (w.layer >= pair_world.grid.layers) std::abort();
          if (!pristine.segment_clear(pair_world.layers[w.layer], kv_geom::Segment{w.a, w.b},
                                      w.width, net))
            std::abort();
        }
      }
    }
  }

  // The router on a scripted clock: each reading moves it on by the input's step, so the
  // deadlines fall after a chosen number of checks whatever the machine's speed.
  const std::uint8_t step = in.byte(), rounds_at = in.byte(), settle_at = in.byte();
  const std::atomic<bool> cancel = (step & 0x80) != 0 && (step & 0x40) != 0;
  const auto start = std::chrono::steady_clock::now();
  auto ticks = std::make_shared<std::uint64_t>(0);
  const auto at = [start](std::uint64_t n) { return start + std::chrono::milliseconds(n); };
  auto costs = kv_route::SearchCosts::make(world.grid.layers, settings.pitch);
  kv_route::Router r = kv_route::Router::make(
      *board, connectivity, std::move(world), jobs, std::move(costs), 0xFF, kv_route::PadEscapes{},
      &cancel, at(static_cast<std::uint64_t>(settle_at) * 8 + 2000));
  r.clock = [ticks, at, step] {
    *ticks += step % 16;
    return at(*ticks);
  };
  r.phase_deadline = at(1000);
  kv_route::first_pass(r, nullptr);
  kv_route::route_hard_pass(r, at(*ticks + rounds_at * 2),
                            at(*ticks + rounds_at * 2 + settle_at * 4), nullptr);
  for (std::size_t j = 0; j < r.jobs.size(); ++j) {
    for (const auto& route : r.states[j].routes)
      for (const auto& wire : route.wires)
        if (wire.layer >= r.world.grid.layers) std::abort();
    if (kv_route::open_joins(r, j) > r.islands[j].size()) std::abort();
  }
  for (std::size_t j = 0; j < r.jobs.size(); ++j) {
    std::vector<std::uint32_t> ids;
    for (const auto& route : r.states[j].routes) ids.push_back(route.id);
    kv_route::rip_routes(r, j, ids, true);
  }
  for (std::size_t i = 0; i < before.size(); ++i)
    if (r.world.routes[i].code != before[i].code || r.world.routes[i].net != before[i].net)
      std::abort();
  for (std::size_t b = 0; b < blocks.size(); ++b)
    if (r.world.blocks[b].count_planes != blocks[b].count_planes) std::abort();
  return 0;
}

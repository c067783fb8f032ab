#include "kv-route/variants.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <thread>

#include "kv-board/build.hpp"
#include "kv-route/cleanup.hpp"
#include "kv-route/pour.hpp"
#include "kv-route/repair.hpp"

namespace kv_route {

using Clock = std::chrono::steady_clock;

// ---- drawings ----

std::expected<DrawingRings, std::string> CachedDrawings::load(std::string_view name) const {
  {
    std::shared_lock read(lock_);
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
  }
  auto answer = inner_->load(name);
  std::unique_lock write(lock_);
  cache_.emplace(std::string(name), answer);
  return answer;
}

std::map<std::string, std::expected<DrawingRings, std::string>> CachedDrawings::take() {
  std::unique_lock write(lock_);
  std::map<std::string, std::expected<DrawingRings, std::string>> out(
      std::make_move_iterator(cache_.begin()), std::make_move_iterator(cache_.end()));
  cache_.clear();
  return out;
}

std::expected<DrawingRings, std::string> DrawingMap::load(std::string_view name) const {
  if (auto it = answers_.find(name); it != answers_.end()) return it->second;
  return std::unexpected("there's no drawing `" + std::string(name) + "`");
}

// ---- records ----

void stage_progress(const ProgressSink& sink, std::uint64_t round, std::uint64_t done,
                    std::uint64_t total) {
  if (sink) sink(RouteProgress{round, done, total, static_cast<std::uint8_t>(round == 0 ? 1 : 2)});
}

// ---- measures ----

std::expected<void, std::string> refresh_outcome(const RouteContext& context,
                                                 RoutingOutcome& outcome) {
  const BoardInput input = board_input_with_routes(context.input, outcome.tracks, outcome.vias);
  auto board = kv_board::build_board(input, context.drawings);
  if (!board) return std::unexpected(board.error());
  outcome.board = std::move(*board);
  if (!outcome.board.zones.empty()) {
    FillCache cache = context.fill_cache;
    auto fills = kv_board::fill_board(outcome.board, cache, nullptr);
    if (!fills) {
      if (const auto* text = std::get_if<std::string>(&fills.error())) return std::unexpected(*text);
      return std::unexpected(std::string("the zone fill was cancelled"));
    }
    outcome.fills = std::move(*fills);
  } else {
    outcome.fills.reset();
  }
  outcome.connectivity =
      kv_board::board_connectivity(outcome.board, outcome.fills ? &*outcome.fills : nullptr);
  return {};
}

std::expected<RoutingOutcome, std::string> outcome_without_tracks(const RouteContext& context,
                                                                  const RoutingOutcome& outcome,
                                                                  const std::set<std::string>& ids) {
  RoutingOutcome copy;
  copy.board = outcome.board;
  for (const auto& t : outcome.tracks) {
    if (!ids.contains(t.id)) copy.tracks.push_back(t);
  }
  copy.vias = outcome.vias;
  copy.connectivity = outcome.connectivity;
  copy.fills = outcome.fills;
  copy.rounds = outcome.rounds;
  copy.open = outcome.open;
  copy.via_count = outcome.via_count;
  copy.length_um = outcome.length_um;
  if (auto done = refresh_outcome(context, copy); !done) return std::unexpected(done.error());
  return copy;
}

std::uint64_t target_unrouted(std::span<const TargetNet> targets,
                              std::span<const kv_board::NetStatus> nets) {
  std::uint64_t sum = 0;
  for (const auto& t : targets) sum += t.net < nets.size() ? nets[t.net].unrouted : 0;
  return sum;
}

std::uint64_t open_score(const RouteContext& context, std::span<const kv_board::NetStatus> nets) {
  std::uint64_t sum = target_unrouted(context.target_nets, nets);
  for (const auto& b : context.baseline_nets) {
    const std::uint64_t now = b.net < nets.size() ? nets[b.net].unrouted : 0;
    if (now > b.unrouted) sum += now - b.unrouted;
  }
  return sum;
}

std::optional<std::pair<double, double>> plain_track_point(const kv_model::TrackPoint& p) {
  const auto* xy = std::get_if<kv_model::XyPair>(&p);
  if (!xy) return std::nullopt;
  const auto* x = std::get_if<double>(&xy->x.value);
  const auto* y = std::get_if<double>(&xy->y.value);
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

double track_length(std::span<const kv_model::Track> tracks) {
  double sum = 0;
  for (const auto& t : tracks) {
    for (std::size_t i = 1; i < t.path.size(); ++i) {
      const auto a = plain_track_point(t.path[i - 1]), b = plain_track_point(t.path[i]);
      if (a && b) sum += std::hypot(b->first - a->first, b->second - a->second);
    }
  }
  return sum;
}

std::uint64_t count_bends(std::span<const kv_model::Track> tracks) {
  std::uint64_t bends = 0;
  for (const auto& t : tracks) {
    std::vector<std::pair<double, double>> pts;
    for (const auto& p : t.path) {
      if (auto q = plain_track_point(p)) pts.push_back(*q);
    }
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
      const double dx = pts[i].first - pts[i - 1].first, dy = pts[i].second - pts[i - 1].second;
      const double bx = pts[i + 1].first - pts[i].first, by = pts[i + 1].second - pts[i].second;
      const double ld = std::hypot(dx, dy), lb = std::hypot(bx, by);
      if (ld > 0 && lb > 0 && std::abs(dx * by - dy * bx) / (ld * lb) > 1e-6) ++bends;
    }
  }
  return bends;
}

std::uint64_t drc_error_count(std::span<const kv_board::DrcFinding> findings) {
  return static_cast<std::uint64_t>(std::ranges::count_if(findings, [](const auto& f) {
    return f.severity == kv_board::Severity::error && !f.waived && f.rule != "unrouted";
  }));
}

std::vector<NetResult> fixed_routes(const RouteContext& context) {
  std::vector<NetResult> out = context.fixed;
  for (const PairRoute& p : context.pairs) {
    out.push_back(NetResult{p.net_a, p.a});
    out.push_back(NetResult{p.net_b, p.b});
  }
  return out;
}

std::uint64_t length_in_um(double mm) {
  const double um = std::round(mm * 1000.0);
  if (!(um > 0)) return 0;
  if (um >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(um);
}

// ---- one attempt ----

std::string variant_text(const Variant& variant) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, variant.greed);
  std::string greed(buf, end);
  if (greed.find_first_of(".eEn") == std::string::npos) greed += ".0";
  return "Variant { greed: " + greed + ", power_last: " + (variant.power_last ? "true" : "false") +
         " }";
}

namespace {

std::chrono::nanoseconds seconds_ns(double s) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(s * 1e9)));
}
double in_seconds(std::chrono::nanoseconds d) {
  return static_cast<double>(d.count()) / 1e9;
}

}  // namespace

Clock::time_point VariantSchedule::at(double share) const {
  return anchor + seconds_ns(in_seconds(budget) * share);
}

VariantSchedule variant_schedule(Clock::time_point started, std::chrono::nanoseconds limit,
                                 bool reserve) {
  const double t = in_seconds(limit);
  double u = t * 0.5;
  if (reserve && t > 20.0) u = std::min(t * 0.5, 10.0 + (t - 20.0) * 0.25);
  VariantSchedule s;
  s.budget = seconds_ns(u);
  s.limit = limit;
  s.anchor = u > t ? started : started + seconds_ns(t - u);
  return s;
}

PhaseDeadlines phase_deadlines(const VariantSchedule& at) {
  // Repair ends where tidying does: a deadline of its own before the settle rounds'
  // (0.28 against 0.36) would leave it no time whenever the settle rounds use theirs, and
  // ending later would hold up the pour rounds.
  return {at.at(0.14), at.at(0.0), at.at(0.36), at.at(0.36), at.at(0.36), at.at(0.54), at.at(0.64)};
}

SearchCosts variant_costs(std::uint64_t layers, Coord pitch, const RouteSwitches& switches,
                          std::uint64_t index, float greed, std::chrono::nanoseconds limit) {
  const float k = 1'000'000.0f / static_cast<float>(pitch);
  SearchCosts c;
  for (std::uint64_t i = 0; i < layers; ++i) {
    if (i == 0)
      c.layer_factors.push_back({1.0f, 1.15f, 1.4f, 1.15f});
    else if (i % 2 == 1)
      c.layer_factors.push_back({1.54f, 1.265f, 1.1f, 1.265f});
    else
      c.layer_factors.push_back({1.1f, 1.265f, 1.54f, 1.265f});
  }
  c.via = 1.6f * k;
  c.via_costly = k;
  c.turn_45 = 0.04f * k;
  c.turn_90 = 0.4f * k;
  c.neck = 1.8f;
  c.axis_diagonal = 2.0f;
  c.axis_along = 5.0f;
  c.axis_across = 1.3f;
  c.spoke = switches.spoke.value_or(2.0f);
  c.via_spoke = switches.via_spoke ? k * *switches.via_spoke : 0.0f;
  c.lane = 2.0f;
  c.via_on_lane = 3.0f * k;
  const double t = in_seconds(limit);
  c.overlap = switches.present ? (*switches.present)[index % 4]
                               : static_cast<float>(std::min(6.0, std::max(1.5, 60.0 / std::max(0.1, t))));
  c.heuristic_weight = switches.greed ? (*switches.greed)[index % 4] : greed;
  return c;
}

std::uint8_t variant_layer_mask(const BuiltBoard& board) {
  const std::size_t n = board.copper_layers.size();
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < n && i < 64; ++i) {
    bool cleared = false;
    if (i > 0 && i + 1 < n) {
      for (const auto& z : board.zones) {
        cleared = cleared || std::ranges::find(z.layers, board.copper_layers[i]) != z.layers.end();
      }
    }
    if (!cleared) mask |= std::uint64_t{1} << i;
  }
  return static_cast<std::uint8_t>(mask & 0xFF);
}

std::vector<NetJob> plan_routed_entries(std::span<const NetJob> plan) {
  std::vector<NetJob> out;
  for (const NetJob& j : plan) {
    if (j.kind.tag != JobKind::Tag::Pour || j.pour) out.push_back(j);
  }
  return out;
}

bool pour_joins_cost_more(std::uint64_t before, std::uint64_t after, std::uint64_t joins) {
  return (after > before ? after - before : 0) >= joins;
}

std::vector<NetJob> power_last_order(std::vector<NetJob> plan) {
  std::stable_partition(plan.begin(), plan.end(),
                        [](const NetJob& j) { return j.kind.tag != JobKind::Tag::Power; });
  return plan;
}

namespace {

void debug_line(Clock::time_point now, Clock::time_point started, const std::string& text) {
  if (!route_debug()) return;
  char head[32];
  std::snprintf(head, sizeof head, "%8.3f s  ", in_seconds(now - started));
  std::cerr << (head + text + "\n");
}

std::string two(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

std::uint64_t open_of_nets(const Router& r) {
  std::uint64_t sum = 0;
  for (std::size_t j = 0; j < r.jobs.size(); ++j) sum += open_joins(r, j);
  return sum;
}

struct Built {
  BuiltBoard board;
  RouteRecords records;
  std::vector<NetResult> routes;
};

std::expected<Built, std::string> build_with_routes(const RouteContext& ctx, const Router& router) {
  Built out;
  for (std::size_t j = 0; j < router.jobs.size(); ++j) out.routes.push_back(net_result(router, j));
  for (auto& f : fixed_routes(ctx)) out.routes.push_back(std::move(f));
  out.records = gather_route_output(ctx.board, out.routes, ctx.input);
  const BoardInput input = board_input_with_routes(ctx.input, out.records.tracks, out.records.vias);
  auto board = kv_board::build_board(input, ctx.drawings);
  if (!board) return std::unexpected(board.error());
  out.board = std::move(*board);
  return out;
}

// Up to three rounds: fill the pours with the routes so far, join their islands around
// signals and, early on when islands are left, across signals under a checkpoint that is
// put back when the joins cost more open connections than they made.
std::expected<void, std::string> join_pour_rounds(const RouteContext& ctx, Router& router,
                                                  FillCache& cache, std::uint64_t index,
                                                  const PhaseDeadlines& phases,
                                                  const ProgressSink& progress,
                                                  const std::atomic<bool>* cancel,
                                                  const RouterProgress& sink,
                                                  std::vector<PourRoundTrace>* traces) {
  const auto S = ctx.started;
  const auto end = S + ctx.options.time_limit;
  const auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
  for (std::uint64_t round = 0; round < 3; ++round) {
    if (ctx.pour_nets.empty() || router.clock() >= end || cancelled() ||
        (round > 0 && router.clock() >= phases.early_pours)) {
      break;
    }
    if (progress) progress(RouteProgress{router.rounds, 0, 1, 3});
    auto built = build_with_routes(ctx, router);
    if (!built) return std::unexpected(built.error());
    auto fills = kv_board::fill_board(built->board, cache, cancel);
    if (!fills) break;
    const Connectivity conn = kv_board::board_connectivity(built->board, &*fills);
    std::vector<NetJob> pours;
    for (auto& j : plan_net_order(built->board, conn, ctx.net_filter, ctx.rules)) {
      if (j.kind.tag == JobKind::Tag::Pour) pours.push_back(std::move(j));
    }
    std::uint64_t needed = 0;
    for (const auto& j : pours) needed += j.pad_groups.empty() ? 0 : j.pad_groups.size() - 1;
    const bool early = router.clock() < phases.early_pours;
    router.phase_deadline =
        early ? phases.pour_pass
              : router.clock() + seconds_ns(in_seconds(ctx.options.time_limit) * 0.05);
    PourJoins joins = join_pours(router, built->board, conn, *fills, pours, false, {});
    const std::uint64_t around = joins.size();
    std::uint64_t across_count = 0;
    bool undone = false;
    PourRoundTrace trace;
    if (early && around < needed && router.clock() < end && !cancelled()) {
      RouterCheckpoint saved = router.checkpoint();
      const std::uint64_t before = open_total(router);
      if (traces) {
        trace.before = saved;
        trace.costs_before = router.costs;
        trace.open_before = before;
      }
      const PourJoins across = join_pours(router, built->board, conn, *fills, pours, true, joins);
      across_count = across.size();
      if (across_count > 0) {
        route_hard_pass(router, phases.early_pours, phases.pour_pass, sink);
        const std::uint64_t after = open_total(router);
        if (pour_joins_cost_more(before, after, across_count)) {
          router.restore(std::move(saved));
          undone = true;
        } else {
          joins.insert(across.begin(), across.end());
        }
      }
      if (traces) {
        trace.after = router.checkpoint();
        trace.costs_after = router.costs;
        trace.open_after = open_total(router);
      }
    }
    router.phase_deadline = router.deadline;
    if (traces) {
      trace.needed = needed;
      trace.around = around;
      trace.across = across_count;
      trace.undone = undone;
      traces->push_back(std::move(trace));
    }
    debug_line(router.clock(), S,
               "variant " + std::to_string(index) + " pours joined: round " + std::to_string(round) +
                   ", " + std::to_string(around) + " of " + std::to_string(needed) +
                   " islands around signals, " + std::to_string(undone ? 0 : across_count) +
                   " across them" + (undone ? " (undone: they cost more)" : "") + ", then " +
                   std::to_string(open_total(router)) + " left");
    if (joins.empty() || undone) break;
  }
  return {};
}

// Board item id → the island group that holds it (the first that does): pads by their
// reference, tracks and vias by their id.
std::map<std::string, std::uint64_t, std::less<>> item_groups(const BuiltBoard& board,
                                                              const Connectivity& connectivity) {
  std::map<std::string, std::uint64_t, std::less<>> out;
  for (std::size_t g = 0; g < connectivity.islands.size(); ++g) {
    const kv_board::CopperIsland& island = connectivity.islands[g];
    for (const std::size_t p : island.pads)
      if (p < board.pads.size()) out.try_emplace(board.pad_ref(p), g);
    for (const std::size_t t : island.tracks)
      if (t < board.tracks.size()) out.try_emplace(board.tracks[t].id, g);
    for (const std::size_t v : island.vias)
      if (v < board.vias.size()) out.try_emplace(board.vias[v].id, g);
  }
  return out;
}

// The routes made before the attempt (the rows') go in before the first pass, so that
// the pass grows each net's tree from them instead of routing those joins again. A seed
// counts only where it joins two different islands of a net the attempt routes; it is
// numbered by its net's counter and joins the two islands its ends lie on.
void enter_seeds(Router& router, const RouteContext& context) {
  if (context.seeds.empty()) return;
  const auto groups = item_groups(context.board, context.connectivity);
  for (const SeedRoute& seed : context.seeds) {
    const auto job =
        std::ranges::find_if(router.jobs, [&](const NetJob& j) { return j.net == seed.net; });
    if (job == router.jobs.end()) continue;
    const std::size_t j = static_cast<std::size_t>(job - router.jobs.begin());
    const auto position = [&](const std::string& id) -> std::optional<std::uint64_t> {
      const auto g = groups.find(id);
      if (g == groups.end()) return std::nullopt;
      const auto at = std::ranges::find(job->pad_groups, g->second);
      if (at == job->pad_groups.end()) return std::nullopt;
      return static_cast<std::uint64_t>(at - job->pad_groups.begin());
    };
    const auto a = position(seed.end_a);
    const auto b = position(seed.end_b);
    if (!a || !b || *a == *b) continue;
    Route route = seed.route;
    route.id = router.states[j].next_id++;
    route.island = *a;
    route.attach = Attach::to_island(*b);
    enter_route(router, j, std::move(route));
  }
}

}  // namespace

std::expected<RoutingOutcome, std::string> route_variant(const RouteContext& context,
                                                         std::uint64_t index, float greed,
                                                         bool power_last,
                                                         const ProgressSink& progress,
                                                         const std::atomic<bool>* cancel,
                                                         const VariantRun& run) {
  const RouteSwitches& switches = run.switches ? *run.switches : route_tuning();
  const Clock::time_point S = context.started;
  const auto T = context.options.time_limit;
  const VariantSchedule at = variant_schedule(S, T, switches.reserve);
  const PhaseDeadlines phases = phase_deadlines(at);
  const Clock::time_point end = S + T;

  const std::uint8_t mask = variant_layer_mask(context.board);
  // Pour nets whose zones lie only on outer layers are left to the pour-join rounds.
  std::vector<NetJob> plan = plan_routed_entries(context.plan);
  if (power_last) plan = power_last_order(std::move(plan));
  const SearchCosts costs = variant_costs(context.world.grid.layers, context.pitch, switches,
                                          index, greed, T);
  Router router = Router::make(context.board, context.connectivity, context.world, plan, costs,
                               mask, context.lanes, cancel, end);
  if (run.clock) router.clock = run.clock;
  enter_seeds(router, context);
  const auto now = [&] { return router.clock(); };
  const RouterProgress sink = [&](std::uint64_t round, std::uint64_t done, std::uint64_t total) {
    stage_progress(progress, round, done, total);
  };

  // Whether a phase may have been cut short: the clock at or past its deadline when it
  // ended (the clock only moves on, so before it no deadline came during the phase).
  bool cut = false;
  const auto past = [&](Clock::time_point deadline) { cut = cut || now() >= deadline; };
  router.phase_deadline = phases.first_pass;
  first_pass(router, sink);
  past(phases.first_pass);
  {
    const auto& s = router.scratch;
    debug_line(now(), S,
               "variant " + std::to_string(index) + " first pass: " +
                   std::to_string(open_of_nets(router)) + " left; " + std::to_string(s.searches) +
                   " searches (" + std::to_string(s.failed_searches) + " missed), " +
                   std::to_string(s.total_expansions) + " expanded (" +
                   std::to_string(s.failed_expansions) + " missing)");
  }
  const auto note = [&](std::uint64_t open) {
    if (run.phase_open) run.phase_open->push_back(open);
  };
  note(open_total(router));
  router.phase_deadline = end;
  route_hard_pass(router, phases.rounds, phases.settle, sink);
  past(phases.rounds);  // the rounds' deadline comes before the settle step's
  debug_line(now(), S,
             "variant " + std::to_string(index) + " settled: " + std::to_string(open_total(router)) +
                 " left, " + std::to_string(router.rounds) + " rounds");

  note(open_total(router));
  if (repair_pass(router, phases.repair, seconds_ns(in_seconds(T) * 0.04), sink)) cut = true;
  note(open_total(router));
  debug_line(now(), S,
             "variant " + std::to_string(index) + " repaired: " +
                 std::to_string(open_total(router)) + " left");

  if (context.options.tidy) {
    const std::uint64_t tidied = tidy_routes(router, phases.tidy);
    past(phases.tidy);
    debug_line(now(), S, "variant " + std::to_string(index) + " tidied " +
                             std::to_string(tidied) + " routes");
  }
  note(open_total(router));

  FillCache cache = context.fill_cache;
  if (auto joined = join_pour_rounds(context, router, cache, index, phases, progress, cancel, sink,
                                     run.pour_rounds);
      !joined) {
    return std::unexpected(joined.error());
  }
  if (!context.pour_nets.empty()) past(phases.early_pours);
  if (cancel && cancel->load(std::memory_order_relaxed)) cut = true;

  if (run.planes_shared) {
    const World& w = router.world;
    bool same = w.cells.shares_with(context.world.cells) &&
                w.via_marks.shares_with(context.world.via_marks) &&
                w.lanes.shares_with(context.world.lanes) &&
                w.blocks.size() == context.world.blocks.size();
    for (std::size_t b = 0; same && b < w.blocks.size(); ++b)
      for (int s = 0; s < 2; ++s)
        same = same && w.blocks[b].distance_planes[s].shares_with(
                           context.world.blocks[b].distance_planes[s]);
    *run.planes_shared = same;
  }

  // The final build.
  auto built = build_with_routes(context, router);
  if (!built) return std::unexpected(built.error());
  RoutingOutcome out;
  out.board = std::move(built->board);
  out.routes = std::move(built->routes);
  out.tracks = std::move(built->records.tracks);
  out.vias = std::move(built->records.vias);
  if (!out.board.zones.empty()) {
    auto fills = kv_board::fill_board(out.board, cache, nullptr);
    if (!fills) {
      if (const auto* text = std::get_if<std::string>(&fills.error())) return std::unexpected(*text);
      return std::unexpected(std::string("the zone fill was cancelled"));
    }
    out.fills = std::move(*fills);
  }
  out.connectivity = kv_board::board_connectivity(out.board, out.fills ? &*out.fills : nullptr);
  out.rounds = router.rounds;
  out.open = open_score(context, out.connectivity.nets);
  out.via_count = out.vias.size();
  const double length = track_length(out.tracks);
  out.length_um = length_in_um(length);
  out.cut_short = cut;
  note(out.open);

  if (route_debug()) {
    std::uint64_t on_pours = 0;
    for (std::uint64_t n : context.pour_nets) {
      if (n < out.connectivity.nets.size()) on_pours += out.connectivity.nets[n].unrouted;
    }
    for (std::size_t j = 0; j < router.jobs.size(); ++j) {
      const auto net = router.jobs[j].net;
      const std::uint64_t unrouted =
          net < out.connectivity.nets.size() ? out.connectivity.nets[net].unrouted : 0;
      if (unrouted == 0 || open_joins(router, j) != 0) continue;
      const auto& st = router.states[j];
      std::string line = "    " + router.jobs[j].name + " open " + std::to_string(unrouted) +
                         " but joined: root " +
                         (st.root ? "Some(" + std::to_string(*st.root) + ")" : std::string("None")) +
                         ", groups [";
      const auto groups = island_groups(router, j);
      for (std::size_t g = 0; g < groups.size(); ++g) {
        line += (g ? ", " : "") + std::to_string(groups[g]);
      }
      line += "]\n";
      for (const Route& r : st.routes) {
        line += "      route " + std::to_string(r.id) + " island " + std::to_string(r.island) +
                " attach " + attach_text(r.attach) + " vias " + std::to_string(r.vias.size()) +
                " wires " + std::to_string(r.wires.size()) + "\n";
      }
      std::cerr << line;
    }
    const auto& s = router.scratch;
    char mm[64];
    std::snprintf(mm, sizeof mm, "%.0f", length);
    debug_line(now(), S,
               "variant " + std::to_string(index) + " " + variant_text({greed, power_last}) + ": " +
                   std::to_string(out.open) + " left (" + std::to_string(on_pours) +
                   " on pour nets), " + std::to_string(out.via_count) + " vias, " + mm + " mm; " +
                   std::to_string(router.rounds) + " rounds, " + std::to_string(s.searches) +
                   " searches (" + std::to_string(s.failed_searches) + " missed, " +
                   std::to_string(s.cap_hits) + " capped), " + std::to_string(s.total_expansions) +
                   " expanded (" + std::to_string(s.failed_expansions) + " missing), " +
                   std::to_string(s.sharp_ends) + " sharp ends; seconds: search " +
                   two(in_seconds(s.total_time)) + ", grow " +
                   two(static_cast<double>(router.grow_time.seconds) + router.grow_time.nanos / 1e9) +
                   ", rip " +
                   two(static_cast<double>(router.rip_time.seconds) + router.rip_time.nanos / 1e9) +
                   ", insert " +
                   two(static_cast<double>(router.insert_time.seconds) +
                       router.insert_time.nanos / 1e9) +
                   ", conflicts " +
                   two(static_cast<double>(router.conflict_time.seconds) +
                       router.conflict_time.nanos / 1e9));
  }
  return out;
}

// ---- four at once ----

std::vector<VariantSlot> run_variants(const RouteContext& a, const RouteContext* b,
                                      const ProgressSink& progress,
                                      const std::atomic<bool>* cancel, const VariantRun& run) {
  std::vector<VariantSlot> slots(4, VariantSlot{false, std::unexpected(std::string())});
  const ProgressSink quiet = [](const RouteProgress&) {};
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < VARIANTS.size(); ++i) {
      const bool on_b = b != nullptr && (i == 1 || i == 2);
      threads.emplace_back([&, i, on_b] {
        const RouteContext& ctx = on_b ? *b : a;
        slots[i].context_b = on_b;
        slots[i].outcome = route_variant(ctx, i, VARIANTS[i].greed, VARIANTS[i].power_last,
                                         i == 0 ? progress : quiet, cancel, run);
      });
    }
  }
  return slots;
}

std::expected<ChosenOutcome, std::string> choose_outcome(std::vector<VariantSlot> slots,
                                                         Clock::time_point started) {
  if (slots.empty()) return std::unexpected(std::string("there are variants"));
  for (auto& s : slots) {
    if (!s.outcome) return std::unexpected(s.outcome.error());
  }
  std::size_t best = 0;
  const auto better = [](const VariantSlot& x, const VariantSlot& y) {
    const RoutingOutcome& p = *x.outcome;
    const RoutingOutcome& q = *y.outcome;
    if (p.open != q.open) return p.open < q.open;
    if (x.context_b != y.context_b) return !x.context_b;
    if (p.via_count != q.via_count) return p.via_count < q.via_count;
    return p.length_um < q.length_um;
  };
  for (std::size_t i = 1; i < slots.size(); ++i) {
    if (better(slots[i], slots[best])) best = i;
  }
  if (slots[best].context_b) {
    debug_line(route_now(), started, "the variants without the coupled pairs connect more");
  }
  return ChosenOutcome{std::move(*slots[best].outcome), slots[best].context_b};
}

}  // namespace kv_route

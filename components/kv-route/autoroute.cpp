#include "kv-route/autoroute.hpp"
#include "kv-route/autoroute_entry.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "kv-board/build.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-route/escape.hpp"
#include "kv-route/pair_lengths.hpp"
#include "kv-route/rows.hpp"
#include "kv-route/teardrop.hpp"

namespace kv_route {

using Clock = std::chrono::steady_clock;
using kv_board::DrcFinding;
using kv_board::DrcReport;

void route_debug_line(Clock::time_point started, std::string_view label) {
  if (!route_debug()) return;
  char head[48];
  std::snprintf(head, sizeof head, "%8.3f s  ",
                std::chrono::duration<double>(route_now() - started).count());
  std::cerr << (head + std::string(label) + "\n");
}

namespace {

// A whole check with the design's waivers, so that what the user waived is neither taken
// out nor counted against the run.
std::expected<DrcReport, std::string> full_check(const RouteContext& context,
                                                 const RoutingOutcome& outcome) {
  kv_board::DrcOptions options;
  options.waivers = context.input.waivers;
  auto report = kv_board::run_drc(outcome.board, outcome.fills ? &*outcome.fills : nullptr,
                                  outcome.connectivity, options);
  if (!report) return std::unexpected(kv_board::cancellable_error_fmt(report.error()));
  return std::move(*report);
}

std::uint64_t starved_count(std::span<const DrcFinding> findings) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(findings, [](const auto& f) { return f.rule == "starved-thermal"; }));
}

std::uint64_t unwaived_errors(std::span<const DrcFinding> findings) {
  return static_cast<std::uint64_t>(std::ranges::count_if(findings, [](const auto& f) {
    return f.severity == kv_board::Severity::error && !f.waived;
  }));
}

IdSet id_set_of(std::span<const kv_model::ResolvedTrack> input, std::span<const kv_model::Track> mine) {
  return track_ids_of_lists(input, mine);
}

}  // namespace

// ---- pour ties ----

std::expected<TieTrial, std::string> check_with_ties(const RouteContext& context,
                                                     const TieBaseline& baseline,
                                                     const RoutingOutcome& outcome,
                                                     std::span<const kv_model::Track> ties) {
  TieTrial trial;
  trial.outcome.tracks = outcome.tracks;
  append_tracks(trial.outcome.tracks, ties);
  trial.outcome.vias = outcome.vias;
  trial.outcome.routes = outcome.routes;
  trial.outcome.rounds = outcome.rounds;
  trial.outcome.open = outcome.open;
  trial.outcome.via_count = outcome.via_count;
  trial.outcome.length_um = outcome.length_um;
  if (auto done = refresh_outcome(context, trial.outcome); !done) return std::unexpected(done.error());
  auto report = full_check(context, trial.outcome);
  if (!report) return std::unexpected(report.error());
  trial.report = std::move(*report);
  std::string lines;
  const bool debug = route_debug();
  const std::string head = "    with " + std::to_string(ties.size()) + " ties: ";
  for (const auto& f : trial.report.findings) {
    if (f.severity == kv_board::Severity::info || baseline.ids.contains(f.id)) continue;
    trial.has_new = true;
    for (const auto& p : f.places) {
      if (!p.item.empty()) trial.named.insert(p.item);
    }
    if (debug) lines += head + std::string(f.rule) + " " + f.message + "\n";
  }
  if (debug) {
    const std::uint64_t was = baseline.report ? starved_count(baseline.report->findings) : 0;
    lines += head + "starved " + std::to_string(starved_count(trial.report.findings)) + " (was " +
             std::to_string(was) + ")\n";
    std::cerr << lines;
  }
  return trial;
}

bool ties_help(const RouteContext& context, std::span<const kv_board::NetStatus> trial_nets,
               std::span<const DrcFinding> trial_findings, std::span<const DrcFinding> current_findings,
               std::span<const kv_board::NetStatus> current_nets) {
  if (!(starved_count(current_findings) > starved_count(trial_findings))) return false;
  if (!(unwaived_errors(current_findings) >= unwaived_errors(trial_findings))) return false;
  return !(open_score(context, current_nets) < open_score(context, trial_nets));
}

// ---- clean-up ----

namespace {

std::expected<void, std::string> add_teardrops(const RouteContext& ctx, RoutingOutcome& out) {
  IdSource ids = id_source("at", id_set_of(ctx.input.tracks, out.tracks));
  auto drops = route_teardrops(out.board, out.tracks, out.vias, ids);
  if (drops.empty()) return {};
  route_debug_line(ctx.started, std::to_string(drops.size()) + " teardrops");
  append_tracks(out.tracks, drops);
  return refresh_outcome(ctx, out);
}

std::expected<void, std::string> remove_drc_named(const RouteContext& ctx, RoutingOutcome& out,
                                                  DrcReport& report) {
  for (int pass = 0; pass < 2; ++pass) {
    const IdSet ids = drc_named_ids(report.findings, out.tracks, out.vias);
    if (ids.empty()) break;
    if (route_debug()) {
      std::cerr << removal_listing(report.findings, ids, out);
      route_debug_line(ctx.started, "DRC took out " + debug_id_set(ids));
    }
    remove_tracks_by_id(out.tracks, ids);
    remove_vias_by_id(out.vias, ids);
    if (auto done = refresh_outcome(ctx, out); !done) return done;
    auto again = full_check(ctx, out);
    if (!again) return std::unexpected(again.error());
    report = std::move(*again);
  }
  return {};
}

std::expected<void, std::string> remove_dangling(const RouteContext& ctx, RoutingOutcome& out,
                                                 DrcReport& report) {
  for (int pass = 0; pass < 4; ++pass) {
    const IdSet d = end_named_ids(out.connectivity.dangling_ends, out.board.tracks, out.tracks);
    if (d.empty()) break;
    const IdSet v = end_named_ids_flagged(out.connectivity.dangling_ends, out.board.tracks, d);
    const std::uint64_t o0 = open_score(ctx, out.connectivity.nets);
    std::vector<std::string> removed;
    auto all = outcome_without_tracks(ctx, out, d);
    if (!all) return std::unexpected(all.error());
    if (open_score(ctx, all->connectivity.nets) <= o0) {
      out = std::move(*all);
      removed.assign(d.begin(), d.end());
    } else {
      std::vector<std::string> order(v.begin(), v.end());
      for (const auto& id : d) {
        if (!v.contains(id)) order.push_back(id);
      }
      if (order.size() > 8) order.resize(8);
      for (const auto& id : order) {
        auto one = outcome_without_tracks(ctx, out, single_id_set(id));
        if (!one) return std::unexpected(one.error());
        if (open_score(ctx, one->connectivity.nets) <= o0) {
          out = std::move(*one);
          removed.push_back(id);
        }
      }
    }
    if (removed.empty()) break;
    route_debug_line(ctx.started, "dangling, took out " + debug_id_list(removed));
    auto again = full_check(ctx, out);
    if (!again) return std::unexpected(again.error());
    report = std::move(*again);
  }
  return {};
}

std::vector<kv_model::Track> without_named(std::vector<kv_model::Track> ties, const IdSet& named,
                                           bool& dropped) {
  const std::size_t before = ties.size();
  std::erase_if(ties, [&](const auto& t) { return named.contains(t.id); });
  dropped = ties.size() != before;
  return ties;
}

std::expected<void, std::string> tie_rounds(const RouteContext& ctx, RoutingOutcome& out,
                                            DrcReport& report, const RouteSwitches& switches) {
  for (int round = 0; round < 2; ++round) {
    if (starved_count(report.findings) == 0 || !out.fills || !switches.ties) break;
    auto ties = tie_pours(out.board, *out.fills, ctx.rules.track_width);
    if (!ties) return std::unexpected(ties.error());
    keep_listed_wires(*ties, ctx.net_filter);
    if (ties->empty()) break;
    IdSource ids = id_source("at", id_set_of(ctx.input.tracks, out.tracks));
    std::vector<kv_model::Track> tracks = tie_tracks(*ties, out.board, ids);
    const DrcReport base_report = report;
    const TieBaseline baseline{finding_id_set(base_report.findings), &base_report};
    bool accepted = false;
    bool one_by_one = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto trial = check_with_ties(ctx, baseline, out, tracks);
      if (!trial) return std::unexpected(trial.error());
      if (!trial->has_new) {
        if (ties_help(ctx, trial->outcome.connectivity.nets, trial->report.findings,
                      report.findings, out.connectivity.nets)) {
          out = std::move(trial->outcome);
          report = std::move(trial->report);
          accepted = true;
          route_debug_line(ctx.started, std::to_string(tracks.size()) + " pour ties");
        }
        break;
      }
      bool dropped = false;
      tracks = without_named(std::move(tracks), trial->named, dropped);
      if (tracks.empty() || !dropped || attempt == 1) {
        one_by_one = true;
        break;
      }
    }
    if (one_by_one) {
      const DrcReport* judge = &base_report;
      DrcReport last;
      std::size_t tried = 0;
      for (const auto& tie : tracks) {
        if (tried++ == 8) break;
        auto trial = check_with_ties(ctx, baseline, out, std::span(&tie, 1));
        if (!trial) return std::unexpected(trial.error());
        if (trial->has_new) continue;
        if (!ties_help(ctx, trial->outcome.connectivity.nets, trial->report.findings,
                       judge->findings, out.connectivity.nets)) {
          continue;
        }
        out = std::move(trial->outcome);
        last = std::move(trial->report);
        judge = &last;
        accepted = true;
      }
      if (accepted) {
        report = std::move(last);
        route_debug_line(ctx.started, "pour ties, one at a time");
      }
    }
    if (!accepted) break;
  }
  return {};
}

}  // namespace

std::expected<DrcReport, std::string> clean_up(const RouteContext& context, RoutingOutcome& outcome,
                                               const RouteSwitches& switches) {
  if (context.options.teardrops == true) {
    if (auto done = add_teardrops(context, outcome); !done) return std::unexpected(done.error());
  }
  auto report = full_check(context, outcome);
  if (!report) return std::unexpected(report.error());
  route_debug_line(context.started, "checked");
  if (auto done = remove_drc_named(context, outcome, *report); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = remove_dangling(context, outcome, *report); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = tie_rounds(context, outcome, *report, switches); !done) {
    return std::unexpected(done.error());
  }
  return report;
}

// ---- result ----

namespace {

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

std::pair<double, double> mm_pair(Point p) {
  return {static_cast<double>(p.x) / 1'000'000.0, static_cast<double>(p.y) / 1'000'000.0};
}

// The router's note of where the net failed: the last of its routes with open
// connections, and there the first located one, else the first.
const OpenConnection* failure_note(std::span<const NetResult> routes, std::uint64_t net) {
  for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
    if (it->net != net || it->state.open.empty()) continue;
    for (const auto& o : it->state.open) {
      if (o.located) return &o;
    }
    return &it->state.open.front();
  }
  return nullptr;
}

}  // namespace

CoreResult core_result(const RouteContext& context, const RoutingOutcome& outcome,
                       const DrcReport& report, bool cancelled) {
  CoreResult out;
  RouteResult& result = out.result;
  RouteStats& stats = result.stats;
  const NameSet names = requested_net_set(context.options.nets);
  result.tracks = outcome.tracks;
  result.vias = outcome.vias;
  {
    auto tracks = kept_auto_tracks(context.input.tracks, names, context.options);
    append_tracks(tracks, outcome.tracks);
    auto vias = kept_auto_vias(context.input.vias, names, context.options);
    append_vias(vias, outcome.vias);
    result.change = auto_routes_change(change_net_list(names), std::move(tracks), std::move(vias));
  }
  stats.length = track_length(outcome.tracks);
  stats.vias = outcome.vias.size();
  stats.tracks = outcome.tracks.size();
  stats.bends = count_bends(outcome.tracks);
  stats.iterations = outcome.rounds;
  for (const auto& f : report.findings) {
    if (f.waived || f.rule == "unrouted") continue;
    if (f.severity == kv_board::Severity::error) ++stats.drc_errors;
    if (f.severity == kv_board::Severity::warning) ++stats.drc_warnings;
  }
  stats.grid = static_cast<double>(context.pitch) / 1'000'000.0;
  stats.cancelled = cancelled;

  const auto& nets = outcome.connectivity.nets;
  const auto& board = outcome.board;
  const auto name_of = [&](std::uint64_t n) {
    return n < board.nets.size() ? board.nets[n].name : std::string();
  };
  for (const TargetNet& t : context.target_nets) {
    const std::uint64_t now = t.net < nets.size() ? nets[t.net].unrouted : 0;
    const std::uint64_t most = std::max(now, t.unrouted);
    if (most == 0) continue;
    const std::string name = name_of(t.net);
    out.nets.push_back({name, net_segments(outcome.connectivity.ratsnest, t.net), most, now});
    ++stats.nets;
    stats.connections += most;
    stats.connections_routed += most - now;
    if (now == 0) {
      ++stats.routed;
      continue;
    }
    Failure f;
    f.net = name;
    f.unrouted = now;
    std::optional<Blockers> near;
    if (const OpenConnection* note = failure_note(outcome.routes, t.net)) {
      f.blocked_by = net_names_of(note->blockers, board);
      if (f.blocked_by.empty() && !t.pour) {
        near = describe_blockers(board, name, note->point);
        if (near) f.blocked_by = near->blocker_nets;
      }
      if (note->located && note->layer < context.world.layers.size()) {
        f.at = mm_pair(note->at);
        f.layer = std::string(kv_board::copper_layer_name(context.world.layers[note->layer]));
      } else {
        f.at = mm_pair(note->point);
      }
    }
    const std::string head = name + " has " + std::to_string(now) + " connection" + plural(now) + " left: ";
    if (near) {
      f.reason = head + "no room around its pads, crowded by " + near->near_text + ".";
    } else if (!f.blocked_by.empty()) {
      std::string list;
      for (std::size_t i = 0; i < f.blocked_by.size(); ++i) list += (i ? ", " : "") + f.blocked_by[i];
      f.reason = head + "the way is taken by " + list + ".";
    } else if (t.pour) {
      f.reason = head + "its pour doesn't reach them and no track or via fits.";
    } else {
      f.reason = head + "no room around its pads.";
    }
    stats.failed.push_back(std::move(f));
  }
  for (const BaselineNet& b : context.baseline_nets) {
    const std::uint64_t now = b.net < nets.size() ? nets[b.net].unrouted : 0;
    if (now <= b.unrouted) continue;
    const std::string name = name_of(b.net);
    out.nets.push_back({name, net_segments(outcome.connectivity.ratsnest, b.net), now, now});
    ++stats.nets;
    stats.connections += now;
    Failure f;
    f.net = name;
    f.unrouted = now;
    std::string cutter = "this run's tracks";
    if (const auto line = shortest_ratsnest_line(outcome.connectivity.ratsnest, b.net)) {
      const Point mid{(line->from_point.x + line->to_point.x) / 2,
                      (line->from_point.y + line->to_point.y) / 2};
      f.at = mm_pair(mid);
      if (const auto near = describe_blockers(board, name, mid)) {
        f.blocked_by = near->blocker_nets;
        requested_names_only(f.blocked_by, names);
      }
      if (!f.blocked_by.empty()) {
        cutter = "the tracks of ";
        for (std::size_t i = 0; i < f.blocked_by.size(); ++i) cutter += (i ? ", " : "") + f.blocked_by[i];
      }
    }
    f.reason = name + " has " + std::to_string(now) + " connection" + plural(now) + " left: " + cutter +
               " cut its pour; route " + name + " with them to join it again.";
    stats.failed.push_back(std::move(f));
  }
  // The pairs routed as pairs first, then every other planned pair under the name that
  // sorts first.
  const double target = static_cast<double>(pair_tolerance_nm(context.options.pair_tolerance)) /
                        1'000'000.0;
  std::set<std::pair<std::string, std::string>> listed;
  const auto add_pair = [&](const std::string& a, const std::string& b, bool coupled) {
    const PairMeasure m = measure_pair(board, outcome.tracks, a, b);
    PairStats p;
    p.nets = {a, b};
    p.lengths = {m.length_a, m.length_b};
    p.skew = std::abs(m.length_a - m.length_b);
    p.coupled = coupled;
    p.coupled_share = m.share;
    p.target = target;
    stats.pairs.push_back(std::move(p));
    listed.insert({a, b});
    listed.insert({b, a});
  };
  for (const PairRoute& r : context.pairs) add_pair(name_of(r.net_a), name_of(r.net_b), true);
  for (const NetJob& j : context.plan) {
    if (j.kind.tag != JobKind::Tag::Pair || j.kind.partner >= context.plan.size()) continue;
    const NetJob& partner = context.plan[j.kind.partner];
    if (partner.kind.tag != JobKind::Tag::Pair || !(j.name < partner.name) ||
        listed.contains({j.name, partner.name})) {
      continue;
    }
    add_pair(j.name, partner.name, false);
  }
  stats.time = std::chrono::duration<double>(route_now() - context.started).count();
  return out;
}

// ---- the pass ----

namespace {

std::string fill_error_text(const kv_board::FillError& e) {
  if (const auto* text = std::get_if<std::string>(&e)) return *text;
  return "the zone fill was cancelled";
}

// Fixed routes, one per net in order of first appearance: the thermal vias, and for a
// pour net the variants leave to pour joining (no inner plane) each escaped pad's lead
// and its via, so that the pad reaches its pour.
std::expected<std::vector<NetResult>, std::string> fixed_routes_of(
    const BuiltBoard& board, std::span<const NetJob> plan, const std::set<std::size_t>& pour_nets,
    std::span<const ThermalVia> thermal, const PadEscapes& lanes) {
  std::vector<NetResult> out;
  const auto route_of = [&](std::uint64_t net) -> Route& {
    for (auto& r : out) {
      if (r.net == net) return r.state.routes.front();
    }
    out.push_back(NetResult{net, NetState{}});
    out.back().state.routes.emplace_back();
    return out.back().state.routes.front();
  };
  for (const auto& v : thermal) route_of(v.net).vias.push_back({v.at, v.diameter, v.drill});
  for (const auto& [pad, escape] : lanes) {
    if (pad >= board.pads.size() || !board.pads[pad].net) {
      return std::unexpected(std::string("escaped pads have nets"));
    }
    const std::size_t net = *board.pads[pad].net;
    if (!escape.lead || !pour_nets.contains(net)) continue;
    const bool plane = std::ranges::any_of(plan, [&](const NetJob& j) { return j.net == net && j.pour; });
    if (plane) continue;
    const EscapeLead& lead = *escape.lead;
    Route& r = route_of(net);
    r.wires.push_back({lead.layer, lead.from, lead.to, lead.width});
    r.vias.push_back({lead.via, lead.via_diameter, lead.via_drill});
  }
  return out;
}

// The context's zones filled on its board (through its fill cache) and its connectivity
// worked out over them.
std::expected<void, std::string> fill_and_connect(RouteContext& ctx) {
  std::optional<std::vector<ZoneFill>> fills;
  if (!ctx.board.zones.empty()) {
    auto f = kv_board::fill_board(ctx.board, ctx.fill_cache, nullptr);
    if (!f) return std::unexpected(fill_error_text(f.error()));
    fills = std::move(*f);
  }
  ctx.connectivity = kv_board::board_connectivity(ctx.board, fills ? &*fills : nullptr);
  return {};
}

// The pairs before every other net: routed into context A's world and obstacles, their
// tracks built into A's board, connectivity and plan. The context as it was before them is
// kept as the second context only when a pair asks to be weighed against it.
std::expected<void, std::string> route_pairs_first(RouteContext& ctx, kv_board::Obstacles& obstacles,
                                                   const CachedDrawings& drawings,
                                                   const std::atomic<bool>* cancel,
                                                   std::optional<RouteContext>& without) {
  const bool members = std::ranges::any_of(
      ctx.plan, [](const NetJob& j) { return j.kind.tag == JobKind::Tag::Pair; });
  if (!members) return {};
  RouteContext before = ctx;
  std::vector<PairRoute> pairs =
      route_pairs(ctx.board, ctx.connectivity, ctx.world, obstacles, ctx.plan, &ctx.lanes,
                  pair_tolerance_nm(ctx.options.pair_tolerance), cancel);
  if (std::ranges::any_of(pairs, [](const PairRoute& p) { return p.compare_without; })) {
    without = std::move(before);
  }
  if (pairs.empty()) return {};
  route_debug_line(ctx.started, std::to_string(pairs.size()) + " pairs coupled");
  IdSource track_ids = id_source("at", layout_ids(ctx.input.tracks));
  IdSource via_ids = id_source("av", layout_ids(ctx.input.vias));
  std::vector<kv_model::Track> tracks;
  for (const PairRoute& p : pairs) {
    for (const auto& [net, half] : {std::pair{p.net_a, &p.a}, std::pair{p.net_b, &p.b}}) {
      const std::string name = net < ctx.board.nets.size() ? ctx.board.nets[net].name : std::string();
      RouteRecords records = write_routes(name, *half, ctx.world.layers, track_ids, via_ids);
      append_tracks(tracks, records.tracks);
    }
  }
  const BoardInput with_pairs = board_input_with_routes(ctx.input, tracks, {});
  auto board = kv_board::build_board(with_pairs, drawings);
  if (!board) return std::unexpected(board.error());
  ctx.board = std::move(*board);
  if (auto connected = fill_and_connect(ctx); !connected) return std::unexpected(connected.error());
  ctx.plan = plan_net_order(ctx.board, ctx.connectivity, ctx.net_filter, ctx.rules);
  ctx.pairs = std::move(pairs);
  return {};
}

// Each planned net with its connections at planning, then the pour nets the plan lacks
// with none, ascending by net.
std::vector<TargetNet> target_nets_of(std::span<const NetJob> plan, const std::set<std::size_t>& pours) {
  std::map<std::uint64_t, TargetNet> by_net;
  for (const NetSummary& s : plan_net_summary(plan)) by_net[s.net] = {s.net, s.connections, s.pour};
  for (std::size_t n : pours) by_net.try_emplace(n, TargetNet{n, 0, true});
  std::vector<TargetNet> out;
  for (auto& [n, t] : by_net) out.push_back(t);
  return out;
}

}  // namespace

std::expected<CoreResult, std::string> autoroute_core(const BoardInput& input,
                                                      const DrawingSource& drawings,
                                                      const RouteOptions& options,
                                                      const ProgressSink& progress,
                                                      const std::atomic<bool>* cancel) {
  const Clock::time_point started = route_now();
  if (progress) progress(RouteProgress{0, 0, 0, 0});
  const RouteSwitches& switches = route_tuning();
  const NameSet names = requested_net_set(options.nets);

  RouteContext ctx;
  ctx.started = started;
  ctx.options = options;
  ctx.input = input;
  drop_replaced_tracks(ctx.input.tracks, names, options);
  drop_replaced_vias(ctx.input.vias, names, options);

  CachedDrawings cached(drawings);
  auto board = kv_board::build_board(ctx.input, cached);
  if (!board) return std::unexpected(board.error());
  ctx.board = std::move(*board);
  // The world keeps net numbers in 16 bits: past this many nets they would alias "no
  // net" or one another and the router would short them silently.
  if (ctx.board.nets.size() > MAX_ROUTE_NETS) {
    return std::unexpected("This board has " + std::to_string(ctx.board.nets.size()) +
                           " nets; the autorouter can route at most 32766.");
  }

  if (auto connected = fill_and_connect(ctx); !connected) return std::unexpected(connected.error());

  const auto rules = process_rules(ctx.board.recommended);
  ctx.rules = {rules[0], rules[1]};
  ctx.net_filter = requested_nets_on_board(names, ctx.board);
  ctx.plan = plan_net_order(ctx.board, ctx.connectivity, ctx.net_filter, ctx.rules);

  const std::set<std::size_t> pours = pour_nets_to_route(ctx.board, names);
  ctx.pour_nets.insert(pours.begin(), pours.end());
  ctx.baseline_nets = pour_net_unrouted(other_pour_nets(ctx.board, names), ctx.connectivity);
  ctx.target_nets = target_nets_of(ctx.plan, pours);
  ctx.pitch = route_pitch(options.grid, ctx.board);
  const WorldSettings settings = route_world_settings(ctx.plan, rules[0], ctx.pitch);
  ctx.world = build_route_world(ctx.board, settings);
  if (switches.legend_room) {
    const std::vector<Rect> rooms = legend_rooms(ctx.board, ctx.input);
    for (const Rect& r : rooms) ctx.world.forbid_vias_near(r, settings.via_diameter / 2);
    if (!rooms.empty()) {
      route_debug_line(started, std::to_string(rooms.size()) + " pin legends' room kept clear of vias");
    }
  }

  auto obstacles = kv_board::board_obstacles(ctx.board, nullptr);
  if (!obstacles) return std::unexpected(obstacles.error());
  ctx.lanes = escape_lanes(ctx.board, ctx.world, *obstacles, ctx.plan);
  Coord largest_drill = 0;
  for (const NetJob& j : ctx.plan) largest_drill = std::max(largest_drill, j.via_drill);
  const auto thermal = place_thermal_vias(ctx.board, ctx.world, *obstacles, pours,
                                          ctx.plan.empty() ? 300'000 : largest_drill);
  escape_leads(ctx.board, ctx.world, *obstacles, ctx.plan, ctx.lanes);
  auto fixed = fixed_routes_of(ctx.board, ctx.plan, pours, thermal, ctx.lanes);
  if (!fixed) return std::unexpected(fixed.error());
  ctx.fixed = std::move(*fixed);
  route_debug_line(started, "world");

  std::optional<RouteContext> without_pairs;
  if (auto pairs = route_pairs_first(ctx, *obstacles, cached, cancel, without_pairs); !pairs) {
    return std::unexpected(pairs.error());
  }

  const auto seed_rows = [&](RouteContext& c) {
    if (!switches.rows) return;
    SearchCosts costs = variant_costs(c.world.grid.layers, c.pitch, switches, 0, 1.3f,
                                      options.time_limit);
    costs.overlap = 1.5f;
    costs.heuristic_weight = 1.3f;
    for (auto& row : route_rows(c.board, c.connectivity, c.world, c.plan, c.lanes, costs,
                                variant_layer_mask(c.board), cancel)) {
      c.seeds.push_back({row.net, c.board.pad_ref(row.pad_a), c.board.pad_ref(row.pad_b),
                         std::move(row.route)});
    }
  };
  seed_rows(ctx);
  if (without_pairs) seed_rows(*without_pairs);
  ctx.drawings = DrawingMap(cached.take());
  if (without_pairs) without_pairs->drawings = ctx.drawings;

  auto chosen = choose_outcome(
      run_variants(ctx, without_pairs ? &*without_pairs : nullptr, progress, cancel), started);
  if (!chosen) return std::unexpected(chosen.error());
  RoutingOutcome outcome = std::move(chosen->outcome);
  if (progress) progress(RouteProgress{outcome.rounds, 0, 1, 4});
  // Every later stage works on the context the chosen variant ran on.
  const RouteContext& on = chosen->context_b ? *without_pairs : ctx;

  auto report = clean_up(on, outcome, switches);
  if (!report) return std::unexpected(report.error());
  if (auto finished = finish_step(on, outcome, *report, progress, cancel); !finished) {
    return std::unexpected(finished.error());
  }
  const bool stopped = cancel && cancel->load(std::memory_order_relaxed);
  if (switches.lengthen && !stopped) {
    auto matched = match_pair_lengths(on, outcome, report->findings);
    if (!matched) return std::unexpected(matched.error());
    if (*matched) *report = std::move(**matched);
  }
  const bool cancelled = cancel && cancel->load(std::memory_order_relaxed);
  return core_result(on, outcome, *report, cancelled);
}

}  // namespace kv_route

// Driving a route session through a plan's waypoints, and routing one open connection by
// a ladder of plans: one layer, one via, out through a third layer and back.
#include <algorithm>
#include <cmath>

#include "kv-interactive/commit.hpp"
#include "kv-interactive/finish.hpp"
#include "kv-interactive/walk.hpp"

namespace kv_interactive {

namespace {

double mm_of(Coord v) {
  return std::round(static_cast<double>(v) / 1000.0) / 1000.0;
}

struct DeadlineScope {
  std::optional<FinishClock::time_point> saved;
  explicit DeadlineScope(FinishClock::time_point d) : saved(step_deadline) { step_deadline = d; }
  ~DeadlineScope() { step_deadline = saved; }
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;
};

}  // namespace

// ---- one waypoint ----

WaypointOutcome reach_waypoint(FinishClock::time_point step_deadline_at, bool must_complete,
                               Point waypoint, std::uint8_t allow_shove,
                               FinishClock::time_point overall_deadline, FinishSession& session,
                               bool last_unkept) {
  DeadlineScope scope(step_deadline_at);
  const double x = mm_of(waypoint.x);
  const double y = mm_of(waypoint.y);
  std::optional<WaypointBlocked> first;
  const auto accepted = [&](const SessionReply& r) {
    return r.valid && (r.completes || (!must_complete && r.reached));
  };
  for (SessionMode mode : {SessionMode::walkaround, SessionMode::shove}) {
    if (mode == SessionMode::shove &&
        !(allow_shove == 1 && FinishClock::now() < overall_deadline)) {
      break;
    }
    session.set_mode(mode);
    auto reply = session.move_to(x, y);
    if (!reply) return WaypointError{reply.error()};
    if (accepted(*reply)) return WaypointAccepted{*reply, mode == SessionMode::shove};
    if (!first) first = WaypointBlocked{session.blocking_tracks(), reply->reason};
    if (FinishClock::now() >= overall_deadline) break;
    if (last_unkept && mode == SessionMode::shove) {
      session.turn_posture();
      break;
    }
    SessionReply other = session.toggle_posture();
    if (accepted(other)) return WaypointAccepted{other, mode == SessionMode::shove};
  }
  session.set_mode(SessionMode::walkaround);
  return first.value_or(WaypointBlocked{});
}

// ---- the session cache ----

std::expected<FinishSession*, std::string> cached_session(PlanContext& context, Point at,
                                                          CopperCode layer) {
  const SessionKey key{at.x, at.y, layer};
  auto it = context.cache.find(key);
  if (it == context.cache.end()) {
    SessionStart start;
    start.at = at;
    start.layer = layer;
    start.width = context.width;
    auto started = (*context.sessions)(context.board, context.fills, start);
    if (!started) return std::unexpected(started.error());
    it = context.cache.emplace(key, std::move(*started)).first;
  }
  FinishSession& session = *it->second;
  while (session.undo_fix()) {
  }
  session.set_mode(SessionMode::walkaround);
  return &session;
}

// ---- plans ----

std::string plan_clause(std::span<const Waypoint> waypoints, bool shoved, std::uint64_t moved) {
  std::vector<std::string_view> names;
  std::size_t vias = 0;
  for (std::size_t i = 0; i < waypoints.size(); ++i) {
    const std::string_view name = kv_board::copper_layer_name(waypoints[i].layer);
    if (names.empty() || names.back() != name) names.push_back(name);
    if (i > 0 && waypoints[i].layer != waypoints[i - 1].layer) ++vias;
  }
  const auto joined = [&](std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += sep;
      out += names[i];
    }
    return out;
  };
  std::string clause;
  if (vias == 0) {
    clause = "on " + std::string(names.empty() ? std::string_view{} : names.front());
  } else if (vias == 1) {
    clause = "on " + joined(" and ") + ", through a via";
  } else {
    clause = "on " + joined(", ") + ", through " + std::to_string(vias) + " vias";
  }
  if (shoved && moved > 0) {
    clause += ", pushing " + count_phrase(moved, "item", "items") + " of other nets aside";
  }
  return clause;
}

namespace {

void tally_tracks(PlanContext& context, std::span<const std::size_t> tracks) {
  for (std::size_t t : tracks) {
    if (t < context.board->tracks.size()) ++context.tally[context.board->tracks[t].id];
  }
}

}  // namespace

PlanOutcome run_plan(PlanContext& context, std::span<const Waypoint> waypoints, Point start,
                     bool shove, const AcceptStep& accept) {
  const CopperCode first_layer = waypoints.front().layer;
  auto got = cached_session(context, start, first_layer);
  if (!got) return PlanError{got.error()};
  FinishSession& session = **got;
  bool shoved = false;
  bool joined = false;
  for (std::size_t i = 0; i < waypoints.size(); ++i) {
    const bool last = i + 1 == waypoints.size();
    auto outcome = reach_waypoint(context.deadline, last, waypoints[i].at, shove ? 1 : 0,
                                  context.deadline, session);
    if (auto* e = std::get_if<WaypointError>(&outcome)) return PlanError{e->message};
    if (auto* b = std::get_if<WaypointBlocked>(&outcome)) {
      tally_tracks(context, b->tracks);
      return PlanNotReached{b->reason};
    }
    const auto& ok = std::get<WaypointAccepted>(outcome);
    shoved = shoved || ok.by_shove;
    if (ok.reply.completes) {
      joined = true;
      break;
    }
    if (last) break;
    if (waypoints[i + 1].layer != waypoints[i].layer) {
      if (auto via = session.place_via(waypoints[i + 1].layer); !via) {
        return PlanNotReached{via.error()};
      }
    } else if (auto fixed = session.fix_route(); !fixed) {
      return PlanError{fixed.error()};
    }
  }
  if (!joined) return PlanNotReached{};
  auto node = context.cache.extract(SessionKey{start.x, start.y, first_layer});
  if (node.empty()) return PlanError{"the plan's session"};
  auto commit = node.mapped()->end_route();
  if (!commit) return PlanError{commit.error()};
  if (!commit->completes) return PlanNotReached{};
  std::string clause = plan_clause(waypoints, shoved, commit->moved);
  AcceptAnswer answer = accept(std::move(*commit));
  if (auto* f = std::get_if<AcceptFailed>(&answer)) return PlanError{f->message};
  if (auto* r = std::get_if<AcceptRejected>(&answer)) return PlanRejected{r->reason};
  return PlanRouted{std::move(clause)};
}

std::vector<Waypoint> end_targets(const EndInfo& end, CopperCode layer) {
  std::vector<Waypoint> out;
  if (end.escape && end.layers.size() == 1 && end.layers.front() == layer) {
    out.push_back({layer, *end.escape});
  }
  out.push_back({layer, end.at});
  return out;
}

std::expected<std::vector<Point>, std::string> reachable_via_sites(
    PlanContext& context, const EndInfo& from, CopperCode layer, std::span<const Point> sites,
    bool shove, const TryLimits& limits) {
  auto got = cached_session(context, from.at, layer);
  if (!got) return std::unexpected(got.error());
  FinishSession& session = **got;
  if (from.escape && from.layers.size() == 1 && from.layers.front() == layer) {
    auto head = reach_waypoint(context.deadline, false, *from.escape, shove ? 1 : 0,
                               context.deadline, session);
    if (auto* e = std::get_if<WaypointError>(&head)) return std::unexpected(e->message);
    if (auto* b = std::get_if<WaypointBlocked>(&head)) {
      tally_tracks(context, b->tracks);
      return std::vector<Point>{};
    }
    if (auto fixed = session.fix_route(); !fixed) return std::unexpected(fixed.error());
  }
  std::vector<Point> found;
  for (const Point& site : sites) {
    if (found.size() >= 8) break;
    if (remaining_time(limits, FinishClock::now()).count() == 0) break;
    // A site is kept only when a via fits where the move ends, and a move that reaches ends
    // where the session says: where none fits, a reached reply of the last try changes
    // nothing but the posture.
    const std::optional<Point> end = session.reach_end(mm_of(site.x), mm_of(site.y));
    const bool unkept = end && session.via_room(*end, 1) != 0;
    auto moved = reach_waypoint(context.deadline, false, site, shove ? 1 : 0, context.deadline,
                                session, unkept);
    if (auto* e = std::get_if<WaypointError>(&moved)) return std::unexpected(e->message);
    if (std::holds_alternative<WaypointBlocked>(moved)) continue;
    if (auto end = session.last_point(); end && session.via_room(*end, 1) == 0) {
      found.push_back(site);
    }
  }
  return found;
}

// ---- one connection ----

namespace {

struct Ladder {
  FinishContext& context;
  const BoardInput& input;
  const BoardState& state;
  const TryLimits& limits;
  PlanContext plan;
  std::set<std::vector<Waypoint>> tried;
  std::optional<std::string> rejection;
  std::optional<std::string> no_fit;
  std::optional<CheckAccepted> accepted;

  // Set when the ladder stops: its answer.
  std::optional<ConnectionRoute> answer;
  std::optional<std::string> routed_summary;

  void unrouted_time_out() {
    answer = RouteUnrouted{time_out_sentence(rejection, no_fit), blocker_ids(plan.tally)};
  }

  // True when the ladder should stop.
  bool attempt(const std::vector<Waypoint>& waypoints, Point from) {
    if (!tried.insert(waypoints).second) return false;
    const AcceptStep step = [&](SessionCommit commit) -> AcceptAnswer {
      RouteCheck check = check_route_changes(commit.changes, input, state, 1, context, limits,
                                             context.refresh_time);
      if (auto* f = std::get_if<CheckFailed>(&check)) return AcceptFailed{f->error};
      if (auto* r = std::get_if<CheckRejected>(&check)) return AcceptRejected{r->reason};
      accepted = std::move(std::get<CheckAccepted>(check));
      return std::monostate{};
    };
    PlanOutcome outcome = run_plan(plan, waypoints, from, context.request.shove, step);
    if (auto* r = std::get_if<PlanRouted>(&outcome)) {
      routed_summary = std::move(r->summary);
      return true;
    }
    if (auto* e = std::get_if<PlanError>(&outcome)) {
      answer = RouteError{e->message};
      return true;
    }
    if (auto* r = std::get_if<PlanRejected>(&outcome)) {
      if (!rejection) rejection = r->reason;
    } else if (auto* n = std::get_if<PlanNotReached>(&outcome); n && n->reason && !no_fit) {
      no_fit = n->reason;
    }
    if (remaining_time(limits, FinishClock::now()).count() == 0) {
      unrouted_time_out();
      return true;
    }
    return false;
  }
};

std::vector<Waypoint> head_of(const EndInfo& from, CopperCode layer) {
  if (from.escape && from.layers.size() == 1 && from.layers.front() == layer) {
    return {{layer, *from.escape}};
  }
  return {};
}

bool has_layer(const EndInfo& end, CopperCode layer) {
  return std::ranges::find(end.layers, layer) != end.layers.end();
}

}  // namespace

ConnectionRoute route_connection(FinishContext& context, const BoardInput& input,
                                 const BoardState& state, const RatsnestLine& line,
                                 const TryLimits& limits) {
  const std::optional<std::string> pair_note = std::exchange(context.pair_note, std::nullopt);
  const BuiltBoard& board = *state.board;
  const ConnectionKey own = connection_key(board, line);
  std::vector<EscapePath> paths;
  for (const RatsnestLine& other : state.connectivity.ratsnest) {
    if (connection_key(board, other) == own) continue;
    for (const auto& [end, at] :
         {std::pair{other.from, other.from_point}, std::pair{other.to, other.to_point}}) {
      if (at == line.from_point || at == line.to_point) continue;
      if (end.kind != kv_board::AnchorKind::Pad) continue;
      if (auto escape = escape_point(board, end, 800'000)) {
        const Rect b = board.pads.at(end.index).bounds();
        paths.push_back({at, *escape, std::min(b.width(), b.height()) / 2});
      }
    }
  }
  const kv_board::BoardNetClass& cls = board.classes.at(board.nets.at(line.net).net_class);
  const Coord clearance = std::max(board.recommended.clearance, cls.clearance.value_or(0));
  const Coord escape = clearance + cls.width;
  const EndInfo ends[2] = {end_info(board, line.from, line.from_point, line.to_point, escape),
                           end_info(board, line.to, line.to_point, line.from_point, escape)};

  Ladder ladder{context, input, state, limits, {}, {}, {}, {}, {}, {}, {}};
  ladder.plan.fills = state.fill_list();
  ladder.plan.width = route_width(board, line);
  ladder.plan.board = state.board;
  ladder.plan.deadline = limits.deadline;
  SessionStarter fallback = default_session_starter();
  ladder.plan.sessions = context.sessions ? &context.sessions : &fallback;

  std::map<std::tuple<int, CopperCode, bool>, std::vector<Point>> memo;
  const auto sites_for = [&](int e, CopperCode layer,
                             bool joint) -> std::expected<const std::vector<Point>*, std::string> {
    const auto key = std::tuple{e, layer, joint};
    if (auto it = memo.find(key); it != memo.end()) return &it->second;
    const EndInfo& from = ends[e];
    const EndInfo& to = ends[1 - e];
    std::vector<Point> candidates = via_sites(board, from, cls.via_diameter, clearance, paths);
    if (joint) {
      auto more = via_sites(board, to, cls.via_diameter, clearance, paths);
      candidates.insert(candidates.end(), more.begin(), more.end());
      via_site_order(candidates, {paths, cls.via_diameter, clearance, from.at, to.at});
    }
    auto reached =
        reachable_via_sites(ladder.plan, from, layer, candidates, context.request.shove, limits);
    if (!reached) return std::unexpected(reached.error());
    return &memo.emplace(key, std::move(*reached)).first->second;
  };
  const auto concat = [](std::vector<Waypoint> a, const std::vector<Waypoint>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  const auto ladder_run = [&]() -> bool {
    for (int e = 0; e < 2; ++e) {
      const EndInfo& from = ends[e];
      const EndInfo& to = ends[1 - e];
      for (CopperCode l : from.layers) {
        if (!has_layer(to, l)) continue;
        if (ladder.attempt(concat(head_of(from, l), end_targets(to, l)), from.at)) return true;
        if (ladder.attempt({{l, to.at}}, from.at)) return true;
      }
    }
    if (context.request.vias == 0) return false;
    for (int e = 0; e < 2; ++e) {
      const EndInfo& from = ends[e];
      const EndInfo& to = ends[1 - e];
      for (CopperCode l1 : from.layers) {
        for (CopperCode l2 : to.layers) {
          if (l2 == l1) continue;
          auto sites = sites_for(e, l1, true);
          if (!sites) {
            ladder.answer = RouteError{sites.error()};
            return true;
          }
          for (const Point& p : **sites) {
            auto w = head_of(from, l1);
            w.push_back({l1, p});
            if (ladder.attempt(concat(std::move(w), end_targets(to, l2)), from.at)) return true;
          }
        }
      }
    }
    if (context.request.vias == 1) return false;
    for (int e = 0; e < 2; ++e) {
      const EndInfo& from = ends[e];
      const EndInfo& to = ends[1 - e];
      for (CopperCode l1 : from.layers) {
        for (CopperCode l2 : to.layers) {
          for (CopperCode m : board.copper_layers) {
            if (m == l1 || m == l2) continue;
            auto s1 = sites_for(e, l1, false);
            if (!s1) {
              ladder.answer = RouteError{s1.error()};
              return true;
            }
            if ((*s1)->empty()) continue;
            auto s2 = sites_for(1 - e, l2, false);
            if (!s2) {
              ladder.answer = RouteError{s2.error()};
              return true;
            }
            auto pairs = via_site_pairs(**s1, **s2, cls.via_diameter);
            via_pair_order(pairs, {paths, cls.via_diameter, clearance, from.at, to.at});
            for (std::size_t k = 0; k < pairs.size() && k < 24; ++k) {
              auto w = head_of(from, l1);
              w.push_back({l1, pairs[k].first});
              w.push_back({m, pairs[k].second});
              if (ladder.attempt(concat(std::move(w), end_targets(to, l2)), from.at)) return true;
            }
          }
        }
      }
    }
    return false;
  };

  ladder_run();
  if (ladder.answer) return std::move(*ladder.answer);
  if (ladder.routed_summary && ladder.accepted) {
    std::string summary = std::move(*ladder.routed_summary);
    append_pour_via_notes(summary, ladder.accepted->stitched);
    if (cls.pair) {
      if (pair_note) {
        summary +=
            ", as a single track at the pair's width (it's half of a differential pair; "
            "coupled with its partner: " +
            without_full_stops(*pair_note) + ")";
      } else {
        summary +=
            ", as a single track at the pair's width (it's half of a differential pair; "
            "the Route tool's Pair routes the two coupled)";
      }
    }
    return RouteRouted{std::move(ladder.accepted->input), std::move(ladder.accepted->state),
                       std::move(summary)};
  }
  std::string reason;
  if (ladder.rejection) {
    reason = "Routes were found, but " + *ladder.rejection;
  } else if (ladder.no_fit) {
    reason = "No route fits: " + without_full_stops(*ladder.no_fit);
  } else {
    reason = "No route fits on any layer, even through vias";
  }
  return RouteUnrouted{without_full_stops(std::move(reason)) + ".", blocker_ids(ladder.plan.tally)};
}

}  // namespace kv_interactive

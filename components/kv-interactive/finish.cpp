// The finishing run: pick the shortest untried open connection, route it, adopt what the
// check accepts, and at the end answer the layout change against the caller's input.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-board/layout_values.hpp"
#include "kv-interactive/commit.hpp"
#include "kv-interactive/finish.hpp"
#include "kv-interactive/world.hpp"

namespace kv_interactive {

using namespace std::chrono;

namespace {

template <class Record>
std::map<std::string_view, const Record*> by_id(std::span<const Record> records) {
  std::map<std::string_view, const Record*> out;
  for (const Record& r : records) out[r.id] = &r;
  return out;
}

template <class Record, class Write>
kv_json::Array written(std::span<const Record> caller, std::span<const Record> final_list,
                       bool auto_routed, std::uint64_t& added, std::uint64_t& moved, Write write) {
  const auto index = by_id(caller);
  kv_json::Array out;
  for (const Record& r : final_list) {
    auto it = index.find(r.id);
    if (it == index.end()) {
      Record copy = r;
      copy.auto_routed = auto_routed;
      out.push_back(write(copy));
      ++added;
    } else if (!(*it->second == r)) {
      out.push_back(write(r));
      ++moved;
    }
  }
  return out;
}

kv_json::Array id_texts(const std::vector<std::string>& ids) {
  kv_json::Array out;
  for (const std::string& id : ids) out.emplace_back(id);
  return out;
}

}  // namespace

kv_json::Value layout_changes(const BoardInput& input, const BoardInput& final_input,
                              bool auto_routed, FinishResult& counts) {
  kv_json::Array tracks = written(
      std::span(input.tracks), std::span(final_input.tracks), auto_routed, counts.added_tracks,
      counts.moved, [](const kv_model::ResolvedTrack& t) { return kv_board::track_value(t); });
  kv_json::Array vias =
      written(std::span(input.vias), std::span(final_input.vias), auto_routed, counts.added_vias,
              counts.moved, [](const kv_model::ResolvedVia& v) { return kv_board::via_value(v); });
  const auto gone_tracks =
      ids_not_in(std::span(input.tracks), layout_item_ids(std::span(final_input.tracks)));
  const auto gone_vias =
      ids_not_in(std::span(input.vias), layout_item_ids(std::span(final_input.vias)));
  counts.removed = gone_tracks.size() + gone_vias.size();
  kv_json::Object layout;
  if (!tracks.empty()) layout.insert("tracks", kv_json::Value(std::move(tracks)));
  if (!vias.empty()) layout.insert("vias", kv_json::Value(std::move(vias)));
  if (!gone_tracks.empty()) layout.insert("removeTracks", kv_json::Value(id_texts(gone_tracks)));
  if (!gone_vias.empty()) layout.insert("removeVias", kv_json::Value(id_texts(gone_vias)));
  kv_json::Object change;
  change.insert("layout", kv_json::Value(std::move(layout)));
  return kv_json::Value(std::move(change));
}

std::string finish_summary(const FinishResult& r) {
  const std::uint64_t f = r.finished.size();
  const std::uint64_t o = r.left_open.size();
  const std::uint64_t total = f + o;
  if (total == 0) return "Nothing was left to connect.";
  std::string s =
      "Finished " + std::to_string(f) + " of " + count_phrase(total, "connection", "connections");
  if (f > 0) {
    s += " with " + count_phrase(r.added_tracks, "track", "tracks") + ", " +
         count_phrase(r.added_vias, "via", "vias");
    if (r.moved > 0)
      s += " and " + count_phrase(r.moved, "item", "items") + " of other nets moved aside";
    if (!r.rerouted.empty()) {
      s += ", taking up " + count_phrase(r.rerouted.size(), "connection", "connections") +
           " of other nets to make room and routing " + (r.rerouted.size() == 1 ? "it" : "them") +
           " again";
    }
  }
  s += ".";
  if (o > 0) {
    const ConnectionReport& first = r.left_open.front();
    s += " Left open: `" + first.net + "` from " + first.from + " to " + first.to + " (" +
         without_full_stops(first.note) + ")";
    if (o > 1) s += ", and " + std::to_string(o - 1) + " more";
    s += ".";
  }
  return s;
}

namespace {

double point_distance(Point a, Point b) {
  const I128 dx = kv_geom::sat_sub(b.x, a.x);
  const I128 dy = kv_geom::sat_sub(b.y, a.y);
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

// p near a and q near b, on one side of the line a–b and each at least half its distance
// from the end it matched away from the line.
bool partner_ends(Point a, Point b, Point p, Point q) {
  constexpr double NEAR = 3'000'000.0;
  if (point_distance(p, a) > NEAR || point_distance(q, b) > NEAR) return false;
  const double dx = static_cast<double>(kv_geom::sat_sub(b.x, a.x));
  const double dy = static_cast<double>(kv_geom::sat_sub(b.y, a.y));
  const double len = std::hypot(dx, dy);
  if (!(len > 0)) return false;
  const auto offset = [&](Point from, Point x) {
    return (dx * static_cast<double>(kv_geom::sat_sub(x.y, from.y)) -
            dy * static_cast<double>(kv_geom::sat_sub(x.x, from.x))) /
           len;
  };
  const double op = offset(a, p);
  const double oq = offset(b, q);
  return op * oq > 0 && std::abs(op) >= point_distance(p, a) / 2 &&
         std::abs(oq) >= point_distance(q, b) / 2;
}

std::optional<RatsnestLine> partner_line(const BoardState& state, const RatsnestLine& line,
                                         std::size_t partner) {
  for (const RatsnestLine& other : state.connectivity.ratsnest) {
    if (other.net != partner) continue;
    const Point a = line.from_point, b = line.to_point;
    if (partner_ends(a, b, other.from_point, other.to_point) ||
        partner_ends(a, b, other.to_point, other.from_point)) {
      return other;
    }
  }
  return std::nullopt;
}

Coord offset_of(Coord d, double fraction) {
  const double v = std::round(static_cast<double>(d) * fraction);
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<Coord>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(v);
}

Point along(Point s, Point t, double fraction) {
  return {kv_geom::sat_add(s.x, offset_of(kv_geom::sat_sub(t.x, s.x), fraction)),
          kv_geom::sat_add(s.y, offset_of(kv_geom::sat_sub(t.y, s.y), fraction))};
}

std::string pair_description(std::span<const Waypoint> plan, bool shoved, std::uint64_t moved) {
  std::vector<std::string_view> names;
  std::size_t changes = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::string_view name = kv_board::copper_layer_name(plan[i].layer);
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
    if (i > 0 && plan[i].layer != plan[i - 1].layer) ++changes;
  }
  std::string layers;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) layers += " and ";
    layers += names[i];
  }
  std::string out = "on ";
  if (changes == 0) {
    out += names.empty() ? std::string_view{} : names.front();
  } else if (changes == 1) {
    out += layers + ", through a pair of vias";
  } else {
    out += layers + ", through " + std::to_string(changes) + " pairs of vias";
  }
  if (shoved && moved > 0)
    out += ", pushing " + count_phrase(moved, "item", "items") + " of other nets aside";
  return out;
}

}  // namespace

PairAttempt try_pair_route(FinishContext& context, const BoardInput& input, const BoardState& state,
                           const RatsnestLine& line, const RatsnestLine& partner,
                           const TryLimits& limits) {
  const BuiltBoard& board = *state.board;
  const std::string label =
      "`" + board.nets.at(line.net).name + "`/`" + board.nets.at(partner.net).name + "`";
  const EndInfo ends[2] = {end_info(board, line.from, line.from_point, line.to_point, 0),
                           end_info(board, line.to, line.to_point, line.from_point, 0)};
  const std::vector<CopperCode> outer = outer_copper_layers(board.copper_layers);
  std::optional<std::string> refused;
  std::optional<std::string> no_route;
  const SessionStarter fallback = default_session_starter();
  const SessionStarter& sessions = context.sessions ? context.sessions : fallback;

  for (int e = 0; e < 2; ++e) {
    const EndInfo& from = ends[e];
    const EndInfo& to = ends[1 - e];
    for (CopperCode l : from.layers) {
      if (std::ranges::find(to.layers, l) == to.layers.end()) continue;
      const Point s = from.at, t = to.at;
      std::vector<std::vector<Waypoint>> plans{{{l, t}}};
      if (context.request.vias >= 2) {
        for (CopperCode m : outer) {
          if (m == l) continue;
          plans.push_back({{l, along(s, t, 1.0 / 3)}, {m, along(s, t, 2.0 / 3)}, {l, t}});
          plans.push_back({{l, along(s, t, 0.25)}, {m, along(s, t, 0.75)}, {l, t}});
        }
      }
      std::unique_ptr<FinishSession> session;
      for (const auto& plan : plans) {
        if (remaining_time(limits, FinishClock::now()).count() == 0) {
          return PairNote{time_out_sentence(refused, no_route)};
        }
        if (!session) {
          SessionStart start;
          start.at = s;
          start.layer = l;
          start.pair = true;
          auto started = sessions(state.board, state.fill_list(), start);
          if (!started) {
            if (!no_route) no_route = started.error();
            break;
          }
          session = std::move(*started);
        }
        while (session->undo_fix()) {
        }
        session->set_mode(SessionMode::walkaround);
        bool shoved = false;
        bool joined = false;
        bool failed = false;
        for (std::size_t i = 0; i < plan.size() && !failed; ++i) {
          const bool last = i + 1 == plan.size();
          auto moved = reach_waypoint(limits.deadline, last, plan[i].at,
                                      context.request.shove ? 1 : 0, limits.deadline, *session);
          if (auto* err = std::get_if<WaypointError>(&moved)) return PairError{err->message};
          if (auto* blocked = std::get_if<WaypointBlocked>(&moved)) {
            if (blocked->reason && !no_route) no_route = blocked->reason;
            failed = true;
            break;
          }
          const auto& ok = std::get<WaypointAccepted>(moved);
          shoved = shoved || ok.by_shove;
          if (ok.reply.completes) {
            joined = true;
            break;
          }
          if (last) break;
          if (plan[i + 1].layer != plan[i].layer) {
            if (auto via = session->place_via(plan[i + 1].layer); !via) {
              if (!no_route) no_route = via.error();
              failed = true;
            }
          } else if (auto fixed = session->fix_route(); !fixed) {
            return PairError{fixed.error()};
          }
        }
        if (failed || !joined) continue;
        auto commit = std::exchange(session, nullptr)->end_route();
        if (!commit) return PairError{commit.error()};
        if (!commit->completes) continue;
        const std::string note =
            "as the pair " + label + " " + pair_description(plan, shoved, commit->moved);
        RouteCheck check = check_route_changes(commit->changes, input, state, 2, context, limits,
                                               context.refresh_time);
        if (auto* f = std::get_if<CheckFailed>(&check)) return PairError{f->error};
        if (auto* r = std::get_if<CheckRejected>(&check)) {
          if (!refused) refused = r->reason;
          continue;
        }
        auto& accepted = std::get<CheckAccepted>(check);
        PairRouted routed{std::move(accepted.input), std::move(accepted.state), note};
        append_pour_via_notes(routed.note, accepted.stitched);
        return routed;
      }
    }
  }
  if (refused) return PairNote{"routes were found, but " + *refused + "."};
  if (no_route) return PairNote{"no route fits: " + without_full_stops(*no_route) + "."};
  return PairNote{"no route fits."};
}

std::expected<FinishResult, std::string> finish_connections(const BoardInput& input,
                                                            const DrawingSource& drawings,
                                                            const FinishRequest& request,
                                                            const std::atomic<bool>& cancel,
                                                            SessionStarter sessions) {
  const auto start = FinishClock::now();
  const double budget =
      std::isnan(request.seconds) ? 0.0 : std::clamp(request.seconds, 0.0, 3600.0);
  const auto deadline = start + duration_cast<FinishClock::duration>(duration<double>(budget));
  const auto elapsed = [&] { return duration<double>(FinishClock::now() - start).count(); };
  const auto cancelled = [&] { return cancel.load(std::memory_order_relaxed); };

  FinishResult result;
  if (FinishClock::now() >= deadline || cancelled()) {
    result.summary =
        cancelled() ? "It was stopped before it started." : "There was no time to try anything.";
    kv_json::Object change;
    change.insert("layout", kv_json::Value(kv_json::Object{}));
    result.changes = kv_json::Value(std::move(change));
    result.seconds = elapsed();
    return result;
  }

  kv_board::FillCache cache;
  FinishContext context;
  context.drawings = &drawings;
  context.request = request;
  context.cache = &cache;
  context.sessions = sessions ? std::move(sessions) : default_session_starter();

  BoardInput current = input;
  auto first = refresh_board(current, drawings, cache, nullptr);
  if (!first) return std::unexpected(first.error());
  BoardState state = std::move(*first);
  context.refresh_time = duration_cast<nanoseconds>(FinishClock::now() - start);
  const KeySet initial = open_connection_keys(state.connectivity.ratsnest, *state.board);
  KeySet tried;
  const TextSet wanted(request.nets.begin(), request.nets.end());

  const auto file = [&](ConnectionReport report, const ConnectionKey& key) {
    (initial.contains(key) ? result.finished : result.rerouted).push_back(std::move(report));
  };

  while (true) {
    const BuiltBoard& board = *state.board;
    std::optional<RatsnestLine> pick;
    double best = 0;
    for (const RatsnestLine& line : state.connectivity.ratsnest) {
      if (!wanted.empty() && !wanted.contains(board.nets.at(line.net).name)) continue;
      if (!not_yet_tried(tried, board, line)) continue;
      const double length = line_length(line);
      if (!pick || std::strong_order(length, best) < 0) {
        pick = line;
        best = length;
      }
    }
    if (!pick) break;
    const ConnectionKey key = connection_key(board, *pick);
    tried.insert(key);
    ConnectionReport report = connection_report(board, *pick);

    const auto now = FinishClock::now();
    if (now >= deadline || cancelled() ||
        duration_cast<nanoseconds>(deadline - now) < context.refresh_time) {
      report.note = cancelled() ? "It was stopped before this one was tried."
                                : "There was no time left to try it.";
      result.left_open.push_back(std::move(report));
      continue;
    }
    TryLimits limits = try_limits(&cancel, deadline, budget, now);

    const kv_board::BoardNetClass& cls = board.classes.at(board.nets.at(pick->net).net_class);
    const auto partner_net = cls.pair ? board.pair_partner(pick->net) : std::nullopt;
    if (partner_net && line_length(*pick) >= 1.0) {
      const auto partner = partner_line(state, *pick, *partner_net);
      if (partner && (wanted.empty() || wanted.contains(board.nets.at(*partner_net).name)) &&
          not_yet_tried(tried, board, *partner)) {
        PairAttempt paired = try_pair_route(context, current, state, *pick, *partner, limits);
        if (auto* e = std::get_if<PairError>(&paired)) return std::unexpected(e->message);
        if (auto* r = std::get_if<PairRouted>(&paired)) {
          const ConnectionKey partner_key = connection_key(board, *partner);
          tried.insert(partner_key);
          ConnectionReport other = connection_report(board, *partner);
          report.note = r->note;
          other.note = r->note;
          file(std::move(report), key);
          file(std::move(other), partner_key);
          current = std::move(r->input);
          state = std::move(r->state);
          continue;
        }
        context.pair_note = std::get<PairNote>(paired).note;
      }
    }
    ConnectionRoute routed = route_connection(context, current, state, *pick, limits);
    if (auto* e = std::get_if<RouteError>(&routed)) return std::unexpected(e->message);
    if (auto* r = std::get_if<RouteRouted>(&routed)) {
      report.note = r->summary;
      file(std::move(report), key);
      current = std::move(r->input);
      state = std::move(r->state);
      continue;
    }
    auto& unrouted = std::get<RouteUnrouted>(routed);
    report.note = unrouted.reason;
    if (request.take_up) {
      const TryLimits fresh = try_limits(&cancel, deadline, budget, FinishClock::now());
      TakeUpResult taken =
          take_up_blockers(context, current, state, *pick, unrouted.blockers, fresh, false, {});
      if (auto* e = std::get_if<TakeUpError>(&taken)) return std::unexpected(e->message);
      if (auto* r = std::get_if<TakeUpRouted>(&taken)) {
        for (RoutedConnection& c : r->routed) {
          tried.insert(c.key);
          c.report.note = std::move(c.summary);
          file(std::move(c.report), c.key);
        }
        current = std::move(r->input);
        state = std::move(r->state);
        continue;
      }
      const std::string& why = std::get<TakeUpUnrouted>(taken).reason;
      if (!why.empty())
        report.note = without_full_stops(unrouted.reason) + ". Rip-up: " + why + ".";
    }
    result.left_open.push_back(std::move(report));
  }

  result.changes = layout_changes(input, current, request.auto_routed, result);
  result.summary = finish_summary(result);
  result.seconds = elapsed();
  return result;
}

}  // namespace kv_interactive

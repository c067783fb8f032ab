// Making room for a connection nothing else routes: the router's own tracks of other nets
// in its way are taken up (with the pieces that leaves dangling), the connection is routed,
// and what the take-up opened is routed again. Kept only when fewer connections stay open
// and no new finding comes.
#include <algorithm>
#include <cmath>

#include "kv-interactive/finish.hpp"

namespace kv_interactive {

using namespace std::chrono;

std::string track_list_phrase(std::span<const std::string> ids) {
  std::string out = "track ";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + ids[i] + "`";
  }
  return out;
}

bool is_router_track_of_nets(const kv_board::BoardTrack& track, const BuiltBoard& board,
                             const TextSet& nets) {
  return track.auto_routed && !track.locked && nets.contains(board.nets.at(track.net).name);
}

namespace {

bool is_dangling_router_via(const BuiltBoard& board, const Connectivity& c, std::size_t via,
                            const TextSet& nets) {
  const kv_board::BoardVia& v = board.vias.at(via);
  const std::uint8_t joined = via < c.via_layers_joined.size() ? c.via_layers_joined[via] : 0;
  return v.auto_routed && !v.locked && nets.contains(board.nets.at(v.net).name) && joined < 2;
}

// A router track of another net than `net`, in the given input.
bool takeable(const BoardInput& input, const std::string& id, const std::string& net) {
  auto it = std::ranges::find(input.tracks, id, &kv_model::ResolvedTrack::id);
  return it != input.tracks.end() && it->auto_routed && !it->locked && it->net != net;
}

TextSet nets_of_listed_tracks(std::span<const kv_model::ResolvedTrack> tracks,
                              std::span<const std::string> ids) {
  const TextSet listed(ids.begin(), ids.end());
  TextSet nets;
  for (const auto& t : tracks) {
    if (listed.contains(t.id)) nets.insert(t.net);
  }
  return nets;
}

std::optional<RatsnestLine> same_connection(const BoardState& state, const ConnectionKey& key) {
  for (const RatsnestLine& line : state.connectivity.ratsnest) {
    if (connection_key(*state.board, line) == key) return line;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<std::size_t>, std::string> end_blockers(const FinishContext& context,
                                                                  const BoardState& state,
                                                                  const RatsnestLine& line) {
  const BuiltBoard& board = *state.board;
  const kv_board::BoardNetClass& cls = board.classes.at(board.nets.at(line.net).net_class);
  const Coord distance =
      cls.width + std::max(board.recommended.clearance, cls.clearance.value_or(0));
  const Coord width = route_width(board, line);
  std::vector<std::size_t> found;
  const SessionStarter fallback = default_session_starter();
  const SessionStarter& sessions = context.sessions ? context.sessions : fallback;
  for (int e = 0; e < 2; ++e) {
    const auto end = e == 0 ? line.from : line.to;
    const Point at = e == 0 ? line.from_point : line.to_point;
    const Point other = e == 0 ? line.to_point : line.from_point;
    const EndInfo info = end_info(board, end, at, other, distance);
    if (!info.escape || info.layers.size() != 1) continue;
    SessionStart start;
    start.at = at;
    start.layer = info.layers.front();
    start.width = width;
    start.mode = SessionMode::ignore;
    auto session = sessions(state.board, state.fill_list(), start);
    if (!session) continue;
    const auto mm = [](Coord v) { return std::round(static_cast<double>(v) / 1000.0) / 1000.0; };
    const auto cut = [](double v) { return std::isnan(v) ? Coord{0} : static_cast<Coord>(v); };
    const Point further{kv_geom::sat_add(info.escape->x, cut(800'000.0 * info.direction.first)),
                        kv_geom::sat_add(info.escape->y, cut(800'000.0 * info.direction.second))};
    for (const Point& p : {*info.escape, further}) {
      auto moved = (*session)->move_to(mm(p.x), mm(p.y));
      if (!moved) return std::unexpected(moved.error());
    }
    for (std::size_t t : (*session)->blocking_tracks()) {
      if (t >= board.tracks.size()) continue;
      const kv_board::BoardTrack& track = board.tracks[t];
      if (track.auto_routed && !track.locked && track.net != line.net) found.push_back(t);
    }
  }
  std::ranges::sort(found);
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (found.size() > 4) found.resize(4);
  return found;
}

std::expected<std::pair<BoardInput, BoardState>, std::string> take_up_tracks(
    FinishContext& context, const BoardInput& input, const BoardState& state,
    std::span<const std::string> ids, const TryLimits& limits) {
  const TextSet nets = nets_of_listed_tracks(input.tracks, ids);
  const TextSet listed(ids.begin(), ids.end());
  BoardInput work = input;
  kv_board::remove_tracks_by_id(work.tracks, listed);
  auto refreshed = refresh_board(work, *context.drawings, *context.cache, &state);
  if (!refreshed) return std::unexpected(refreshed.error());
  BoardState current = std::move(*refreshed);
  for (int pass = 0; pass < 6; ++pass) {
    if (remaining_time(limits, FinishClock::now()) < context.refresh_time) break;
    const BuiltBoard& board = *current.board;
    TextSet tracks;
    for (const kv_board::DanglingEnd& end : current.connectivity.dangling_ends) {
      if (end.track < board.tracks.size() &&
          is_router_track_of_nets(board.tracks[end.track], board, nets)) {
        tracks.insert(board.tracks[end.track].id);
      }
    }
    TextSet vias;
    for (std::size_t v = 0; v < board.vias.size(); ++v) {
      if (is_dangling_router_via(board, current.connectivity, v, nets))
        vias.insert(board.vias[v].id);
    }
    if (tracks.empty() && vias.empty()) break;
    kv_board::remove_tracks_by_id(work.tracks, tracks);
    kv_board::remove_vias_by_id(work.vias, vias);
    auto again = refresh_board(work, *context.drawings, *context.cache, &current);
    if (!again) return std::unexpected(again.error());
    current = std::move(*again);
  }
  return std::pair{std::move(work), std::move(current)};
}

TextSet changed_track_ids(std::span<const kv_model::ResolvedTrack> current,
                          std::span<const kv_model::ResolvedTrack> given) {
  std::map<std::string_view, const kv_model::ResolvedTrack*> index;
  for (const auto& t : given) index[t.id] = &t;
  TextSet out;
  for (const auto& t : current) {
    auto it = index.find(t.id);
    // Equality of records compares widths as doubles: a NaN width always differs.
    if (it == index.end() || !(*it->second == t)) out.insert(t.id);
  }
  return out;
}

TakeUpResult take_up_blockers(FinishContext& context, const BoardInput& input,
                              const BoardState& state, const RatsnestLine& line,
                              std::span<const std::string> extra, const TryLimits& limits,
                              bool nested, const TextSet& protected_ids) {
  const BuiltBoard& board = *state.board;
  const std::string net = board.nets.at(line.net).name;
  const ConnectionKey key = connection_key(board, line);

  auto probed = end_blockers(context, state, line);
  if (!probed) return TakeUpError{probed.error()};
  std::vector<std::string> list;
  for (std::size_t t : *probed) {
    const std::string& id = board.tracks[t].id;
    if (!protected_ids.contains(id)) list.push_back(id);
  }
  for (const std::string& id : extra) {
    if (protected_ids.contains(id) || !takeable(input, id, net)) continue;
    if (std::ranges::find(list, id) != list.end()) continue;
    if (list.size() >= 4) break;
    list.push_back(id);
  }
  if (list.empty())
    return TakeUpUnrouted{"nothing in its way is the router's, so nothing could be taken up"};

  std::optional<RouteRouted> routed;
  std::optional<ConnectionReport> report;
  for (int attempt = 0; !routed; ++attempt) {
    if (remaining_time(limits, FinishClock::now()) < 2 * context.refresh_time) {
      return TakeUpUnrouted{"there was no time left to take anything up"};
    }
    auto taken = take_up_tracks(context, input, state, list, limits);
    if (!taken) return TakeUpError{taken.error()};
    auto again = same_connection(taken->second, key);
    if (!again)
      return TakeUpUnrouted{"taking up " + track_list_phrase(list) +
                            " changed which copper it joins"};
    ConnectionRoute route = route_connection(context, taken->first, taken->second, *again, limits);
    if (auto* e = std::get_if<RouteError>(&route)) return TakeUpError{e->message};
    if (auto* r = std::get_if<RouteRouted>(&route)) {
      report = connection_report(*taken->second.board, *again);
      routed = std::move(*r);
      break;
    }
    auto& unrouted = std::get<RouteUnrouted>(route);
    std::vector<std::string> fresh;
    for (const std::string& id : unrouted.blockers) {
      if (fresh.size() >= 2) break;
      if (std::ranges::find(list, id) != list.end() || protected_ids.contains(id)) continue;
      if (takeable(input, id, net)) fresh.push_back(id);
    }
    if (attempt == 3 || fresh.empty() || remaining_time(limits, FinishClock::now()).count() == 0) {
      return TakeUpUnrouted{"with " + track_list_phrase(list) +
                            " taken up, still: " + without_full_stops(unrouted.reason)};
    }
    list.insert(list.end(), fresh.begin(), fresh.end());
  }
  BoardInput current = std::move(routed->input);
  BoardState now = std::move(routed->state);
  std::vector<RoutedConnection> done;
  done.push_back(
      {key, std::move(*report),
       routed->summary + ", after taking up " + track_list_phrase(list) + " in its way"});
  const TextSet taken_nets = nets_of_listed_tracks(input.tracks, list);
  KeySet tried;
  while (remaining_time(limits, FinishClock::now()) >= context.refresh_time) {
    std::optional<RatsnestLine> pick;
    double best = 0;
    for (const RatsnestLine& l : now.connectivity.ratsnest) {
      if (!taken_nets.contains(now.board->nets.at(l.net).name)) continue;
      if (tried.contains(connection_key(*now.board, l))) continue;
      const double length = line_length(l);
      if (!pick || std::strong_order(length, best) < 0) {
        pick = l;
        best = length;
      }
    }
    if (!pick) break;
    const ConnectionKey pick_key = connection_key(*now.board, *pick);
    tried.insert(pick_key);
    ConnectionRoute route = route_connection(context, current, now, *pick, limits);
    if (auto* e = std::get_if<RouteError>(&route)) return TakeUpError{e->message};
    if (auto* r = std::get_if<RouteRouted>(&route)) {
      done.push_back({pick_key, connection_report(*now.board, *pick), std::move(r->summary)});
      current = std::move(r->input);
      now = std::move(r->state);
      continue;
    }
    if (nested || remaining_time(limits, FinishClock::now()) < 2 * context.refresh_time) continue;
    TextSet guarded = protected_ids;
    guarded.merge(changed_track_ids(current.tracks, input.tracks));
    const auto& blockers = std::get<RouteUnrouted>(route).blockers;
    TakeUpResult inner =
        take_up_blockers(context, current, now, *pick, blockers, limits, true, guarded);
    if (auto* e = std::get_if<TakeUpError>(&inner)) return *e;
    if (auto* r = std::get_if<TakeUpRouted>(&inner)) {
      for (RoutedConnection& c : r->routed) {
        tried.insert(c.key);
        done.push_back(std::move(c));
      }
      current = std::move(r->input);
      now = std::move(r->state);
    }
  }
  const std::uint64_t before_open = state.connectivity.unrouted_count();
  const std::uint64_t after_open = now.connectivity.unrouted_count();
  if (after_open >= before_open) {
    return TakeUpUnrouted{"taking up " + track_list_phrase(list) + " and routing it left " +
                          std::to_string(after_open) + " connections open, not fewer than " +
                          std::to_string(before_open)};
  }
  if (auto fresh = new_drc_findings(state.report.findings, now.report.findings); !fresh.empty()) {
    return TakeUpUnrouted{"taking up " + track_list_phrase(list) +
                          " and routing it would fail DRC: " + fresh.front()->message};
  }
  return TakeUpRouted{std::move(current), std::move(now), std::move(done)};
}

}  // namespace kv_interactive

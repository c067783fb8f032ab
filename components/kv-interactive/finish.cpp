// The finishing run: pick the shortest untried open connection, route it, adopt what the
// check accepts, and at the end answer the layout change against the caller's input.
#include <algorithm>
#include <cmath>

#include "kv-board/layout_values.hpp"
#include "kv-interactive/commit.hpp"
#include "kv-interactive/finish.hpp"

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
                       bool auto_routed, std::uint64_t& added, std::uint64_t& moved,
                       Write write) {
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
  kv_json::Array tracks =
      written(std::span(input.tracks), std::span(final_input.tracks), auto_routed,
              counts.added_tracks, counts.moved,
              [](const kv_model::ResolvedTrack& t) { return kv_board::track_value(t); });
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
  std::string s = "Finished " + std::to_string(f) + " of " + count_phrase(total, "connection", "connections");
  if (f > 0) {
    s += " with " + count_phrase(r.added_tracks, "track", "tracks") + ", " +
         count_phrase(r.added_vias, "via", "vias");
    if (r.moved > 0) s += " and " + count_phrase(r.moved, "item", "items") + " of other nets moved aside";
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

std::expected<FinishResult, std::string> finish_connections(const BoardInput& input,
                                                            const DrawingSource& drawings,
                                                            const FinishRequest& request,
                                                            const std::atomic<bool>& cancel,
                                                            SessionStarter sessions) {
  const auto start = FinishClock::now();
  const double budget = std::isnan(request.seconds) ? 0.0 : std::clamp(request.seconds, 0.0, 3600.0);
  const auto deadline = start + duration_cast<FinishClock::duration>(duration<double>(budget));
  const auto elapsed = [&] { return duration<double>(FinishClock::now() - start).count(); };
  const auto cancelled = [&] { return cancel.load(std::memory_order_relaxed); };

  FinishResult result;
  if (FinishClock::now() >= deadline || cancelled()) {
    result.summary = cancelled() ? "It was stopped before it started."
                                 : "There was no time to try anything.";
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
      if (!why.empty()) report.note = without_full_stops(unrouted.reason) + ". Rip-up: " + why + ".";
    }
    result.left_open.push_back(std::move(report));
  }

  result.changes = layout_changes(input, current, request.auto_routed, result);
  result.summary = finish_summary(result);
  result.seconds = elapsed();
  return result;
}

}  // namespace kv_interactive

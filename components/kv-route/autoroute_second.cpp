// The second routing pass of a run that keeps the existing routes: the failed nets and the
// nets whose automatic copper lies in their way are routed again together, on the design
// with the first pass's routes, and the outcome replaces theirs when it leaves fewer
// connections open without more design-rule errors.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "kv-route/autoroute_entry.hpp"

namespace kv_route {

using Clock = std::chrono::steady_clock;

NameSet retry_names(std::span<const Failure> failures) {
  NameSet names;
  for (const Failure& f : failures) {
    names.insert(f.net);
    names.insert(f.blocked_by.begin(), f.blocked_by.end());
  }
  return names;
}

std::vector<std::array<double, 4>> open_lines_mm(std::span<const NetOutcome> outcomes) {
  std::vector<std::array<double, 4>> lines;
  for (const NetOutcome& o : outcomes) {
    for (const auto& l : o.lines) {
      lines.push_back({static_cast<double>(l[0]) / 1'000'000.0,
                       static_cast<double>(l[1]) / 1'000'000.0,
                       static_cast<double>(l[2]) / 1'000'000.0,
                       static_cast<double>(l[3]) / 1'000'000.0});
    }
  }
  return lines;
}

std::vector<std::pair<double, double>> plain_points(
    std::span<const kv_model::ResolvedPathPoint> path) {
  std::vector<std::pair<double, double>> out;
  for (const auto& step : path) {
    if (const auto* p = std::get_if<kv_model::ResolvedXy>(&step)) out.emplace_back(p->x, p->y);
  }
  return out;
}

namespace {

using Xy = std::pair<double, double>;

double cross(Xy u, Xy v) { return u.first * v.second - u.second * v.first; }
Xy minus(Xy a, Xy b) { return {a.first - b.first, a.second - b.second}; }

// Distance from p to the piece a-b; a piece of no length measures to a.
double point_to_piece(Xy p, Xy a, Xy b) {
  const Xy d = minus(b, a);
  const double len2 = d.first * d.first + d.second * d.second;
  double t = 0;
  if (len2 > 0) {
    t = ((p.first - a.first) * d.first + (p.second - a.second) * d.second) / len2;
    t = std::clamp(t, 0.0, 1.0);
  }
  const double x = a.first + t * d.first - p.first;
  const double y = a.second + t * d.second - p.second;
  return std::sqrt(x * x + y * y);
}

}  // namespace

double piece_distance(const std::array<double, 4>& line, Xy p, Xy q) {
  const Xy a{line[0], line[1]};
  const Xy b{line[2], line[3]};
  const bool pa = cross(minus(b, a), minus(p, a)) > 0;
  const bool qa = cross(minus(b, a), minus(q, a)) > 0;
  const bool ap = cross(minus(q, p), minus(a, p)) > 0;
  const bool bp = cross(minus(q, p), minus(b, p)) > 0;
  if (pa != qa && ap != bp) return 0;
  return std::min({point_to_piece(p, a, b), point_to_piece(q, a, b), point_to_piece(a, p, q),
                   point_to_piece(b, p, q)});
}

void widen_by_nearness(NameSet& names, std::span<const kv_model::ResolvedTrack> tracks,
                       std::span<const std::array<double, 4>> lines) {
  if (lines.empty()) return;
  for (const auto& track : tracks) {
    if (!track.auto_routed || track.locked) continue;
    const auto points = plain_points(track.path);
    const double threshold = track.width * 0.5 + 1.0;
    bool near = false;
    for (const auto& line : lines) {
      for (std::size_t i = 0; i + 1 < points.size() && !near; ++i) {
        near = threshold > piece_distance(line, points[i], points[i + 1]);
      }
      if (near) break;
    }
    if (near) names.insert(track.net);
  }
}

NetTallies net_tally_map(std::span<const NetOutcome> outcomes) {
  NetTallies tallies;
  for (const NetOutcome& o : outcomes) tallies[o.net] = {o.connections, o.unrouted};
  return tallies;
}

std::uint64_t open_sum(const NetTallies& tallies) {
  std::uint64_t sum = 0;
  for (const auto& [net, counts] : tallies) sum += counts.second;
  return sum;
}

void enter_second_tallies(NetTallies& tallies, const NameSet& retried,
                          std::span<const NetOutcome> second) {
  for (const std::string& name : retried) {
    if (auto it = tallies.find(name); it != tallies.end()) it->second.second = 0;
  }
  for (const NetOutcome& o : second) {
    auto& counts = tallies[o.net];
    counts.second = o.unrouted;
    counts.first = std::max(counts.first, o.unrouted);
  }
}

namespace {

template <class Record>
std::vector<Record> off_the_set(std::vector<Record> records, const NameSet& names) {
  std::erase_if(records, [&](const Record& r) { return names.contains(r.net); });
  return records;
}

}  // namespace

RouteResult merge_passes(const BoardInput& input, const RouteOptions& options, RouteResult first,
                         RouteResult second, const NameSet& retried, const NetTallies& tallies,
                         std::span<const NetOutcome> second_outcomes, double seconds) {
  RouteResult merged;
  merged.tracks = off_the_set(std::move(first.tracks), retried);
  append_tracks(merged.tracks, second.tracks);
  merged.vias = off_the_set(std::move(first.vias), retried);
  append_vias(merged.vias, second.vias);

  NameSet scope;
  if (!options.nets.empty()) {
    scope.insert(options.nets.begin(), options.nets.end());
    scope.insert(retried.begin(), retried.end());
  }
  // The design's own automatic routes in scope that the second pass did not redo are
  // written again, since the change replaces every automatic route of its nets.
  RouteOptions keeping = options;
  keeping.keep_existing = true;
  auto written_tracks = off_the_set(kept_auto_tracks(input.tracks, scope, keeping), retried);
  append_tracks(written_tracks, merged.tracks);
  auto written_vias = off_the_set(kept_auto_vias(input.vias, scope, keeping), retried);
  append_vias(written_vias, merged.vias);
  merged.change = auto_routes_change(std::vector<std::string>(scope.begin(), scope.end()),
                                     std::move(written_tracks), std::move(written_vias));

  NameSet replaced = retried;
  for (const NetOutcome& o : second_outcomes) replaced.insert(o.net);
  RouteStats& s = merged.stats;
  for (Failure& f : first.stats.failed) {
    if (!replaced.contains(f.net)) s.failed.push_back(std::move(f));
  }
  for (Failure& f : second.stats.failed) s.failed.push_back(std::move(f));
  for (PairStats& p : first.stats.pairs) {
    if (!retried.contains(p.nets[0]) && !retried.contains(p.nets[1])) {
      s.pairs.push_back(std::move(p));
    }
  }
  for (PairStats& p : second.stats.pairs) s.pairs.push_back(std::move(p));
  for (const auto& [net, counts] : tallies) {
    if (counts.first == 0) continue;
    ++s.nets;
    if (counts.second == 0) ++s.routed;
    s.connections += counts.first;
    s.connections_routed += counts.first - std::min(counts.first, counts.second);
  }
  s.length = track_length(merged.tracks);
  s.tracks = merged.tracks.size();
  s.bends = count_bends(merged.tracks);
  s.vias = merged.vias.size();
  s.iterations = first.stats.iterations + second.stats.iterations;
  s.time = seconds;
  s.drc_errors = second.stats.drc_errors;
  s.drc_warnings = second.stats.drc_warnings;
  s.grid = first.stats.grid;
  s.cancelled = second.stats.cancelled;
  return merged;
}

std::expected<RouteResult, std::string> second_pass(
    const BoardInput& input, const DrawingSource& drawings, const RouteOptions& options,
    const ProgressSink& progress, const std::atomic<bool>* cancel, CoreResult first,
    std::chrono::nanoseconds remaining, Clock::time_point started) {
  NameSet retried = retry_names(first.result.stats.failed);
  if (retried.empty() || std::chrono::duration_cast<std::chrono::seconds>(remaining).count() < 3 ||
      (cancel && cancel->load(std::memory_order_relaxed))) {
    return std::move(first.result);
  }
  const BoardInput extended = board_input_with_routes(input, first.result.tracks, first.result.vias);
  widen_by_nearness(retried, extended.tracks, open_lines_mm(first.nets));
  route_debug_line(started, "trying harder for " + debug_id_set(retried));

  RouteOptions again = options;
  again.nets.assign(retried.begin(), retried.end());
  again.time_limit = remaining;
  again.keep_existing = false;
  auto second = autoroute_core(extended, drawings, again, progress, cancel);
  if (!second) return std::unexpected(std::move(second.error()));

  NetTallies tallies = net_tally_map(first.nets);
  const std::uint64_t before = open_sum(tallies);
  enter_second_tallies(tallies, retried, second->nets);
  const std::uint64_t after = open_sum(tallies);
  const RouteStats& a = first.result.stats;
  const RouteStats& b = second->result.stats;
  if (!(after < before && b.drc_errors <= a.drc_errors)) {
    if (route_debug()) {
      std::cerr << ("  tried harder: " + std::to_string(after) + " open (was " +
                    std::to_string(before) + "), " + std::to_string(b.drc_errors) +
                    " DRC errors (was " + std::to_string(a.drc_errors) + "): not kept\n");
    }
    return std::move(first.result);
  }
  const double seconds = std::chrono::duration<double>(route_now() - started).count();
  RouteResult merged = merge_passes(input, options, std::move(first.result),
                                    std::move(second->result), retried, tallies, second->nets,
                                    seconds);
  route_debug_line(started, "tried harder: " +
                                std::to_string(merged.stats.connections -
                                               merged.stats.connections_routed) +
                                " open (was " + std::to_string(before) + ")");
  return merged;
}

}  // namespace kv_route

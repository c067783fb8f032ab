#include "kv-place/anneal.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <deque>
#include <limits>

namespace kv_place {

namespace {

bool unit_kept(const State& s, std::size_t unit) {
  return std::ranges::any_of(s.units[unit].members,
                             [&](const AssemblyMember& m) { return s.model->parts[m.part].keep; });
}

// A non-negative double as an unsigned count, saturating (NaN and negatives give 0).
std::uint64_t saturate(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

// ---- the generator ----

std::uint64_t PlaceRng::next() {
  const std::uint64_t result = std::rotl(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = std::rotl(s[3], 45);
  return result;
}

double PlaceRng::uniform() {
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

std::size_t PlaceRng::index(std::size_t n) {
  const unsigned __int128 wide = static_cast<unsigned __int128>(next()) * n;
  return static_cast<std::size_t>(wide >> 64);
}

PlaceRng seed_start_generator(std::uint64_t seed, std::uint64_t start) {
  const std::uint64_t s = seed + start * 0xD1B54A32D192ED03ULL;
  PlaceRng rng;
  for (std::uint64_t k = 1; k <= 4; ++k) {
    std::uint64_t z = s + k * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    rng.s[k - 1] = z ^ (z >> 31);
  }
  return rng;
}

// ---- poses ----

double snap_to_grid(double v, double grid) {
  return std::round(std::round(v / grid) * grid * 1e6) / 1e6;
}

UnitPose snap_pose(const State& state, std::size_t unit, const UnitPose& pose) {
  const Box& b = state.units[unit].choices[pose.choice].box;
  const Box& board = state.model->board_box;
  const double g = state.model->option_value;
  const double cx = (b.x0 + b.x1) / 2;
  const double cy = (b.y0 + b.y1) / 2;
  return {snap_to_grid(std::clamp(pose.x + cx, board.x0, board.x1) - cx, g),
          snap_to_grid(std::clamp(pose.y + cy, board.y0, board.y1) - cy, g), pose.choice};
}

UnitPose edge_snap(const State& state, std::size_t unit, const UnitPose& pose) {
  const Side edge = state.unit_edges[unit];
  if (edge == SIDE_NONE) return pose;
  UnitPose out = pose;
  if (const std::optional<double> at = state.edge_gap(unit, pose.choice, edge)) {
    if (edge == SIDE_TOP || edge == SIDE_BOTTOM)
      out.y = *at;
    else
      out.x = *at;
  }
  return out;
}

UnitPose pose_at_centre(const State& state, std::size_t unit, std::size_t choice, Pt centre) {
  const Box& b = state.units[unit].choices[choice].box;
  const UnitPose raw{centre.x - (b.x0 + b.x1) / 2, centre.y - (b.y0 + b.y1) / 2, choice};
  return edge_snap(state, unit, snap_pose(state, unit, raw));
}

Pt unit_centre(const State& state, std::size_t unit, const UnitPose& pose) {
  const Box& b = state.units[unit].choices[pose.choice].box;
  return {pose.x + (b.x0 + b.x1) / 2, pose.y + (b.y0 + b.y1) / 2};
}

// ---- selections ----

std::vector<std::size_t> movable_units(const State& state) {
  std::vector<std::size_t> out;
  for (std::size_t u = 0; u < state.units.size(); ++u)
    if (state.unit_poses[u] && !state.units[u].corner && !state.unit_held[u]) out.push_back(u);
  return out;
}

std::vector<std::pair<std::size_t, std::optional<UnitPose>>> note_unit_poses(
    const State& state, std::span<const std::size_t> units) {
  std::vector<std::pair<std::size_t, std::optional<UnitPose>>> out;
  out.reserve(units.size());
  for (std::size_t u : units) out.emplace_back(u, state.unit_poses[u]);
  return out;
}

std::vector<std::tuple<double, std::size_t, UnitPose>> kept_pose_differences(const State& state) {
  std::vector<std::tuple<double, std::size_t, UnitPose>> out;
  for (std::size_t u = 0; u < state.units.size(); ++u) {
    const std::optional<UnitPose>& now = state.unit_poses[u];
    if (!now) continue;
    const std::optional<UnitPose> home = state.kept_pose(u);
    if (!home) continue;
    const double d = std::hypot(now->x - home->x, now->y - home->y);
    if (d > 1e-9 || now->choice != home->choice) out.emplace_back(d, u, *home);
  }
  return out;
}

std::vector<Pt> other_pin_positions(const State& state, std::size_t net,
                                    std::span<const AssemblyMember> members) {
  std::vector<Pt> out;
  for (const auto& [part, pin] : state.model->nets[net].pins) {
    if (std::ranges::any_of(members, [&](const AssemblyMember& m) { return m.part == part; })) continue;
    if (const std::optional<Pt> p = state.net_pin_position(part, pin)) out.push_back(*p);
  }
  return out;
}

std::optional<Pt> connected_centroid(const State& state, std::size_t unit) {
  double sx = 0, sy = 0, total = 0;
  for (std::size_t net : state.units[unit].nets) {
    const std::vector<Pt> pins = other_pin_positions(state, net, state.units[unit].members);
    if (pins.empty()) continue;
    double mx = 0, my = 0;
    for (const Pt& p : pins) mx += p.x, my += p.y;
    const double w = state.model->nets[net].weight;
    sx += w * (mx / static_cast<double>(pins.size()));
    sy += w * (my / static_cast<double>(pins.size()));
    total += w;
  }
  if (!(total > 0)) return std::nullopt;
  return Pt{sx / total, sy / total};
}

// ---- moves and trials ----

std::vector<Move> propose_move(const State& state, PlaceRng& rng, std::span<const std::size_t> movable,
                               double window) {
  const std::size_t n = movable.size();
  const std::size_t u = movable[rng.index(n)];
  const std::optional<UnitPose>& pu = state.unit_poses[u];
  if (!pu) return {};
  const bool kept = unit_kept(state, u);
  const double e = rng.uniform();
  if (n >= 2 && e < 0.12) {
    const std::size_t v = movable[rng.index(n)];
    const std::optional<UnitPose>& pv = state.unit_poses[v];
    if (!pv || kept || v == u || unit_kept(state, v)) return {};
    if (state.unit_edges[u] != state.unit_edges[v]) return {};
    const Pt cu = unit_centre(state, u, *pu);
    const Pt cv = unit_centre(state, v, *pv);
    if (std::abs(cu.x - cv.x) > 2 * window || std::abs(cu.y - cv.y) > 2 * window) return {};
    const UnitPose a = pose_at_centre(state, u, pu->choice, cv);
    const UnitPose b = pose_at_centre(state, v, pv->choice, cu);
    return {{u, a.x, a.y, a.choice}, {v, b.x, b.y, b.choice}};
  }
  if (e < 0.24) {
    std::vector<std::size_t> candidates;
    if (state.unit_edges[u] == SIDE_NONE) {
      candidates.resize(state.units[u].choices.size());
      for (std::size_t k = 0; k < candidates.size(); ++k) candidates[k] = k;
    } else {
      candidates = state.allowed_choices(u, state.unit_edges[u]);
    }
    if (candidates.size() < 2) return {};
    const std::size_t c = candidates[rng.index(candidates.size())];
    if (c == pu->choice) return {};
    const UnitPose p = pose_at_centre(state, u, c, unit_centre(state, u, *pu));
    return {{u, p.x, p.y, p.choice}};
  }
  if (e < 0.3 && !kept) {
    const std::optional<Pt> t = connected_centroid(state, u);
    if (!t) return {};
    const Pt p = unit_centre(state, u, *pu);
    const double f = 0.3 + 0.7 * rng.uniform();
    const UnitPose q = pose_at_centre(state, u, pu->choice, {p.x + (t->x - p.x) * f, p.y + (t->y - p.y) * f});
    return {{u, q.x, q.y, q.choice}};
  }
  const double w = kept ? std::min(window, 3.0) : window;
  const double a = rng.uniform();
  const double b = rng.uniform();
  const UnitPose q = edge_snap(
      state, u, snap_pose(state, u, {pu->x + 2 * w * a - w, pu->y + 2 * w * b - w, pu->choice}));
  return {{u, q.x, q.y, q.choice}};
}

TrialResult try_moves(State& state, std::span<const Move> moves, double temperature,
                      bool overlaps_allowed, double overlap_weight, bool greedy, PlaceRng& rng) {
  std::vector<std::size_t> moved;
  moved.reserve(moves.size());
  for (const Move& m : moves) moved.push_back(m.unit);
  std::vector<std::optional<UnitPose>> old;
  old.reserve(moves.size());
  for (const Move& m : moves) old.push_back(state.unit_poses[m.unit]);
  const auto pose_of = [](const Move& m) { return UnitPose{m.x, m.y, m.choice}; };
  const auto in_moved = [&](std::size_t u) { return std::ranges::find(moved, u) != moved.end(); };

  double overlap = 0;
  if (!overlaps_allowed) {
    for (const Move& m : moves)
      if (!state.unit_legal(m.unit, pose_of(m), in_moved)) return TrialResult::Refused;
    if (moves.size() == 2 &&
        state.units_conflict(moves[0].unit, pose_of(moves[0]), moves[1].unit, pose_of(moves[1])))
      return TrialResult::Refused;
  } else {
    double now = 0, before = 0;
    for (const Move& m : moves) now += state.unit_penalty(m.unit, pose_of(m), moved);
    if (moves.size() == 2)
      now += state.units_overlap(moves[0].unit, pose_of(moves[0]), moves[1].unit, pose_of(moves[1]));
    for (std::size_t i = 0; i < moves.size(); ++i)
      if (old[i]) before += state.unit_penalty(moves[i].unit, *old[i], moved);
    if (moves.size() == 2 && old[0] && old[1])
      before += state.units_overlap(moves[0].unit, *old[0], moves[1].unit, *old[1]);
    overlap = overlap_weight * (now - before);
  }

  std::vector<std::size_t> nets, constraints;
  state.affected_by(moved, nets, constraints);
  double noted = 0;
  for (std::size_t n : nets) noted += state.net_costs[n];
  for (std::size_t c : constraints) noted += state.constraint_costs[c];
  const double noted_congestion = state.congestion.total;
  double pull = 0;
  for (std::size_t i = 0; i < moves.size(); ++i)
    pull += state.centre_pull(moves[i].unit, pose_of(moves[i])) - state.centre_pull(moves[i].unit, old[i]);
  for (const Move& m : moves) state.set_unit_pose(m.unit, pose_of(m));
  const double fresh = state.update_costs(nets, constraints);
  const double delta = pull + overlap + (fresh + state.congestion.total - noted - noted_congestion);

  bool accept = false;
  if (greedy)
    accept = delta < -1e-9;
  else if (delta <= 0)
    accept = true;
  else if (temperature > 0)
    accept = std::exp(-delta / temperature) > rng.uniform();
  if (!accept) {
    for (std::size_t i = 0; i < moves.size(); ++i) state.set_unit_pose(moves[i].unit, old[i]);
    state.update_costs(nets, constraints);
    return TrialResult::Rejected;
  }
  for (const Move& m : moves) state.refresh_unit(m.unit);
  return TrialResult::Accepted;
}

namespace {

double total_cost(const State& s) {
  return s.total_net_cost + s.total_constraint_cost + s.congestion.total;
}

// The repair of a refused single move: four nearby tries, then up to two halvings of the
// way back from the refused pose to where the unit stands.
TrialResult repair_move(State& state, PlaceRng& rng, const Move& refused, double small_window,
                        double temperature, bool overlaps, double weight) {
  const std::size_t u = refused.unit;
  TrialResult last = TrialResult::Refused;
  for (int k = 0; k < 4 && last == TrialResult::Refused; ++k) {
    const double a = rng.uniform();
    const double b = rng.uniform();
    const UnitPose q = edge_snap(state, u,
                                 snap_pose(state, u,
                                           {refused.x + 2 * small_window * a - small_window,
                                            refused.y + 2 * small_window * b - small_window, refused.choice}));
    const Move m{u, q.x, q.y, q.choice};
    last = try_moves(state, {&m, 1}, temperature, overlaps, weight, false, rng);
  }
  if (last != TrialResult::Refused) return last;
  const std::optional<UnitPose>& cur = state.unit_poses[u];
  if (!cur || cur->choice != refused.choice) return last;
  const double g = state.model->option_value;
  Pt base{refused.x, refused.y};
  for (int k = 0; k < 2; ++k) {
    const UnitPose now = *state.unit_poses[u];
    const Pt half{(base.x - now.x) / 2, (base.y - now.y) / 2};
    if (std::abs(half.x) < g && std::abs(half.y) < g) break;
    const UnitPose q = edge_snap(state, u, snap_pose(state, u, {now.x + half.x, now.y + half.y, refused.choice}));
    base = {q.x, q.y};
    const Move m{u, q.x, q.y, q.choice};
    last = try_moves(state, {&m, 1}, temperature, overlaps, weight, false, rng);
    if (last != TrialResult::Refused) break;
  }
  return last;
}

}  // namespace

AnnealOutcome anneal_placement(State& state, PlaceRng& rng, const AnnealOptions& options,
                               const PlaceStop& stop, const std::function<void(double)>& progress) {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::size_t> movable = movable_units(state);
  const std::size_t n = movable.size();
  if (n == 0) return AnnealStats{};
  std::optional<Clock::time_point> pass_deadline;
  if (stop.deadline) {
    const Clock::time_point now = Clock::now();
    const Clock::duration left = *stop.deadline > now ? *stop.deadline - now : Clock::duration::zero();
    const double share = std::clamp(options.time_share, 0.0, 1.0);
    pass_deadline = now + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds(left) * share));
  }
  const Box& board = state.model->board_box;
  const double g = state.model->option_value;
  const double min_window = std::max(4 * g, 0.2);
  // A board smaller than the minimum window gives the window no room: it stays minimal.
  const double max_window = std::max(std::max(board.width(), board.height()), min_window);
  const double nd = static_cast<double>(n);
  const std::uint64_t big_m = std::max<std::uint64_t>(100, saturate(std::floor(5 * options.effort * std::pow(nd, 4.0 / 3.0))));
  double window = std::clamp(options.window * max_window, min_window, max_window);
  const std::size_t warm = std::min<std::size_t>(std::max<std::size_t>(20 * n, 50), 400);
  const bool overlaps = !options.legal_only;

  double rise_sum = 0;
  std::size_t rises = 0;
  for (std::size_t k = 0; k < warm; ++k) {
    const std::vector<Move> moves = propose_move(state, rng, movable, window);
    if (moves.empty()) continue;
    const double before = total_cost(state);
    std::vector<std::size_t> touched;
    for (const Move& m : moves) touched.push_back(m.unit);
    const auto undo = note_unit_poses(state, touched);
    const TrialResult r = try_moves(state, moves, std::numeric_limits<double>::infinity(), overlaps, 0.05, false, rng);
    if (r != TrialResult::Accepted) continue;
    const double after = total_cost(state);
    if (after > before) {
      rise_sum += after - before;
      ++rises;
    }
    for (const auto& [u, pose] : undo) {
      state.set_unit_pose(u, pose);
      state.refresh_unit(u);
    }
    state.recompute_costs();
  }
  double temperature = rises ? options.temperature * (rise_sum / static_cast<double>(rises)) : 0.0;
  const double nets = static_cast<double>(std::max<std::size_t>(state.model->nets.size(), 1));
  const double t_min = std::max(total_cost(state), 1.0) * 1e-4 / nets;

  AnnealStats stats;
  std::uint64_t step_moves = big_m;
  std::deque<double> per_move;
  for (std::size_t s = 0; s < 150;) {
    const Clock::time_point step_start = Clock::now();
    const double weight = overlaps ? 0.05 * std::pow(400.0, std::min(static_cast<double>(s) / 100.0, 1.0)) : 0.0;
    const double small_window = std::max(0.1 * window, 2 * g);
    std::uint64_t c = 0, a = 0;
    for (std::uint64_t i = 0; i < step_moves; ++i) {
      if (i % 256 == 0) {
        if (stop.cancelled()) return std::nullopt;
        if (stop.late()) {
          state.recompute_costs();
          stats.time_limited = true;
          return stats;
        }
      }
      const std::vector<Move> moves = propose_move(state, rng, movable, window);
      if (moves.empty()) continue;
      TrialResult r = try_moves(state, moves, temperature, overlaps, weight, false, rng);
      if (r == TrialResult::Refused && moves.size() == 1)
        r = repair_move(state, rng, moves[0], small_window, temperature, overlaps, weight);
      ++c;
      if (r == TrialResult::Accepted) ++a;
    }
    ++s;
    state.recompute_costs();
    const double rho = c ? static_cast<double>(a) / static_cast<double>(c) : 0.0;
    const double cooling = rho > 0.96 ? 0.5 : rho > 0.8 ? 0.9 : rho > 0.15 ? 0.95 : 0.8;
    progress(static_cast<double>(s) / 150.0);
    stats.moves += c;
    stats.accepted += a;
    temperature *= cooling;
    window = std::clamp(window * (rho + 0.56), min_window, max_window);
    if ((options.legal_only || s >= 100) && window <= 1.01 * min_window && temperature < t_min) return stats;
    if (temperature < t_min) temperature = 0;
    if (c > 0 && pass_deadline && s < 150) {
      const Clock::time_point now = Clock::now();
      per_move.push_back(seconds(now - step_start) / static_cast<double>(c));
      if (per_move.size() > 3) per_move.pop_front();
      const double estimate = std::max(0.3 * *std::ranges::min_element(per_move), 1e-9);
      const double left = *pass_deadline > now ? seconds(*pass_deadline - now) : 0.0;
      const double n_t = temperature > t_min ? std::log(t_min / temperature) / std::log(0.95) : 0.0;
      const double n_w = window > 1.01 * min_window ? std::log(1.01 * min_window / window) / std::log(0.8) : 0.0;
      const double n_r = overlaps ? 100.0 - static_cast<double>(s) : 0.0;
      const double wanted = std::max(std::ceil(std::max({n_t, n_w, n_r})), 1.0);
      const double steps_left = static_cast<double>(150 - s);
      const std::uint64_t affordable = saturate(left / estimate / std::min(steps_left, wanted));
      const std::uint64_t floor_moves = std::min<std::uint64_t>(big_m, n);
      const std::uint64_t planned = affordable < floor_moves ? n : affordable;
      if (planned < big_m) stats.time_limited = true;
      step_moves = std::min(planned, big_m);
    }
  }
  return stats;
}

// ---- polish ----

std::vector<double> polish_steps(double grid) {
  std::vector<double> out;
  for (double d : {8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.1, 0.05}) {
    const double v = std::max(snap_to_grid(d, grid), grid);
    if (out.empty() || out.back() != v) out.push_back(v);
  }
  return out;
}

void return_kept_units(State& state) {
  auto list = kept_pose_differences(state);
  std::ranges::stable_sort(list, [](const auto& a, const auto& b) {
    const auto o = std::strong_order(std::get<0>(a), std::get<0>(b));
    if (o != 0) return o < 0;
    return std::get<1>(a) < std::get<1>(b);
  });
  for (const auto& [d, u, home] : list) {
    const std::size_t self = u;
    if (state.unit_legal(u, home, [self](std::size_t q) { return q == self; })) {
      state.set_unit_pose(u, home);
      state.refresh_unit(u);
    }
  }
  state.recompute_costs();
}

AnnealOutcome polish_placement(State& state, PlaceRng& rng, const PlaceStop& stop) {
  static constexpr std::array<std::pair<int, int>, 8> DIRECTIONS{
      {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}}};
  state.recompute_costs();
  const std::vector<std::size_t> free = state.free_units(movable_units(state));
  const double g = state.model->option_value;
  const auto polish_cost = [&] {
    double sum = total_cost(state);
    for (std::size_t u : free) sum += state.centre_pull(u, state.unit_poses[u]);
    return sum;
  };
  double best = polish_cost();
  AnnealStats stats;
  bool phase1_late = false;
  for (double d : polish_steps(g)) {
    if (phase1_late) break;
    for (std::size_t k = 0; k < DIRECTIONS.size(); ++k) {
      if (stop.cancelled()) return std::nullopt;
      if (stop.late()) {
        phase1_late = true;
        break;
      }
      ++stats.moves;
      const auto noted = note_unit_poses(state, free);
      const auto [ux, uy] = DIRECTIONS[k];
      for (std::size_t u : free) {
        const std::optional<UnitPose>& p = state.unit_poses[u];
        if (!p) continue;
        const Side edge = state.unit_edges[u];
        const double dx = (edge == SIDE_RIGHT || edge == SIDE_LEFT) ? 0.0 : d * ux;
        const double dy = (edge == SIDE_TOP || edge == SIDE_BOTTOM) ? 0.0 : d * uy;
        state.set_unit_pose(u, UnitPose{std::round((p->x + dx) * 1e6) / 1e6, std::round((p->y + dy) * 1e6) / 1e6,
                                        p->choice});
      }
      for (std::size_t u : free) state.refresh_unit(u);
      bool holds = true;
      for (std::size_t u : free) {
        const std::optional<UnitPose>& p = state.unit_poses[u];
        if (p && !state.unit_legal(u, *p, [u](std::size_t q) { return q == u; })) {
          holds = false;
          break;
        }
      }
      state.recompute_costs();
      const double now = polish_cost();
      if (holds && now < best - 1e-9) {
        ++stats.accepted;
        best = now;
        k = static_cast<std::size_t>(-1);  // the directions of this step again
        continue;
      }
      for (const auto& [u, pose] : noted) {
        state.set_unit_pose(u, pose);
        state.refresh_unit(u);
      }
      state.recompute_costs();
    }
  }
  stats.time_limited = phase1_late;

  bool improved = true;
  for (int sweep = 0; sweep < 8 && improved; ++sweep) {
    improved = false;
    for (std::size_t u : movable_units(state)) {
      if (stop.cancelled()) return std::nullopt;
      if (stop.late()) {
        stats.time_limited = true;
        return stats;
      }
      const std::optional<UnitPose> p = state.unit_poses[u];
      if (!p) continue;
      const Pt centre = unit_centre(state, u, *p);
      std::vector<UnitPose> candidates;
      std::vector<std::size_t> choices;
      if (state.unit_edges[u] == SIDE_NONE) {
        for (std::size_t c = 0; c < state.units[u].choices.size(); ++c) choices.push_back(c);
      } else {
        choices = state.allowed_choices(u, state.unit_edges[u]);
      }
      for (std::size_t c : choices)
        if (c != p->choice) candidates.push_back(pose_at_centre(state, u, c, centre));
      for (double k : {1.0, 2.0, 4.0, 8.0, 16.0})
        for (const auto& [ux, uy] : DIRECTIONS)
          candidates.push_back(
              edge_snap(state, u, snap_pose(state, u, {p->x + k * g * ux, p->y + k * g * uy, p->choice})));
      for (const UnitPose& q : candidates) {
        ++stats.moves;
        const Move m{u, q.x, q.y, q.choice};
        if (try_moves(state, {&m, 1}, 0.0, false, 0.0, true, rng) == TrialResult::Accepted) {
          ++stats.accepted;
          improved = true;
          break;
        }
      }
    }
    state.recompute_costs();
  }
  return_kept_units(state);
  return stats;
}

}  // namespace kv_place

#include "kv-place/legalize.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <deque>

#include "kv-place/global.hpp"
#include "kv-place/order.hpp"

namespace kv_place {

namespace {

int legalize_rank(const State& s, std::size_t u) {
  const PlaceUnit& unit = s.units[u];
  if (unit.corner) return 0;
  if (s.unit_edges[u] == SIDE_NONE) return 3;
  if (!unit.edge_rule || !unit.edge_rule->any) return 1;
  return 2;
}

auto only(std::size_t unit) {
  return [unit](std::size_t q) { return q == unit; };
}

void put(State& s, std::size_t unit, const std::optional<UnitPose>& pose) {
  s.set_unit_pose(unit, pose);
  s.refresh_unit(unit);
}

std::size_t member_count(const State& s, std::span<const std::size_t> list) {
  std::size_t n = 0;
  for (std::size_t u : list) n += s.units[u].members.size();
  return n;
}

// The first choice of a single-part unit whose first entry has the variant (0 for none).
std::size_t choice_with_variant(const PlaceUnit& unit, std::size_t variant) {
  for (std::size_t c = 0; c < unit.choices.size(); ++c)
    if (!unit.choices[c].entries.empty() && unit.choices[c].entries[0].variant == variant) return c;
  return 0;
}

}  // namespace

std::vector<std::size_t> legalize_order(const State& state) {
  std::vector<std::size_t> order(state.units.size());
  for (std::size_t u = 0; u < order.size(); ++u) order[u] = u;
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    const int ra = legalize_rank(state, a);
    const int rb = legalize_rank(state, b);
    if (ra != rb) return ra < rb;
    const auto o = std::strong_order(state.units[b].area, state.units[a].area);
    if (o != 0) return o < 0;
    return a < b;
  });
  return order;
}

std::size_t free_part_start(const State& state, std::span<const std::size_t> order) {
  for (std::size_t i = 0; i < order.size(); ++i)
    if (!state.units[order[i]].corner && state.unit_edges[order[i]] == SIDE_NONE) return i;
  return order.size();
}

std::vector<std::pair<int, int>> ring_offsets(int k) {
  if (k == 0) return {{0, 0}};
  std::vector<std::pair<int, int>> out;
  out.reserve(8 * static_cast<std::size_t>(k));
  for (int i = -k; i <= k; ++i)
    for (int j = -k; j <= k; ++j)
      if (std::max(std::abs(i), std::abs(j)) == k) out.emplace_back(i, j);
  std::ranges::sort(out, [](const auto& a, const auto& b) {
    const int da = a.first * a.first + a.second * a.second;
    const int db = b.first * b.first + b.second * b.second;
    if (da != db) return da < db;
    return a < b;
  });
  return out;
}

double search_step(double d, double grid) {
  const double step = d < 5 ? 0.25 : d < 15 ? 0.5 : 1.0;
  return std::max(step, grid);
}

std::optional<UnitPose> slide_along_edge(State& state, std::size_t unit, const UnitPose& target, Side side) {
  const std::vector<std::size_t> allowed = state.allowed_choices(unit, side);
  std::vector<std::size_t> choices;
  if (std::ranges::find(allowed, target.choice) != allowed.end()) choices.push_back(target.choice);
  for (std::size_t c : allowed)
    if (c != target.choice) choices.push_back(c);
  const Box& board = state.model->board_box;
  const double g = state.model->option_value;
  const bool along_y = side == SIDE_RIGHT || side == SIDE_LEFT;
  const double a0 = snap_to_grid(along_y ? target.y : target.x, g);
  const double span = along_y ? board.height() : board.width();
  const auto try_at = [&](double a) -> std::optional<UnitPose> {
    for (std::size_t c : choices) {
      const std::optional<double> gap = state.edge_gap(unit, c, side);
      if (!gap) continue;
      for (int i = 0; i < 8; ++i) {
        const double across = side == SIDE_RIGHT || side == SIDE_TOP ? *gap - 0.25 * i : *gap + 0.25 * i;
        const UnitPose p = along_y ? UnitPose{across, a, c} : UnitPose{a, across, c};
        if (state.unit_legal(unit, p, only(unit))) return p;
      }
    }
    return std::nullopt;
  };
  double d = 0;
  for (std::size_t k = 0; d <= span; ++k) {
    if (auto p = try_at(snap_to_grid(a0 + d, g))) return p;
    if (k > 0)
      if (auto p = try_at(snap_to_grid(a0 - d, g))) return p;
    d += search_step(d, g);
  }
  return std::nullopt;
}

std::optional<UnitPose> find_spot(State& state, std::size_t unit, const UnitPose& target, bool late) {
  const PlaceUnit& u = state.units[unit];
  const Side edge = state.unit_edges[unit];
  if (edge != SIDE_NONE) {
    if (auto p = slide_along_edge(state, unit, target, edge)) return p;
    if (!u.edge_rule || !u.edge_rule->any) return std::nullopt;
    const Box& tb = u.choices[target.choice].box;
    const Pt centre{target.x + (tb.x0 + tb.x1) / 2, target.y + (tb.y0 + tb.y1) / 2};
    for (const auto& [side, distance] : nearest_edge(state.model->board_box, centre)) {
      if (side == edge) continue;
      if (auto p = slide_along_edge(state, unit, target, side)) {
        state.unit_edges[unit] = side;
        return p;
      }
    }
    return std::nullopt;
  }
  std::vector<std::size_t> choices{target.choice};
  for (std::size_t c = 0; c < u.choices.size(); ++c)
    if (c != target.choice) choices.push_back(c);
  const Box& board = state.model->board_box;
  const double g = state.model->option_value;
  const Pt centre{snap_to_grid(target.x, g), snap_to_grid(target.y, g)};
  const double extent = std::max(board.width(), board.height());
  const double m = late ? 4.0 : 1.0;
  constexpr double slack = 0.01 + 1e-6;
  double r = 0;
  for (int k = 0; r <= extent; ++k) {
    const double scale = k == 0 ? 0.0 : r / k;
    for (const auto& [i, j] : ring_offsets(k)) {
      const Pt p{snap_to_grid(i * scale + centre.x, g), snap_to_grid(j * scale + centre.y, g)};
      for (std::size_t c : choices) {
        const Box& b = state.units[unit].choices[c].box;
        if (b.x1 + p.x > board.x1 + slack || b.y1 + p.y > board.y1 + slack || b.x0 + p.x < board.x0 - slack ||
            b.y0 + p.y < board.y0 - slack)
          continue;
        const UnitPose pose{p.x, p.y, c};
        if (state.unit_legal(unit, pose, only(unit))) return pose;
      }
    }
    r += search_step(r, g) * m;
  }
  return std::nullopt;
}

std::vector<UnitPose> legalize_start_positions(const State& state, std::span<const UnitPose> rows) {
  std::vector<UnitPose> out;
  out.reserve(state.units.size());
  for (std::size_t u = 0; u < state.units.size(); ++u)
    out.push_back(state.unit_poses[u] ? *state.unit_poses[u] : rows[u]);
  return out;
}

std::vector<std::size_t> place_at_targets(State& state, const PlaceStop& stop,
                                          std::span<const UnitPose> targets,
                                          std::span<const std::size_t> list) {
  std::vector<std::size_t> failed;
  for (std::size_t u : list) {
    if (state.unit_poses[u]) continue;
    if (const std::optional<UnitPose> p = find_spot(state, u, targets[u], stop.late()))
      put(state, u, *p);
    else
      failed.push_back(u);
  }
  return failed;
}

// ---- making room ----

std::optional<UnitPose> make_room(State& state, std::size_t unit, const UnitPose& target) {
  if (state.unit_edges[unit] != SIDE_NONE) return std::nullopt;
  struct Candidate {
    double cost;
    UnitPose pose;
  };
  const Box& board = state.model->board_box;
  const double g = state.model->option_value;
  const std::size_t self[1] = {unit};
  std::vector<Candidate> candidates;
  for (std::size_t c = 0; c < state.units[unit].choices.size(); ++c) {
    const Box& b = state.units[unit].choices[c].box;
    for (double y = board.y0 - b.y0; b.y1 + y <= board.y1; y += 0.5)
      for (double x = board.x0 - b.x0; b.x1 + x <= board.x1; x += 0.5) {
        const UnitPose p{snap_to_grid(x, g), snap_to_grid(y, g), c};
        if (!state.unit_legal(unit, p, [](std::size_t) { return true; })) continue;
        const double cost = state.unit_penalty(unit, p, self) + 0.05 * std::hypot(target.x - p.x, target.y - p.y);
        candidates.push_back({cost, p});
      }
  }
  std::ranges::stable_sort(candidates,
                           [](const Candidate& a, const Candidate& b) { return std::strong_order(a.cost, b.cost) < 0; });
  std::vector<UnitPose> kept;
  for (const Candidate& c : candidates) {
    if (kept.size() == 40) break;
    const bool apart = std::ranges::all_of(kept, [&](const UnitPose& k) {
      return std::max(std::abs(k.x - c.pose.x), std::abs(k.y - c.pose.y)) >= 1.5;
    });
    if (apart) kept.push_back(c.pose);
  }
  const std::size_t nu = state.units.size();
  for (const UnitPose& p : kept) {
    const Pt pc = unit_centre(state, unit, p);
    for (int attempt = 0; attempt < 6; ++attempt) {
      const std::vector<std::optional<UnitPose>> saved = state.unit_poses;
      put(state, unit, p);
      std::vector<bool> moved(nu, false);
      moved[unit] = true;
      std::deque<std::size_t> queue;
      for (std::size_t o : state.blocking_units(unit, p)) queue.push_back(o);
      bool failed = false;
      while (!queue.empty() && !failed) {
        const std::size_t o = queue.front();
        queue.pop_front();
        if (moved[o] || !state.unit_poses[o]) continue;
        UnitPose pose = *state.unit_poses[o];
        int dx = 0, dy = 0;
        switch (attempt) {
          case 0: dx = 1; break;
          case 1: dx = -1; break;
          case 2: dy = 1; break;
          case 3: dy = -1; break;
          case 4: dx = unit_centre(state, o, pose).x >= pc.x ? 1 : -1; break;
          default: dy = unit_centre(state, o, pose).y >= pc.y ? 1 : -1; break;
        }
        const Side edge = state.unit_edges[o];
        if (edge == SIDE_RIGHT || edge == SIDE_LEFT) dx = 0;
        if (edge == SIDE_TOP || edge == SIDE_BOTTOM) dy = 0;
        // A corner unit keeps its corner: it is in the way, not pushed.
        if (state.units[o].corner) dx = dy = 0;
        const auto ignore = [&](std::size_t q) { return !moved[q]; };
        while (!state.unit_legal(o, pose, ignore)) {
          if (dx == 0 && dy == 0) {
            failed = true;
            break;
          }
          const UnitPose next{snap_to_grid(pose.x + 0.1 * dx, g), snap_to_grid(pose.y + 0.1 * dy, g), pose.choice};
          // On a coarse grid the step snaps back to where it was: the push goes nowhere.
          if (next == pose || !state.unit_fits(o, next)) {
            failed = true;
            break;
          }
          pose = next;
        }
        if (failed) break;
        put(state, o, pose);
        moved[o] = true;
        for (std::size_t q : state.blocking_units(o, pose))
          if (!moved[q]) queue.push_back(q);
      }
      if (!failed) {
        bool sound = true;
        for (std::size_t q = 0; q < nu && sound; ++q) {
          if (state.unit_poses[q] == saved[q]) continue;
          sound = state.unit_poses[q] && state.unit_legal(q, *state.unit_poses[q], only(q));
        }
        if (sound) return p;
      }
      for (std::size_t q = 0; q < nu; ++q)
        if (state.unit_poses[q] != saved[q]) put(state, q, saved[q]);
    }
  }
  return std::nullopt;
}

std::vector<std::size_t> make_room_for_failed(std::vector<std::size_t> failed, State& state,
                                              std::span<const UnitPose> targets) {
  std::erase_if(failed, [&](std::size_t u) { return make_room(state, u, targets[u]).has_value(); });
  return failed;
}

std::vector<std::size_t> retry_clusters_first(State& state, std::span<const std::size_t> order, std::size_t t,
                                              std::vector<std::size_t> failed, std::span<const UnitPose> targets,
                                              const PlaceStop& stop) {
  std::vector<std::size_t> big;
  for (std::size_t u : failed)
    if (state.units[u].members.size() > 1 && !state.units[u].corner && state.unit_edges[u] == SIDE_NONE)
      big.push_back(u);
  if (big.empty()) return failed;
  State saved = state;
  for (std::size_t u : order) put(state, u, std::nullopt);
  const std::vector<std::size_t> again_order = second_pass_order(order.first(t), big, order.subspan(t));
  std::vector<std::size_t> again = place_at_targets(state, stop, targets, again_order);
  if (member_count(state, again) < member_count(state, failed)) return again;
  // No better: everything exactly as before, edge bytes included.
  state = std::move(saved);
  return failed;
}

// ---- legalisation ----

void legalize_placement(State& state, std::span<const UnitPose> given, std::span<const Constraint> constraints,
                        const PlaceStop& stop) {
  std::vector<UnitPose> targets(given.begin(), given.end());
  std::vector<std::size_t> order = legalize_order(state);
  std::size_t t = free_part_start(state, order);
  std::vector<std::size_t> failed = place_at_targets(state, stop, targets, std::span(order).first(t));

  std::vector<std::size_t> multi;
  for (std::size_t u : failed)
    if (state.units[u].members.size() > 1) multi.push_back(u);
  if (!multi.empty()) {
    struct Noted {
      std::size_t variant;
      Pt at;
    };
    const std::size_t old_count = state.units.size();
    std::vector<std::vector<Noted>> noted(old_count);
    for (std::size_t u : multi) {
      const UnitChoice& c = state.units[u].choices[targets[u].choice];
      for (const ChoiceEntry& e : c.entries) noted[u].push_back({e.variant, {targets[u].x + e.dx, targets[u].y + e.dy}});
    }
    std::vector<std::size_t> first_new(old_count);
    std::vector<std::size_t> sizes(old_count);
    std::size_t next = 0;
    for (std::size_t u = 0; u < old_count; ++u) {
      first_new[u] = next;
      sizes[u] = in_unit_list(multi, u) ? state.units[u].members.size() : 1;
      next += sizes[u];
    }
    state.split_units([&](std::size_t u) { return in_unit_list(multi, u); },
                      std::vector<Constraint>(constraints.begin(), constraints.end()));
    std::vector<UnitPose> fresh(state.units.size());
    for (std::size_t u = 0; u < old_count; ++u) {
      if (!in_unit_list(multi, u)) {
        fresh[first_new[u]] = targets[u];
        continue;
      }
      for (std::size_t i = 0; i < sizes[u]; ++i) {
        const std::size_t nu = first_new[u] + i;
        if (i < noted[u].size())
          fresh[nu] = {noted[u][i].at.x, noted[u][i].at.y, choice_with_variant(state.units[nu], noted[u][i].variant)};
        else
          fresh[nu] = {targets[u].x, targets[u].y, 0};
      }
    }
    targets = std::move(fresh);
    std::vector<std::size_t> renumbered;
    for (std::size_t u : failed)
      if (!in_unit_list(multi, u)) renumbered.push_back(first_new[u]);
    failed = std::move(renumbered);
    for (std::size_t u : multi) {
      const std::size_t begin = first_new[u];
      const std::size_t end = begin + sizes[u];
      std::size_t leader = end;
      for (std::size_t k = begin; k < end && leader == end; ++k)
        if (state.unit_edges[k] != SIDE_NONE) leader = k;
      if (leader == end) continue;
      const std::optional<UnitPose> spot = find_spot(state, leader, targets[leader], stop.late());
      if (!spot) {
        failed.push_back(leader);
        continue;
      }
      put(state, leader, *spot);
      const double sx = spot->x - targets[leader].x;
      const double sy = spot->y - targets[leader].y;
      for (std::size_t k = begin; k < end; ++k) {
        if (k == leader) continue;
        targets[k].x += sx;
        targets[k].y += sy;
        if (const std::optional<UnitPose> p = find_spot(state, k, targets[k], stop.late())) put(state, k, *p);
      }
    }
    order = legalize_order(state);
    t = free_part_start(state, order);
  }

  const std::vector<std::size_t> free_failed = place_at_targets(state, stop, targets, std::span(order).subspan(t));
  failed.insert(failed.end(), free_failed.begin(), free_failed.end());

  failed = retry_clusters_first(state, order, t, std::move(failed), targets, stop);
  if (failed.empty()) {
    state.recompute_costs();
    return;
  }
  failed = make_room_for_failed(std::move(failed), state, targets);
  if (failed.empty()) {
    state.recompute_costs();
    return;
  }
  struct Last {
    std::size_t part;
    std::size_t variant;
    Pt at;
  };
  std::vector<Last> last;
  for (std::size_t u : failed) {
    const PlaceUnit& unit = state.units[u];
    const UnitChoice& c = unit.choices[targets[u].choice];
    const std::size_t n = std::min(unit.members.size(), c.entries.size());
    for (std::size_t i = 0; i < n; ++i)
      last.push_back({unit.members[i].part, c.entries[i].variant,
                      {targets[u].x + c.entries[i].dx, targets[u].y + c.entries[i].dy}});
  }
  state.split_units([&](std::size_t u) { return in_unit_list(failed, u); },
                    std::vector<Constraint>(constraints.begin(), constraints.end()));
  for (const Last& l : last) {
    const std::optional<std::size_t> u = state.unit_of_part[l.part];
    if (!u) continue;
    const UnitPose aim{l.at.x, l.at.y, choice_with_variant(state.units[*u], l.variant)};
    if (state.unit_poses[*u]) continue;
    if (const std::optional<UnitPose> p = find_spot(state, *u, aim, stop.late())) put(state, *u, *p);
  }
  state.recompute_costs();
}

}  // namespace kv_place

#include "kv-place/pins.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>
#include <numeric>

#include "kv-board/board.hpp"
#include "kv-place/order.hpp"

namespace kv_place {

std::vector<PointMean> point_means(std::map<PinKey, PointSum>&& sums) {
  std::vector<PointMean> out;
  out.reserve(sums.size());
  while (!sums.empty()) {
    auto node = sums.extract(sums.begin());
    const PointSum& s = node.mapped();
    out.push_back({std::move(node.key()), Pt{s.x / s.count, s.y / s.count}});
  }
  return out;
}

std::vector<std::vector<double>> candidate_distance_sums(std::size_t first, std::size_t last,
                                                         std::span<const std::vector<Pt>> candidates,
                                                         std::span<const std::vector<Pt>> targets) {
  std::vector<std::vector<double>> out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    std::vector<double>& row = out.emplace_back();
    row.reserve(candidates[i].size());
    for (const Pt& c : candidates[i]) {
      double sum = 0;
      for (const Pt& t : targets[i]) sum += std::hypot(c.x - t.x, c.y - t.y);
      row.push_back(sum);
    }
  }
  return out;
}

std::vector<std::vector<std::string>> candidate_names(std::span<const kv_circuit::PlanSignal> signals) {
  std::vector<std::vector<std::string>> out;
  out.reserve(signals.size());
  for (const kv_circuit::PlanSignal& s : signals) {
    std::vector<std::string>& names = out.emplace_back();
    for (const kv_circuit::PlanCandidate& c : s.candidates) names.push_back(c.name);
  }
  return out;
}

namespace {

// Cosine and sine, exact at the quarter turns.
std::pair<double, double> turn(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  if (a == 0) return {1, 0};
  if (a == 90) return {0, 1};
  if (a == 180) return {-1, 0};
  if (a == 270) return {0, -1};
  const double r = a * std::numbers::pi / 180.0;
  return {std::cos(r), std::sin(r)};
}

}  // namespace

PinPositions plan_pins(const kv_board::BuiltBoard& board, std::span<const PlacementRow> placement) {
  std::map<std::string_view, const PlacementRow*> rows;
  for (const PlacementRow& r : placement) rows[r.name] = &r;
  std::map<PinKey, PointSum> sums;
  for (const kv_board::BoardPart& part : board.parts) {
    const auto it = rows.find(part.id);
    const PlacementRow* row = it == rows.end() ? nullptr : it->second;
    if (!row && !part.placed) continue;
    const kv_geom::Transform inverse = part.transform.inverse();
    for (std::size_t k = part.pads.begin; k < part.pads.end && k < board.pads.size(); ++k) {
      const kv_board::BoardPad& pad = board.pads[k];
      if (pad.number.empty()) continue;
      Pt at;
      if (row) {
        const kv_geom::Point local = inverse.apply(pad.position);
        double lx = static_cast<double>(local.x) / 1e6;
        const double ly = static_cast<double>(local.y) / 1e6;
        const bool bottom = row->side == 1;
        if (bottom) lx = -lx;
        const auto [c, s] = turn(bottom ? -row->rotation : row->rotation);
        at = {row->x + lx * c - ly * s, row->y + lx * s + ly * c};
      } else {
        at = {static_cast<double>(pad.position.x) / 1e6, static_cast<double>(pad.position.y) / 1e6};
      }
      PointSum& sum = sums[{part.id, pad.number}];
      sum.x += at.x;
      sum.y += at.y;
      sum.count += 1;
    }
  }
  PinPositions out;
  for (PointMean& m : point_means(std::move(sums))) out.emplace_hint(out.end(), std::move(m.key), m.mean);
  return out;
}

bool wires_cross(Pt t1, Pt p1, Pt t2, Pt p2) {
  const auto orient = [](Pt a, Pt b, Pt c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
  return orient(p2, t2, p1) * orient(p2, t2, t1) < 0 && orient(p1, t1, p2) * orient(p1, t1, t2) < 0;
}

namespace {

std::size_t crossings_with(const PinSearch& s, std::span<const std::size_t> choice, std::size_t row,
                           std::size_t candidate, std::span<const std::size_t> rows) {
  if (!s.targets[row]) return 0;
  std::size_t n = 0;
  for (std::size_t other : rows) {
    if (other == row || !s.targets[other]) continue;
    if (wires_cross(*s.targets[row], s.points[row][candidate], *s.targets[other], s.points[other][choice[other]]))
      ++n;
  }
  return n;
}

}  // namespace

double assignment_total(const PinSearch& s, std::span<const std::size_t> choice) {
  double total = 0;
  for (std::size_t i = 0; i < choice.size(); ++i) total += s.costs[i][choice[i]];
  std::size_t crossings = 0;
  for (std::size_t i = 0; i < choice.size(); ++i)
    for (std::size_t j = i + 1; j < choice.size(); ++j)
      if (s.targets[i] && s.targets[j] &&
          wires_cross(*s.targets[i], s.points[i][choice[i]], *s.targets[j], s.points[j][choice[j]]))
        ++crossings;
  return total + 3.0 * static_cast<double>(crossings);
}

bool pins_exhaustive(const PinSearch& s) {
  std::size_t product = 1;
  for (const auto& row : s.points) {
    const std::size_t n = std::max<std::size_t>(row.size(), 1);
    if (product > 20000 / n) return false;
    product *= n;
  }
  return product <= 20000;
}

std::optional<std::vector<std::size_t>> search_pins(const PinSearch& s) {
  const std::size_t rows = s.points.size();
  std::vector<std::vector<std::size_t>> order(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    order[i].resize(s.points[i].size());
    std::iota(order[i].begin(), order[i].end(), std::size_t{0});
    cheapest_candidate_first(s.costs[i], order[i]);
  }
  std::vector<std::size_t> choice(rows, 0);
  std::optional<std::vector<std::size_t>> best;
  double best_total = std::numeric_limits<double>::infinity();
  std::vector<std::size_t> earlier;
  const auto visit = [&](auto&& self, std::size_t row, double cost) -> void {
    if (row == rows) {
      if (cost < best_total) {
        best_total = cost;
        best = choice;
      }
      return;
    }
    for (std::size_t c : order[row]) {
      const std::string& number = s.numbers[row][c];
      bool taken = false;
      for (std::size_t r = 0; r < row && !taken; ++r) taken = s.numbers[r][choice[r]] == number;
      if (taken) continue;
      std::vector<std::size_t> before(row);
      std::iota(before.begin(), before.end(), std::size_t{0});
      const double next = cost + s.costs[row][c] + 3.0 * static_cast<double>(crossings_with(s, choice, row, c, before));
      if (next >= best_total) continue;
      choice[row] = c;
      self(self, row + 1, next);
    }
  };
  visit(visit, 0, 0.0);
  return best;
}

std::optional<std::vector<std::size_t>> heuristic_pins(const PinSearch& s) {
  const std::size_t rows = s.points.size();
  std::vector<std::size_t> sequence(rows);
  std::iota(sequence.begin(), sequence.end(), std::size_t{0});
  std::vector<std::size_t> counts(rows);
  for (std::size_t i = 0; i < rows; ++i) counts[i] = s.points[i].size();
  fewest_candidates_first(counts, sequence);
  std::vector<std::size_t> choice(rows, 0);
  std::vector<bool> assigned(rows, false);
  for (std::size_t row : sequence) {
    std::optional<std::size_t> pick;
    for (std::size_t c = 0; c < s.points[row].size(); ++c) {
      bool taken = false;
      for (std::size_t r = 0; r < rows && !taken; ++r) taken = assigned[r] && s.numbers[r][choice[r]] == s.numbers[row][c];
      if (taken) continue;
      if (!pick || s.costs[row][c] < s.costs[row][*pick]) pick = c;
    }
    if (!pick) return std::nullopt;
    choice[row] = *pick;
    assigned[row] = true;
  }
  double m = assignment_total(s, choice);
  bool moved = true;
  while (moved) {
    moved = false;
    for (std::size_t row = 0; row < rows; ++row)
      for (std::size_t c = 0; c < s.points[row].size(); ++c) {
        if (c == choice[row]) continue;
        std::vector<std::size_t> next = choice;
        next[row] = c;
        const std::string& mine = s.numbers[row][choice[row]];
        bool dropped = false;
        for (std::size_t r = 0; r < rows && !dropped; ++r) {
          if (r == row || s.numbers[r][choice[r]] != s.numbers[row][c]) continue;
          const auto& nums = s.numbers[r];
          const auto found = std::ranges::find(nums, mine);
          if (found == nums.end())
            dropped = true;
          else
            next[r] = static_cast<std::size_t>(found - nums.begin());
        }
        if (dropped) continue;
        const double total = assignment_total(s, next);
        if (total < m - 1e-9) {
          choice = std::move(next);
          m = total;
          moved = true;
        }
      }
  }
  return choice;
}

std::optional<std::vector<std::size_t>> choose_pins(const PinPositions& positions,
                                                    const kv_circuit::PinPlanRequest& request) {
  const std::size_t rows = request.signals.size();
  PinSearch s;
  std::vector<std::vector<Pt>> targets(rows);
  s.points.resize(rows);
  s.numbers.resize(rows);
  s.targets.resize(rows);
  bool any_target = false;
  for (std::size_t i = 0; i < rows; ++i) {
    const kv_circuit::PlanSignal& signal = request.signals[i];
    for (const kv_circuit::PlanCandidate& c : signal.candidates) {
      const auto it = positions.find(PinKey{request.part, c.number});
      if (it == positions.end()) return std::nullopt;
      s.points[i].push_back(it->second);
      s.numbers[i].push_back(c.number);
    }
    for (const kv_circuit::PlanPeer& p : signal.peers)
      if (const auto it = positions.find(PinKey{p.part, p.number}); it != positions.end())
        targets[i].push_back(it->second);
    if (!targets[i].empty()) {
      Pt mean;
      for (const Pt& t : targets[i]) {
        mean.x += t.x;
        mean.y += t.y;
      }
      const double n = static_cast<double>(targets[i].size());
      s.targets[i] = Pt{mean.x / n, mean.y / n};
      any_target = true;
    }
  }
  if (!any_target) return std::nullopt;
  s.costs = candidate_distance_sums(0, rows, s.points, targets);
  if (std::ranges::any_of(s.points, [](const std::vector<Pt>& row) { return row.empty(); })) return std::nullopt;
  return pins_exhaustive(s) ? search_pins(s) : heuristic_pins(s);
}

}  // namespace kv_place

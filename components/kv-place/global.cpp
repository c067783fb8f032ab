#include "kv-place/global.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv_place {

namespace {

bool along_x_side(Side s) { return s == SIDE_TOP || s == SIDE_BOTTOM; }

Box unit_box(const State& s, std::size_t u, std::size_t c) {
  const PlaceUnit& unit = s.units[u];
  if (c >= unit.choices.size()) return {0, 0, 0, 0};
  return unit.choices[c].box;
}

bool fixed_part(const State& s, std::size_t p) { return !s.unit_of_part[p] && s.poses[p].has_value(); }

const PartVariant& pose_variant(const State& s, std::size_t p, const Pose& pose) {
  return s.model->parts[p].variants[pose.variant];
}

double axis(Pt p, int a) { return a == 0 ? p.x : p.y; }
double centre_on(const Box& b, int a) { return a == 0 ? (b.x0 + b.x1) / 2 : (b.y0 + b.y1) / 2; }

double overlap_area(const Box& a, const Box& b) {
  const double w = std::fmin(a.x1, b.x1) - std::fmax(a.x0, b.x0);
  const double h = std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0;
}

double free_area(const Box& region, std::span<const Box> obstacles) {
  double a = region.width() * region.height();
  for (const Box& o : obstacles) a -= overlap_area(region, o);
  return a;
}

// One end of a spring on the current axis: a unit with an offset, or a fixed coordinate.
struct Terminal {
  std::optional<std::size_t> unit;
  double value = 0;  // the offset, or the fixed coordinate
};

struct AxisSystem {
  std::vector<std::optional<std::size_t>> variable;  // per unit
  std::vector<double> constant;                      // per unit, the anchor
  SparseSystem system;

  void add_spring(const Terminal& a, const Terminal& b, double w) {
    const auto var = [&](const Terminal& t) -> std::optional<std::size_t> {
      return t.unit ? variable[*t.unit] : std::nullopt;
    };
    const auto fixed = [&](const Terminal& t) { return t.unit ? constant[*t.unit] + t.value : t.value; };
    const auto va = var(a);
    const auto vb = var(b);
    if (!va && !vb) return;
    if (va && vb) {
      system.diagonal[*va] += w;
      system.diagonal[*vb] += w;
      system.rows[*va].emplace_back(*vb, -w);
      system.rows[*vb].emplace_back(*va, -w);
      system.rhs[*va] += w * (b.value - a.value);
      system.rhs[*vb] += w * (a.value - b.value);
      return;
    }
    const std::size_t u = va ? *va : *vb;
    const double o = va ? a.value : b.value;
    const double k = va ? fixed(b) : fixed(a);
    system.diagonal[u] += w;
    system.rhs[u] += w * (k - o);
  }
};

struct ConstraintPair {
  std::size_t a = 0;
  std::size_t b = 0;
  double weight = 0;
};

std::vector<ConstraintPair> constraint_pairs(const State& s) {
  std::vector<ConstraintPair> out;
  for (const Constraint& c : s.constraints) {
    std::vector<std::size_t> a;
    std::vector<std::size_t> b;
    if (const auto* r = std::get_if<NearPinRule>(&c.rule)) {
      a = {r->part};
      b = {r->target};
    } else if (const auto* r = std::get_if<NearRule>(&c.rule)) {
      a = one_part_per_unit(r->near, s.unit_of_part);
      b = one_part_per_unit(r->to, s.unit_of_part);
    } else {
      continue;
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t pa : a)
      for (std::size_t pb : b) {
        const auto ua = s.unit_of_part[pa];
        const auto ub = s.unit_of_part[pb];
        if ((ua || ub) && ua != ub) pairs.emplace_back(pa, pb);
      }
    const double weight = c.source.kind == ConstraintSource::Kind::Design ? 6.0 : 1.0;
    const double each = weight / static_cast<double>(std::max<std::size_t>(pairs.size(), 1));
    for (const auto& [pa, pb] : pairs) out.push_back({pa, pb, each});
  }
  return out;
}

// The member index of a part in its unit.
std::size_t member_index(const State& s, std::size_t unit, std::size_t part) {
  const Assembly& m = s.units[unit].members;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i].part == part) return i;
  return m.size();
}

}  // namespace

// ---- helpers ----

std::array<std::pair<Side, double>, 4> nearest_edge(const Box& box, Pt p) {
  const double cx = (box.x0 + box.x1) / 2;
  const double cy = (box.y0 + box.y1) / 2;
  const double hx = std::fmax((box.x1 - box.x0) / 2, 1e-9);
  const double hy = std::fmax((box.y1 - box.y0) / 2, 1e-9);
  const double dx = (p.x - cx) / hx;
  const double dy = (p.y - cy) / hy;
  std::array<std::pair<Side, double>, 4> out = {
      {{SIDE_RIGHT, 1 - dx}, {SIDE_TOP, 1 - dy}, {SIDE_LEFT, 1 + dx}, {SIDE_BOTTOM, 1 + dy}}};
  std::ranges::stable_sort(out, [](const auto& a, const auto& b) { return total_less(a.second, b.second); });
  return out;
}

std::size_t first_allowed_choice(const State& state, std::size_t unit, Side side) {
  if (side == SIDE_NONE) return 0;
  const std::vector<std::size_t> allowed = state.allowed_choices(unit, side);
  return allowed.empty() ? 0 : allowed.front();
}

double edge_length(const State& state, std::size_t unit, Side side) {
  const Box b = unit_box(state, unit, first_allowed_choice(state, unit, side));
  return (along_x_side(side) ? b.width() : b.height()) + 1;
}

std::vector<std::size_t> first_choices(const State& state, std::size_t begin, std::size_t end) {
  std::vector<std::size_t> out;
  for (std::size_t u = begin; u < end; ++u) out.push_back(first_allowed_choice(state, u, state.unit_edges[u]));
  return out;
}

std::vector<Pt> unit_box_centres(const State& state, std::span<const std::size_t> choices,
                                 std::span<const Pt> positions, std::span<const std::size_t> units) {
  std::vector<Pt> out;
  for (std::size_t u : units) {
    const Pt c = unit_box(state, u, choices[u]).centre();
    out.push_back({positions[u].x + c.x, positions[u].y + c.y});
  }
  return out;
}

std::vector<BisectionItem> unit_area_records(const State& state, std::span<const std::size_t> choices,
                                             std::span<const std::size_t> units,
                                             std::span<const Pt> centres) {
  const double m = state.model->part_gap + 0.8;
  std::vector<BisectionItem> out;
  for (std::size_t i = 0; i < units.size() && i < centres.size(); ++i) {
    const Box b = unit_box(state, units[i], choices[units[i]]);
    out.push_back({centres[i].x, centres[i].y, units[i], (b.width() + m) * (b.height() + m)});
  }
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> next_cross_unit_pair(const State& state,
                                                                        std::span<const std::size_t> a,
                                                                        std::span<const std::size_t> b,
                                                                        CrossUnitCursor& cursor) {
  if (b.empty()) {
    cursor.a = a.size();
    return std::nullopt;
  }
  while (cursor.a < a.size()) {
    while (cursor.b < b.size()) {
      const std::size_t pa = a[cursor.a];
      const std::size_t pb = b[cursor.b++];
      if (state.unit_of_part[pa] != state.unit_of_part[pb]) return std::pair(pa, pb);
    }
    ++cursor.a;
    cursor.b = 0;
  }
  return std::nullopt;
}

bool in_unit_list(std::span<const std::size_t> units, std::size_t unit) {
  return std::ranges::find(units, unit) != units.end();
}

// ---- the quadratic solve ----

std::vector<double> solve_conjugate_gradient(const SparseSystem& sys) {
  const std::size_t n = sys.diagonal.size();
  std::vector<double> x(n, 0.0);
  if (n == 0) return x;
  std::vector<double> r = sys.rhs;
  std::vector<double> z(n);
  std::vector<double> q(n);
  for (std::size_t i = 0; i < n; ++i) z[i] = r[i] / sys.diagonal[i];
  std::vector<double> p = z;
  const auto dot = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double t = 0;
    for (std::size_t i = 0; i < n; ++i) t += a[i] * b[i];
    return t;
  };
  double rho = dot(r, z);
  const double norm_b = std::fmax(std::sqrt(dot(sys.rhs, sys.rhs)), 1e-12);
  const std::size_t limit = std::max<std::size_t>(4 * n, 50);
  for (std::size_t iteration = 0;;) {
    if (std::sqrt(dot(r, r)) / norm_b < 1e-9) break;
    for (std::size_t i = 0; i < n; ++i) {
      double v = sys.diagonal[i] * p[i];
      for (const auto& [j, a] : sys.rows[i]) v += a * p[j];
      q[i] = v;
    }
    for (const SpringClique& c : sys.cliques) {
      double total = 0;
      for (std::size_t j : c.variables) total += p[j];
      for (std::size_t i : c.variables) q[i] -= c.weight * (total - p[i]);
    }
    const double d = dot(p, q);
    if (std::abs(d) < 1e-300) break;
    const double alpha = rho / d;
    for (std::size_t i = 0; i < n; ++i) {
      x[i] += alpha * p[i];
      r[i] -= alpha * q[i];
      z[i] = r[i] / sys.diagonal[i];
    }
    const double next = dot(r, z);
    const double beta = next / rho;
    for (std::size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    if (++iteration == limit) break;
    rho = next;
  }
  return x;
}

std::vector<Pt> solve_placement(const State& state, std::span<const std::size_t> choices,
                                std::span<const UnitAnchors> anchors, bool pin_mode) {
  const PlaceModel& model = *state.model;
  const std::size_t nu = state.units.size();
  const Pt centre = model.board_box.centre();
  std::vector<Pt> out(nu, centre);
  const std::vector<ConstraintPair> pairs = constraint_pairs(state);

  for (int ax = 0; ax < 2; ++ax) {
    AxisSystem s;
    s.variable.assign(nu, std::nullopt);
    s.constant.assign(nu, 0.0);
    std::size_t n = 0;
    for (std::size_t u = 0; u < nu; ++u) {
      const std::optional<double>& a = ax == 0 ? anchors[u].x : anchors[u].y;
      if (a)
        s.constant[u] = *a;
      else
        s.variable[u] = n++;
    }
    s.system.diagonal.assign(n, 0.0);
    s.system.rows.assign(n, {});
    s.system.rhs.assign(n, 0.0);

    const auto pin_offset = [&](std::size_t u, std::size_t part, std::size_t pin) {
      if (!pin_mode) return centre_on(unit_box(state, u, choices[u]), ax);
      const std::size_t i = member_index(state, u, part);
      const ChoiceEntry& e = state.units[u].choices[choices[u]].entries[i];
      const PartVariant& v = model.parts[part].variants[e.variant];
      const Pt pp = pin < v.pin_points.size() ? v.pin_points[pin] : Pt{};
      return (ax == 0 ? e.dx : e.dy) + axis(pp, ax);
    };
    std::vector<Terminal> fixed;
    std::vector<std::pair<std::size_t, std::pair<double, std::size_t>>> per_unit;
    for (const PlaceNet& net : model.nets) {
      if (!(net.weight > 0)) continue;  // springs of weight 0 change nothing
      fixed.clear();
      per_unit.clear();
      for (const auto& [part, pin] : net.pins) {
        if (const auto u = state.unit_of_part[part]) {
          if (state.units[*u].choices.empty()) continue;
          const double o = pin_offset(*u, part, pin);
          auto it = std::ranges::find(per_unit, *u, &std::pair<std::size_t, std::pair<double, std::size_t>>::first);
          if (it == per_unit.end())
            per_unit.push_back({*u, {o, 1}});
          else
            it->second.first += o, ++it->second.second;
        } else if (state.poses[part]) {
          const Pose& pose = *state.poses[part];
          const PartVariant& v = pose_variant(state, part, pose);
          const Pt pp = pin < v.pin_points.size() ? v.pin_points[pin] : Pt{};
          fixed.push_back({std::nullopt, (ax == 0 ? pose.x : pose.y) + axis(pp, ax)});
        }
      }
      std::vector<Terminal> terms = fixed;
      for (const auto& [u, acc] : per_unit)
        terms.push_back({u, acc.first / static_cast<double>(acc.second)});
      const std::size_t k = terms.size();
      if (k < 2) continue;
      const double w = net.weight / static_cast<double>(k - 1);
      if (k <= 3) {
        for (std::size_t i = 0; i < k; ++i)
          for (std::size_t j = i + 1; j < k; ++j) s.add_spring(terms[i], terms[j], w);
        continue;
      }
      // Every pair of a large net at once: the same springs, summed in linear time.
      std::vector<std::pair<std::size_t, double>> vars;  // (variable, offset)
      double constants = 0;
      std::size_t nc = 0;
      for (const Terminal& term : terms) {
        if (term.unit && s.variable[*term.unit]) {
          vars.emplace_back(*s.variable[*term.unit], term.value);
        } else {
          constants += term.unit ? s.constant[*term.unit] + term.value : term.value;
          ++nc;
        }
      }
      double offsets = 0;
      for (const auto& v : vars) offsets += v.second;
      const double nv = static_cast<double>(vars.size());
      for (const auto& [i, o] : vars) {
        s.system.diagonal[i] += w * (nv - 1 + static_cast<double>(nc));
        s.system.rhs[i] += w * (offsets - nv * o) + w * (constants - static_cast<double>(nc) * o);
      }
      if (vars.size() >= 2) {
        SpringClique clique;
        clique.weight = w;
        for (const auto& v : vars) clique.variables.push_back(v.first);
        s.system.cliques.push_back(std::move(clique));
      }
    }

    const auto part_terminal = [&](std::size_t p) -> std::optional<Terminal> {
      if (const auto u = state.unit_of_part[p]) {
        if (state.units[*u].choices.empty()) return std::nullopt;
        if (!pin_mode) return Terminal{*u, centre_on(unit_box(state, *u, choices[*u]), ax)};
        const std::size_t i = member_index(state, *u, p);
        const ChoiceEntry& e = state.units[*u].choices[choices[*u]].entries[i];
        const Box b = variant_extent(model.parts[p].variants[e.variant]);
        return Terminal{*u, (ax == 0 ? e.dx : e.dy) + centre_on(b, ax)};
      }
      if (state.poses[p]) {
        const Pose& pose = *state.poses[p];
        return Terminal{std::nullopt, (ax == 0 ? pose.x : pose.y) + centre_on(variant_extent(pose_variant(state, p, pose)), ax)};
      }
      return std::nullopt;
    };
    for (const ConstraintPair& pr : pairs) {
      const auto ta = part_terminal(pr.a);
      const auto tb = part_terminal(pr.b);
      if (ta && tb) s.add_spring(*ta, *tb, pr.weight);
    }

    double diagonal_sum = 0;
    for (double d : s.system.diagonal) diagonal_sum += d;
    const double pull = 0.01 * (diagonal_sum / static_cast<double>(std::max<std::size_t>(n, 1))) + 0.001;
    for (std::size_t u = 0; u < nu; ++u) {
      if (!s.variable[u]) continue;
      s.system.diagonal[*s.variable[u]] += pull;
      s.system.rhs[*s.variable[u]] += pull * (axis(centre, ax) - centre_on(unit_box(state, u, choices[u]), ax));
    }
    const std::vector<double> x = solve_conjugate_gradient(s.system);
    for (std::size_t u = 0; u < nu; ++u) {
      const double v = s.variable[u] ? x[*s.variable[u]] : s.constant[u];
      (ax == 0 ? out[u].x : out[u].y) = v;
    }
  }
  return out;
}

// ---- spreading ----

double find_cut(std::span<const Box> obstacles, const Box& region, bool along_y, double f) {
  double lo = along_y ? region.y0 : region.x0;
  double hi = along_y ? region.y1 : region.x1;
  const double fallback = lo + (hi - lo) * f;
  if (obstacles.empty()) return fallback;
  const double free = free_area(region, obstacles);
  if (!(free > 0)) return fallback;
  const double target = f * free;
  for (int i = 0; i < 32; ++i) {
    const double mid = (lo + hi) / 2;
    Box sub = region;
    (along_y ? sub.y1 : sub.x1) = mid;
    if (target > std::fmax(free_area(sub, obstacles), 0.0))
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) / 2;
}

void bisect_units(std::span<BisectionItem> items, const Box& region, std::span<const Box> obstacles,
                  std::vector<std::pair<std::size_t, Pt>>& out) {
  if (items.empty()) return;
  if (items.size() == 1) {
    Pt target = region.centre();
    const bool blocked = std::ranges::any_of(obstacles, [&](const Box& o) {
      return region.x1 - 1e-6 > o.x0 && region.x0 < o.x1 - 1e-6 && region.y1 - 1e-6 > o.y0 &&
             region.y0 < o.y1 - 1e-6;
    });
    if (blocked) {
      double sx = 0, sy = 0;
      std::size_t n = 0;
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
          const double x = region.x0 + (i + 0.5) / 8 * region.width();
          const double y = region.y0 + (j + 0.5) / 8 * region.height();
          const bool inside = std::ranges::any_of(
              obstacles, [&](const Box& o) { return o.x0 < x && x < o.x1 && o.y0 < y && y < o.y1; });
          if (!inside) sx += x, sy += y, ++n;
        }
      if (n > 0) target = {sx / static_cast<double>(n), sy / static_cast<double>(n)};
    }
    out.emplace_back(items[0].id, target);
    return;
  }
  const bool along_y = region.height() > region.width();
  bisection_order(items, region);
  double total = 0;
  for (const BisectionItem& it : items) total += it.weight;
  std::size_t split = 1;
  double best = std::numeric_limits<double>::infinity();
  double prefix = 0;
  double split_prefix = 0;
  for (std::size_t e = 1; e < items.size(); ++e) {
    prefix += items[e - 1].weight;
    const double d = std::abs(prefix - total / 2);
    if (d < best) {
      best = d;
      split = e;
      split_prefix = prefix;
    }
  }
  const double cut = find_cut(obstacles, region, along_y, total > 0 ? split_prefix / total : 0.5);
  Box low = region;
  Box high = region;
  (along_y ? low.y1 : low.x1) = cut;
  (along_y ? high.y0 : high.x0) = cut;
  bisect_units(items.first(split), low, obstacles, out);
  bisect_units(items.subspan(split), high, obstacles, out);
}

void spread_units(const State& state, std::vector<Pt>& origins, std::span<const std::size_t> choices,
                  std::span<const UnitAnchors> anchors) {
  const PlaceModel& model = *state.model;
  const double c = model.edge_clearance;
  const Pt lo{model.board_box.x0 + c, model.board_box.y0 + c};
  const Pt hi{model.board_box.x1 - c, model.board_box.y1 - c};
  std::vector<std::size_t> free_units;
  for (std::size_t u = 0; u < state.units.size(); ++u)
    if (!anchors[u].x && !anchors[u].y) free_units.push_back(u);
  if (free_units.empty()) return;
  const double q = 0.8 + model.part_gap;
  std::vector<Box> obstacles;
  for (std::size_t p = 0; p < model.parts.size(); ++p)
    if (fixed_part(state, p)) {
      const Pose& pose = *state.poses[p];
      obstacles.push_back(variant_extent(pose_variant(state, p, pose)).moved({pose.x, pose.y}).grown(q / 2));
    }
  double needed = 0;
  Box spread = Box::empty();
  std::vector<BisectionItem> items;
  for (std::size_t u : free_units) {
    const Box b = unit_box(state, u, choices[u]);
    const double area = (b.width() + q) * (b.height() + q);
    needed += area;
    const Pt centre{origins[u].x + b.centre().x, origins[u].y + b.centre().y};
    spread.include(centre);
    items.push_back({centre.x, centre.y, u, area});
  }
  needed /= 0.6;
  const Pt w = spread.centre();
  const Pt board{std::fmax(hi.x - lo.x, 1.0), std::fmax(hi.y - lo.y, 1.0)};
  Pt size;
  size.x = std::sqrt(board.x * needed / board.y);
  size.y = board.y * size.x / board.x;
  size.x = std::fmax(std::fmin(size.x, board.x), spread.x1 - spread.x0);
  size.y = std::fmax(std::fmin(size.y, board.y), spread.y1 - spread.y0);
  const auto place = [&](Pt s) {
    const auto one = [](double centre, double half, double l, double h) {
      const double shift = std::fmax(l - (centre - half), 0.0) - std::fmax(centre + half - h, 0.0);
      return std::pair(centre - half + shift, centre + half + shift);
    };
    const auto [x0, x1] = one(w.x, s.x / 2, lo.x, hi.x);
    const auto [y0, y1] = one(w.y, s.y / 2, lo.y, hi.y);
    return Box{x0, y0, x1, y1};
  };
  Box region = place(size);
  if (!obstacles.empty()) {
    double free = std::fmax(free_area(region, obstacles), 0.0);
    while (free < needed && (size.x < board.x || size.y < board.y)) {
      size = {std::fmax(std::fmin(size.x * 1.1, board.x), size.x), std::fmax(std::fmin(size.y * 1.1, board.y), size.y)};
      region = place(size);
      free = std::fmax(free_area(region, obstacles), 0.0);
    }
  }
  std::vector<std::pair<std::size_t, Pt>> targets;
  bisect_units(items, region, obstacles, targets);
  for (const auto& [u, t] : targets) {
    const Pt bc = unit_box(state, u, choices[u]).centre();
    origins[u] = {t.x - bc.x, t.y - bc.y};
  }
}

// ---- choices ----

double unit_wirelength(const State& state, std::span<const UnitPose> rows, std::size_t unit,
                       const UnitPose& candidate) {
  const PlaceModel& model = *state.model;
  double total = 0;
  for (std::size_t n : state.units[unit].nets) {
    const PlaceNet& net = model.nets[n];
    Box b = Box::empty();
    std::size_t located = 0;
    for (const auto& [part, pin] : net.pins) {
      Pt at;
      if (const auto u = state.unit_of_part[part]) {
        const UnitPose& pose = *u == unit ? candidate : rows[*u];
        const PlaceUnit& pu = state.units[*u];
        if (pose.choice >= pu.choices.size()) continue;
        const std::size_t i = member_index(state, *u, part);
        const ChoiceEntry& e = pu.choices[pose.choice].entries[i];
        const PartVariant& v = model.parts[part].variants[e.variant];
        const Pt pp = pin < v.pin_points.size() ? v.pin_points[pin] : Pt{};
        at = {pose.x + e.dx + pp.x, pose.y + e.dy + pp.y};
      } else if (state.poses[part]) {
        const Pose& pose = *state.poses[part];
        const PartVariant& v = pose_variant(state, part, pose);
        const Pt pp = pin < v.pin_points.size() ? v.pin_points[pin] : Pt{};
        at = {pose.x + pp.x, pose.y + pp.y};
      } else {
        continue;
      }
      b.include(at);
      ++located;
    }
    if (located >= 2) total += net.weight * (b.width() + b.height());
  }
  return total;
}

namespace {

// Where a pin lies with its unit at a pose; none for a part placed nowhere.
std::optional<Pt> located_pin(const State& state, std::span<const UnitPose> rows, std::size_t part,
                              std::size_t pin) {
  const PlaceModel& model = *state.model;
  if (const auto u = state.unit_of_part[part]) {
    const UnitPose& pose = rows[*u];
    const PlaceUnit& pu = state.units[*u];
    if (pose.choice >= pu.choices.size()) return std::nullopt;
    const ChoiceEntry& e = pu.choices[pose.choice].entries[member_index(state, *u, part)];
    const PartVariant& v = model.parts[part].variants[e.variant];
    const Pt pp = pin < v.pin_points.size() ? v.pin_points[pin] : Pt{};
    return Pt{pose.x + e.dx + pp.x, pose.y + e.dy + pp.y};
  }
  if (state.poses[part]) {
    const Pose& pose = *state.poses[part];
    const PartVariant& v = pose_variant(state, part, pose);
    const Pt pp = pin < v.pin_points.size() ? v.pin_points[pin] : Pt{};
    return Pt{pose.x + pp.x, pose.y + pp.y};
  }
  return std::nullopt;
}

// The unit's wirelength with the other pins of its nets boxed once: the same minima and
// maxima, so the same value as `unit_wirelength`, for every candidate pose.
struct UnitNets {
  std::vector<Box> others;
  std::vector<std::size_t> counts;
  std::vector<std::vector<PinRef>> own;

  UnitNets(const State& state, std::span<const UnitPose> rows, std::size_t unit) {
    for (std::size_t n : state.units[unit].nets) {
      Box b = Box::empty();
      std::size_t count = 0;
      std::vector<PinRef> mine;
      // A net of no weight adds nothing; its pins need not be found.
      if (state.model->nets[n].weight == 0) {
        others.push_back(b);
        counts.push_back(0);
        own.emplace_back();
        continue;
      }
      for (const PinRef& pin : state.model->nets[n].pins) {
        if (state.unit_of_part[pin.first] == unit) {
          mine.push_back(pin);
        } else if (const auto at = located_pin(state, rows, pin.first, pin.second)) {
          b.include(*at);
          ++count;
        }
      }
      others.push_back(b);
      counts.push_back(count);
      own.push_back(std::move(mine));
    }
  }

  double cost(const State& state, std::size_t unit, const UnitPose& pose) const {
    const PlaceUnit& pu = state.units[unit];
    double total = 0;
    for (std::size_t k = 0; k < pu.nets.size(); ++k) {
      Box b = others[k];
      std::size_t count = counts[k];
      if (pose.choice < pu.choices.size())
        for (const auto& [part, pin] : own[k]) {
          const ChoiceEntry& e = pu.choices[pose.choice].entries[member_index(state, unit, part)];
          const PartVariant& v = state.model->parts[part].variants[e.variant];
          const Pt pp = pin < v.pin_points.size() ? v.pin_points[pin] : Pt{};
          b.include(Pt{pose.x + e.dx + pp.x, pose.y + e.dy + pp.y});
          ++count;
        }
      if (count >= 2) total += state.model->nets[pu.nets[k]].weight * (b.width() + b.height());
    }
    return total;
  }
};

}  // namespace

void improve_choices(const State& state, std::vector<UnitPose>& rows) {
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t u = 0; u < state.units.size(); ++u) {
      const PlaceUnit& unit = state.units[u];
      if (unit.corner) continue;
      const Side side = state.unit_edges[u];
      std::vector<std::size_t> candidates;
      if (side == SIDE_NONE)
        for (std::size_t c = 0; c < unit.choices.size(); ++c) candidates.push_back(c);
      else
        candidates = state.allowed_choices(u, side);
      const UnitPose now = rows[u];
      if (now.choice >= unit.choices.size()) continue;
      if (candidates.empty() || (candidates.size() == 1 && candidates[0] == now.choice)) continue;
      const UnitNets nets(state, rows, u);
      double threshold = nets.cost(state, u, now) - 1e-9;
      UnitPose best = now;
      const Pt cn = unit.choices[now.choice].box.centre();
      for (std::size_t c : candidates) {
        if (c == now.choice) continue;
        const Pt cc = unit.choices[c].box.centre();
        UnitPose trial{now.x + cn.x - cc.x, now.y + cn.y - cc.y, c};
        if (side != SIDE_NONE)
          if (const auto v = state.edge_gap(u, c, side)) (side == SIDE_RIGHT || side == SIDE_LEFT ? trial.x : trial.y) = *v;
        const double cost = nets.cost(state, u, trial);
        if (cost < threshold) {
          best = trial;
          threshold = cost - 1e-9;
        }
      }
      rows[u] = best;
    }
}

// ---- the whole ----

std::vector<UnitPose> global_place(State& state) {
  const PlaceModel& model = *state.model;
  const std::size_t nu = state.units.size();
  if (nu == 0) return {};
  std::vector<std::size_t> choices = first_choices(state, 0, nu);
  std::vector<UnitAnchors> anchors(nu);
  const Box& board = model.board_box;
  const Pt centre = board.centre();
  const double clearance = model.edge_clearance;

  std::vector<std::size_t> corners;
  for (std::size_t u = 0; u < nu; ++u)
    if (state.units[u].corner) corners.push_back(u);
  unit_name_order(model, state.units, corners);
  const bool wide = board.width() >= board.height();
  const Pt cycle[6] = {{-1, 1}, {1, -1}, {1, 1}, {-1, -1}, wide ? Pt{0, 1} : Pt{-1, 0}, wide ? Pt{0, -1} : Pt{1, 0}};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const std::size_t u = corners[i];
    const Pt d = cycle[i % 6];
    const Box b = unit_box(state, u, 0);
    const auto at = [&](double half_board, double half_box, double dir, double c, double bc) {
      return std::round(10 * ((half_board - (half_box + clearance)) * dir + c - bc)) / 10;
    };
    anchors[u].x = at(board.width() / 2, b.width() / 2, d.x, centre.x, b.centre().x);
    anchors[u].y = at(board.height() / 2, b.height() / 2, d.y, centre.y, b.centre().y);
  }
  const auto hold_to_edge = [&](std::size_t u, Side side) {
    if (const auto v = state.edge_gap(u, choices[u], side)) {
      if (side == SIDE_RIGHT || side == SIDE_LEFT)
        anchors[u].x = *v;
      else
        anchors[u].y = *v;
    }
  };
  for (std::size_t u = 0; u < nu; ++u)
    if (!state.units[u].corner && state.unit_edges[u] != SIDE_NONE) hold_to_edge(u, state.unit_edges[u]);

  std::vector<Pt> positions = solve_placement(state, choices, anchors, false);

  std::array<double, 4> budget = {0.85 * board.height(), 0.85 * board.width(), 0.85 * board.height(),
                                  0.85 * board.width()};
  for (std::size_t u = 0; u < nu; ++u)
    if (state.unit_edges[u] != SIDE_NONE) budget[state.unit_edges[u]] -= edge_length(state, u, state.unit_edges[u]);
  const auto near_sides = [&](const Box& b, double m) {
    if (b.x0 - board.x0 < m) budget[SIDE_LEFT] -= b.height() + 1;
    if (b.y0 - board.y0 < m) budget[SIDE_BOTTOM] -= b.width() + 1;
    if (board.x1 - b.x1 < m) budget[SIDE_RIGHT] -= b.height() + 1;
    if (board.y1 - b.y1 < m) budget[SIDE_TOP] -= b.width() + 1;
  };
  for (std::size_t u : corners) {
    const Box b = unit_box(state, u, choices[u]).moved({*anchors[u].x, *anchors[u].y});
    near_sides(b, std::fmax(b.width(), b.height()));
  }
  for (std::size_t p = 0; p < model.parts.size(); ++p)
    if (fixed_part(state, p)) {
      const Pose& pose = *state.poses[p];
      near_sides(variant_extent(pose_variant(state, p, pose)).moved({pose.x, pose.y}), 1.5);
    }

  std::vector<EdgeClaim> claims;
  for (std::size_t u = 0; u < nu; ++u) {
    const PlaceUnit& unit = state.units[u];
    if (!unit.edge_rule || !unit.edge_rule->any || state.unit_edges[u] != SIDE_NONE) continue;
    const Box b = unit_box(state, u, choices[u]).moved(positions[u]);
    const auto order = nearest_edge(board, b.centre());
    claims.push_back({u, {order[0].first, order[1].first, order[2].first, order[3].first},
                      order[1].second - order[0].second});
  }
  edge_claim_order(claims);
  for (const EdgeClaim& claim : claims) {
    const std::size_t u = claim.unit;
    Side side = claim.sides[0];
    for (Side s : claim.sides) {
      const Box b = unit_box(state, u, first_allowed_choice(state, u, s));
      const double needed = along_x_side(s) ? b.width() : b.height();
      if (budget[s] >= needed + 1) {
        side = s;
        break;
      }
    }
    budget[side] -= edge_length(state, u, side);
    state.unit_edges[u] = side;
    choices[u] = first_allowed_choice(state, u, side);
    hold_to_edge(u, side);
  }
  if (!claims.empty()) positions = solve_placement(state, choices, anchors, false);

  spread_units(state, positions, choices, anchors);
  std::vector<UnitPose> rows(nu);
  for (std::size_t u = 0; u < nu; ++u) rows[u] = {positions[u].x, positions[u].y, choices[u]};
  improve_choices(state, rows);

  // The second round with pin-accurate offsets, each edge unit held flush for the
  // choice it now has.
  for (std::size_t u = 0; u < nu; ++u) {
    choices[u] = rows[u].choice;
    if (!state.units[u].corner && state.unit_edges[u] != SIDE_NONE) hold_to_edge(u, state.unit_edges[u]);
  }
  positions = solve_placement(state, choices, anchors, true);
  spread_units(state, positions, choices, anchors);
  for (std::size_t u = 0; u < nu; ++u) rows[u].x = positions[u].x, rows[u].y = positions[u].y;
  improve_choices(state, rows);
  return rows;
}

}  // namespace kv_place

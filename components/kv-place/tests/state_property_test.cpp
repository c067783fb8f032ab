// The state on real and generated models: thousands of random unit moves, choice
// changes, pose clears and undos keep every cache equal to a recomputation; the part
// index never misses a part; the unit fit test finds what a scan of every part finds;
// the pair rules agree with a plain evaluation over all boxes; and the group measure's
// enclosing circle is the smallest over all pairs and triples of its points. Each cross
// check was run once on a broken copy of the code it checks and failed there.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kv-place/state.hpp"
#include "kv-place/tests/design_generator.hpp"
#include "kv-place/tests/place_fixture.hpp"
#include "kv-place/tests/state_invariants.hpp"
#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

// Lone units for every part to place, with every third pair of them joined into a
// two-member unit (the second 4 mm to the right of the first) when both turn alike.
std::vector<PlaceUnit> mixed_units(const PlaceModel& m) {
  std::vector<PlaceUnit> out;
  std::vector<std::size_t> free;
  for (std::size_t p = 0; p < m.parts.size(); ++p)
    if (m.parts[p].to_place) free.push_back(p);
  for (std::size_t i = 0; i < free.size(); ++i) {
    AssemblyMember first;
    first.part = free[i];
    if (i % 3 == 0 && i + 1 < free.size()) {
      AssemblyMember second;
      second.part = free[i + 1];
      second.at = {4, 0};
      PlaceUnit u = make_placement_unit(m, {first, second});
      if (!u.choices.empty()) {
        out.push_back(std::move(u));
        ++i;
        continue;
      }
    }
    out.push_back(make_placement_unit(m, {first}));
  }
  return out;
}

struct Walk {
  State& s;
  std::mt19937_64 rng;
  std::vector<std::size_t> nets, cons;

  UnitPose random_pose(std::size_t u) {
    const Box b = s.model->board_box.grown(5);
    std::uniform_real_distribution<double> x(b.x0, b.x1), y(b.y0, b.y1);
    return {x(rng), y(rng), rng() % s.units[u].choices.size()};
  }
  std::size_t random_unit() {
    for (;;) {
      const std::size_t u = rng() % s.units.size();
      if (!s.units[u].choices.empty()) return u;
    }
  }
  // One move, priced incrementally, and sometimes undone.
  void step() {
    const std::size_t u = random_unit();
    const std::optional<UnitPose> old = s.unit_poses[u];
    std::optional<UnitPose> now;
    const auto r = rng() % 10;
    if (r == 0)
      now = std::nullopt;
    else if (r == 1 && old)
      now = UnitPose{old->x, old->y, rng() % s.units[u].choices.size()};
    else
      now = random_pose(u);
    s.set_unit_pose(u, now);
    s.refresh_unit(u);
    const std::size_t moved[] = {u};
    s.affected_by(moved, nets, cons);
    s.update_costs(nets, cons);
    if (rng() % 3 == 0) {
      s.set_unit_pose(u, old);
      s.refresh_unit(u);
      s.update_costs(nets, cons);
    }
  }
};

// Every placed part whose extent meets the box grown by the margin is reported, once,
// unless its unit is excluded.
void check_parts_near(State& s, std::mt19937_64& rng) {
  const Box b = s.model->board_box.grown(25);
  std::uniform_real_distribution<double> x(b.x0, b.x1), y(b.y0, b.y1), w(0, 15);
  const double x0 = x(rng), y0 = y(rng);
  const Box q{x0, y0, x0 + w(rng), y0 + w(rng)};
  const std::size_t excluded[] = {rng() % std::max<std::size_t>(s.units.size(), 1)};
  const std::vector<std::size_t> got = s.parts_near(q, excluded);
  std::vector<std::size_t> sorted = got;
  std::ranges::sort(sorted);
  ASSERT_EQ(std::ranges::adjacent_find(sorted), sorted.end());
  const Box grown = q.grown(s.query_margin);
  for (std::size_t p = 0; p < s.poses.size(); ++p) {
    if (!s.poses[p]) continue;
    const Box e = s.extent_at(p, *s.poses[p]);
    const bool meets = e.x0 <= grown.x1 && grown.x0 <= e.x1 && e.y0 <= grown.y1 && grown.y0 <= e.y1;
    const bool skip = s.unit_of_part[p] == excluded[0];
    const bool listed = std::ranges::binary_search(sorted, p);
    if (meets && !skip) {
      ASSERT_TRUE(listed) << "part " << p << " missed";
    }
    if (skip) {
      ASSERT_FALSE(listed) << "part " << p << " of an excluded unit";
    }
  }
}

// The unit fit test against a scan of every placed part.
void check_unit_legal(State& s, Walk& w) {
  const std::size_t u = w.random_unit();
  const UnitPose pose = w.random_pose(u);
  const std::size_t ignored = w.rng() % s.units.size();
  const auto ignore = [&](std::size_t v) { return v == ignored; };
  bool scan = s.unit_fits(u, pose);
  const std::size_t n = s.placed_members(u, pose);
  for (std::size_t i = 0; i < n && scan; ++i) {
    const std::size_t part = s.units[u].members[i].part;
    const Pose mp = s.member_pose(u, pose, i);
    for (std::size_t q = 0; q < s.poses.size() && scan; ++q) {
      if (!s.poses[q] || s.unit_of_part[q] == u || s.unit_of_part[q] == ignored) continue;
      if (s.pair_conflict(part, mp, q, *s.poses[q])) scan = false;
    }
    for (const auto& [q, bi] : s.model->part_barriers[part]) {
      if (!s.poses[q] || s.unit_of_part[q] == u || s.unit_of_part[q] == ignored) continue;
      const Barrier& b = s.model->barriers[bi];
      const bool a_is = b.part_a == part;
      const double gap = isolation_gap(*s.model, {b.pads_a, b.part_a, a_is ? mp : *s.poses[q]},
                                       {b.pads_b, b.part_b, a_is ? *s.poses[q] : mp});
      if (b.gap - 1e-6 > gap) scan = false;
    }
  }
  ASSERT_EQ(s.unit_legal(u, pose, ignore), scan);
}

// ---- the pair rules written plainly, over every box ----

bool plain_overlap(const Box& p, const Box& q) {
  return std::min(p.x1, q.x1) - std::max(p.x0, q.x0) > 1e-6 &&
         std::min(p.y1, q.y1) - std::max(p.y0, q.y0) > 1e-6;
}
double plain_gap(const Box& p, const Box& q) {
  const double dx = std::max({0.0, q.x0 - p.x1, p.x0 - q.x1});
  const double dy = std::max({0.0, q.y0 - p.y1, p.y0 - q.y1});
  return std::sqrt(dx * dx + dy * dy);
}
Box state_property_at(const Box& b, const Pose& p) {
  return {b.x0 + p.x, b.y0 + p.y, b.x1 + p.x, b.y1 + p.y};
}

bool plain_conflict(const State& s, std::size_t a, const Pose& sa, std::size_t b, const Pose& sb) {
  const PlaceModel& m = *s.model;
  const PartVariant& va = m.parts[a].variants[sa.variant];
  const PartVariant& vb = m.parts[b].variants[sb.variant];
  const Box ca = state_property_at(va.courtyard, sa), cb = state_property_at(vb.courtyard, sb);
  if (va.side != vb.side)
    return (m.parts[a].through_hole && plain_overlap(state_property_at(va.pad_box, sa), cb)) ||
           (m.parts[b].through_hole && plain_overlap(state_property_at(vb.pad_box, sb), ca));
  const auto pa = m.partners[a], pb = m.partners[b];
  const bool related = pa == b || pb == a || (pa && pb && *pa == *pb);
  std::vector<bool> rules;
  rules.push_back(plain_overlap(ca, cb));
  rules.push_back(m.part_gap > 0 && !related && plain_gap(ca, cb) < m.part_gap - 1e-6);
  const double clr = std::max(m.parts[a].clearance, m.parts[b].clearance);
  rules.push_back(clr > 0 && plain_gap(ca, cb) < clr - 1e-6 &&
                  !(pb == a && in_line_with_pin(m, a, sa, b, sb)) &&
                  !(pa == b && in_line_with_pin(m, b, sb, a, sa)));
  rules.push_back(pa != b && pb != a &&
                  (reach_zone_hit(va, {sa.x, sa.y}, cb) || reach_zone_hit(vb, {sb.x, sb.y}, ca)));
  const double o = plain_gap(state_property_at(va.outline, sa), state_property_at(vb.outline, sb));
  if (pa && pb && *pa == *pb) {
    const double cj = m.parts[*pa].clearance;
    double l = cj > 0 ? 1.5 * m.routing_pitch : 0;
    if (const auto& pj = s.poses[*pa]) {
      const Box bj = state_property_at(m.parts[*pa].variants[pj->variant].courtyard, *pj);
      if (plain_gap(ca, bj) < cj - 1e-6 && plain_gap(cb, bj) < cj - 1e-6) l = 1.2;
    }
    rules.push_back(o < l - 1e-6);
  }
  rules.push_back(o < m.spacing[m.parts[a].spacing_class][m.parts[b].spacing_class] - 1e-6);
  const auto mark_hits = [&](const PartVariant& v, const Pose& sv, const PartVariant& w, const Pose& sw) {
    if (!v.pin1) return false;
    const Box p{v.pin1->x + sv.x, v.pin1->y + sv.y, v.pin1->x + sv.x, v.pin1->y + sv.y};
    for (const Box& pad : w.pad_boxes)
      if (plain_gap(p, state_property_at(pad, sw)) < m.pin1_mark_clearance - 1e-6) return true;
    return false;
  };
  rules.push_back(mark_hits(va, sa, vb, sb) || mark_hits(vb, sb, va, sa));
  const auto list_hits = [&](const PartVariant& v, const Pose& sv, const Box& q) {
    for (const Box& e : v.extra_boxes)
      if (plain_overlap(state_property_at(e, sv), q)) return true;
    for (const Box& e : v.legend_boxes)
      if (plain_overlap(state_property_at(e, sv), q)) return true;
    return false;
  };
  rules.push_back(list_hits(va, sa, cb) || list_hits(vb, sb, ca));
  bool legends = false;
  for (const Box& p : va.legend_boxes)
    for (const Box& q : vb.legend_boxes) legends = legends || plain_overlap(state_property_at(p, sa), state_property_at(q, sb));
  rules.push_back(legends);
  return std::ranges::any_of(rules, [](bool r) { return r; });
}

void check_pairs(const State& s, std::mt19937_64& rng) {
  const PlaceModel& m = *s.model;
  const Box b = m.board_box;
  std::uniform_real_distribution<double> x(b.x0, b.x1), y(b.y0, b.y1), d(-6, 6);
  std::size_t conflicts = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::size_t a = rng() % m.parts.size(), c = rng() % m.parts.size();
    if (a == c) continue;
    const Pose pa{x(rng), y(rng), rng() % m.parts[a].variants.size()};
    const Pose pc{pa.x + d(rng), pa.y + d(rng), rng() % m.parts[c].variants.size()};
    const bool got = s.pair_conflict(a, pa, c, pc);
    conflicts += got;
    ASSERT_EQ(got, plain_conflict(s, a, pa, c, pc)) << a << " " << c;
  }
  EXPECT_GT(conflicts, 100u);
}

void run_walk(const PlaceModel& m, std::uint64_t seed, int steps) {
  State s(m, mixed_units(m));
  ASSERT_EQ(testing::state_breach(s), std::nullopt);
  Walk w{s, std::mt19937_64(seed), {}, {}};
  for (std::size_t u = 0; u < s.units.size(); ++u)
    if (!s.units[u].choices.empty()) {
      s.set_unit_pose(u, w.random_pose(u));
      s.refresh_unit(u);
    }
  s.recompute_costs();
  for (int i = 0; i < steps; ++i) {
    w.step();
    if (i % 10 == 0) {
      check_parts_near(s, w.rng);
      check_unit_legal(s, w);
    }
    if (i % 250 == 0) {
      ASSERT_EQ(testing::state_breach(s), std::nullopt) << "step " << i;
    }
  }
  ASSERT_EQ(testing::state_breach(s), std::nullopt);
  check_pairs(s, w.rng);
  s.reset_congestion(2.0);
  ASSERT_EQ(testing::state_breach(s), std::nullopt);
  s.untangle_by_half_turns();
  ASSERT_EQ(testing::state_breach(s), std::nullopt);
  s.split_units([](std::size_t u) { return u % 2 == 0; }, s.constraints);
  ASSERT_EQ(testing::state_breach(s), std::nullopt);
  for (int i = 0; i < 300; ++i) w.step();
  ASSERT_EQ(testing::state_breach(s), std::nullopt);
}

TEST(StateProperties, RandomWalkOnAFixtureWithEveryConstraintKind) {
  const auto& f = testing::place_fixture("samples", "can-node");
  ASSERT_TRUE(f.bundle.board && f.bundle.circuit);
  PlaceOptions options;
  options.pairs = true;
  auto m = build_place_model(*f.bundle.board, *f.bundle.circuit, f.constraints, {}, options,
                             std::nullopt, PlaceMode::Fresh);
  ASSERT_TRUE(m) << m.error();
  ASSERT_FALSE(m->constraints.empty());
  run_walk(*m, 1, 3000);
}

TEST(StateProperties, RandomWalkOnAGeneratedModel) {
  const kv_board::DesignBundle b = testing::generated_bundle(4, 80);
  ASSERT_TRUE(b.board && b.circuit);
  auto m = build_place_model(*b.board, *b.circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
  ASSERT_TRUE(m) << m.error();
  run_walk(*m, 2, 3000);
}

// ---- the enclosing circle against every pair and triple ----

double brute_diameter(const std::vector<Pt>& p) {
  double best = std::numeric_limits<double>::infinity();
  const auto holds = [&](Pt c, double r) {
    return std::ranges::all_of(p, [&](Pt q) { return std::hypot(q.x - c.x, q.y - c.y) <= r + 1e-7; });
  };
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i; j < p.size(); ++j) {
      const Pt c{(p[i].x + p[j].x) / 2, (p[i].y + p[j].y) / 2};
      const double r = std::hypot(p[i].x - p[j].x, p[i].y - p[j].y) / 2;
      if (holds(c, r)) best = std::min(best, 2 * r);
      for (std::size_t k = j + 1; k < p.size(); ++k) {
        const double ax = p[i].x, ay = p[i].y, bx = p[j].x, by = p[j].y, cx = p[k].x, cy = p[k].y;
        const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
        if (std::abs(d) < 1e-12) continue;
        const double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) +
                           (cx * cx + cy * cy) * (ay - by)) / d;
        const double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) +
                           (cx * cx + cy * cy) * (bx - ax)) / d;
        const double r3 = std::hypot(ax - ux, ay - uy);
        if (holds({ux, uy}, r3)) best = std::min(best, 2 * r3);
      }
    }
  return best;
}

TEST(StateProperties, GroupCircleIsTheSmallestOverPairsAndTriples) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> x(10, 90), half(0, 3);
  for (int trial = 0; trial < 300; ++trial) {
    testing::TinyModel tm(100, 100);
    const std::size_t n = 1 + rng() % 4;
    std::vector<std::size_t> parts;
    for (std::size_t i = 0; i < n; ++i) {
      PlacePart q = testing::chip(1, 1);
      q.base.outline = {-half(rng), -half(rng), half(rng), half(rng)};
      q.variants = {orient_variant(q.base, SIDE_NONE, 0, false)};
      parts.push_back(tm.part(q));
    }
    State s(tm.model, {});
    std::vector<Pt> corners;
    for (std::size_t q : parts) {
      const Pose pose{x(rng), x(rng), 0};
      s.place(q, pose);
      const Box b = tm.model.parts[q].variants[0].outline.moved({pose.x, pose.y});
      corners.insert(corners.end(), {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}});
    }
    Constraint c;
    c.rule = GroupRule{parts, std::nullopt};
    const double got = s.constraint_error(c)->value;
    ASSERT_NEAR(got, brute_diameter(corners), 1e-6) << trial;
  }
}

}  // namespace
}  // namespace kv_place

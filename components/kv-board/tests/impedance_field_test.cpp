#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kv-board/impedance.hpp"
#include "kv-board/impedance/field.hpp"

namespace kv_board {
namespace {

constexpr double PI = std::numbers::pi;
constexpr double ETA0 = 376.730313668;

// Complete elliptic integral of the first kind, K(k) = π / (2 AGM(1, k')).
double ellip_k(double k) {
  double a = 1, b = std::sqrt(1 - k * k);
  for (int i = 0; i < 40; ++i) {
    const double an = (a + b) / 2;
    b = std::sqrt(a * b);
    a = an;
  }
  return PI / (2 * a);
}
double k_ratio(double k) {
  return ellip_k(k) / ellip_k(std::sqrt(1 - k * k));
}

ImpedanceStackup bare() {
  ImpedanceStackup s;
  s.mask.present = false;
  return s;
}

TraceLayer stripline(double h, double er, double copper = 0) {
  TraceLayer t;
  t.layer = IN1_CU;
  t.below = {{std::nullopt, h, er}};
  t.above = {{std::nullopt, h - copper, er}};
  t.copper = copper;
  return t;
}

TraceLayer microstrip(double h, double er) {
  TraceLayer t;
  t.layer = F_CU;
  t.below = {{std::nullopt, h, er}};
  return t;
}

void expect_within(double got, double want, double fraction) {
  EXPECT_NEAR(got, want, std::abs(want) * fraction) << "got " << got << ", want " << want;
}

// Cohn (1954): the zero-thickness strip centred between two planes b apart.
TEST(FieldSolver, CentredStriplineMatchesCohn) {
  for (double w : {0.1, 0.2, 0.5}) {
    const double b = 0.4, er = 4.5;
    const double k = 1 / std::cosh(PI * w / (2 * b));
    const double want = 30 * PI / std::sqrt(er) * k_ratio(k);
    const auto got = field_impedance(bare(), stripline(b / 2, er), {w, {}, {}}, FieldMode::Single);
    expect_within(got.impedance, want, 0.01);
    EXPECT_NEAR(got.eeff, er, 1e-9);
  }
}

// Cohn (1955): the odd and even modes of edge-coupled zero-thickness striplines.
TEST(FieldSolver, EdgeCoupledStriplineMatchesCohn) {
  const double b = 0.4, er = 4.5;
  for (const auto& [w, s] : {std::pair{0.15, 0.15}, std::pair{0.2, 0.3}, std::pair{0.1, 0.2}}) {
    const double a = std::tanh(PI * w / (2 * b));
    const double c = std::tanh(PI * (w + s) / (2 * b));
    const double ke = a * c, ko = a / c;
    const double z_even = 30 * PI / std::sqrt(er) * k_ratio(std::sqrt(1 - ke * ke));
    const double z_odd = 30 * PI / std::sqrt(er) * k_ratio(std::sqrt(1 - ko * ko));
    const auto layer = stripline(b / 2, er);
    SCOPED_TRACE(::testing::Message() << "w " << w << " s " << s);
    expect_within(field_impedance(bare(), layer, {w, s, {}}, FieldMode::Odd).impedance, z_odd,
                  0.01);
    expect_within(field_impedance(bare(), layer, {w, s, {}}, FieldMode::Even).impedance, z_even,
                  0.01);
  }
}

// Hammerstad and Jensen (1980), zero thickness.
double hammerstad_jensen(double u, double er) {
  const double f = 6 + (2 * PI - 6) * std::exp(-std::pow(30.666 / u, 0.7528));
  const double z1 = ETA0 / (2 * PI) * std::log(f / u + std::sqrt(1 + 4 / (u * u)));
  const double a =
      1 + std::log((std::pow(u, 4) + std::pow(u / 52, 2)) / (std::pow(u, 4) + 0.432)) / 49 +
      std::log(1 + std::pow(u / 18.1, 3)) / 18.7;
  const double b = 0.564 * std::pow((er - 0.9) / (er + 3), 0.053);
  const double eeff = (er + 1) / 2 + (er - 1) / 2 * std::pow(1 + 10 / u, -a * b);
  return z1 / std::sqrt(eeff);
}

TEST(FieldSolver, MicrostripMatchesHammerstadJensen) {
  for (double u : {1.0, 1.9}) {
    const double h = 0.2;
    const auto got =
        field_impedance(bare(), microstrip(h, 4.5), {u * h, {}, {}}, FieldMode::Single);
    expect_within(got.impedance, hammerstad_jensen(u, 4.5), 0.01);
  }
}

TEST(FieldSolver, VacuumEverywhereGivesUnitPermittivity) {
  const auto got = field_impedance(bare(), microstrip(0.2, 1.0), {0.3, {}, 0.2}, FieldMode::Single);
  EXPECT_EQ(got.eeff, 1.0);
}

TEST(FieldSolver, PairModesBracketAndTendToTheLoneTrack) {
  auto st = bare();
  st.mask = {true, 0.01524, 0.03048, 3.8};
  const auto layer = microstrip(0.2, 4.5);
  const double single = field_impedance(st, layer, {0.3, {}, {}}, FieldMode::Single).impedance;
  const double odd = field_impedance(st, layer, {0.3, 0.15, {}}, FieldMode::Odd).impedance;
  const double even = field_impedance(st, layer, {0.3, 0.15, {}}, FieldMode::Even).impedance;
  EXPECT_LT(odd, even);
  const double odd_far = field_impedance(st, layer, {0.3, 8.0, {}}, FieldMode::Odd).impedance;
  const double even_far = field_impedance(st, layer, {0.3, 8.0, {}}, FieldMode::Even).impedance;
  expect_within(odd_far, single, 0.01);
  expect_within(even_far, single, 0.01);
}

TEST(FieldCache, SecondIdenticalCallHitsAndModesAreTwoEntries) {
  clear_field_cache();
  const auto layer = microstrip(0.2, 4.5);
  const auto first = field_impedance(bare(), layer, {0.25, 0.2, {}}, FieldMode::Odd);
  EXPECT_EQ(field_cache_size(), 1u);
  const auto again = field_impedance(bare(), layer, {0.25, 0.2, {}}, FieldMode::Odd);
  EXPECT_EQ(field_cache_size(), 1u);
  EXPECT_EQ(first.impedance, again.impedance);
  field_impedance(bare(), layer, {0.25, 0.2, {}}, FieldMode::Even);
  EXPECT_EQ(field_cache_size(), 2u);
}

TEST(GradedAxis, EndBreakpointsDroppedAndNearOnesMerged) {
  const auto axis =
      graded_axis({{0.0, 0.001}, {1.0, 0.001}, {0.5, 0.01}, {0.50000005, 0.002}}, 1.0, 0.3, 0.1);
  EXPECT_EQ(axis.front(), 0.0);
  EXPECT_EQ(axis.back(), 1.0);
  // The merged point is a node and keeps the smaller size on both sides.
  const auto mid = std::find(axis.begin(), axis.end(), 0.5);
  ASSERT_NE(mid, axis.end());
  EXPECT_NEAR(*(mid + 1) - *mid, 0.002, 0.0005);
  EXPECT_NEAR(*mid - *(mid - 1), 0.002, 0.0005);
  // The ends take the largest cell, not the breakpoint's size.
  EXPECT_GT(axis[1] - axis[0], 0.05);
  for (std::size_t i = 1; i < axis.size(); ++i) EXPECT_LT(axis[i - 1], axis[i]);
}

TEST(FieldSolver, OddSymmetryPlaneRaisesCapacitance) {
  FieldModel m;
  m.signal = {{0.1, 0.3, 0.2, 0.2}};
  m.width = 3;
  m.height = 3;
  m.h0 = 0.02;
  const double mirror = solve_field_model(m, 1).first;
  m.odd = true;
  EXPECT_GT(solve_field_model(m, 1).first, mirror);
}

}  // namespace
}  // namespace kv_board

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "boardedit/dxf/curves.hpp"

namespace korvane::boardedit::dxf {
namespace {

constexpr double PI = std::numbers::pi;

TEST(DxfInsertPoints, Table) {
  const CurvePoint block[] = {{3, 3}, {2, 1}};
  InsertPlace plain;
  plain.base = {1, 1};
  plain.at = {10, 20};
  InsertPlace scaled = plain;
  scaled.x_scale = 2;
  scaled.y_scale = 0.5;
  InsertPlace turned = plain;
  turned.cos_r = std::cos(PI / 2);
  turned.sin_r = std::sin(PI / 2);
  InsertPlace mirrored = turned;
  mirrored.mirrored = true;
  InsertPlace third_column = turned;
  third_column.offset = {20, 0};  // column 2 of spacing 10
  third_column.x_scale = 3;       // the offset isn't scaled
  struct Case {
    std::string_view name;
    InsertPlace place;
    CurvePoint first, second;
  } cases[] = {
      {"no codes: shifted by the insertion point minus the base", plain, {12, 22}, {11, 20}},
      {"scales 2 and 0.5", scaled, {14, 21}, {12, 20}},
      {"a quarter turn", turned, {8, 22}, {10, 21}},
      {"mirrored: x negated with the insertion point", mirrored, {-8, 22}, {-10, 21}},
      {"third column, 20 further along the block's x before the turn",
       third_column,
       {8, 46},
       {10, 43}},
  };
  for (const Case& c : cases) {
    const CurvePoints out = insert_points(block, c.place);
    ASSERT_EQ(out.size(), 2u) << c.name;
    EXPECT_NEAR(out[0].x, c.first.x, 1e-12) << c.name;
    EXPECT_NEAR(out[0].y, c.first.y, 1e-12) << c.name;
    EXPECT_NEAR(out[1].x, c.second.x, 1e-12) << c.name;
    EXPECT_NEAR(out[1].y, c.second.y, 1e-12) << c.name;
  }
}

// The basis functions by the Cox-de Boor recursion, evaluated on their own:
// an independent way to the same point as de Boor's triangle.
double basis(std::size_t i, std::size_t p, double t, const std::vector<double>& u) {
  if (p == 0) return u[i] <= t && t < u[i + 1] ? 1.0 : 0.0;
  double left = 0, right = 0;
  if (u[i + p] != u[i]) left = (t - u[i]) / (u[i + p] - u[i]) * basis(i, p - 1, t, u);
  if (u[i + p + 1] != u[i + 1])
    right = (u[i + p + 1] - t) / (u[i + p + 1] - u[i + 1]) * basis(i + 1, p - 1, t, u);
  return left + right;
}

CurvePoint reference_point(double t, const Spline& s) {
  double x = 0, y = 0, w = 0;
  for (std::size_t i = 0; i < s.control.size(); ++i) {
    const double b = basis(i, s.degree, t, s.knots) * s.weights[i];
    x += b * s.control[i].x;
    y += b * s.control[i].y;
    w += b;
  }
  return {x / w, y / w};
}

Spline fixture_spline() {
  return Spline{3,
                {0, 0, 0, 0, 1, 2, 2.5, 4, 4, 4, 4},
                {{0, 0}, {1, 3}, {3, 4}, {5, 1}, {6, -2}, {8, 0}, {9, 3}},
                {1, 0.5, 2, 1, 1.5, 1, 1}};
}

TEST(DxfSplines, SpanPointsAndDeBoor) {
  const CurvePoint control[] = {{0, 0}, {1, 2}, {3, 4}, {5, 6}, {7, 8}};
  const double ones[] = {1, 1, 1, 1, 1};
  const auto plain = span_points(4, 3, ones, control);
  ASSERT_EQ(plain.size(), 4u);
  for (std::size_t j = 0; j < 4; ++j)
    EXPECT_EQ(plain[j], (std::array<double, 3>{control[1 + j].x, control[1 + j].y, 1}));
  const double weights[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(span_points(3, 3, weights, control)[1], (std::array<double, 3>{2, 4, 2}));
  EXPECT_EQ(span_points(3, 2, weights, control)[0], (std::array<double, 3>{2, 4, 2}));

  const Spline s = fixture_spline();
  for (double t = 0; t < 4; t += 0.03125) {
    const CurvePoint ours = spline_point(t, s), theirs = reference_point(t, s);
    EXPECT_NEAR(ours.x, theirs.x, 1e-12) << t;
    EXPECT_NEAR(ours.y, theirs.y, 1e-12) << t;
  }
  // A clamped spline ends on its last control point.
  EXPECT_NEAR(spline_point(4, s).x, 9, 1e-12);
  EXPECT_NEAR(spline_point(4, s).y, 3, 1e-12);
}

TEST(DxfSamplers, Table) {
  CurvePoints two;
  sample_arc({1, 2}, 3, 0, PI, 1, two);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (CurvePoint{4, 2}));
  EXPECT_EQ(two[1], (CurvePoint{1 + 3 * std::cos(PI), 2 + 3 * std::sin(PI)}));

  CurvePoints circle;
  sample_arc({0, 0}, 2, 0, 2 * PI, 64, circle);
  ASSERT_EQ(circle.size(), 65u);
  EXPECT_NEAR(circle.back().x, circle.front().x, 1e-12);
  EXPECT_NEAR(circle.back().y, circle.front().y, 1e-12);

  // The last parameter is the end itself: 0.7 + 7 × (0.6 / 7) is 1.3000000000000003.
  CurvePoints exact;
  sample_arc({0, 0}, 1, 0.7, 1.3, 7, exact);
  ASSERT_EQ(exact.size(), 8u);
  EXPECT_EQ(exact.back(), (CurvePoint{std::cos(1.3), std::sin(1.3)}));

  // An ellipse of ratio 1 is a circle of the major radius; the minor axis lies a
  // quarter turn anticlockwise from the major one.
  CurvePoints round;
  sample_ellipse({1, 1}, 2, std::cos(0.3), std::sin(0.3), 1, 0, 2 * PI, 32, round);
  ASSERT_EQ(round.size(), 33u);
  for (const CurvePoint& p : round) EXPECT_NEAR(std::hypot(p.x - 1, p.y - 1), 2, 1e-12);
  CurvePoints flat;
  sample_ellipse({0, 0}, 4, 1, 0, 0.5, 0, PI / 2, 1, flat);
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(flat[0], (CurvePoint{4, 0}));
  EXPECT_NEAR(flat[1].x, 0, 1e-12);
  EXPECT_NEAR(flat[1].y, 2, 1e-12);

  const Spline s = fixture_spline();
  CurvePoints sampled{{-1, -1}};  // appended to what the caller holds
  sample_spline(0, 4, 10, s, sampled);
  ASSERT_EQ(sampled.size(), 12u);
  EXPECT_EQ(sampled[0], (CurvePoint{-1, -1}));
  EXPECT_EQ(sampled[1], spline_point(0, s));
  EXPECT_EQ(sampled[6], spline_point(2, s));
  EXPECT_EQ(sampled[11], spline_point(4, s));
}

}  // namespace
}  // namespace korvane::boardedit::dxf

// Copper connectivity: islands, plated-hole joins, near pairs and the report, by a table
// of cases and against a brute-force oracle (islands by Boost.Geometry's union, joins
// and near pairs by exact pairwise distances) on small generated boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// g++ 12 warns of uninitialised points inside Boost.Geometry's overlay, which it
// cannot have: every point there is assigned before it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/geometry.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "kv-geom/boolean.hpp"
#include "kv-gerber/connectivity.hpp"
#include "kv-gerber/gerber_reader.hpp"

namespace kv_gerber {
namespace {

constexpr Coord CONNECTIVITY_MM = 1'000'000;

struct Box {
  Coord x0, y0, x1, y1;
};

PolygonSet rect(Coord x0, Coord y0, Coord x1, Coord y1) {
  return PolygonSet::from_contour(kv_geom::Contour{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}});
}

PolygonSet united(const std::vector<Box>& boxes) {
  std::vector<PolygonSet> sets;
  for (const Box& b : boxes) sets.push_back(rect(b.x0, b.y0, b.x1, b.y1));
  auto u = kv_geom::union_rings(sets);
  EXPECT_TRUE(u);
  return u ? *u : PolygonSet{};
}

// A square ring: the outer square less the inner one.
PolygonSet ring(Coord cx, Coord cy, Coord outer, Coord inner) {
  auto r = kv_geom::difference(rect(cx - outer, cy - outer, cx + outer, cy + outer),
                               rect(cx - inner, cy - inner, cx + inner, cy + inner));
  EXPECT_TRUE(r);
  return *r;
}

NetPoint pt(std::string net, std::string label, Point at, std::optional<std::uint32_t> layer = 1,
            std::optional<std::pair<std::string, std::string>> pin = {}) {
  return {std::move(net), std::move(label), std::move(pin),
          layer ? NetPointAccess::on(*layer) : NetPointAccess::all_layers(), at};
}

using Layers = std::vector<std::pair<std::uint32_t, PolygonSet>>;

CopperConnectivity build(const Layers& layers, const std::vector<PlatedHole>& holes = {},
                         const PolygonSet& npth = {},
                         const std::optional<PolygonSet>& profile = {}) {
  auto c = CopperConnectivity::build(layers, holes, npth, profile);
  EXPECT_TRUE(c) << c.error().text();
  return c ? std::move(*c) : CopperConnectivity{};
}

// The islands are the layer's copper less the unplated holes and clipped to the board,
// polygon for polygon and in order, whether or not a polygon stands clear of the rest.
TEST(Connectivity, IslandsAreTheCopperCutToTheBoard) {
  auto board = kv_geom::difference(rect(0, 0, 50 * CONNECTIVITY_MM, 40 * CONNECTIVITY_MM), rect(30 * CONNECTIVITY_MM, 5 * CONNECTIVITY_MM, 40 * CONNECTIVITY_MM, 15 * CONNECTIVITY_MM));
  ASSERT_TRUE(board);
  const PolygonSet npth = rect(10 * CONNECTIVITY_MM, 30 * CONNECTIVITY_MM, 12 * CONNECTIVITY_MM, 32 * CONNECTIVITY_MM);
  PolygonSet raw;
  const auto add = [&](PolygonSet set) {
    for (auto& p : set.polygons) raw.polygons.push_back(std::move(p));
  };
  add(rect(2 * CONNECTIVITY_MM, 2 * CONNECTIVITY_MM, 4 * CONNECTIVITY_MM, 4 * CONNECTIVITY_MM));                     // clear inside
  add(rect(6 * CONNECTIVITY_MM, 2 * CONNECTIVITY_MM, 9 * CONNECTIVITY_MM, 4 * CONNECTIVITY_MM));                     // overlapping the next
  add(rect(8 * CONNECTIVITY_MM, 3 * CONNECTIVITY_MM, 10 * CONNECTIVITY_MM, 6 * CONNECTIVITY_MM));
  add(PolygonSet::from_contour(kv_geom::Contour{                 // clockwise, clear inside
      {{20 * CONNECTIVITY_MM, 20 * CONNECTIVITY_MM}, {20 * CONNECTIVITY_MM, 22 * CONNECTIVITY_MM}, {22 * CONNECTIVITY_MM, 22 * CONNECTIVITY_MM}, {22 * CONNECTIVITY_MM, 20 * CONNECTIVITY_MM}}}));
  add(rect(48 * CONNECTIVITY_MM, 20 * CONNECTIVITY_MM, 52 * CONNECTIVITY_MM, 22 * CONNECTIVITY_MM));                 // across the board's edge
  add(rect(60 * CONNECTIVITY_MM, 20 * CONNECTIVITY_MM, 62 * CONNECTIVITY_MM, 22 * CONNECTIVITY_MM));                 // off the board
  add(rect(32 * CONNECTIVITY_MM, 8 * CONNECTIVITY_MM, 34 * CONNECTIVITY_MM, 10 * CONNECTIVITY_MM));                  // in the board's cut-out
  add(rect(11 * CONNECTIVITY_MM, 31 * CONNECTIVITY_MM, 14 * CONNECTIVITY_MM, 33 * CONNECTIVITY_MM));                 // over the unplated hole
  add(rect(12 * CONNECTIVITY_MM, 28 * CONNECTIVITY_MM, 14 * CONNECTIVITY_MM, 29 * CONNECTIVITY_MM + 999'999));       // one nanometre off its box
  add(rect(2 * CONNECTIVITY_MM, 36 * CONNECTIVITY_MM, 4 * CONNECTIVITY_MM, 38 * CONNECTIVITY_MM));                   // clear inside, listed last
  for (const bool with_profile : {true, false}) {
    SCOPED_TRACE(with_profile ? "with the board" : "no board");
    const std::optional<PolygonSet> profile = with_profile ? std::optional(*board) : std::nullopt;
    auto expected = kv_geom::difference(raw, npth);
    ASSERT_TRUE(expected);
    if (profile) expected = kv_geom::intersection(*expected, *profile);
    ASSERT_TRUE(expected);
    const CopperConnectivity c = build({{1, raw}}, {}, npth, profile);
    ASSERT_EQ(c.islands.size(), expected->polygons.size());
    for (std::size_t i = 0; i < c.islands.size(); ++i)
      EXPECT_EQ(c.islands[i].polygons.polygons(), PolygonSet::from_polygon(expected->polygons[i])) << i;
  }
}

TEST(Connectivity, IslandSets) {
  IslandSets s(6);
  s.unite(4, 5);
  s.unite(5, 2);
  s.unite(3, 1);
  EXPECT_EQ(s.find(5), 2u);
  EXPECT_EQ(s.find(4), 2u);
  EXPECT_EQ(s.find(3), 1u);
  s.unite(4, 3);
  EXPECT_EQ(s.find(2), 1u);
  EXPECT_EQ(s.find(0), 0u);
}

TEST(Connectivity, HolesJoinLayers) {
  const Point c{5 * CONNECTIVITY_MM, 5 * CONNECTIVITY_MM};
  // Pads around (5, 5) on layers 1 and 2; on layer 3 the copper stops 0.4 mm short of a
  // 0.6 mm barrel (reach 0.3 mm).
  const Layers three = {{1, rect(4 * CONNECTIVITY_MM, 4 * CONNECTIVITY_MM, 6 * CONNECTIVITY_MM, 6 * CONNECTIVITY_MM)},
                        {2, rect(4 * CONNECTIVITY_MM, 4 * CONNECTIVITY_MM, 6 * CONNECTIVITY_MM, 6 * CONNECTIVITY_MM)},
                        {3, rect(5'700'001, 4 * CONNECTIVITY_MM, 7 * CONNECTIVITY_MM, 6 * CONNECTIVITY_MM)}};
  struct Case {
    std::string what;
    Layers layers;
    std::vector<PlatedHole> holes;
    std::vector<std::uint64_t> components;
  };
  const Case cases[] = {
      {"a barrel joins the copper it reaches only", three, {{{c}, 600'000, 1, 3}}, {0, 0, 1}},
      {"exactly at the reach",
       {{1, rect(0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM)}, {2, rect(CONNECTIVITY_MM, 0, 3 * CONNECTIVITY_MM, CONNECTIVITY_MM)}},
       {{{{CONNECTIVITY_MM + 300'000, CONNECTIVITY_MM / 2}}, 600'000, 1, 2}},
       {0, 0}},
      {"one nm past the reach",
       {{1, rect(0, 0, CONNECTIVITY_MM - 1, CONNECTIVITY_MM)}, {2, rect(CONNECTIVITY_MM, 0, 3 * CONNECTIVITY_MM, CONNECTIVITY_MM)}},
       {{{{CONNECTIVITY_MM + 300'000, CONNECTIVITY_MM / 2}}, 600'000, 1, 2}},
       {0, 1}},
      {"the span in either order", three, {{{c}, 600'000, 2, 1}}, {0, 0, 1}},
      {"a span of no indexed layer", three, {{{c}, 600'000, 5, 9}}, {0, 1, 2}},
      {"no diameter joins copper holding the centre",
       {{1, rect(0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM)}, {2, rect(CONNECTIVITY_MM, 0, 2 * CONNECTIVITY_MM, CONNECTIVITY_MM)}, {3, rect(CONNECTIVITY_MM + 1, 0, 2 * CONNECTIVITY_MM, CONNECTIVITY_MM)}},
       {{{{CONNECTIVITY_MM, CONNECTIVITY_MM / 2}}, 0, 1, 3}},
       {0, 0, 1}},
      {"a slot along its centre line",
       {{1, rect(0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM)}, {2, rect(9 * CONNECTIVITY_MM, 0, 10 * CONNECTIVITY_MM, CONNECTIVITY_MM)}},
       {{{{0, 2 * CONNECTIVITY_MM}, {5 * CONNECTIVITY_MM, 2 * CONNECTIVITY_MM}, {10 * CONNECTIVITY_MM, 2 * CONNECTIVITY_MM}}, 2 * CONNECTIVITY_MM, 1, 2}},
       {0, 0}},
      {"an empty path", three, {{{}, 600'000, 1, 3}}, {0, 1, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const CopperConnectivity copper = build(k.layers, k.holes);
    EXPECT_EQ(copper.component_of, k.components);
  }
}

TEST(Connectivity, IslandsAfterHolesAndProfile) {
  // A track cut in two by a non-plated hole; a ring around another stays one island.
  const PolygonSet track = rect(0, 0, 10 * CONNECTIVITY_MM, CONNECTIVITY_MM);
  const PolygonSet npth = united({{4 * CONNECTIVITY_MM, -CONNECTIVITY_MM, 6 * CONNECTIVITY_MM, 2 * CONNECTIVITY_MM}});
  EXPECT_EQ(build({{1, track}}, {}, npth).islands.size(), 2u);
  const PolygonSet pad = rect(20 * CONNECTIVITY_MM, 0, 24 * CONNECTIVITY_MM, 4 * CONNECTIVITY_MM);
  EXPECT_EQ(build({{1, pad}}, {}, rect(21 * CONNECTIVITY_MM, CONNECTIVITY_MM, 23 * CONNECTIVITY_MM, 3 * CONNECTIVITY_MM)).islands.size(), 1u);
  // Copper outside the profile is dropped.
  const CopperConnectivity clipped =
      build({{1, united({{0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM}, {20 * CONNECTIVITY_MM, 0, 21 * CONNECTIVITY_MM, CONNECTIVITY_MM}})}}, {}, {},
            rect(-CONNECTIVITY_MM, -CONNECTIVITY_MM, 10 * CONNECTIVITY_MM, 10 * CONNECTIVITY_MM));
  EXPECT_EQ(clipped.islands.size(), 1u);
  // A layer without copper still has its (empty) index.
  const CopperConnectivity empty = build({{1, {}}, {2, track}});
  EXPECT_EQ(empty.layer_index.size(), 2u);
  EXPECT_FALSE(empty.locate(1, {CONNECTIVITY_MM, CONNECTIVITY_MM / 2}));
  EXPECT_TRUE(empty.locate(2, {CONNECTIVITY_MM, CONNECTIVITY_MM / 2}));
  EXPECT_FALSE(empty.locate(3, {CONNECTIVITY_MM, CONNECTIVITY_MM / 2}));
}

TEST(Connectivity, DuplicateLayerKeepsBothFiles) {
  // Two files claim layer 1: both files' copper is located and joined.
  const CopperConnectivity copper = build(
      {{1, rect(0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM)}, {1, rect(5 * CONNECTIVITY_MM, 0, 6 * CONNECTIVITY_MM, CONNECTIVITY_MM)}, {2, rect(0, 0, 6 * CONNECTIVITY_MM, CONNECTIVITY_MM)}},
      {{{{5'500'000, 500'000}}, 300'000, 1, 2}});
  EXPECT_EQ(copper.islands.size(), 3u);
  EXPECT_EQ(copper.layer_index.size(), 2u);
  EXPECT_EQ(copper.locate(1, {500'000, 500'000}), 0u);
  EXPECT_EQ(copper.locate(1, {5'500'000, 500'000}), 1u);
  EXPECT_EQ(copper.component_of, (std::vector<std::uint64_t>{0, 1, 1}));
}

TEST(Connectivity, NearPairs) {
  struct Case {
    Coord gap;
    bool near;
  };
  const Case cases[] = {{1000, true}, {1001, false}, {1, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.gap);
    const CopperConnectivity c =
        build({{1, united({{0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM}, {CONNECTIVITY_MM + k.gap, 0, 2 * CONNECTIVITY_MM, CONNECTIVITY_MM}})}});
    ASSERT_EQ(c.islands.size(), 2u);
    EXPECT_EQ(c.near_pairs.empty(), !k.near);
  }
  // Touching at a single corner: two islands at distance 0.
  const CopperConnectivity corner =
      build({{1, united({{0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM}, {CONNECTIVITY_MM, CONNECTIVITY_MM, 2 * CONNECTIVITY_MM, 2 * CONNECTIVITY_MM}})}});
  if (corner.islands.size() == 2) {
    EXPECT_EQ(corner.near_pairs.size(), 1u);
  }
  // A diagonal gap of 1000 nm on each axis is 1414 nm: not near, though the boxes are.
  const CopperConnectivity diagonal =
      build({{1, united({{0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM}, {CONNECTIVITY_MM + 1000, CONNECTIVITY_MM + 1000, 2 * CONNECTIVITY_MM, 2 * CONNECTIVITY_MM}})}});
  EXPECT_TRUE(diagonal.near_pairs.empty());
  // Joined copper never pairs.
  const CopperConnectivity joined =
      build({{1, united({{0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM}, {CONNECTIVITY_MM + 500, 0, 2 * CONNECTIVITY_MM, CONNECTIVITY_MM}})}, {2, rect(0, 0, 2 * CONNECTIVITY_MM, CONNECTIVITY_MM)}},
            {{{{CONNECTIVITY_MM / 2, CONNECTIVITY_MM / 2}}, 0, 1, 2}, {{{3 * CONNECTIVITY_MM / 2, CONNECTIVITY_MM / 2}}, 0, 1, 2}});
  EXPECT_TRUE(joined.near_pairs.empty());
}

TEST(Connectivity, Report) {
  const Layers two_pads = {{1, united({{0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM}, {5 * CONNECTIVITY_MM, 0, 6 * CONNECTIVITY_MM, CONNECTIVITY_MM}})}};
  const Point a{CONNECTIVITY_MM / 2, CONNECTIVITY_MM / 2};
  const Point b{11 * CONNECTIVITY_MM / 2, CONNECTIVITY_MM / 2};
  const Point off{3 * CONNECTIVITY_MM, 3 * CONNECTIVITY_MM};
  struct Case {
    std::string what;
    Layers layers;
    std::vector<NetPoint> points;
    CopperReport report;
  };
  const Case cases[] = {
      {"a split net",
       two_pads,
       {pt("GND", "R1-1", a), pt("GND", "R2-1", b), pt("GND", "R3-1", a)},
       {{{"GND", {{"R1-1", "R3-1"}, {"R2-1"}}}}, {}, {}, {}}},
      {"one pin on two pieces is no split",
       two_pads,
       {pt("GND", "U1-1", a, 1, std::pair("U1", "1")),
        pt("GND", "U1-1", b, 1, std::pair("U1", "1"))},
       {}},
      {"a short, and a point off copper",
       two_pads,
       {pt("VCC", "R1-2", a), pt("GND", "R1-1", a), pt("GND", "R9-1", off)},
       {{}, {{{"GND", "VCC"}, {"R1-2", "R1-1"}, a}}, {"R9-1"}, {}}},
      {"points on no net are nets of their own",
       two_pads,
       {pt("", "V1", a), pt("N/C", "V2", a), pt("N/C", "V3", b)},
       {{}, {{{"N/C (V1)", "N/C (V2)"}, {"V1", "V2"}, a}}, {}, {}}},
      {"a net on one piece with some of it off copper",
       two_pads,
       {pt("GND", "R1-1", a), pt("GND", "R2-1", off), pt("GND", "R3-1", a)},
       {{}, {}, {"R2-1"}, {}}},
      {"a point in a hole of the copper is off copper",
       {{1, ring(0, 0, 2 * CONNECTIVITY_MM, CONNECTIVITY_MM)}},
       {pt("GND", "R1-1", {0, 0})},
       {{}, {}, {"R1-1"}, {}}},
      {"every layer is tried in order",
       {{1, rect(0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM)}, {2, rect(4 * CONNECTIVITY_MM, 0, 5 * CONNECTIVITY_MM, CONNECTIVITY_MM)}},
       {pt("GND", "J1-1", {9 * CONNECTIVITY_MM / 2, CONNECTIVITY_MM / 2}, std::nullopt), pt("GND", "J1-2", a, 2)},
       {{}, {}, {"J1-2"}, {}}},
      {"no copper", {}, {pt("GND", "R1-1", a), pt("", "V1", b)}, {{}, {}, {"R1-1", "V1"}, {}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(gerber_connectivity(build(k.layers), k.points), k.report);
  }
}

TEST(Connectivity, NearTouches) {
  // Two pads 500 nm apart; the touch lies at the first vertex of the lower island within
  // 1000 nm of the other.
  const Layers near = {{1, united({{0, 0, CONNECTIVITY_MM, CONNECTIVITY_MM}, {CONNECTIVITY_MM + 500, 0, 2 * CONNECTIVITY_MM, CONNECTIVITY_MM}})}};
  const CopperConnectivity copper = build(near);
  const Point a{CONNECTIVITY_MM / 2, CONNECTIVITY_MM / 2};
  const Point b{3 * CONNECTIVITY_MM / 2, CONNECTIVITY_MM / 2};
  CopperReport r = gerber_connectivity(copper, {pt("GND", "R1-1", a), pt("VCC", "R2-1", b)});
  ASSERT_EQ(r.near_touches.size(), 1u);
  EXPECT_EQ(r.near_touches[0], (NearTouch{{"GND"}, {"VCC"}, {CONNECTIVITY_MM, 0}, 1}));
  // Without points the lists are empty; a pin join on both sides drops the touch.
  r = gerber_connectivity(copper, {});
  ASSERT_EQ(r.near_touches.size(), 1u);
  EXPECT_EQ(r.near_touches[0], (NearTouch{{}, {}, {CONNECTIVITY_MM, 0}, 1}));
  r = gerber_connectivity(copper, {pt("GND", "U1-1", a, 1, std::pair("U1", "1")),
                                   pt("GND", "U1-1", b, 1, std::pair("U1", "1"))});
  EXPECT_TRUE(r.near_touches.empty());
}

TEST(Connectivity, PadPoints) {
  const std::string text =
      "%FSLAX46Y46*%\n%MOMM*%\n"
      "%TA.AperFunction,SMDPad,CuDef*%\n%ADD10C,1.0*%\n%TD*%\n"
      "%ADD11C,1.0X0.5*%\n"
      "%TO.N,GND*%\n%TO.P,U1,7*%\nD10*\nX0Y0D03*\n%TD*%\n"
      "%TO.N,SIG*%\nD11*\nX12500000Y3000000D03*\n%TD*%\n"
      "%TO.N*%\n%TO.P,J2*%\n%LPC*%\nX20000000Y0D03*\n%TD*%\n"
      "%LPD*%\nX30000000Y0D03*\n"
      "M02*\n";
  auto image = read_gerber(text);
  ASSERT_TRUE(image) << image.error().text();
  auto points = pad_points(*image, 2, {.max_error = 200, .outside = false});
  ASSERT_TRUE(points) << points.error().text();
  ASSERT_EQ(points->size(), 3u);  // the last flash has no .N
  EXPECT_EQ((*points)[0],
            (NetPoint{"GND", "U1-7", std::pair("U1", "7"), NetPointAccess::on(2), {0, 0}}));
  // The ring doesn't cover its flash point: the point moves onto its copper, the label
  // keeps the flash point.
  const NetPoint& ring = (*points)[1];
  EXPECT_EQ(ring.label, "pad at (12.5 mm, 3 mm)");
  EXPECT_FALSE(ring.pin);
  const double r = std::hypot(ring.position.x - 12'500'000.0, ring.position.y - 3'000'000.0);
  EXPECT_GT(r, 250'000);
  EXPECT_LT(r, 500'000);
  // A .N without a value is the empty net; a clear flash is listed like a dark one; a
  // .P of one value ends its label in the hyphen.
  EXPECT_EQ((*points)[2].net, "");
  EXPECT_EQ((*points)[2].label, "J2-");
  EXPECT_EQ((*points)[2].pin, std::pair(std::string("J2"), std::string()));
  // No .N anywhere: nothing.
  auto none = read_gerber("%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,1.0*%\nD10*\nX0Y0D03*\nM02*\n");
  ASSERT_TRUE(none);
  EXPECT_TRUE(pad_points(*none, 1, {.max_error = 200, .outside = false})->empty());
}

// ---------------------------------------------------------------------------------------
// Oracle

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;
using BMulti = bg::model::multi_polygon<BPolygon>;

I128 box_gap2(const Box& a, const Box& b) {
  const auto gap = [](Coord lo1, Coord hi1, Coord lo2, Coord hi2) -> I128 {
    if (hi1 < lo2) return I128{lo2} - hi1;
    if (hi2 < lo1) return I128{lo1} - hi2;
    return 0;
  };
  const I128 dx = gap(a.x0, a.x1, b.x0, b.x1);
  const I128 dy = gap(a.y0, a.y1, b.y0, b.y1);
  return dx * dx + dy * dy;
}

// Normal forms of a report that do not depend on how islands are numbered.
struct Normal {
  std::map<std::string, std::set<std::vector<std::string>>> splits;
  std::set<std::pair<std::vector<std::string>, std::vector<std::string>>> shorts;
  std::vector<std::string> off;
  std::multiset<std::tuple<std::uint32_t, std::vector<std::string>, std::vector<std::string>>> near;
  bool operator==(const Normal&) const = default;
};

Normal normal(const CopperReport& r) {
  Normal n;
  for (const SplitNet& s : r.split_nets)
    for (auto g : s.groups) {
      std::sort(g.begin(), g.end());
      n.splits[s.net].insert(g);
    }
  for (const CopperShort& s : r.shorts) {
    auto labels = s.labels;
    std::sort(labels.begin(), labels.end());
    n.shorts.insert({s.nets, labels});
  }
  n.off = r.off_copper;
  for (const NearTouch& t : r.near_touches)
    n.near.insert({t.layer, std::min(t.nets_a, t.nets_b), std::max(t.nets_a, t.nets_b)});
  return n;
}

struct Board {
  std::map<std::uint32_t, std::vector<Box>> copper;
  std::vector<PlatedHole> holes;
  std::vector<NetPoint> points;
};

// Boards whose rectangles meet with positive length or not at all: a meeting at a single
// corner is left to the booleans, which may keep or join it.
bool corner_free(const std::vector<Box>& boxes) {
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const Box& a = boxes[i];
      const Box& b = boxes[j];
      const bool x_touch = a.x1 == b.x0 || b.x1 == a.x0;
      const bool y_touch = a.y1 == b.y0 || b.y1 == a.y0;
      if (x_touch && y_touch) return false;
    }
  return true;
}

Normal oracle(const Board& board) {
  // Islands: the union's polygons; each rectangle belongs to the polygon covering its centre.
  struct Island {
    std::uint32_t layer;
    std::vector<Box> boxes;
  };
  std::vector<Island> islands;
  for (const auto& [layer, boxes] : board.copper) {
    BMulti all;
    for (const Box& b : boxes) {
      BPolygon p;
      bg::append(p.outer(), BPoint(b.x0, b.y0));
      bg::append(p.outer(), BPoint(b.x0, b.y1));
      bg::append(p.outer(), BPoint(b.x1, b.y1));
      bg::append(p.outer(), BPoint(b.x1, b.y0));
      bg::append(p.outer(), BPoint(b.x0, b.y0));
      BMulti next;
      bg::union_(all, p, next);
      all = next;
    }
    const std::size_t first = islands.size();
    for (std::size_t k = 0; k < all.size(); ++k) islands.push_back({layer, {}});
    for (const Box& b : boxes) {
      const BPoint centre((b.x0 + b.x1) / 2.0, (b.y0 + b.y1) / 2.0);
      for (std::size_t k = 0; k < all.size(); ++k)
        if (bg::covered_by(centre, all[k])) {
          islands[first + k].boxes.push_back(b);
          break;
        }
    }
  }
  const std::size_t n = islands.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  const auto find = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i];
    return i;
  };
  const auto unite = [&](std::size_t a, std::size_t b) { parent[find(a)] = find(b); };
  const auto dist2 = [](const Island& island, Point p) {
    I128 best = -1;
    for (const Box& b : island.boxes) {
      const I128 d = box_gap2(b, {p.x, p.y, p.x, p.y});
      if (best < 0 || d < best) best = d;
    }
    return best;
  };
  for (const PlatedHole& h : board.holes) {
    const Coord r = h.diameter / 2;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t lo = std::min(h.first_layer, h.last_layer);
      const std::uint32_t hi = std::max(h.first_layer, h.last_layer);
      if (islands[i].layer < lo || islands[i].layer > hi) continue;
      const I128 d = dist2(islands[i], h.path[0]);
      if (d < 0 || d > I128{r} * r) continue;
      if (last) unite(*last, i);
      last = i;
    }
  }
  const auto locate = [&](const NetPoint& p) -> std::optional<std::size_t> {
    for (const auto& [layer, boxes] : board.copper) {
      if (p.access.layer && *p.access.layer != layer) continue;
      for (std::size_t i = 0; i < n; ++i)
        if (islands[i].layer == layer && dist2(islands[i], p.position) == 0) return i;
    }
    return std::nullopt;
  };
  // Near pairs, taken before the pin joins so a join can only drop them.
  std::vector<std::pair<std::size_t, std::size_t>> near;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      if (islands[i].layer != islands[j].layer || find(i) == find(j)) continue;
      I128 best = -1;
      for (const Box& a : islands[i].boxes)
        for (const Box& b : islands[j].boxes) {
          const I128 d = box_gap2(a, b);
          if (best < 0 || d < best) best = d;
        }
      if (best >= 0 && best <= I128{NEAR_TOUCH_NM} * NEAR_TOUCH_NM) near.emplace_back(i, j);
    }
  std::vector<std::optional<std::size_t>> at(board.points.size());
  std::map<std::pair<std::string, std::string>, std::size_t> pins;
  for (std::size_t k = 0; k < board.points.size(); ++k) {
    at[k] = locate(board.points[k]);
    if (!at[k] || !board.points[k].pin) continue;
    auto [it, fresh] = pins.emplace(*board.points[k].pin, *at[k]);
    if (!fresh) unite(it->second, *at[k]);
  }
  Normal out;
  std::map<std::string, std::map<std::size_t, std::vector<std::string>>> nets;
  std::map<std::size_t, std::vector<std::pair<std::string, std::string>>> pieces;  // name, label
  for (std::size_t k = 0; k < board.points.size(); ++k) {
    const NetPoint& p = board.points[k];
    if (!at[k]) {
      out.off.push_back(p.label);
      continue;
    }
    const std::size_t root = find(*at[k]);
    const bool none = p.net.empty() || p.net == "N/C";
    if (!none) nets[p.net][root].push_back(p.label);
    pieces[root].emplace_back(none ? "N/C (" + p.label + ")" : p.net, p.label);
  }
  for (auto& [net, groups] : nets)
    if (groups.size() > 1)
      for (auto& [root, labels] : groups) {
        std::sort(labels.begin(), labels.end());
        out.splits[net].insert(labels);
      }
  const auto names = [&](std::size_t root) {
    std::set<std::string> s;
    for (const auto& e : pieces[root]) s.insert(e.first);
    return std::vector<std::string>(s.begin(), s.end());
  };
  for (auto& [root, members] : pieces) {
    if (names(root).size() < 2) continue;
    std::vector<std::string> labels;
    for (const auto& m : members) labels.push_back(m.second);
    std::sort(labels.begin(), labels.end());
    out.shorts.insert({names(root), labels});
  }
  for (const auto& [i, j] : near) {
    if (find(i) == find(j)) continue;
    const auto a = names(find(i));
    const auto b = names(find(j));
    out.near.insert({islands[i].layer, std::min(a, b), std::max(a, b)});
  }
  return out;
}

Board random_board(std::mt19937_64& rng) {
  // A 20 x 20 grid of 0.1 mm cells; rectangles snap to it, with a few nudged by under
  // 1 um so near touches occur.
  const Coord cell = 100'000;
  Board board;
  const auto coord = [&](int max) { return static_cast<Coord>(rng() % max) * cell; };
  for (std::uint32_t layer = 1; layer <= 2; ++layer) {
    std::vector<Box> boxes;
    const int count = 3 + static_cast<int>(rng() % 6);
    for (int k = 0; k < count; ++k) {
      Coord x0 = coord(18), y0 = coord(18);
      Coord x1 = x0 + cell * static_cast<Coord>(1 + rng() % 4);
      Coord y1 = y0 + cell * static_cast<Coord>(1 + rng() % 4);
      if (rng() % 4 == 0) x0 += static_cast<Coord>(rng() % 1500);
      if (rng() % 4 == 0) x1 -= static_cast<Coord>(rng() % 1500);
      boxes.push_back({x0, y0, x1, y1});
    }
    board.copper[layer] = boxes;
  }
  const int holes = static_cast<int>(rng() % 5);
  for (int k = 0; k < holes; ++k) {
    const Point c{coord(20) + cell / 2, coord(20) + cell / 2};
    board.holes.push_back({{c}, static_cast<Coord>(rng() % 3) * cell, 1, 2});
  }
  const std::string nets[] = {"", "GND", "VCC", "N/C", "SIG"};
  const int points = 2 + static_cast<int>(rng() % 10);
  for (int k = 0; k < points; ++k) {
    NetPoint p;
    p.net = nets[rng() % 5];
    p.label = "P" + std::to_string(k);
    if (rng() % 3 == 0) p.pin = std::pair("U1", std::to_string(rng() % 3));
    const auto access = rng() % 3;
    p.access = access == 0 ? NetPointAccess::all_layers()
                           : NetPointAccess::on(static_cast<std::uint32_t>(access));
    p.position = {coord(20) + cell / 2, coord(20) + cell / 2};
    board.points.push_back(std::move(p));
  }
  return board;
}

TEST(Connectivity, MatchesBruteForceOracle) {
  std::mt19937_64 rng(130);
  int boards = 0;
  int with_near = 0, with_split = 0, with_short = 0;
  while (boards < 300) {
    Board board = random_board(rng);
    if (!corner_free(board.copper[1]) || !corner_free(board.copper[2])) continue;
    ++boards;
    Layers layers;
    for (const auto& [layer, boxes] : board.copper) layers.emplace_back(layer, united(boxes));
    const CopperReport report = gerber_connectivity(build(layers, board.holes), board.points);
    const Normal want = oracle(board);
    EXPECT_EQ(normal(report), want) << "board " << boards;
    with_near += !want.near.empty();
    with_split += !want.splits.empty();
    with_short += !want.shorts.empty();
  }
  // The generated boards exercise every list.
  EXPECT_GT(with_near, 5);
  EXPECT_GT(with_split, 5);
  EXPECT_GT(with_short, 5);
}

}  // namespace
}  // namespace kv_gerber

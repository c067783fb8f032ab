// Cluster placement: the fixtures' units as golden lists, checked independently (no two
// members of a unit overlap, by exact intersection of their courtyards in nanometres;
// every satellite within its link's distance; every movable part in one unit), and
// hand-made cases of the arrangement and the unit building.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kv-circuit/circuit.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-place/cluster.hpp"
#include "kv-place/cluster_rows.hpp"
#include "kv-place/tests/cluster_text.hpp"
#include "kv-place/tests/place_fixture.hpp"
#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::place_fixture;

struct Clustered {
  PlaceModel model;
  Attachments attachments;
  std::vector<ClusterLink> links;
  std::vector<PlaceUnit> units;
  std::size_t constraints_before = 0;
  std::size_t constraints_formed = 0;  // after formation
};

Clustered cluster_fixture(const char* folder, const char* name, bool hints) {
  const auto& f = place_fixture(folder, name);
  kv_circuit::Circuit circuit = *f.bundle.circuit;
  if (!hints)
    for (kv_circuit::BlockInstance& b : circuit.blocks) b.layout = {};
  auto m = build_place_model(*f.bundle.board, circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
  EXPECT_TRUE(m);
  Clustered out;
  out.model = std::move(*m);
  out.constraints_before = out.model.constraints.size();
  out.attachments = block_attachments(out.model, circuit);
  out.links = form_clusters(out.model, *f.bundle.board, circuit, out.attachments);
  register_clusters(out.model, out.links, out.attachments);
  out.constraints_formed = out.model.constraints.size();
  out.units = place_part_clusters(out.model, out.links, out.attachments);
  return out;
}

kv_geom::Coord nm(double mm) { return static_cast<kv_geom::Coord>(std::llround(mm * 1e6)); }

kv_geom::PolygonSet box_polygon(const Box& b) {
  kv_geom::Contour c;
  c.points = {{nm(b.x0), nm(b.y0)}, {nm(b.x1), nm(b.y0)}, {nm(b.x1), nm(b.y1)}, {nm(b.x0), nm(b.y1)}};
  return kv_geom::PolygonSet::from_contour(std::move(c));
}

// Member pairs of one choice whose courtyards share area.
std::vector<std::pair<std::size_t, std::size_t>> overlapping_members(const PlaceModel& m,
                                                                     const PlaceUnit& u,
                                                                     std::size_t choice) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const UnitChoice& c = u.choices[choice];
  std::vector<kv_geom::PolygonSet> boxes;
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    const ChoiceEntry& e = c.entries[i];
    boxes.push_back(box_polygon(m.parts[u.members[i].part].variants[e.variant].courtyard.moved({e.dx, e.dy})));
  }
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const auto common = kv_geom::intersection(boxes[i], boxes[j]);
      EXPECT_TRUE(common);
      if (common && common->area() > 0) out.emplace_back(i, j);
    }
  return out;
}

// The pad-box gap of a satellite to its link's host pins, in the unit's first choice.
std::optional<double> link_distance(const PlaceModel& m, const PlaceUnit& u, const ClusterLink& l) {
  const auto index = [&](std::size_t part) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < u.members.size(); ++i)
      if (u.members[i].part == part) return i;
    return std::nullopt;
  };
  const auto s = index(l.part);
  const auto h = index(l.host);
  if (!s || !h || u.choices.empty()) return std::nullopt;
  const auto pads = [&](std::size_t i) {
    const ChoiceEntry& e = u.choices[0].entries[i];
    std::vector<Box> out;
    for (const Box& b : m.parts[u.members[i].part].variants[e.variant].pad_boxes) out.push_back(b.moved({e.dx, e.dy}));
    return out;
  };
  const std::vector<Box> sat = pads(*s);
  const std::vector<Box> host = pads(*h);
  std::vector<std::size_t> nets;
  for (std::size_t pin : l.pins)
    if (m.parts[l.host].pad_nets[pin]) nets.push_back(*m.parts[l.host].pad_nets[pin]);
  std::vector<std::size_t> mine;
  for (std::size_t i = 0; i < sat.size(); ++i)
    if (m.parts[l.part].pad_nets[i] && std::ranges::find(nets, *m.parts[l.part].pad_nets[i]) != nets.end())
      mine.push_back(i);
  if (mine.empty())
    for (std::size_t i = 0; i < sat.size(); ++i) mine.push_back(i);
  double best = 1e9;
  for (std::size_t i : mine)
    for (std::size_t j : l.pins) {
      const double dx = std::max({host[j].x0 - sat[i].x1, sat[i].x0 - host[j].x1, 0.0});
      const double dy = std::max({host[j].y0 - sat[i].y1, sat[i].y0 - host[j].y1, 0.0});
      best = std::min(best, std::sqrt(dx * dx + dy * dy));
    }
  return best;
}

struct ClusterPlaceFixtureCase {
  const char* name;
  bool hints;
};

class FixtureUnits : public ::testing::TestWithParam<ClusterPlaceFixtureCase> {};

TEST_P(FixtureUnits, GoldenUnitsAndIndependentChecks) {
  const Clustered c = cluster_fixture("samples", GetParam().name, GetParam().hints);
  testing::expect_golden(std::string("units-") + GetParam().name + (GetParam().hints ? "" : "-bare"),
                         testing::units_text(c.model, c.units) + testing::constraints_from(c.model, c.constraints_before));
  // Every movable part in exactly one unit.
  std::vector<int> count(c.model.parts.size(), 0);
  for (const PlaceUnit& u : c.units)
    for (const AssemblyMember& m : u.members) ++count[m.part];
  for (std::size_t p = 0; p < c.model.parts.size(); ++p)
    EXPECT_EQ(count[p], c.model.parts[p].to_place ? 1 : 0) << c.model.parts[p].name;
  for (const PlaceUnit& u : c.units) {
    ASSERT_FALSE(u.choices.empty()) << testing::assembly_text(c.model, u.members);
    for (std::size_t k = 0; k < u.choices.size(); ++k)
      EXPECT_TRUE(overlapping_members(c.model, u, k).empty()) << testing::assembly_text(c.model, u.members);
  }
  // Every satellite that went into a unit lies near its link's distance; the golden
  // list holds each distance (a satellite evicted to a second row behind a crowded side
  // can end up beyond it, and the report names it).
  std::string distances;
  std::size_t measured = 0;
  for (const ClusterLink& l : c.links)
    for (const PlaceUnit& u : c.units)
      if (const auto d = link_distance(c.model, u, l)) {
        ++measured;
        EXPECT_LE(*d, l.max + 1.2) << testing::link_text(c.model, l);
        distances += testing::cat("distance ", testing::link_text(c.model, l), " ", testing::num_text(*d),
                                  *d > l.max + 1e-9 ? " beyond\n" : "\n");
      }
  // Every link either went into its host's unit or came back as a near-pin rule.
  EXPECT_EQ(measured + (c.model.constraints.size() - c.constraints_formed), c.links.size());
  testing::expect_golden(std::string("distances-") + GetParam().name + (GetParam().hints ? "" : "-bare"), distances);
}

INSTANTIATE_TEST_SUITE_P(Samples, FixtureUnits,
                         ::testing::Values(ClusterPlaceFixtureCase{"rp2040-dev-board", true},
                                           ClusterPlaceFixtureCase{"rp2040-dev-board", false},
                                           ClusterPlaceFixtureCase{"usb-c-night-light", true},
                                           ClusterPlaceFixtureCase{"usb-c-night-light", false}),
                         [](const auto& info) {
                           std::string n = std::string(info.param.name) + (info.param.hints ? "" : "_bare");
                           std::ranges::replace(n, '-', '_');
                           return n;
                         });

// ---- hand-made cases ----

using testing::chip;
using testing::TinyModel;
using testing::with_orientations;

std::size_t small_part(TinyModel& t, PartClass role, std::vector<Orientation> options) {
  PlacePart p = chip(1.0, 0.5);
  p.part_class = role;
  with_orientations(p, std::move(options));
  return t.part(std::move(p));
}

const std::vector<Orientation> FOUR = {{0, 0}, {90, 0}, {180, 0}, {270, 0}};

TEST(PlacePartClusters, WithoutLinksEveryMovablePartIsAUnit) {
  TinyModel t(40, 30);
  for (int i = 0; i < 3; ++i) small_part(t, PartClass::Resistor, FOUR);
  t.model.parts[1].to_place = false;
  const auto units = place_part_clusters(t.model, {}, Attachments(3));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].members, (Assembly{{0, {}, 0, false}}));
  EXPECT_EQ(units[1].members, (Assembly{{2, {}, 0, false}}));
  EXPECT_FALSE(units[0].clustered);
  EXPECT_TRUE(t.model.constraints.empty());
}

TEST(PlacePartClusters, ASatelliteThatCannotTurnToFitBecomesARule) {
  TinyModel t(40, 30);
  PlacePart host = chip(6, 4, 4);
  host.part_class = PartClass::MultiPin;
  with_orientations(host, {{0, 1}});  // on the bottom only
  const std::size_t h = t.part(host);
  const std::size_t s = small_part(t, PartClass::Resistor, {{0, 0}});
  t.net({{h, 0}, {s, 0}});
  const ClusterLink link{{0}, {ConstraintSource::Kind::Circuit, 0, {}}, s, h, 3};
  const auto units = place_part_clusters(t.model, std::vector{link}, Attachments(2));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1].members.front().part, s);
  ASSERT_EQ(t.model.constraints.size(), 1u);
  EXPECT_EQ(t.model.constraints[0], link.as_constraint());
}

TEST(PlacePartClusters, AttachmentChainsCompose) {
  TinyModel t(40, 30);
  const std::size_t a = small_part(t, PartClass::Resistor, FOUR);
  const std::size_t b = small_part(t, PartClass::Resistor, FOUR);
  const std::size_t c = small_part(t, PartClass::Resistor, FOUR);
  Attachments att(3);
  att[a] = RelativeAttachment{b, {2, 0}, 90, false};
  att[b] = RelativeAttachment{c, {0, 5}, 90, false};
  const auto units = place_part_clusters(t.model, {}, att);
  ASSERT_EQ(units.size(), 1u);
  const Assembly& m = units[0].members;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].part, c);
  EXPECT_EQ(m[1], (AssemblyMember{b, {0, 5}, 90, false}));
  // a sits 2 mm along b's x, which the quarter turn points along c's y.
  EXPECT_EQ(m[2], (AssemblyMember{a, {0, 7}, 180, false}));
  EXPECT_TRUE(units[0].clustered);
  EXPECT_EQ(units[0].choices.size(), 4u);
}

TEST(PlacePartClusters, LinkDepthFollowsHostsThenAnchorsAndCountsCycles) {
  const std::vector<std::optional<std::size_t>> host = {1, 2, std::nullopt, 4, 3};
  Attachments att(5);
  att[2] = RelativeAttachment{0, {}, 0, false};  // 0 -> 1 -> 2 -> 0: a cycle
  EXPECT_EQ(link_depth(host, att, 3), 6u);
  Attachments none(5);
  EXPECT_EQ(link_depth(host, none, 0), 2u);
  EXPECT_EQ(link_depth(host, none, 2), 0u);
}

TEST(Arrangement, FacingAndKeptSidesStayFree) {
  TinyModel t(40, 30);
  PlacePart host = chip(6, 4, 4);
  host.part_class = PartClass::Connector;
  host.facing = SIDE_RIGHT;
  with_orientations(host, {{0, 0}});
  const std::size_t h = t.part(host);
  std::vector<ClusterLink> links;
  std::vector<KeptLink> kept;
  for (std::size_t pad = 0; pad < 3; ++pad) {
    const std::size_t s = small_part(t, PartClass::Resistor, FOUR);
    t.net({{h, pad}, {s, 0}});
    links.push_back({{pad}, {ConstraintSource::Kind::Circuit, 0, {}}, s, h, 5});
    kept.push_back({pad, {{AssemblyMember{s, {}, 0, false}}}});
  }
  EXPECT_EQ(host_arrangement(t.model, links, h, SIDE_NONE, kept).free_sides, (std::vector<Side>{1, 2, 3}));
  EXPECT_EQ(host_arrangement(t.model, links, h, SIDE_LEFT, kept).free_sides, (std::vector<Side>{1, 3}));
  for (Side mode : {SIDE_NONE, SIDE_LEFT}) {
    const Assembly a = arrange_host(t.model, links, h, mode, {}, {}, kept);
    ASSERT_EQ(a.size(), 4u);
    for (std::size_t i = 1; i < a.size(); ++i) {
      EXPECT_LE(a[i].at.x, 3.0) << "right side is the facing side";
      if (mode == SIDE_LEFT) {
        EXPECT_GT(std::abs(a[i].at.y), 2.0);
      }
      // Positions on the 0.01 mm grid.
      EXPECT_NEAR(a[i].at.x * 100, std::round(a[i].at.x * 100), 1e-6);
    }
  }
}

TEST(Arrangement, PushOutStepsClearOfFixedShapesForAtMost20mm) {
  const auto satellite_y = [](double block_height, double lift = 0) {
    TinyModel t(80, 80);
    PlacePart host = chip(6, 4, 3);
    host.part_class = PartClass::MultiPin;
    host.facing = SIDE_RIGHT;
    with_orientations(host, {{0, 0}});
    const std::size_t h = t.part(host);
    PlacePart block = chip(10, block_height, 2);
    with_orientations(block, {{0, 0}});
    const std::size_t b = t.part(block);
    const std::size_t s = small_part(t, PartClass::Resistor, {{0, 0}});
    t.net({{h, 1}, {s, 0}});
    const std::vector<ClusterLink> links = {{{1}, {ConstraintSource::Kind::Circuit, 0, {}}, s, h, 30}};
    const std::vector<KeptLink> kept = {{0, {{AssemblyMember{s, {}, 0, false}}}}};
    // The attached block stands on the host's top side.
    const Assembly base = {AssemblyMember{b, {0, 2 + block_height / 2 + lift}, 0, false}};
    const auto shapes = member_shapes(t.model, base, {0, 0}, 0, false);
    const Assembly a = arrange_host(t.model, links, h, SIDE_LEFT, base, shapes, kept);
    EXPECT_EQ(a.size(), 3u);
    return a.back().at.y;
  };
  const double free = satellite_y(1, 30);  // a block well out of the way
  const double short_block = satellite_y(10);
  const double tall_block = satellite_y(38);
  EXPECT_GT(free, 2);
  EXPECT_LT(free, 3);
  // Just clear of a 10 mm block (its courtyard from y = 2 to 12), in 0.05 mm steps.
  EXPECT_GE(short_block - 0.25, 12 - 1e-6);
  EXPECT_LT(short_block - 0.25, 12.05);
  // Never more than 20 mm out, even still inside a taller one.
  EXPECT_NEAR(tall_block, free + 20, 0.011);
}

}  // namespace
}  // namespace kv_place

// Cluster formation, block attachments and registration: the fixtures' links and
// appended constraints as golden lists, and hand-made cases of every rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "kv-board/board.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-place/cluster.hpp"
#include "kv-place/tests/cluster_text.hpp"
#include "kv-place/tests/place_fixture.hpp"
#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::place_fixture;

struct Formed {
  PlaceModel model;
  Attachments attachments;
  std::vector<ClusterLink> links;
  std::size_t constraints_before = 0;
};

Formed form_fixture(const char* folder, const char* name, bool hints) {
  const auto& f = place_fixture(folder, name);
  kv_circuit::Circuit circuit = *f.bundle.circuit;
  if (!hints)
    for (kv_circuit::BlockInstance& b : circuit.blocks) b.layout = {};
  auto m = build_place_model(*f.bundle.board, circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
  EXPECT_TRUE(m);
  Formed out;
  out.model = std::move(*m);
  out.constraints_before = out.model.constraints.size();
  out.attachments = block_attachments(out.model, circuit);
  out.links = form_clusters(out.model, *f.bundle.board, circuit, out.attachments);
  register_clusters(out.model, out.links, out.attachments);
  return out;
}

std::string formed_text(const Formed& f) {
  return testing::attachments_text(f.model, f.attachments) + testing::links_text(f.model, f.links) +
         testing::constraints_from(f.model, f.constraints_before);
}

struct FixtureCase {
  const char* name;
  bool hints;
};

class FixtureClusters : public ::testing::TestWithParam<FixtureCase> {};

// The links, the attachments and the appended constraints, as golden lists.
TEST_P(FixtureClusters, GoldenLinks) {
  const Formed f = form_fixture("samples", GetParam().name, GetParam().hints);
  testing::expect_golden(std::string("clusters-") + GetParam().name + (GetParam().hints ? "" : "-bare"),
                         formed_text(f));
  // Each satellite is considered once, and no chain is deeper than two links.
  std::vector<int> seen(f.model.parts.size(), 0);
  for (const ClusterLink& l : f.links) EXPECT_EQ(++seen[l.part], 1) << f.model.parts[l.part].name;
  for (const ClusterLink& l : f.links) {
    std::size_t depth = 1;
    for (std::size_t at = l.host;; ++depth) {
      const auto up = std::ranges::find(f.links, at, &ClusterLink::part);
      if (up == f.links.end()) break;
      at = up->host;
      ASSERT_LE(depth, 2u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, FixtureClusters,
                         ::testing::Values(FixtureCase{"rp2040-dev-board", true},
                                           FixtureCase{"rp2040-dev-board", false},
                                           FixtureCase{"usb-c-night-light", true},
                                           FixtureCase{"usb-c-night-light", false}),
                         [](const auto& info) {
                           std::string n = std::string(info.param.name) + (info.param.hints ? "" : "_bare");
                           std::ranges::replace(n, '-', '_');
                           return n;
                         });

// ---- hand-made cases ----

using testing::chip;
using testing::TinyModel;

PlacePart cluster_form_named(const char* name, PartClass role, double w = 1.0, double h = 0.5,
                std::size_t pads = 2) {
  PlacePart p = chip(w, h, pads);
  p.name = name;
  p.part_class = role;
  for (std::size_t k = 0; k < pads; ++k) p.pad_names[k] = std::to_string(k + 1);
  return p;
}

kv_circuit::BlockInstance block(const char* path) {
  kv_circuit::BlockInstance b;
  b.path = path;
  return b;
}

std::vector<ClusterLink> form(TinyModel& t, const kv_circuit::Circuit& c = {}) {
  const Attachments a = block_attachments(t.model, c);
  return form_clusters(t.model, kv_board::BuiltBoard{}, c, a);
}

TEST(Formation, DecouplingCapacitorsShareOutThePinsTheirNamesPointTo) {
  TinyModel t(40, 30);
  PlacePart ic = cluster_form_named("u1", PartClass::MultiPin, 5, 5, 4);
  ic.pins[1] = PinInfo{"VDD", kv_library::ElectricalType::power_in};
  ic.pins[2] = PinInfo{"VDDA", kv_library::ElectricalType::power_in};
  ic.pins[3] = PinInfo{"GND", kv_library::ElectricalType::power_in};
  const std::size_t u = t.part(ic);
  const std::size_t c1 = t.part(cluster_form_named("p/c_vdd_3v3", PartClass::Capacitor));
  const std::size_t c2 = t.part(cluster_form_named("q/c_vdd_3v3", PartClass::Capacitor));
  // A third capacitor whose words match nothing: the least used pin, then the lowest.
  const std::size_t c3 = t.part(cluster_form_named("c9", PartClass::Capacitor));
  t.net({{u, 1}, {u, 2}, {c1, 0}, {c2, 0}, {c3, 0}}, 0.35, NetKind::Power);
  t.net({{u, 3}, {c1, 1}, {c2, 1}, {c3, 1}}, 0, NetKind::Ground);
  const auto links = form(t);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0], (ClusterLink{{1}, {ConstraintSource::Kind::Circuit, 0, {}}, c1, u, 3.0}));
  EXPECT_EQ(links[1].pins, std::vector<std::size_t>{2});
  EXPECT_EQ(links[1].part, c2);
  // Both pins used once: the earlier (part, pin); the ground-named pin 3 is power-in too
  // but off the power net.
  EXPECT_EQ(links[2].pins, std::vector<std::size_t>{1});
}

TEST(Formation, TwoPinResistorsAndCrystals) {
  TinyModel t(40, 30);
  const std::size_t u = t.part(cluster_form_named("u1", PartClass::MultiPin, 5, 5, 4));
  const std::size_t led = t.part(cluster_form_named("d1", PartClass::Led));
  const std::size_t j = t.part(cluster_form_named("j1", PartClass::Connector, 4, 3, 2));
  const std::size_t r_led = t.part(cluster_form_named("r1", PartClass::Resistor));
  const std::size_t r_none = t.part(cluster_form_named("r2", PartClass::Resistor));
  const std::size_t r_pull = t.part(cluster_form_named("r3", PartClass::Resistor));
  const std::size_t y = t.part(cluster_form_named("y1", PartClass::Crystal, 2, 1.6));
  const std::size_t c_load = t.part(cluster_form_named("c1", PartClass::Capacitor));
  // r1 between a connector net and an LED net: the LED wins, whatever the net order.
  t.net({{j, 0}, {r_led, 0}});
  t.net({{r_led, 1}, {led, 0}});
  // r2 between two nets with neither an LED nor a connector.
  t.net({{r_none, 0}, {u, 0}});
  t.net({{r_none, 1}, {u, 1}});
  // r3 from a signal pin of the IC to the supply.
  const std::size_t vcc = t.net({{r_pull, 1}, {led, 1}}, 0.35, NetKind::Power);
  (void)vcc;
  t.net({{r_pull, 0}, {u, 2}});
  // The crystal between two IC pins, its load capacitor on one of them.
  t.net({{y, 0}, {u, 3}, {c_load, 0}});
  t.net({{y, 1}, {j, 1}});
  t.net({{c_load, 1}}, 0, NetKind::Ground);
  const auto links = form(t);
  std::vector<std::tuple<std::size_t, std::size_t, double>> got;
  for (const ClusterLink& l : links) got.emplace_back(l.part, l.host, l.max);
  EXPECT_EQ(got, (std::vector<std::tuple<std::size_t, std::size_t, double>>{
                     {y, u, 4.0}, {r_led, led, 3.0}, {r_pull, u, 3.0}, {c_load, y, 2.0}}));
  EXPECT_EQ(links[3].pins, std::vector<std::size_t>{0});
}

TEST(Formation, HintsThatMatchNothingOrRepeatAPartLeaveNoTrace) {
  TinyModel t(40, 30);
  const std::size_t u = t.part(cluster_form_named("u1", PartClass::MultiPin, 5, 5, 4));
  t.part(cluster_form_named("r1", PartClass::Resistor));
  kv_circuit::Circuit c;
  c.blocks.push_back(block("b"));
  c.blocks[0].layout.near = {{"r1", "u1", {"9"}, 3},  // no such pin: dropped, r1 not used
                             {"r1", "u1", {"2"}, 3},  // taken
                             {"r1", "u1", {"3"}, 9},  // considered once: dropped
                             {"nope", "u1", {"1"}, 3}};
  const std::size_t before = t.model.constraints.size();
  const auto links = form(t, c);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].pins, std::vector<std::size_t>{1});
  EXPECT_EQ(links[0].host, u);
  EXPECT_EQ(links[0].source.label, "b");
  EXPECT_EQ(t.model.constraints.size(), before);
}

TEST(Formation, OnlyOnePartNearOneOtherBecomesALink) {
  TinyModel t(40, 30);
  const std::size_t u = t.part(cluster_form_named("u1", PartClass::MultiPin, 5, 5, 4));
  const std::size_t r = t.part(cluster_form_named("r1", PartClass::Resistor));
  const std::size_t c = t.part(cluster_form_named("c1", PartClass::Capacitor));
  const std::size_t gnd = t.net({{u, 3}, {r, 1}, {c, 1}}, 0, NetKind::Ground);
  const std::size_t sig = t.net({{u, 1}, {r, 0}});
  (void)gnd, (void)sig;
  const ConstraintSource design{ConstraintSource::Kind::Design, 0, {}};
  t.model.constraints.push_back({NearRule{{r, c}, {u}, 3}, design});
  t.model.constraints.push_back({NearRule{{c}, {u}, 3}, {ConstraintSource::Kind::Design, 1, {}}});
  const auto links = form(t);
  // The two-part rule stays a rule; c1 shares only ground with u1: its ground pin. (r1
  // then hangs on u1 as a pull resistor.)
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].part, c);
  EXPECT_EQ(links[1].part, r);
  EXPECT_EQ(links[1].source.kind, ConstraintSource::Kind::Circuit);
  EXPECT_EQ(links[0].pins, std::vector<std::size_t>{3});
  EXPECT_EQ(links[0].source.index, 1u);
  EXPECT_EQ(t.model.constraints.size(), 2u);  // both design rules stay
}

TEST(Formation, ALargeOrFarSatelliteStaysANearPinConstraint) {
  TinyModel t(40, 30);
  t.part(cluster_form_named("u1", PartClass::MultiPin, 5, 5, 4));
  t.part(cluster_form_named("r1", PartClass::Resistor));
  t.part(cluster_form_named("u2", PartClass::MultiPin, 6, 6, 4));
  kv_circuit::Circuit c;
  c.blocks.push_back(block("b"));
  c.blocks[0].layout.near = {{"r1", "u1", {"1"}, 8},    // small but too far
                             {"u2", "u1", {"1"}, 3}};   // near but not small
  const auto links = form(t, c);
  EXPECT_TRUE(links.empty());
  ASSERT_EQ(t.model.constraints.size(), 2u);
  EXPECT_EQ(t.model.constraints[0].rule, (ConstraintRule{NearPinRule{1, 0, {0}, 8}}));
  EXPECT_EQ(t.model.constraints[1].rule, (ConstraintRule{NearPinRule{2, 0, {0}, 3}}));
}

TEST(Formation, AChainOfThreeSatellitesLosesItsDeepestLink) {
  TinyModel t(40, 30);
  for (const char* n : {"a", "b", "c", "d"}) t.part(cluster_form_named(n, PartClass::Resistor));
  kv_circuit::Circuit c;
  c.blocks.push_back(block("b"));
  c.blocks[0].layout.near = {{"a", "b", {"1"}, 3}, {"b", "c", {"1"}, 3}, {"c", "d", {"1"}, 3}};
  const auto links = form(t, c);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].part, 1u);
  EXPECT_EQ(links[1].part, 2u);
  ASSERT_EQ(t.model.constraints.size(), 1u);
  EXPECT_EQ(t.model.constraints[0].rule, (ConstraintRule{NearPinRule{0, 1, {0}, 3}}));
  EXPECT_EQ(t.model.constraints[0].source.label, "b");
}

TEST(Formation, SatellitesTakeTheSideOfTheirRootHost) {
  TinyModel t(40, 30);
  PlacePart host = cluster_form_named("u1", PartClass::MultiPin, 5, 5, 4);
  host.orientations = {{0, 1}, {90, 1}};
  t.part(host);
  PlacePart both = cluster_form_named("r1", PartClass::Resistor);
  both.orientations = {{0, 0}, {0, 1}, {180, 1}};
  t.part(both);
  PlacePart top = cluster_form_named("r2", PartClass::Resistor);
  top.orientations = {{0, 0}};
  t.part(top);
  kv_circuit::Circuit c;
  c.blocks.push_back(block("b"));
  // r2 hangs on r1, which has a top option; its root u1 lies on the bottom only.
  c.blocks[0].layout.near = {{"r1", "u1", {"1"}, 3}, {"r2", "r1", {"1"}, 3}};
  EXPECT_EQ(form(t, c).size(), 2u);
  EXPECT_EQ(t.model.parts[1].orientations, (std::vector<Orientation>{{0, 1}, {180, 1}}));
  EXPECT_EQ(t.model.parts[2].orientations,
            (std::vector<Orientation>{{0, 1}, {90, 1}, {180, 1}, {270, 1}}));
  EXPECT_EQ(t.model.parts[0].orientations, (std::vector<Orientation>{{0, 1}, {90, 1}}));
}

TEST(Formation, ASatelliteWithoutAnOptionOnItsHostsSideStaysARule) {
  TinyModel t(40, 30);
  PlacePart host = cluster_form_named("u1", PartClass::MultiPin, 5, 5, 4);
  host.orientations = {{0, 1}};
  t.part(host);
  PlacePart top = cluster_form_named("r1", PartClass::Resistor);
  top.orientations = {{0, 0}};
  t.part(top);
  kv_circuit::Circuit c;
  c.blocks.push_back(block("b"));
  c.blocks[0].layout.near = {{"r1", "u1", {"1"}, 3}};
  EXPECT_TRUE(form(t, c).empty());
  ASSERT_EQ(t.model.constraints.size(), 1u);
  EXPECT_EQ(t.model.parts[1].orientations, (std::vector<Orientation>{{0, 0}}));
}

TEST(Formation, AGrandchildWithoutAnOptionOnItsRootsSideGetsTheQuarterTurns) {
  TinyModel t(40, 30);
  PlacePart host = cluster_form_named("u1", PartClass::MultiPin, 5, 5, 4);
  host.orientations = {{0, 1}};
  t.part(host);
  PlacePart a = cluster_form_named("r1", PartClass::Resistor);
  a.orientations = {{0, 1}};
  t.part(a);
  PlacePart b = cluster_form_named("r2", PartClass::Resistor);
  b.orientations = {{0, 0}, {90, 1}};  // its direct host r1 is on the bottom as well
  t.part(b);
  PlaceModel& m = t.model;
  kv_circuit::Circuit c;
  c.blocks.push_back(block("b"));
  c.blocks[0].layout.near = {{"r1", "u1", {"1"}, 3}, {"r2", "r1", {"1"}, 3}};
  ASSERT_EQ(form(t, c).size(), 2u);
  EXPECT_EQ(m.parts[2].orientations, (std::vector<Orientation>{{90, 1}}));
}

TEST(BlockAttachments, AnchorsPlaceEntriesAndCycles) {
  TinyModel t(40, 30);
  for (const char* n : {"u1", "u2", "r1", "r2", "k1"}) t.part(cluster_form_named(n, PartClass::Resistor));
  t.model.parts[4].keep = true;
  kv_circuit::Circuit c;
  c.blocks = {block("x"), block("y"), block("z"), block("w")};
  c.blocks[0].layout.anchor = "u1";
  c.blocks[0].layout.place = {{"u2", {1, 2}, -90}, {"r1", {3, 0}, 359.9996}, {"u1", {0, 0}, 0}};
  c.blocks[1].layout.anchor = "u2";
  c.blocks[1].layout.place = {{"u1", {0, 5}, 0}, {"r1", {9, 9}, 0}, {"r2", {0, 1}, 45}};
  c.blocks[2].layout.anchor = "k1";  // keeps its place: no attachments
  c.blocks[2].layout.place = {{"r2", {1, 1}, 0}};
  c.blocks[3].layout.anchor = "gone";
  c.blocks[3].layout.place = {{"r2", {1, 1}, 0}};
  const Attachments a = block_attachments(t.model, c);
  ASSERT_EQ(a.size(), 5u);
  // u1 and u2 place each other: both lose their attachment.
  EXPECT_FALSE(a[0]);
  EXPECT_FALSE(a[1]);
  // r1 keeps the first block's attachment, its turn snapped to 0.
  EXPECT_EQ(a[2], (RelativeAttachment{0, {3, 0}, 0, false}));
  EXPECT_EQ(a[3], (RelativeAttachment{1, {0, 1}, 45, false}));
  EXPECT_FALSE(a[4]);
  // The turn of -90 reads as 270 while the cycle stands.
  c.blocks[1].layout.place.erase(c.blocks[1].layout.place.begin());
  EXPECT_EQ(block_attachments(t.model, c)[1], (RelativeAttachment{0, {1, 2}, 270, false}));
}

TEST(RegisterClusters, HostsAlongTheChainAndTheirPins) {
  TinyModel t(40, 30);
  PlacePart ic = cluster_form_named("u1", PartClass::MultiPin, 5, 5, 4);
  ic.clearance = 1.3;
  const std::size_t u = t.part(ic);
  const std::size_t a = t.part(cluster_form_named("r1", PartClass::Resistor));
  const std::size_t b = t.part(cluster_form_named("c1", PartClass::Capacitor));
  const std::size_t lone = t.part(cluster_form_named("r9", PartClass::Resistor));
  const std::size_t held = t.part(cluster_form_named("r8", PartClass::Resistor));
  const LinkSource inf{ConstraintSource::Kind::Circuit, 0, {}};
  const std::vector<ClusterLink> links = {{{2, 3}, inf, a, u, 3}, {{0}, inf, b, a, 2}};
  Attachments att(t.model.parts.size());
  att[held] = RelativeAttachment{lone, {1, 0}, 0, false};
  register_clusters(t.model, links, att);
  EXPECT_EQ(t.model.parts[a].cluster_host, u);
  EXPECT_EQ(t.model.parts[b].cluster_host, u);  // a satellite of a satellite
  EXPECT_EQ(t.model.parts[u].cluster_host, std::nullopt);
  EXPECT_EQ(t.model.parts[held].cluster_host, std::nullopt);  // its chain meets no such host
  EXPECT_EQ(t.model.parts[a].host_pins, (std::vector<std::size_t>{2, 3}));
  EXPECT_TRUE(t.model.parts[b].host_pins.empty());  // its host keeps no clearance
}

TEST(ClusterConstraints, StartsAimInsideTheLinksAndTheReportChecksThem) {
  PlaceModel m;
  m.constraints.push_back({StayRule{0, 1, 2}, {}});
  const std::vector<ClusterLink> links = {
      {{1}, {ConstraintSource::Kind::Design, 3, {}}, 1, 0, 4},
      {{2}, {ConstraintSource::Kind::Circuit, 0, {}}, 2, 0, 0.05},
  };
  const auto starts = start_constraints(m, links);
  const auto report = report_constraints(m, links);
  ASSERT_EQ(starts.size(), 2u);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(starts[0], m.constraints[0]);
  EXPECT_DOUBLE_EQ(std::get<NearPinRule>(starts[1].rule).max, -0.05);
  EXPECT_DOUBLE_EQ(std::get<NearPinRule>(report[1].rule).max, 0.05);
  EXPECT_EQ(start_constraints(m, {}), m.constraints);
}

TEST(Rounding, HundredthsWithTheirSlack) {
  const struct {
    double v, up, near;
  } rows[] = {{1.2300001, 1.24, 1.23}, {1.2300000001, 1.23, 1.23}, {0.004999, 0.01, 0.0},
              {-0.0149, -0.01, -0.01}, {-0.0151, -0.01, -0.02}, {2.0, 2.0, 2.0}};
  for (const auto& r : rows) {
    EXPECT_DOUBLE_EQ(ceil_001(r.v), r.up) << r.v;
    EXPECT_DOUBLE_EQ(round_001(r.v), r.near) << r.v;
  }
}

}  // namespace
}  // namespace kv_place

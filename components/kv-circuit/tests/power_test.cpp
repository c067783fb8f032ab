// The power analysis on small designs: regulator outputs and dividers, the
// sources and links of every net, limits, regulator loads and levels.
#include <gtest/gtest.h>

#include <cmath>

#include "power_fixture.hpp"

namespace {

using namespace kv_circuit;
using kv_circuit::testing::Built;
using Kind = SupplySource::Kind;

std::string power_design(const std::string& parts, const std::string& nets) {
  return R"({"version":1,"title":"t","parts":[)" + parts + R"(],"nets":[)" + nets + "]}";
}

std::string power_part(const std::string& id, const std::string& p, const std::string& value = "") {
  std::string s = R"({"id":")" + id + R"(","part":")" + p + "\"";
  if (!value.empty()) s += R"(,"value":")" + value + "\"";
  return s + "}";
}

std::string power_net(const std::string& name, const std::string& pins) {
  return R"({"name":")" + name + R"(","pins":[)" + pins + "]}";
}

// Every per-net list has one entry per net, numbers are finite, limits are
// ordered, and ground nets sit at 0 V without limits.
void expect_sound(const Built& b) {
  const std::size_t n = b.netlist.nets.size();
  const PowerAnalysis& p = b.power;
  ASSERT_EQ(p.ground.size(), n);
  ASSERT_EQ(p.voltage.size(), n);
  ASSERT_EQ(p.limits.size(), n);
  ASSERT_EQ(p.name_voltage.size(), n);
  ASSERT_EQ(p.supply.size(), n);
  ASSERT_EQ(p.levels.size(), n);
  ASSERT_EQ(p.switching.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    if (p.voltage[i]) {
      EXPECT_TRUE(std::isfinite(*p.voltage[i]));
    }
    if (p.levels[i]) {
      EXPECT_TRUE(std::isfinite(*p.levels[i]));
    }
    if (p.limits[i]) {
      EXPECT_LE(p.limits[i]->min, p.limits[i]->max);
    }
    if (p.ground[i]) {
      EXPECT_EQ(p.voltage[i], 0.0);
      EXPECT_FALSE(p.limits[i]);
    }
  }
  for (const RegulatorInfo& r : p.regulators) {
    EXPECT_TRUE(std::isfinite(r.load) && std::isfinite(r.peak));
    if (r.dissipation) {
      EXPECT_TRUE(std::isfinite(*r.dissipation));
    }
  }
}

TEST(PowerAnalysis, EmptyCircuit) {
  Built b(power_design("", ""));
  EXPECT_TRUE(b.power.ground.empty());
  EXPECT_TRUE(b.power.regulators.empty());
}

// A 12 V to 5 V buck (divider 52.5k/10k, reference 0.8 V, efficiency 0.9)
// feeds a 3.3 V LDO that feeds an MCU drawing 20 mA typ, 100 mA max.
TEST(PowerAnalysis, BuckFeedsLdoFeedsMcu) {
  Built b(power_design(power_part("buck", "buck") + "," + power_part("rt", "resistor", "52.5k") + "," +
                     power_part("rb", "resistor", "10k") + "," + power_part("l1", "bead") + "," +
                     power_part("ldo", "ldo33") + "," + power_part("mcu", "mcu"),
                 power_net("12V", R"("buck.VIN")") + "," + power_net("SW", R"("buck.SW","l1#1")") + "," +
                     power_net("5V", R"("l1#2","rt#1","ldo.IN")") + "," +
                     power_net("FB", R"("buck.FB","rt#2","rb#1")") + "," +
                     power_net("GND", R"("rb#2","buck.GND","ldo.GND","mcu.GND")") + "," +
                     power_net("3V3", R"("ldo.OUT","mcu.VDD")")));
  expect_sound(b);
  const PowerAnalysis& p = b.power;
  const std::size_t v5 = b.net("5V"), v33 = b.net("3V3"), v12 = b.net("12V"), sw = b.net("SW");
  EXPECT_NEAR(*p.voltage[v5], 5.0, 1e-12);
  EXPECT_EQ(p.supply[v5], (SupplySource{Kind::regulator, b.comp("buck"), 2}));
  EXPECT_TRUE(p.switching[sw]);
  EXPECT_FALSE(p.supply[sw].present());
  EXPECT_EQ(p.supply[v12].kind, Kind::named);
  EXPECT_EQ(p.voltage[v12], 12.0);
  EXPECT_TRUE(p.ground[b.net("GND")]);
  // Reference range 0.78..0.82 scaled to 5 V.
  ASSERT_TRUE(p.limits[v5]);
  EXPECT_NEAR(p.limits[v5]->min, 4.875, 1e-9);
  EXPECT_NEAR(p.limits[v5]->max, 5.125, 1e-9);
  ASSERT_TRUE(p.limits[v33]);
  EXPECT_EQ(p.limits[v33]->min, 3.234);
  EXPECT_EQ(p.limits[v33]->max, 3.366);
  ASSERT_EQ(p.regulators.size(), 2u);
  const RegulatorInfo& buck = p.regulators[0];
  const RegulatorInfo& ldo = p.regulators[1];
  EXPECT_FALSE(buck.linear);
  EXPECT_EQ(buck.efficiency, 0.9);
  ASSERT_EQ(buck.consumers.size(), 1u);
  EXPECT_EQ(buck.consumers[0].component, b.comp("ldo"));
  EXPECT_NEAR(buck.load, 0.02, 1e-15);
  EXPECT_NEAR(buck.peak, 0.1, 1e-15);
  EXPECT_FALSE(buck.dissipation);
  EXPECT_TRUE(ldo.linear);
  ASSERT_EQ(ldo.consumers.size(), 1u);
  EXPECT_EQ(ldo.consumers[0], (RegulatorConsumer{b.comp("mcu"), 0.02, 0.1}));
  EXPECT_NEAR(*ldo.dissipation, 0.034, 1e-12);
  // The highest input is the buck's upper limit.
  EXPECT_NEAR(*ldo.dissipation_max, (5.125 - 3.3) * 0.02, 1e-12);
  EXPECT_EQ(ldo.dissipation_limit, (DissipationLimit{0.4, 40.0, "SOT-23-5"}));
  const auto [load, peak] = rail_load(p, b.ex, b.netlist, v12);
  EXPECT_NEAR(load, 0.02 * 5 / (12 * 0.9), 1e-12);
  EXPECT_NEAR(peak, 0.1 * 5 / (12 * 0.9), 1e-12);
  EXPECT_TRUE(net_has_rail(p, v12));
  EXPECT_FALSE(net_has_rail(p, b.net("FB")));
}

// Links and propagation from a 5 V rail "P5": each net's source and voltage.
TEST(PowerAnalysis, LinksAndPropagation) {
  const std::string parts =
      power_part("u5", "ldo5") + "," + power_part("d1", "schottky") + "," + power_part("d2", "diode") + "," +
      power_part("d3", "diode") + "," + power_part("r10", "resistor", "10") + "," + power_part("m1", "mcu") + "," +
      power_part("r10k", "resistor", "10k") + "," + power_part("m2", "mcu") + "," +
      power_part("ra", "resistor", "470") + "," + power_part("la", "load1m") + "," +
      power_part("rb", "resistor", "470") + "," + power_part("lb", "load100u") + "," +
      power_part("rp", "resistor", "10") + "," + power_part("m3", "mcu") + "," + power_part("q1", "pfet") + "," +
      power_part("q2", "nfet") + "," + power_part("sw1", "slide") + "," + power_part("sw2", "dip") + "," +
      power_part("fb1", "bead") + "," + power_part("j1", "conn2") + "," + power_part("r0", "resistor", "0");
  const std::string nets =
      power_net("P5", R"("u5.OUT","d1.A","d2.A","d3.K","r10#1","r10k#1","ra#1","rb#1","rp#1","q1.S",)"
                R"("q2.S","sw1.COM","sw2#1","fb1#1","j1#1","r0#1")") +
      "," + power_net("VIN", R"("u5.IN")") + "," + power_net("GND", R"("u5.GND")") + "," +
      power_net("VA", R"("d1.K")") + "," + power_net("VB", R"("d2.K")") + "," + power_net("VC", R"("d3.A")") + "," +
      power_net("N10", R"("r10#2","m1.VDD")") + "," + power_net("NX", R"("m1.GND")") + "," +
      power_net("N10K", R"("r10k#2","m2.VDD")") + "," + power_net("3V3", R"("m2.GND")") + "," +
      power_net("NA", R"("ra#2","la.VDD")") + "," + power_net("NB", R"("rb#2","lb.VDD")") + "," +
      power_net("SIG", R"("rp#2","m3.IO")") + "," + power_net("PD", R"("q1.D")") + "," +
      power_net("ND", R"("q2.D")") + "," + power_net("NO1", R"("sw1.NO")") + "," + power_net("NC1", R"("sw1.NC")") +
      "," + power_net("D2", R"("sw2#2")") + "," + power_net("DSH", R"("sw2#3")") + "," +
      power_net("D3", R"("sw2#4")") + "," + power_net("D4", R"("sw2#5")") + "," + power_net("FBN", R"("fb1#2")") +
      "," + power_net("JN", R"("j1#2")") + "," + power_net("Z0", R"("r0#2")");
  Built b(power_design(parts, nets));
  expect_sound(b);
  const PowerAnalysis& p = b.power;
  struct Row {
    const char* net;
    Kind kind;
    std::optional<double> volts;
    bool ground;
  };
  const Row rows[] = {
      {"P5", Kind::regulator, 5.0, false},
      {"VIN", Kind::named, std::nullopt, false},
      {"GND", Kind::none, 0.0, true},
      {"VA", Kind::through, 4.7, false},
      {"VB", Kind::through, 4.3, false},
      {"VC", Kind::none, std::nullopt, false},
      {"N10", Kind::through, 5.0, false},
      {"NX", Kind::none, 0.0, true},
      {"N10K", Kind::none, std::nullopt, false},
      {"3V3", Kind::named, 3.3, false},
      {"NA", Kind::none, std::nullopt, false},
      {"NB", Kind::through, 5.0, false},
      {"SIG", Kind::none, std::nullopt, false},
      {"PD", Kind::through, 5.0, false},
      {"ND", Kind::none, std::nullopt, false},
      {"NO1", Kind::through, 5.0, false},
      {"NC1", Kind::through, 5.0, false},
      {"D2", Kind::through, 5.0, false},
      {"DSH", Kind::none, std::nullopt, false},
      {"D3", Kind::through, 5.0, false},
      {"D4", Kind::through, 5.0, false},
      {"FBN", Kind::through, 5.0, false},
      {"JN", Kind::connector, std::nullopt, false},
      {"Z0", Kind::through, 5.0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.net);
    const std::size_t n = b.net(r.net);
    EXPECT_EQ(p.supply[n].kind, r.kind);
    if (r.volts) {
      ASSERT_TRUE(p.voltage[n]);
      EXPECT_NEAR(*p.voltage[n], *r.volts, 1e-12);
    } else {
      EXPECT_FALSE(p.voltage[n]);
    }
    EXPECT_EQ(p.ground[n], r.ground);
  }
  EXPECT_EQ(p.supply[b.net("VA")], (SupplySource{Kind::through, b.net("P5"), b.comp("d1")}));
  // The 470 Ω link exists only towards the 0.1 mA load; the dip switch's
  // SH pin takes no link.
  std::size_t resistor_links = 0;
  for (const SupplyLink& l : p.links) {
    resistor_links += l.kind == LinkKind::resistor;
    EXPECT_NE(l.component, b.comp("ra"));
    EXPECT_NE(l.component, b.comp("q2"));
    EXPECT_FALSE(l.a == b.net("DSH") || l.b == b.net("DSH"));
  }
  EXPECT_EQ(resistor_links, 3u);  // r10, rb and the 10 Ω pull-up into SIG
}

TEST(PowerAnalysis, CandidatesAndConflicts) {
  Built b(power_design(power_part("a", "ldo33") + "," + power_part("b", "ldo5") + "," + power_part("c", "ldo33"),
                 power_net("R", R"("a.OUT","b.OUT","c.OUT")") + "," + power_net("S", R"("c.IN")")));
  const std::size_t r = b.net("R");
  EXPECT_EQ(b.power.voltage[r], 3.3);
  ASSERT_EQ(b.power.conflicts.size(), 1u);
  EXPECT_EQ(b.power.conflicts[0].net, r);
  EXPECT_EQ(b.power.conflicts[0].candidates,
            (std::vector<std::pair<std::size_t, double>>{{0, 3.3}, {1, 5.0}, {2, 3.3}}));
  std::vector<double> v{0.0, -0.0, std::nan(""), -1.0, 3.3};
  order_claimed_voltages(v);
  EXPECT_EQ(v[0], -1.0);
  EXPECT_TRUE(std::signbit(v[1]));
  EXPECT_FALSE(std::signbit(v[2]));
  EXPECT_TRUE(std::isnan(v[4]));
}

// 240 Ω over 720 Ω with the feedback referred to the output: 5 V; without
// the bottom resistor the divider is unbounded and gives no voltage.
TEST(PowerAnalysis, DividerReferredToOutput) {
  const std::string nets = power_net("VO", R"("u.OUT","r1#1")") + "," + power_net("ADJN", R"("u.ADJ","r1#2")");
  Built full(power_design(
      power_part("u", "adj") + "," + power_part("r1", "resistor", "240") + "," + power_part("r2", "resistor", "720"),
      nets + "," + power_net("GND", R"("r2#2")") + "," + power_net("AB", R"("r2#1")")));
  // r2 sits on AB, not on the feedback net: only the top resistor is found.
  Built top_only(power_design(power_part("u", "adj") + "," + power_part("r1", "resistor", "240"), nets));
  Built both(power_design(
      power_part("u", "adj") + "," + power_part("r1", "resistor", "240") + "," + power_part("r2", "resistor", "720"),
      power_net("VO", R"("u.OUT","r1#1")") + "," + power_net("ADJN", R"("u.ADJ","r1#2","r2#1")") + "," +
          power_net("GND", R"("r2#2")")));
  const auto& lp = both.ex.components[0].library_part->part;
  auto o = output_voltage(both.ex, both.netlist, 0, lp.power[0]);
  ASSERT_TRUE(o);
  EXPECT_NEAR(*o->voltage, 5.0, 1e-12);
  EXPECT_EQ(o->net, both.net("VO"));
  EXPECT_NEAR(*both.power.voltage[both.net("VO")], 5.0, 1e-12);
  auto unbounded = output_voltage(top_only.ex, top_only.netlist, 0, lp.power[0]);
  ASSERT_TRUE(unbounded);
  EXPECT_FALSE(unbounded->voltage);
  EXPECT_FALSE(unbounded->range);
  expect_sound(top_only);
  expect_sound(full);
}

TEST(PowerAnalysis, RangeRulesAndPackageTable) {
  using R = kv_library::Range;
  EXPECT_EQ(range_value(R{3.2, std::nullopt, 3.4}), 3.3);
  EXPECT_EQ(range_ends(R{3.2, std::nullopt, 3.4}), (std::pair{3.2, 3.4}));
  EXPECT_EQ(range_ends(R{std::nullopt, 3.3, std::nullopt}), std::nullopt);
  EXPECT_EQ(range_value(R{}), std::nullopt);
  auto s = scale_reference_range(R{0.78, 0.8, 0.82}, 8.8, 0.8);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->first, 8.58, 1e-12);
  EXPECT_NEAR(s->second, 9.02, 1e-12);
  EXPECT_EQ(scale_reference_range(R{}, 5, 1), std::nullopt);
  struct Row {
    const char* package;
    const char* footprint;
    std::optional<double> watts;
    const char* label;
  };
  const Row rows[] = {{"SOT-23-5", "", 0.4, "SOT-23-5"}, {"sot-223", "", 0.8, "SOT-223"},
                      {"X", "TO-252-2", 1.2, "DPAK"},    {"SOT-25", "", 0.4, "SOT-23-5"},
                      {"SOT-23", "", 0.3, "SOT-23"},     {"QFN", "QFN", std::nullopt, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.package);
    auto l = package_dissipation_limit(r.package, r.footprint);
    ASSERT_EQ(l.has_value(), r.watts.has_value());
    if (!l) continue;
    EXPECT_EQ(l->watts, *r.watts);
    EXPECT_EQ(l->package, r.label);
    EXPECT_EQ(l->ambient, 40.0);
  }
}

// Rails through a Schottky and a silicon diode from an LDO with limits
// 3.234..3.366 V.
TEST(PowerAnalysis, DiodeLimitOffsets) {
  Built b(power_design(power_part("u", "ldo33") + "," + power_part("d1", "schottky") + "," + power_part("d2", "diode"),
                 power_net("3V3", R"("u.OUT","d1.A","d2.A")") + "," + power_net("VS", R"("d1.K")") + "," +
                     power_net("VD", R"("d2.K")")));
  expect_sound(b);
  const auto& s = b.power.limits[b.net("VS")];
  const auto& d = b.power.limits[b.net("VD")];
  ASSERT_TRUE(s && d);
  EXPECT_NEAR(s->min, 3.234 - 0.55, 1e-12);
  EXPECT_NEAR(s->max, 3.366 - 0.2, 1e-12);
  EXPECT_NEAR(d->min, 3.234 - 1.1, 1e-12);
  EXPECT_NEAR(d->max, 3.366 - 0.6, 1e-12);
  EXPECT_EQ(s->min_source.kind, LimitSource::Kind::regulator);
}

// Two regulators feeding each other: each reads the other's limits as absent
// while they are being worked out, and the walk ends.
TEST(PowerAnalysis, RegulatorLoopEnds) {
  Built b(power_design(power_part("a", "ldo33") + "," + power_part("b", "ldo33"),
                 power_net("X", R"("a.OUT","b.IN")") + "," + power_net("Y", R"("b.OUT","a.IN")")));
  expect_sound(b);
  const auto& x = b.power.limits[b.net("X")];
  const auto& y = b.power.limits[b.net("Y")];
  ASSERT_TRUE(x && y);
  // X is worked out first: Y, inside it, sees X in progress; X then sees Y's
  // output range 3.234..3.366 less the 0.3 V dropout.
  EXPECT_EQ(y->min, 3.234);
  EXPECT_NEAR(x->min, 3.234 - 0.3, 1e-12);
  EXPECT_EQ(x->min_source.kind, LimitSource::Kind::regulator);
  EXPECT_EQ(x->min_source.a, b.comp("b"));
}

// Ten LDOs in a chain: the tenth is too deep for the head's call, so the
// ninth lists it as undeclared; it is computed in its own turn.
TEST(PowerAnalysis, TenChainedRegulators) {
  std::string parts, nets;
  for (int i = 0; i < 10; ++i) {
    const std::string id = "u" + std::to_string(i);
    parts += power_part(id, "ldo33") + ",";
    nets += power_net("N" + std::to_string(i), "\"" + id + ".OUT\"" +
                                             (i < 9 ? ",\"u" + std::to_string(i + 1) + ".IN\""
                                                    : std::string(",\"m.VDD\""))) +
            ",";
  }
  parts += power_part("m", "mcu");
  nets.pop_back();
  Built b(power_design(parts, nets));
  expect_sound(b);
  const auto& regs = b.power.regulators;
  ASSERT_EQ(regs.size(), 10u);
  EXPECT_EQ(regs[8].undeclared, std::vector<std::size_t>{b.comp("u9")});
  EXPECT_TRUE(regs[8].consumers.empty());
  ASSERT_EQ(regs[9].consumers.size(), 1u);
  EXPECT_EQ(regs[9].consumers[0].component, b.comp("m"));
  EXPECT_NEAR(regs[0].load, 0.0, 0.0);
}

// Pull-ups of equal value to 3.3 V and 5 V give 4.15 V; logic supplies by
// relative absolute maximum, I/O supply pin and single supply.
TEST(PowerAnalysis, LevelsAndLogicSupplies) {
  Built b(power_design(power_part("a", "ldo33") + "," + power_part("c", "ldo5") + "," +
                     power_part("r1", "resistor", "10k") + "," + power_part("r2", "resistor", "10k") + "," +
                     power_part("s", "shifter") + "," + power_part("m", "mcu") + "," + power_part("m5", "mcu"),
                 power_net("P33", R"("a.OUT","r2#1","s.VCCA","m.VDD")") + "," +
                     power_net("P5", R"("c.OUT","r1#1","s.VIO","m5.VDD")") + "," +
                     power_net("LINE", R"("r1#2","r2#2")") + "," + power_net("A", R"("s.A1")") + "," +
                     power_net("B", R"("s.B1")") + "," + power_net("IO", R"("m.IO")") + "," +
                     power_net("IO5", R"("m5.IO")")));
  expect_sound(b);
  const PowerAnalysis& p = b.power;
  ASSERT_TRUE(p.levels[b.net("LINE")]);
  EXPECT_NEAR(*p.levels[b.net("LINE")], 4.15, 1e-12);
  const std::size_t s = b.comp("s");
  EXPECT_EQ(io_supply_voltage(p, b.ex, b.netlist, s, 2), 3.3);  // A1: VCCA
  EXPECT_EQ(io_supply_voltage(p, b.ex, b.netlist, s, 3), 5.0);  // B1: VIO
  EXPECT_EQ(io_supply_voltage(p, b.ex, b.netlist, b.comp("m"), 2), 3.3);
  EXPECT_EQ(io_supply_voltage(p, b.ex, b.netlist, b.comp("m5"), 2), std::nullopt);
  EXPECT_EQ(p.levels[b.net("IO")], 3.3);
  EXPECT_EQ(p.levels[b.net("IO5")], std::nullopt);
  EXPECT_NEAR(*pin_absolute_maximum(p, b.ex, b.netlist, s, 2), 3.6, 1e-12);
  EXPECT_EQ(named_pin_voltage(p, b.ex, b.netlist, s, "#2"), 5.0);
}

}  // namespace

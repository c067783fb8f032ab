// Voltage phrases and pin levels, and the part and pin queries: the power
// analysis's figures are set by hand on a small design so each case states
// exactly the range, voltage and supply it speaks of.
#include <gtest/gtest.h>

#include "erc_query_fixture.hpp"
#include "kv-circuit/erc/levels.hpp"
#include "kv-circuit/erc/part_queries.hpp"

namespace {

using namespace kv_circuit;
using namespace kv_circuit::testing;
using kv_library::Level;
using kv_library::LogicLevels;
using kv_library::RelativeLevel;
using kv_library::SupplyPoint;

// m: mcu (VDD, GND, IO); u: ldo33 (IN, GND, OUT); two 3-pin parts share A.
const std::string kErcLevelsDesign = design_text(
    {design_part("m", "mcu"), design_part("u", "ldo33"), design_part("r", "resistor", "1k")},
    {design_net("A", R"("m.VDD","u.OUT")"), design_net("B", R"("m.IO","r#1")"),
     design_net("GND", R"("m.GND","u.GND")"), design_net("C", R"("u.IN")")});

struct Fixture {
  QueryCtx q{kErcLevelsDesign};
  std::size_t a = q.b.net("A"), b = q.b.net("B"), c = q.b.net("C");
  kv_library::Block block;
  kv_library::Port port;
  Fixture() {
    for (std::size_t n = 0; n < q.b.netlist.nets.size(); ++n) {
      q.b.power.limits[n].reset();
      q.b.power.voltage[n].reset();
      q.b.power.supply[n] = {};
    }
    block.name = "Battery input";
    port.id = "VBAT";
    ExpandedBlock inst;
    inst.path = "bat";
    inst.block = &block;
    inst.ports.push_back({&port, std::nullopt});
    q.b.ex.instances.push_back(inst);
  }
  void range(std::size_t net, double lo, double hi, std::optional<double> nominal,
             LimitSource src = {}) {
    q.b.power.limits[net] = RailLimits{lo, src, hi, src};
    q.b.power.voltage[net] = nominal;
  }
};

TEST(NetExtremes, RangesNominalsAndSources) {
  Fixture f;
  const ErcContext& x = f.q.ctx;
  const std::size_t u = f.q.b.comp("u");
  f.q.b.power.voltage[f.a] = 3.3;
  EXPECT_EQ(x.net_lowest(f.a), std::nullopt);
  EXPECT_EQ(x.net_highest(f.a), std::nullopt);

  f.range(f.a, 3.135, 3.465, 3.3, {LimitSource::Kind::regulator, u, 0});
  EXPECT_EQ(x.net_lowest(f.a),
            (NetExtreme{3.135, "`A` falls to 3.135 V at its lowest (`u`'s output tolerance)"}));
  EXPECT_EQ(x.net_highest(f.a),
            (NetExtreme{3.465, "`A` reaches 3.465 V at its highest (`u`'s output tolerance)"}));
  f.range(f.a, 3.135, 3.465, 3.6, {LimitSource::Kind::regulator, u, 0});
  EXPECT_EQ(x.net_highest(f.a)->volts, 3.6);
  EXPECT_EQ(x.net_lowest(f.a)->volts, 3.135);
  f.range(f.a, 3.135, 3.465, 3.0, {LimitSource::Kind::regulator, u, 0});
  EXPECT_EQ(x.net_lowest(f.a)->volts, 3.0);

  const LimitSource port{LimitSource::Kind::port, 0, 0};
  const LimitSource param{LimitSource::Kind::parameter, 0, 0};
  struct Row {
    std::optional<kv_library::Range> voltage;
    bool has_min_parameter;
    RangeEnd end;
    std::string want;
  };
  auto r = [](std::optional<double> lo, std::optional<double> typ, std::optional<double> hi) {
    kv_library::Range v;
    v.min = lo, v.typ = typ, v.max = hi;
    return v;
  };
  const std::string rated = "what `bat` (Battery input) is rated for: give its `min` your supply's";
  const Row rows[] = {
      {std::nullopt, true, RangeEnd::lowest, "`bat.VBAT`"},
      {r(3.0, 3.7, 4.2), true, RangeEnd::lowest, "`bat.VBAT`"},
      {r(std::nullopt, std::nullopt, std::nullopt), true, RangeEnd::lowest, "`bat.VBAT`"},
      {r(3.0, std::nullopt, 4.2), true, RangeEnd::lowest, rated},
      {r(std::nullopt, std::nullopt, 4.2), true, RangeEnd::lowest, rated},
      {r(3.0, std::nullopt, 4.2), false, RangeEnd::lowest, "`bat.VBAT`"},
      {r(3.0, std::nullopt, 4.2), true, RangeEnd::highest, "`bat.VBAT`"},
  };
  for (const Row& row : rows) {
    f.port.voltage = row.voltage;
    f.block.parameters.clear();
    if (row.has_min_parameter) {
      f.block.parameters.emplace_back();
      f.block.parameters.back().id = "min";
    }
    EXPECT_EQ(range_source_phrase(x, port, row.end), row.want);
  }
  EXPECT_EQ(range_source_phrase(x, param, RangeEnd::lowest), "`bat`'s `min`");
  EXPECT_EQ(range_source_phrase(x, param, RangeEnd::highest), "`bat`'s `max`");
}

TEST(SupplyPhrase, ByWhatFeedsTheNet) {
  Fixture f;
  const ErcContext& x = f.q.ctx;
  const std::size_t u = f.q.b.comp("u"), r = f.q.b.comp("r");
  using K = SupplySource::Kind;
  EXPECT_EQ(x.supply_phrase(f.a), "");
  f.q.b.power.supply[f.a] = {K::regulator, u, 2};
  EXPECT_EQ(x.supply_phrase(f.a), " from `u.OUT`");
  f.q.b.power.supply[f.a] = {K::connector, u, 0};
  EXPECT_EQ(x.supply_phrase(f.a), " from `u.IN`");
  f.q.b.power.supply[f.a] = {K::port, 0, 0};
  EXPECT_EQ(x.supply_phrase(f.a), " from `bat.VBAT`");
  f.q.b.power.supply[f.b] = {K::through, f.a, r};
  EXPECT_EQ(x.supply_phrase(f.b), " from `A` through `r`");
  f.q.b.power.supply[f.b] = {K::named, 0, 0};
  EXPECT_EQ(x.supply_phrase(f.b), "");
}

TEST(PinLevels, ChosenEntryAndRelativeLevels) {
  Fixture f;
  const std::size_t m = f.q.b.comp("m");
  kv_library::Resolved pkg = *f.q.b.ex.components[m].package;
  f.q.b.ex.components[m].package = &pkg;
  auto& levels = pkg.pins[2].levels;  // IO
  auto at = [](std::string pin, double v) { return std::optional(SupplyPoint{std::move(pin), v}); };
  LogicLevels hi, lo, free;
  hi.at = at("VDD", 3.3), hi.vil = Level{0.99}, hi.vih = Level{RelativeLevel{"VDD", 0.7, 0}};
  lo.at = at("VDD", 1.8), lo.vil = Level{0.54}, lo.voh = Level{RelativeLevel{"GND", 1, 0.1}};
  free.vil = Level{0.8};
  const ErcContext& x = f.q.ctx;

  levels = {hi, lo};
  EXPECT_EQ(x.pin_levels(m, 2), std::nullopt);  // no supply voltage known, no free entry
  levels = {hi, lo, free};
  EXPECT_EQ(x.pin_levels(m, 2), (PinLevels{0.8, std::nullopt, std::nullopt, std::nullopt}));
  f.q.b.power.voltage[f.a] = 2.0;
  // 1.8 V is nearer 2.0 V than 3.3 V; the GND-relative level has no voltage.
  EXPECT_EQ(x.pin_levels(m, 2), (PinLevels{0.54, std::nullopt, std::nullopt, std::nullopt}));
  f.q.b.power.voltage[f.a] = 3.0;
  EXPECT_EQ(x.pin_levels(m, 2), (PinLevels{0.99, 3.0 * 0.7, std::nullopt, std::nullopt}));
  // Equal distances: the first entry wins.
  hi.at->volts = 3.5;
  lo.at->volts = 1.5;
  levels = {hi, lo};
  f.q.b.power.voltage[f.a] = 2.5;
  EXPECT_EQ(x.pin_levels(m, 2)->vil, 0.99);
  EXPECT_EQ(x.pin_levels(m, 0), std::nullopt);
}

// The context keeps the first name's answer per part: every ask, the kept
// name again, another name, a reference by number or one too long to keep,
// answers as the analysis itself does, whichever name came first.
TEST(NamedVoltage, AnswersAsTheAnalysis) {
  const std::vector<std::vector<std::string>> orders = {
      {"VDD", "VDD", "IO", "VDD", "GND", "#1", "VDD"},
      {"IO", "VDD", "IO", "#3", "VDD", "GND"},
      {"#1", "VDD", "#1", "IO"},
      {"NO_SUCH_PIN", "VDD", "NO_SUCH_PIN"},
      {"A_NAME_TOO_LONG_TO_KEEP", "VDD", "A_NAME_TOO_LONG_TO_KEEP"},
  };
  for (const std::vector<std::string>& order : orders) {
    Fixture f;
    f.q.b.power.voltage[f.a] = 3.3;
    f.q.b.power.voltage[f.b] = 1.2;
    const std::size_t m = f.q.b.comp("m");
    ASSERT_NE(f.q.b.ex.components[m].index(), nullptr);
    for (const std::string& name : order) {
      EXPECT_EQ(f.q.ctx.named_voltage(m, name),
                named_pin_voltage(f.q.b.power, f.q.b.ex, f.q.b.netlist, m, name))
          << name << " after " << order.front();
    }
  }
}

TEST(PartQueries, PinHighestVoltage) {
  Fixture f;
  const ErcContext& x = f.q.ctx;
  const std::size_t m = f.q.b.comp("m"), u = f.q.b.comp("u");
  f.range(f.a, 3.135, 3.6, 3.3);
  EXPECT_EQ(pin_highest_voltage(x, m, "#1"), 3.6);
  EXPECT_EQ(pin_highest_voltage(x, m, "VDD"), 3.6);
  f.range(f.a, 2.7, 3.0, 3.3);
  EXPECT_EQ(pin_highest_voltage(x, m, "VDD"), 3.3);
  f.q.b.power.limits[f.a].reset();
  EXPECT_EQ(pin_highest_voltage(x, m, "VDD"), 3.3);
  f.q.b.power.voltage[f.a].reset();
  EXPECT_EQ(pin_highest_voltage(x, m, "VDD"), std::nullopt);
  EXPECT_EQ(pin_highest_voltage(x, m, "#9"), std::nullopt);
  EXPECT_EQ(pin_highest_voltage(x, m, ""), std::nullopt);
  // Two pins share a name: an unconnected first one is passed over.
  kv_library::Resolved pkg = *f.q.b.ex.components[u].package;
  pkg.pins[0].name = "OUT";  // IN, on C, now also answers to OUT
  f.q.b.ex.components[u].package = &pkg;
  f.q.b.power.voltage[f.c] = 5.0;
  f.q.b.power.voltage[f.a] = 3.3;
  EXPECT_EQ(pin_highest_voltage(x, u, "OUT"), 5.0);
  f.q.b.power.voltage[f.c].reset();
  EXPECT_EQ(pin_highest_voltage(x, u, "OUT"), 3.3);
}

TEST(PartQueries, SuppliedPowerPin) {
  Fixture f;
  const ErcContext& x = f.q.ctx;
  const std::size_t m = f.q.b.comp("m"), u = f.q.b.comp("u"), r = f.q.b.comp("r");
  // m.VDD is a fitted power-in pin on A, so A is a supply net.
  EXPECT_EQ(has_supplied_power_pin(x, m), f.a);
  // u's power-in pins: IN on C (a supply through its own power-in pin) comes first.
  EXPECT_EQ(has_supplied_power_pin(x, u), f.c);
  EXPECT_EQ(has_supplied_power_pin(x, r), std::nullopt);
  f.q.b.power.ground[f.a] = true;
  EXPECT_EQ(has_supplied_power_pin(x, m), std::nullopt);
}

TEST(PartQueries, CrystalFigures) {
  kv_library::Library lib;
  Expansion ex(lib);
  ExpandedPart p;
  ex.components.push_back(p);
  EXPECT_EQ(crystal_spec(ex, 0), (CrystalFigures{}));
  kv_model::ParsedValue v;
  v.value = 16e6;
  v.quantity = kv_model::Quantity::Frequency;
  v.ratings = {{12e-12, kv_model::Quantity::Capacitance}};
  ex.components[0].parsed = v;
  EXPECT_EQ(crystal_spec(ex, 0), (CrystalFigures{16e6, 12e-12}));
  kv_library::LibraryPart lp;
  lp.part.crystal.emplace();
  lp.part.crystal->frequency = 8e6;
  lp.part.crystal->load_capacitance = 18e-12;
  ex.components[0].library_part = &lp;
  EXPECT_EQ(crystal_spec(ex, 0), (CrystalFigures{16e6, 12e-12}));
  ex.components[0].parsed.reset();
  EXPECT_EQ(crystal_spec(ex, 0), (CrystalFigures{8e6, 18e-12}));
  v.ratings.clear();
  ex.components[0].parsed = v;
  EXPECT_EQ(crystal_spec(ex, 0), (CrystalFigures{16e6, 18e-12}));
}

}  // namespace

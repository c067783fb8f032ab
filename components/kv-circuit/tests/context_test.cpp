// The rule-check context's neighbourhood queries, the stock capacitor fit
// and choice, and the pruning of an isolation barrier's field side.
#include <gtest/gtest.h>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/isolation.hpp"
#include "power_fixture.hpp"

namespace {

using namespace kv_circuit;
using kv_circuit::testing::Built;

// The design's ids as a build hands them over (a list in byte order) answer
// as the same ids in a set do.
TEST(TakenIds, AListInByteOrderAnswersAsTheSet) {
  const std::set<std::string> set = {"a", "a_2", "r1", "u10", "u2", "\xff"};
  const std::vector<std::string_view> list(set.begin(), set.end());
  const TakenIds from_set(set), from_list{std::span<const std::string_view>(list)};
  for (const std::string id : {"a", "a_2", "r1", "u10", "u2", "\xff", "", "a_3", "u1", "r"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(from_list.contains(id), set.contains(id));
    EXPECT_EQ(from_set.contains(id), set.contains(id));
  }
}

std::string context_part(const std::string& id, const std::string& p, const std::string& value = "",
                 bool dnp = false) {
  std::string s = R"({"id":")" + id + R"(","part":")" + p + "\"";
  if (!value.empty()) s += R"(,"value":")" + value + "\"";
  if (dnp) s += R"(,"dnp":true)";
  return s + "}";
}

std::string context_net(const std::string& name, const std::string& pins) {
  return R"({"name":")" + name + R"(","pins":[)" + pins + "]}";
}

struct Ctx {
  Built b;
  std::vector<MuxAssignment> assignments;
  std::vector<kv_model::Part> parts;
  std::vector<ComponentSourcing> sourcing;
  std::set<std::string> ids;
  ErcContext ctx{b.ex, b.netlist, b.power, assignments, parts, sourcing, ids};
  explicit Ctx(const std::string& text) : b(text) {}
  std::vector<std::size_t> parts_of(const std::vector<ResistorLink>& links) const {
    std::vector<std::size_t> out;
    for (const auto& l : links) out.push_back(l.part);
    return out;
  }
};

// SIG: pull-up r_up to 3V3 (a regulator rail), r_dn to GND, r_sig to OTHER,
// r_open with a free pin, r_dnp (do not place), r_self with both pins on
// SIG, a value-less generic resistor to NOV (a net with only a power-in
// pin, so a supply net without a voltage), c_gnd to GND, c_mid to MID, a
// ferrite bead to FBN, an LED to LEDN.
const std::string kDesign =
    R"({"version":1,"title":"t","parts":[)" + context_part("u", "ldo33") + "," +
    context_part("r_up", "resistor", "10k") + "," + context_part("r_dn", "resistor", "1k") + "," +
    context_part("r_sig", "resistor", "22") + "," + context_part("r_open", "resistor", "1k") + "," +
    context_part("r_dnp", "resistor", "1k", true) + "," + context_part("r_self", "resistor", "1k") + "," +
    context_part("r_nov", "resistor") + "," + context_part("c_gnd", "capacitor", "100nF 16V") + "," +
    context_part("c_mid", "capacitor", "1uF") + "," + context_part("r_mid", "resistor", "1k") + "," +
    context_part("fb", "bead") + "," + context_part("led", "led", "red") + "," + context_part("r_led", "resistor", "1k") +
    "," + context_part("m", "mcu") + "," + context_part("d", "diode") + R"(],"nets":[)" +
    context_net("3V3", R"("u.OUT","r_up#2")") + "," + context_net("GND", R"("r_dn#2","c_gnd#2","u.GND")") + "," +
    context_net("SIG", R"("r_up#1","r_dn#1","r_sig#1","r_open#1","r_dnp#1","r_self#1","r_self#2",)"
               R"("r_nov#1","c_gnd#1","c_mid#1","fb#1","led#1","d.K")") +
    "," + context_net("OTHER", R"("r_sig#2")") + "," + context_net("NOV", R"("r_nov#2","m.VDD")") + "," +
    context_net("MID", R"("c_mid#2","r_mid#1")") + "," + context_net("FAR", R"("r_mid#2")") + "," +
    context_net("FBN", R"("fb#2")") + "," + context_net("LEDN", R"("led#2","r_led#1")") + "," +
    context_net("DUMMY", R"("r_dnp#2")") + "," + context_net("PU", R"("r_led#2","u.IN")") + "," +
    context_net("ANODE", R"("d.A")") + "]}";

TEST(ErcContext, NeighbourhoodQueries) {
  Ctx c(kDesign);
  const Built& b = c.b;
  const ErcContext& x = c.ctx;
  const std::size_t sig = b.net("SIG");
  auto idx = [&](const char* p) { return b.comp(p); };
  const auto links = collect_two_pin_links(b.ex, b.netlist, sig);
  // r_dnp is not fitted; the LED (two-pin) and diode are links; r_self twice.
  std::size_t self = 0, open = 0;
  for (const auto& l : links) {
    EXPECT_NE(l.part, idx("r_dnp"));
    self += l.part == idx("r_self");
    if (l.part == idx("r_open")) open += !l.other.has_value() ? 1 : 0;
  }
  EXPECT_EQ(self, 2u);
  EXPECT_EQ(open, 1u);
  EXPECT_EQ(c.parts_of(x.resistors_to_nets(sig)),
            (std::vector<std::size_t>{idx("r_up"), idx("r_dn"), idx("r_sig"), idx("r_nov")}));
  // NOV has no voltage but a fitted power-in pin: a supply net, no rail.
  EXPECT_TRUE(x.net_is_supply(b.net("NOV")));
  EXPECT_FALSE(x.supplied_rail(b.net("NOV")));
  EXPECT_EQ(c.parts_of(x.pull_ups(sig)), (std::vector<std::size_t>{idx("r_up"), idx("r_nov")}));
  EXPECT_EQ(x.pull_ups(sig)[1].resistance, std::nullopt);
  EXPECT_EQ(x.pull_ups(sig)[0].resistance, 10000.0);
  EXPECT_EQ(c.parts_of(x.pull_resistors(sig, true)), (std::vector<std::size_t>{idx("r_dn")}));
  EXPECT_EQ(c.parts_of(x.rail_feed_resistors(sig)), (std::vector<std::size_t>{idx("r_up")}));
  EXPECT_EQ(c.parts_of(x.signal_resistors(sig)),
            (std::vector<std::size_t>{idx("r_sig"), idx("r_nov")}));
  std::vector<bool> marks(b.netlist.nets.size(), false);
  marks[b.net("OTHER")] = true;
  EXPECT_EQ(c.parts_of(x.marked_resistors(sig, marks)), (std::vector<std::size_t>{idx("r_sig")}));
  // resistors_not_to keeps the free pin and the self loop.
  const auto not_to = x.resistors_not_to(sig, b.net("GND"));
  EXPECT_EQ(c.parts_of(not_to),
            (std::vector<std::size_t>{idx("r_up"), idx("r_sig"), idx("r_open"), idx("r_self"),
                                      idx("r_self"), idx("r_nov")}));
  EXPECT_EQ(not_to[2].net, std::nullopt);
  const auto caps = x.ground_capacitors(sig);
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].part, idx("c_gnd"));
  EXPECT_NEAR(caps[0].capacitance, 100e-9, 1e-18);
  EXPECT_EQ(x.capacitors_between(sig, b.net("MID")).size(), 1u);
  EXPECT_EQ(x.first_inductor(sig), std::nullopt);  // a bead is no inductor
  EXPECT_TRUE(x.led_to_supply(sig));               // LEDN has a pull-up to PU (IN pin)
  // r_self leads back to SIG itself, which has pull-ups.
  EXPECT_TRUE(x.pulled_up_through_resistor(sig, b.net("GND")));
  EXPECT_FALSE(x.pulled_up_through_resistor(b.net("OTHER"), sig));
  std::vector<bool> anode(b.netlist.nets.size(), false);
  anode[b.net("ANODE")] = true;
  EXPECT_TRUE(x.cathode_to_marked(sig, anode));
  EXPECT_FALSE(x.cathode_to_marked(b.net("ANODE"), anode));
  EXPECT_TRUE(x.rc_path_to(sig, b.net("FAR")));              // c_mid then r_mid
  EXPECT_TRUE(x.rc_path_to(b.net("FAR"), sig));              // r_mid then c_mid
  EXPECT_TRUE(x.rc_path_to(b.net("OTHER"), b.net("GND")));   // r_sig then c_gnd
  EXPECT_FALSE(x.rc_path_to(b.net("OTHER"), b.net("3V3")));  // r_sig then r_up
  EXPECT_TRUE(x.series_element_to(sig, b.net("FBN")));
  // The only link to a supplied rail is 10 kΩ, no series element.
  EXPECT_FALSE(x.series_element_to(sig, std::nullopt));
  EXPECT_TRUE(x.series_element_to(b.net("OTHER"), sig));
  const std::size_t comps[] = {idx("r_sig"), idx("r_open"), idx("fb")};
  EXPECT_EQ(x.powered_components(comps), std::vector<std::size_t>{});
}

TEST(ErcContext, ConnectedRailsAndPoweredParts) {
  Ctx c(R"({"version":1,"title":"t","parts":[)" + context_part("u", "ldo33") + "," + context_part("d", "diode") +
        "," + context_part("fb", "bead") + "," + context_part("m", "mcu") + R"(],"nets":[)" +
        context_net("A", R"("u.OUT","fb#1")") + "," + context_net("B", R"("fb#2","d.A")") + "," +
        context_net("C", R"("d.K","m.IO")") + "," + context_net("IN", R"("u.IN")") + "]}");
  const Built& b = c.b;
  const std::size_t from_b[] = {b.net("B")};
  // A is fed by a regulator output: never entered; the diode leads on to C.
  EXPECT_EQ(c.ctx.connected_rails(from_b), (std::set<std::size_t>{b.net("B"), b.net("C")}));
  const std::size_t from_c[] = {b.net("C")};
  EXPECT_EQ(c.ctx.connected_rails(from_c), (std::set<std::size_t>{b.net("C")}));
  const std::size_t comps[] = {b.comp("m"), b.comp("u")};
  EXPECT_EQ(c.ctx.powered_components(comps), (std::vector<std::size_t>{b.comp("m"), b.comp("u")}));
}

TEST(SeriesElement, Table) {
  Built b(R"({"version":1,"title":"t","parts":[)" + context_part("a", "resistor", "0.5") + "," +
          context_part("b", "resistor", "0.51") + "," + context_part("c", "resistor", "1k") + "," +
          context_part("d", "resistor", "1.1k") + "," + context_part("e", "bead") + "," +
          context_part("f", "capacitor", "1uF") + "]}");
  const bool expected[] = {false, true, true, false, true, false};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(b.ex.components[i].path);
    EXPECT_EQ(is_series_element(b.ex.components[i]), expected[i]);
  }
}

StockCapacitor cap(std::string id, std::optional<std::string> package, double farads,
                   std::optional<double> volts, std::optional<kv_library::JlcClass> jlc,
                   std::vector<kv_library::Lcsc>& store) {
  kv_library::Lcsc e;
  e.package = std::move(package);
  e.jlc = jlc;
  store.push_back(e);
  StockCapacitor c;
  c.part_id = std::move(id);
  c.value.value = farads;
  c.value.quantity = kv_model::Quantity::Capacitance;
  if (volts) c.value.ratings.push_back({*volts, kv_model::Quantity::Voltage});
  return c;
}

TEST(StockCapacitors, FitAndChoice) {
  using J = kv_library::JlcClass;
  std::vector<kv_library::Lcsc> store;
  store.reserve(16);
  std::vector<StockCapacitor> c;
  c.push_back(cap("capacitor", "0402", 0.47e-6, 16, J::basic, store));            // 0 low edge
  c.push_back(cap("capacitor", "0402", 2.2e-6, 16, J::basic, store));             // 1 high edge
  c.push_back(cap("capacitor", std::nullopt, 1e-6, 16, J::basic, store));         // 2 no package
  c.push_back(cap("capacitor", "0402", 1e-6, std::nullopt, J::basic, store));     // 3 no rating
  c.push_back(cap("capacitor", "0603", 1e-6, 5.0 - 5e-10, J::extended, store));   // 4 just
  c.push_back(cap("capacitor-electrolytic", "0603", 1e-6, 10, J::basic, store));  // 5
  c.push_back(cap("capacitor", "0805", 1e-6, 10, J::basic, store));               // 6
  c.push_back(cap("capacitor", "0805", 1e-6, 10, J::basic, store));               // 7 same as 6
  c.push_back(cap("capacitor", "0402", 2.21e-6, 16, J::basic, store));            // 8 too big
  for (std::size_t i = 0; i < c.size(); ++i) c[i].entry = &store[i];
  const bool fits[] = {true, true, false, false, true, true, true, true, false};
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(capacitor_candidate_fits(1e-6, 5.0, c[i]), fits[i]);
  }
  // Exact value and basic class win; "capacitor" before the electrolytic;
  // among equals the first met.
  EXPECT_EQ(best_stock_capacitor(1e-6, 5.0, c), &c[6]);
  EXPECT_EQ(capacitor_preference(c[6], c[7], 1e-6), 0);
  EXPECT_LT(capacitor_preference(c[6], c[5], 1e-6), 0);
  EXPECT_LT(capacitor_preference(c[1], c[0], 1e-6), 0);  // below the wanted value ranks last
  EXPECT_EQ(first_fitting_capacitor(1e-6, 5.0, c), &c[0]);
  EXPECT_EQ(best_stock_capacitor(1e-6, 100.0, c), nullptr);
}

TEST(IsolationPruning, PartsAndNets) {
  std::set<std::size_t> field{1, 2, 3}, barrier{3, 4};
  prune_isolation_field_parts(field, barrier);
  EXPECT_EQ(field, (std::set<std::size_t>{1, 2}));
  EXPECT_EQ(barrier, (std::set<std::size_t>{3, 4}));
  std::set<std::size_t> unchanged{1, 2};
  prune_isolation_field_parts(unchanged, {});
  EXPECT_EQ(unchanged, (std::set<std::size_t>{1, 2}));
  // Parts 0 (field), 1 (barrier), 2 (outside, fitted), 3 (outside, dnp).
  Built b(R"({"version":1,"title":"t","parts":[)" + context_part("f", "resistor", "1k") + "," +
          context_part("x", "resistor", "1k") + "," + context_part("o", "resistor", "1k") + "," +
          context_part("n", "resistor", "1k", true) + R"(],"nets":[)" + context_net("KEEP", R"("f#1","x#1")") +
          "," + context_net("DNP", R"("f#2","n#1")") + "," + context_net("OUT", R"("x#2","o#1")") + "," +
          context_net("FREE", R"("o#2","n#2")") + "]}");
  std::set<std::size_t> nets{b.net("KEEP"), b.net("DNP"), b.net("OUT"), b.net("FREE")};
  prune_isolation_field_nets(nets, {b.comp("f")}, {b.comp("x")}, b.netlist, b.ex.components);
  EXPECT_EQ(nets, (std::set<std::size_t>{b.net("KEEP"), b.net("DNP")}));
}

}  // namespace

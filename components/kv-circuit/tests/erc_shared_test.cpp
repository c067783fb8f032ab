// The shared circuit queries and the keyed sets and JSON objects.
#include <gtest/gtest.h>

#include "erc_query_fixture.hpp"
#include "kv-circuit/erc/keyed.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-json/sink.hpp"

namespace {

using namespace kv_circuit;
using namespace kv_circuit::testing;
using kv_library::ElectricalType;
using kv_library::Pin;

TEST(PinsNamed, Table) {
  std::vector<Pin> pins = {Pin::make("57", "PA3", ElectricalType::input),
                           Pin::make("2", "VDD", ElectricalType::power_in),
                           Pin::make("3", "X", ElectricalType::input),
                           Pin::make("", "", ElectricalType::input)};
  pins[2].aliases = {"VDD"};
  struct Row {
    const char* ref;
    std::vector<std::size_t> want;
  } rows[] = {{"#57", {0}}, {"PA3", {0}}, {"#PA3", {}}, {"VDD", {1, 2}},
              {"", {3}},    {"#", {3}},   {"vdd", {}},  {"#2", {1}}};
  for (const Row& r : rows) EXPECT_EQ(pins_named(pins, r.ref), r.want) << r.ref;
}

// SIG holds: a dnp resistor, a three-pin regulator's output, capacitors to
// GND, to 3V3, with an open pin and with both pins on SIG, a resistor to GND.
const std::string kErcSharedDesign = design_text(
    {design_part("u", "ldo33"), design_part("r_dnp", "resistor", "1k", true),
     design_part("c_gnd", "capacitor", "100nF"), design_part("c_sup", "capacitor", "1uF"),
     design_part("c_open", "capacitor", "1uF"), design_part("c_both", "capacitor", "1uF"),
     design_part("r_gnd", "resistor", "1k"), design_part("c_nv", "capacitor")},
    {design_net("SIG", R"("r_dnp#1","u.OUT","c_gnd#1","c_sup#1","c_open#1","c_both#1",)"
                       R"("c_both#2","r_gnd#1","c_nv#1")"),
     design_net("GND", R"("c_gnd#2","r_gnd#2","u.GND","c_nv#2")"),
     design_net("V3", R"("c_sup#2","u.IN")"), design_net("D", R"("r_dnp#2")")});

TEST(SharedQueries, TwoPinLinksAndGroundCapacitors) {
  QueryCtx q(kErcSharedDesign);
  const Built& b = q.b;
  const auto links = collect_two_pin_links(q.ctx, b.netlist.nets[b.net("SIG")].members);
  std::vector<std::string> got;
  for (const TwoPinLink& l : links) {
    got.push_back(b.ex.components[l.part].path + "#" + std::to_string(l.pin) + ">" +
                  (l.other ? b.netlist.nets[*l.other].name : "-"));
  }
  std::vector<std::string> want = {"c_gnd#0>GND",  "c_sup#0>V3",  "c_open#0>-", "c_both#0>SIG",
                                   "c_both#1>SIG", "r_gnd#0>GND", "c_nv#0>GND"};
  std::vector<std::string> sorted_got = got;
  EXPECT_EQ(got.size(), want.size());
  // Member order is the netlist's; compare as a multiset, then the order.
  std::sort(sorted_got.begin(), sorted_got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted_got, want);
  EXPECT_EQ(links, collect_two_pin_links(b.ex, b.netlist, b.net("SIG")));

  const auto caps = ground_capacitors(q.ctx, links);
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].part, b.comp("c_gnd"));
  EXPECT_DOUBLE_EQ(caps[0].capacitance, 100e-9);
  EXPECT_EQ(caps, q.ctx.ground_capacitors(b.net("SIG")));
}

// A net's capacitors to ground are the same list whether the context reads
// them off the net's members or off links some family listed first.
TEST(SharedQueries, GroundCapacitorsWithAndWithoutListedLinks) {
  QueryCtx fresh(kErcSharedDesign), listed(kErcSharedDesign);
  const Built& b = fresh.b;
  for (std::size_t net = 0; net < b.netlist.nets.size(); ++net) {
    const auto want = ground_capacitors(fresh.ctx, collect_two_pin_links(b.ex, b.netlist, net));
    (void)listed.ctx.two_pin_links(net);
    EXPECT_EQ(fresh.ctx.ground_capacitors(net), want) << b.netlist.nets[net].name;
    EXPECT_EQ(listed.ctx.ground_capacitors(net), want) << b.netlist.nets[net].name;
  }
}

// A read that stops at the capacitor that makes its count, resumed from the
// place it gives, yields the net's whole list: nothing skipped, nothing twice.
TEST(SharedQueries, GroundCapacitorReadStopsAndResumes) {
  QueryCtx q(design_text(
      {design_part("c1", "capacitor", "100nF"), design_part("r1", "resistor", "1k"),
       design_part("c2", "capacitor", "10uF"), design_part("c3", "capacitor", "1uF"),
       design_part("c4", "capacitor", "100nF"), design_part("c5", "capacitor", "10uF")},
      {design_net("V", R"("c1#1","r1#1","c2#1","c3#1","c4#1","c5#1")"),
       design_net("GND", R"("c1#2","r1#2","c2#2","c4#2","c5#2")"), design_net("W", R"("c3#2")")}));
  const std::size_t v = q.b.net("V");
  const std::vector<CapacitorLink>& all = q.ctx.ground_capacitors(v);
  ASSERT_EQ(all.size(), 4u);
  struct Case {
    double least, most;
    std::size_t count;
    std::size_t have;  // what the first read counts
    std::size_t read;  // how many capacitors it has read by then
  };
  for (const Case& k : std::vector<Case>{{47e-9, 220e-9, 1, 1, 1},
                                         {47e-9, 220e-9, 2, 2, 3},
                                         {4.7e-6, 22e-6, 2, 2, 4},
                                         {4.7e-6, 22e-6, 3, 2, 4},
                                         {0.47e-6, 2.2e-6, 1, 0, 4}}) {
    std::vector<CapacitorLink> out;
    std::size_t have = 0;
    const std::size_t next =
        read_ground_capacitors(q.ctx, v, 0, out, {k.least, k.most, k.count}, have);
    EXPECT_EQ(have, k.have) << k.least << " x" << k.count;
    EXPECT_EQ(out.size(), k.read) << k.least << " x" << k.count;
    std::size_t rest = 0;
    read_ground_capacitors(q.ctx, v, next, out, {0, 1, static_cast<std::size_t>(-1)}, rest);
    EXPECT_EQ(out, all) << k.least << " x" << k.count;
  }
}

TEST(SharedQueries, PathsNamesPinsAndNets) {
  QueryCtx q(kErcSharedDesign);
  const Built& b = q.b;
  const std::vector<std::size_t> comps = {b.comp("c_sup"), b.comp("u"), b.comp("c_sup")};
  EXPECT_EQ(component_paths(q.ctx, comps), (std::vector<std::string>{"c_sup", "u", "c_sup"}));
  EXPECT_EQ(quoted_component_paths(q.ctx, comps),
            (std::vector<std::string>{"`c_sup`", "`u`", "`c_sup`"}));
  const std::vector<std::size_t> nets = {b.net("V3"), b.net("GND")};
  EXPECT_EQ(net_names(q.ctx, nets), (std::vector<std::string_view>{"V3", "GND"}));

  const ExpandedPart& u = b.ex.components[b.comp("u")];
  const std::vector<std::string> refs = {"OUT", "#3", "IN"};
  EXPECT_EQ(pins_named_by_refs(u, refs), (std::vector<std::size_t>{2, 2, 0}));
  ExpandedPart bare = u;
  bare.package = nullptr;
  EXPECT_TRUE(pins_named_by_refs(bare, refs).empty());

  // c_both has both pins on SIG: its net twice; pins on no net give nothing.
  const std::size_t both = b.comp("c_both"), open = b.comp("c_open");
  const std::vector<std::size_t> two = {1, 0};
  EXPECT_EQ(component_pin_nets(q.ctx, both, two),
            (std::vector<std::size_t>{b.net("SIG"), b.net("SIG")}));
  EXPECT_EQ(component_pin_nets(q.ctx, open, two), (std::vector<std::size_t>{b.net("SIG")}));
  const std::vector<std::size_t> all = {2, 1, 0};
  std::vector<std::size_t> want = {b.net("SIG"), b.net("GND"), b.net("V3")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(collect_sorted_bus_nets(q.ctx, b.comp("u"), all), want);
  EXPECT_EQ(collect_sorted_bus_nets(q.ctx, both, two), (std::vector<std::size_t>{b.net("SIG")}));
  EXPECT_TRUE(collect_sorted_bus_nets(q.ctx, open, std::vector<std::size_t>{1}).empty());
  const std::vector<std::size_t> bad = {5};
  EXPECT_THROW(component_pin_nets(q.ctx, open, bad), std::out_of_range);
}

TEST(SharedQueries, PositiveVoltagesAndAssignedPins) {
  PowerAnalysis p;
  p.voltage = {3.3, std::nullopt, 0.0, -5.0, 3.3};
  EXPECT_EQ(positive_voltages(p, {0, 1, 2, 3, 4}), (std::vector<double>{3.3, 3.3}));
  EXPECT_EQ(index_set_to_vec_circuit({4, 1}), (std::vector<std::size_t>{1, 4}));
  std::set<std::size_t> s = {9, 2};
  EXPECT_EQ(index_set_into_vec_circuit(std::move(s)), (std::vector<std::size_t>{2, 9}));
  EXPECT_EQ(string_set_to_vec_circuit({"b", "B", "a"}), (std::vector<std::string>{"B", "a", "b"}));

  std::vector<MuxAssignment> as(4);
  as[0] = {"u.uart", "TX", "", 1, 0, 7};
  as[1] = {"u.uart", "tx", "", 1, 0, 8};
  as[2] = {"u.uart", "TX", "", 1, 1, 9};
  as[3] = {"u.uart", "TX", "", 1, 0, 3};
  EXPECT_EQ(assigned_pins(as, 1, 0, "TX"), (std::vector<std::size_t>{7, 3}));
  EXPECT_TRUE(assigned_pins(as, 2, 0, "TX").empty());
}

TEST(SharedQueries, CollectInterfacesOfFittedParts) {
  std::vector<kv_library::LoadProblem> problems;
  static const kv_library::Library lib = load_fixture_library(&problems);
  QueryCtx q(design_text({design_part("s1", "i2c-sensor", "", true),
                          design_part("r", "resistor", "1k"), design_part("s2", "i2c-sensor")},
                         {design_net("SDA", R"("s1.SDA","s2.SDA")")}),
             lib);
  const auto& uses = collect_interfaces(q.ctx);
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].component, q.b.comp("s2"));
  EXPECT_EQ(uses[0].interface, 0u);
  EXPECT_EQ(uses[0].name, "s2.i2c");
  ASSERT_EQ(uses[0].signals.size(), 2u);
  EXPECT_EQ(uses[0].signals[0].name, "SCL");
  const SignalPins scl = uses[0].signals[0].pins;
  EXPECT_EQ(std::vector<std::size_t>(scl.begin(), scl.end()), (std::vector<std::size_t>{1}));
  // Only the dnp sensor carries an interface: nothing.
  QueryCtx only(design_text({design_part("s1", "i2c-sensor", "", true)}, {}), lib);
  EXPECT_TRUE(collect_interfaces(only.ctx).empty());
}

TEST(KeyedSets, InsertAnswersWhetherPresent) {
  std::unordered_set<std::string> ids;
  EXPECT_FALSE(string_set_insert(ids, "erc.x"));
  EXPECT_TRUE(string_set_insert(ids, "erc.x"));
  EXPECT_FALSE(string_set_insert(ids, "ERC.x"));
  std::unordered_set<std::uint64_t> idx;
  EXPECT_FALSE(index_set_insert_circuit(idx, 3));
  EXPECT_TRUE(index_set_insert_circuit(idx, 3));

  Findings fs;
  fs.push(Finding::make("erc.a", "", Severity::error, "first"));
  fs.push(Finding::make("erc.a", "", Severity::warning, "second"));
  ASSERT_EQ(fs.list().size(), 1u);
  EXPECT_EQ(fs.list()[0].message, "first.");
}

TEST(JsonObjects, InsertKeepsPlaceAndCopiesKeepOrder) {
  kv_json::Object o;
  EXPECT_FALSE(json_map_contains_key_circuit(o, ""));
  EXPECT_EQ(json_map_insert_circuit(o, "id", kv_json::Value("r1")).position, 0u);
  auto first = json_map_insert_circuit(o, "value", kv_json::Value("1k"));
  EXPECT_EQ(first.position, 1u);
  EXPECT_FALSE(first.previous.has_value());
  auto again = json_map_insert_circuit(o, "value", kv_json::Value("2k"));
  EXPECT_EQ(again.position, 1u);
  ASSERT_TRUE(again.previous.has_value());
  EXPECT_EQ(*again.previous, kv_json::Value("1k"));
  json_map_insert_circuit(o, "id", kv_json::Value("r2"));
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(o)), R"({"id":"r2","value":"2k"})");
  EXPECT_TRUE(json_map_contains_key_circuit(o, "id"));
  EXPECT_FALSE(json_map_contains_key_circuit(o, "ID"));

  kv_json::Object inner;
  inner.insert("z", kv_json::Value(1));
  inner.insert("a", kv_json::Value(2));
  kv_json::Array arr;
  arr.push_back(kv_json::Value(inner));
  std::vector<kv_json::Value> values = {kv_json::Value(std::move(arr)), kv_json::Value("t")};
  auto copy = clone_json_values_circuit(values);
  EXPECT_EQ(kv_json::to_compact(copy[0]), R"([{"z":1,"a":2}])");
  EXPECT_EQ(copy, values);
  drop_json_values_circuit(values);
  EXPECT_TRUE(values.empty());
  const std::vector<std::string> texts = {"a", "b"};
  EXPECT_EQ(clone_strings_circuit(texts), texts);
}

}  // namespace

#include <gtest/gtest.h>

#include "copilot/tools/design_views.hpp"
#include "copilot/tools/result_lists.hpp"
#include "design/report.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design.hpp"
#include "kv-route/autoroute.hpp"

namespace korvane {
namespace {

kv_circuit::NetMember copilot_tools_member(int i) {
  kv_circuit::NetMember m;
  m.pin = "R" + std::to_string(i) + ".2";
  m.part = "led/r" + std::to_string(i);
  m.name = "K";
  return m;
}

kv_circuit::Net net_of(std::size_t members) {
  kv_circuit::Net n;
  n.name = "LED";
  for (std::size_t i = 1; i <= members; ++i) n.members.push_back(copilot_tools_member(static_cast<int>(i)));
  return n;
}

TEST(CopilotNetViews, Table) {
  kv_circuit::Net powered = net_of(1);
  powered.kind = kv_circuit::NetKind::power;
  powered.voltage = 3.3;
  powered.ports = {"vin"};
  struct Case {
    std::string_view name;
    kv_circuit::Net net;
    std::string prefix;  // of the compact text
    bool more;
  } cases[] = {
      {"plain", net_of(1), R"({"name":"LED","kind":"signal","members":["R1.2 led/r1.K"]})", false},
      {"16 members, no more", net_of(16), R"({"name":"LED","kind":"signal","members":["R1.2)",
       false},
      {"17 members", net_of(17), R"({"name":"LED","kind":"signal","members":["R1.2)", true},
      {"voltage and ports", powered,
       R"({"name":"LED","kind":"power","members":["R1.2 led/r1.K"],"voltage":3.3,"ports":["vin"]})",
       false},
  };
  for (const Case& c : cases) {
    const kv_json::Value v = net_view(c.net);
    EXPECT_TRUE(kv_json::to_compact(v).starts_with(c.prefix))
        << c.name << ": " << kv_json::to_compact(v);
    EXPECT_EQ(v.find("members")->array().size(), std::min<std::size_t>(c.net.members.size(), 16))
        << c.name;
    EXPECT_EQ(v.find("moreMembers") != nullptr, c.more) << c.name;
    if (c.more) {
      EXPECT_EQ(kv_json::to_compact(*v.find("moreMembers")), "1");
    }
  }
  const std::vector<kv_circuit::Net> nets = {net_of(1), net_of(2), net_of(3)};
  EXPECT_EQ(net_views(nets, 2).size(), 2u);
  EXPECT_EQ(net_views(nets, 9).size(), 3u);
}

kv_model::PinRef pin_ref(std::string_view text) {
  auto p = kv_model::parse_pin_ref(text);
  EXPECT_TRUE(p) << text;
  return *p;
}

kv_model::Design fixture_design() {
  kv_model::Design d;
  kv_model::Part r_led;
  r_led.id = "r_led";
  r_led.part = "resistor";
  r_led.value = "1k";
  r_led.package = "0603";
  kv_model::Part gnd_part;
  gnd_part.id = "GND";
  gnd_part.part = "testpoint";
  d.parts = {r_led, gnd_part};
  kv_model::Block can;
  can.id = "can";
  can.block = "can_transceiver";
  kv_model::Block noted;
  noted.id = "noted";
  noted.block = "ldo";
  noted.note = "the 3.3 V rail";
  kv_model::Block bare;
  bare.id = "bare";
  bare.block = "ldo";
  d.blocks = {can, noted, bare};
  d.nets = {kv_model::ConnectNet{{pin_ref("r_led.1")}},
            kv_model::NamedNet{"GND", {pin_ref("r_led.2")}},
            kv_model::NamedNet{"mcu/xcvr", {pin_ref("r_led.1"), pin_ref("mcu#3")}},
            kv_model::NamedNet{"can/xcvr", {pin_ref("r_led.2")}}};
  return d;
}

TEST(CopilotSelection, Table) {
  const kv_model::Design design = fixture_design();
  struct Case {
    std::string item;
    std::string json;
  } cases[] = {
      {"r_led",
       R"({"item":"r_led","kind":"part","uses":"resistor","value":"1k","package":"0603"})"},
      {"can", R"({"item":"can","kind":"block","uses":"can_transceiver"})"},
      {"noted", R"({"item":"noted","kind":"block","uses":"ldo","name":"the 3.3 V rail"})"},
      {"bare", R"({"item":"bare","kind":"block","uses":"ldo"})"},
      {"can/xcvr",
       R"({"item":"can/xcvr","kind":"part","inside":{"block":"can","uses":"can_transceiver"}})"},
      {"can/a/b",
       R"({"item":"can/a/b","kind":"part","inside":{"block":"can","uses":"can_transceiver"}})"},
      {"mcu/xcvr", R"({"item":"mcu/xcvr","kind":"net","pins":["r_led.1","mcu#3"]})"},
      {"GND", R"({"item":"GND","kind":"part","uses":"testpoint"})"},
      {"nothing", R"({"item":"nothing","kind":"missing"})"},
      {"", R"({"item":"","kind":"missing"})"},
  };
  std::vector<std::string> items;
  for (const Case& c : cases) items.push_back(c.item);
  const auto views = selection_views(design, items);
  ASSERT_EQ(views.size(), std::size(cases));
  for (std::size_t i = 0; i < views.size(); ++i)
    EXPECT_EQ(kv_json::to_compact(selected_value(views[i])), cases[i].json) << cases[i].item;
}

TEST(CopilotOpenConnections, Table) {
  const std::map<std::string, std::uint64_t> open = {{"GND", 2}, {"SDA", 1}, {"VBUS", 4}};
  struct Case {
    std::vector<std::string> nets;
    std::uint64_t sum;
  } cases[] = {{{}, 0}, {{"GND"}, 2}, {{"GND", "VBUS", "X"}, 6}, {{"gnd"}, 0}};
  for (const Case& c : cases) EXPECT_EQ(open_connections(open, c.nets), c.sum);
  EXPECT_EQ(open_connections({{"A", 0}}, std::vector<std::string>{"A"}), 0u);
  EXPECT_EQ(connections_left_text(1), "1 connection");
  EXPECT_EQ(connections_left_text(3), "3 connections");
}

TEST(CopilotResultLists, ReadinessAndPins) {
  const std::vector<kv_fab::ReadinessItem> items = {
      {"dfm", kv_fab::ReadinessStatus::Warning, "Design rules", "2 warnings", {}},
      {"bom", kv_fab::ReadinessStatus::Fail, "Parts", "missing", {}}};
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(readiness_list(items))),
            R"([{"id":"dfm","status":"warning","title":"Design rules","text":"2 warnings"},)"
            R"({"id":"bom","status":"fail","title":"Parts","text":"missing"}])");
  EXPECT_TRUE(readiness_list({}).empty());

  kv_circuit::PinAssignment a;
  a.interface = "mcu.i2c0";
  a.signal = "SDA";
  a.function = "I2C0_SDA";
  a.pin = "GPIO4";
  a.source = kv_circuit::AssignmentSource::planner;
  kv_circuit::PinAssignment b = a;
  b.net = "SDA";
  b.source = kv_circuit::AssignmentSource::auto_;
  EXPECT_EQ(
      kv_json::to_compact(kv_json::Value(pin_assignment_list(std::vector{a, b}))),
      R"([{"interface":"mcu.i2c0","signal":"SDA","function":"I2C0_SDA","pin":"GPIO4","net":null,"source":"planner"},)"
      R"({"interface":"mcu.i2c0","signal":"SDA","function":"I2C0_SDA","pin":"GPIO4","net":"SDA","source":"auto"}])");
}

TEST(CopilotResultLists, Failures) {
  std::vector<kv_route::Failure> failures(31);
  for (std::size_t i = 0; i < failures.size(); ++i) failures[i].net = "N" + std::to_string(i);
  failures[0].at = std::pair{1.5, 2.0};
  failures[1].at = std::pair{9.0, 9.0};
  int asked = 0;
  const PartsNear board = [&](std::array<double, 2> at) {
    ++asked;
    return at[0] < 5 ? std::vector<std::string>{"U1", "R1", "C1", "C2"}
                     : std::vector<std::string>{};
  };
  const kv_json::Array list = failure_list(failures, 30, &board);
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(kv_json::to_compact(list[0]),
            R"({"net":"N0","unrouted":0,"reason":"","at":[1.5,2.0],"near":["U1","R1","C1"]})");
  EXPECT_EQ(list[1].find("near"), nullptr);  // nothing near
  EXPECT_EQ(list[2].find("near"), nullptr);  // no point
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(failure_list(failures, 30, nullptr)[0].find("near"), nullptr);
}

TEST(CopilotResultLists, Sourcing) {
  auto finding = [](std::string id, std::vector<std::string> parts, bool waived = false) {
    ReportFinding f;
    f.id = std::move(id);
    for (std::string& p : parts) {
      ReportPlace place;
      place.part = std::move(p);
      f.places.push_back(std::move(place));
    }
    ReportPlace net_only;
    net_only.net = "GND";
    f.places.push_back(net_only);
    if (waived) f.waived = "ordered by hand";
    return f;
  };
  const std::vector<ReportFinding> findings = {
      finding("erc.sourcing.no_lcsc", {"r1", "can/u1", "canbus/u1"}),
      finding("erc.sourcing", {"r2"}),
      finding("erc.sourcing.stock", {"r3"}, true),
      finding("erc.power.x", {"r4"}),
      finding("erc.sourcing.stock", {"can", "r5"}),
  };
  struct Case {
    std::vector<std::string> excluded;
    std::vector<std::string> parts;
  } cases[] = {
      {{}, {"r1", "can/u1", "canbus/u1", "can", "r5"}},
      {{"can"}, {"r1", "canbus/u1", "r5"}},
      {{"r"}, {"r1", "can/u1", "canbus/u1", "can", "r5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sourcing_parts(findings, c.excluded), c.parts);
}

}  // namespace
}  // namespace korvane

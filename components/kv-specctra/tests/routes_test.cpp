#include <gtest/gtest.h>

#include <string>

#include "kv-specctra/routes.hpp"

namespace kv_specctra {
namespace {

using kv_geom::Coord;
using kv_geom::Point;

std::string session(std::string_view routes_inner) {
  return "(session s (routes " + std::string(routes_inner) + "))";
}

SpecctraRoutes read_ok(const std::string& text) {
  auto r = read_specctra_session(text);
  EXPECT_TRUE(r) << (r ? "" : r.error()) << "\n" << text;
  return r ? *r : SpecctraRoutes{};
}

std::string read_error(const std::string& text) {
  auto r = read_specctra_session(text);
  return r ? "read" : r.error();
}

TEST(SpecctraRoutes, SessionScale) {
  const std::string wire = "(network_out (net N (wire (path F.Cu 2000 0 0 10000 0))))";
  struct Case {
    std::string resolution;
    Coord width;  // of the 2000-unit wire
  } cases[] = {
      {"(resolution um 10)", 200'000}, {"", 200'000},       {"(resolution mil 1)", 50'800'000},
      {"(resolution MM 1000)", 2'000'000}, {"(resolution um ten)", 2'000'000},
      {"(resolution inch 10000)", 5'080'000}, {"(resolution um)", 2'000'000},
  };
  for (const Case& c : cases) {
    const auto routes = read_ok(session(c.resolution + wire));
    ASSERT_EQ(routes.wires.size(), 1u) << c.resolution;
    EXPECT_EQ(routes.wires[0].width, c.width) << c.resolution;
  }
  const auto routes = read_ok(session("(resolution um 10)" + wire));
  EXPECT_EQ(routes.wires[0].points, (std::vector<Point>{{0, 0}, {1'000'000, 0}}));
  EXPECT_EQ(routes.wires[0].net, "N");
  EXPECT_EQ(routes.wires[0].layer, "F.Cu");
  EXPECT_FALSE(routes.wires[0].fixed);
}

TEST(SpecctraRoutes, Failures) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"(kicad_pcb (x))",
       "it isn't a Specctra session or design (it starts with `kicad_pcb`): open the .ses file "
       "the router wrote"},
      {"()", "it isn't a Specctra session or design (it starts with `?`): open the .ses file the "
             "router wrote"},
      {"((a))", "it isn't a Specctra session or design (it starts with `?`): open the .ses file "
                "the router wrote"},
      {"(session x)", "the session has no routes: route the board before saving the session"},
      {"(session x (placement (routes)))",
       "the session has no routes: route the board before saving the session"},
      {session("(resolution um 0)"), "the resolution must be positive"},
      {session("(resolution um -10)"), "the resolution must be positive"},
      {session("(resolution)"), "the resolution's unit `` isn't one Specctra uses"},
      {session("(resolution dm 10)"), "the resolution's unit `dm` isn't one Specctra uses"},
      {"(pcb x (unit furlong))", "the unit `furlong` isn't one Specctra uses"},
      {session("(network_out (net GND (via V 100)))"), "via `V` of net `GND` isn't a number"},
      {session("(network_out (net GND (via V (x) 100)))"), "via `V` of net `GND` isn't a number"},
      {session("(network_out (net GND (via V 10000001 0)))"),
       "via `V` of net `GND` (10000001) is far off the board"},
      {session("(network_out (net GND (via V 1 -1e300)))"),
       "via `V` of net `GND` (-1" + std::string(300, '0') + ") is far off the board"},
      {session("(network_out (net X (wire (path F.Cu 100 0 0 5 5 7))))"),
       "a wire of net `X` on `F.Cu` has an odd number of coordinates"},
      {session("(network_out (net X (wire (path F.Cu))))"),
       "a wire of net `X` on `F.Cu` isn't a number"},
      {session("(network_out (net X (wire (path F.Cu 1 0 zero))))"),
       "a wire of net `X` on `F.Cu` isn't a number"},
      {session("(library_out (padstack P (shape (circle F.Cu))))"), "padstack `P` isn't a number"},
      {"(pcb", "the file ends inside 1 unclosed list"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(SpecctraRoutes, RangeEdgeIsKept) {
  const auto routes = read_ok(session("(network_out (net GND (via V 10000000 -10000000)))"));
  ASSERT_EQ(routes.vias.size(), 1u);
  EXPECT_EQ(routes.vias[0].x, 1'000'000'000);
  EXPECT_EQ(routes.vias[0].y, -1'000'000'000);
}

TEST(SpecctraRoutes, DesignUnitsDoNotDivide) {
  auto routes = read_ok(
      "(PCB x (resolution um 10) (unit um) (wiring (via V 1000 5 (net GND) (type protect))"
      " (wire (path In1.Cu 100 0 0 1 1) (net A) (type route))))");
  ASSERT_EQ(routes.vias.size(), 1u);
  EXPECT_EQ(routes.vias[0].x, 1'000'000);
  EXPECT_EQ(routes.vias[0].net, "GND");
  EXPECT_TRUE(routes.vias[0].fixed);
  ASSERT_EQ(routes.wires.size(), 1u);
  EXPECT_EQ(routes.wires[0].points[1], (Point{1000, 1000}));
  EXPECT_FALSE(routes.wires[0].fixed);

  routes = read_ok("(pcb x (resolution mil 10) (wiring (via V 1 2)))");
  EXPECT_EQ(routes.vias.at(0).x, 25'400);
  routes = read_ok("(pcb)");
  EXPECT_TRUE(routes.wires.empty() && routes.vias.empty() && routes.notes.empty());
}

TEST(SpecctraRoutes, ViasTakeTheirOwnNet) {
  const auto routes = read_ok(session(
      "(network_out (net GND (via V 100 200) (via W 1 2 (net VCC) (type FIX))) (net) (via X 1 2))"));
  ASSERT_EQ(routes.vias.size(), 2u);
  EXPECT_EQ(routes.vias[0].padstack, "V");
  EXPECT_EQ(routes.vias[0].net, "GND");
  EXPECT_EQ(routes.vias[0].x, 10'000);
  EXPECT_EQ(routes.vias[0].y, 20'000);
  EXPECT_FALSE(routes.vias[0].fixed);
  EXPECT_EQ(routes.vias[1].net, "VCC");
  EXPECT_TRUE(routes.vias[1].fixed);
}

TEST(SpecctraRoutes, PathsPolylinesAndNotes) {
  const auto routes = read_ok(session(
      "(resolution um 1)(network_out (net X"
      " (wire (path F.Cu 100) (type Normal))"
      " (wire (path F.Cu 100 5 5 (x 1 2) 9 9))"
      " (wire (polyline_path B.Cu 100 0 0 10 0 10 10) (type protect))"
      " (wire (polyline_path B.Cu 100 0 0 10 0 10 10 0 10))"
      " (wire (RECT F.Cu 0 0 1 1) (qarc F.Cu 1 2 3 4 5 6 7) (clearance_class c))))"));
  ASSERT_EQ(routes.wires.size(), 4u);
  EXPECT_EQ(routes.wires[0].points, (std::vector<Point>{{5000, 5000}}));
  EXPECT_EQ(routes.wires[1].points, (std::vector<Point>{{0, 0}, {10'000, 0}}));
  EXPECT_TRUE(routes.wires[1].fixed);
  EXPECT_EQ(routes.wires[2].points, (std::vector<Point>{{0, 0}, {10'000, 0}}));
  EXPECT_EQ(routes.wires[3].points, (std::vector<Point>{{10'000, 10'000}, {0, 10'000}}));
  EXPECT_EQ(routes.notes, (std::vector<std::string>{"a `rect` of net `X`", "a `qarc` of net `X`"}));
  const auto design = read_ok("(pcb x (wiring (wire (polygon F.Cu 0 0 0 10 0 10 10) (net GND))))");
  EXPECT_TRUE(design.wires.empty());
  EXPECT_EQ(design.notes, (std::vector<std::string>{"a `polygon` of net `GND`"}));
}

TEST(SpecctraRoutes, Padstacks) {
  const auto routes = read_ok(session(
      "(library_out (padstack A (shape (circle F.Cu 6000)))"
      " (padstack R (shape (rect F.Cu 0 0 1 1)))"
      " (padstack T (shape (circle F.Cu 10)) (shape (circle B.Cu 20)))"
      " (padstack A (shape (circle F.Cu 8000))))"));
  using Map = std::map<std::string, std::optional<Coord>>;
  EXPECT_EQ(routes.padstacks, (Map{{"A", 800'000}, {"R", std::nullopt}, {"T", 2'000}}));
}

TEST(SpecctraRoutes, ViaPadstackNames) {
  using Size = std::optional<std::pair<Coord, Coord>>;
  struct Case {
    std::string_view name;
    Size size;
  } cases[] = {
      {"Via[0-1]_600:300_um", std::pair<Coord, Coord>{600'000, 300'000}},
      {"Via[0-3]_0.8:0.4_MM", std::pair<Coord, Coord>{800'000, 400'000}},
      {"Via[0]_x]_1:0.5_mm", {}},  // the first "]_" ends the layers
      {"via[0-1]_600:300_um", {}}, {"Via[0-1]_300:300_um", {}}, {"Via[0-1]_600:0_um", {}},
      {"Via[0-1]_600_um", {}},     {"Via[0-1]_600:300", {}},    {"Via[0-1]_600:300_dm", {}},
      {"Via[0-1]_600:300_um_2", {}}, {"Via[0-1]_1e400:300_um", {}},
      {"Via[0-1]_2000000:300_mm", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_via_padstack_name(c.name), c.size) << c.name;
}

}  // namespace
}  // namespace kv_specctra

#include "layout/board_steps.hpp"
#include "layout/pin_plan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "example_design.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design.hpp"
#include "store/project_store.hpp"

namespace korvane::layout {
namespace {

kv_json::Value json(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : kv_json::Value();
}

kv_model::Design design_of(const kv_json::Value& value) {
  auto design = design_from_value(value);
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error());
  return design ? std::move(*design) : kv_model::Design{};
}

kv_json::Value example_value() {
  return json(korvane::testing::example_text());
}

// ---- the router's options ----

TEST(BoardSteps, RouteOptionsClampTheTimeLimitAndTheGrid) {
  struct Case {
    std::optional<double> time_limit;
    std::optional<double> grid;
    std::chrono::nanoseconds limit;
    std::optional<double> used_grid;
  };
  using std::chrono::seconds;
  const Case cases[] = {
      {0.2, 0.01, seconds(1), 0.025},
      {500, 2, seconds(120), 0.5},
      {std::nullopt, std::nullopt, seconds(10), std::nullopt},
      {30, 0.1, seconds(30), 0.1},
  };
  for (const Case& c : cases) {
    jobs::RouteRequest request;
    request.time_limit = c.time_limit;
    request.grid = c.grid;
    request.nets = {"GND", "VBUS"};
    request.keep_existing = true;
    const kv_route::RouteOptions options = route_options_for(request);
    EXPECT_EQ(options.time_limit, c.limit) << c.time_limit.value_or(-1);
    EXPECT_EQ(options.grid, c.used_grid) << c.grid.value_or(-1);
    EXPECT_EQ(options.nets, request.nets);
    EXPECT_TRUE(options.keep_existing);
  }
}

TEST(BoardSteps, FitBoardReadsAFlagOrASideAndNothingElse) {
  for (const char* good : {"true", "false", R"({"width": 80})", "[80, null, null]"}) {
    EXPECT_TRUE(read_fit_board(json(good)).has_value()) << good;
  }
  for (const char* bad : {"3", R"("yes")", "null"}) {
    auto read = read_fit_board(json(bad));
    ASSERT_FALSE(read.has_value()) << bad;
    EXPECT_EQ(read.error().message, "data did not match any variant of untagged enum FitBoard") << bad;
  }
}

// ---- the board size into its parameters ----

kv_model::Design sized_design(std::string_view parameters) {
  kv_json::Value value = example_value();
  value.object().get_or_insert("parameters") = json(parameters);
  value.find("board")->find("outline")->object().get_or_insert("size") = json(R"(["W", 30])");
  return design_of(value);
}

TEST(BoardSteps, BoardSizeGoesIntoTheParametersItNames) {
  const kv_model::Design design =
      sized_design(R"([{"id": "W", "label": "Width", "value": 40, "min": 10, "max": 45, "step": 5}])");
  const kv_json::Value change = fold_board_size(
      design, json(R"({"board": {"outline": {"kind": "rect", "size": [46.2, 30]}}})"));
  const kv_json::Value* size = change.find("board")->find("outline")->find("size");
  ASSERT_TRUE(size && size->is_array());
  ASSERT_EQ(size->array().size(), 2u);
  EXPECT_EQ(size->array()[0], kv_json::Value("W"));
  EXPECT_EQ(size->array()[1].number_as_f64(), 30.0);
  const kv_json::Value* parameters = change.find("parameters");
  ASSERT_TRUE(parameters && parameters->is_array());
  ASSERT_EQ(parameters->array().size(), 1u);
  const kv_json::Value& w = parameters->array()[0];
  EXPECT_EQ(w.find("id")->string(), "W");
  EXPECT_EQ(w.find("value")->number_as_f64(), 50.0);
  EXPECT_EQ(w.find("max")->number_as_f64(), 50.0);
  EXPECT_EQ(w.find("min")->number_as_f64(), 10.0);
}

TEST(BoardSteps, BoardSizeStepsKeepATinyExcessAndWidenTheMinimum) {
  struct Case {
    const char* parameter;
    double size;
    double value;
    double min;
    double max;
  };
  const Case cases[] = {
      // Within the 1e-9 tolerance of a step: no step more.
      {R"({"id": "W", "label": "Width", "value": 40, "min": 10, "max": 45, "step": 5})", 45.0000000001, 45, 10, 45},
      // No step: the size as it is; a minimum above it comes down.
      {R"({"id": "W", "label": "Width", "value": 40, "min": 30, "max": 60})", 22.5, 22.5, 22.5, 60},
  };
  for (const Case& c : cases) {
    const kv_model::Design design = sized_design(std::string("[") + c.parameter + "]");
    kv_json::Value change = json(R"({"board": {"outline": {"kind": "rect", "size": [0, 20]}}})");
    change.find("board")->find("outline")->find("size")->array()[0] = kv_json::Value(c.size);
    const kv_json::Value folded = fold_board_size(design, std::move(change));
    const kv_json::Value& w = folded.find("parameters")->array().at(0);
    EXPECT_EQ(w.find("value")->number_as_f64(), c.value) << c.parameter;
    EXPECT_EQ(w.find("min")->number_as_f64(), c.min) << c.parameter;
    EXPECT_EQ(w.find("max")->number_as_f64(), c.max) << c.parameter;
  }
}

TEST(BoardSteps, ABoardSizeOfNumbersLeavesTheChangeAsItWas) {
  const kv_model::Design design = design_of(example_value());
  const kv_json::Value change = json(R"({"board": {"outline": {"kind": "rect", "size": [46.2, 30]}}})");
  EXPECT_EQ(fold_board_size(design, change), change);
}

// ---- moved parts and broken nets ----

kv_board::BoardPart board_steps_part(std::string id, kv_geom::Coord x, kv_geom::Coord y, double rotation,
                         bool placed = true, bool bottom = false) {
  kv_board::BoardPart p;
  p.id = std::move(id);
  p.position = {x, y};
  p.rotation = rotation;
  p.placed = placed;
  p.bottom = bottom;
  p.bounds = {x - 1'000'000, y - 1'000'000, x + 1'000'000, y + 1'000'000};
  return p;
}

TEST(BoardSteps, MovedPartsIgnoreTinyShiftsAndTheWrapOfTheAngle) {
  kv_board::BuiltBoard before;
  before.parts = {board_steps_part("R1", 0, 0, 0),          board_steps_part("R2", 0, 0, 359.995), board_steps_part("R3", 0, 0, 90),
                  board_steps_part("R4", 0, 0, 0),          board_steps_part("R5", 0, 0, 0, false), board_steps_part("R6", 0, 0, 0, false),
                  board_steps_part("R7", 0, 0, 0),          board_steps_part("R8", 5'000'000, 0, 0)};
  kv_board::BuiltBoard after;
  after.parts = {
      board_steps_part("R1", 500, -500, 0.005),    // 0.0005 mm and 0.005°: not moved
      board_steps_part("R2", 0, 0, 0.004),         // across 0°, 0.009° apart: not moved
      board_steps_part("R3", 0, 1001, 90),         // just past 1 µm
      board_steps_part("R4", 0, 0, 0, true, true), // flipped
      board_steps_part("R5", 0, 0, 0, true),       // placed now
      board_steps_part("R6", 9, 9, 0, false),      // unplaced on both boards
      board_steps_part("R7", 0, 0, 0.02),          // turned
      board_steps_part("R9", 1, 1, 0),             // new and placed
      board_steps_part("R10", 1, 1, 0, false),     // new, not placed
  };
  EXPECT_EQ(moved_parts(before, &after), (std::vector<std::string>{"R3", "R4", "R5", "R7", "R9"}));
  EXPECT_TRUE(moved_parts(before, nullptr).empty());
}

// Two nets, a pad of each on R1, an automatic track of "B" beside R2.
kv_board::BuiltBoard routed_board(bool with_copper) {
  kv_board::BuiltBoard board;
  board.nets = {{"A", 0}, {"B", 0}, {"C", 0}};
  board.parts = {board_steps_part("R1", 0, 0, 0), board_steps_part("R2", 10'000'000, 0, 0), board_steps_part("R3", 30'000'000, 0, 0)};
  board.parts[0].pads = {0, 2};
  kv_board::BoardPad pad;
  pad.net = 0;
  board.pads.push_back(pad);
  pad.net = 2;
  board.pads.push_back(pad);
  if (with_copper) {
    kv_board::BoardTrack track;
    track.id = "t1";
    track.net = 1;
    track.auto_routed = true;
    board.tracks.push_back(track);
    kv_board::BoardTrack manual = track;
    manual.id = "t2";
    manual.net = 0;
    manual.auto_routed = false;
    board.tracks.push_back(manual);
    kv_board::CopperItem item;
    item.source = {kv_board::CopperSource::Kind::TrackPiece, 0, 0};
    // 0.15 mm from R2's bounds (which end at x = 11 mm).
    item.stroke = kv_board::Stroke::segment({11'150'000, 0}, {20'000'000, 0}, 0);
    board.copper.push_back(item);
  }
  return board;
}

TEST(BoardSteps, NetsToRerouteComeFromPadsAndNearbyAutomaticCopper) {
  const kv_board::BuiltBoard before = routed_board(true);
  const kv_board::BuiltBoard after = routed_board(true);
  // R1's pads: A is routed, C is not; R2: only the automatic track near it.
  EXPECT_EQ(nets_to_reroute(before, after, std::vector<std::string>{"R1", "R2"}),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(nets_to_reroute(before, after, std::vector<std::string>{"R3"}), (std::vector<std::string>{}));
  // A placed part the new board no longer has.
  kv_board::BuiltBoard without_r1 = routed_board(true);
  without_r1.parts.erase(without_r1.parts.begin());
  EXPECT_EQ(nets_to_reroute(before, without_r1, std::vector<std::string>{}), (std::vector<std::string>{"A"}));
  // No copper on the old board: nothing, whatever moved.
  EXPECT_TRUE(nets_to_reroute(routed_board(false), after, std::vector<std::string>{"R1", "R2"}).empty());
}

// ---- router output ----

TEST(BoardSteps, TrimAutoRoutesKeepsTheListedNetsOnly) {
  const char* routes = R"({"layout": {"autoRoutes": {"nets": %NETS%,
      "tracks": [{"id": "a", "net": "GND"}, {"id": "b", "net": "LED"}, {"id": "c"}],
      "vias": [{"id": "v", "net": "LED"}, {"id": "w", "net": 3}]}}})";
  auto with_nets = [&](std::string nets) {
    std::string text = routes;
    text.replace(text.find("%NETS%"), 6, nets);
    return json(text);
  };
  kv_json::Value listed = with_nets(R"(["GND"])");
  trim_auto_routes(listed);
  const kv_json::Value* auto_routes = listed.find("layout")->find("autoRoutes");
  EXPECT_EQ(kv_json::to_compact(*auto_routes->find("tracks")), R"([{"id":"a","net":"GND"}])");
  EXPECT_EQ(kv_json::to_compact(*auto_routes->find("vias")), "[]");
  for (const char* keep : {"[]", "null"}) {
    kv_json::Value all = with_nets(keep);
    const kv_json::Value before = all;
    trim_auto_routes(all);
    EXPECT_EQ(all, before) << keep;
  }
}

TEST(BoardSteps, SameRoutingTakesTracksInAnyOrderAndNumbersWithinAMillionth) {
  kv_json::Value base = example_value();
  kv_json::Array& tracks = base.find("layout")->find("tracks")->array();
  kv_json::Value second = tracks[0];
  second.object().get_or_insert("id") = kv_json::Value("t_two");
  second.find("path")->array()[1].array()[0] = kv_json::Value(20.0);
  tracks.push_back(second);
  const kv_model::Design a = design_of(base);

  kv_json::Value swapped = base;
  std::swap(swapped.find("layout")->find("tracks")->array()[0],
            swapped.find("layout")->find("tracks")->array()[1]);
  EXPECT_TRUE(same_routing(a, design_of(swapped)));

  kv_json::Value nudged = base;
  nudged.find("layout")->find("tracks")->array()[1].find("path")->array()[1].array()[0] =
      kv_json::Value(20.0000001);
  EXPECT_TRUE(same_routing(a, design_of(nudged)));

  kv_json::Value moved = base;
  moved.find("layout")->find("tracks")->array()[1].find("path")->array()[1].array()[0] =
      kv_json::Value(20.00001);
  EXPECT_FALSE(same_routing(a, design_of(moved)));

  kv_json::Value fewer = base;
  fewer.find("layout")->find("tracks")->array().pop_back();
  EXPECT_FALSE(same_routing(a, design_of(fewer)));
}

TEST(BoardSteps, ApplyChangesValueNamesTheRefusedEntry) {
  const kv_model::Design design = design_of(example_value());
  auto titled = apply_changes_value(design, json(R"({"title": "Night light"})"));
  ASSERT_TRUE(titled.has_value()) << titled.error();
  EXPECT_EQ(titled->title, "Night light");
  EXPECT_NE(design.title, "Night light");
  auto refused = apply_changes_value(design, json(R"({"title": 5})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("title"), std::string::npos) << refused.error();
}

TEST(BoardSteps, RepinnedWritesItsFourTextsInOrder) {
  const Repinned r{"i2c0", "SDA", "GPIO4", "GPIO8"};
  const char* expected = R"({"interface":"i2c0","signal":"SDA","from":"GPIO4","to":"GPIO8"})";
  EXPECT_EQ(repinned_json(r), expected);
  EXPECT_EQ(kv_json::to_compact(repinned_value(r)), expected);
}

}  // namespace
}  // namespace korvane::layout

namespace korvane::layout {
namespace {

kv_circuit::PinAssignment assigned(std::string interface, std::string signal, std::string pin,
                                   kv_circuit::AssignmentSource source) {
  kv_circuit::PinAssignment a;
  a.interface = std::move(interface);
  a.signal = std::move(signal);
  a.pin = std::move(pin);
  a.source = source;
  return a;
}

TEST(BoardSteps, PlannedPinsKeepChosenInterfacesWholeAndNameTheMovedSignals) {
  using S = kv_circuit::AssignmentSource;
  kv_circuit::Circuit before, planned;
  before.pin_assignments = {
      assigned("mcu.spi0", "SCK", "PA5", S::auto_),   assigned("mcu.spi0", "MOSI", "PA7", S::auto_),
      assigned("mcu.spi0", "MISO", "PA6", S::pinmux), assigned("mcu.uart0", "TX", "PA9", S::auto_),
      assigned("mcu.i2c0", "SDA", "PB7", S::pinmux),
  };
  planned.pin_assignments = {
      // Moved, kept, and new to the circuit: only the first is repinned.
      assigned("mcu.spi0", "SCK", "PB3", S::planner), assigned("mcu.spi0", "MOSI", "PA7", S::planner),
      assigned("mcu.spi0", "MISO", "PA6", S::pinmux), assigned("mcu.spi0", "CS", "PA4", S::planner),
      // Left as the build chose: not written, though its pin changed.
      assigned("mcu.uart0", "TX", "PB6", S::auto_),   assigned("mcu.i2c0", "SDA", "PB7", S::pinmux),
  };
  const PlannedPins out = planned_pinmux(planned, before);
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(out.section)),
            R"({"mcu.spi0":{"SCK":"PB3","MOSI":"PA7","MISO":"PA6","CS":"PA4"}})");
  EXPECT_EQ(out.interfaces, (std::vector<std::string>{"mcu.spi0"}));
  EXPECT_EQ(out.moved, (std::vector<Repinned>{{"mcu.spi0", "SCK", "PA5", "PB3"}}));
  EXPECT_TRUE(planned_pinmux(before, before).section.empty());
}

}  // namespace
}  // namespace korvane::layout

// place_parts: the answer's parts from a placer report, and the tool through the
// dispatcher on the README's example with the real placer, builds and router.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../components/brannox-ai/tests/fake_agent.hpp"
#include "brannox-ai/agent/client.hpp"
#include "copilot/tools/build_design.hpp"
#include "copilot/tools/place_parts.hpp"
#include "example_turn.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/write_design.hpp"
#include "layout/place_job.hpp"
#include "samples/samples.hpp"

namespace korvane {
namespace {

using kv_json::Value;
using testing::ExampleTurn;
using testing::keys_of;

std::string copilot_place_parts_compact(const Value& value) {
  return kv_json::to_compact(value);
}

jobs::Request request_of(std::string_view arguments) {
  auto value = kv_json::parse_json_value(arguments);
  EXPECT_TRUE(value);
  auto read = kv_json::from_value<jobs::Request>(*value);
  EXPECT_TRUE(read) << arguments;
  return read ? *read : jobs::Request{};
}

TEST(PlacePartsAnswer, MoreRoomIsAQuarterFirstThenHalf) {
  struct Row {
    const char* arguments;
    std::optional<double> factor;
    std::uint64_t counted_after;
  };
  // One turn, in order.
  const Row rows[] = {
      {R"({"fitBoard":true})", std::nullopt, 0},
      {R"({"fitBoard":{"width":30}})", std::nullopt, 0},
      {R"({"fitBoard":{"room":"more"}})", 0.25, 1},
      {R"({})", std::nullopt, 1},
      {R"({"fitBoard":{"room":"more","width":30}})", 0.5, 2},
      {R"({"fitBoard":{"room":"more"}})", 0.5, 3},
  };
  std::uint64_t counted = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(extra_room_for(request_of(row.arguments), counted), row.factor) << row.arguments;
    EXPECT_EQ(counted, row.counted_after) << row.arguments;
  }
}

TEST(PlacePartsAnswer, UnmetConstraintsComeFirstAndTheListIsCut) {
  // 45 statuses, the unmet ones at 3, 10, 20, 30 and 44.
  std::vector<kv_place::ConstraintStatus> statuses;
  for (int i = 0; i < 45; ++i) {
    const bool met = i != 3 && i != 10 && i != 20 && i != 30 && i != 44;
    statuses.push_back({"c" + std::to_string(i), "near", {"r1"}, met, ""});
  }
  kv_json::Object copilot_place_parts_written = constraints_json(statuses);
  EXPECT_EQ(*copilot_place_parts_written.find("met"), Value(40));
  EXPECT_EQ(*copilot_place_parts_written.find("notMet"), Value(5));
  const auto& list = copilot_place_parts_written.find("list")->array();
  ASSERT_EQ(list.size(), LISTED_CONSTRAINTS);
  std::vector<std::string> ids;
  for (const Value& status : list) ids.push_back(status.find("id")->string());
  const std::vector<std::string> first = {"c3", "c10", "c20", "c30", "c44", "c0", "c1", "c2", "c4"};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), ids.begin())) << copilot_place_parts_compact(Value(copilot_place_parts_written));
  EXPECT_EQ(ids.back(), "c38");
  EXPECT_EQ(keys_of(list.front()),
            (std::vector<std::string>{"id", "kind", "parts", "met", "detail"}));
}

TEST(PlacePartsAnswer, FiguresAreRoundedToTwoPlaces) {
  struct Row {
    std::uint64_t millis;
    double hpwl;
    double seconds;
    double wirelength;
  };
  const Row rows[] = {
      {1234, 123.456, 1.23, 123.46},
      {1235, -0.125, 1.24, -0.13},  // halves away from zero
      {0, 0.004, 0, 0},
  };
  for (const Row& row : rows) {
    kv_place::PlacementMetrics metrics;
    metrics.millis = row.millis;
    metrics.hpwl = row.hpwl;
    metrics.density = 0.5;
    metrics.congestion.peak = 1.005;
    metrics.seed = 7;
    metrics.truncated = true;
    kv_json::Object copilot_place_parts_written = metrics_json(metrics);
    EXPECT_EQ(copilot_place_parts_written.find("seconds")->as_f64(), row.seconds) << row.millis;
    EXPECT_EQ(copilot_place_parts_written.find("wirelength")->as_f64(), row.wirelength) << row.hpwl;
    EXPECT_EQ(keys_of(Value(copilot_place_parts_written)),
              (std::vector<std::string>{"placed", "wirelength", "ratsnest", "violations", "density",
                                        "congestion", "seconds", "cutShort", "seed"}));
    EXPECT_EQ(*copilot_place_parts_written.find("cutShort"), Value(true));
    EXPECT_EQ(*copilot_place_parts_written.find("seed"), Value(7));
  }
}

TEST(PlacePartsAnswer, FitWritesAbsentMembersAsNull) {
  kv_place::Fit fit;
  fit.fits = false;
  fit.parts_area = 10;
  fit.board_area = 20;
  fit.density = 0.5;
  EXPECT_EQ(copilot_place_parts_compact(Value(fit_json(fit))),
            R"({"fits":false,"partsArea":10.0,"boardArea":20.0,"density":0.5,"suggested":null,"note":null})");
  fit.suggested = std::array<double, 2>{30, 25};
  fit.note = "crowded";
  EXPECT_EQ(copilot_place_parts_compact(Value(fit_json(fit))),
            R"({"fits":false,"partsArea":10.0,"boardArea":20.0,"density":0.5,"suggested":[30.0,25.0],"note":"crowded"})");
}

TEST(PlacePartsAnswer, NothingMovedOnlyWhenNothingChanged) {
  struct Row {
    const char* name;
    bool moved;
    bool fitted;
    bool repinned;
    bool unplaced;
    bool nothing_moved;
  };
  const Row rows[] = {
      {"unchanged", false, false, false, false, true},
      {"a part moved", true, false, false, false, false},
      {"fitted", false, true, false, false, false},
      {"a pin changed", false, false, true, false, false},
      {"a part left unplaced", false, false, false, true, false},
  };
  for (const Row& row : rows) {
    layout::PlaceOutcome placed;
    placed.placement.summary = "Placed 8 parts.";
    if (row.moved) placed.moved = {"r1"};
    if (row.fitted) placed.fitted = layout::FittedSize{30, 20, 1};
    if (row.repinned) placed.repinned = {{"mcu.spi0", "SCK", "PA5", "PB3"}};
    if (row.unplaced) placed.placement.unplaced = {"u2"};
    kv_json::Object copilot_place_parts_written = placement_json(placed);
    EXPECT_EQ(copilot_place_parts_written.find("summary")->string(),
              row.nothing_moved ? NOTHING_MOVED : std::string_view("Placed 8 parts."))
        << row.name;
    EXPECT_EQ(*copilot_place_parts_written.find("moved"), Value(row.moved ? 1 : 0)) << row.name;
  }
}

// ---- through the dispatcher ----

TEST(CopilotPlaceParts, TheFortiethBuildRunsAndTheFortyFirstIsRefused) {
  ExampleTurn turn;
  for (int i = 0; i < 39; ++i) ASSERT_TRUE(turn.context->state.budgets.try_use(Budget::builds));
  Value answer = turn.call(ToolKind::place_parts, R"({})");
  ASSERT_EQ(*answer.find("ok"), Value(true)) << copilot_place_parts_compact(answer);
  EXPECT_EQ(*answer.find("build"), Value(40));
  EXPECT_EQ(*answer.find("buildsLeftThisTurn"), Value(0));

  Value refused = turn.call(ToolKind::place_parts, R"({})");
  EXPECT_EQ(copilot_place_parts_compact(refused), R"({"error":")" + std::string(NO_BUILDS_LEFT) + R"("})");
  EXPECT_EQ(turn.builds, std::vector<std::uint64_t>{40});
  EXPECT_EQ(turn.context->state.budgets.used(Budget::builds), 40u);
}

TEST(CopilotPlaceParts, FailuresUseABuildAndChangeNothing) {
  struct Row {
    const char* name;
    bool with_board;
    const char* arguments;
    const char* error_start;
  };
  const Row rows[] = {
      {"bad arguments", true, R"({"starts":"many","note":"place"})",
       "Invalid place_parts arguments: "},
      {"no board, no fitting", false, R"({"fitBoard":false,"note":"place"})",
       "This design has no board yet: give it an outline"},
  };
  for (const Row& row : rows) {
    ExampleTurn turn(row.with_board);
    Value answer = turn.call(ToolKind::place_parts, row.arguments);
    EXPECT_EQ(*answer.find("ok"), Value(false)) << row.name;
    EXPECT_TRUE(answer.find("error")->string().starts_with(row.error_start))
        << row.name << ": " << copilot_place_parts_compact(answer);
    EXPECT_EQ(*answer.find("buildsLeftThisTurn"), Value(39)) << row.name;
    EXPECT_EQ(*answer.find("note"), Value(NOTHING_CHANGED_NOTE)) << row.name;
    EXPECT_TRUE(turn.builds.empty()) << row.name;
    EXPECT_FALSE(turn.context->state.last_build) << row.name;
    EXPECT_EQ(turn.context->state.failure_note, answer.find("error")->string()) << row.name;
    EXPECT_EQ(turn.context->state.design, turn.context->start_build.design) << row.name;
  }
}

// Whether the board is fitted: as "fitBoard" says; when absent, when the design has no
// board or a build of this turn gave it a provisional outline.
TEST(CopilotPlaceParts, TheBoardIsFittedWhenAskedOrWhenItHasNone) {
  struct Row {
    const char* name;
    bool with_board;
    bool provisional;
    const char* arguments;
    bool fitted;
    const char* line;
  };
  const Row rows[] = {
      {"no board", false, false, R"({})", true, "placing the parts"},
      {"provisional outline", true, true, R"({"note":"   "})", true, "placing the parts"},
      {"provisional outline, told not to", true, true, R"({"fitBoard":false})", false,
       "placing the parts"},
      {"a board of its own", true, false, R"({})", false, "placing the parts"},
      {"asked", true, false, R"({"fitBoard":true,"note":"  tidy up\n"})", true, "tidy up"},
  };
  for (const Row& row : rows) {
    ExampleTurn turn(row.with_board);
    turn.context->state.provisional_outline = row.provisional;
    Value answer = turn.call(ToolKind::place_parts, row.arguments);
    ASSERT_EQ(*answer.find("ok"), Value(true)) << row.name << ": " << copilot_place_parts_compact(answer);
    EXPECT_EQ(turn.sent().front(), "build Build 1: " + std::string(row.line)) << row.name;
    const Value* board = answer.find("board");
    EXPECT_EQ(board != nullptr, row.fitted) << row.name;
    EXPECT_EQ(turn.context->state.outline_fitted, row.fitted) << row.name;
    EXPECT_EQ(turn.context->state.provisional_outline, row.provisional && !row.fitted) << row.name;
    if (board != nullptr) {
      const Value* outline = board->find("outline");
      ASSERT_NE(outline, nullptr);
      EXPECT_EQ(*outline->find("kind"), Value("rect"));
      const auto& size = outline->find("size")->array();
      ASSERT_EQ(size.size(), 2u);
      ASSERT_TRUE(turn.context->state.design.board);
      // The design took the fitted outline.
      EXPECT_GT(size[0].number_as_f64(), 0) << row.name;
    }
    EXPECT_EQ(turn.builds, std::vector<std::uint64_t>{1}) << row.name;
    ASSERT_TRUE(turn.context->state.last_build) << row.name;
    EXPECT_EQ(turn.context->state.last_build->design, turn.context->state.design) << row.name;
  }
}

// On the routed example with r1 taken off the board (its LED track kept): placing it
// again routes LED again, but only when the placement keeps the placed parts and
// rerouting is left on.
TEST(CopilotPlaceParts, RoutesAgainOnlyWhenKeepingPlacedParts) {
  struct Row {
    const char* arguments;
    bool reroutes;
  };
  const Row rows[] = {
      {R"({})", false},
      {R"({"keepPlaced":true,"reroute":false})", false},
      {R"({"keepPlaced":true})", true},
  };
  for (const Row& row : rows) {
    ExampleTurn turn;
    Value taken = turn.call(ToolKind::build_design,
                            R"({"changes":{"layout":{"removePlace":["r1"]}},"reroute":false})");
    ASSERT_EQ(*taken.find("ok"), Value(true)) << copilot_place_parts_compact(taken);
    ASSERT_EQ(turn.tracks_on("LED"), 1u);
    Value answer = turn.call(ToolKind::place_parts, row.arguments);
    ASSERT_EQ(*answer.find("ok"), Value(true)) << row.arguments << ": " << copilot_place_parts_compact(answer);
    EXPECT_GT(answer.find("moved")->as_u64(), 0u) << row.arguments;
    const Value* rerouted = answer.find("rerouted");
    EXPECT_EQ(rerouted != nullptr, row.reroutes) << row.arguments;
    EXPECT_EQ(turn.sent_line_starting("status Routing again what the change broke ("),
              row.reroutes)
        << row.arguments;
    if (rerouted != nullptr) {
      EXPECT_EQ(copilot_place_parts_compact(*rerouted->find("nets")).find("\"LED\"") != std::string::npos, true)
          << copilot_place_parts_compact(*rerouted);
      EXPECT_NE(rerouted->find("routed"), nullptr) << copilot_place_parts_compact(*rerouted);
    }
    EXPECT_EQ(turn.builds, (std::vector<std::uint64_t>{1, 2})) << row.arguments;
  }
}

TEST(CopilotPlaceParts, MoreRoomIsCountedPerTurn) {
  ExampleTurn turn;
  for (std::uint64_t call = 1; call <= 2; ++call) {
    Value answer = turn.call(ToolKind::place_parts, R"({"fitBoard":{"room":"more"}})");
    ASSERT_EQ(*answer.find("ok"), Value(true)) << copilot_place_parts_compact(answer);
    EXPECT_EQ(turn.context->state.room_requests, call);
  }
}

#ifdef FAKE_AGENT_PATH
// One turn through the agent places a board-less design on a fitted board and then
// routes it: two committed builds, each announced, each followed by its engine's
// progress.
TEST(CopilotPlaceParts, ATurnPlacesThenRoutes) {
  using namespace std::chrono_literals;
  brannox_ai::testing::FakeAgent fake(R"({"steps":[
    {"expect":"session.create","result":{"sessionId":"s1"}},
    {"request":"tool.call","params":{"sessionId":"s1","toolCallId":"c1","toolName":"place_parts",
      "arguments":{"fitBoard":true}}},
    {"request":"tool.call","params":{"sessionId":"s1","toolCallId":"c2","toolName":"route_board",
      "arguments":{"timeLimit":5}}},
    {"event":{"sessionId":"s1","type":"done","data":{}}}]})");
  brannox_ai::agent::StartOptions options;
  options.program = fake.program();
  options.env = brannox_ai::testing::this_environment();
  auto client = brannox_ai::agent::AgentClient::start(brannox_ai::testing::launcher(), options);
  ASSERT_TRUE(client);

  ExampleTurn turn(false);
  brannox_ai::agent::SessionHandlers handlers;
  for (auto& tool : chat_tools(turn.context)) handlers.tools.emplace(tool.name, tool.handler);
  client->set_handlers("s1", handlers);
  auto events = client->subscribe("s1");
  ASSERT_TRUE(client->call("session.create", Value(kv_json::Object{})));
  auto item = events->next(std::chrono::steady_clock::now() + 120s);
  ASSERT_EQ(item.kind, brannox_ai::agent::SubscriptionItem::Kind::Event);
  client->drop_handlers("s1");
  client->stop(5s);

  std::vector<Value> answers;
  for (const auto& m : fake.received()) {
    const auto* result = m.find("result");
    if (result == nullptr || !result->is_object()) continue;
    const Value* text = result->find("textResultForLlm");
    if (text == nullptr) continue;
    auto answer = kv_json::parse_json_value(text->string());
    ASSERT_TRUE(answer && answer->is_object());
    answers.push_back(std::move(*answer));
  }
  ASSERT_EQ(answers.size(), 2u);
  const Value& placed = answers[0];
  ASSERT_EQ(*placed.find("ok"), Value(true)) << copilot_place_parts_compact(placed);
  EXPECT_EQ(*placed.find("build"), Value(1));
  EXPECT_EQ(*placed.find("next"), Value(PLACED_NEXT));
  EXPECT_NE(placed.find("board"), nullptr);
  // The members in the answer's order; those present only sometimes keep theirs.
  const std::vector<std::string> order = {
      "ok",     "build",  "buildsLeftThisTurn", "summary",     "moved",    "constraints",
      "fit",    "metrics", "report",            "next",        "unplaced", "notes",
      "board",  "pinsPlanned", "rerouted",      "pinAssignments"};
  std::vector<std::string> keys = keys_of(placed);
  ASSERT_GE(keys.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 10),
            std::vector<std::string>(order.begin(), order.begin() + 10));
  std::size_t at = 0;
  for (const std::string& key : keys) {
    auto found = std::find(order.begin() + static_cast<std::ptrdiff_t>(at), order.end(), key);
    ASSERT_NE(found, order.end()) << key << " out of order in " << copilot_place_parts_compact(placed);
    at = static_cast<std::size_t>(found - order.begin());
  }

  const Value& routed = answers[1];
  ASSERT_EQ(*routed.find("ok"), Value(true)) << copilot_place_parts_compact(routed);
  EXPECT_EQ(*routed.find("buildsLeftThisTurn"), Value(38));
  EXPECT_EQ(turn.builds, (std::vector<std::uint64_t>{1, 2}));

  // The lines: each build's announcement, then its engine's progress.
  const std::vector<std::string> lines = turn.sent();
  const std::vector<std::string_view> expected = {"build Build 1: placing the parts",
                                                  "status Placing: ",
                                                  "build Build 2: routing the board",
                                                  "status Routing: "};
  std::size_t next = 0;
  for (const std::string& line : lines) {
    if (next < expected.size() && line.starts_with(expected[next])) ++next;
  }
  EXPECT_EQ(next, expected.size()) << ::testing::PrintToString(lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), expected.front());
}
#endif

// ---- the Wi-Fi sensor sample: an I2C bus on muxed pins, a board sized by parameters ----

kv_model::Design sensor_sample(bool with_pin_map) {
  auto index = samples::sample_index("esp32-wifi-sensor");
  EXPECT_TRUE(index);
  auto design = samples::read_sample_design(samples::sample_table()[index ? *index : 0]);
  EXPECT_TRUE(design);
  if (!design) return {};
  if (!with_pin_map) design->pinmux.clear();
  return std::move(*design);
}

Value copilot_place_parts_written(const kv_model::Design& design) {
  auto value = kv_model::write_design(design);
  EXPECT_TRUE(value);
  return value ? std::move(*value) : Value();
}

// With its pin map taken out, the bus's pins are chosen again from the placement and
// kept in the design's pin map, unless the call turns pin planning off.
TEST(CopilotPlaceParts, MuxedPinsFollowThePlacement) {
  struct Row {
    const char* arguments;
    bool planned;
  };
  const Row rows[] = {
      {R"({})", true},
      {R"({"planPins":true})", true},
      {R"({"planPins":false})", false},
  };
  for (const Row& row : rows) {
    ExampleTurn turn(sensor_sample(false));
    ASSERT_FALSE(turn.context->start_build.circuit->pin_assignments.empty());
    Value answer = turn.call(ToolKind::place_parts, row.arguments);
    ASSERT_EQ(*answer.find("ok"), Value(true)) << row.arguments << ": " << copilot_place_parts_compact(answer);
    const Value* planned = answer.find("pinsPlanned");
    ASSERT_EQ(planned != nullptr, row.planned) << row.arguments;
    const Value design = copilot_place_parts_written(turn.context->state.design);
    const Value* pinmux = design.find("pinmux");
    if (!row.planned) {
      EXPECT_TRUE(pinmux == nullptr || pinmux->object().empty()) << copilot_place_parts_compact(*pinmux);
      continue;
    }
    EXPECT_EQ(copilot_place_parts_compact(*planned->find("interfaces")), R"(["esp.i2c0"])");
    ASSERT_NE(pinmux, nullptr);
    const Value* bus = pinmux->find("esp.i2c0");
    ASSERT_NE(bus, nullptr) << copilot_place_parts_compact(*pinmux);
    EXPECT_EQ(keys_of(*bus), (std::vector<std::string>{"SCL", "SDA"})) << copilot_place_parts_compact(*bus);
    // Each pin the answer says moved is the one the design now keeps.
    for (const Value& moved : planned->find("moved")->array()) {
      EXPECT_EQ(keys_of(moved), (std::vector<std::string>{"interface", "signal", "from", "to"}));
      EXPECT_NE(*moved.find("from"), *moved.find("to"));
      EXPECT_EQ(*bus->find(moved.find("signal")->string()), *moved.find("to")) << copilot_place_parts_compact(moved);
    }
    // The circuit of the committed build takes the kept pins.
    ASSERT_TRUE(turn.context->state.circuit);
    for (const auto& assignment : turn.context->state.circuit->pin_assignments) {
      if (assignment.interface != "esp.i2c0") continue;
      EXPECT_EQ(assignment.source, kv_circuit::AssignmentSource::pinmux);
      EXPECT_EQ(*bus->find(assignment.signal), Value(assignment.pin));
    }
  }
}

// A fitted board whose size names parameters keeps the names; the parameters take the
// fitted size.
TEST(CopilotPlaceParts, AFittedBoardSizedByParametersKeepsThem) {
  ExampleTurn turn(sensor_sample(true));
  Value answer = turn.call(ToolKind::place_parts, R"({"fitBoard":true})");
  ASSERT_EQ(*answer.find("ok"), Value(true)) << copilot_place_parts_compact(answer);
  const Value* board = answer.find("board");
  ASSERT_NE(board, nullptr);
  const auto& size = board->find("outline")->find("size")->array();
  ASSERT_EQ(size.size(), 2u);
  EXPECT_EQ(answer.find("pinsPlanned"), nullptr) << "the pin map fixes the bus";

  const Value design = copilot_place_parts_written(turn.context->state.design);
  EXPECT_EQ(copilot_place_parts_compact(*design.find("board")->find("outline")->find("size")), R"(["w","h"])");
  std::map<std::string, double> values;
  for (const Value& parameter : design.find("parameters")->array()) {
    values[parameter.find("id")->string()] = parameter.find("value")->number_as_f64();
  }
  EXPECT_NEAR(values["w"], size[0].number_as_f64(), 1e-9);
  EXPECT_NEAR(values["h"], size[1].number_as_f64(), 1e-9);
}

// What the placer and the pin planning answer when they fail, through the tool: each a
// failed build with the run's sentence. The stand-ins run on the workers the real ones
// use, so a throw there is the worker's panic.
std::expected<kv_place::PlacementOutcome, kv_place::PlaceError> placer_panics() {
  throw std::runtime_error("placer broke");
}
std::expected<kv_place::PlacementOutcome, kv_place::PlaceError> placer_fails() {
  return std::unexpected(kv_place::PlaceError{kv_place::PlaceError::Kind::Failed, "no room left"});
}
std::expected<kv_place::PlacementOutcome, kv_place::PlaceError> placer_stopped() {
  return std::unexpected(kv_place::PlaceError{kv_place::PlaceError::Kind::Cancelled, ""});
}
std::expected<kv_circuit::Circuit, std::string> pin_planning_panics() {
  throw std::runtime_error("planner broke");
}

struct StandIns {
  StandIns(layout::PlacerStandIn placer, layout::PinPlanStandIn planning) {
    layout::set_placer_for_tests(placer);
    layout::set_pin_planning_for_tests(planning);
  }
  ~StandIns() {
    layout::set_placer_for_tests(nullptr);
    layout::set_pin_planning_for_tests(nullptr);
  }
};

TEST(CopilotPlaceParts, PlacerAndPinPlanningFailuresAreFailedBuilds) {
  struct Row {
    const char* name;
    layout::PlacerStandIn placer;
    layout::PinPlanStandIn planning;
    std::string_view starts;
    std::string_view ends;
  };
  const Row rows[] = {
      {"placer panicked", placer_panics, nullptr, "Placement stopped unexpectedly (",
       "placer broke\")."},
      {"placer failed", placer_fails, nullptr, "Korvane couldn't place the parts: no room left",
       "no room left"},
      {"placer stopped", placer_stopped, nullptr, "Placement cancelled.", "Placement cancelled."},
      {"pin planning panicked", nullptr, pin_planning_panics, "Pin planning stopped unexpectedly (",
       "planner broke\")."},
  };
  for (const Row& row : rows) {
    ExampleTurn turn(sensor_sample(false));
    const StandIns stand_ins(row.placer, row.planning);
    Value answer = turn.call(ToolKind::place_parts, R"({})");
    EXPECT_EQ(*answer.find("ok"), Value(false)) << row.name;
    const std::string error = answer.find("error")->string();
    EXPECT_TRUE(error.starts_with(row.starts) && error.ends_with(row.ends))
        << row.name << ": " << error;
    EXPECT_EQ(*answer.find("buildsLeftThisTurn"), Value(39)) << row.name;
    EXPECT_TRUE(turn.builds.empty()) << row.name;
    EXPECT_EQ(turn.context->state.design, turn.context->start_build.design) << row.name;
  }
}

}  // namespace
}  // namespace korvane

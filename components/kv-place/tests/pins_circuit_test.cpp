// The circuit build asks the planner over a placed board: the pins it chose come back as
// the circuit's pin assignments from the planner.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/design.hpp"
#include "kv-model/patch.hpp"
#include "kv-place/lib.hpp"
#include "kv-place/pins.hpp"
#include "kv-place/tests/place_fixture.hpp"

namespace kv_place {
namespace {

// Records every request and the planner's answer.
class Recording final : public kv_circuit::PinPlanner {
 public:
  explicit Recording(const PlacedPinPlanner& inner) : inner_(inner) {}
  std::optional<std::vector<std::size_t>> plan(const kv_circuit::PinPlanRequest& request) const override {
    auto answer = inner_.plan(request);
    asked.push_back({request, answer});
    return answer;
  }
  mutable std::vector<std::pair<kv_circuit::PinPlanRequest, std::optional<std::vector<std::size_t>>>> asked;

 private:
  const PlacedPinPlanner& inner_;
};

// esp32-wifi-sensor without its pin map: the I2C bus is left to the build.
kv_board::DesignBundle open_bus_design() {
  std::string text = testing::with_board(
      testing::read_text(testing::components_dir() / "kv-circuit" / "tests" / "data" / "samples" /
                         "esp32-wifi-sensor.json"),
      80, 60);
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value && value->is_object());
  if (!value || !value->is_object()) return {};
  EXPECT_TRUE(value->object().shift_remove("pinmux"));
  auto design = kv_model::parse_design(*value);
  EXPECT_TRUE(design);
  if (!design) return {};
  return kv_board::build_design_bundle(std::move(*design), testing::builtin_library(), testing::test_profiles(),
                                       kv_board::EmptyDrawings{});
}

TEST(PinsCircuit, TheCircuitBuildTakesThePlannersPins) {
  const kv_board::DesignBundle open = open_bus_design();
  ASSERT_TRUE(open.board && open.circuit);
  std::size_t planned = 0;
  {
    const kv_board::DesignBundle& b = open;
    PlaceRequest r;
    r.board = b.board.get();
    r.circuit = b.circuit.get();
    r.layout = &b.design.layout;
    r.options.starts = 1;
    r.options.effort = 0.2;
    auto out = place_parts_run(r, [] { return std::optional<std::size_t>(1); });
    ASSERT_TRUE(out) << out.error().message;
    auto changes = kv_model::parse_changes(out->changes);
    ASSERT_TRUE(changes);
    auto design = kv_model::apply_changes(b.design, std::move(*changes));
    ASSERT_TRUE(design);
    const kv_board::DesignBundle placed = kv_board::build_design_bundle(
        *design, testing::builtin_library(), testing::test_profiles(), kv_board::EmptyDrawings{});
    ASSERT_TRUE(placed.board);
    const PlacedPinPlanner planner(plan_pins(*placed.board, {}));
    // The same positions from the unplaced board and the rows.
    const PinPositions from_rows = plan_pins(*b.board, out->rows);
    ASSERT_EQ(from_rows.size(), planner.positions().size());
    for (const auto& [key, at] : from_rows) {
      const Pt built = planner.positions().at(key);
      EXPECT_NEAR(at.x, built.x, 1e-5) << key.first << "." << key.second;
      EXPECT_NEAR(at.y, built.y, 1e-5) << key.first << "." << key.second;
    }
    const Recording recording(planner);
    const kv_circuit::Circuit circuit = kv_circuit::build_circuit(*design, *testing::builtin_library(), &recording);
    ASSERT_FALSE(recording.asked.empty());
    for (const auto& [request, answer] : recording.asked) {
      EXPECT_EQ(request.interface, "esp.i2c0");
      if (!answer) continue;
      ++planned;
      ASSERT_EQ(answer->size(), request.signals.size());
      for (std::size_t i = 0; i < answer->size(); ++i) {
        const std::string& pin = request.signals[i].candidates[(*answer)[i]].number;
        const auto found = std::ranges::find_if(circuit.pin_assignments, [&](const kv_circuit::PinAssignment& a) {
          return a.interface == request.interface && a.signal == request.signals[i].signal;
        });
        ASSERT_NE(found, circuit.pin_assignments.end()) << request.signals[i].signal;
        EXPECT_EQ(found->source, kv_circuit::AssignmentSource::planner);
        EXPECT_EQ(found->number, pin);
      }
    }
  }
  EXPECT_GT(planned, 0u);
}

}  // namespace
}  // namespace kv_place

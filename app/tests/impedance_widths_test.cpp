#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "boardsetup/impedance_widths.hpp"
#include "boardsetup/setup.hpp"
#include "kv-board/impedance.hpp"
#include "kv-board/tests/atlc_oracle.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/sink.hpp"

namespace korvane::boardsetup {
namespace {

namespace kb = kv_board;

const CopperLayerRef FOUR_LAYERS[] = {{"F.Cu", true, kb::F_CU},
                                      {"In1.Cu", false, kb::IN1_CU},
                                      {"In2.Cu", false, kb::IN2_CU},
                                      {"B.Cu", true, kb::B_CU}};

std::optional<SetupStack> four_layer_stack() {
  const kv_fabs::Options options{1.6, 1, 0.5, "green", "white", "hasl-lead-free", false};
  return setup_impedance_stack(nullptr, 4, options, *kv_fabs::find_process("oshpark/4-layer"));
}

bool thousandths(double w) {
  return std::abs(w * 1000 - std::round(w * 1000)) < 1e-6;
}

TEST(ImpedanceWidths, FourLayers) {
  const auto stack = four_layer_stack();
  ASSERT_TRUE(stack);
  const auto rows = impedance_widths(FOUR_LAYERS, stack->stack);
  ASSERT_EQ(rows.size(), 4u);
  for (const ImpedanceWidthRow& row : rows) {
    ASSERT_TRUE(row.single50) << row.layer;
    EXPECT_TRUE(thousandths(*row.single50)) << row.layer;
    EXPECT_EQ(row.pair90.has_value(), row.outer) << row.layer;
    EXPECT_EQ(row.pair100.has_value(), row.outer) << row.layer;
  }
  EXPECT_EQ(rows[1].layer, "In1.Cu");
  EXPECT_FALSE(rows[1].outer);
  EXPECT_FALSE(rows[2].outer);
  // A wider pair track gives a lower impedance.
  EXPECT_GT(*rows[0].pair90, *rows[0].pair100);
  EXPECT_TRUE(kv_json::to_compact(impedance_width_value(rows[2]))
                  .ends_with(R"("pair90":null,"pair100":null})"));

  // The solver can't size a track on a stack without that layer.
  const kb::ImpedanceStackup empty;
  const auto none = impedance_widths(FOUR_LAYERS, empty);
  EXPECT_EQ(kv_json::to_compact(impedance_width_value(none[0])),
            R"({"layer":"F.Cu","outer":true,"single50":null,"pair90":null,"pair100":null})");
}

TEST(ImpedanceWidths, OuterWidthAgainstAtlc) {
  if (!kb::atlc_oracle::atlc_installed()) GTEST_SKIP() << "atlc not installed";
  const auto stack = four_layer_stack();
  ASSERT_TRUE(stack);
  const double w = *impedance_widths(std::span(FOUR_LAYERS, 1), stack->stack)[0].single50;
  const kb::TraceLayer* outer = nullptr;
  for (const kb::TraceLayer& l : stack->stack.layers)
    if (l.layer == kb::F_CU) outer = &l;
  ASSERT_TRUE(outer);
  const auto dir =
      std::filesystem::temp_directory_path() / ("kv_widths_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const kb::FieldModel m =
      kb::impedance_field_model(stack->stack, *outer, {w, {}, {}}, kb::FieldMode::Single);
  const double theirs = kb::atlc_oracle::atlc_impedance(m, 0.01, std::min(2.5, m.width), 2.5, dir);
  std::filesystem::remove_all(dir);
  ASSERT_GT(theirs, 0);
  // Within the solver's agreement with atlc, plus the width's rounding.
  EXPECT_NEAR(theirs, 50, 0.04 * 50) << "width " << w;
  std::printf("50 ohm outer width %.3f mm: atlc %.2f ohms\n", w, theirs);
}

}  // namespace
}  // namespace korvane::boardsetup

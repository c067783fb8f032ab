// The model over real circuits: the sample designs and core boards built through the
// design bundle, with one design constraint of every kind.
#include <gtest/gtest.h>

#include <algorithm>

#include "kv-place/model.hpp"
#include "kv-place/tests/model_invariants.hpp"
#include "kv-place/tests/place_fixture.hpp"

namespace kv_place {
namespace {

using testing::place_fixture;

struct Named {
  const char* folder;
  const char* name;
};

const Named FIXTURES[] = {
    {"samples", "rp2040-dev-board"},
    {"samples", "usb-c-li-ion-charger"},
    {"samples", "can-node"},
    {"samples", "esp32-wifi-sensor"},
    {"samples", "robot-car-motor-driver"},
    {"samples", "usb-c-night-light"},
    {"cores", "atmega32u4-core"},
    {"cores", "attiny85-core"},
    {"cores", "ble-beacon-nrf52832"},
    {"cores", "ch32v003-core"},
    {"cores", "esp32c3-core"},
    {"cores", "rp2040-core"},
    {"cores", "rp2350-core"},
    {"cores", "stm32f103-core"},
    {"cores", "stm32g4-core"},
};

class Circuits : public ::testing::TestWithParam<Named> {};

TEST_P(Circuits, GoldenModelAndInvariants) {
  const auto& f = place_fixture(GetParam().folder, GetParam().name);
  ASSERT_TRUE(f.bundle.board && f.bundle.circuit);
  auto m = build_place_model(*f.bundle.board, *f.bundle.circuit, f.constraints, {}, {},
                             std::nullopt, PlaceMode::Fresh);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(testing::model_breach(*m), std::nullopt);
  ASSERT_EQ(m->design_constraints.size(), f.constraints.size());
  // The test profile's table: chip-0402, qfn, bga, "other" and "none".
  EXPECT_EQ(m->spacing.size(), 5u);
  EXPECT_EQ(m->edge_clearance, 3.0);  // the assembly service's
  const auto problem = [&](std::size_t i) { return m->design_constraints[i].problem.value_or(""); };
  EXPECT_EQ(problem(1), "it names `gone/r9`, which isn't on the board");
  EXPECT_EQ(problem(7).ends_with(" is already held to an edge by another constraint"),
            !m->design_constraints[7].parts.empty());
  const bool held = std::ranges::any_of(
      m->parts, [](const PlacePart& p) { return p.edge_rule && p.edge_rule->source == 0u; });
  EXPECT_TRUE(held);
  EXPECT_EQ(problem(0), "it names `no_such_part`, which isn't on the board");
  testing::expect_golden(std::string(GetParam().folder) + "-" + GetParam().name,
                         testing::model_text(*m));
}

TEST_P(Circuits, QuarterTurnsGiveEveryVariantBack) {
  const auto& f = place_fixture(GetParam().folder, GetParam().name);
  ASSERT_TRUE(f.bundle.board && f.bundle.circuit);
  PlaceOptions options;
  options.allow_bottom = true;
  auto m = build_place_model(*f.bundle.board, *f.bundle.circuit, {}, {}, options, std::nullopt,
                             PlaceMode::Fresh);
  ASSERT_TRUE(m);
  for (PlacePart& p : m->parts) {
    for (const PartVariant& v : p.variants) {
      PartVariant w = v;
      for (int k = 0; k < 4; ++k) w = orient_variant(w, p.facing, 90, false);
      w.edge_code = v.edge_code, w.edge_reach = v.edge_reach, w.rotation = v.rotation,
      w.side = v.side;
      EXPECT_EQ(w, v) << p.name << " " << v.rotation;
    }
    // Asking again answers the same variants.
    const std::size_t count = p.variants.size();
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(p.variant_for(p.variants[i].rotation, p.variants[i].side == 1), i);
    EXPECT_EQ(p.variants.size(), count);
  }
}

TEST_P(Circuits, ScalingTheRoomKeepsVariantsInStep) {
  const auto& f = place_fixture(GetParam().folder, GetParam().name);
  ASSERT_TRUE(f.bundle.board && f.bundle.circuit);
  auto m = build_place_model(*f.bundle.board, *f.bundle.circuit, {}, {}, {}, std::nullopt,
                             PlaceMode::Fresh);
  ASSERT_TRUE(m);
  PlaceModel scaled = *m;
  scaled.scale_room(0.5);
  for (std::size_t i = 0; i < m->parts.size(); ++i) {
    const PlacePart& a = m->parts[i];
    const PlacePart& b = scaled.parts[i];
    EXPECT_DOUBLE_EQ(b.clearance, a.clearance > 0 ? a.clearance / 2 : a.clearance);
    for (std::size_t v = 0; v < b.variants.size(); ++v)
      EXPECT_EQ(b.variants[v],
                orient_variant(b.base, b.facing, a.variants[v].rotation, a.variants[v].side == 1));
  }
  EXPECT_EQ(testing::model_breach(scaled), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Circuits, ::testing::ValuesIn(FIXTURES), [](const auto& info) {
  std::string n = std::string(info.param.folder) + "_" + info.param.name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});

}  // namespace
}  // namespace kv_place

#include "kv-place/tests/design_generator.hpp"

namespace kv_place {
namespace {

TEST(GeneratedDesigns, BuildAtTheAskedSizeAndDensity) {
  for (auto [seed, parts] : {std::pair<std::uint64_t, std::size_t>{1, 20}, {2, 80}, {3, 200}}) {
    const kv_board::DesignBundle b = testing::generated_bundle(seed, parts);
    ASSERT_TRUE(b.circuit) << b.circuit_failure.value_or("");
    ASSERT_TRUE(b.board) << b.board_failure.value_or("");
    const std::size_t n = b.board->parts.size();
    EXPECT_GE(n, parts) << seed;
    EXPECT_LE(n, parts + 12) << seed;
    auto m = build_place_model(*b.board, *b.circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(testing::model_breach(*m), std::nullopt);
    EXPECT_EQ(m->parts.size(), n);
    double area = 0;
    for (const PlacePart& p : m->parts)
      area += p.base.courtyard.width() * p.base.courtyard.height();
    const double density = area / m->board_area;
    EXPECT_GT(density, 0.3) << seed;
    EXPECT_LT(density, 0.42) << seed;
    // The same seed gives the same design.
    EXPECT_EQ(testing::generated_design_text(seed, parts, 50, 40),
              testing::generated_design_text(seed, parts, 50, 40));
  }
}

}  // namespace
}  // namespace kv_place

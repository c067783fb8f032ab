// A house profile of kv-fab's own, read through the profile loader like the
// built-in ones: family offsets with a longest prefix and a from-below bottom
// rule, a do-not-populate text, 200 designators a row, positions in mil with
// their suffix, and an upload form that maps the order's words to the form's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kv-fab/assembly.hpp"
#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/guide.hpp"
#include "kv-fab/tests/csv_rows.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/process.hpp"

namespace kv_fab {
namespace {

using kv_fabs::Side;
using testing::PlanBoard;
using testing::csv_rows;
using testing::Rows;


std::string house_text() {
  std::ifstream in(std::filesystem::path(KV_TEST_DATA_DIR) / "house.json", std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

const kv_fabs::Profile& house_profile_house() {
  static const kv_fabs::Profile profile = [] {
    const std::string text = house_text();
    const kv_fabs::ProfileFile files[] = {{"house.json", text}};
    auto loaded = kv_fabs::load_profiles(files);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error());
    return loaded && loaded->size() == 1 ? (*loaded)[0] : kv_fabs::Profile{};
  }();
  return profile;
}

std::size_t house_profile_chip(PlanBoard& b, std::string path, std::string designator, std::string footprint,
                 std::array<double, 2> at, double rotation = 0, bool bottom = false) {
  const auto p = b.part(std::move(path), std::move(designator), std::move(footprint), at,
                        rotation, bottom);
  b.pad(p, "1", {-0.5, 0}, {0.6, 0.5});
  b.pad(p, "2", {0.5, 0}, {0.6, 0.5});
  return p;
}

const AssemblyForm HOUSE_PROFILE_BOTH{{Side::Top, Side::Bottom}, std::nullopt};

TEST(HouseProfile, LoadsWithItsAssemblyRules) {
  const kv_fabs::Profile& p = house_profile_house();
  ASSERT_EQ(p.id, "test-house");
  ASSERT_TRUE(p.assembly);
  EXPECT_EQ(p.assembly->bom.max_designators_per_line, 200u);
  EXPECT_EQ(p.assembly->bom.dnp, "DNP");
  EXPECT_EQ(p.assembly->cpl.units, kv_fabs::CplUnits::Mil);
  EXPECT_FALSE(p.assembly->rotation.offsets_verified);
  ASSERT_TRUE(p.upload_form);
}

// The loader refuses a profile the writers couldn't follow, with its sentence.
TEST(HouseProfile, ADoNotPopulateTextWithoutAMountColumnIsRefused) {
  std::string text = house_text();
  const std::string mount = R"(,
        {
          "header": "Mount",
          "field": "mount"
        })";
  const auto at = text.find(mount);
  ASSERT_NE(at, std::string::npos);
  text.erase(at, mount.size());
  const kv_fabs::ProfileFile files[] = {{"house.json", text}};
  const auto loaded = kv_fabs::load_profiles(files);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().starts_with("library/fabs/house.json is invalid: ")) << loaded.error();
  EXPECT_NE(loaded.error().find("Do-not-populate lines need a `mount` column to say so."),
            std::string::npos)
      << loaded.error();
}

TEST(HouseProfile, FamilyOffsetsAndTheBottomRule) {
  PlanBoard b;
  house_profile_chip(b, "u1", "U1", "SOP-4_3.8x4.1mm_P2.54mm", {5, 5});
  house_profile_chip(b, "u2", "U2", "SOP-8_3.9x4.9mm", {10, 5}, 90);
  house_profile_chip(b, "u3", "U3", "SOT-23", {15, 5});
  house_profile_chip(b, "u4", "U4", "SOT-23", {20, 5}, 90, true);
  house_profile_chip(b, "u5", "U5", "Housing_X", {25, 5}, 30);
  const auto plan = plan_assembly(b.input(), HOUSE_PROFILE_BOTH, 1, house_profile_house(), {0, 0}, true);
  ASSERT_EQ(plan.rows.size(), 5u);
  const struct {
    std::string_view designator;
    std::optional<std::string_view> prefix;
    double rotation;
    std::uint8_t bottom;
  } cases[] = {
      {"U1", "SOP-4_", 0, 2},  // the longer prefix wins over "SOP-"
      {"U2", "SOP-", 0, 2},    // 90 + 270
      {"U3", "SOT-23", 180, 2},
      {"U4", "SOT-23", 270, 1},  // 90 seen from below, + 180
      {"U5", std::nullopt, 30, 2},
  };
  for (const auto& c : cases) {
    const auto row = std::find_if(plan.rows.begin(), plan.rows.end(),
                                  [&](const PlacementRow& r) { return r.designator == c.designator; });
    ASSERT_NE(row, plan.rows.end()) << c.designator;
    ASSERT_EQ(row->correction.family.has_value(), c.prefix.has_value()) << c.designator;
    if (c.prefix) {
      EXPECT_EQ(row->correction.family->prefix, *c.prefix) << c.designator;
      EXPECT_FALSE(row->correction.family->verified) << c.designator;
    }
    EXPECT_EQ(row->correction.bottom, c.bottom) << c.designator;
    EXPECT_NEAR(row->rotation, c.rotation, 1e-9) << c.designator;
  }
}

TEST(HouseProfile, TwoHundredDesignatorsARowAndMarkedDnpLines) {
  PlanBoard b;
  for (int i = 1; i <= 201; ++i)
    house_profile_chip(b, "r" + std::to_string(i), "R" + std::to_string(i), "R_0402",
         {1 + (i % 40) * 1.2, 1 + (i / 40) * 2.0});
  const auto dnp = house_profile_chip(b, "c1", "C1", "C_0603", {45, 35});
  b.board.parts[dnp].do_not_place = true;
  const auto plan = plan_assembly(b.input(), HOUSE_PROFILE_BOTH, 1, house_profile_house(), {0, 0}, true);
  ASSERT_EQ(plan.bom.size(), 1u);
  ASSERT_EQ(plan.dnp.size(), 1u);
  const auto rows = csv_rows(write_bom_csv(plan.bom, plan.dnp, house_profile_house().assembly->bom));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Item", "Designator", "Qty", "Value", "Mount"}));
  std::vector<std::string> first(plan.bom[0].designators.begin(),
                                 plan.bom[0].designators.begin() + 200);
  std::string joined;
  for (const auto& d : first) joined += (joined.empty() ? "" : ",") + d;
  EXPECT_EQ(rows[1][1], joined);
  EXPECT_EQ(rows[1][2], "200");
  EXPECT_EQ(rows[2][1], plan.bom[0].designators[200]);
  EXPECT_EQ(rows[2][2], "1");
  EXPECT_EQ(rows[1][4], "SMD");
  EXPECT_EQ(rows[3][1], "C1");
  EXPECT_EQ(rows[3][2], "1");
  EXPECT_EQ(rows[3][4], "DNP");
}

TEST(HouseProfile, PlacementInMilWithTheSuffix) {
  PlanBoard b;
  house_profile_chip(b, "u1", "U1", "SOT-23", {25.4, 12.7});
  // Placed at 180 - 45 seen from the top: the house reads it from below as 45.
  house_profile_chip(b, "u2", "U2", "Housing_X", {2.54, 1.27}, 45, true);
  const auto plan = plan_assembly(b.input(), HOUSE_PROFILE_BOTH, 1, house_profile_house(), {0, 0}, true);
  const auto rows = csv_rows(write_cpl_csv(plan.rows, house_profile_house().assembly->cpl));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Designator", "X", "Y", "Side", "Rotation"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"U1", "1000.00mil", "500.00mil", "T", "180"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"U2", "100.00mil", "50.00mil", "B", "45"}));
}

TEST(HouseProfile, TheUploadFormMapsTheOrdersWords) {
  const kv_fabs::Profile& p = house_profile_house();
  ASSERT_FALSE(p.processes.empty());
  PlanBoard b;
  house_profile_chip(b, "r1", "R1", "R_0402", {5, 5});
  OrderForm order;
  order.process = p.processes[0].id;
  order.quantity = 5;
  const auto guide = order_form_guide(b.input(), order, {&p, &p.processes[0]});
  ASSERT_TRUE(guide);
  std::vector<std::pair<std::string, std::string>> steps;
  for (const auto& s : guide->steps) steps.emplace_back(s.label, s.value);
  EXPECT_EQ(steps, (std::vector<std::pair<std::string, std::string>>{
                       {"Layers", "2"}, {"PCB Qty", "5"}, {"Delivery Format", "Single PCB"}}));
}

}  // namespace
}  // namespace kv_fab

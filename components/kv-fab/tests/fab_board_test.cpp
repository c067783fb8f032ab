// A board built from a design and a circuit bundle: its test netlist passes the
// column checker and reads back to the netlist's points, and its bill of
// materials and placement files in the built-in houses' columns read back to
// the plan's lines and rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kv-board/tests/board_builder.hpp"
#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/netlist.hpp"
#include "kv-fab/tests/csv_rows.hpp"
#include "kv-fab/text.hpp"
#include "kv-fabs/assembly_files.hpp"

namespace kv_fab {
namespace {

using kv_board::BundlePart;
using kv_board::testing::BoardBuilder;
using kv_library::Layer;
using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;
using testing::csv_rows;
using testing::Rows;

BundlePart part(std::string path, std::string designator, std::string value,
                kv_library::Footprint fp) {
  BundlePart p;
  p.path = std::move(path);
  p.designator = std::move(designator);
  p.value = std::move(value);
  p.footprint = std::move(fp);
  return p;
}

kv_library::Footprint chip_0402() {
  kv_library::Footprint fp;
  fp.name = "R_0402_1005Metric";
  fp.pads = {Pad::smd_roundrect("1", {-0.5, 0}, {0.6, 0.5}),
             Pad::smd_roundrect("2", {0.5, 0}, {0.6, 0.5})};
  return fp;
}

kv_library::Footprint soic8() {
  kv_library::Footprint fp;
  fp.name = "SOIC-8_3.9x4.9mm_P1.27mm";
  for (int i = 0; i < 4; ++i)
    fp.pads.push_back(Pad::smd(std::to_string(i + 1), PadShape::rect, {-2.7, 1.905 - 1.27 * i},
                               {1.5, 0.6}));
  for (int i = 0; i < 4; ++i)
    fp.pads.push_back(Pad::smd(std::to_string(i + 5), PadShape::rect, {2.7, -1.905 + 1.27 * i},
                               {1.5, 0.6}));
  return fp;
}

// Two pins, a shield pin whose number the file can't hold, and a mounting hole
// with a copper ring round its non-plated hole.
kv_library::Footprint connector() {
  kv_library::Footprint fp;
  fp.name = "Conn_1x02_Shielded";
  for (int i = 0; i < 2; ++i) {
    Pad p = Pad::make(std::to_string(i + 1), PadType::tht, PadShape::circle, {2.54 * i, 0},
                      {1.7, 1.7}, {Layer::all_cu, Layer::all_mask});
    p.drill = kv_library::Drill{1.0, std::nullopt, std::nullopt};
    fp.pads.push_back(p);
  }
  Pad shield = Pad::make("SHIELD", PadType::tht, PadShape::oval, {1.27, 3}, {2, 1.5},
                         {Layer::all_cu, Layer::all_mask});
  shield.drill = kv_library::Drill{0.8, std::nullopt, std::nullopt};
  fp.pads.push_back(shield);
  Pad hole = Pad::make("", PadType::npth, PadShape::circle, {1.27, -3}, {3, 3},
                       {Layer::f_cu, Layer::f_mask});
  hole.drill = kv_library::Drill{1.5, std::nullopt, std::nullopt};
  fp.pads.push_back(hole);
  return fp;
}

struct Built {
  std::vector<BundlePart> parts = {part("r1", "R1", "10k", chip_0402()),
                                   part("u1", "LED1000", "Driver", soic8()),
                                   part("j1", "J1", "Header", connector()),
                                   part("c1", "C1", "100nF", chip_0402())};
  kv_board::BuiltBoard board = [&] {
    BoardBuilder b;
    for (const auto& p : parts) b.part(p);
    b.place("r1", 10, 10).place("u1", 20, 15, 90).place("j1", 35, 20);
    b.place("c1", 12, 30, 0, kv_model::Side::bottom);
    b.net("GND", {{"r1", "2"}, {"u1", "4"}, {"j1", "2"}, {"c1", "2"}});
    b.net("SIG", {{"r1", "1"}, {"u1", "1"}});
    b.net("SH", {{"j1", "SHIELD"}});
    auto built = b.build();
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return built ? std::move(*built) : kv_board::BuiltBoard{};
  }();
  kv_board::CircuitBundle bundle = [&] {
    kv_board::CircuitBundle out;
    out.parts = parts;
    return out;
  }();
  FabInput input() const { return {&board, nullptr, nullptr, nullptr, footprints_by_path(bundle)}; }
};

const Built& built() {
  static const Built b;
  return b;
}

TEST(FabBoard, TestNetlistChecksAndReadsBack) {
  const auto& b = built();
  ASSERT_FALSE(b.board.pads.empty());
  const auto copy = single_board_copy(b.board);
  const FabNetlist n = build_fab_netlist(b.board, nullptr, "fixture", std::vector{copy});
  EXPECT_EQ(n.aliases, (std::map<std::string, std::string>{{"LED1000", "Z00001"}}));
  EXPECT_EQ(n.pin_aliases, (std::map<std::string, std::string>{{"SHIELD", "P001"}}));
  ASSERT_EQ(n.nets.count("GND"), 1u);
  EXPECT_EQ(n.nets.at("GND").size(), 4u);  // nothing routed: every pad its own piece
  EXPECT_EQ(n.nets.at("SH"), (std::vector<NetGroup>{{{"J1-P001"}, 0}}));

  // The board gives a non-plated hole no copper: it is no test point.
  for (const auto& p : n.points) EXPECT_TRUE(p.designator != "J1" || !p.pin.empty());

  const auto text = write_test_netlist(n, "0.1.0");
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(testing::run_script(KV_TEST_DATA_DIR "/../../../kv-gerber/tests/data/ipc356_columns.py", *text), "");
  const auto file = kv_gerber::read_ipc356(*text);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_EQ(file->points.size(), n.points.size());
  std::size_t matched = 0;
  for (const auto& p : n.points)
    for (const auto& q : file->points)
      if (q.designator == p.designator && q.pin == p.pin && q.access == p.access &&
          std::llabs(q.x - p.x) <= 1'270 && std::llabs(q.y - p.y) <= 1'270 &&
          (p.net.empty() || q.net == p.net)) {
        ++matched;
        break;
      }
  EXPECT_EQ(matched, n.points.size());
}

// A one-layer board's pad holes are drilled non-plated, and the copper check cuts
// them out of the copper: the pads are probed on the copper round the hole.
TEST(FabBoard, OneLayerPadsProbedBesideTheirHoles) {
  BoardBuilder b;
  b.layers(1);
  b.part(part("j1", "J1", "Header", connector())).place("j1", 35, 20);
  b.net("A", {{"j1", "1"}});
  auto board = b.build();
  ASSERT_TRUE(board) << board.error();
  const FabNetlist n = build_fab_netlist(*board, nullptr, "one", std::vector{BoardCopy{}});
  std::size_t probed = 0;
  for (std::size_t i = 0; i < board->pads.size(); ++i) {
    const auto& pad = board->pads[i];
    if (!pad.hole || pad.layers.empty()) continue;
    for (const auto& p : n.points) {
      if (p.pin != pad.number || p.designator != "J1") continue;
      const double d = std::hypot(double(p.x - pad.position.x), double(p.y - pad.position.y));
      EXPECT_GT(d, double(pad.hole->diameter) / 2) << pad.number;
      const auto copper = pad.copper_polygons({1'000, false});
      ASSERT_TRUE(copper);
      EXPECT_TRUE(copper->contains({p.x, p.y})) << pad.number;
      ++probed;
    }
  }
  EXPECT_GE(probed, 2u);
}

TEST(FabBoard, HousesFilesReadBackToThePlan) {
  const auto& b = built();
  const auto box = b.board.area.bounds();
  ASSERT_TRUE(box);
  for (const char* house : {"jlcpcb", "pcbway", "generic"}) {
    const kv_fabs::Profile* profile = kv_fabs::find_profile(house);
    ASSERT_TRUE(profile && profile->assembly) << house;
    const AssemblyPlan plan =
        plan_assembly(b.input(), {{kv_fabs::Side::Top, kv_fabs::Side::Bottom}, std::nullopt}, 5,
                      *profile, {box->min_x, box->min_y}, true);
    ASSERT_EQ(plan.rows.size(), 4u) << house;
    EXPECT_EQ(plan.min_pitch, 1.27) << house;
    EXPECT_EQ(plan.smallest_chip, "0402") << house;

    const auto& cpl = profile->assembly->cpl;
    const Rows rows = csv_rows(write_cpl_csv(plan.rows, cpl));
    ASSERT_EQ(rows.size(), plan.rows.size() + 1) << house;
    ASSERT_EQ(rows[0].size(), cpl.columns.size());
    for (std::size_t c = 0; c < cpl.columns.size(); ++c) {
      EXPECT_EQ(rows[0][c], cpl.columns[c].header) << house;
      for (std::size_t r = 0; r < plan.rows.size(); ++r) {
        const PlacementRow& row = plan.rows[r];
        const std::string& cell = rows[r + 1][c];
        switch (cpl.columns[c].field) {
          case kv_fabs::CplField::Designator:
            EXPECT_EQ(cell, row.designator);
            break;
          case kv_fabs::CplField::X:
            EXPECT_EQ(cell, kv_fabs::coordinate_text(cpl, row.x));
            break;
          case kv_fabs::CplField::Y:
            EXPECT_EQ(cell, kv_fabs::coordinate_text(cpl, row.y));
            break;
          case kv_fabs::CplField::Rotation:
            EXPECT_EQ(cell, rotation_cell(row.rotation));
            break;
          default:
            break;
        }
      }
    }
    // The SOIC turned a quarter: its centre is its origin, measured from the corner.
    const auto u1 = std::find_if(plan.rows.begin(), plan.rows.end(),
                                 [](const PlacementRow& r) { return r.designator == "LED1000"; });
    ASSERT_NE(u1, plan.rows.end());
    EXPECT_NEAR(u1->x, 20 - double(box->min_x) / 1e6, 1e-9);
    EXPECT_NEAR(u1->pad_y, 15 - 2.7 - double(box->min_y) / 1e6, 1e-6);

    const auto& bom = profile->assembly->bom;
    const Rows lines = csv_rows(write_bom_csv(plan.bom, plan.dnp, bom));
    ASSERT_EQ(lines.size(), plan.bom.size() + 1) << house;
    for (std::size_t c = 0; c < bom.columns.size(); ++c) {
      EXPECT_EQ(lines[0][c], bom.columns[c].header);
      if (bom.columns[c].field != kv_fabs::BomField::Designators) continue;
      for (std::size_t l = 0; l < plan.bom.size(); ++l) {
        std::string joined;
        for (const auto& d : plan.bom[l].designators)
          joined += (joined.empty() ? "" : bom.designator_separator) + d;
        EXPECT_EQ(lines[l + 1][c], joined) << house;
      }
    }
  }
}

}  // namespace
}  // namespace kv_fab

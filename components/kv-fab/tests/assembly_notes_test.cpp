// The order's assembly with and without a panel, the design's assembly
// request, and the sentences about pegs, through-hole parts and parts past the
// board edge.
#include "kv-fab/assembly_notes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kv-fab/tests/plan_board.hpp"
#include "kv-fab/text.hpp"
#include "kv-fabs/process.hpp"

namespace kv_fab {
namespace {

using kv_fabs::Side;
using testing::MM;
using testing::PlanBoard;

const kv_fabs::Profile& jlcpcb() { return *kv_fabs::find_profile("jlcpcb"); }

OrderForm assembled(std::string service = "economic") {
  OrderForm order;
  order.process = "jlcpcb/2-layer";
  order.quantity = 5;
  order.assembly = AssemblyForm{{Side::Top}, std::move(service)};
  return order;
}

TEST(AssemblyNotes, Pegs) {
  EXPECT_EQ(pegs_note({}), std::nullopt);
  const std::vector<Pegged> one = {{"J1", 1}};
  EXPECT_EQ(pegs_note(one),
            "J1 is surface-mount with 1 through-hole peg, which the fab solders too: they're "
            "through-hole joints, in its through-hole fees.");
  const std::vector<Pegged> two = {{"R1", 2}, {"J3", 4}};
  EXPECT_EQ(pegs_note(two),
            "R1 and J3 are surface-mount with through-hole pegs (2 and 4), which the fab solders "
            "too: they're through-hole joints, in its through-hole fees.");
  EXPECT_EQ(peg_counts(two), (std::vector<std::string>{"2", "4"}));
  EXPECT_TRUE(peg_counts({}).empty());
}

TEST(AssemblyNotes, ThroughHole) {
  OrderForm left = assembled();
  left.leave_through_hole = true;
  EXPECT_EQ(through_hole_note(left, jlcpcb(), false),
            "the order leaves through-hole parts for you to solder, so they're out of the BOM "
            "and CPL");
  kv_fabs::Profile split = jlcpcb();
  split.assembly->services[0].through_hole = false;
  EXPECT_EQ(through_hole_note(assembled("economic"), split, true),
            "Economic PCBA doesn't solder through-hole parts, so it's left for you to solder; "
            "Standard PCBA does");
  split.assembly->services[1].through_hole = false;
  EXPECT_EQ(through_hole_note(assembled("economic"), split, false),
            "Economic PCBA doesn't solder through-hole parts, so they're left for you to solder");
  EXPECT_EQ(through_hole_note(assembled("nowhere"), split, true),
            "the order leaves through-hole parts for you to solder, so it's out of the BOM and "
            "CPL");
  EXPECT_EQ(through_hole_note(OrderForm{}, split, true),
            "the order leaves through-hole parts for you to solder, so it's out of the BOM and "
            "CPL");
}

TEST(AssemblyNotes, Overhang) {
  PlanBoard b;  // the board runs from (0, 0) to (50, 40) mm
  // A module whose castellated pads sit on the edge: not reported.
  const auto m = b.part("m1", "M1", "Module", {10, 0.5});
  b.pad(m, "1", {0, -0.5}, {1, 1});
  b.footprint(m).pads[0].property = kv_library::PadProperty::castellated;
  // A connector whose bounds poke 1 mm x 5 mm past the right edge.
  const auto j = b.part("j1", "J1", "Conn", {45, 20});
  b.pad(j, "1", {0, 0}, {1, 1});
  b.board.parts[j].bounds = {44 * MM, 18 * MM, 51 * MM, 23 * MM};
  // A pad without copper far outside: never counts.
  const auto h = b.part("h1", "H1", "Hole", {20, 20});
  b.pad(h, "", {40, 0}, {2, 2}).layers.clear();
  const auto plan = plan_assembly(b.input(), {{Side::Top}, {}}, 1, jlcpcb(), {0, 0}, true);
  EXPECT_EQ(overhang_note(b.input(), plan), "J1 overhangs the board edge by design.");

  // Without its footprint the castellated pad counts.
  PlanBoard c = b;
  c.by_path.erase("m1");
  EXPECT_EQ(overhang_note(c.input(), plan), "J1 and M1 overhang the board edge by design.");
  // The list keeps board order; the note sorts it.
  EXPECT_EQ(overhanging_part_labels(c.input(), plan), (std::vector<std::string>{"M1", "J1"}));
}

TEST(AssemblyNotes, OverhangAreaLimit) {
  kv_geom::Polygon board;
  board.outer.points = {{0, 0}, {10 * MM, 0}, {10 * MM, 10 * MM}, {0, 10 * MM}};
  const auto area = kv_geom::PolygonSet::from_polygon(board);
  const auto body = [](std::int64_t x1) {
    kv_geom::Polygon p;
    p.outer.points = {{5 * MM, 0}, {x1, 0}, {x1, MM / 10}, {5 * MM, MM / 10}};
    return std::optional(kv_geom::PolygonSet::from_polygon(p));
  };
  // 0.1 mm x 0.1 mm outside is exactly 0.01 mm²; a little more counts.
  EXPECT_FALSE(overhangs_board_edge({}, nullptr, body(10 * MM + MM / 10), area));
  EXPECT_TRUE(overhangs_board_edge({}, nullptr, body(10 * MM + MM / 10 + 1'000), area));
  EXPECT_FALSE(overhangs_board_edge({}, nullptr, std::nullopt, area));
}

TEST(AssemblyOrder, PanelSizes) {
  PlanBoard b;
  kv_geom::Polygon outline;
  outline.outer.points = {{0, 0}, {20 * MM, 0}, {20 * MM, 10 * MM}, {0, 10 * MM}};
  b.board.area = kv_geom::PolygonSet::from_polygon(outline);
  const auto r = b.part("r1", "R1", "R_0402", {5, 5});
  b.pad(r, "1", {-0.5, 0}, {0.6, 0.5});
  b.pad(r, "2", {0.5, 0}, {0.6, 0.5});
  OrderForm order = assembled();
  PanelSpec panel;
  panel.columns = 3;
  panel.rows = 2;
  panel.spacing = 2;
  panel.rails = {5, RailSides::TopBottom};
  panel.separation = MouseBites{};
  order.panel = panel;
  const auto bites = order_assembly(b.input(), order, jlcpcb());
  ASSERT_TRUE(bites);
  EXPECT_EQ(bites->order.board_size, (std::array<double, 2>{64, 36}));
  EXPECT_EQ(bites->board.board_size, (std::array<double, 2>{20, 10}));
  EXPECT_EQ(bites->order.smt_joints, 12u);
  ASSERT_EQ(bites->order.rows.size(), 6u);
  EXPECT_EQ(bites->order.rows[5].designator, "R1_6");
  EXPECT_EQ(bites->order.rows[5].x, bites->board.rows[0].x);  // copies at the board's place

  order.panel->separation = VScore{};
  order.panel->spacing = 0;
  EXPECT_EQ(order_assembly(b.input(), order, jlcpcb())->order.board_size,
            (std::array<double, 2>{60, 30}));
  order.panel->rails = {5, RailSides::All};
  order.panel->spacing = 2;
  EXPECT_EQ(panel_size(*order.panel, {20, 10}), (std::array<double, 2>{70, 30}));  // V-scores: no gap

  order.panel.reset();
  const auto single = order_assembly(b.input(), order, jlcpcb());
  ASSERT_TRUE(single);
  EXPECT_EQ(single->order, single->board);
  const auto facts = service_assembly_order(single->order, 5);
  EXPECT_EQ(facts.service, "economic");
  EXPECT_EQ(facts.smallest_package, "0402");
  EXPECT_EQ(facts.smt_joints, 2u);
  EXPECT_EQ(facts.boards, 5u);
  EXPECT_EQ(facts.unique_parts, (std::array<std::uint32_t, 3>{0, 0, 1}));

  order.assembly.reset();
  EXPECT_EQ(order_assembly(b.input(), order, jlcpcb()), std::nullopt);
  kv_fabs::Profile bare = jlcpcb();
  bare.assembly.reset();
  EXPECT_EQ(order_assembly(b.input(), assembled(), bare), std::nullopt);
}

TEST(AssemblyOrder, TheLeaveFlagOverridesTheService) {
  PlanBoard b;
  const auto j = b.part("j1", "J1", "Header", {5, 5});
  b.pad(j, "1", {0, 0}, {1.7, 1.7}, true);
  OrderForm order = assembled("standard");
  EXPECT_TRUE(order_assembly(b.input(), order, jlcpcb())->board.left_off.empty());
  order.leave_through_hole = true;
  EXPECT_EQ(order_assembly(b.input(), order, jlcpcb())->board.left_off,
            (std::vector<LeftOff>{{"J1", LeaveReason::ThroughHole}}));
}

TEST(AssemblyRequest, SidesAndFittedParts) {
  kv_model::Assembly settings;
  EXPECT_EQ(assembly_sides(jlcpcb(), &settings), (AssemblyForm{{Side::Top}, "economic"}));
  settings.side = kv_model::AssemblySide::both;
  EXPECT_EQ(assembly_sides(*kv_fabs::find_profile("generic"), &settings),
            (AssemblyForm{{Side::Top, Side::Bottom}, std::nullopt}));
  settings.side = kv_model::AssemblySide::bottom;
  EXPECT_EQ(assembly_sides(jlcpcb(), &settings).sides, (std::vector<Side>{Side::Bottom}));

  PlanBoard b;
  const auto j10 = b.part("j10", "J10", "Header", {5, 5}, 0, true);
  b.pad(j10, "1", {0, 0}, {1.7, 1.7}, true);
  const auto j2 = b.part("j2", "J2", "Header", {10, 5});
  b.pad(j2, "1", {0, 0}, {1.7, 1.7}, true);
  const auto j3 = b.part("j3", "J3", "Header", {15, 5});
  b.pad(j3, "1", {0, 0}, {1.7, 1.7}, true);
  b.component("j3").dnp = true;
  const auto r = b.part("r1", "R1", "R", {20, 5});
  b.pad(r, "1", {0, 0}, {1, 1});
  EXPECT_EQ(fitted_through_hole(b.input()), (std::vector<std::string>{"J2", "J10"}));
  EXPECT_EQ(fitted_sides(b.input()), (std::vector<Side>{Side::Top, Side::Bottom}));
}

// Which parts count as fitted through-hole parts, in board order, the label
// through plain_ascii and the path standing in for an empty designator.
TEST(AssemblyRequest, ThroughHolePartLabels) {
  enum class Pads { Plated, Surface, None };
  const struct Case {
    const char* designator;
    Pads pads;
    kv_library::Mount mount;
    bool placed, dnp, excluded, out_of_files, listed;
  } cases[] = {
      {"J9", Pads::Plated, kv_library::Mount::unspecified, true, false, false, false, true},
      {"J\xC2\xB5", Pads::Plated, kv_library::Mount::unspecified, true, false, false, false, true},
      {"", Pads::Plated, kv_library::Mount::unspecified, true, false, false, false, true},
      {"J3", Pads::None, kv_library::Mount::through_hole, true, false, false, false, true},
      {"J4", Pads::Plated, kv_library::Mount::smd, true, false, false, false, false},
      {"J5", Pads::Surface, kv_library::Mount::unspecified, true, false, false, false, false},
      {"J6", Pads::Plated, kv_library::Mount::unspecified, false, false, false, false, false},
      {"J7", Pads::Plated, kv_library::Mount::unspecified, true, true, false, false, false},
      {"J8", Pads::Plated, kv_library::Mount::unspecified, true, false, true, false, false},
      {"J1", Pads::Plated, kv_library::Mount::unspecified, true, false, false, true, false},
  };
  PlanBoard b;
  std::vector<std::string> want;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string path = "p" + std::to_string(i);
    const auto p = b.part(path, c.designator, "Header", {5.0 + double(i), 5});
    if (c.pads != Pads::None) b.pad(p, "1", {0, 0}, {1.7, 1.7}, c.pads == Pads::Plated);
    kv_board::BoardPart& part = b.board.parts[p];
    part.mount = c.mount;
    part.placed = c.placed;
    part.exclude_from_bom = part.exclude_from_position = c.out_of_files;
    b.component(path).dnp = c.dnp;
    if (c.excluded) b.assembly.exclude.push_back(*kv_model::parse_part_path(path));
    if (c.listed) want.push_back(*c.designator ? plain_ascii(c.designator) : path);
  }
  EXPECT_EQ(want, (std::vector<std::string>{"J9", "Ju", "p2", "J3"}));
  EXPECT_EQ(through_hole_part_labels(b.input()), want);
  std::vector<std::string> sorted = want;
  std::stable_sort(sorted.begin(), sorted.end(), NaturalLess{});
  EXPECT_EQ(fitted_through_hole(b.input()), sorted);

  kv_library::Footprint fp;
  EXPECT_FALSE(footprint_is_through_hole(fp));
  fp.pads.push_back(kv_library::Pad::make("1", kv_library::PadType::tht,
                                          kv_library::PadShape::circle, {0, 0}, {1, 1}, {}));
  EXPECT_TRUE(footprint_is_through_hole(fp));
  fp.attributes.mount = kv_library::Mount::smd;
  EXPECT_FALSE(footprint_is_through_hole(fp));
}

}  // namespace
}  // namespace kv_fab

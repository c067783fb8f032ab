// The orders of the package's rows and lists.
#include "kv-fab/rows.hpp"

#include <gtest/gtest.h>

namespace kv_fab {
namespace {

BomLine rows_line(std::vector<std::string> designators) {
  BomLine l;
  l.designators = std::move(designators);
  return l;
}

std::vector<std::string> firsts(const std::vector<BomLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.designators.front());
  return out;
}

TEST(Rows, DesignatorsAndLines) {
  std::vector<std::string> d = {"R10", "R7", "R2", "R07", "U1A", "U1"};
  sort_designators(d);
  EXPECT_EQ(d, (std::vector<std::string>{"R2", "R07", "R7", "R10", "U1", "U1A"}));
  std::vector<BomLine> lines = {rows_line({"R1"}), rows_line({"R10"}), rows_line({"R2"}), rows_line({"C3"})};
  sort_bom_lines(lines);
  EXPECT_EQ(firsts(lines), (std::vector<std::string>{"C3", "R1", "R2", "R10"}));
}

TEST(Rows, HandSolderedByReasonFirst) {
  std::vector<HandSolderedLine> lines = {{rows_line({"J2"}), LeaveReason::ThroughHole},
                                         {rows_line({"J1"}), LeaveReason::Side},
                                         {rows_line({"C5"}), LeaveReason::ThroughHole},
                                         {rows_line({"R9"}), LeaveReason::Excluded}};
  sort_hand_soldered(lines);
  std::vector<std::string> order;
  for (const auto& l : lines) order.push_back(l.line.designators.front());
  EXPECT_EQ(order, (std::vector<std::string>{"R9", "J1", "C5", "J2"}));
}

TEST(Rows, StableNotesAndSides) {
  std::vector<LeftOff> parts = {{"R10", LeaveReason::Dnp}, {"R2", LeaveReason::Side},
                                {"R2", LeaveReason::Dnp}};
  sort_part_notes(parts);
  EXPECT_EQ(parts, (std::vector<LeftOff>{{"R2", LeaveReason::Side},
                                          {"R2", LeaveReason::Dnp},
                                          {"R10", LeaveReason::Dnp}}));
  std::vector<kv_fabs::Side> sides = {kv_fabs::Side::Bottom, kv_fabs::Side::Top};
  sort_sides(sides);
  EXPECT_EQ(sides, (std::vector<kv_fabs::Side>{kv_fabs::Side::Top, kv_fabs::Side::Bottom}));
}

TEST(Rows, DrillsCasesAndPairs) {
  std::vector<std::pair<std::int64_t, bool>> legend = {
      {800'000, false}, {300'000, true}, {1'000'000, true}};
  sort_drill_legend(legend);
  EXPECT_EQ(legend, (std::vector<std::pair<std::int64_t, bool>>{
                        {300'000, true}, {1'000'000, true}, {800'000, false}}));
  std::vector<std::pair<std::int64_t, std::uint8_t>> sizes = {{500, 2}, {300, 1}, {500, 0}};
  sort_drill_sizes(sizes);
  EXPECT_EQ(sizes, (std::vector<std::pair<std::int64_t, std::uint8_t>>{{300, 1}, {500, 0}, {500, 2}}));
  std::vector<std::pair<std::string, std::string>> cases = {{"R1", "r1"}, {"C1", "c1"}, {"R1", "R1"}};
  sort_designator_cases(cases);
  EXPECT_EQ(cases, (std::vector<std::pair<std::string, std::string>>{
                       {"C1", "c1"}, {"R1", "R1"}, {"R1", "r1"}}));
}

TEST(Rows, PiecesAndTestPoints) {
  std::vector<NetGroup> pieces = {{{"R1-1", "R2-1"}, 0}, {{"R1-1"}, 2}, {{"R1-1"}, 1}, {{}, 3}};
  sort_piece_summaries(pieces);
  EXPECT_EQ(pieces, (std::vector<NetGroup>{{{}, 3}, {{"R1-1"}, 1}, {{"R1-1"}, 2},
                                           {{"R1-1", "R2-1"}, 0}}));
  kv_gerber::TestPoint a, b, c;
  a.net = "GND";
  a.designator = "R1";
  a.x = 5;
  b = a;
  b.x = 3;
  c = a;
  c.net = "A";
  std::vector<kv_gerber::TestPoint> points = {a, b, c};
  sort_test_points(points);
  EXPECT_EQ(points, (std::vector<kv_gerber::TestPoint>{c, b, a}));
}

}  // namespace
}  // namespace kv_fab

#include "kv-pdf/parts.hpp"

#include <gtest/gtest.h>

namespace kv_pdf {
namespace {

using kv_board::BoardPad;
using kv_board::BoardPart;
using kv_geom::Point;

// Pads as dots 1 mm wide: bounds are the centre +- 500,000 nm (rounded up by one half).
BoardPad pad(std::string number, Point at, bool copper = true) {
  BoardPad p;
  p.number = std::move(number);
  p.position = at;
  if (copper) p.layers = {0};
  p.stroke = kv_board::Stroke::dot(at, 1'000'000);
  return p;
}

struct Board {
  kv_board::BuiltBoard board;
  void add(BoardPart part, std::vector<BoardPad> pads) {
    part.pads = {board.pads.size(), board.pads.size() + pads.size()};
    for (auto& p : pads) board.pads.push_back(std::move(p));
    board.parts.push_back(std::move(part));
  }
};

BoardPart part(std::string path, std::string designator) {
  BoardPart p;
  p.id = std::move(path);
  p.designator = std::move(designator);
  p.footprint = "R_0603";
  p.placed = true;
  return p;
}

TEST(PdfPartsList, PinOneFromTheFootprintOrThePadNumbers) {
  kv_library::Footprint two_pad;
  two_pad.pin1 = kv_library::Point{-0.7500005, 0.25};
  two_pad.aliases = {"0603", "1608"};
  Board b;
  BoardPart r1 = part("r1", "R1");
  r1.transform = *kv_geom::Transform::new_(90, false, {10'000'000, 0});
  b.add(r1, {pad("1", {9'000'000, 0}), pad("2", {11'000'000, 0})});
  b.add(part("r2", "R2"), {pad("1", {0, 0}), pad("1", {1, 0}), pad("2", {2, 0})});
  b.add(part("u1", "U1"), {pad("3", {30, 0}), pad("1", {10, 0}), pad("2", {20, 0})});
  b.add(part("u2", "U2"),
        {pad("B1", {30, 0}), pad("A2", {20, 0}), pad("A1", {10, 0}), pad("", {5, 0})});
  b.add(part("u3", "U3"),
        {pad("1", {0, 0}, false), pad("2", {0, 0}, false), pad("3", {0, 0}, false)});
  const PartsListSource src{b.board, {{"r1", &two_pad}, {"r2", &two_pad}}, {}, nullptr};
  const auto all = list_assembled_parts(src);
  ASSERT_EQ(all.size(), 5u);
  // Through the transform: (-750,001, 250,000) turned 90 degrees and moved.
  EXPECT_EQ(all[0].pin1, (Point{10'000'000 - 250'000, -750'001}));
  EXPECT_EQ(all[0].package, "0603");
  EXPECT_EQ(all[0].center, (Point{10'000'000, 0}));
  EXPECT_TRUE(all[1].pin1.has_value());  // 1, 1, 2: two distinct numbers, the footprint's mark
  EXPECT_EQ(all[2].pin1, (Point{10, 0}));
  EXPECT_EQ(all[2].package, "R_0603");
  EXPECT_EQ(all[3].pin1, (Point{10, 0}));  // A1 first in natural order
  EXPECT_EQ(all[4].pin1, std::nullopt);    // no copper pads, no footprint
  EXPECT_EQ(all[4].center, (Point{0, 0}));
}

TEST(PdfPartsList, RotationSeenFromTheTop) {
  struct Row {
    double rotation;
    bool bottom;
    double listed;
  } rows[] = {{90, true, 90},  {0, true, 180},   {-90, false, 270},  {359.9999999995, false, 0},
              {720, false, 0}, {270, true, 270}, {45.5, false, 45.5}};
  for (auto r : rows) {
    Board b;
    BoardPart p = part("r1", "R1");
    p.rotation = r.rotation;
    p.bottom = r.bottom;
    b.add(p, {});
    EXPECT_EQ(list_assembled_parts({b.board, {}, {}, nullptr})[0].rotation, r.listed)
        << r.rotation << (r.bottom ? " bottom" : " top");
  }
}

TEST(PdfPartsList, ValuesFlagsAndSelections) {
  kv_circuit::Circuit circuit;
  circuit.components.push_back({.path = "r1", .title = "Pull-up", .value = "10k"});
  circuit.components.push_back({.path = "c1", .title = "Bulk"});
  circuit.components.push_back({.path = "d1", .dnp = true});
  Board b;
  b.add(part("r1", "R1"), {});
  b.add(part("c1", ""), {});
  BoardPart d1 = part("d1", "D1");
  d1.value = "red";
  b.add(d1, {});
  BoardPart j1 = part("j1", "J1");
  j1.value = "header";
  j1.do_not_place = true;
  b.add(j1, {});
  b.add(part("Bad Path!", "X1"), {});
  BoardPart tp = part("tp1", "TP1");
  tp.exclude_from_bom = tp.exclude_from_position = true;
  b.add(tp, {pad("1", {0, 0})});
  BoardPart fid = part("fid1", "FID1");
  fid.exclude_from_bom = fid.exclude_from_position = true;
  b.add(fid, {pad("1", {0, 0}, false)});
  BoardPart bom_only = part("h1", "H1");
  bom_only.exclude_from_bom = true;
  b.add(bom_only, {});
  BoardPart unplaced = part("u9", "U9");
  unplaced.placed = false;
  b.add(unplaced, {});
  const PartsListSource src{b.board, {}, {"j1", "d1", "Bad Path!", "r"}, &circuit};
  const auto all = list_assembled_parts(src);
  std::vector<std::string> names;
  for (const auto& l : all) names.push_back(l.designator);
  EXPECT_EQ(names, (std::vector<std::string>{"R1", "c1", "D1", "J1", "X1", "H1"}));
  EXPECT_EQ(all[0].value, "10k");
  EXPECT_EQ(all[1].value, "Bulk");
  EXPECT_EQ(all[2].value, "red");
  EXPECT_TRUE(all[2].dnp);
  EXPECT_TRUE(all[2].hand_fitted);
  EXPECT_EQ(all[3].value, "header");
  EXPECT_TRUE(all[3].dnp && all[3].hand_fitted);
  EXPECT_EQ(all[4].value, "R_0603");
  EXPECT_FALSE(all[4].hand_fitted);  // a malformed path is never fitted by hand
  EXPECT_FALSE(all[0].hand_fitted);
  const auto only = list_board_only_parts(src);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].designator, "TP1");
  EXPECT_EQ(only[0].index, 5u);

  const auto rows = placement_list_rows(all, {0, 0});
  EXPECT_EQ(rows[3].cells.back(), "Do not populate");
  EXPECT_EQ(rows[3].style, RowStyle::Muted);
  EXPECT_EQ(rows[0].style, RowStyle::Normal);
  EXPECT_EQ(rows[0].cells.back(), "");
}

TEST(PdfPartsList, PlacementRowsAndDesignatorOrder) {
  Board b;
  BoardPart r10 = part("r10", "R10");
  r10.position = {12'345'678, -1'000'500};
  r10.rotation = 12.345;
  r10.bottom = true;
  b.add(r10, {});
  b.add(part("r2", "R2"), {});
  b.add(part("c1", "C1"), {});
  BoardPart fitted = part("x1", "R2");
  b.add(fitted, {});
  const PartsListSource src{b.board, {}, {"x1"}, nullptr};
  const auto sorted = sort_by_designator(list_assembled_parts(src));
  std::vector<std::size_t> order;
  for (const auto& l : sorted) order.push_back(l.index);
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 1, 3, 0}));  // C1, R2, R2 (stable), R10
  const auto rows = placement_list_rows(sorted, {2'000'000, -3'000'000});
  EXPECT_EQ(rows[3].cells, (std::vector<std::string>{"R10", "R_0603", "R_0603", "10.346", "2.000",
                                                     "167.66", "Bottom", ""}));
  EXPECT_EQ(rows[2].cells.back(), "Fitted by hand");
  EXPECT_EQ(rows[0].cells[6], "Top");
}

}  // namespace
}  // namespace kv_pdf

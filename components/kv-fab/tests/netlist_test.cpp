// The fabrication netlist on hand-made boards (exact points, groups, aliases and
// copies) and on a built board whose written file passes the column checker and
// reads back to the same points.
#include "kv-fab/netlist.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "kv-board/tests/hand_board.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_fab {
namespace {

using kv_board::B_CU;
using kv_board::BoardHole;
using kv_board::BoardPad;
using kv_board::BoardPadShape;
using kv_board::BoardPart;
using kv_board::BuiltBoard;
using kv_board::F_CU;
using kv_board::IN1_CU;
using kv_board::IN2_CU;
using kv_board::Stroke;
using kv_board::testing::HandBoard;
constexpr auto NETLIST_MM = kv_board::testing::MM;
using kv_board::testing::rect_polygon;
using kv_geom::Coord;
using kv_geom::Point;
using kv_gerber::TestPoint;

// A part of the hand board: its designator, placed unless told otherwise.
std::size_t add_part(HandBoard& h, std::string designator, std::string id = "p",
                     bool placed = true) {
  BoardPart part;
  part.designator = std::move(designator);
  part.id = std::move(id);
  part.placed = placed;
  h.board.parts.push_back(part);
  return h.board.parts.size() - 1;
}

// A round pad of the part, its stroke and shape the same circle.
std::size_t round_pad(HandBoard& h, std::size_t part, std::string number, Point at, Coord d,
                      std::optional<std::size_t> net,
                      std::vector<kv_board::CopperCode> layers = {F_CU}) {
  const std::size_t i = h.pad(at, d, net, std::move(layers));
  BoardPad& p = h.board.pads[i];
  p.part = part;
  p.number = std::move(number);
  p.shape.shape = BoardPadShape::Circle{d};
  p.mask = {0};
  return i;
}

// A rectangular pad of the part.
std::size_t rect_pad(HandBoard& h, std::size_t part, std::string number, Point at, Coord w,
                     Coord ht, std::optional<std::size_t> net,
                     std::vector<kv_board::CopperCode> layers = {F_CU}) {
  const std::size_t i = h.pad_stroke(
      Stroke::polygon(rect_polygon(at.x - w / 2, at.y - ht / 2, at.x + w / 2, at.y + ht / 2), 0),
      at, net, std::move(layers));
  BoardPad& p = h.board.pads[i];
  p.part = part;
  p.number = std::move(number);
  p.shape.shape = BoardPadShape::Rect{w, ht};
  p.mask = {0};
  return i;
}

void drill(BoardPad& pad, Coord d, bool plated) {
  BoardHole hole;
  hole.centre = pad.position;
  hole.diameter = d;
  hole.plated = plated;
  hole.kind = plated ? 1 : 2;
  pad.hole = hole;
}

std::vector<BoardCopy> one_copy() { return {BoardCopy{0, 0, 1}}; }

const TestPoint* point_of(const FabNetlist& n, std::string_view designator,
                          std::string_view pin) {
  for (const auto& p : n.points)
    if (p.designator == designator && p.pin == pin) return &p;
  return nullptr;
}

// ---- points ----

TEST(FabNetlistPoints, PadsThenViasWithTheirRecords) {
  HandBoard h;
  const auto r1 = add_part(h, "R1");
  add_part(h, "R9", "r9", false);  // waiting beside the board
  round_pad(h, r1, "1", {0, 0}, NETLIST_MM, 0);
  rect_pad(h, r1, "2", {2 * NETLIST_MM, 0}, NETLIST_MM, NETLIST_MM / 2, 1);
  round_pad(h, 2, "1", {9 * NETLIST_MM, 0}, NETLIST_MM, 1);  // the unplaced part's pad
  const auto bare = round_pad(h, r1, "3", {4 * NETLIST_MM, 0}, NETLIST_MM, std::nullopt);
  h.board.pads[bare].layers.clear();  // no copper: a hole only
  h.via({6 * NETLIST_MM, 0}, 600'000, 2);
  h.board.vias[0].drill = 300'000;
  const BuiltBoard& board = h.done();
  const auto n = build_fab_netlist(board, nullptr, "job", one_copy());

  TestPoint pad1;
  pad1.net = "N0";
  pad1.designator = "R1";
  pad1.pin = "1";
  pad1.access = 1;
  pad1.size_x = NETLIST_MM;
  pad1.size_y = 0;  // circular
  pad1.top_mask_open = true;
  TestPoint pad2 = pad1;
  pad2.net = "N1";
  pad2.pin = "2";
  pad2.x = 2 * NETLIST_MM;
  pad2.size_y = NETLIST_MM / 2;
  TestPoint via;
  via.net = "N2";
  via.designator = "VIA";
  via.hole = kv_gerber::TestHole{300'000, true};
  via.x = 6 * NETLIST_MM;
  via.size_x = 600'000;
  via.mid_point = true;
  EXPECT_EQ(n.points, (std::vector<TestPoint>{pad1, pad2, via}));
  EXPECT_EQ(n.job, "job");
  EXPECT_EQ(n.written_names, (std::set<std::string>{"R1-1", "R1-2"}));
  EXPECT_EQ(n.pin_keys.at("R1-2"), "R1-2");
}

TEST(FabNetlistPoints, AccessByHoleAndFirstCopperLayer) {
  HandBoard h({F_CU, IN1_CU, IN2_CU, B_CU});
  const auto u = add_part(h, "U1");
  const auto through = round_pad(h, u, "1", {0, 0}, NETLIST_MM, 0, {F_CU, IN1_CU, IN2_CU, B_CU});
  drill(h.board.pads[through], 500'000, true);
  const auto unplated = round_pad(h, u, "2", {3 * NETLIST_MM, 0}, 2 * NETLIST_MM, 0, {F_CU});
  drill(h.board.pads[unplated], 500'000, false);
  round_pad(h, u, "3", {6 * NETLIST_MM, 0}, NETLIST_MM, 0, {B_CU});
  round_pad(h, u, "4", {9 * NETLIST_MM, 0}, NETLIST_MM, 0, {IN2_CU, B_CU});
  const auto n = build_fab_netlist(h.done(), nullptr, "j", one_copy());
  ASSERT_EQ(n.points.size(), 4u);
  EXPECT_EQ(n.points[0].access, std::nullopt);
  EXPECT_EQ(n.points[0].hole, (kv_gerber::TestHole{500'000, true}));
  EXPECT_EQ(n.points[1].access, 1u);
  EXPECT_EQ(n.points[1].hole, (kv_gerber::TestHole{500'000, false}));
  EXPECT_EQ(n.points[2].access, 4u);
  EXPECT_EQ(n.points[3].access, 3u);
}

TEST(FabNetlistPoints, ProbeOnTheCopper) {
  HandBoard h;
  const auto u = add_part(h, "U1");
  // An L whose centre (the footprint's pad origin) lies outside its copper.
  const auto l = h.pad_stroke(Stroke::dot({0, 0}, 0), {0, 0}, 0);
  BoardPad& lp = h.board.pads[l];
  lp.part = u;
  lp.number = "1";
  lp.shape.shape = BoardPadShape::Custom{
      {{NETLIST_MM, NETLIST_MM}, {4 * NETLIST_MM, NETLIST_MM}, {4 * NETLIST_MM, 2 * NETLIST_MM}, {2 * NETLIST_MM, 2 * NETLIST_MM}, {2 * NETLIST_MM, 4 * NETLIST_MM}, {NETLIST_MM, 4 * NETLIST_MM}}};
  // A pad round a non-plated hole: the copper check cuts the hole out of it.
  const auto ring = round_pad(h, u, "2", {10 * NETLIST_MM, 0}, 3 * NETLIST_MM, 0);
  drill(h.board.pads[ring], NETLIST_MM, false);
  // The same on a plated hole: probed at its centre.
  const auto plated = round_pad(h, u, "3", {20 * NETLIST_MM, 0}, 3 * NETLIST_MM, 0, {F_CU, B_CU});
  drill(h.board.pads[plated], NETLIST_MM, true);
  const BuiltBoard& board = h.done();
  const auto n = build_fab_netlist(board, nullptr, "j", one_copy());
  ASSERT_EQ(n.points.size(), 3u);

  const auto copper = board.pads[l].copper_polygons({1'000, false});
  ASSERT_TRUE(copper);
  const Point at{n.points[0].x, n.points[0].y};
  EXPECT_NE(at, (Point{0, 0}));
  EXPECT_TRUE(copper->contains(at));
  EXPECT_EQ(n.points[0].size_x, 8 * NETLIST_MM);  // the largest |x| of the outline, twice
  EXPECT_EQ(n.points[0].size_y, 8 * NETLIST_MM);

  const Point r{n.points[1].x, n.points[1].y};
  const double dx = static_cast<double>(r.x - 10 * NETLIST_MM);
  const double dy = static_cast<double>(r.y);
  const double from_centre = std::sqrt(dx * dx + dy * dy);
  EXPECT_GT(from_centre, 0.5 * NETLIST_MM);  // off the hole
  EXPECT_LT(from_centre, 1.5 * NETLIST_MM);  // on the ring

  EXPECT_EQ((Point{n.points[2].x, n.points[2].y}), (Point{20 * NETLIST_MM, 0}));
}

TEST(FabNetlistPoints, AnyPadHoleOfAOneLayerBoardIsProbedBesideIt) {
  HandBoard h({F_CU});
  const auto u = add_part(h, "U1");
  const auto p = round_pad(h, u, "1", {0, 0}, 3 * NETLIST_MM, 0);
  drill(h.board.pads[p], NETLIST_MM, true);
  const auto n = build_fab_netlist(h.done(), nullptr, "j", one_copy());
  ASSERT_EQ(n.points.size(), 1u);
  EXPECT_NE((Point{n.points[0].x, n.points[0].y}), (Point{0, 0}));
}

// ---- groups ----

TEST(FabNetlistGroups, PiecesOfEachNet) {
  HandBoard h({F_CU, B_CU}, 4);
  const auto r1 = add_part(h, "R1");
  const auto r2 = add_part(h, "R2");
  const auto u1 = add_part(h, "U1");
  // N0: R1-1 and R2-1 unrouted, two pieces.
  round_pad(h, r1, "1", {0, 0}, NETLIST_MM, 0);
  round_pad(h, r2, "1", {10 * NETLIST_MM, 0}, NETLIST_MM, 0);
  // N1: R1-2 and R2-2 joined by a track, one piece.
  round_pad(h, r1, "2", {0, 5 * NETLIST_MM}, NETLIST_MM, 1);
  round_pad(h, r2, "2", {10 * NETLIST_MM, 5 * NETLIST_MM}, NETLIST_MM, 1);
  h.line(1, 200'000, {{0, 5 * NETLIST_MM}, {10 * NETLIST_MM, 5 * NETLIST_MM}});
  // N2: a split thermal pad of U1 (two pads numbered 9) and a pin on each half.
  round_pad(h, u1, "9", {0, 20 * NETLIST_MM}, NETLIST_MM, 2);
  round_pad(h, u1, "9", {10 * NETLIST_MM, 20 * NETLIST_MM}, NETLIST_MM, 2);
  round_pad(h, u1, "1", {0, 22 * NETLIST_MM}, NETLIST_MM, 2);
  h.line(2, 200'000, {{0, 20 * NETLIST_MM}, {0, 22 * NETLIST_MM}});
  // N3: one via alone, and a pad on no net.
  h.via({30 * NETLIST_MM, 30 * NETLIST_MM}, 600'000, 3);
  round_pad(h, u1, "", {30 * NETLIST_MM, 0}, NETLIST_MM, std::nullopt);
  const auto n = build_fab_netlist(h.done(), nullptr, "j", one_copy());

  using G = NetGroup;
  EXPECT_EQ(n.nets.at("N0"), (std::vector<G>{{{"R1-1"}, 0}, {{"R2-1"}, 0}}));
  EXPECT_EQ(n.nets.at("N1"), (std::vector<G>{{{"R1-2", "R2-2"}, 0}}));
  EXPECT_EQ(n.nets.at("N2"), (std::vector<G>{{{"U1-1", "U1-9", "U1-9"}, 0}}));
  EXPECT_EQ(n.nets.at("N3"), (std::vector<G>{{{}, 1}}));
  EXPECT_EQ(n.nets.size(), 4u);
  const TestPoint* loose = point_of(n, "U1", "");
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->net, "");
}

// Names that sort differently by parts than as whole texts: a designator that
// is another's prefix, bytes below and above "-", pads without a number, an
// aliased designator, all on two copies.
TEST(FabNetlistGroups, NamesInByteOrder) {
  HandBoard h({F_CU, B_CU}, 2);
  const std::vector<std::string> designators = {"R1", "R10", "R1+", "R", "R1~", "A", "LONGNAME"};
  const std::vector<std::string> pins = {"1", "10", "!", "~", "", "2"};
  Coord x = 0;
  std::vector<std::size_t> parts;
  for (const std::string& d : designators) {
    const auto part = add_part(h, d);
    parts.push_back(part);
    for (const std::string& pin : pins) {
      round_pad(h, part, pin, {x, 0}, NETLIST_MM, 0);  // N0: every pad a piece of its own
      x += 3 * NETLIST_MM;
    }
  }
  // N1: one piece holding a pad of every part, joined by one track (numbers
  // of their own: pads sharing a key would join the pieces).
  const std::vector<std::string> joined = {"3", "30", "#", "}", "", "4", "5"};
  for (std::size_t i = 0; i < parts.size(); ++i)
    round_pad(h, parts[parts.size() - 1 - i], joined[i], {Coord(i) * 3 * NETLIST_MM, 20 * NETLIST_MM}, NETLIST_MM, 1);
  h.line(1, 200'000, {{0, 20 * NETLIST_MM}, {Coord(parts.size() - 1) * 3 * NETLIST_MM, 20 * NETLIST_MM}});
  const std::vector<BoardCopy> copies = {{0, 0, 1}, {0, 100 * NETLIST_MM, 2}};
  const auto n = build_fab_netlist(h.done(), nullptr, "j", copies);

  std::set<std::string> expected_names;
  for (const TestPoint& p : n.points)
    expected_names.insert(p.pin.empty() ? p.designator : p.designator + "-" + p.pin);
  EXPECT_EQ(n.written_names, expected_names);
  ASSERT_EQ(n.nets.size(), 4u);
  for (const auto& [net, groups] : n.nets) {
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end())) << net;
    for (const NetGroup& g : groups) {
      std::vector<std::string> sorted = g.names;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(g.names, sorted) << net;
    }
  }
  EXPECT_EQ(n.nets.at("Board_1-N0").size(), designators.size() * pins.size());
  EXPECT_EQ(n.nets.at("Board_2-N1"),
            (std::vector<NetGroup>{{{"A_2-30", "R1+_2", "R10_2-4", "R1_2-5", "R1~_2-#",
                                     "R_2-}", "Z00002-3"},
                                    0}}));
}

TEST(FabNetlistGroups, UnionSetsPointsTheLargerRootAtTheSmaller) {
  std::vector<std::size_t> parent{0, 1, 2, 3};
  union_sets(parent, 3, 1);
  EXPECT_EQ(parent, (std::vector<std::size_t>{0, 1, 2, 1}));
  union_sets(parent, 2, 3);
  EXPECT_EQ(parent[2], 1u);
  union_sets(parent, 3, 0);
  EXPECT_EQ(parent[1], 0u);
}

// ---- aliases ----

struct AliasCase {
  std::vector<std::string> designators;
  std::size_t copies;
  std::map<std::string, std::string> aliases;
};

TEST(FabNetlistAliases, LongAndBlankDesignators) {
  const std::vector<AliasCase> cases = {
      {{"LED100", "R1"}, 1, {}},
      {{"LED1000", "Q 1", "R1"}, 1, {{"LED1000", "Z00001"}, {"Q 1", "Z00002"}}},
      // The counter skips a value a part already carries.
      {{"LED1000", "Z00001"}, 1, {{"LED1000", "Z00002"}}},
      {{"C\xC2\xB5"}, 1, {{"C\xC2\xB5", "Z00001"}}},
      // The panel suffix counts: R100_12 is 7 bytes, R10_12 is 6.
      {{"R10", "R100"}, 12, {{"R100_10", "Z00001"}, {"R100_11", "Z00002"}, {"R100_12", "Z00003"}}},
  };
  for (const auto& c : cases) {
    HandBoard h;
    for (std::size_t i = 0; i < c.designators.size(); ++i)
      round_pad(h, add_part(h, c.designators[i]), "1", {Coord(i) * 5 * NETLIST_MM, 0}, NETLIST_MM, 0);
    std::vector<BoardCopy> copies;
    for (std::uint32_t k = 1; k <= c.copies; ++k) copies.push_back({0, 0, k});
    const auto n = build_fab_netlist(h.done(), nullptr, "j", copies);
    EXPECT_EQ(n.aliases, c.aliases) << c.designators[0];
    for (const auto& [designator, alias] : c.aliases) {
      EXPECT_EQ(point_of(n, designator, "1"), nullptr);
      EXPECT_NE(point_of(n, alias, "1"), nullptr);
      EXPECT_EQ(display_point_name(n, alias + "-1"), designator + "-1");
    }
  }
}

TEST(FabNetlistAliases, LongPadNumbersGetPinAliases) {
  HandBoard h;
  const auto j1 = add_part(h, "J1");
  round_pad(h, j1, "1", {0, 0}, NETLIST_MM, 0);
  round_pad(h, j1, "SHIELD", {5 * NETLIST_MM, 0}, NETLIST_MM, 1);
  round_pad(h, j1, "P001", {10 * NETLIST_MM, 0}, NETLIST_MM, 1);  // a written pin the counter skips
  round_pad(h, j1, "A 1", {15 * NETLIST_MM, 0}, NETLIST_MM, 1);
  const auto n = build_fab_netlist(h.done(), nullptr, "j", one_copy());
  EXPECT_EQ(n.pin_aliases,
            (std::map<std::string, std::string>{{"A 1", "P002"}, {"SHIELD", "P003"}}));
  ASSERT_NE(point_of(n, "J1", "P003"), nullptr);
  EXPECT_EQ(n.pin_keys.at("J1-P003"), "J1-SHIELD");
  EXPECT_EQ(n.pin_keys.at("J1-P001"), "J1-P001");
  EXPECT_EQ(display_point_name(n, "J1-P003"), "J1-SHIELD");
  EXPECT_EQ(display_point_name(n, "J1-P001"), "J1-P001");
  EXPECT_EQ(n.nets.at("N1")[0].names, (std::vector<std::string>{"J1-P001"}));
  const auto text = write_test_netlist(n, "0.1.0");
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_NE(text->find(alias_comment_line("Pin numbers over 4 characters are written as aliases:") +
                       "\n" + alias_comment_line("P002   A 1") + "\n" +
                       alias_comment_line("P003   SHIELD") + "\n"),
            std::string::npos);
}

TEST(FabNetlistAliases, DisplayNames) {
  FabNetlist n;
  n.aliases = {{"LED1000", "Z00003"}};
  EXPECT_EQ(display_point_name(n, "Z00003-7"), "LED1000-7");
  EXPECT_EQ(display_point_name(n, "Z00003"), "LED1000");
  EXPECT_EQ(display_point_name(n, "R5-2"), "R5-2");
  EXPECT_EQ(display_point_name(n, "Z00003-7-1"), "LED1000-7-1");
}

// ---- copies ----

TEST(FabNetlistCopies, TwoBoardsSideBySide) {
  HandBoard h;
  const auto r1 = add_part(h, "R1");
  round_pad(h, r1, "1", {0, 0}, NETLIST_MM, 0);
  h.via({NETLIST_MM / 2, 0}, 600'000, 0);
  const std::vector<BoardCopy> copies = {{10 * NETLIST_MM, 0, 1},
                                         {std::numeric_limits<std::int64_t>::max(), 0, 2}};
  const auto n = build_fab_netlist(h.done(), nullptr, "j", copies);
  ASSERT_EQ(n.points.size(), 4u);
  EXPECT_EQ(n.points[0].designator, "R1_1");
  EXPECT_EQ(n.points[0].net, "Board_1-N0");
  EXPECT_EQ(n.points[0].x, 10 * NETLIST_MM);
  EXPECT_EQ(n.points[1].designator, "VIA");
  EXPECT_EQ(n.points[1].x, 10 * NETLIST_MM + NETLIST_MM / 2);
  EXPECT_EQ(n.points[2].designator, "R1_2");
  EXPECT_EQ(n.points[2].net, "Board_2-N0");
  EXPECT_EQ(n.points[3].x, std::numeric_limits<std::int64_t>::max());  // saturated
  EXPECT_EQ(n.points[3].designator, "VIA");
  EXPECT_EQ(n.nets.at("Board_1-N0"), (std::vector<NetGroup>{{{"R1_1-1"}, 1}}));
  EXPECT_EQ(n.nets.at("Board_2-N0"), (std::vector<NetGroup>{{{"R1_2-1"}, 1}}));
  EXPECT_EQ(n.written_names, (std::set<std::string>{"R1_1-1", "R1_2-1"}));
  EXPECT_EQ(n.pin_keys.at("R1_2-1"), "R1-1");
}

TEST(FabNetlistCopies, SingleBoardMovedToTheOutlineCorner) {
  HandBoard h;  // the area runs from -50 mm to 50 mm
  round_pad(h, add_part(h, ""), "1", {0, 0}, NETLIST_MM, 0);
  h.board.parts.back().id = "r_led";
  const BuiltBoard& board = h.done();
  EXPECT_EQ(single_board_copy(board), (BoardCopy{50 * NETLIST_MM, 50 * NETLIST_MM, 1}));
  const auto n = build_fab_netlist(board, nullptr, "j", std::vector{single_board_copy(board)});
  ASSERT_EQ(n.points.size(), 1u);
  EXPECT_EQ(n.points[0].x, 50 * NETLIST_MM);
  EXPECT_EQ(n.points[0].designator, "r_led");  // the path stands in for an empty label
  EXPECT_EQ(n.points[0].net, "N0");
}

// ---- one piece ----

TEST(FabNetlistOnePiece, PadsThatTouch) {
  HandBoard h;
  const auto u = add_part(h, "U1");
  round_pad(h, u, "1", {0, 0}, 2 * NETLIST_MM, std::nullopt);
  round_pad(h, u, "1", {NETLIST_MM, 0}, 2 * NETLIST_MM, std::nullopt);
  round_pad(h, u, "2", {0, 0}, 2 * NETLIST_MM, std::nullopt, {B_CU});
  const BuiltBoard& board = h.done();
  const std::vector<std::string> one{"U1-1"}, split{"U1-1", "U1-2"}, none{"U1-1", "U7-1"};
  EXPECT_TRUE(pads_form_one_piece(board, one));
  EXPECT_FALSE(pads_form_one_piece(board, split));  // no common copper layer
  EXPECT_FALSE(pads_form_one_piece(board, none));
  EXPECT_FALSE(pads_form_one_piece(board, std::vector<std::string>{"U1-2"}));
}

// ---- the file ----

std::string run_column_checker(const std::string& text) {
  static int counter = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("kv-fab-netlist-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++) + ".ipc");
  { std::ofstream(path, std::ios::binary) << text; }
  const std::string command = "python3 " KV_TEST_DATA_DIR
                              "/../../../kv-gerber/tests/data/ipc356_columns.py " +
                              path.string();
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "could not run the checker";
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = ::pclose(pipe);
  std::filesystem::remove(path);
  if (status != 0 && out.empty()) out = "checker failed";
  return out;
}

// Every written point read back, on the file's 0.0001 inch grid, with its names.
void expect_reads_back(const FabNetlist& n, const std::string& text) {
  const auto file = kv_gerber::read_ipc356(text);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->job, n.job);
  ASSERT_EQ(file->points.size(), n.points.size());
  std::vector<bool> used(file->points.size(), false);
  for (const TestPoint& p : n.points) {
    bool found = false;
    for (std::size_t i = 0; i < file->points.size() && !found; ++i) {
      const TestPoint& q = file->points[i];
      if (used[i] || q.designator != p.designator || q.pin != p.pin ||
          q.mid_point != p.mid_point || (p.net.empty() ? q.net != "" : q.net != p.net))
        continue;
      if (std::llabs(q.x - p.x) > 1'270 || std::llabs(q.y - p.y) > 1'270) continue;
      EXPECT_EQ(q.access, p.access) << p.designator << "-" << p.pin;
      EXPECT_EQ(q.hole.has_value(), p.hole.has_value());
      EXPECT_EQ(q.top_mask_open, p.top_mask_open);
      EXPECT_EQ(q.bottom_mask_open, p.bottom_mask_open);
      used[i] = found = true;
    }
    EXPECT_TRUE(found) << p.designator << "-" << p.pin << " at " << p.x << ", " << p.y;
  }
}

FabNetlist aliased_panel() {
  HandBoard h;
  const auto led = add_part(h, "LED1000");
  const auto r1 = add_part(h, "R1");
  const auto j1 = add_part(h, "J1");
  round_pad(h, led, "1", {0, 0}, NETLIST_MM, 0);
  rect_pad(h, led, "2", {2 * NETLIST_MM, 0}, NETLIST_MM, NETLIST_MM, 1);
  round_pad(h, r1, "1", {0, 5 * NETLIST_MM}, NETLIST_MM, 1, {B_CU});
  const auto t = round_pad(h, j1, "SHIELD", {5 * NETLIST_MM, 5 * NETLIST_MM}, 2 * NETLIST_MM, 2, {F_CU, B_CU});
  drill(h.board.pads[t], NETLIST_MM, true);
  round_pad(h, j1, "", {9 * NETLIST_MM, 5 * NETLIST_MM}, 2 * NETLIST_MM, std::nullopt);
  h.via({NETLIST_MM, 2 * NETLIST_MM}, 600'000, 1);
  h.board.vias[0].drill = 300'000;
  h.line(1, 200'000, {{2 * NETLIST_MM, 0}, {NETLIST_MM, 2 * NETLIST_MM}});
  return build_fab_netlist(h.done(), nullptr, "panel", std::vector<BoardCopy>{
                                                           {50 * NETLIST_MM, 50 * NETLIST_MM, 1},
                                                           {80 * NETLIST_MM, 50 * NETLIST_MM, 2}});
}

TEST(FabNetlistFile, WithoutAliasesTheWritersTextUnchanged) {
  HandBoard h;
  round_pad(h, add_part(h, "R1"), "1", {0, 0}, NETLIST_MM, 0);
  const auto n = build_fab_netlist(h.done(), nullptr, "j", std::vector<BoardCopy>{{NETLIST_MM, NETLIST_MM, 1}});
  ASSERT_TRUE(n.aliases.empty());
  const auto text = write_test_netlist(n, "0.1.0");
  const auto plain = kv_gerber::write_ipc356({n.job, n.points, {}}, "0.1.0");
  ASSERT_TRUE(text && plain);
  EXPECT_EQ(*text, *plain);
  EXPECT_EQ(run_column_checker(*text), "");
  expect_reads_back(n, *text);
}

TEST(FabNetlistFile, AliasBlockAfterTheHeader) {
  const FabNetlist n = aliased_panel();
  EXPECT_EQ(n.aliases, (std::map<std::string, std::string>{{"LED1000_1", "Z00001"},
                                                             {"LED1000_2", "Z00002"}}));
  const auto text = write_test_netlist(n, "0.1.0");
  ASSERT_TRUE(text) << text.error().text();
  const std::string block =
      alias_comment_line("Designators over 6 characters are written as aliases:") + "\n" +
      alias_comment_line("Z00001 LED1000_1") + "\n" + alias_comment_line("Z00002 LED1000_2") +
      "\n" + alias_comment_line("Pin numbers over 4 characters are written as aliases:") + "\n" +
      alias_comment_line("P001   SHIELD") + "\n";
  const std::size_t at = text->find(block);
  ASSERT_NE(at, std::string::npos) << *text;
  // Right after the writer's comment line, before the first record.
  EXPECT_EQ(text->rfind("C  IPC-D-356A netlist written by Korvane", at),
            at - 81);
  EXPECT_TRUE(text->compare(at + block.size(), 3, "317") == 0 ||
              text->compare(at + block.size(), 3, "327") == 0);
  EXPECT_EQ(run_column_checker(*text), "");
  expect_reads_back(n, *text);
}

TEST(FabNetlistFile, CommentLines) {
  EXPECT_EQ(alias_comment_line("ab"), "C  ab" + std::string(75, ' '));
  EXPECT_EQ(alias_comment_line(std::string(70, 'x')), "C  " + std::string(69, 'x') + "        ");
  EXPECT_EQ(alias_comment_line(std::string(100, 'y')).size(), 80u);
}

// The checker this file relies on fails on a broken file.
TEST(FabNetlistFile, TheCheckerCatchesABrokenAliasLine) {
  const auto text = write_test_netlist(aliased_panel(), "0.1.0");
  ASSERT_TRUE(text);
  std::string broken = *text;
  const std::size_t at = broken.find("C  Z00001");
  ASSERT_NE(at, std::string::npos);
  broken.erase(at + 79, 1);  // one column short
  EXPECT_NE(run_column_checker(broken), "");
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

TEST(FabNetlistLists, PadRowsAndNamedPads) {
  HandBoard h;
  const auto r1 = add_part(h, "R1");
  const auto off = add_part(h, "R9", "r9", false);
  const auto bare = add_part(h, "", "h1");
  round_pad(h, r1, "1", {0, 0}, NETLIST_MM, 0);
  round_pad(h, r1, "", {NETLIST_MM, 0}, NETLIST_MM, 0);
  round_pad(h, r1, "", {2 * NETLIST_MM, 0}, NETLIST_MM, 0);
  round_pad(h, off, "1", {3 * NETLIST_MM, 0}, NETLIST_MM, 0);
  round_pad(h, bare, "1", {4 * NETLIST_MM, 0}, NETLIST_MM, 0);
  const auto hole = round_pad(h, r1, "7", {5 * NETLIST_MM, 0}, NETLIST_MM, 0);
  h.board.pads[hole].layers.clear();
  const BuiltBoard& board = h.done();
  EXPECT_EQ(netlist_pad_rows(board, 0, board.pads.size()),
            (std::vector<PadRow>{{"R1-1", "R1", "1"}, {"R1", "R1", ""}, {"R1", "R1", ""},
                                 {"h1-1", "h1", "1"}}));
  const std::vector<std::string> refs{"R1", "R9-1", "h1-1"};
  EXPECT_EQ(named_pads(board, 0, board.pads.size(), refs), (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_TRUE(named_pads(board, 0, board.pads.size(), {}).empty());
}

TEST(FabNetlistLists, DesignatorReferencesAndKeys) {
  const DesignatorMap map{{"r_led", "R1"}, {"u1", "U1"}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"r_led-2", "R1-2"}, {"u1", "U1"}, {"q9-1", "q9-1"}, {"u1-A-1", "U1-A-1"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(designator_pad_reference(map, in), out) << in;
  const std::vector<std::string> refs{"u1-1", "x-2", "r_led-1"};
  EXPECT_EQ(first_designator_pad_references(refs, 0, map), std::vector<std::string>{});
  EXPECT_EQ(first_designator_pad_references(refs, 2, map),
            (std::vector<std::string>{"U1-1", "x-2"}));
  EXPECT_EQ(designator_pad_references(refs, map).size(), 3u);
  EXPECT_EQ(references_on_copper(refs, {"r_led-1", "u1-1"}),
            (std::vector<std::string>{"u1-1", "r_led-1"}));
  EXPECT_TRUE(references_on_copper(refs, {}).empty());

  std::vector<TestPoint> points(4);
  const std::int64_t xs[] = {1'270, 1'269, -1'270, 2'540};
  const std::int64_t want[] = {2'540, 0, -2'540, 2'540};
  for (int i = 0; i < 4; ++i) points[i].x = points[i].y = xs[i];
  const auto keys = board_test_point_keys(points);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(keys[i].x, want[i]) << xs[i];
    EXPECT_EQ(keys[i].y, want[i]) << xs[i];
  }
  EXPECT_EQ(file_test_point_keys(points)[1].x, 1'269);
}

}  // namespace
}  // namespace kv_fab

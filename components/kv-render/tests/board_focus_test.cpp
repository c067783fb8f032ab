#include "kv-render/board/focus.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kv-board/drc.hpp"
#include "kv-board/tests/hand_board.hpp"

namespace kv_render {
namespace {

using kv_board::BoardPart;
using kv_board::BuiltBoard;
using kv_board::DrcFinding;
using kv_board::DrcPlace;
using kv_board::DrcPlaceKind;
using kv_board::testing::HandBoard;
using kv_board::testing::MM;
using kv_geom::Rect;

void expect_box(const BoxMm& got, const BoxMm& want, const std::string& what) {
  EXPECT_NEAR(got.min_x, want.min_x, 1e-9) << what;
  EXPECT_NEAR(got.min_y, want.min_y, 1e-9) << what;
  EXPECT_NEAR(got.max_x, want.max_x, 1e-9) << what;
  EXPECT_NEAR(got.max_y, want.max_y, 1e-9) << what;
}

BoardPart part(std::string id, std::string designator, Rect bounds, bool placed = true) {
  BoardPart p;
  p.id = std::move(id);
  p.designator = std::move(designator);
  p.bounds = bounds;
  p.placed = placed;
  return p;
}

DrcPlace place(DrcPlaceKind kind, std::string item, std::optional<std::pair<double, double>> at = {}) {
  DrcPlace p;
  p.kind = kind;
  p.item = std::move(item);
  p.at = at;
  return p;
}

// Parts, nets N0..N3 (sorted) with pads, a track and a via, and two findings.
struct FocusBoard {
  HandBoard h{{kv_board::F_CU, kv_board::B_CU}, 4};
  std::vector<DrcFinding> findings;

  FocusBoard() {
    auto& b = h.board;
    b.outline.polygons = kv_geom::PolygonSet::from_polygon(kv_board::testing::rect_polygon(0, 0, 50 * MM, 30 * MM));
    b.parts[0] = part("power/reg", "", {10 * MM, 10 * MM, 11 * MM, 11 * MM});
    b.parts.push_back(part("mcu/rp2040", "U1", {20 * MM, 5 * MM, 30 * MM, 9 * MM}));
    b.parts.push_back(part("spare/r9", "R9", {40 * MM, 20 * MM, 41 * MM, 21 * MM}, false));
    b.nets = {{"GND", 0}, {"N1", 0}, {"SDA", 0}, {"VBUS", 0}};
    h.pad({10'500'000, 10'500'000}, MM, 1);  // pad 0 on N1, 1 mm across, on part 0
    h.pad({40'500'000, 20'500'000}, MM, 3);  // VBUS only on the unplaced part
    b.pads.back().part = 2;
    h.line(0, 400'000, {{5 * MM, 5 * MM}, {15 * MM, 5 * MM}});
    h.via({25 * MM, 25 * MM}, 600'000, 0);
    DrcFinding f1;
    f1.id = "drc.clearance.a";
    f1.message = "Too close.";
    f1.places = {place(DrcPlaceKind::Track, "t0"), place(DrcPlaceKind::Fill, "z")};
    DrcFinding f2;
    f2.id = "drc.width.b";
    f2.message = "Too thin.";
    f2.places = {place(DrcPlaceKind::Via, "v0"), place(DrcPlaceKind::Track, "t0", std::pair{3.0, 4.0})};
    findings = {f1, f2};
  }
  const BuiltBoard& board() const { return h.board; }
};

BoardFocus focus(BoardFocus::Kind kind, std::string name) { return {.kind = kind, .name = std::move(name)}; }
BoardFocus region(double x0, double y0, double x1, double y1) {
  BoardFocus f;
  f.kind = BoardFocus::Kind::Region;
  f.min[0] = x0, f.min[1] = y0, f.max[0] = x1, f.max[1] = y1;
  return f;
}

TEST(BoardFocus, PartMarginsLabelsAndCaptions) {
  const FocusBoard fb;
  // A part 1 mm square: margin 1 mm, view 3 × 3; one of 10 × 4: margin 3.5, view 17 × 11.
  auto small = zoom_view(fb.board(), fb.findings, focus(BoardFocus::Kind::Part, "power/reg"));
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->kind, FocusView::Kind::Zoom);
  EXPECT_DOUBLE_EQ(small->margin, 1.0);
  expect_box(small->view, {9, 9, 12, 12}, "small");
  EXPECT_EQ(small->caption, "ZOOM power/reg");  // no designator: its id
  EXPECT_EQ(small->label, "`power/reg`");
  auto chip = zoom_view(fb.board(), fb.findings, focus(BoardFocus::Kind::Part, "  u1\t"));
  ASSERT_TRUE(chip) << chip.error();
  EXPECT_DOUBLE_EQ(chip->margin, 3.5);
  expect_box(chip->view, {16.5, 1.5, 33.5, 12.5}, "chip");
  expect_box(chip->target, {20, 5, 30, 9}, "chip target");
  EXPECT_EQ(chip->caption, "ZOOM U1");
  EXPECT_EQ(chip->label, "U1 (`mcu/rp2040`)");
}

TEST(BoardFocus, GrowingNeverGoesBelowTwoMillimetres) {
  const auto g = grow_target({5, 5, 5, 5}, 0.0, 0.0);
  expect_box(g.view, {4, 4, 6, 6}, "point");
  EXPECT_EQ(g.margin, 0.0);
}

TEST(BoardFocus, PartLookupPasses) {
  FocusBoard fb;
  auto& parts = fb.h.board.parts;
  parts.push_back(part("U1", "", {}));   // an id equal to another part's designator wins the first pass
  parts.push_back(part("r9x", "u1", {}));  // a designator equal but for case
  EXPECT_EQ(find_board_part(fb.board(), "U1"), 3u);
  EXPECT_EQ(find_board_part(fb.board(), "R9"), 2u);       // by designator, unplaced kept
  EXPECT_EQ(find_board_part(fb.board(), "MCU/RP2040"), 1u);  // id ignoring case before designators
  EXPECT_EQ(find_board_part(fb.board(), "u1"), 4u);          // exact designator beats the caseless id
  EXPECT_EQ(find_board_part(fb.board(), "r9X"), 4u);
  EXPECT_EQ(find_board_part(fb.board(), "R9X"), 4u);  // caseless id
  EXPECT_EQ(find_board_part(fb.board(), "U2").error(),
            "There's no part `U2` on the board (name parts by path, like `mcu/rp2040`, or by designator, like "
            "`U1`). Did you mean `U1` or `R9`?");
}

TEST(BoardFocus, NetLookupAndTargets) {
  const FocusBoard fb;
  EXPECT_EQ(find_board_net(fb.board(), "SDA"), 2u);
  EXPECT_EQ(find_board_net(fb.board(), " vbus "), 3u);
  EXPECT_EQ(find_board_net(fb.board(), "GDN").error(), "There's no net `GDN` on the board. Did you mean `GND` or `SDA`?");
  // GND: the track from (5, 5) to (15, 5) 0.4 mm wide and the via at (25, 25) 0.6 mm across.
  auto gnd = zoom_view(fb.board(), fb.findings, focus(BoardFocus::Kind::Net, "gnd"));
  ASSERT_TRUE(gnd) << gnd.error();
  expect_box(gnd->target, {4.8, 4.8, 25.3, 25.3}, "gnd");
  EXPECT_NEAR(gnd->margin, 0.08 * 20.5, 1e-12);
  EXPECT_EQ(gnd->label, "net GND");
  EXPECT_EQ(gnd->caption, "ZOOM NET GND");
  auto n1 = zoom_view(fb.board(), fb.findings, focus(BoardFocus::Kind::Net, "N1"));
  ASSERT_TRUE(n1);
  expect_box(n1->target, {10, 10, 11, 11}, "pad");
  // A net whose only pad is on an unplaced part, and a net with nothing at all.
  EXPECT_EQ(zoom_view(fb.board(), fb.findings, focus(BoardFocus::Kind::Net, "vbus")).error(),
            "Net VBUS has nothing placed on the board yet to zoom to.");
  EXPECT_EQ(zoom_view(fb.board(), fb.findings, focus(BoardFocus::Kind::Net, "SDA")).error(),
            "Net SDA has nothing placed on the board yet to zoom to.");
}

TEST(BoardFocus, Findings) {
  const FocusBoard fb;
  auto second = zoom_view(fb.board(), fb.findings, focus(BoardFocus::Kind::Finding, " drc.width.b "));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->kind, FocusView::Kind::FindingZoom);
  EXPECT_EQ(second->finding_number, 2u);
  EXPECT_EQ(second->label, "finding 2 (`drc.width.b`)");
  EXPECT_EQ(second->caption, "ZOOM FINDING 2");
  expect_box(second->target, {3, 4, 25.3, 25.3}, "via and point");
  EXPECT_NEAR(second->margin, 0.3 * 22.3, 1e-9);
  EXPECT_EQ(zoom_view(fb.board(), fb.findings, focus(BoardFocus::Kind::Finding, "drc.clearance.a")).error(),
            "Finding `drc.clearance.a` isn't tied to a place on the board, so there's nothing to zoom to: Too close.");
  EXPECT_EQ(zoom_view(fb.board(), fb.findings, focus(BoardFocus::Kind::Finding, "DRC.width.b")).error(),
            "There's no finding `DRC.width.b` in the last build's report. Did you mean `drc.width.b`?");
}

TEST(BoardFocus, Regions) {
  const FocusBoard fb;
  auto tiny = zoom_view(fb.board(), fb.findings, region(0, 0, 0.2, 0.2));
  ASSERT_TRUE(tiny);
  expect_box(tiny->view, {-0.15, -0.15, 0.35, 0.35}, "tiny");
  EXPECT_EQ(tiny->margin, 0);
  EXPECT_EQ(tiny->caption, "ZOOM REGION");
  EXPECT_EQ(tiny->label, "the region x 0 to 0.2 mm, y 0 to 0.2 mm");
  EXPECT_EQ(zoom_view(fb.board(), fb.findings, region(1.5, 2, 1.5, 3.25)).error(),
            "A region is two corners in mm, `min` below and left of `max`; [1.5, 2] to [1.5, 3.25] isn't one.");
  const BoardFocus refused[] = {region(5, 5, 5, 8), region(0, 0, 1000.5, 1), region(-1001, 0, 1, 1),
                                region(0, 0, 1, std::numeric_limits<double>::quiet_NaN()), region(2, 2, 1, 3)};
  for (const auto& r : refused) EXPECT_FALSE(zoom_view(fb.board(), fb.findings, r)) << r.min[0] << " " << r.max[0];
  EXPECT_TRUE(zoom_view(fb.board(), fb.findings, region(-1000, -1000, 1000, 1000)));
}

TEST(BoardFocus, WholeBoard) {
  const FocusBoard fb;
  auto whole = zoom_view(fb.board(), fb.findings, std::nullopt);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->kind, FocusView::Kind::WholeBoard);
  expect_box(whole->view, {0, 0, 50, 30}, "outline");
  // No outline: the origin and every part; nothing at all: zero at the origin.
  BuiltBoard bare;
  bare.parts.push_back(part("a", "", {5 * MM, 6 * MM, 7 * MM, 8 * MM}));
  expect_box(zoom_view(bare, {}, std::nullopt)->view, {0, 0, 7, 8}, "parts");
  expect_box(zoom_view(BuiltBoard{}, {}, std::nullopt)->view, {0, 0, 0, 0}, "empty");
}

TEST(BoardFocus, DescribeBox) {
  EXPECT_EQ(describe_box_mm({-0.001, 3, 12.5, 7.126}), "x 0 to 12.5 mm, y 3 to 7.13 mm");
}

}  // namespace
}  // namespace kv_render

#include "kv-route/tie.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-board/tests/hand_board.hpp"

namespace kv_route {
namespace {

using kv_board::B_CU;
using kv_board::BoardPadShape;
using kv_board::F_CU;
using kv_board::PadThermal;
using kv_board::ZoneFill;
using kv_board::fill_testing::FillBoard;
using kv_board::testing::hand_fill;
using kv_board::testing::MM;
using kv_board::testing::rect_polygon;

struct DebugCapture {
  DebugCapture() {
    setenv("KV_ROUTE_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
  }
  std::string text() {
    const std::string s = ::testing::internal::GetCapturedStderr();
    unsetenv("KV_ROUTE_DEBUG");
    return s;
  }
};

// A GND pad of 1 mm at (10, 10) mm on a GND zone (gap 0.5 mm, spokes 0.5 mm) over the
// whole 50 × 40 mm board, one solid fill piece with a 2.2 mm square hole of no copper
// around the pad (the thermal gap and spokes are fill business and not drawn here).
struct TieBoard {
  FillBoard fb;
  std::size_t gnd = 0, sig = 0;
  TieBoard() {
    fb.nets({"GND", "SIG"});
    gnd = fb.net("GND");
    sig = fb.net("SIG");
    fb.pad(gnd, {BoardPadShape::Rect{MM, MM}}, {10 * MM, 10 * MM}, 0, {F_CU});
    fb.zone("gnd", gnd, {F_CU});
  }
  ZoneFill fill(PadThermal thermal, std::vector<kv_geom::Polygon> pieces = {}) const {
    if (pieces.empty()) {
      kv_geom::Polygon p = rect_polygon(0, 0, 50 * MM, 40 * MM);
      p.holes.push_back({{{8'900'000, 8'900'000}, {8'900'000, 11'100'000},
                          {11'100'000, 11'100'000}, {11'100'000, 8'900'000}}});
      pieces.push_back(std::move(p));
    }
    ZoneFill f = hand_fill(F_CU, gnd, std::move(pieces));
    f.zone = 0;
    f.thermals.push_back(thermal);
    return f;
  }
};

PadThermal one_spoke(std::size_t pad = 0) {
  return {.pad = pad, .candidates = 4, .kept = 1, .tracks = 0, .pocket = false};
}

std::vector<kv_board::ZoneFill> fills_of(ZoneFill f) {
  std::vector<ZoneFill> out;
  out.push_back(std::move(f));
  return out;
}

TEST(TiePours, StarvedRuleIsTheBoardsOwn) {
  struct Row {
    PadThermal t;
    bool tied;
  };
  const Row rows[] = {
      {{.pad = 0, .candidates = 4, .kept = 2}, false},  // two spokes and no track
      {{.pad = 0, .candidates = 4, .kept = 1}, true},
      {{.pad = 0, .candidates = 4, .kept = 2, .tracks = 2, .pocket = true}, false},
      {{.pad = 0, .candidates = 4, .kept = 2, .tracks = 1, .pocket = true}, true},
  };
  for (const Row& r : rows) {
    TieBoard t;
    const auto board = t.fb.build();
    DebugCapture debug;
    const auto ties = tie_pours(board, fills_of(t.fill(r.t)), 250'000);
    const std::string text = debug.text();
    ASSERT_TRUE(ties.has_value());
    EXPECT_EQ(ties->size(), r.tied ? 1u : 0u) << int(r.t.kept) << " " << int(r.t.tracks);
    EXPECT_EQ(text.empty(), !r.tied);  // a pad that is not starved leaves no line
  }
}

TEST(TiePours, FirstFreeDiagonalWithTheWiderWidth) {
  TieBoard t;
  const auto board = t.fb.build();
  DebugCapture debug;
  const auto ties = tie_pours(board, fills_of(t.fill(one_spoke())), 250'000);
  const std::string text = debug.text();
  ASSERT_TRUE(ties.has_value());
  ASSERT_EQ(ties->size(), 1u);
  const PourTie& tie = ties->front();
  // 45°: 0.25 + 0.5 + 0.25 mm plus the pad's half diagonal 0.7071 mm.
  const double len = 250'000 + 500'000 + 250'000 + 500'000 * std::sqrt(2.0);
  const Coord d = std::llround(len * std::cos(45.0 * 3.14159265358979323846 / 180.0));
  EXPECT_EQ(tie.start, (Point{10 * MM, 10 * MM}));
  EXPECT_EQ(tie.end, (Point{10 * MM + d, 10 * MM + d}));
  EXPECT_EQ(tie.width, 500'000);  // the spoke width beats the passed 0.25 mm
  EXPECT_EQ(tie.layer, F_CU);
  EXPECT_EQ(tie.net, t.gnd);
  EXPECT_EQ(text, "    tie pad 1 of board at (10.00, 10.00): 45°/250000/500000: tied\n");
}

TEST(TiePours, TracksOfTheNetTakeTheirDirections) {
  struct Row {
    std::vector<Point> track;
    std::string first;  // the first candidate's outcome text
    int angle;          // of the tie
  };
  const Row rows[] = {
      // Leaving at 0°: 45° and 315° are within 89.5°, 135° is the first left.
      {{{10 * MM, 10 * MM}, {14 * MM, 10 * MM}}, "135°/250000/500000: tied", 135},
      // Through the centre: 0° and 180° taken, only 90° and 270° remain.
      {{{6 * MM, 10 * MM}, {14 * MM, 10 * MM}}, "90°/250000/500000: tied", 90},
  };
  for (const Row& r : rows) {
    TieBoard t;
    t.fb.track(t.gnd, F_CU, r.track, 250'000);
    const auto board = t.fb.build();
    DebugCapture debug;
    const auto ties = tie_pours(board, fills_of(t.fill(one_spoke())), 250'000);
    const std::string text = debug.text();
    ASSERT_EQ(ties->size(), 1u);
    EXPECT_EQ(text, "    tie pad 1 of board at (10.00, 10.00): " + r.first + "\n");
    const auto& tie = ties->front();
    const double a = std::atan2(static_cast<double>(tie.end.y - tie.start.y),
                                static_cast<double>(tie.end.x - tie.start.x)) *
                     180.0 / 3.14159265358979323846;
    EXPECT_NEAR(a, r.angle, 1e-6);
  }
}

TEST(TiePours, BlockedAndShallowCandidatesAreTriedInOrder) {
  TieBoard t;
  // SIG copper around the pad on every diagonal and axis at 1.5 mm: only the 1.0 mm
  // reach steps pass it, and they end in no piece but a small square up to the right.
  for (int k = 0; k < 8; ++k) {
    const double a = k * 45.0 * 3.14159265358979323846 / 180.0;
    const Point c{10 * MM + std::llround(1'900'000 * std::cos(a)),
                  10 * MM + std::llround(1'900'000 * std::sin(a))};
    t.fb.pad(t.sig, {BoardPadShape::Circle{300'000}}, c, 0, {F_CU});
  }
  const auto board = t.fb.build();
  DebugCapture debug;
  std::vector<kv_geom::Polygon> pieces{rect_polygon(12 * MM, 12 * MM, 14 * MM, 14 * MM)};
  const auto ties = tie_pours(board, fills_of(t.fill(one_spoke(), pieces)), 500'000);
  const std::string text = debug.text();
  ASSERT_EQ(ties->size(), 0u);
  // One width (0.5 mm, not below the spoke width): 3 steps × 8 directions.
  std::size_t blocked = 0, shallow = 0, tied = 0;
  for (std::size_t at = 0; (at = text.find(": blocked", at)) != std::string::npos; ++at) ++blocked;
  for (std::size_t at = 0; (at = text.find(": shallow", at)) != std::string::npos; ++at) ++shallow;
  for (std::size_t at = 0; (at = text.find(": tied", at)) != std::string::npos; ++at) ++tied;
  EXPECT_EQ(blocked + shallow, 24u);
  EXPECT_EQ(tied, 0u);
  EXPECT_EQ(text.rfind("    tie pad 1 of board at (10.00, 10.00): 45°/250000/500000: ", 0), 0u);
}

TEST(TiePours, NarrowerWidthOnlyAfterEveryCandidateOfTheWiderOne) {
  TieBoard t;
  const auto board = t.fb.build();
  // A fill that no tie can reach: every end is shallow.
  std::vector<kv_geom::Polygon> far{rect_polygon(40 * MM, 30 * MM, 45 * MM, 35 * MM)};
  DebugCapture debug;
  const auto ties = tie_pours(board, fills_of(t.fill(one_spoke(), far)), 200'000);
  const std::string text = debug.text();
  ASSERT_EQ(ties->size(), 0u);
  const std::size_t first_narrow = text.find("/200000:");
  const std::size_t last_wide = text.rfind("/500000:");
  ASSERT_NE(first_narrow, std::string::npos);
  EXPECT_LT(last_wide, first_narrow);
  // With 0.6 mm passed only 0.6 mm is tried.
  DebugCapture again;
  tie_pours(board, fills_of(t.fill(one_spoke(), far)), 600'000);
  const std::string wide = again.text();
  EXPECT_EQ(wide.find("/500000:"), std::string::npos);
  EXPECT_NE(wide.find("/600000:"), std::string::npos);
}

TEST(TiePours, EndsOnAnEdgeOrInThePadsOwnPocketAreShallow) {
  TieBoard t;
  const auto board = t.fb.build();
  const double len = 250'000 + 500'000 + 250'000 + 500'000 * std::sqrt(2.0);
  const Coord d = std::llround(len * std::cos(45.0 * 3.14159265358979323846 / 180.0));
  // A piece whose lower-left corner is exactly the first candidate's end: depth 0.
  std::vector<kv_geom::Polygon> corner{
      rect_polygon(10 * MM + d, 10 * MM + d, 20 * MM, 20 * MM)};
  DebugCapture debug;
  tie_pours(board, fills_of(t.fill(one_spoke(), corner)), 250'000);
  EXPECT_NE(debug.text().find("45°/250000/500000: shallow"), std::string::npos);
  // In a pocket, the piece holding the pad's centre is its own and no target.
  std::vector<kv_geom::Polygon> pocket{rect_polygon(5 * MM, 5 * MM, 15 * MM, 15 * MM)};
  PadThermal in_pocket{.pad = 0, .candidates = 4, .kept = 1, .tracks = 1, .pocket = true};
  DebugCapture second;
  const auto ties = tie_pours(board, fills_of(t.fill(in_pocket, pocket)), 250'000);
  const std::string text = second.text();
  EXPECT_TRUE(ties->empty());
  EXPECT_NE(text.find("45°/250000/500000: shallow"), std::string::npos);
  // The same piece outside a pocket is a target.
  EXPECT_EQ(tie_pours(board, fills_of(t.fill(one_spoke(), pocket)), 250'000)->size(), 1u);
}

TEST(TiePours, AnEarlierTieBlocksAnotherNetsCrossingTie) {
  FillBoard fb;
  fb.nets({"GND", "VCC"});
  const auto gnd = fb.net("GND"), vcc = fb.net("VCC");
  fb.pad(gnd, {BoardPadShape::Rect{MM, MM}}, {10 * MM, 10 * MM}, 0, {F_CU});
  // The VCC pad sits on the GND pad's 45° way; its own first try crosses the GND tie.
  fb.pad(vcc, {BoardPadShape::Rect{MM, MM}}, {12'500'000, 10 * MM}, 0, {F_CU});
  fb.zone("gnd", gnd, {F_CU});
  fb.zone("vcc", vcc, {F_CU});
  const auto board = fb.build();
  auto g = hand_fill(F_CU, gnd, {rect_polygon(10 * MM, 11 * MM, 20 * MM, 20 * MM)});
  g.zone = 0;
  g.thermals.push_back(one_spoke(0));
  auto v = hand_fill(F_CU, vcc, {rect_polygon(5 * MM, 11 * MM, 12 * MM, 20 * MM)});
  v.zone = 1;
  v.thermals.push_back(one_spoke(1));
  // Alone, the VCC pad is tied at 135°.
  const auto alone = tie_pours(board, fills_of(v), 250'000);
  ASSERT_EQ(alone->size(), 1u);
  EXPECT_EQ(alone->front().end.x < 12'500'000 && alone->front().end.y > 10 * MM, true);
  std::vector<ZoneFill> fills;
  fills.push_back(std::move(g));
  fills.push_back(std::move(v));
  DebugCapture debug;
  const auto ties = tie_pours(board, fills, 250'000);
  const std::string text = debug.text();
  ASSERT_EQ(ties->size(), 1u);  // every way into the VCC piece crosses the GND tie
  EXPECT_EQ(ties->front().net, gnd);
  EXPECT_NE(text.find("tie pad 2 of board at (12.50, 10.00): 45°/250000/500000: shallow, "
                      "135°/250000/500000: blocked"),
            std::string::npos)
      << text;
}

TEST(PoursAroundPad, ACentreOnAnEdgeIsNotHeld) {
  const auto fill = hand_fill(F_CU, 0,
                              {rect_polygon(0, 0, 10 * MM, 10 * MM),
                               rect_polygon(10 * MM, 0, 20 * MM, 10 * MM),
                               rect_polygon(2 * MM, 2 * MM, 4 * MM, 4 * MM)});
  EXPECT_EQ(pours_around_pad(fill.pieces, {10 * MM, 5 * MM}), std::vector<std::size_t>{});
  EXPECT_EQ(pours_around_pad(fill.pieces, {3 * MM, 3 * MM}), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(pours_around_pad(fill.pieces, {15 * MM, 5 * MM}), std::vector<std::size_t>{1});
}

TEST(TieTracks, IdsSkipTheTakenAndLengthsAreMillimetres) {
  TieBoard t;
  const auto board = t.fb.build();
  const std::vector<PourTie> ties{{t.gnd, {10 * MM, 10 * MM}, {11'500'000, 10 * MM}, 500'000, F_CU},
                                  {t.sig, {1 * MM, 2 * MM}, {3 * MM, 4'250'000}, 250'000, B_CU}};
  IdSource ids = id_source("at", {"at1", "at3"});
  const auto tracks = tie_tracks(ties, board, ids);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].id, "at2");
  EXPECT_EQ(tracks[1].id, "at4");
  EXPECT_EQ(tracks[0].net, "GND");
  EXPECT_EQ(tracks[1].net, "SIG");
  EXPECT_EQ(tracks[1].layer, kv_model::CopperLayer(kv_model::CopperLayer::Value(B_CU)));
  EXPECT_EQ(tracks[0].width, kv_model::expr_number(0.5));
  ASSERT_EQ(tracks[1].path.size(), 2u);
  EXPECT_EQ(tracks[1].path[1], (kv_model::TrackPoint{kv_model::XyPair{
                                   kv_model::expr_number(3.0), kv_model::expr_number(4.25)}}));
  EXPECT_TRUE(tracks[0].auto_routed);
  EXPECT_FALSE(tracks[0].locked);
}

// A real pour: a GND pad boxed in on three sides by a SIG track keeps one spoke; after
// its tie is laid as a track the refill and the design-rule check no longer call it
// starved, and the tie breaks no clearance.
TEST(TiePours, RefillAfterTheTieNoLongerStarvesThePad) {
  FillBoard fb;
  fb.nets({"GND", "SIG"});
  const auto gnd = fb.net("GND"), sig = fb.net("SIG");
  fb.pad(gnd, {BoardPadShape::Rect{MM, MM}}, {20 * MM, 20 * MM}, 0, {F_CU});
  fb.pad(gnd, {BoardPadShape::Rect{MM, MM}}, {40 * MM, 30 * MM}, 0, {F_CU});
  fb.pad(sig, {BoardPadShape::Circle{MM}}, {17 * MM, 23 * MM}, 0, {F_CU});
  fb.pad(sig, {BoardPadShape::Circle{MM}}, {23 * MM, 23 * MM}, 0, {F_CU});
  // A U of SIG open upwards, 1.2 mm from the pad's sides.
  fb.track(sig, F_CU, {{17 * MM, 23 * MM}, {18'300'000, 22 * MM}, {18'300'000, 18'300'000},
                       {21'700'000, 18'300'000}, {21'700'000, 22 * MM}, {23 * MM, 23 * MM}},
           250'000);
  fb.zone("gnd", gnd, {F_CU});
  auto board = fb.build();
  kv_board::FillCache cache;
  auto fills = kv_board::fill_board(board, cache, nullptr);
  ASSERT_TRUE(fills.has_value());
  const std::size_t starved_before = (*fills)[0].starved_count();
  ASSERT_GE(starved_before, 1u);
  auto starved_findings = [](const kv_board::BuiltBoard& b, const std::vector<ZoneFill>& f) {
    const auto c = kv_board::board_connectivity(b, &f);
    auto report = kv_board::run_drc(b, &f, c, {});
    std::size_t n = 0;
    for (const auto& finding : report->findings) n += finding.rule == "starved-thermal";
    return n;
  };
  const std::size_t findings_before = starved_findings(board, *fills);
  ASSERT_GE(findings_before, 1u);

  const auto ties = tie_pours(board, *fills, 250'000);
  ASSERT_TRUE(ties.has_value());
  ASSERT_EQ(ties->size(), starved_before);
  // Lay the ties as tracks and fill again.
  for (const PourTie& tie : *ties) {
    kv_board::BoardTrack tr;
    tr.id = "tie" + std::to_string(board.tracks.size());
    tr.net = tie.net;
    tr.layer = tie.layer;
    tr.width = tie.width;
    tr.pieces.push_back({kv_board::TrackPiece::Line{tie.start, tie.end}});
    board.tracks.push_back(tr);
  }
  kv_board::index_copper(board);
  kv_board::FillCache fresh;
  auto again = kv_board::fill_board(board, fresh, nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_LT((*again)[0].starved_count(), starved_before);
  EXPECT_LT(starved_findings(board, *again), findings_before);
  // The ties keep their clearances: a fresh obstacle set sees nothing of another net.
  const auto obstacles = *kv_board::board_obstacles(board, nullptr);
  for (const PourTie& tie : *ties)
    EXPECT_TRUE(obstacles.hits(tie.layer, kv_board::Stroke::segment(tie.start, tie.end, tie.width),
                               tie.net, 0)
                    .empty());
}

}  // namespace
}  // namespace kv_route

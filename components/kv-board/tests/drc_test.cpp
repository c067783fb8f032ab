#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "kv-board/copper.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/drc_copper.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/drc_boards.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "kv-fabs/process.hpp"

namespace kv_board {
namespace {

using fill_testing::FillBoard;
using fill_testing::rect_set;
using testing::MM;

// ---- ids and places ----

TEST(DrcFindingTest, IdsMapCharactersAndCut) {
  struct Case {
    std::string rule;
    std::vector<std::string> keys;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"clearance", {"F.Cu", "R1#2", "via 7"}, "drc.clearance.F.Cu.R1#2.via_7"},
      {"clearance", {"10\xC2\xB5H", "R\xCE\xA9"}, "drc.clearance.10_H.R_"},
      {"unrouted", {}, "drc.unrouted"},
      {"short", {"a\tb\x7f"}, "drc.short.a_b_"},
      {"x", {std::string(300, 'k')}, "drc.x." + std::string(194, 'k')},
  };
  for (const Case& c : cases) {
    const DrcFinding f = DrcFinding::make(c.rule, c.keys, Severity::error, "m", {});
    EXPECT_EQ(f.id, c.id);
    EXPECT_LE(f.id.size(), 200u);
    EXPECT_FALSE(f.source || f.waived || f.fix);
  }
}

TEST(DrcFindingTest, PlaceKeysAndPositions) {
  struct Case {
    DrcPlaceKind kind;
    std::string item;
    std::optional<std::string> layer;
    std::string key;
  };
  const std::vector<Case> cases = {
      {DrcPlaceKind::Pad, "R1#2", {}, "p:R1#2"},
      {DrcPlaceKind::Track, "track 1", {}, "t:track 1"},
      {DrcPlaceKind::Via, "v\xC2\xB5", {}, "v:v\xC2\xB5"},
      {DrcPlaceKind::Fill, "gnd", "B.Cu", "z:gnd:B.Cu"},
      {DrcPlaceKind::Fill, "gnd", {}, "z:gnd:"},
      {DrcPlaceKind::Component, "U1", {}, "c:U1"},
      {DrcPlaceKind::Marking, "logo", {}, "m:logo"},
      {DrcPlaceKind::Keepout, "k1", {}, "k:k1"},
      {DrcPlaceKind::Board, "anything", {}, "b:"},
  };
  for (const Case& c : cases) {
    const DrcPlace p = DrcPlace::make(c.kind, c.item, std::nullopt, c.layer, std::nullopt);
    EXPECT_EQ(p.key, c.key);
    EXPECT_EQ(p.item, c.item);
  }
  auto at = [](Point p) { return *DrcPlace::make(DrcPlaceKind::Board, "", {}, {}, p).at; };
  EXPECT_EQ(at({0, 1'500'000}), (std::pair{0.0, 1.5}));
  EXPECT_EQ(at({1, -1}), (std::pair{0.000001, -0.000001}));
  EXPECT_FALSE(std::signbit(at({0, 0}).first));
}

// ---- a hand board with one case of each copper rule ----

struct Golden {
  BuiltBoard board;
  std::vector<ZoneFill> fills;
};

Golden golden_board() {
  FillBoard fb(10 * MM, 10 * MM, {F_CU, B_CU});
  fb.nets({"A", "B"});
  const std::size_t a = fb.net("A"), b = fb.net("B");
  BuiltBoard& raw = fb.raw();
  raw.process.process = kv_fabs::generic_process(2);
  raw.process.options = kv_fabs::default_options(raw.process.process);
  raw.minimum.clearance = 100'000;
  raw.minimum.edge_clearance = 200'000;
  raw.minimum.hole_clearance = 150'000;
  raw.minimum.pth_hole_clearance = 150'000;
  raw.minimum.via_to_via = 300'000;
  raw.minimum.hole_to_hole = 300'000;
  raw.minimum.max_drill = 6'300'000;  // as every built board has it: no hole here is milled
  raw.recommended.via_to_via = 500'000;
  fb.pad(a, {BoardPadShape::Rect{MM, MM}}, {2 * MM, 2 * MM}, 0, {F_CU});
  fb.track(b, F_CU, {{2 * MM, 2 * MM}, {2 * MM, 4 * MM}}, 200'000);        // t0 short
  fb.track(a, F_CU, {{5 * MM, MM}, {5 * MM, 3 * MM}}, 200'000);            // t1
  fb.track(b, F_CU, {{5'350'000, MM}, {5'350'000, 3 * MM}}, 200'000);      // t2 0.15
  fb.track(a, F_CU, {{9'900'000, 5 * MM}, {9'900'000, 6 * MM}}, 200'000);  // t3 edge 0
  fb.track(a, F_CU, {{9'650'000, 7 * MM}, {9'650'000, 8 * MM}}, 200'000);  // t4 edge .25
  fb.track(b, F_CU, {{4'800'000, 5 * MM}, {4'800'000, 7 * MM}}, 200'000);  // t5 hole
  fb.track(b, F_CU, {{6 * MM, 9'700'000}, {8 * MM, 9'700'000}}, 200'000);  // t6 fill
  fb.via(a, {2 * MM, 8 * MM});
  fb.via(a, {2'650'000, 8 * MM});
  fb.via(b, {7'500'000, 5'500'000});
  fb.keepout(rect_set(7 * MM, 5 * MM, 8 * MM, 6 * MM), {F_CU});
  // A bare hole of its own pad.
  const std::size_t bare = fb.pad(std::nullopt, {BoardPadShape::Circle{MM}}, {4 * MM, 6 * MM});
  fb.hole({4 * MM, 6 * MM}, MM);
  raw.pads[bare].number.clear();
  raw.pads[bare].layers.clear();
  raw.pads[bare].index = 1;
  raw.holes.back().owner = {HoleOwner::Kind::Pad, bare};
  raw.pads[bare].hole = raw.holes.back();
  fb.zone("za", a, {F_CU}, rect_set(6 * MM, 8'500'000, 8 * MM, 9'500'000));
  Golden g{fb.build(), {}};
  ZoneFill fill =
      testing::hand_fill(F_CU, a, {testing::rect_polygon(6 * MM, 8'500'000, 8 * MM, 9'500'000)});
  fill.zone = 0;
  fill.fingerprint = 7;
  g.fills.push_back(std::move(fill));
  return g;
}

std::string drc_dump(const DrcFinding& f) {
  std::string s = f.id + " | " + std::to_string(static_cast<int>(f.severity)) + " | " + f.message;
  for (const DrcPlace& p : f.places) {
    s += " | " + p.key + " " + p.item + " " + p.net.value_or("-") + " " + p.layer.value_or("-");
    if (p.at) s += " (" + std::to_string(p.at->first) + "," + std::to_string(p.at->second) + ")";
  }
  return s;
}

TEST(DrcCopperTest, GoldenFindings) {
  const Golden g = golden_board();
  auto report = run_drc(g.board, &g.fills, Connectivity{}, {});
  ASSERT_TRUE(report.has_value());
  // The process id as profiles name it, the profile's id already in front.
  EXPECT_EQ(report->process, g.board.process.process.process->id);
  EXPECT_TRUE(report->process.starts_with("generic/") &&
              !report->process.starts_with("generic/generic/"))
      << report->process;
  const std::vector<std::string> expected = {
      "drc.clearance.F.Cu.t6.za | 0 | track `t6` (B) and zone `za`'s fill (A) are 0.1 mm apart on "
      "F.Cu at (7, 9.55); Generic 2-layer, conservative needs at least 0.3 mm. Move them apart. | "
      "t:t6 t6 B F.Cu (7.000000,9.550000) | z:za:F.Cu za A F.Cu (7.000000,9.550000)",
      "drc.edge-clearance.F.Cu.t3 | 0 | track `t3` (A) reaches past the board's edge on F.Cu at "
      "(9.9, 5): keep it inside the board, 0.3 mm in from the edge. | t:t3 t3 A F.Cu "
      "(9.900000,5.000000)",
      "drc.keepout.k0.F.Cu.v2 | 0 | via `v2` (B) is inside keepout `k0` on F.Cu at (7.5, 5.5), "
      "which keeps vias out. Move it out of the keepout. | v:v2 v2 B F.Cu (7.500000,5.500000) | "
      "k:k0 k0 - F.Cu (7.500000,5.500000)",
      "drc.short.F.Cu.board#1.t0 | 0 | pad 1 of board (A) and track `t0` (B) touch on F.Cu at (2, "
      "2.5), which shorts A to B. Move one of them clear, or put them on one net if they belong "
      "together. | p:board#1 board#1 A F.Cu (2.000000,2.500000) | t:t0 t0 B F.Cu "
      "(2.000000,2.500000)",
      "drc.clearance.F.Cu.t1.t2 | 1 | track `t1` (A) and track `t2` (B) are 0.15 mm apart on F.Cu "
      "at (5.175, 1); Korvane recommends 0.2 mm for Generic 2-layer, conservative (its minimum is "
      "0.1 mm). Move them apart. | t:t1 t1 A F.Cu (5.175000,1.000000) | t:t2 t2 B F.Cu "
      "(5.175000,1.000000)",
      "drc.dangling-via.v0 | 1 | Via `v0` (A) at (2, 8) connects to nothing: remove it. | v:v0 v0 "
      "A - (2.000000,8.000000)",
      "drc.dangling-via.v1 | 1 | Via `v1` (A) at (2.65, 8) connects to nothing: remove it. | v:v1 "
      "v1 A - (2.650000,8.000000)",
      "drc.dangling-via.v2 | 1 | Via `v2` (B) at (7.5, 5.5) connects to nothing: remove it. | "
      "v:v2 v2 B - (7.500000,5.500000)",
      "drc.edge-clearance.F.Cu.t4 | 1 | track `t4` (A) is 0.25 mm from the board's edge on F.Cu at "
      "(9.65, 7); Korvane recommends 0.3 mm for Generic 2-layer, conservative (its minimum is 0.2 "
      "mm). Move it in from the edge. | t:t4 t4 A F.Cu (9.650000,7.000000)",
      "drc.edge-clearance.F.Cu.t6 | 1 | track `t6` (B) is 0.2 mm from the board's edge on F.Cu at "
      "(6, 9.7); Korvane recommends 0.3 mm for Generic 2-layer, conservative (its minimum is 0.2 "
      "mm). Move it in from the edge. | t:t6 t6 B F.Cu (6.000000,9.700000)",
      "drc.hole-clearance.F.Cu.t5.board@1 | 1 | track `t5` (B) is 0.2 mm from the hole of a hole "
      "of board on F.Cu at (4.4, 6); Korvane recommends 0.25 mm for Generic 2-layer, conservative "
      "(its minimum is 0.15 mm). Move it away from the hole. | t:t5 t5 B F.Cu (4.400000,6.000000) "
      "| p:board@1 board@1 - - (4.000000,6.000000)",
      "drc.hole-to-hole.v0.v1 | 1 | via `v0`'s hole and via `v1`'s hole are 0.35 mm apart at "
      "(2.325, 8); Korvane recommends 0.5 mm for Generic 2-layer, conservative (its minimum is 0.3 "
      "mm). Move them apart. | v:v0 v0 A - (2.000000,8.000000) | v:v1 v1 A - (2.650000,8.000000)"};
  std::vector<std::string> got;
  for (const DrcFinding& f : report->findings) got.push_back(drc_dump(f));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(report->errors, 4u);
  EXPECT_EQ(report->warnings, 8u);  // three from the net family
  EXPECT_FALSE(report->changed_keys);
  EXPECT_EQ(report->process, process_id(g.board));
}

std::vector<std::string> ids(const DrcReport& r) {
  std::vector<std::string> out;
  for (const DrcFinding& f : r.findings) out.push_back(f.id);
  return out;
}

TEST(DrcDriverTest, UnchangedBoardCarriesPairFindingsOver) {
  const Golden g = golden_board();
  const auto full = run_drc(g.board, &g.fills, Connectivity{}, {});
  ASSERT_TRUE(full);
  EXPECT_GT(full->pairs, 0u);
  DrcOptions again;
  again.previous = &*full;
  const auto inc = run_drc(g.board, &g.fills, Connectivity{}, again);
  ASSERT_TRUE(inc);
  EXPECT_EQ(inc->changed_keys, std::optional<std::size_t>(0));
  EXPECT_EQ(inc->pairs, 0u);
  EXPECT_EQ(inc->findings, full->findings);
  EXPECT_EQ(inc->errors, full->errors);
  EXPECT_EQ(inc->warnings, full->warnings);
}

TEST(DrcDriverTest, EditsChangeOnlyTheirKeys) {
  const Golden g = golden_board();
  const auto full = run_drc(g.board, &g.fills, Connectivity{}, {});
  ASSERT_TRUE(full);
  DrcOptions again;
  again.previous = &*full;

  // Moving t2 clear removes the t1/t2 clearance; the other pair findings are carried.
  BuiltBoard moved = g.board;
  moved.tracks[2].pieces = {testing::line_piece({5'800'000, MM}, {5'800'000, 3 * MM})};
  index_copper(moved);
  const auto inc = run_drc(moved, &g.fills, Connectivity{}, again);
  ASSERT_TRUE(inc);
  EXPECT_EQ(inc->changed_keys, std::optional<std::size_t>(1));
  auto expected = ids(*full);
  std::erase(expected, "drc.clearance.F.Cu.t1.t2");
  EXPECT_EQ(ids(*inc), expected);

  // Renaming the part renames its pads in carried findings too.
  BuiltBoard renamed = g.board;
  renamed.parts[0].designator = "X1";
  const auto named = run_drc(renamed, &g.fills, Connectivity{}, again);
  ASSERT_TRUE(named);
  EXPECT_GT(*named->changed_keys, 0u);
  const auto it = std::find_if(named->findings.begin(), named->findings.end(),
                               [](const DrcFinding& f) { return f.rule == "short"; });
  ASSERT_NE(it, named->findings.end());
  EXPECT_EQ(it->message.substr(0, 25), "pad 1 of X1 (A) and track");

  // Another clearance rule forces a full check.
  BuiltBoard stricter = g.board;
  stricter.classes[0].clearance = 150'000;
  const auto ruled = run_drc(stricter, &g.fills, Connectivity{}, again);
  ASSERT_TRUE(ruled);
  EXPECT_FALSE(ruled->changed_keys);
  EXPECT_GT(ruled->pairs, 0u);

  // Fills appearing later are new keys.
  const auto without = run_drc(g.board, nullptr, Connectivity{}, {});
  ASSERT_TRUE(without);
  DrcOptions later;
  later.previous = &*without;
  const auto with = run_drc(g.board, &g.fills, Connectivity{}, later);
  ASSERT_TRUE(with);
  EXPECT_EQ(with->changed_keys, std::optional<std::size_t>(1));
  EXPECT_EQ(ids(*with), ids(*full));
}

TEST(DrcDriverTest, WaiversMarkAndLeaveTheCounts) {
  const Golden g = golden_board();
  DrcOptions options;
  options.waivers = {{"drc.short.F.Cu.board#1.t0", "first"},
                     {"drc.hole-to-hole.v0.v1", ""},
                     {"drc.short.F.Cu.board#1.t0", "ours"},
                     {"drc.nothing", "x"}};
  const auto r = run_drc(g.board, &g.fills, Connectivity{}, options);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->errors, 3u);
  EXPECT_EQ(r->warnings, 7u);
  EXPECT_EQ(r->waived, 2u);
  for (const DrcFinding& f : r->findings) {
    if (f.id == "drc.short.F.Cu.board#1.t0")
      EXPECT_EQ(f.waived, std::optional<std::string>("ours"));
    else if (f.id == "drc.hole-to-hole.v0.v1")
      EXPECT_EQ(f.waived, std::optional<std::string>(""));
    else
      EXPECT_FALSE(f.waived);
  }
}

TEST(DrcDriverTest, CancelledCopperFamilyFailsTheRun) {
  const Golden g = golden_board();
  std::atomic<bool> cancel{true};
  DrcOptions options;
  options.cancel = &cancel;
  const auto r = run_drc(g.board, &g.fills, Connectivity{}, options);
  ASSERT_FALSE(r);
  EXPECT_EQ(cancellable_error_fmt(r.error()), "the operation was cancelled");
}

// ---- edge cases of the copper rules ----

std::vector<DrcFinding> copper_findings(const BuiltBoard& board,
                                        const std::vector<ZoneFill>* fills = nullptr) {
  std::vector<DrcFinding> out;
  const DrcContext context{&board, fills, nullptr, nullptr};
  auto r = drc_copper(context, out);
  EXPECT_TRUE(r.has_value());
  return out;
}

FillBoard small_board(std::vector<CopperCode> layers = {F_CU, B_CU}) {
  FillBoard fb(10 * MM, 10 * MM, std::move(layers));
  fb.nets({"A", "B"});
  fb.raw().process.process = kv_fabs::generic_process(2);
  fb.raw().minimum.clearance = 100'000;
  fb.raw().minimum.pad_to_pad = 200'000;
  fb.raw().recommended.pad_to_pad = 300'000;
  fb.raw().recommended.edge_clearance = 0;
  return fb;
}

TEST(DrcCopperTest, PadToPadOnlyForPlainFunctionalPads) {
  struct Case {
    PadFunction::Kind second;
    bool hole;
    std::vector<std::string> messages;
  };
  const std::string warned =
      "pad 1 of board (A) and pad 2 of board (B) are 0.25 mm apart on F.Cu at (2.625, 1.5); "
      "Korvane "
      "recommends 0.3 mm for Generic 2-layer, conservative (its minimum is 0.2 mm). Move them "
      "apart.";
  const std::vector<Case> cases = {
      {PadFunction::Kind::SmdPad, false, {warned}},
      {PadFunction::Kind::None, false, {}},
      {PadFunction::Kind::SmdPad, true, {}},
  };
  for (const Case& c : cases) {
    FillBoard fb = small_board();
    const std::size_t p0 =
        fb.pad(fb.net("A"), {BoardPadShape::Rect{MM, MM}}, {2 * MM, 2 * MM}, 0, {F_CU});
    const std::size_t p1 =
        fb.pad(fb.net("B"), {BoardPadShape::Rect{MM, MM}}, {3'250'000, 2 * MM}, 0, {F_CU});
    fb.raw().pads[p0].function.kind = PadFunction::Kind::SmdPad;
    fb.raw().pads[p1].function.kind = c.second;
    if (c.hole) fb.raw().pads[p1].hole = BoardHole{};
    std::vector<std::string> got;
    for (const DrcFinding& f : copper_findings(fb.build())) got.push_back(f.message);
    EXPECT_EQ(got, c.messages);
  }
}

TEST(DrcCopperTest, PartKeepoutsSpareOwnPadsAndGraphics) {
  FillBoard fb = small_board();
  BuiltBoard& raw = fb.raw();
  BoardPart u2;
  u2.id = "U2";
  u2.designator = "U2";
  u2.placed = true;
  raw.parts.push_back(u2);
  fb.pad(fb.net("A"), {BoardPadShape::Circle{400'000}}, {2 * MM, 2 * MM}, 0, {F_CU});
  const std::size_t own =
      fb.pad(fb.net("A"), {BoardPadShape::Circle{400'000}}, {3 * MM, 2 * MM}, 0, {F_CU});
  raw.pads[own].part = 1;
  raw.parts[1].pads = {own, own + 1};
  BoardGraphic g;
  g.owner = {ArtOwner::Kind::Part, 1};
  g.shape = BoardGraphic::Line{{2 * MM, 3 * MM}, {3 * MM, 3 * MM}};
  g.width = 200'000;
  g.layer = {0, F_CU};
  raw.drawings.push_back(g);
  fb.keepout(rect_set(MM, MM, 4 * MM, 4 * MM), {F_CU});
  raw.keepouts.back().source = {KeepoutSource::Kind::Part, 1};
  raw.keepouts.back().no_pads = raw.keepouts.back().no_tracks = true;
  const auto findings = copper_findings(fb.build());
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].id, "drc.keepout.k0.F.Cu.board#1");
  EXPECT_EQ(findings[0].message,
            "pad 1 of board (A) is inside keepout `k0` on F.Cu at (2, 2), which keeps pads out. "
            "Move it out of the keepout.");
}

TEST(DrcCopperTest, OneFindingPerFillAndNeighbour) {
  FillBoard fb = small_board();
  fb.track(fb.net("B"), F_CU, {{2 * MM, 5 * MM}, {8 * MM, 5 * MM}}, 200'000);
  fb.zone("za", fb.net("A"), {F_CU});
  fb.raw().zones[0].clearance = 0;
  std::vector<ZoneFill> fills;
  ZoneFill fill = testing::hand_fill(F_CU, fb.net("A"),
                                     {testing::rect_polygon(2 * MM, 5'200'000, 4 * MM, 6 * MM),
                                      testing::rect_polygon(5 * MM, 5'250'000, 7 * MM, 6 * MM)});
  fills.push_back(std::move(fill));
  const BuiltBoard board = fb.build();
  const auto findings = copper_findings(board, &fills);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].id, "drc.clearance.F.Cu.t0.za");
  EXPECT_NE(findings[0].message.find("are 0.1 mm apart"), std::string::npos);
  EXPECT_EQ(findings[0].places[1].key, "z:za:F.Cu");
}

TEST(DrcCopperTest, InnerHoleRuleFromTheSetThatDefinesIt) {
  FillBoard fb = small_board({F_CU, IN1_CU, IN2_CU, B_CU});
  fb.raw().minimum.inner_pth_clearance = 100'000;
  fb.raw().minimum.pth_hole_clearance = 150'000;
  const std::size_t pad =
      fb.pad(fb.net("A"), {BoardPadShape::Circle{MM}}, {5 * MM, 5 * MM}, 0, {F_CU, B_CU});
  fb.hole({5 * MM, 5 * MM}, 500'000, std::nullopt, true, fb.net("A"));
  fb.raw().holes.back().owner = {HoleOwner::Kind::Pad, pad};
  fb.raw().pads[pad].hole = fb.raw().holes.back();
  for (CopperCode layer : {F_CU, IN1_CU})
    fb.track(fb.net("B"), layer, {{5'500'000, 4 * MM}, {5'500'000, 6 * MM}}, 100'000);
  std::vector<std::string> got;
  for (const DrcFinding& f : copper_findings(fb.build()))
    if (f.rule == "hole-clearance") got.push_back(f.message);
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "track `t0` (B) is 0.2 mm from the hole of pad 1 of board on F.Cu at (5.25, "
                "5); Korvane recommends 0.25 mm for Generic 2-layer, conservative (its minimum "
                "is 0.15 mm). Move it away from the hole.",
                "track `t1` (B) is 0.2 mm from the hole of pad 1 of board on In1.Cu at "
                "(5.25, 5); Korvane recommends 0.25 mm for Generic 2-layer, conservative (its "
                "minimum is 0.1 mm). Move it away from the hole."}));
}

TEST(DrcCopperTest, UnindexableKeepoutStopsTheFamily) {
  FillBoard fb = small_board();
  fb.track(fb.net("B"), F_CU, {{2 * MM, 5 * MM}, {8 * MM, 5 * MM}}, 200'000);
  fb.keepout(rect_set(MM, MM, 2'000'000'000, 2 * MM), {F_CU});
  const BuiltBoard board = fb.build();
  std::vector<DrcFinding> out;
  const DrcContext context{&board, nullptr, nullptr, nullptr};
  auto r = drc_copper(context, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(cancellable_error_fmt(r.error()).rfind("Keepout `k0`: ", 0), 0u);
  EXPECT_TRUE(out.empty());
}

// ---- the stage ----

enum class Script { Ok, Message, Cancelled };

DrcFamilies scripted(Script copper, Script sizes, Script silk, Script parts) {
  auto outcome = [](Script s, const char* text) -> std::expected<void, BoardError> {
    if (s == Script::Message) return std::unexpected(BoardError{std::string(text)});
    if (s == Script::Cancelled) return std::unexpected(BoardError{FillCancelled{}});
    return {};
  };
  auto one = [](FindingList& out, std::string_view rule) {
    out.push_back(DrcFinding::make(rule, {}, Severity::info, "m", {}));
  };
  DrcFamilies f;
  f.copper = [=](const DrcContext&, FindingList& out) -> std::expected<std::uint64_t, BoardError> {
    one(out, "copper");
    if (auto r = outcome(copper, "copper failed"); !r) return std::unexpected(r.error());
    return 7;
  };
  f.sizes = [=](const DrcContext&, FindingList& out) {
    one(out, "sizes");
    return outcome(sizes, "sizes failed");
  };
  f.impedance = [=](const DrcContext&, FindingList& out) { one(out, "impedance"); };
  f.silk = [=](const DrcContext&, FindingList& out) {
    one(out, "silk");
    return outcome(silk, "silk failed");
  };
  f.parts = [=](const DrcContext&, FindingList& out) {
    one(out, "parts");
    return outcome(parts, "parts failed");
  };
  f.nets = [=](const DrcContext&, const Connectivity&, FindingList& out) { one(out, "nets"); };
  return f;
}

TEST(DrcStageTest, PrecedenceAndOrder) {
  using S = Script;
  struct Case {
    S copper, sizes, silk, parts;
    bool cancel;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {S::Ok, S::Ok, S::Ok, S::Ok, false, ""},
      {S::Message, S::Message, S::Message, S::Message, false, "copper failed"},
      {S::Cancelled, S::Message, S::Ok, S::Ok, false, "the operation was cancelled"},
      {S::Ok, S::Ok, S::Message, S::Message, false, "parts failed"},
      {S::Ok, S::Message, S::Message, S::Ok, false, "sizes failed"},
      {S::Ok, S::Ok, S::Message, S::Ok, false, "silk failed"},
      {S::Ok, S::Ok, S::Message, S::Ok, true, "the operation was cancelled"},
      {S::Ok, S::Message, S::Ok, S::Ok, true, "sizes failed"},
      {S::Ok, S::Ok, S::Ok, S::Message, true, "the operation was cancelled"},
  };
  const Golden g = golden_board();
  for (const Case& c : cases) {
    std::atomic<bool> flag{c.cancel};
    DrcOptions options;
    options.cancel = &flag;
    // The stage reads the options' flag itself; the context's stays clear for the families.
    const DrcContext context{&g.board, &g.fills, nullptr, nullptr};
    const auto r = drc_run_families(context, options, Connectivity{},
                                    scripted(c.copper, c.sizes, c.silk, c.parts));
    if (c.error.empty()) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->pairs, 7u);
      std::vector<std::string_view> rules;
      for (const auto& list : r->lists)
        for (const auto& f : list) rules.push_back(f.rule);
      EXPECT_EQ(rules, (std::vector<std::string_view>{"copper", "sizes", "impedance", "silk",
                                                      "parts", "nets"}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(cancellable_error_fmt(r.error()), c.error);
    }
  }
}

// A stop raised while the parts are checked ends the stage before the nets are.
TEST(DrcStageTest, StopDuringPartsSkipsNets) {
  std::atomic<bool> flag{false};
  bool nets_ran = false;
  DrcFamilies f = scripted(Script::Ok, Script::Ok, Script::Ok, Script::Ok);
  f.parts = [&](const DrcContext&, FindingList&) -> std::expected<void, BoardError> {
    flag = true;
    return {};
  };
  f.nets = [&](const DrcContext&, const Connectivity&, FindingList&) { nets_ran = true; };
  const Golden g = golden_board();
  DrcOptions options;
  options.cancel = &flag;
  const DrcContext context{&g.board, &g.fills, nullptr, nullptr};
  const auto r = drc_run_families(context, options, Connectivity{}, f);
  ASSERT_FALSE(r);
  EXPECT_EQ(cancellable_error_fmt(r.error()), "the operation was cancelled");
  EXPECT_FALSE(nets_ran);
}

// The net checks end early on a stop; the stage must not pass their unfinished lists on.
TEST(DrcStageTest, StopDuringNetsIsCancelled) {
  std::atomic<bool> flag{false};
  DrcFamilies f = scripted(Script::Ok, Script::Ok, Script::Ok, Script::Ok);
  f.nets = [&](const DrcContext&, const Connectivity&, FindingList&) { flag = true; };
  const Golden g = golden_board();
  DrcOptions options;
  options.cancel = &flag;
  const DrcContext context{&g.board, &g.fills, nullptr, nullptr};
  const auto r = drc_run_families(context, options, Connectivity{}, f);
  ASSERT_FALSE(r);
  EXPECT_EQ(cancellable_error_fmt(r.error()), "the operation was cancelled");
}

// ---- generated boards: incremental against full, brute force, threads ----

struct Filled {
  BuiltBoard board;
  std::vector<ZoneFill> fills;
};

Filled filled(BuiltBoard board, FillCache& cache) {
  drc_testing::own_holes(board);
  index_copper(board);
  auto fills = fill_board(board, cache, nullptr);
  EXPECT_TRUE(fills.has_value());
  return {std::move(board), fills ? std::move(*fills) : std::vector<ZoneFill>{}};
}

DrcReport check(const Filled& f, const DrcReport* previous = nullptr) {
  DrcOptions options;
  options.previous = previous;
  auto r = run_drc(f.board, &f.fills, Connectivity{}, options);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : DrcReport{};
}

void shift_stroke(Stroke& s, Coord dx, Coord dy) {
  auto move = [&](Point& p) { p = {p.x + dx, p.y + dy}; };
  if (auto* p = std::get_if<Point>(&s.shape)) move(*p);
  if (auto* seg = std::get_if<Segment>(&s.shape)) {
    move(seg->a);
    move(seg->b);
  }
  if (auto* poly = std::get_if<Polygon>(&s.shape)) {
    for (Point& p : poly->outer.points) move(p);
    for (auto& h : poly->holes)
      for (Point& p : h.points) move(p);
  }
}

// One random edit of the kinds a user makes.
void edit(BuiltBoard& b, std::mt19937& rng, int serial) {
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  auto coord = [&](Coord lo, Coord hi) {
    return std::uniform_int_distribution<Coord>(lo, hi)(rng);
  };
  const Coord W = 60 * MM, H = 40 * MM;
  switch (pick(9)) {
    case 0:
      if (!b.tracks.empty()) {
        const Coord dx = coord(-MM, MM), dy = coord(-MM, MM);
        for (TrackPiece& piece : b.tracks[pick(b.tracks.size())].pieces) {
          if (auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) {
            line->a = {line->a.x + dx, line->a.y + dy};
            line->b = {line->b.x + dx, line->b.y + dy};
          }
        }
      }
      break;
    case 1: {
      BoardTrack t;
      t.id = "tx" + std::to_string(serial);
      t.net = pick(b.nets.size());
      t.layer = b.copper_layers[pick(b.copper_layers.size())];
      t.width = 200'000;
      const Point a{coord(0, W), coord(0, H)};
      t.pieces.push_back(testing::line_piece(a, {a.x + coord(-5 * MM, 5 * MM), a.y}));
      b.tracks.push_back(t);
      break;
    }
    case 2:
      if (!b.tracks.empty())
        b.tracks.erase(b.tracks.begin() + static_cast<long>(pick(b.tracks.size())));
      break;
    case 3: {
      BoardVia v;
      v.id = "vx" + std::to_string(serial);
      v.layers = b.copper_layers;
      v.net = pick(b.nets.size());
      v.position = {coord(0, W), coord(0, H)};
      v.diameter = 600'000;
      v.drill = 300'000;
      b.vias.push_back(v);
      BoardHole h;
      h.centre = v.position;
      h.diameter = v.drill;
      h.plated = true;
      h.owner = {HoleOwner::Kind::Via, b.vias.size() - 1};
      h.net = v.net;
      b.holes.push_back(h);
      break;
    }
    case 4:
      if (!b.vias.empty()) {
        const std::size_t k = pick(b.vias.size());
        b.vias.erase(b.vias.begin() + static_cast<long>(k));
        std::erase_if(b.holes, [&](const BoardHole& h) {
          return h.owner.kind == HoleOwner::Kind::Via && h.owner.index == k;
        });
        for (BoardHole& h : b.holes)
          if (h.owner.kind == HoleOwner::Kind::Via && h.owner.index > k) --h.owner.index;
      }
      break;
    case 5:
      if (!b.pads.empty()) b.pads[pick(b.pads.size())].net = pick(b.nets.size());
      break;
    case 6: {
      BoardPart& part = b.parts[pick(b.parts.size())];
      const Coord dx = coord(-MM / 2, MM / 2);
      part.position = {part.position.x + dx, part.position.y};
      for (BoardPad& pad : b.pads) {
        if (&b.parts[pad.part] != &part) continue;
        pad.position = {pad.position.x + dx, pad.position.y};
        shift_stroke(pad.stroke, dx, 0);
      }
      break;
    }
    case 7:
      b.parts[pick(b.parts.size())].designator = "P" + std::to_string(serial);
      break;
    default:
      b.classes[0].clearance = std::uniform_int_distribution<Coord>(1, 4)(rng) * 100'000;
      break;
  }
}

void expect_same(const DrcReport& inc, const DrcReport& full, int step) {
  EXPECT_EQ(ids(inc), ids(full)) << "step " << step;
  EXPECT_TRUE(inc.findings == full.findings) << "step " << step;
  EXPECT_EQ(inc.errors, full.errors) << "step " << step;
  EXPECT_EQ(inc.warnings, full.warnings) << "step " << step;
  EXPECT_EQ(inc.notes, full.notes) << "step " << step;
  EXPECT_EQ(inc.fingerprints, full.fingerprints) << "step " << step;
}

TEST(DrcIncrementalTest, EqualsFullAfterRandomEdits) {
  fill_testing::GeneratedBoard gen;
  gen.parts = 24;
  std::size_t carried = 0;  // pair findings seen after edits
  for (std::uint32_t seed : {3u, 11u}) {
    FillCache cache;
    BuiltBoard board = fill_testing::generated_board(seed, gen);
    board.minimum.clearance = 120'000;
    board.recommended.clearance = 400'000;
    board.recommended.edge_clearance = 2 * MM;
    Filled current = filled(board, cache);
    DrcReport previous = check(current);
    EXPECT_FALSE(previous.findings.empty());
    std::mt19937 rng(seed);
    for (int step = 0; step < 20; ++step) {
      BuiltBoard next = current.board;
      edit(next, rng, step);
      current = filled(std::move(next), cache);
      const DrcReport full = check(current);
      const DrcReport inc = check(current, &previous);
      expect_same(inc, full, step);
      for (const DrcFinding& x : inc.findings)
        carried += x.rule == "clearance" || x.rule == "short" || x.rule == "hole-clearance";
      previous = inc;
    }
  }
  // The edits leave pair findings to carry over, not only empty reports.
  EXPECT_GT(carried, 40u);
}

TEST(DrcCopperTest, TreeSearchMatchesAllPairs) {
  fill_testing::GeneratedBoard gen;
  gen.parts = 30;
  gen.layers = 4;
  FillCache cache;
  const Filled f = filled(fill_testing::generated_board(5, gen), cache);
  const DrcContext context{&f.board, &f.fills, nullptr, nullptr};
  auto edge = board_surround(f.board.area);
  ASSERT_TRUE(edge);
  std::size_t total = 0;
  for (CopperCode layer : f.board.copper_layers) {
    const auto items = copper_items(context, layer);
    std::vector<ClearanceCandidate> brute;
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        const DrcItem &a = items[i], &b = items[j];
        if (a.net && b.net && *a.net == *b.net) continue;
        if (a.source.kind == FILL_ITEM && b.source.kind == FILL_ITEM &&
            a.source.index == b.source.index)
          continue;
        auto one = check_copper_pair(context, items, layer, {i, j});
        ASSERT_TRUE(one.has_value());
        brute.insert(brute.end(), one->begin(), one->end());
      }
    }
    sort_gap_findings(brute, true);
    std::vector<DrcFinding> expected;
    for (auto& g : brute) expected.push_back(g.first);
    auto run = drc_copper_layer(context, *edge, layer);
    ASSERT_TRUE(run);
    std::vector<DrcFinding> got;
    for (const DrcFinding& x : run->findings)
      if (x.rule == "short" || x.rule == "clearance") got.push_back(x);
    EXPECT_EQ(got, expected) << copper_layer_name(layer);
    total += got.size();
  }
  EXPECT_GT(total, 0u);
}

TEST(DrcCopperTest, OneAndSixteenThreadsAgree) {
  fill_testing::GeneratedBoard gen;
  gen.parts = 40;
  gen.layers = 4;
  FillCache cache;
  const Filled f = filled(fill_testing::generated_board(9, gen), cache);
  std::vector<DrcReport> reports;
  for (std::size_t threads : {1u, 16u}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    reports.push_back(check(f));
  }
  EXPECT_FALSE(reports[0].findings.empty());
  EXPECT_EQ(reports[0], reports[1]);
}

}  // namespace
}  // namespace kv_board

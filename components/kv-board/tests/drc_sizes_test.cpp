#include "kv-board/drc_sizes.hpp"

#include <gtest/gtest.h>

#include "board_builder.hpp"
#include "kv-fabs/process.hpp"
#include "kv-geom/units.hpp"
#include "kv-json/sink.hpp"

namespace kv_board {
namespace {

const std::string LABEL = "Lumen Circuits 2-layer FR-4";
const std::string CAPS = "https://lumen.example/capabilities";

// A bare board on the test house's two-layer process: minimum rules from the
// profile, recommended ones set here.
struct SizeBoard {
  std::vector<kv_fabs::Profile> profiles = testing::test_profiles({"full"});
  BuiltBoard board;

  SizeBoard() {
    const kv_fabs::ProcessRef ref{&profiles[0], &profiles[0].processes[0]};
    board.process.process = ref;
    board.process.options = kv_fabs::default_options(ref);
    board.process.minimum = kv_fabs::rules_for(ref, board.process.options);
    BoardRules& m = board.minimum;
    m.track_width = 152'400;
    m.via_drill = 300'000;
    m.via_diameter = 600'000;
    m.via_annular_ring = 150'000;
    m.annular_ring = 200'000;
    m.drill = 300'000;
    m.max_drill = 6'000'000;
    m.npth_drill = 500'000;
    m.slot_width = 600'000;
    m.npth_slot_width = 1'000'000;
    board.recommended = board.minimum;
    board.recommended.track_width = 200'000;
    board.recommended.via_drill = 350'000;
    board.recommended.via_annular_ring = 200'000;
    board.nets = {{"GND", 0}};
  }

  FindingList run() {
    DrcContext c;
    c.board = &board;
    FindingList out;
    EXPECT_TRUE(drc_sizes(c, out).has_value());
    return out;
  }
};

BoardTrack track(std::string id, Coord width) {
  BoardTrack t;
  t.id = std::move(id);
  t.width = width;
  t.pieces = {{TrackPiece::Line{{0, 0}, {1'000'001, -3}}}};
  return t;
}

TEST(DrcSizes, TrackWidthsClassifyAsIntegers) {
  SizeBoard s;
  s.board.tracks = {track("t0", 200'000), track("t1", 152'400), track("t2", 152'399)};
  kv_model::ResolvedTrack rec;
  rec.id = "t0";
  rec.net = "GND";
  rec.width = 0.2;
  rec.path = {kv_model::ResolvedXy{0, 0}, kv_model::ResolvedXy{1, 0}};
  s.board.design_tracks = {rec, rec, rec};
  const auto f = s.run();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].severity, Severity::warning);
  EXPECT_EQ(f[0].message,
            "Track `t1` (GND, F.Cu) is 0.152 mm wide; Korvane recommends 0.2 mm for " + LABEL +
                " (its minimum is 0.152 mm). Widen it to 0.2 mm.");
  EXPECT_EQ(f[1].severity, Severity::error);
  EXPECT_EQ(f[1].rule, "track-width");
  EXPECT_EQ(f[1].message, "Track `t2` (GND, F.Cu) is 0.152 mm wide; " + LABEL +
                              " needs at least 0.152 mm. Widen it to 0.2 mm.");
  EXPECT_EQ(f[1].source, CAPS);
  ASSERT_EQ(f[1].places.size(), 1u);
  EXPECT_EQ(f[1].places[0].at, (std::pair<double, double>{0.500001, -0.000002}));
  ASSERT_TRUE(f[1].fix.has_value());
  const std::string fix = kv_json::to_compact(*f[1].fix);
  EXPECT_EQ(fix.find("{\"layout\":{\"tracks\":[{\"id\":\"t0\""), 0u) << fix;
  EXPECT_NE(fix.find("\"width\":0.2"), std::string::npos) << fix;
}

// The millimetres a fix writes, read back the way a design value enters the board.
Coord fixed_nm(const DrcFinding& f, const char* list, const char* key) {
  const kv_json::Value* v = f.fix->find("layout")->find(list)->array()[0].find(key);
  return *kv_geom::mm_to_nm(v->number_as_f64());
}

// Applying a size fix clears the finding: a recommended size off the micrometre grid
// is written rounded up, never to nearest (0.1524 mm to nearest is 0.152, still thin).
TEST(DrcSizes, AppliedFixesPassTheRule) {
  struct Case {
    Coord track, via_drill, via_ring;
  };
  const Case cases[] = {{152'400, 350'000, 200'000},
                        {152'499, 300'400, 150'001},
                        {200'000, 300'001, 150'600},
                        {160'001, 333'333, 176'777}};
  for (const Case& c : cases) {
    SizeBoard s;
    s.board.recommended.track_width = c.track;
    s.board.recommended.via_drill = c.via_drill;
    s.board.recommended.via_annular_ring = c.via_ring;
    s.board.tracks = {track("t0", 100'000)};
    kv_model::ResolvedTrack rec;
    rec.id = "t0";
    rec.net = "GND";
    rec.width = 0.1;
    rec.path = {kv_model::ResolvedXy{0, 0}, kv_model::ResolvedXy{1, 0}};
    s.board.design_tracks = {rec};
    BoardVia v;
    v.id = "v0";
    v.diameter = 500'000;
    v.drill = 250'000;
    s.board.vias = {v};
    kv_model::ResolvedVia via_rec;
    via_rec.id = "v0";
    via_rec.net = "GND";
    via_rec.drill = 0.25;
    via_rec.diameter = 0.5;
    s.board.design_vias = {via_rec};
    const auto before = s.run();
    ASSERT_EQ(before.size(), 2u) << c.track;
    ASSERT_TRUE(before[0].fix && before[1].fix);
    s.board.tracks[0].width = fixed_nm(before[0], "tracks", "width");
    s.board.vias[0].drill = fixed_nm(before[1], "vias", "drill");
    s.board.vias[0].diameter = fixed_nm(before[1], "vias", "diameter");
    const auto after = s.run();
    EXPECT_TRUE(after.empty()) << c.track << ": " << (after.empty() ? "" : after[0].message);
  }
}

TEST(DrcSizes, ViaDecidingCheckAndSuggestedSize) {
  SizeBoard s;
  const auto via = [](std::string id, Coord diameter, Coord drill) {
    BoardVia v;
    v.id = std::move(id);
    v.diameter = diameter;
    v.drill = drill;
    v.position = {1'000'000, 2'000'000};
    return v;
  };
  s.board.vias = {via("hole-warn-ring-err", 600'000, 320'000), via("both-err", 500'000, 250'000),
                  via("truncated", 1'000'001, 300'000)};
  const auto f = s.run();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].rule, "annular-ring");
  EXPECT_EQ(f[0].severity, Severity::error);
  EXPECT_EQ(f[0].message, "Via `hole-warn-ring-err` (GND) is too small for " + LABEL +
                              ": its hole is 0.32 mm (at least 0.35 mm), its ring is 0.14 mm (at "
                              "least 0.15 mm). Make it 0.75 mm with a 0.35 mm hole.");
  EXPECT_EQ(f[1].rule, "via-size");
  EXPECT_EQ(f[1].message,
            "Via `both-err` (GND) is too small for " + LABEL +
                ": its hole is 0.25 mm (at least 0.3 mm), its pad is 0.5 mm (at least "
                "0.6 mm), its ring is 0.125 mm (at least 0.15 mm). Make it 0.75 mm "
                "with a 0.35 mm hole.");
  // (1,000,001 - 300,000) / 2 truncates to 350,000: only the hole is short, and the
  // suggestion keeps the larger pad.
  EXPECT_EQ(f[2].message,
            "Via `truncated` (GND) is too small for " + LABEL +
                ": its hole is 0.3 mm (at least 0.35 mm). Make it 1 mm with a 0.35 mm "
                "hole.");
}

BoardPart drc_sizes_part(std::string id, std::string designator, std::string package, IndexRange pads) {
  BoardPart p;
  p.id = std::move(id);
  p.designator = std::move(designator);
  p.footprint = std::move(package);
  p.pads = pads;
  p.placed = true;
  return p;
}

BoardPad smd(std::size_t drc_sizes_part, std::string number, Coord w, Coord h) {
  BoardPad p;
  p.part = drc_sizes_part;
  p.number = std::move(number);
  p.layers = {F_CU};
  p.shape = {BoardPadShape::Rect{w, h}};
  return p;
}

TEST(DrcSizes, PadSizesListNumbersAndOfferEnig) {
  SizeBoard s;
  for (int i = 1; i <= 9; ++i) s.board.pads.push_back(smd(0, std::to_string(i), 220'000, 230'000));
  s.board.pads.push_back(smd(1, "1", 200'000, 240'000));
  s.board.pads.push_back(smd(2, "1", 249'999, 600'000));  // within the slack: not small
  s.board.parts = {drc_sizes_part("u1", "U1", "ufbga-9", {0, 9}), drc_sizes_part("r1", "", "R0402", {9, 10}),
                   drc_sizes_part("u2", "U2", "BGA", {10, 11})};
  auto f = s.run();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].message,
            "U1 (`u1`)'s ball pads 1, 2, 3, 4, 5, 6, 7, 8 and 1 more are 0.22 mm across: " + LABEL +
                " makes ball pads from 0.25 mm, or from 0.2 mm with an ENIG finish. Switch the "
                "board's finish to ENIG (the fix), or use a footprint with ball pads of 0.25 mm or "
                "more.");
  EXPECT_EQ(f[0].places.size(), 9u);
  ASSERT_TRUE(f[0].fix.has_value());
  EXPECT_EQ(kv_json::to_compact(*f[0].fix), "{\"board\":{\"finish\":\"enig\"}}");
  EXPECT_EQ(f[1].message,
            "`r1`'s pad 1 is 0.2 × 0.24 mm, under the 0.25 × 0.25 mm smallest SMD "
            "pad " +
                LABEL + " makes: use a footprint with larger pads.");
  EXPECT_FALSE(f[1].fix.has_value());

  s.board.process.options.finish = "enig";
  f = s.run();
  EXPECT_EQ(f[0].message,
            "U1 (`u1`)'s ball pads 1, 2, 3, 4, 5, 6, 7, 8 and 1 more are 0.22 mm across, under the "
            "0.25 mm " +
                LABEL + " makes even with ENIG: use a footprint with larger ball pads.");
  EXPECT_FALSE(f[0].fix.has_value());
}

TEST(DrcSizes, PadRingsAndHoles) {
  SizeBoard s;
  s.board.parts = {drc_sizes_part("j1", "J1", "header", {0, 2})};
  BoardHole round;
  round.shape = BoardHole::Shape::Round;
  round.diameter = 6'000'001;
  round.plated = true;
  round.kind = 1;
  round.centre = {100'000, 0};
  round.owner = {HoleOwner::Kind::Pad, 0};
  BoardPad p0;
  p0.number = "1";
  p0.layers = {F_CU, B_CU};
  p0.shape = {BoardPadShape::Circle{6'200'000}};
  p0.hole = round;
  p0.stroke = Stroke::dot({0, 0}, 6'200'000);
  BoardHole exact = round;
  exact.diameter = 6'000'000;
  exact.centre = {5'000'000, 0};
  exact.owner = {HoleOwner::Kind::Pad, 1};
  BoardPad p1 = p0;
  p1.number = "2";
  p1.position = exact.centre;
  p1.shape = {BoardPadShape::Rect{6'400'000, 6'400'000}};
  p1.stroke = Stroke::dot(exact.centre, 6'400'000);
  p1.hole = exact;
  s.board.pads = {p0, p1};
  s.board.holes = {round, exact};
  const auto f = s.run();
  ASSERT_EQ(f.size(), 2u);
  // (6.2 - 6.000001) / 2 truncated, less the 0.1 mm offset: negative, shown as 0.
  EXPECT_EQ(f[0].rule, "annular-ring");
  EXPECT_EQ(f[0].message,
            "The copper ring around the hole of pad 1 of J1 is 0 mm at its narrowest; " + LABEL +
                " needs at least 0.2 mm. The footprint needs a bigger pad or "
                "a smaller hole.");
  EXPECT_EQ(f[1].rule, "drill-large");
  EXPECT_EQ(f[1].message, "The plated hole of pad 1 of J1 is 6 mm: " + LABEL +
                              " drills up to 6 mm, so it will be milled, with a wider tolerance.");
}

}  // namespace
}  // namespace kv_board

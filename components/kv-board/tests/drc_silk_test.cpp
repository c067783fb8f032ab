#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "kv-board/drc.hpp"
#include "kv-board/drc_silk.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "kv-fabs/process.hpp"
#include "kv-geom/units.hpp"
#include "kv-json/sink.hpp"

namespace kv_board {
namespace {

using fill_testing::FillBoard;
using testing::MM;

std::string drc_silk_dump(const DrcFinding& f) {
  std::string s = f.id + " | " + std::to_string(static_cast<int>(f.severity)) + " | " + f.message;
  for (const DrcPlace& p : f.places) {
    s += " | " + p.key + " " + p.layer.value_or("-");
    if (p.at) s += " (" + std::to_string(p.at->first) + "," + std::to_string(p.at->second) + ")";
  }
  if (f.fix) s += " | fix " + kv_json::to_compact(*f.fix);
  return s;
}

constexpr BoardLayer SILK_TOP{1, 0};

BoardGraphic line_mark(ArtOwner owner, Coord width, Coord y) {
  BoardGraphic g;
  g.owner = owner;
  g.shape = BoardGraphic::Line{{MM, y}, {2 * MM, y}};
  g.width = width;
  g.layer = SILK_TOP;
  return g;
}

std::size_t add_part(BuiltBoard& b, std::string id, std::string designator, bool placed) {
  BoardPart p;
  p.id = std::move(id);
  p.designator = std::move(designator);
  p.placed = placed;
  b.parts.push_back(p);
  return b.parts.size() - 1;
}

BuiltBoard silk_board() {
  FillBoard fb(30 * MM, 30 * MM);
  BuiltBoard& b = fb.raw();
  b.process.process = kv_fabs::generic_process(2);
  b.minimum.silk_width = 120'000;
  b.recommended.silk_width = 150'000;
  b.minimum.silk_text_height = 600'000;
  b.recommended.silk_text_height = 800'000;
  kv_model::ResolvedGraphic line{"logo", kv_model::BoardLayer::FrontSilkscreen,
                                 kv_model::ResolvedLineGraphic{{1, 1}, {2, 1}, 0.1}};
  kv_model::ResolvedGraphic text{
      "title", kv_model::BoardLayer::FrontSilkscreen,
      kv_model::ResolvedTextGraphic{"REV A", {5, 5}, 0.5, std::nullopt, 0, kv_model::Align::left}};
  b.design_graphics = {line, text};
  b.drawings.push_back(line_mark({ArtOwner::Kind::Board, 0}, 100'000, MM));
  b.drawings.push_back(line_mark({ArtOwner::Kind::Board, 0}, 90'000, 2 * MM));
  // A text stroke under the recommendation but not under the minimum: not reported.
  b.drawings.push_back(line_mark({ArtOwner::Kind::Board, 1}, 130'000, 3 * MM));
  b.drawings.back().text = 0;
  // Filled areas are never judged for width.
  BoardGraphic area = line_mark({ArtOwner::Kind::Board, 1}, 1, 4 * MM);
  area.shape = fill_testing::rect_set(10 * MM, 10 * MM, 11 * MM, 11 * MM);
  b.drawings.push_back(area);
  LegendText title;
  title.owner = {ArtOwner::Kind::Board, 1};
  title.text = "REV A";
  title.at = {5 * MM, 5 * MM};
  title.height = 500'000;
  title.layer = SILK_TOP;
  b.texts.push_back(title);
  // Seven placed parts with thin lines and one waiting beside the board.
  for (int i = 1; i <= 8; ++i) {
    const std::size_t p =
        add_part(b, "P" + std::to_string(i), i == 2 ? "" : "R" + std::to_string(i), i != 8);
    b.drawings.push_back(line_mark({ArtOwner::Kind::Part, p}, 100'000 - i * 1000, (5 + i) * MM));
  }
  LegendText ref;
  ref.owner = {ArtOwner::Kind::Part, 1};
  ref.text = "R1";
  ref.at = {7 * MM, 7 * MM};
  ref.height = 700'000;
  ref.layer = SILK_TOP;
  ref.kind = TextKind::Designator;
  b.texts.push_back(ref);
  ref.owner.index = 8;  // not placed
  b.texts.push_back(ref);
  ref.owner.index = 2;
  ref.kind = TextKind::Value;
  ref.layer = BoardLayer{4, 0};  // fab: not silkscreen
  b.texts.push_back(ref);
  return fb.build();
}

// A raised stop flag ends the silkscreen checks as cancelled, with nothing added.
TEST(DrcSilkTest, StopFlagCancels) {
  const BuiltBoard board = silk_board();
  std::atomic<bool> stop{true};
  FindingList out;
  auto stopped = drc_silk(DrcContext{&board, nullptr, nullptr, &stop}, out);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(std::holds_alternative<FillCancelled>(stopped.error()));
  EXPECT_TRUE(out.empty());
  stop = false;
  EXPECT_TRUE(drc_silk(DrcContext{&board, nullptr, nullptr, &stop}, out));
  EXPECT_FALSE(out.empty());
}

TEST(DrcSilkTest, LineWidthsAndTextHeights) {
  const BuiltBoard board = silk_board();
  FindingList out;
  ASSERT_TRUE(drc_silk(DrcContext{&board, nullptr, nullptr, nullptr}, out));
  std::vector<std::string> got;
  for (const DrcFinding& f : out) got.push_back(drc_silk_dump(f));
  const std::vector<std::string> expected = {
      "drc.silk-width.logo | 1 | The silkscreen graphic `logo` has lines 0.09 mm wide; Korvane "
      "recommends 0.15 mm for Generic 2-layer, conservative (its minimum is 0.12 mm), or they "
      "print faint or broken. Draw them at least 0.15 mm wide. | m:logo F.Silkscreen",
      "drc.silk-width.footprints | 2 | The silkscreen of 7 parts (R1 (`P1`), `P2`, R3 (`P3`), R4 "
      "(`P4`), R5 (`P5`), R6 (`P6`) and 1 more) is drawn as thin as 0.093 mm, under Generic "
      "2-layer, conservative's 0.12 mm line: it should still print, but may come out faint. | "
      "c:P1 - | c:P2 - | c:P3 - | c:P4 - | c:P5 - | c:P6 - | c:P7 -",
      "drc.silk-text-height.title | 1 | The text \"REV A\" (`title`) is 0.5 mm tall; Korvane "
      "recommends 0.8 mm for Generic 2-layer, conservative (its minimum is 0.6 mm), or it won't "
      "be legible. Make it at least 0.8 mm tall. | m:title F.Silkscreen (5.000000,5.000000) | fix "
      "{\"layout\":{\"graphics\":[{\"id\":\"title\",\"layer\":\"F.Silkscreen\",\"kind\":\"text\","
      "\"text\":\"REV A\",\"at\":[5.0,5.0],\"size\":0.8,\"align\":\"left\"}]}}",
      "drc.silk-text-height.P1.reference | 1 | R1 (`P1`)'s silkscreen text \"R1\" is 0.7 mm tall; "
      "Korvane recommends 0.8 mm for Generic 2-layer, conservative (its minimum is 0.6 mm), or "
      "it won't be legible. Make it at least 0.8 mm tall. | c:P1 - (7.000000,7.000000)",
  };
  EXPECT_EQ(got, expected);
}

// A recommended height off the micrometre grid: the fix writes it rounded up, so the
// text it makes is tall enough (to nearest, 0.8004 mm would be written 0.8).
TEST(DrcSilkTest, TextHeightFixRoundsUp) {
  for (const Coord recommended : {800'400, 800'001, 799'999}) {
    BuiltBoard board = silk_board();
    board.recommended.silk_text_height = recommended;
    FindingList out;
    ASSERT_TRUE(drc_silk(DrcContext{&board, nullptr, nullptr, nullptr}, out));
    const auto title = std::find_if(out.begin(), out.end(),
                                    [](const DrcFinding& f) { return f.fix.has_value(); });
    ASSERT_NE(title, out.end());
    const double size =
        title->fix->find("layout")->find("graphics")->array()[0].find("size")->number_as_f64();
    EXPECT_GE(*kv_geom::mm_to_nm(size), recommended) << size;
    EXPECT_LT(*kv_geom::mm_to_nm(size), recommended + 1'000) << size;
  }
}

TEST(DrcSilkTest, ItemKeysLabelsAndPlaces) {
  BuiltBoard b = silk_board();
  BoardLegend legend;
  legend.part = 3;
  legend.pin = "4";
  legend.text = "SDA";
  b.legends.push_back(legend);
  struct Case {
    SilkItem item;
    std::string key, label, place;
  };
  const std::vector<Case> cases = {
      {{SilkItem::Kind::Outline, 2}, "P2", "`P2`'s outline", "c:P2 -"},
      {{SilkItem::Kind::Designator, 1}, "P1:designator", "R1 (`P1`)'s designator", "c:P1 -"},
      {{SilkItem::Kind::Legend, 0}, "P3:legend:4", "R3 (`P3`)'s pin 4 legend `SDA`", "c:P3 -"},
      {{SilkItem::Kind::Graphic, 1}, "title", "the graphic `title`", "m:title B.Silkscreen"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(silk_item_key(c.item, b), c.key);
    EXPECT_EQ(silk_item_label(c.item, b), c.label);
    const DrcPlace p = silk_item_place(c.item, b, 1, {MM, 2 * MM});
    EXPECT_EQ(p.key + " " + p.layer.value_or("-"), c.place);
    EXPECT_EQ(p.at, (std::pair{1.0, 2.0}));
    EXPECT_FALSE(p.net);
  }
}

// Two pads of U1 with mask openings, silkscreen near them and at the board's edges.
BuiltBoard side_board() {
  FillBoard fb(30 * MM, 30 * MM);
  fb.nets({"A"});
  BuiltBoard& b = fb.raw();
  b.recommended.silk_clearance = 150'000;
  // A cut-out from (20, 20) to (22, 22).
  b.area.polygons[0].holes.push_back(
      testing::rect_polygon(20 * MM, 22 * MM, 22 * MM, 20 * MM).outer);
  const std::size_t u1 = add_part(b, "U1", "U1", true);
  const std::size_t u2 = add_part(b, "U2", "", false);
  for (Coord x : {10 * MM, 12 * MM}) {
    const std::size_t pad = fb.pad(0, {BoardPadShape::Rect{MM, MM}}, {x, 10 * MM}, 0, {F_CU});
    b.pads[pad].part = u1;
    b.pads[pad].mask = {0};
    b.pads[pad].mask_margin = 50'000;
  }
  b.parts[u1].pads = {0, 2};
  b.design_graphics = {
      {"logo", kv_model::BoardLayer::FrontSilkscreen, kv_model::ResolvedLineGraphic{}},
      {"hole-mark", kv_model::BoardLayer::FrontSilkscreen, kv_model::ResolvedLineGraphic{}},
      {"back", kv_model::BoardLayer::BackSilkscreen, kv_model::ResolvedLineGraphic{}}};
  auto mark = [&](ArtOwner owner, Point a, Point z, std::uint8_t side = 0) {
    BoardGraphic g;
    g.owner = owner;
    g.shape = BoardGraphic::Line{a, z};
    g.width = 100'000;
    g.layer = BoardLayer{1, side};
    b.drawings.push_back(g);
  };
  const ArtOwner part1{ArtOwner::Kind::Part, u1}, part2{ArtOwner::Kind::Part, u2};
  mark(part1, {9 * MM, 10'600'000}, {13 * MM, 10'600'000});                   // over both openings
  mark(part2, {9 * MM, 9'400'000}, {13 * MM, 9'400'000});                     // not placed
  mark({ArtOwner::Kind::Board, 0}, {10 * MM, 9'300'000}, {10 * MM, 8 * MM});  // one opening
  mark(part1, {29'500'000, 5 * MM}, {31 * MM, 5 * MM});                       // across the edge
  mark(part1, {29'500'000, 6 * MM}, {31 * MM, 6 * MM});                       // again: one finding
  LegendText designator;
  designator.owner = part1;
  designator.kind = TextKind::Designator;
  designator.layer = BoardLayer{1, 0};
  b.texts.push_back(designator);
  mark(part1, {50'000, 15 * MM}, {MM, 15 * MM});  // a designator stroke touching the edge
  b.drawings.back().text = 0;
  mark({ArtOwner::Kind::Board, 1}, {20'500'000, 21 * MM}, {21'500'000, 21 * MM});  // cut-out
  mark({ArtOwner::Kind::Board, 2}, {-2 * MM, 3 * MM}, {-MM, 3 * MM}, 1);  // outside, bottom
  mark(part2, {-2 * MM, 4 * MM}, {-MM, 4 * MM});                          // not placed
  return fb.build();
}

TEST(DrcSilkTest, MaskOpeningsAndEdges) {
  const BuiltBoard board = side_board();
  FindingList out;
  ASSERT_TRUE(drc_silk(DrcContext{&board, nullptr, nullptr, nullptr}, out));
  std::vector<std::string> got;
  for (const DrcFinding& f : out) got.push_back(drc_silk_dump(f));
  const std::vector<std::string> expected = {
      "drc.silk-over-mask.F.Silkscreen.U1 | 2 | U1 (`U1`)'s silkscreen runs within 0.15 mm of "
      "mask openings (where the copper is left bare to solder) in 2 places (near (10, 10.55)); "
      "the fab files clip it there, so pads stay clean. | c:U1 - (10.000000,10.550000)",
      "drc.silk-over-mask.F.Silkscreen.logo | 2 | The silkscreen graphic `logo` runs within 0.15 "
      "mm of mask openings (where the copper is left bare to solder) in 1 place (near (10, 9.4)); "
      "the fab files clip it there, so pads stay clean. | m:logo F.Silkscreen (10.000000,9.400000)",
      "drc.silk-edge.F.Silkscreen.U1 | 2 | U1 (`U1`)'s outline reaches the board's edge on the "
      "top silkscreen near (30.25, 5); the fab files clip it there, fine for a connector that "
      "faces out; otherwise move the part in. | c:U1 - (30.250000,5.000000)",
      "drc.silk-edge.F.Silkscreen.U1:designator | 2 | U1 (`U1`)'s designator reaches the board's "
      "edge on the top silkscreen near (0.525, 15); the fab files clip it there, so it may not "
      "read: move it in. | c:U1 - (0.525000,15.000000)",
      "drc.silk-edge.F.Silkscreen.hole-mark | 2 | The graphic `hole-mark` reaches the board's "
      "edge on the top silkscreen near (21, 21); the fab files clip it there, move it in. | "
      "m:hole-mark F.Silkscreen (21.000000,21.000000)",
      "drc.silk-edge.B.Silkscreen.back | 2 | The graphic `back` reaches the board's edge on the "
      "bottom silkscreen near (-1.5, 3); the fab files clip it there, move it in. | m:back "
      "B.Silkscreen (-1.500000,3.000000)",
  };
  EXPECT_EQ(got, expected);
}

// A QFN-like row of narrow webs and designators that overlap, touch or cross copper.
BuiltBoard web_board() {
  FillBoard fb(30 * MM, 30 * MM);
  fb.nets({"N1", "N2", "N3", "N4", "N5"});
  BuiltBoard& b = fb.raw();
  b.process.process = kv_fabs::generic_process(2);
  b.minimum.mask_web = 50'000;
  b.recommended.mask_web = 100'000;
  b.recommended.silk_clearance = 150'000;
  const std::size_t q1 = add_part(b, "Q1", "Q1", true);
  const std::size_t r1 = add_part(b, "R1", "R1", true);
  const std::size_t r10 = add_part(b, "R10", "R10", true);
  const std::size_t x9 = add_part(b, "X9", "X9", false);
  struct PadAt {
    std::size_t part;
    Coord x;
    std::size_t net;
  };
  // Q1: 0.05 mm webs twice; Q1-R1 exactly the recommended web; R1-R10 overlapping;
  // R10's two pads touch but share a net.
  const std::vector<PadAt> pads = {{q1, 0, 0},         {q1, 350'000, 1},    {q1, 700'000, 2},
                                   {r1, 1'100'000, 3}, {r10, 1'300'000, 4}, {r10, 1'600'000, 4}};
  for (std::size_t i = 0; i < pads.size(); ++i) {
    const std::size_t pad = fb.pad(pads[i].net, {BoardPadShape::Rect{300'000, MM}},
                                   {5 * MM + pads[i].x, 5 * MM}, 0, {F_CU});
    b.pads[pad].part = pads[i].part;
    b.pads[pad].number = std::to_string(i + 1);
    b.pads[pad].mask = {0};
  }
  fb.via(0, {20 * MM, 20 * MM});
  auto designator = [&](std::size_t part, Rect box) {
    LegendText t;
    t.owner = {ArtOwner::Kind::Part, part};
    t.kind = TextKind::Designator;
    t.layer = BoardLayer{1, 0};
    t.bounds = box;
    b.texts.push_back(t);
    return b.texts.size() - 1;
  };
  auto stroke = [&](std::size_t text, std::size_t part, Point a, Point z) {
    BoardGraphic g;
    g.owner = {ArtOwner::Kind::Part, part};
    g.text = text;
    g.shape = BoardGraphic::Line{a, z};
    g.width = 100'000;
    g.layer = BoardLayer{1, 0};
    b.drawings.push_back(g);
  };
  designator(q1, {10 * MM, 10 * MM, 11 * MM, 11 * MM});
  designator(r1, {11 * MM, 10 * MM, 12 * MM, 11 * MM});             // shares an edge with Q1
  designator(r10, {11 * MM + 999'999, 10 * MM, 13 * MM, 11 * MM});  // 1 nm into R1's
  designator(r10, {12 * MM, 10 * MM, 13 * MM, 11 * MM});            // R10 again: not with R10
  designator(x9, {10 * MM, 10 * MM, 13 * MM, 11 * MM});             // not placed
  // Q1's designator over the via's hole; R1's over pad 4's opening and the via's hole.
  stroke(0, q1, {19 * MM, 20 * MM}, {20 * MM, 20 * MM});
  stroke(1, r1, {6'100'000, 5'700'000}, {6'100'000, 5'400'000});
  b.holes.push_back(b.holes.back());
  b.holes.back().centre = {6'100'000, 5'900'000};
  return fb.build();
}

TEST(DrcSilkTest, MaskWebsAndDesignators) {
  const BuiltBoard board = web_board();
  FindingList out;
  ASSERT_TRUE(drc_silk(DrcContext{&board, nullptr, nullptr, nullptr}, out));
  std::vector<std::string> got;
  for (const DrcFinding& f : out) got.push_back(drc_silk_dump(f));
  const std::vector<std::string> expected = {
      "drc.silk-over-mask.F.Silkscreen.R1 | 2 | R1 (`R1`)'s silkscreen runs within 0.15 mm of "
      "mask openings (where the copper is left bare to solder) in 2 places (near (6.1, 5.425)); "
      "the fab files clip it there, so pads stay clean. | c:R1 - (6.100000,5.425000)",
      "drc.designator-overlap.F.Silkscreen.Q1 | 2 | Q1 (`Q1`)'s designator runs over the hole of "
      "via `v0` on the top silkscreen, so the fab files cut it there and it may not read: move it "
      "clear, or make it smaller. | c:Q1 - (19.950000,20.000000)",
      "drc.designator-overlap.F.Silkscreen.R1.R10 | 2 | The designators of R1 (`R1`) and R10 "
      "(`R10`) overlap on the top silkscreen at (12, 10.5), so neither reads: move one (or "
      "both) apart, or make them smaller. | c:R1 - (12.000000,10.500000) | c:R10 - "
      "(12.000000,10.500000)",
      "drc.designator-overlap.F.Silkscreen.R1 | 2 | R1 (`R1`)'s designator runs over pad 4 of R1 "
      "on the top silkscreen, so the fab files cut it there and it may not read: move it clear, "
      "or make it smaller. | c:R1 - (6.100000,5.425000)",
      "drc.mask-web.F.Mask.Q1 | 1 | The solder mask between pads of Q1 (`Q1`) is 0.05 mm at "
      "(5.175, 5) (2 places); Korvane recommends 0.1 mm for Generic 2-layer, conservative (its "
      "minimum is 0.05 mm), or it leaves the gap open and solder can bridge the pads. Shrink the "
      "mask expansion, or use a footprint with more space between pads. | p:Q1#1 F.Mask "
      "(5.175000,5.000000) | p:Q1#2 F.Mask (5.175000,5.000000)",
      "drc.mask-web.F.Mask.R1#4.R10#5 | 1 | The solder mask between these pads is missing: the "
      "openings meet at (6.2, 5); Korvane recommends 0.1 mm for Generic 2-layer, conservative "
      "(its minimum is 0.05 mm), or it leaves the gap open and solder can bridge the pads. "
      "Shrink the mask expansion, or use a footprint with more space between pads. | p:R1#4 "
      "F.Mask (6.200000,5.000000) | p:R10#5 F.Mask (6.200000,5.000000)",
  };
  EXPECT_EQ(got, expected);
}

// Outlines, designators, legends and a graphic crossing each other on the top side.
BuiltBoard overlap_board() {
  FillBoard fb(30 * MM, 30 * MM);
  fb.nets({"N"});
  BuiltBoard& b = fb.raw();
  b.recommended.silk_clearance = 150'000;
  const std::size_t a1 = add_part(b, "A1", "A1", true);
  const std::size_t b2 = add_part(b, "B2", "B2", true);
  const std::size_t c3 = add_part(b, "C3", "C3", false);
  b.design_graphics = {
      {"g", kv_model::BoardLayer::FrontSilkscreen, kv_model::ResolvedLineGraphic{}}};
  fb.via(0, {8 * MM, 8'750'000});
  auto text = [&](std::size_t part, TextKind kind, Rect box) {
    LegendText t;
    t.owner = {ArtOwner::Kind::Part, part};
    t.kind = kind;
    t.layer = BoardLayer{1, 0};
    t.bounds = box;
    b.texts.push_back(t);
    return b.texts.size() - 1;
  };
  auto mark = [&](ArtOwner owner, Point p, Point q, std::optional<std::size_t> of = std::nullopt) {
    BoardGraphic g;
    g.owner = owner;
    g.text = of;
    g.shape = BoardGraphic::Line{p, q};
    g.width = 100'000;
    g.layer = BoardLayer{1, 0};
    b.drawings.push_back(g);
  };
  const ArtOwner pa{ArtOwner::Kind::Part, a1}, pb{ArtOwner::Kind::Part, b2},
      pc{ArtOwner::Kind::Part, c3}, graphic{ArtOwner::Kind::Board, 0};
  const std::size_t da = text(a1, TextKind::Designator, {MM, 1'500'000, 2 * MM, 2'500'000});
  const std::size_t db = text(b2, TextKind::Designator, {2 * MM, 5 * MM, 3 * MM, 6 * MM});
  const std::size_t l1 = text(a1, TextKind::Legend, {1'500'000, 2'400'000, 2'500'000, 3 * MM});
  const std::size_t l2 = text(a1, TextKind::Legend, {2'500'000, 2'400'000, 3 * MM, 3 * MM});
  for (auto [t, pin, label] : {std::tuple{l1, "1", "SDA"}, std::tuple{l2, "2", "SCL"}}) {
    BoardLegend legend;
    legend.drawn = true;
    legend.text_index = t;
    legend.part = a1;
    legend.pin = pin;
    legend.text = label;
    b.legends.push_back(legend);
  }
  mark(pa, {500'000, 2 * MM}, {3 * MM, 2 * MM});                  // A1's outline
  mark(pb, {3 * MM, 2 * MM}, {5 * MM, 2 * MM});                   // B2's touches it end to end
  mark(pa, {1'500'000, 1'800'000}, {1'500'000, 2'200'000}, da);   // over its own outline
  mark(pb, {2'500'000, 1'800'000}, {2'500'000, 2'200'000}, db);   // over A1's outline
  mark(pa, {8 * MM, 8 * MM}, {8 * MM, 8'500'000}, l1);            // legend 1 near the via's hole
  mark(graphic, {7'500'000, 8'200'000}, {8'500'000, 8'200'000});  // across legend 1
  mark(pa, {8'100'000, 8 * MM}, {8'100'000, 8'400'000}, da);      // designator across legend: no
  mark(pc, {500'000, 1'900'000}, {3 * MM, 1'900'000});            // not placed
  return fb.build();
}

TEST(DrcSilkTest, LegendAndSilkscreenOverlaps) {
  const BuiltBoard board = overlap_board();
  FindingList out;
  ASSERT_TRUE(drc_silk(DrcContext{&board, nullptr, nullptr, nullptr}, out));
  std::vector<std::string> got;
  for (const DrcFinding& f : out) got.push_back(drc_silk_dump(f));
  const std::vector<std::string> expected = {
      "drc.legend-overlap.F.Silkscreen.A1:designator.A1:legend:1 | 2 | A1 (`A1`)'s pin 1 legend "
      "`SDA` and A1 (`A1`)'s designator overlap on the top silkscreen at (1.75, 2.45), so neither "
      "reads: move one (or both) apart, or make them smaller. | c:A1 - (1.750000,2.450000) | c:A1 "
      "- (1.750000,2.450000)",
      "drc.legend-overlap.F.Silkscreen.A1:legend:1 | 2 | A1 (`A1`)'s pin 1 legend `SDA` runs over "
      "the hole of via `v0` on the top silkscreen, so the fab files cut it there and it may not "
      "read: move it clear, or make it smaller. | c:A1 - (8.000000,8.575000)",
      "drc.silk-overlap.F.Silkscreen.A1.B2 | 2 | A1 (`A1`)'s outline and B2 (`B2`)'s outline "
      "overlap on the top silkscreen at (3, 2), so neither reads cleanly: move one clear. | c:A1 - "
      "(3.000000,2.000000) | c:B2 - (3.000000,2.000000)",
      "drc.silk-overlap.F.Silkscreen.A1.A1:designator | 2 | A1 (`A1`)'s designator runs over its "
      "own outline on the top silkscreen at (1.5, 2), so it doesn't read cleanly: move it clear. | "
      "c:A1 - (1.500000,2.000000) | c:A1 - (1.500000,2.000000)",
      "drc.silk-overlap.F.Silkscreen.A1.B2:designator | 2 | A1 (`A1`)'s outline and B2 (`B2`)'s "
      "designator overlap on the top silkscreen at (2.5, 2), so neither reads cleanly: move one "
      "clear. | c:A1 - (2.500000,2.000000) | c:B2 - (2.500000,2.000000)",
      "drc.silk-overlap.F.Silkscreen.A1:designator.g | 2 | A1 (`A1`)'s designator and the graphic "
      "`g` overlap on the top silkscreen at (8.1, 8.2), so neither reads cleanly: move one clear. "
      "| c:A1 - (8.100000,8.200000) | m:g F.Silkscreen (8.100000,8.200000)",
      "drc.silk-overlap.F.Silkscreen.A1:legend:1.g | 2 | A1 (`A1`)'s pin 1 legend `SDA` and the "
      "graphic `g` overlap on the top silkscreen at (8, 8.2), so neither reads cleanly: move one "
      "clear. | c:A1 - (8.000000,8.200000) | m:g F.Silkscreen (8.000000,8.200000)",
  };
  EXPECT_EQ(got, expected);
}

TEST(DrcSilkTest, PinOneMarks) {
  FillBoard fb(30 * MM, 30 * MM);
  fb.nets({"GND"});
  BuiltBoard& b = fb.raw();
  b.recommended.silk_clearance = 150'000;
  // U1's mark sits on a via; U2's prints whole; U3 (bottom) sits on a via too.
  const std::size_t u1 = add_part(b, "U1", "U1", true);
  const std::size_t u2 = add_part(b, "U2", "U2", true);
  const std::size_t u3 = add_part(b, "U3", "U3", true);
  b.parts[u3].bottom = true;
  const std::vector<std::pair<std::size_t, Point>> marks = {
      {u1, {10 * MM, 10 * MM}}, {u2, {15 * MM, 10 * MM}}, {u3, {20 * MM, 10 * MM}}};
  for (const auto& [part, at] : marks) {
    b.parts[part].pin1 = at;
    BoardGraphic g;
    g.owner = {ArtOwner::Kind::Part, part};
    g.shape = BoardGraphic::Line{{at.x - 200'000, at.y}, {at.x + 200'000, at.y}};
    g.width = 150'000;
    g.layer = BoardLayer{1, std::uint8_t(b.parts[part].bottom)};
    b.drawings.push_back(g);
  }
  fb.via(0, {10 * MM, 10 * MM});
  fb.via(0, {20 * MM, 10 * MM});
  const BuiltBoard board = fb.build();
  FindingList out;
  ASSERT_TRUE(drc_silk(DrcContext{&board, nullptr, nullptr, nullptr}, out));
  std::vector<std::string> got;
  for (const DrcFinding& f : out)
    if (f.rule == "pin1-mark") got.push_back(drc_silk_dump(f));
  const std::vector<std::string> expected = {
      "drc.pin1-mark.F.Silkscreen.U1 | 1 | U1 (`U1`)'s pin-1 mark is cut away by via `v0` "
      "(`GND`) under it (0% of it prints), so the assembler can't see which way the part goes: "
      "move the via. | c:U1 - (10.000000,10.000000)",
      "drc.pin1-mark.B.Silkscreen.U3 | 1 | U3 (`U3`)'s pin-1 mark is cut away by via `v1` "
      "(`GND`) under it (0% of it prints), so the assembler can't see which way the part goes: "
      "move the via. | c:U3 - (20.000000,10.000000)",
  };
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace kv_board

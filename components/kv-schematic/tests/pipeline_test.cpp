// The generator's own decisions between the stages: which groups are laid
// out mirrored, when a frame fits its slot, and how a frame reaches a new
// slot after the one repack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <vector>

#include "kv-schematic/bridges.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/lib.hpp"
#include "kv-schematic/placing.hpp"
#include "model_fixture.hpp"
#include "schematic_check.hpp"

namespace {

using namespace kv_schematic;

// One part per group; every group a generated one with one exit per entry.
struct Mirror {
  SchematicModel m;
  std::vector<FramedGroup> framed;
  std::size_t group(std::uint8_t cls, std::vector<std::pair<std::size_t, PinSide>> exits,
                    std::int32_t order = 0) {
    ModelPart p;
    p.path = "p" + std::to_string(m.parts.size());
    p.symbol.kind = cls;
    p.index = m.parts.size();
    m.parts.push_back(p);
    PartGroup g;
    g.id = "frame:group:" + p.path;
    g.parts = {p.index};
    g.first = p.index;
    g.order = order;
    m.groups.push_back(g);
    FramedGroup f;
    for (const auto& [net, side] : exits) f.terminals.push_back({net, 0, 0, side});
    framed.push_back(f);
    return m.groups.size() - 1;
  }
};

TEST(Mirror, TheFirstWeighedOfTwoOnOneSideIsMirroredAndTheSecondScoresMinusOne) {
  Mirror s;
  s.group(SymbolClass::resistor, {{0, PinSide::right}});
  s.group(SymbolClass::resistor, {{0, PinSide::right}});
  // Group 1 (the later first part) is weighed first: +1 against group 0.
  // Group 0 then sees group 1 on the left: -1.
  EXPECT_EQ(choose_mirrored_groups(s.m, s.framed), (std::vector<std::size_t>{1}));
  s.m.groups[0].order = 3;  // now group 0 goes first
  EXPECT_EQ(choose_mirrored_groups(s.m, s.framed), (std::vector<std::size_t>{0}));
}

TEST(Mirror, FacingGroupsStayAndVerticalExitsCountForNothing) {
  Mirror s;
  s.group(SymbolClass::resistor, {{0, PinSide::right}});
  s.group(SymbolClass::resistor, {{0, PinSide::left}});
  EXPECT_TRUE(choose_mirrored_groups(s.m, s.framed).empty());
  Mirror v;
  v.group(SymbolClass::resistor, {{0, PinSide::top}});
  v.group(SymbolClass::resistor, {{0, PinSide::bottom}, {0, PinSide::top}});
  EXPECT_TRUE(choose_mirrored_groups(v.m, v.framed).empty());
}

TEST(Mirror, Candidates) {
  Mirror s;
  s.group(SymbolClass::generic, {{0, PinSide::right}});  // one central part: a candidate
  const std::size_t two = s.group(SymbolClass::generic, {{0, PinSide::right}});
  ModelPart extra = s.m.parts[two];
  extra.path = "extra";
  extra.index = s.m.parts.size();
  s.m.parts.push_back(extra);
  s.m.groups[two].parts.push_back(extra.index);  // two central parts
  const std::size_t at = s.group(SymbolClass::resistor, {{0, PinSide::right}});
  s.m.parts[s.m.groups[at].parts[0]].at = GridPos{1, 1};
  const std::size_t styled = s.group(SymbolClass::resistor, {{0, PinSide::right}});
  s.m.parts[s.m.groups[styled].parts[0]].rotate_given = 0;  // a symbols entry, no rotate
  const std::size_t block = s.group(SymbolClass::resistor, {{0, PinSide::right}});
  s.m.groups[block].kind = FrameKind::block;
  s.group(SymbolClass::resistor, {});  // no exit
  EXPECT_EQ(bridge_candidates(s.m, s.framed, 0, s.m.groups.size()),
            (std::vector<std::size_t>{0}));
  EXPECT_EQ(chosen_groups({5, 1, 3}), (std::vector<std::size_t>{1, 3, 5}));
}

TEST(Pipeline, FitInTheSlotWithinOneHundredthAndNaNMisfits) {
  const GridBox slot{{0, 0}, {10, 10}};
  EXPECT_TRUE(fits_slot({{-0.01, 0}, {10.01, 10}}, slot));
  EXPECT_FALSE(fits_slot({{-0.0101, 0}, {10, 10}}, slot));
  EXPECT_FALSE(fits_slot({{0, 0}, {10, 10.0101}}, slot));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(fits_slot({{nan, 0}, {10, 10}}, slot));
  EXPECT_FALSE(fits_slot({{0, 0}, {10, 10}}, {{0, 0}, {nan, 10}}));
}

struct Laid {
  kv_schematic::testing::Built built;
  std::vector<FramedGroup> framed;
  SheetPacking packing;
  std::vector<PlacedFrame> placed;
};

Laid lay_out(const std::string& file) {
  Laid l{kv_schematic::testing::build_text(kv_schematic::testing::read_text(std::string(KV_CIRCUIT_DATA_DIR) + "/" + file)),
         {}, {}, {}};
  const SchematicModel& m = l.built.model;
  l.framed = frame_groups(m, 0, m.groups.size());
  l.packing = pack_sheets(m, l.framed, AUTO_PAPER);
  l.placed = place_frames(m, l.framed, l.packing);
  return l;
}

TEST(Pipeline, RepackShiftsAFrameWhoseSlotOnlyMovedAndLaysOutAgainOtherwise) {
  const Laid l = lay_out("boards/i2c-breakout.json");
  const SchematicModel& m = l.built.model;
  ASSERT_FALSE(l.placed.empty());
  const std::size_t g = 0;
  const PlacedFrame& old = l.placed[g];
  const GridBox box = l.packing.boxes[g];
  const auto moved = [](GridBox b, double dx, double dy) {
    return GridBox{{b.min.x + dx, b.min.y + dy}, {b.max.x + dx, b.max.y + dy}};
  };
  FrameSlot slot{{old.origin.x + 3, old.origin.y + 2}, old.sheet};
  // Only moved: shifted as it stands.
  EXPECT_EQ(repack_group(m, old, l.framed[g], slot, moved(box, 3, 2), box),
            translate_frame(old, 3, 2));
  // The slot box changed shape: laid out again at the new slot.
  const GridBox wider{box.min, {box.max.x + 4, box.max.y}};
  EXPECT_EQ(repack_group(m, old, l.framed[g], {old.origin, old.sheet}, wider, box),
            place_frame(m, g, l.framed[g], old.origin, old.sheet, wider));
  // Another sheet: laid out again there.
  const FrameSlot other{old.origin, old.sheet + 1};
  EXPECT_EQ(repack_group(m, old, l.framed[g], other, box, box),
            place_frame(m, g, l.framed[g], other.at, other.sheet, box));

  // A generated group with a positioned part moves only when it stays put.
  SchematicModel pinned = m;
  std::size_t loose = m.groups.size();
  for (std::size_t i = 0; i < m.groups.size(); ++i)
    if (m.groups[i].kind == FrameKind::group && loose == m.groups.size()) loose = i;
  ASSERT_LT(loose, m.groups.size());
  pinned.parts[pinned.groups[loose].parts[0]].at = GridPos{0, 0};
  const PlacedFrame& p = l.placed[loose];
  const GridBox pbox = l.packing.boxes[loose];
  EXPECT_EQ(repack_group(pinned, p, l.framed[loose], {p.origin, p.sheet}, pbox, pbox),
            translate_frame(p, 0, 0));
  const FrameSlot step{{p.origin.x + 1, p.origin.y}, p.sheet};
  EXPECT_EQ(repack_group(pinned, p, l.framed[loose], step, moved(pbox, 1, 0), pbox),
            place_frame(pinned, loose, l.framed[loose], step.at, step.sheet, moved(pbox, 1, 0)));
}

// The relay board with one member of its relay group placed by the design:
// the buck block (drawn past its slot by labels the wiring adds at its edge)
// has its extents grown and fits after the one repack; the relay group, whose
// box the packer takes from its pinned part, misfits again and stays in its
// new slot. The document shows every frame where that one repack left it.
TEST(Pipeline, OneRepackLeavesAFrameThatStillMisfitsInPlace) {
  const std::string text = kv_schematic::testing::read_text(
      std::string(KV_CIRCUIT_DATA_DIR) + "/boards/relay-parts.json");
  const auto b = kv_schematic::testing::build_text(
      text.substr(0, text.rfind('}')) + R"(, "schematic": {"at": {"r1": [101.6, 76.2]}}})");
  const SchematicModel& m = b.model;
  std::vector<FramedGroup> framed = frame_groups(m, 0, m.groups.size());
  for (std::size_t g : choose_mirrored_groups(m, framed))
    framed[g] = frame_group(m, g, place_clusters(m, g, true));
  const std::uint8_t paper = paper_index(b.design.schematic.sheet);
  const SheetPacking first = pack_sheets(m, framed, paper);
  std::vector<PlacedFrame> placed = place_frames(m, framed, first);
  const auto misfits = [&](const SheetPacking& packing) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < placed.size(); ++i)
      if (!fits_slot(placed[i].rect, packing.boxes[i])) out.push_back(m.groups[i].id);
    return out;
  };
  ASSERT_EQ(misfits(first), (std::vector<std::string>{"frame:buck", "frame:group:k1"}));

  for (std::size_t j = 0; j < framed.size(); ++j) {
    if (framed[j].placement_kind != PlacementKind::no_box) continue;
    const PlacedFrame& p = placed[j];
    GridBox& r = framed[j].rect;
    r.min.x = std::min(r.min.x, p.rect.min.x - p.origin.x);
    r.min.y = std::min(r.min.y, p.rect.min.y - p.origin.y);
    r.max.x = std::max(r.max.x, p.rect.max.x - p.origin.x);
    r.max.y = std::max(r.max.y, p.rect.max.y - p.origin.y);
  }
  const SheetPacking again = pack_sheets(m, framed, paper);
  for (std::size_t i = 0; i < placed.size(); ++i)
    placed[i] = repack_group(m, std::move(placed[i]), framed[i], again.slots[i], again.boxes[i],
                             first.boxes[i]);
  EXPECT_EQ(misfits(again), (std::vector<std::string>{"frame:group:k1"}));

  const GeneratedSchematic doc = generate_schematic(b.circuit, kv_schematic::testing::builtin(),
                                                    b.design.schematic, {b.design.title, std::nullopt, false});
  ASSERT_EQ(doc.frames.size(), placed.size());
  for (const PlacedFrame& p : placed) {
    const std::string& id = m.groups[p.group].id;
    const auto f = std::find_if(doc.frames.begin(), doc.frames.end(),
                                [&](const SchematicFrame& x) { return x.id == id; });
    ASSERT_NE(f, doc.frames.end()) << id;
    EXPECT_EQ(f->bounds.min.x, mm(p.rect.min.x)) << id;
    EXPECT_EQ(f->bounds.min.y, mm(p.rect.min.y)) << id;
    EXPECT_EQ(f->bounds.max.x, mm(p.rect.max.x)) << id;
    EXPECT_EQ(f->bounds.max.y, mm(p.rect.max.y)) << id;
    EXPECT_EQ(f->origin.x, mm(p.origin.x)) << id;
    EXPECT_EQ(f->origin.y, mm(p.origin.y)) << id;
  }
}

// With every signal net asked for as a wire, the breakout's ESD group leaves
// on the side its neighbours do and is laid out again mirrored.
TEST(Pipeline, AMirroredGroupReachesTheDocument) {
  auto b = kv_schematic::testing::build_text(
      kv_schematic::testing::read_text(std::string(KV_CIRCUIT_DATA_DIR) + "/boards/i2c-breakout.json"));
  for (const kv_circuit::Net& n : b.circuit.nets)
    if (n.kind == kv_circuit::NetKind::signal) b.design.schematic.draw[n.name] = kv_model::Draw::wire;
  const SchematicModel m =
      build_schematic_model(b.circuit, kv_schematic::testing::builtin(), b.design.schematic, false);
  const auto framed = frame_groups(m, 0, m.groups.size());
  const auto chosen = choose_mirrored_groups(m, framed);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(m.groups[chosen[0]].id, "frame:group:esd");
  const GeneratedSchematic doc = generate_schematic(b.circuit, kv_schematic::testing::builtin(),
                                                    b.design.schematic, {"t", std::nullopt, false});
  bool some_mirrored = false;
  for (const SchematicSymbol& s : doc.symbols)
    if (s.frame == "frame:group:esd") some_mirrored = some_mirrored || s.mirror;
  EXPECT_TRUE(some_mirrored);
  const auto report = kv_schematic::testing::check_schematic(doc, b.circuit);
  EXPECT_TRUE(report.ok()) << report.text();
}

}  // namespace

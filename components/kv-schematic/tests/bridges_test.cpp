// Wires between frames: which nets take part, the reasons a net keeps its
// labels, the join of label points by staircase wires that replace the
// labels, and a real board with nets asked for as wires.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kv-schematic/bridges.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/placing.hpp"
#include "model_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv_schematic;
using namespace kv_schematic::testing;

struct Sheetful {
  SchematicModel m;
  std::vector<PlacedFrame> frames;
  SheetPacking packing;
  Sheetful() {
    packing.paper = 1;
    packing.sheets = {{0, 0}, {0, 250}};
    for (const char* name : {"SDA", "VCC", "FREE"}) {
      ModelNet n;
      n.name = n.label = name;
      n.draw_chosen = std::string(name) != "FREE";
      n.kind = std::string(name) == "VCC" ? kv_circuit::NetKind::power : kv_circuit::NetKind::signal;
      m.nets.push_back(n);
    }
  }
  std::size_t frame(GridBox rect, std::size_t sheet = 0) {
    PartGroup g;
    g.id = "frame:" + std::to_string(m.groups.size());
    g.title = "F" + std::to_string(m.groups.size());
    m.groups.push_back(g);
    PlacedFrame f;
    f.group = m.groups.size() - 1;
    f.sheet = sheet;
    f.rect = rect;
    f.origin = {std::int32_t(rect.min.x), std::int32_t(rect.min.y)};
    frames.push_back(f);
    return frames.size() - 1;
  }
  void label(std::size_t f, std::size_t net, GridXY at, PinSide dir) {
    PlacedLabel l;
    l.net = net;
    l.at = at;
    l.direction = dir;
    l.form = LabelForm::flag;
    frames[f].labels.push_back(l);
  }
};

std::string note_text(const std::string& reason) {
  return "`SDA` keeps its labels between frames: the document asks for a wire, but " + reason + ".";
}

TEST(WiresBetweenFrames, TakingPartAndReasons) {
  {  // Labels in one frame only, a power net, a net not asked for: nothing.
    Sheetful s;
    const std::size_t a = s.frame({{20, 20}, {60, 60}});
    const std::size_t b = s.frame({{100, 20}, {140, 60}});
    s.label(a, 0, {60, 40}, PinSide::right);
    s.label(a, 1, {60, 30}, PinSide::right);
    s.label(b, 1, {100, 30}, PinSide::left);
    s.label(a, 2, {60, 50}, PinSide::right);
    s.label(b, 2, {100, 50}, PinSide::left);
    const WireRoutes r = route_schematic_wires(s.m, s.frames, s.packing);
    EXPECT_EQ(r, WireRoutes{});
    EXPECT_EQ(s.frames[a].labels.size(), 3u);
  }
  {  // Two sheets, even with a frame holding two labels.
    Sheetful s;
    const std::size_t a = s.frame({{20, 20}, {60, 60}});
    const std::size_t b = s.frame({{20, 270}, {60, 300}}, 1);
    s.label(a, 0, {60, 40}, PinSide::right);
    s.label(a, 0, {60, 45}, PinSide::right);
    s.label(b, 0, {60, 280}, PinSide::right);
    const WireRoutes r = route_schematic_wires(s.m, s.frames, s.packing);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].text, note_text("it reaches another sheet, and only labels join sheets"));
    EXPECT_EQ(r.notes[0].items, (std::vector<std::string>{"SDA", "frame:0", "frame:1"}));
  }
  {  // One sheet, the second frame holds two labels: it is named.
    Sheetful s;
    const std::size_t a = s.frame({{20, 20}, {60, 60}});
    const std::size_t b = s.frame({{100, 20}, {140, 60}});
    s.label(a, 0, {60, 40}, PinSide::right);
    s.label(b, 0, {100, 40}, PinSide::left);
    s.label(b, 0, {100, 50}, PinSide::left);
    const WireRoutes r = route_schematic_wires(s.m, s.frames, s.packing);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].text, note_text("`F1` already joins its pins on it by labels"));
  }
  {  // A label point off the usable area: no clean wire, both titles named;
     // with three frames, "its frames", and no path of the net is kept.
    Sheetful s;
    const std::size_t a = s.frame({{20, 20}, {60, 60}});
    const std::size_t b = s.frame({{0, 100}, {40, 140}});
    s.label(a, 0, {60, 40}, PinSide::right);
    s.label(b, 0, {5, 120}, PinSide::left);
    WireRoutes r = route_schematic_wires(s.m, s.frames, s.packing);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].text, note_text("no clean wire runs between `F0` and `F1`"));
    const std::size_t c = s.frame({{100, 20}, {140, 60}});
    s.label(c, 0, {100, 40}, PinSide::left);
    r = route_schematic_wires(s.m, s.frames, s.packing);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].text, note_text("no clean wire runs between its frames"));
    EXPECT_TRUE(r.wires.empty());
    EXPECT_EQ(s.frames[a].labels.size(), 1u);
  }
}

TEST(WiresBetweenFrames, StaircaseReplacesLabels) {
  Sheetful s;
  const std::size_t a = s.frame({{20, 20}, {60, 60}});
  const std::size_t b = s.frame({{100, 30}, {140, 70}});
  const std::size_t c = s.frame({{20, 100}, {60, 140}});
  s.label(a, 0, {62, 40}, PinSide::right);
  s.label(b, 0, {98, 50}, PinSide::left);
  s.label(c, 0, {62, 120}, PinSide::right);
  const WireRoutes r = route_schematic_wires(s.m, s.frames, s.packing);
  EXPECT_TRUE(r.notes.empty());
  ASSERT_EQ(r.wires.size(), 2u);
  for (const PlacedFrame& f : s.frames) EXPECT_TRUE(f.labels.empty());
  // The first wire joins the nearest terminal (b) to a: a staircase right,
  // down, right from label to label.
  EXPECT_EQ(r.wires[0].points.front(), (GridXY{98, 50}));
  EXPECT_EQ(r.wires[0].points.back(), (GridXY{62, 40}));
  for (const RoutedWire& w : r.wires) {
    EXPECT_EQ(w.sheet, 0u);
    EXPECT_EQ(w.net, 0u);
    ASSERT_GE(w.points.size(), 2u);
    EXPECT_LE(w.points.size(), 4u);
    for (std::size_t i = 1; i < w.points.size(); ++i)
      EXPECT_TRUE(w.points[i].x == w.points[i - 1].x || w.points[i].y == w.points[i - 1].y);
    // No wire crosses a frame it does not start or end in.
    for (const GridXY& p : unit_steps(w.points)) {
      const GridBox& fb = s.frames[b].rect;
      EXPECT_FALSE(p.x > fb.min.x && p.x < fb.max.x && p.y > fb.min.y && p.y < fb.max.y);
    }
  }
  // A third terminal meeting a wire makes a junction or ends on a label point.
  EXPECT_LE(r.junctions.size(), 1u);
}

TEST(WiresBetweenFrames, RealBoard) {
  std::string text = read_text(fs::path(KV_CIRCUIT_DATA_DIR) / "boards" / "i2c-breakout.json");
  text = text.substr(0, text.rfind('}')) +
         ",\n  \"schematic\": {\"draw\": {\"I2C_SDA\": \"wire\", \"I2C_SCL\": \"wire\"}}\n}";
  const Built b = build_text(text);
  const SchematicModel& m = b.model;
  std::vector<FramedGroup> framed;
  for (std::size_t g = 0; g < m.groups.size(); ++g)
    framed.push_back(frame_group(m, g, place_clusters(m, g, false)));
  const SheetPacking packing = pack_sheets(m, framed, AUTO_PAPER);
  std::vector<PlacedFrame> frames;
  for (std::size_t g = 0; g < framed.size(); ++g)
    frames.push_back(place_frame(m, g, framed[g], packing.slots[g].at, packing.slots[g].sheet,
                                 packing.boxes[g]));
  std::size_t labels_before = 0;
  for (const PlacedFrame& f : frames) labels_before += f.labels.size();
  std::vector<PlacedFrame> again = frames;
  const WireRoutes r = route_schematic_wires(m, frames, packing);
  EXPECT_EQ(route_schematic_wires(m, again, packing), r);
  EXPECT_EQ(again, frames);
  std::size_t labels_after = 0;
  for (const PlacedFrame& f : frames) labels_after += f.labels.size();
  // Each net either got wires (its labels gone, one wire fewer than labels)
  // or a note naming it.
  std::size_t removed = labels_before - labels_after;
  std::size_t wired_nets = 0;
  for (const char* name : {"I2C_SDA", "I2C_SCL"}) {
    bool noted = false;
    for (const SchematicNote& n : r.notes) noted = noted || n.items.front() == name;
    bool wired = false;
    for (const RoutedWire& w : r.wires) wired = wired || m.nets[w.net].name == name;
    EXPECT_NE(noted, wired) << name;
    if (wired) ++wired_nets;
  }
  EXPECT_EQ(removed, r.wires.size() + wired_nets);
  // Both nets reach four frames whose labels face apart at these slots: no
  // staircase of at most four turns joins them all, so they keep labels.
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_EQ(r.notes[0].text,
            "`I2C_SCL` keeps its labels between frames: the document asks for a wire, but no clean "
            "wire runs between its frames.");
  EXPECT_EQ(r.notes[0].items.size(), 5u);
}

}  // namespace

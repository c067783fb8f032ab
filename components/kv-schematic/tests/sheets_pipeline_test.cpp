// Every fixture design through the model, the group layouts, framing and
// sheet packing, and variants of one board with a schematic section:
// positioned block frames and loose parts, styles, nets asked for as wires
// or labels, and a named paper.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kv-schematic/bridges.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/placing.hpp"
#include "kv-schematic/sheets.hpp"
#include "frame_checks.hpp"
#include "model_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv_schematic;
using namespace kv_schematic::testing;

std::vector<fs::path> sheets_pipeline_fixture_designs() {
  return fixture_json_files({"samples", "cores", "boards", "designs"});
}

struct Packed {
  Built built;
  std::vector<FramedGroup> frames;
  SheetPacking packing;
};

Packed pack_text(const std::string& text) {
  Packed p{build_text(text), {}, {}};
  const SchematicModel& m = p.built.model;
  for (std::size_t g = 0; g < m.groups.size(); ++g)
    p.frames.push_back(frame_group(m, g, place_clusters(m, g, false)));
  p.packing = pack_sheets(m, p.frames, paper_index(p.built.design.schematic.sheet));
  return p;
}

// The frame lies in its slot, inside the usable area unless the design put it
// elsewhere, and no two frames on one sheet overlap unless a note says why.
// A frame larger than the usable area sits alone at its sheet's corner and
// counts in the badness.
void check_packing(const Packed& p, const std::string& name, std::size_t& too_large) {
  const SchematicModel& m = p.built.model;
  const SheetPacking& s = p.packing;
  const PaperGeometry g = paper_geometry(s.paper);
  ASSERT_EQ(s.slots.size(), m.groups.size()) << name;
  std::uint32_t large = 0;
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    const FramedGroup& f = p.frames[i];
    const GridBox at = moved_box(f.rect, s.slots[i].at.x, s.slots[i].at.y);
    const GridBox& box = s.boxes[i];
    EXPECT_TRUE(at.min.x >= box.min.x - 1e-9 && at.min.y >= box.min.y - 1e-9 &&
                at.max.x <= box.max.x + 1e-9 && at.max.y <= box.max.y + 1e-9)
        << name << " frame " << m.groups[i].id;
    EXPECT_EQ(s.slots[i].sheet, sheet_of(box.min.y, g.pitch)) << name << " " << m.groups[i].id;
    if (!s.notes.empty()) continue;
    const GridBox local = moved_box(box, 0, -double(g.pitch) * double(s.slots[i].sheet));
    const bool fits = box.max.x - box.min.x <= g.usable.max.x - g.usable.min.x &&
                      box.max.y - box.min.y <= g.usable.max.y - g.usable.min.y;
    if (fits) {
      EXPECT_TRUE(local.min.x >= g.usable.min.x && local.min.y >= g.usable.min.y &&
                  local.max.x <= g.usable.max.x && local.max.y <= g.usable.max.y)
          << name << " " << m.groups[i].id;
    } else {
      ++large;
      EXPECT_EQ(local.min, g.usable.min) << name << " " << m.groups[i].id;
      for (std::size_t j = 0; j < s.slots.size(); ++j) {
        if (j == i) continue;
        EXPECT_NE(s.slots[j].sheet, s.slots[i].sheet) << name << " " << j;
      }
    }
    for (std::size_t j = i + 1; j < s.slots.size(); ++j)
      EXPECT_FALSE(boxes_overlap(box, s.boxes[j])) << name << " " << i << " " << j;
  }
  if (s.notes.empty()) {
    EXPECT_EQ(s.badness, large) << name;
  }
  too_large += large;
}

// Every frame placed and wired at its slot, each checked on its own, then the
// wires between frames: the misses of the checks and the routes.
struct Routed {
  std::vector<PlacedFrame> frames;
  WireRoutes routes;
  std::vector<std::string> misses;
};

Routed place_and_route(const Packed& p) {
  const SchematicModel& m = p.built.model;
  Routed out;
  for (std::size_t g = 0; g < p.frames.size(); ++g) {
    out.frames.push_back(place_frame(m, g, p.frames[g], p.packing.slots[g].at,
                                     p.packing.slots[g].sheet, p.packing.boxes[g]));
    const FrameFaults f = check_frame(m, out.frames.back());
    for (const std::string& s : f.connectivity) out.misses.push_back(m.groups[g].id + " " + s);
    for (const std::string& s : f.geometry) out.misses.push_back(m.groups[g].id + " " + s);
  }
  out.routes = route_schematic_wires(m, out.frames, p.packing);
  return out;
}

TEST(SheetPipeline, EveryFixtureDesign) {
  std::size_t frames = 0;
  std::size_t too_large = 0;
  for (const fs::path& path : sheets_pipeline_fixture_designs()) {
    const std::string name = path.filename().string();
    const Packed p = pack_text(read_text(path));
    check_packing(p, name, too_large);
    EXPECT_TRUE(p.packing.notes.empty()) << name;
    // No net is asked for as a wire: no frame has an exit.
    for (const FramedGroup& f : p.frames) EXPECT_TRUE(f.terminals.empty()) << name;
    // A second run is equal.
    const SchematicModel& m = p.built.model;
    std::vector<FramedGroup> again;
    for (std::size_t g = 0; g < m.groups.size(); ++g)
      again.push_back(frame_group(m, g, place_clusters(m, g, false)));
    EXPECT_EQ(again, p.frames) << name;
    EXPECT_EQ(pack_sheets(m, again, AUTO_PAPER), p.packing) << name;
    frames += p.frames.size();
    // Nothing asks for wires between frames: none, and no note.
    const Routed r = place_and_route(p);
    EXPECT_TRUE(r.routes.wires.empty()) << name;
    EXPECT_TRUE(r.routes.notes.empty()) << name;
  }
  EXPECT_GT(frames, 40u);
  // Every frame fits A2's usable 447 units: a trunk that ends in a lane to
  // the frame's edge keeps that lane clear without counting it as the
  // cluster's extent, so a second chip is not pushed 400 units away.
  EXPECT_EQ(too_large, 0u);
}

std::string sheets_pipeline_with_section(const std::string& file, const std::string& section) {
  std::string text = read_text(fs::path(KV_CIRCUIT_DATA_DIR) / file);
  return text.substr(0, text.rfind('}')) + ",\n  \"schematic\": " + section + "\n}";
}

const FramedGroup& frame_of(const Packed& p, const std::string& id, std::size_t* index = nullptr) {
  for (std::size_t i = 0; i < p.frames.size(); ++i)
    if (p.built.model.groups[i].id == id) {
      if (index) *index = i;
      return p.frames[i];
    }
  throw std::runtime_error("no frame " + id);
}

std::string sheets_pipeline_mm(std::int32_t grid) {
  std::ostringstream os;
  os.precision(17);
  os << grid * 1.27;
  return os.str();
}

TEST(SheetPipeline, PositionedBlockAndLoosePart) {
  const Packed p = pack_text(sheets_pipeline_with_section(
      "boards/i2c-breakout.json",
      R"({"at": {"esd": [190.5, 127], "hdr": [127, 63.5], "sens/u1": [1.27, 1.27]},
          "symbols": {"esd": {"rotate": 270, "mirror": true}, "sens/c1": {"mirror": true}}})"));
  std::size_t hi = 0, ei = 0, si = 0;
  const FramedGroup& hdr = frame_of(p, "frame:hdr", &hi);
  const FramedGroup& esd = frame_of(p, "frame:group:esd", &ei);
  const FramedGroup& sens = frame_of(p, "frame:sens", &si);
  EXPECT_TRUE(hdr.positioned);
  EXPECT_EQ(p.packing.slots[hi], (FrameSlot{{100, 50}, 0}));
  // The loose part stands where the design says: slot + offset + placed point.
  ASSERT_TRUE(esd.positioned);
  const std::size_t part = *p.built.model.groups[ei].anchor;
  const SymbolPlacement& placed = esd.placement.positions.at(part);
  EXPECT_EQ(p.packing.slots[ei].at.x + esd.content_offset.x + placed.x, 150);
  EXPECT_EQ(p.packing.slots[ei].at.y + esd.content_offset.y + placed.y, 100);
  // A block member stands at its position inside its frame.
  const std::size_t u1 = *p.built.model.groups[si].anchor;
  const SymbolPlacement& up = sens.placement.positions.at(u1);
  EXPECT_EQ(up.x + sens.content_offset.x, 1);
  EXPECT_EQ(up.y + sens.content_offset.y, 1);
  EXPECT_FALSE(sens.positioned);
  EXPECT_LE(sens.rect.min.x, 0);
  EXPECT_TRUE(p.packing.notes.empty());
  std::size_t ignored = 0;
  check_packing(p, "i2c-breakout positioned", ignored);
  EXPECT_EQ(p.packing.paper, 0);
  // The positioned part stays where the design says, its style applied, and
  // every frame is wired cleanly.
  const Routed r = place_and_route(p);
  EXPECT_TRUE(r.misses.empty()) << r.misses.front();
  const SymbolPlacement& esd_at = r.frames[ei].placements.at(part);
  EXPECT_EQ((GridXY{esd_at.x, esd_at.y}), (GridXY{150, 100}));
  EXPECT_TRUE(esd_at.mirrored);
  EXPECT_EQ(esd_at.turns, 3);
  EXPECT_EQ(r.frames[si].placements.at(u1).x, p.packing.slots[si].at.x + 1);
}

TEST(SheetPipeline, PinnedMembersOfALooseGroup) {
  const std::string file = "samples/usb-c-night-light.json";
  const Packed plain = pack_text(read_text(fs::path(KV_CIRCUIT_DATA_DIR) / file));
  std::size_t li = 0;
  const FramedGroup& leds = frame_of(plain, "frame:group:leds", &li);
  EXPECT_EQ(leds.placement_kind, PlacementKind::no_box);

  // One member positioned: some pinned, and the frame keeps the room around it.
  const PartGroup& g = plain.built.model.groups[li];
  const std::string led2 = plain.built.model.parts[g.parts[1]].path;
  const Packed some = pack_text(sheets_pipeline_with_section(file, R"({"at": {")" + led2 + R"(": [127, 101.6]}})"));
  std::size_t si = 0;
  const FramedGroup& f = frame_of(some, "frame:group:leds", &si);
  EXPECT_EQ(f.placement_kind, PlacementKind::some_pinned);
  EXPECT_FALSE(f.positioned);
  const GridBox& box = some.packing.boxes[si];
  EXPECT_LE(box.min.x, f.reference_rect.min.x - 2);
  EXPECT_LE(box.min.y, f.reference_rect.min.y - 5);
  EXPECT_GE(box.max.x, f.reference_rect.max.x + 2);
  EXPECT_GE(box.max.y, f.reference_rect.max.y + 2);
  std::size_t ignored = 0;
  check_packing(some, "night light, one pinned", ignored);

  // Every member but the anchor positioned where the layout put it, moved
  // by (40, 30): the anchor follows its leader, so every placed part has a
  // target, and the frame takes the origin they imply.
  std::string at = "{\"at\": {";
  for (std::size_t k = 0; k < g.parts.size(); ++k) {
    if (g.parts[k] == *g.anchor) continue;
    const SymbolPlacement& sp = leds.placement.positions.at(g.parts[k]);
    if (at.back() != '{') at += ", ";
    at += "\"" + plain.built.model.parts[g.parts[k]].path + "\": [" +
          sheets_pipeline_mm(sp.x + leds.content_offset.x + 40) + ", " + sheets_pipeline_mm(sp.y + leds.content_offset.y + 30) + "]";
  }
  at += "}}";
  const Packed most = pack_text(sheets_pipeline_with_section(file, at));
  std::size_t mi = 0;
  const FramedGroup& fm = frame_of(most, "frame:group:leds", &mi);
  EXPECT_EQ(fm.placement_kind, PlacementKind::all_pinned);
  EXPECT_FALSE(fm.positioned);
  EXPECT_EQ(fm.pinned_anchor, (GridXY{40, 30}));
  EXPECT_EQ(most.packing.slots[mi].at, (GridXY{40, 30}));
  check_packing(most, "night light, all but the anchor pinned", ignored);
  for (const Packed* v : {&some, &most}) {
    const Routed r = place_and_route(*v);
    EXPECT_TRUE(r.misses.empty()) << r.misses.front();
  }

  // The anchor positioned too: the whole frame stands through it.
  at.pop_back();
  at.pop_back();
  const SymbolPlacement& ap = leds.placement.positions.at(*g.anchor);
  at += ", \"" + plain.built.model.parts[*g.anchor].path + "\": [" +
        sheets_pipeline_mm(ap.x + leds.content_offset.x + 40) + ", " + sheets_pipeline_mm(ap.y + leds.content_offset.y + 30) + "]}}";
  const Packed all = pack_text(sheets_pipeline_with_section(file, at));
  std::size_t ai = 0;
  const FramedGroup& fa = frame_of(all, "frame:group:leds", &ai);
  EXPECT_EQ(fa.placement_kind, PlacementKind::no_box);
  EXPECT_TRUE(fa.positioned);
  EXPECT_EQ(all.packing.slots[ai].at, (GridXY{40, 30}));
  check_packing(all, "night light, all pinned", ignored);
}

TEST(SheetPipeline, NetsAskedForAsWiresAndLabels) {
  // SDA and SCL as wires: every frame holding one shared label of them gets
  // an exit; as labels (or by default) none does.
  const Packed wire = pack_text(sheets_pipeline_with_section(
      "boards/i2c-breakout.json", R"({"draw": {"I2C_SDA": "wire", "I2C_SCL": "wire"}})"));
  std::size_t with_exits = 0;
  for (const FramedGroup& f : wire.frames) {
    for (const FrameTerminal& t : f.terminals) {
      const std::string& n = wire.built.model.nets[t.net].name;
      EXPECT_TRUE(n == "I2C_SDA" || n == "I2C_SCL") << n;
      EXPECT_GE(t.x, f.rect.min.x);
      EXPECT_LE(t.x, f.rect.max.x);
      EXPECT_GE(t.y, f.rect.min.y);
      EXPECT_LE(t.y, f.rect.max.y);
    }
    if (!f.terminals.empty()) ++with_exits;
  }
  EXPECT_GE(with_exits, 2u);
  std::size_t ignored = 0;
  check_packing(wire, "i2c-breakout wires", ignored);

  const Packed label = pack_text(sheets_pipeline_with_section(
      "boards/i2c-breakout.json", R"({"draw": {"I2C_SDA": "label", "I2C_SCL": "label"}})"));
  for (const FramedGroup& f : label.frames) EXPECT_TRUE(f.terminals.empty());

  // Wired at their slots, each net asked for as a wire either joins its
  // frames with wires or keeps its labels with a note; as labels, no note.
  const Routed rw = place_and_route(wire);
  EXPECT_TRUE(rw.misses.empty()) << rw.misses.front();
  for (const char* net : {"I2C_SDA", "I2C_SCL"}) {
    bool noted = false, wired = false;
    for (const SchematicNote& n : rw.routes.notes) noted = noted || n.items.front() == net;
    for (const RoutedWire& w : rw.routes.wires)
      wired = wired || wire.built.model.nets[w.net].name == net;
    EXPECT_NE(noted, wired) << net;
  }
  const Routed rl = place_and_route(label);
  EXPECT_TRUE(rl.misses.empty()) << rl.misses.front();
  EXPECT_TRUE(rl.routes.notes.empty());
  EXPECT_TRUE(rl.routes.wires.empty());
}

TEST(SheetPipeline, NamedPaper) {
  const Packed p = pack_text(sheets_pipeline_with_section("boards/i2c-breakout.json", R"({"sheet": "letter"})"));
  EXPECT_EQ(p.packing.paper, 3);
  std::size_t ignored = 0;
  check_packing(p, "i2c-breakout letter", ignored);
  const Routed r = place_and_route(p);
  EXPECT_TRUE(r.misses.empty()) << r.misses.front();
  for (std::size_t g = 0; g < r.frames.size(); ++g)
    EXPECT_EQ(r.frames[g].sheet, p.packing.slots[g].sheet);
  const Packed a2 = pack_text(sheets_pipeline_with_section("boards/i2c-breakout.json", R"({"sheet": "A2"})"));
  EXPECT_EQ(a2.packing.paper, 2);
  EXPECT_EQ(a2.packing.sheets.size(), 1u);
}

}  // namespace

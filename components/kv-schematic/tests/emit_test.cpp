// The emission of the document: millimetre rounding, sheets and title
// blocks, frames with their edge note, symbols in block frames, numbering
// per net, buses, shared crosses, the sorted nets, and the empty circuit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-schematic/emit.hpp"
#include "kv-schematic/lib.hpp"
#include "model_fixture.hpp"

namespace {

using namespace kv_schematic;

TEST(Emit, MillimetresAreRoundedToMicrometresAwayFromZero) {
  struct Row {
    double grid, mm;
  };
  for (const Row& r : std::vector<Row>{{1, 1.27}, {3, 3.81}, {-3, -3.81}, {100, 127},
                                       {-0.0001, 0}, {0.5, 0.635}, {1.5255, 1.937}}) {
    EXPECT_EQ(mm(r.grid), r.mm) << r.grid;
  }
  EXPECT_FALSE(std::signbit(mm(-0.0001)));
  EXPECT_EQ(round_mm(0.0005), 0.001);
  EXPECT_EQ(round_mm(-0.0005), -0.001);
}

TEST(Emit, TitleBlockOfAnA4SheetAndLetterNames) {
  const SchematicSheet s = emit_sheet({0, 0}, 1, 1, kv_model::Sheet::a4, "Board", std::nullopt);
  EXPECT_EQ(s.id, "sheet:1");
  EXPECT_EQ(s.border, (SchematicRect{{10, 10}, {287, 200}}));
  const TitleBlock& t = s.title_block;
  EXPECT_EQ(t.bounds, (SchematicRect{{177, 176}, {287, 200}}));
  EXPECT_EQ(t.sheet, "Sheet 1 of 1");
  EXPECT_FALSE(t.date);
  ASSERT_EQ(t.graphics.size(), 4u);
  EXPECT_EQ(std::get<GraphicRect>(t.graphics[0]).width, 0.4);
  EXPECT_EQ(std::get<GraphicPolyline>(t.graphics[1]).points,
            (std::vector<MmPoint>{{177, 186}, {287, 186}}));
  EXPECT_EQ(std::get<GraphicPolyline>(t.graphics[2]).points,
            (std::vector<MmPoint>{{177, 193}, {287, 193}}));
  EXPECT_EQ(std::get<GraphicPolyline>(t.graphics[3]).points,
            (std::vector<MmPoint>{{239, 186}, {239, 200}}));
  struct Want {
    const char* text;
    MmPoint at;
    double size;
    bool bold;
    TextRole role;
  };
  const std::vector<Want> want = {
      {"Title", {178.2, 177.95}, 1, false, TextRole::caption},
      {"Board", {178.2, 184}, 3, true, TextRole::title},
      {"Sheet", {178.2, 187.95}, 1, false, TextRole::caption},
      {"1 of 1", {178.2, 191.6}, 1.6, false, TextRole::field},
      {"Date", {240.2, 187.95}, 1, false, TextRole::caption},
      {"Size", {178.2, 194.95}, 1, false, TextRole::caption},
      {"A4", {178.2, 198.6}, 1.6, false, TextRole::field},
      {"Korvane", {240.2, 198.6}, 1.6, true, TextRole::field},
  };
  ASSERT_EQ(t.texts.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(t.texts[i].text, want[i].text);
    EXPECT_EQ(t.texts[i].at, want[i].at) << want[i].text;
    EXPECT_EQ(t.texts[i].size, want[i].size) << want[i].text;
    EXPECT_EQ(t.texts[i].bold, want[i].bold) << want[i].text;
    EXPECT_EQ(t.texts[i].role, want[i].role) << want[i].text;
  }

  const SchematicSheet l =
      emit_sheet({0, 174}, 2, 3, kv_model::Sheet::letter, "Board", std::string("2024-05-01"));
  EXPECT_EQ(l.origin, (MmPoint{0, 220.98}));
  EXPECT_EQ(l.size, (MmPoint{279.4, 215.9}));
  EXPECT_EQ(l.title_block.paper, "Letter");
  EXPECT_EQ(l.title_block.sheet, "Sheet 2 of 3");
  ASSERT_EQ(l.title_block.texts.size(), 9u);
  EXPECT_EQ(l.title_block.texts[6].text, "Letter");
  EXPECT_EQ(l.title_block.texts[8].text, "2024-05-01");
  EXPECT_EQ(l.title_block.texts[8].at, (MmPoint{222.6, 418.48}));
  EXPECT_EQ(l.title_block.date, "2024-05-01");
}

TEST(Emit, BusNames) {
  struct Row {
    std::vector<std::string_view> texts;
    std::string_view interface;
    const char* name;
  };
  const std::vector<Row> rows = {
      {{"SPI_MOSI", "SPI_MISO", "SPI_SCK"}, "spi", "SPI"},
      {{"I2C1.SDA", "I2C1.SCL"}, "i2c", "I2C1"},
      {{"D0", "D1"}, "uart0.tx", "UART0"},
      {{"EN", "EN"}, "gpio", "EN"},
      {{"-A", "-B"}, "uart0.tx", "UART0"},
      {{"-A", "-B"}, "", ""},
      {{"Ä_X", "Ä_Y"}, "x", "X"},        // one scalar before the cut: the fallback
      {{"ÄÖ_X", "ÄÖ_Y"}, "x", "ÄÖ"},     // two scalars, four bytes
      {{"ÄX", "ÄY"}, "port.b", "PORT"},  // a shared first scalar, no cut, unequal
  };
  for (const Row& r : rows) EXPECT_EQ(bus_name(r.texts, r.interface), r.name) << r.texts[0];
}

// Two groups of one net each: a loose group with R1 and R2 (a block frame
// holds R3), wired and labelled by hand.
struct Hand {
  SchematicModel m;
  std::vector<PlacedFrame> frames;
  SheetPacking packing;
  WireRoutes routes;
};

ModelPart emit_part(std::string path, std::vector<std::optional<std::size_t>> nets) {
  ModelPart p;
  p.path = path;
  p.designator = path;
  p.part = "resistor";
  for (std::size_t i = 0; i < nets.size(); ++i) {
    InstancePin pin;
    pin.number = std::to_string(i + 1);
    pin.x = i == 0 ? -2 : 2;
    pin.length = 1;
    pin.side = i == 0 ? PinSide::left : PinSide::right;
    p.symbol.pins.push_back(pin);
    p.pin_nc.push_back(!nets[i]);
    p.stacked_on.push_back(std::nullopt);
  }
  p.symbol.min = {-1, -0.5};
  p.symbol.max = {1, 0.5};
  p.pin_nets = std::move(nets);
  return p;
}

Hand hand() {
  Hand h;
  for (const char* n : {"b", "GND", "A", "a"}) {
    ModelNet net;
    net.name = net.label = n;
    h.m.nets.push_back(net);
  }
  h.m.parts.push_back(emit_part("R1", {1, 0}));
  h.m.parts.push_back(emit_part("R2", {1, std::nullopt}));
  h.m.parts.push_back(emit_part("blk/R3", {1, std::nullopt}));
  h.m.nets[1].members = {{0, 0}, {1, 0}, {2, 0}};
  h.m.nets[0].members = {{0, 1}};
  PartGroup loose;
  loose.id = "frame:group:r1";
  loose.title = "Loose";
  loose.parts = {0, 1};
  loose.anchor = 0;
  PartGroup block;
  block.id = "frame:blk";
  block.title = "Power";
  block.kind = FrameKind::block;
  block.block = "blk";
  block.parts = {2};
  h.m.groups = {loose, block};
  h.m.part_group = {0, 0, 1};

  PlacedFrame f0;
  f0.group = 0;
  f0.rect = {{10, 10}, {60, 40}};
  f0.placements[0] = {100, 50};
  f0.placements[1] = {100, 60};
  f0.wires = {{1, {{98, 50}, {90, 50}}}, {1, {{98, 60}}}, {1, {{98, 60}, {90, 60}}}};
  f0.junctions = {{1, 90, 50}};
  f0.no_connect_pins = {{1, 1}, {1, 1}};
  PlacedFrame f1;
  f1.group = 1;
  f1.sheet = 1;
  f1.origin = {80, 40 + 174};
  f1.rect = {{80, 214}, {240, 240}};  // 304.8 mm wide: past the paper
  f1.placements[2] = {100, 50 + 174};
  f1.wires = {{1, {{98, 224}, {90, 224}}}};
  h.frames = {f0, f1};
  h.packing.sheets = {{0, 0}, {0, 174}};
  h.packing.paper = 0;
  h.routes.wires = {{{{90, 50}, {90, 60}}, 0, 1}};
  return h;
}

TEST(Emit, NumbersPerNetAcrossFramesAndSkipsShortWires) {
  const Hand h = hand();
  const GeneratedSchematic d = emit_schematic(h.m, h.frames, h.packing, h.routes, "T", std::nullopt);
  std::vector<std::string> ids;
  for (const SchematicWire& w : d.wires) ids.push_back(w.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"wire:GND:1", "wire:GND:2", "wire:GND:3", "wire:GND:4"}));
  EXPECT_EQ(d.wires[1].frame, "frame:group:r1");
  EXPECT_EQ(d.wires[2].frame, "frame:blk");
  EXPECT_FALSE(d.wires[3].frame);
  ASSERT_EQ(d.junctions.size(), 1u);
  EXPECT_EQ(d.junctions[0].id, "junction:GND:1");
}

TEST(Emit, BlockSymbolsStandRelativeToTheirFrame) {
  const Hand h = hand();
  const GeneratedSchematic d = emit_schematic(h.m, h.frames, h.packing, h.routes, "T", std::nullopt);
  ASSERT_EQ(d.symbols.size(), 3u);
  EXPECT_EQ(d.symbols[0].at, (MmPoint{127, 63.5}));
  EXPECT_EQ(d.symbols[2].at, (MmPoint{25.4, 12.7}));
  EXPECT_EQ(d.symbols[2].frame, "frame:blk");
  // The pins stay absolute.
  EXPECT_EQ(d.symbols[2].pins[0].at, (MmPoint{124.46, 284.48}));
  EXPECT_EQ(d.symbols[2].pins[0].end, (MmPoint{125.73, 284.48}));
  EXPECT_EQ(d.symbols[2].pins[0].direction, SheetDirection::left);
  EXPECT_EQ(d.symbols[0].pins[1].id, "R1#2");
  EXPECT_EQ(d.frames[0].anchor, "R1");
  EXPECT_FALSE(d.frames[1].anchor);
}

TEST(Emit, EdgeNoteComesBeforeTheFramesOwnNotesAndNamesTheFrame) {
  Hand h = hand();
  h.m.notes = {{"model", {}}};
  h.packing.notes = {{"packing", {}}};
  h.frames[0].notes = {{"frame 0", {}}};
  h.frames[1].notes = {{"frame 1", {}}};
  h.routes.notes = {{"routes", {}}};
  GeneratedSchematic d = emit_schematic(h.m, h.frames, h.packing, h.routes, "T", std::nullopt);
  std::vector<std::string> texts;
  for (const SchematicNote& n : d.notes) texts.push_back(n.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"model", "packing", "frame 0",
                                             "Frame `Power` reaches beyond sheet 2's edge.",
                                             "frame 1", "routes"}));
  EXPECT_EQ(d.notes[3].items, (std::vector<std::string>{"frame:blk"}));

  // Exactly on the paper's edge is no note; one micrometre past it is.
  h.frames[1].rect.max.y = 174 + 210 / 1.27;  // 210 mm below the sheet's top
  h.frames[1].rect.max.x = 297 / 1.27;
  d = emit_schematic(h.m, h.frames, h.packing, h.routes, "T", std::nullopt);
  EXPECT_EQ(d.frames[1].bounds.max, (MmPoint{297, 430.98}));
  EXPECT_EQ(d.notes.size(), 5u);
  h.frames[1].rect.max.x = (297.001) / 1.27;
  d = emit_schematic(h.m, h.frames, h.packing, h.routes, "T", std::nullopt);
  EXPECT_EQ(d.notes.size(), 6u);
}

TEST(Emit, SharedNoConnectPointGetsOneCrossPerFrame) {
  const Hand h = hand();
  const GeneratedSchematic d = emit_schematic(h.m, h.frames, h.packing, h.routes, "T", std::nullopt);
  ASSERT_EQ(d.no_connects.size(), 2u);
  EXPECT_EQ(d.no_connects[0].id, "nc:R2#2");
  EXPECT_EQ(d.no_connects[0].at, (MmPoint{129.54, 76.2}));
  ASSERT_EQ(d.no_connects[0].graphics.size(), 2u);
  EXPECT_EQ(std::get<GraphicPolyline>(d.no_connects[0].graphics[0]).points,
            (std::vector<MmPoint>{{128.905, 75.565}, {130.175, 76.835}}));
  EXPECT_TRUE(d.no_connects[1].graphics.empty());
}

TEST(Emit, NetsSortedByNameBytesWithTheirSheetsAndBounds) {
  const Hand h = hand();
  const GeneratedSchematic d = emit_schematic(h.m, h.frames, h.packing, h.routes, "T", std::nullopt);
  std::vector<std::string> names;
  for (const SchematicNet& n : d.nets) names.push_back(n.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "GND", "a", "b"}));
  const SchematicNet& gnd = d.nets[1];
  EXPECT_EQ(gnd.pins, (std::vector<std::string>{"R1#1", "R2#1", "blk/R3#1"}));
  EXPECT_EQ(gnd.sheets, (std::vector<std::uint32_t>{1, 2}));
  ASSERT_EQ(gnd.bounds.size(), 2u);
  // Sheet 1: the pin lines, the frame wires reaching x = 90 and the junction.
  EXPECT_EQ(gnd.bounds[0].bounds, (SchematicRect{{114.3, 63.5}, {125.73, 76.2}}));
  EXPECT_EQ(gnd.bounds[1].sheet, 2u);
  EXPECT_TRUE(d.nets[0].sheets.empty());
  EXPECT_TRUE(d.nets[0].bounds.empty());
}

TEST(Emit, SymbolDrawingTextsAreRaisedToTheirBaseline) {
  Hand h = hand();
  h.m.parts[0].symbol.graphics.push_back(
      kv_library::symbol::Text{{0, 0}, "x", 1.27, kv_library::Align::center});
  h.m.parts[0].symbol.graphics.push_back(
      kv_library::symbol::Polyline{{{1.27, 0}, {0, 1.27}}, 0.2, kv_library::Fill::none});
  h.frames[0].placements[0] = {10, 10, false, 1};
  const GeneratedSchematic d = emit_schematic(h.m, h.frames, h.packing, h.routes, "T", std::nullopt);
  const SchematicSymbol& s = d.symbols[0];
  ASSERT_FALSE(s.texts.empty());
  EXPECT_EQ(s.texts[0].at, (MmPoint{12.7, 13.157}));
  EXPECT_EQ(s.texts[0].role, TextRole::field);
  EXPECT_EQ(s.texts[0].anchor, TextAnchor::middle);
  // One turn: (1.27, 0) mm is one unit above the placement, (0, 1.27) one unit left.
  EXPECT_EQ(std::get<GraphicPolyline>(s.graphics[0]).points,
            (std::vector<MmPoint>{{12.7, 11.43}, {11.43, 12.7}}));
  EXPECT_EQ(s.rotate, 90u);
}

TEST(Emit, EmptyCircuitGivesOneSheetWithItsTitleBlock) {
  const kv_circuit::Circuit circuit;
  const GeneratedSchematic d = generate_schematic(circuit, kv_schematic::testing::builtin(), {},
                                                  {"Empty", std::string("2026-01-01"), false});
  ASSERT_EQ(d.sheets.size(), 1u);
  EXPECT_EQ(d.sheets[0].title_block.sheet, "Sheet 1 of 1");
  EXPECT_EQ(d.sheets[0].title_block.texts.size(), 9u);
  EXPECT_EQ(d.title, "Empty");
  EXPECT_TRUE(d.symbols.empty());
  EXPECT_TRUE(d.frames.empty());
  EXPECT_EQ(d.format, 1u);
  EXPECT_EQ(d.grid, 1.27);
}

}  // namespace

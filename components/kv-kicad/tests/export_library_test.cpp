// Library footprints as KiCad footprints: pads, names, attributes, margins,
// courtyards, mask bridges, net ties, strokes, models, and the round trip of
// every written footprint through our KiCad reader and conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "board_keywords.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/export/library.hpp"
#include "kv-library/footprint/generator.hpp"

namespace kv_kicad {
namespace {

using kv_library::Layer;
using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;

Pad custom_pad(std::vector<kv_library::Point> outline) {
  Pad pad = Pad::smd("1", PadShape::custom, {1, 2}, {2, 2});
  pad.polygon = std::move(outline);
  return pad;
}

TEST(LibraryPadTest, CustomPadAnchors) {
  // The centre inside: anchor at the centre, 2 x the distance to the nearest edge.
  const KicadPad square = convert_pad_to_kicad(custom_pad({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
  EXPECT_EQ(square.shape, KicadPadShape::Custom);
  EXPECT_EQ(square.position, (Sexpr::At{1, -2, std::nullopt}));
  EXPECT_EQ(square.size, (std::pair{2.0, 2.0}));
  ASSERT_TRUE(square.custom.has_value());
  EXPECT_EQ(square.custom->anchor, "circle");
  const auto& poly = std::get<KicadPoly>(square.custom->primitives.at(0).shape);
  EXPECT_EQ(std::get<KicadPoint>(poly.items[0]), (KicadPoint{-1, 1}));
  // A C shape around an empty centre: the widest chord at mid-height.
  const KicadPad c = convert_pad_to_kicad(custom_pad(
      {{-2, -2}, {2, -2}, {2, -1}, {-1, -1}, {-1, 1}, {2, 1}, {2, 2}, {-2, 2}}));
  EXPECT_EQ(c.position, (Sexpr::At{1 - 1.5, -2, std::nullopt}));
  EXPECT_EQ(c.size, (std::pair{1.0, 1.0}));
  const auto& shifted = std::get<KicadPoly>(c.custom->primitives.at(0).shape);
  EXPECT_EQ(std::get<KicadPoint>(shifted.items[0]), (KicadPoint{-0.5, 2}));
  // No crossing at mid-height: the centre with the smallest anchor.
  const KicadPad flat = convert_pad_to_kicad(custom_pad({{-1, 0.5}, {0, 0.5}, {1, 0.5}}));
  EXPECT_EQ(flat.size, (std::pair{0.001, 0.001}));
  EXPECT_EQ(flat.position, (Sexpr::At{1, -2, std::nullopt}));
  // Two points: a plain rectangle.
  const KicadPad two = convert_pad_to_kicad(custom_pad({{0, 0}, {1, 1}}));
  EXPECT_EQ(two.shape, KicadPadShape::Rect);
  EXPECT_FALSE(two.custom.has_value());
  EXPECT_EQ(two.size, (std::pair{2.0, 2.0}));
}

TEST(LibraryPadTest, HolesShapesAndProperties) {
  Pad offset = Pad::make("1", PadType::tht, PadShape::circle, {0, 0}, {2, 2}, {Layer::all_cu});
  offset.rotation = 90;
  offset.drill = kv_library::Drill{0.8, std::nullopt, kv_library::Point{1, 0.5}};
  const KicadPad moved = convert_pad_to_kicad(offset);
  EXPECT_NEAR(moved.position.x, -0.5, 1e-12);
  EXPECT_NEAR(moved.position.y, -1, 1e-12);
  EXPECT_EQ(moved.position.angle, 90.0);
  ASSERT_TRUE(moved.drill && moved.drill->offset);
  EXPECT_EQ(*moved.drill->offset, (std::pair{-1.0, 0.5}));
  EXPECT_EQ(moved.remove_unused_layers, false);

  struct Row {
    std::optional<double> diameter;
    std::optional<kv_library::Point> slot;
    std::optional<std::pair<double, double>> size;
    bool oval;
  };
  const Row rows[] = {{1.0, kv_library::Point{2, 1}, std::pair{1.0, 1.0}, false},
                      {std::nullopt, kv_library::Point{2, 1}, std::pair{2.0, 1.0}, true},
                      {std::nullopt, std::nullopt, std::nullopt, false}};
  for (const Row& row : rows) {
    Pad pad = Pad::make("1", PadType::tht, PadShape::oval, {3, 4}, {3, 2}, {Layer::all_cu});
    pad.drill = kv_library::Drill{row.diameter, row.slot, std::nullopt};
    const KicadPad k = convert_pad_to_kicad(pad);
    if (!row.size) {
      EXPECT_FALSE(k.drill.has_value());
    } else {
      ASSERT_TRUE(k.drill.has_value());
      EXPECT_EQ(k.drill->size, row.size);
      EXPECT_EQ(k.drill->oval, row.oval);
    }
    EXPECT_EQ(k.position, (Sexpr::At{3, -4, std::nullopt}));
  }

  Pad chamfer = Pad::smd("2", PadShape::chamfered_rect, {0, 0}, {2, 1});
  chamfer.chamfer = {kv_library::Corner::bottom_right, kv_library::Corner::top_left};
  const KicadPad ck = convert_pad_to_kicad(chamfer);
  EXPECT_EQ(ck.shape, KicadPadShape::Roundrect);
  EXPECT_EQ(ck.roundrect_rratio, 0.0);
  EXPECT_EQ(ck.chamfer_ratio, 0.2);
  EXPECT_EQ(ck.chamfer, (std::vector<std::string>{"bottom_right", "top_left"}));
  EXPECT_EQ(convert_pad_to_kicad(Pad::smd("3", PadShape::roundrect, {0, 0}, {1, 1})).roundrect_rratio,
            0.25);
  Pad mechanical = Pad::smd("4", PadShape::rect, {0, 0}, {1, 1});
  mechanical.property = kv_library::PadProperty::mechanical;
  mechanical.rotation = 180;
  const KicadPad mk = convert_pad_to_kicad(mechanical);
  EXPECT_EQ(mk.property, std::nullopt);
  EXPECT_EQ(mk.position.angle, 180.0);
  EXPECT_EQ(mk.remove_unused_layers, std::nullopt);
  mechanical.type = PadType::tht;
  EXPECT_EQ(convert_pad_to_kicad(mechanical).property, "pad_prop_mechanical");
}

kv_library::Footprint two_pads() {
  kv_library::Footprint fp;
  fp.name = "R_0603";
  fp.pads = {Pad::smd("1", PadShape::rect, {-0.8, 0}, {0.8, 0.9}),
             Pad::smd("2", PadShape::rect, {0.8, 0}, {0.8, 0.9})};
  fp.courtyard = {{-1.5, -0.8}, {1.5, -0.8}, {1.5, 0.8}, {-1.5, 0.8}};
  return fp;
}

TEST(LibraryFootprintTest, NamesTagsAndProperties) {
  struct Row {
    std::vector<std::string> aliases;
    std::string name;
    std::optional<std::string> tags;
  };
  const Row rows[] = {
      {{"Resistor_SMD:R_0603_1608Metric"}, "R_0603_1608Metric", "R_0603 Resistor_SMD:R_0603_1608Metric"},
      {{"Lib:"}, "R_0603", "Lib:"},
      {{"Lib: R_0603"}, "R_0603", "Lib: R_0603"},
      {{"R 0603"}, "R_0603", std::nullopt},
      {{}, "R_0603", std::nullopt},
  };
  for (const Row& row : rows) {
    auto fp = two_pads();
    fp.aliases = row.aliases;
    const KicadFootprint k = convert_footprint_to_kicad(fp, true);
    EXPECT_EQ(k.name, row.name) << (row.aliases.empty() ? "" : row.aliases[0]);
    EXPECT_EQ(k.tags, row.tags) << (row.aliases.empty() ? "" : row.aliases[0]);
    ASSERT_EQ(k.properties.size(), 2u);
    EXPECT_EQ(k.properties[1].value, row.name) << "Value holds the KiCad name";
  }
  const KicadFootprint k = convert_footprint_to_kicad(two_pads(), true);
  const KicadProperty& ref = k.properties[0];
  EXPECT_EQ(ref.value, "REF**");
  EXPECT_TRUE(ref.hidden);
  EXPECT_EQ(ref.layer, "F.SilkS");
  EXPECT_EQ(ref.at, (Sexpr::At{0, 0, 0.0}));
  EXPECT_EQ(ref.effects->size, (std::pair{1.0, 1.0}));
  EXPECT_EQ(ref.effects->thickness, 0.15);
  // A placed reference text becomes the property and leaves the graphics.
  auto placed = two_pads();
  placed.graphics.push_back(
      kv_library::GraphicText{Layer::f_silkscreen, "${REFERENCE}", {0, 1.5}, 0.8, 0.12, 90});
  const KicadFootprint kp = convert_footprint_to_kicad(placed, true);
  EXPECT_EQ(kp.properties[0].at, (Sexpr::At{0, -1.5, 90.0}));
  EXPECT_FALSE(kp.properties[0].hidden);
  EXPECT_EQ(kp.items.size(), 1u) << "only the added courtyard";
}

TEST(LibraryFootprintTest, AttributesMarginsAndCourtyards) {
  using kv_library::Mount;
  struct Row {
    Mount mount;
    bool exclude_bom;
    std::optional<KicadAttr> attr;
  };
  const Row rows[] = {{Mount::smd, false, KicadAttr{.smd = true}},
                      {Mount::unspecified, false, std::nullopt},
                      {Mount::unspecified, true, KicadAttr{.exclude_from_bom = true}}};
  for (const Row& row : rows) {
    auto fp = two_pads();
    fp.attributes.mount = row.mount;
    fp.attributes.exclude_from_bom = row.exclude_bom;
    EXPECT_EQ(convert_footprint_to_kicad(fp, true).attr, row.attr);
  }
  auto shared = two_pads();
  for (auto& pad : shared.pads) pad.mask_margin = 0.05;
  const KicadFootprint ks = convert_footprint_to_kicad(shared, true);
  EXPECT_EQ(ks.solder_mask_margin, 0.05);
  EXPECT_EQ(ks.pads[0].solder_mask_margin, std::nullopt);
  shared.pads[1].mask_margin.reset();
  const KicadFootprint kn = convert_footprint_to_kicad(shared, true);
  EXPECT_EQ(kn.solder_mask_margin, std::nullopt);
  EXPECT_EQ(kn.pads[0].solder_mask_margin, 0.05);

  // Courtyard: added from the points unless drawn, too short or refused by the note.
  auto courtyard_of = [](const KicadFootprint& k) {
    return std::count_if(k.items.begin(), k.items.end(), [](const auto& item) {
      const auto* g = std::get_if<KicadGraphic>(&item);
      return g && g->layer == "F.CrtYd";
    });
  };
  EXPECT_EQ(courtyard_of(convert_footprint_to_kicad(two_pads(), true)), 1);
  auto drawn = two_pads();
  drawn.graphics.push_back(kv_library::GraphicLine{Layer::b_courtyard, {0, 0}, {1, 0}, 0.05});
  EXPECT_EQ(courtyard_of(convert_footprint_to_kicad(drawn, true)), 0);
  auto short_one = two_pads();
  short_one.courtyard.resize(2);
  EXPECT_EQ(courtyard_of(convert_footprint_to_kicad(short_one, true)), 0);
  const std::vector<std::string> notes{
      "R_0603: KiCad's footprint has no closed courtyard; it is the pads' bounds plus 0.25 mm",
      "R_0603: KiCad's footprint lets the solder mask bridge its pads"};
  const KicadFootprint from_kicad = export_kicad_footprint(two_pads(), notes);
  EXPECT_EQ(courtyard_of(from_kicad), 0);
  ASSERT_TRUE(from_kicad.attr.has_value());
  EXPECT_TRUE(from_kicad.attr->allow_soldermask_bridges);
  EXPECT_EQ(from_kicad.duplicate_pad_numbers_are_jumpers, false);
  EXPECT_EQ(from_kicad.embedded_fonts, false);
  // No pads: no margins, no groups.
  kv_library::Footprint empty;
  empty.name = "E";
  const KicadFootprint ke = convert_footprint_to_kicad(empty, true);
  EXPECT_TRUE(ke.net_tie_pad_groups.empty());
  EXPECT_EQ(ke.solder_mask_margin, std::nullopt);
}

TEST(LibraryFootprintTest, MaskBridgesAndNetTies) {
  auto fp = two_pads();
  EXPECT_FALSE(pads_share_mask_opening(fp));
  Pad opening = Pad::make("", PadType::smd, PadShape::rect, {0, 0}, {3, 1}, {Layer::all_mask});
  fp.pads.push_back(opening);
  EXPECT_TRUE(pads_share_mask_opening(fp));
  fp.pads[1].number = "1";
  EXPECT_FALSE(pads_share_mask_opening(fp)) << "one number twice";
  fp.pads[1].number = "";
  EXPECT_FALSE(pads_share_mask_opening(fp)) << "an unnumbered pad";
  auto back = two_pads();
  back.graphics.push_back(kv_library::GraphicRect{Layer::b_mask, {-2, -1}, {2, 1}, 0, true});
  EXPECT_FALSE(pads_share_mask_opening(back)) << "front pads under a back opening";
  for (auto& pad : back.pads) pad.layers = {Layer::b_cu, Layer::b_mask};
  EXPECT_TRUE(pads_share_mask_opening(back));

  // 1-2 by a line, 2-3 overlapping: one group; 10 and 9 in byte order.
  kv_library::Footprint tie;
  tie.name = "TIE";
  tie.pads = {Pad::smd("1", PadShape::rect, {0, 0}, {1, 1}), Pad::smd("2", PadShape::rect, {3, 0}, {1, 1}),
              Pad::smd("3", PadShape::rect, {3.8, 0}, {1, 1}), Pad::smd("10", PadShape::rect, {0, 5}, {1, 1}),
              Pad::smd("9", PadShape::rect, {3, 5}, {1, 1}), Pad::smd("4", PadShape::rect, {0, 10}, {0.2, 0.2}),
              Pad::smd("5", PadShape::rect, {1, 10}, {0.2, 0.2})};
  tie.graphics = {kv_library::GraphicLine{Layer::f_cu, {0, 0}, {3, 0}, 0.2},
                  kv_library::GraphicLine{Layer::f_cu, {0, 5}, {3, 5}, 0.2},
                  kv_library::GraphicLine{Layer::b_cu, {0, 0}, {0, 5}, 0.2},
                  kv_library::GraphicRect{Layer::f_cu, {-1, 9}, {2, 11}, 0.1, true}};
  EXPECT_EQ(find_net_tie_groups(tie), (std::vector<std::string>{"10, 9", "4, 5", "1, 2, 3"}));
  std::get<kv_library::GraphicRect>(tie.graphics[3]).fill = false;
  EXPECT_EQ(find_net_tie_groups(tie), (std::vector<std::string>{"10, 9", "1, 2, 3"}));
  kv_library::Footprint same;
  same.pads = {Pad::smd("1", PadShape::rect, {0, 0}, {1, 1}), Pad::smd("1", PadShape::rect, {0.5, 0}, {1, 1})};
  EXPECT_TRUE(find_net_tie_groups(same).empty());
}

TEST(LibraryFootprintTest, StrokesAgainstPads) {
  Pad pad = Pad::smd("1", PadShape::rect, {0, 0}, {2, 1});
  pad.rotation = 90;
  // Half extents 0.601 by 1.101 for a stroke of 0.2.
  auto vertical = [](double x) {
    Stroke2d s;
    s.segments = {{{x, -5}, {x, 5}}};
    s.half_width = 0.1;
    return s;
  };
  EXPECT_TRUE(pad_touches_stroke(vertical(0.6005), pad));
  EXPECT_FALSE(pad_touches_stroke(vertical(0.6015), pad));
  Stroke2d horizontal;
  horizontal.segments = {{{-5, 1.1005}, {5, 1.1005}}};
  horizontal.half_width = 0.1;
  EXPECT_TRUE(pad_touches_stroke(horizontal, pad));
  horizontal.segments = {{{-5, 1.1015}, {5, 1.1015}}};
  EXPECT_FALSE(pad_touches_stroke(horizontal, pad));
  // A zero-width stroke 0.0005 mm outside an unturned pad still touches.
  Pad flat = Pad::smd("1", PadShape::rect, {0, 0}, {2, 1});
  Stroke2d thin;
  thin.segments = {{{1.0005, -3}, {1.0005, 3}}};
  EXPECT_TRUE(pad_touches_stroke(thin, flat));
  // A filled closed ring around the centre touches; unfilled it does not.
  Stroke2d ring;
  ring.points = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
  for (std::size_t i = 0; i < 4; ++i) ring.segments.push_back({ring.points[i], ring.points[(i + 1) % 4]});
  ring.closed = true;
  ring.filled = true;
  EXPECT_TRUE(pad_touches_stroke(ring, flat));
  ring.filled = false;
  EXPECT_FALSE(pad_touches_stroke(ring, flat));
}

TEST(LibraryFootprintTest, MaskOpeningsAgainstPads) {
  // A 2 x 1 pad turned 90 degrees at (1, 2): with a margin of 0.05 its box
  // reaches 0.551 across x and 1.051 across y.
  Pad pad = Pad::smd("1", PadShape::rect, {1, 2}, {2, 1});
  pad.rotation = 90;
  using Segment = std::pair<kv_library::Point, kv_library::Point>;
  const std::vector<kv_library::Point> none;
  struct Row {
    const char* what;
    Segment segment;
    double margin;
    bool touches;
  };
  const Row rows[] = {
      {"vertical line just inside the right side", {{1.5505, -9}, {1.5505, 9}}, 0.05, true},
      {"vertical line just outside the right side", {{1.5515, -9}, {1.5515, 9}}, 0.05, false},
      {"horizontal line just inside the top", {{-9, 3.0505}, {9, 3.0505}}, 0.05, true},
      {"horizontal line just outside the top", {{-9, 3.0515}, {9, 3.0515}}, 0.05, false},
      {"the margin moves the side", {{1.5505, -9}, {1.5505, 9}}, 0, false},
      {"diagonal through the corner region", {{0, 0}, {3, 4}}, 0, true},
      {"segment ending short of the box", {{5, 2}, {1.6, 2}}, 0, false},
      {"segment ending inside the box", {{5, 2}, {1.5, 2}}, 0, true},
      {"a point lying inside", {{1, 2}, {1, 2}}, 0, true},
      {"a point lying outside", {{3, 2}, {3, 2}}, 0, false},
  };
  for (const Row& row : rows) {
    const Segment segments[] = {row.segment};
    EXPECT_EQ(pad_touches_opening(segments, none, false, pad, row.margin), row.touches) << row.what;
  }
  // A closed area around the pad holds its centre; an open one, or one not
  // marked as an area, does not touch it.
  const std::vector<kv_library::Point> ring{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
  std::vector<Segment> edges;
  for (std::size_t i = 0; i < ring.size(); ++i) edges.push_back({ring[i], ring[(i + 1) % ring.size()]});
  EXPECT_TRUE(pad_touches_opening(edges, ring, true, pad, 0));
  EXPECT_FALSE(pad_touches_opening(edges, ring, false, pad, 0));
  // Even-odd: a ring drawn twice around the pad leaves its centre outside.
  std::vector<kv_library::Point> twice = ring;
  twice.insert(twice.end(), ring.begin(), ring.end());
  EXPECT_FALSE(pad_touches_opening({}, twice, true, pad, 0));
}

TEST(LibraryFootprintTest, ModelsAndTags) {
  kv_library::Model3d model;
  model.kicad = "Package_SO:SOIC-8";
  model.offset = {0, 0, 1};
  auto k = convert_model_to_kicad(model);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->path, "${KICAD10_3DMODEL_DIR}/Package_SO.3dshapes/SOIC-8.step");
  EXPECT_EQ(k->offset, (KicadXyz{0, 0, 1}));
  EXPECT_FALSE(k->hide);
  model.kicad = "SOIC-8";
  EXPECT_EQ(convert_model_to_kicad(model), std::nullopt);
  model.path = "models/x.step";
  EXPECT_EQ(convert_model_to_kicad(model)->path, "models/x.step");
  EXPECT_FALSE(differs_from_kicad_name("R 0603", "R_0603"));
  EXPECT_FALSE(differs_from_kicad_name("R:0603", "R_0603"));
  EXPECT_TRUE(differs_from_kicad_name("R_0805", "R_0603"));
}

// ---- the round trip -----------------------------------------------------------------

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<kv_library::Footprint> round_trip_footprints() {
  std::vector<kv_library::Footprint> out;
  const auto dir = std::filesystem::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path() /
                   "kv-library" / "tests" / "data" / "footprints";
  for (const char* name : {"soic8", "power_connector", "module_keepout"}) {
    const std::string text = read_text(dir / (std::string(name) + ".json"));
    kv_json::Reader reader(text);
    auto fp = kv_json::from_text_with_path<kv_library::Footprint>(reader);
    EXPECT_TRUE(fp.has_value()) << name;
    if (fp) out.push_back(std::move(*fp));
  }
  kv_library::Footprint hand;
  hand.name = "HAND";
  hand.attributes.mount = kv_library::Mount::smd;
  Pad chamfer = Pad::smd("1", PadShape::chamfered_rect, {-3, 0}, {2, 1});
  chamfer.chamfer_ratio = 0.2;
  chamfer.roundrect_ratio = 0;
  chamfer.chamfer = {kv_library::Corner::top_left, kv_library::Corner::bottom_right};
  Pad turned = Pad::smd("2", PadShape::rect, {0, 2}, {1.5, 1});
  turned.rotation = 30;
  Pad slot = Pad::make("4", PadType::tht, PadShape::oval, {0, -3}, {1.2, 2.4},
                       {Layer::all_cu, Layer::all_mask});
  slot.drill = kv_library::Drill{std::nullopt, kv_library::Point{0.6, 1.8}, std::nullopt};
  Pad hole = Pad::make("", PadType::npth, PadShape::circle, {3, -3}, {1, 1}, {Layer::all_cu});
  hole.drill = kv_library::Drill{1.0, std::nullopt, std::nullopt};
  hand.pads = {chamfer, turned, slot, hole};
  hand.graphics = {kv_library::GraphicLine{Layer::f_silkscreen, {-4, 2.5}, {4, 2.5}, 0.12},
                   kv_library::GraphicCircle{Layer::f_fab, {0, 0}, 1, 0.1, false},
                   kv_library::GraphicRect{Layer::f_courtyard, {-4.5, -4}, {4.5, 3}, 0.05, false}};
  out.push_back(hand);
  return out;
}

TEST(LibraryFootprintTest, EveryWrittenFootprintReadsBackAndConvertsBack) {
  for (const auto& library : round_trip_footprints()) {
    SCOPED_TRACE(library.name);
    const KicadFootprint k = convert_footprint_to_kicad(library, true);
    const std::string text = write_kicad_footprint(k).to_text();
    const auto fault = testing::keyword_fault(text);
    EXPECT_FALSE(fault.has_value()) << fault.value_or("");
    auto read = read_kicad_footprint_file(text, SexprLimits{});
    ASSERT_TRUE(read.has_value()) << read.error().to_text();
    EXPECT_EQ(write_kicad_footprint(*read).to_text(), text) << "the text survives a read";
    auto back = convert_kicad_footprint(*read, std::nullopt);
    ASSERT_TRUE(back.has_value()) << back.error();
    const kv_library::Footprint& got = back->footprint;
    ASSERT_EQ(got.pads.size(), library.pads.size());
    for (std::size_t i = 0; i < got.pads.size(); ++i) {
      const Pad &a = got.pads[i], &b = library.pads[i];
      SCOPED_TRACE(b.number);
      EXPECT_EQ(a.number, b.number);
      EXPECT_EQ(a.type, b.type);
      EXPECT_EQ(a.shape, b.shape);
      EXPECT_NEAR(a.at[0], b.at[0], 0.001);
      EXPECT_NEAR(a.at[1], b.at[1], 0.001);
      EXPECT_NEAR(a.size[0], b.size[0], 0.001);
      EXPECT_NEAR(a.size[1], b.size[1], 0.001);
      EXPECT_NEAR(a.rotation, b.rotation, 0.001);
      EXPECT_EQ(a.chamfer, b.chamfer);
      EXPECT_EQ(a.drill.has_value(), b.drill.has_value());
    }
    EXPECT_EQ(got.keepouts.size(), library.keepouts.size());
    EXPECT_EQ(got.attributes, library.attributes);
  }
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

TEST(LabelAnchorTest, Rows) {
  const std::vector<SheetWire> wires{{"ABC", {{0, 0}, {20, 0}}, 0}};
  // g = (3 x 1.27 x 1.04 + 2) / 2 = 2.9812; x = 7.0188 snaps to 7.62.
  EXPECT_EQ(find_label_anchor(wires, {}, "ABC"), (LabelPlace{"ABC", {7.62, 0}, 0, 1}));
  // A short segment: the clamp puts the anchor at its left end.
  const std::vector<SheetWire> short_wire{{"ABC", {{10, 5}, {11, 5}}, 0}};
  EXPECT_EQ(find_label_anchor(short_wire, {}, "ABC"), (LabelPlace{"ABC", {10.16, 5}, 0, 1}));
  // A vertical segment: at its end with the larger y.
  const std::vector<SheetWire> vertical{{"N", {{3, 0}, {3, 1}}, 0}};
  EXPECT_EQ(find_label_anchor(vertical, {}, "N")->point, (KicadPoint{3, 1}));
  // A crossing wire of another net refuses the snapped place; the exact one is tried next.
  const std::vector<SheetWire> crossed{{"ABC", {{0, 0}, {20, 0}}, 0},
                                       {"OTHER", {{7.62, -5}, {7.62, 5}}, 0}};
  EXPECT_EQ(find_label_anchor(crossed, {}, "ABC")->point, (KicadPoint{7.0188, 0}));
  // A horizontal piece of 5 goes before a vertical one of 50.
  const std::vector<SheetWire> both{{"N", {{0, 0}, {0, 50}}, 0}, {"N", {{10, 10}, {15, 10}}, 0}};
  EXPECT_EQ(find_label_anchor(both, {}, "N")->direction, 1);
  // Only a slanted wire: the first pin of the net, or none.
  const std::vector<SheetWire> slanted{{"N", {{0, 0}, {5, 5}}, 0}};
  const std::vector<SheetPin> pins{{{1, 1}, "M", 0, 0}, {{2, 2}, "N", 3, 2}};
  EXPECT_EQ(find_label_anchor(slanted, pins, "N"), (LabelPlace{"N", {2, 2}, 3, 2}));
  EXPECT_EQ(find_label_anchor(slanted, {}, "N"), std::nullopt);
}

}  // namespace
}  // namespace kv_kicad

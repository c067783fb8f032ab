#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/convert/geometry.hpp"
#include "kv-kicad/items/items.hpp"

namespace kv_kicad {
namespace {

using kv_library::Layer;
using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;
using kv_library::Point;

KicadGraphic rect_graphic() {
  return KicadGraphic::make(KicadRect{{0, 0}, {2, 1}}, "F.SilkS", 0.1);
}

TEST(KicadPlaceDrawing, Rows) {
  auto line =
      place_footprint_drawing(Sexpr::At{10, 5, std::nullopt},
                              KicadGraphic::make(KicadLine{{1, 0}, {2, 0}}, "F.SilkS", 0.1));
  ASSERT_TRUE(line);
  EXPECT_EQ(std::get<KicadLine>(line->shape), (KicadLine{{11, 5}, {12, 5}}));
  EXPECT_EQ(line->layer, "F.SilkS");

  const KicadPoint turned = place_point({1, 0}, Sexpr::At{0, 0, 90});
  EXPECT_NEAR(turned.x, 0, 1e-12);
  EXPECT_NEAR(turned.y, -1, 1e-12);
  EXPECT_EQ(place_point({1, 2}, std::nullopt), (KicadPoint{1, 2}));

  struct Row {
    std::optional<double> angle;
    bool stays_rect;
  };
  const std::vector<Row> rows = {{std::nullopt, true}, {0, true},   {90, true},
                                 {-90, true},          {30, false}, {89.9999999999, false},
                                 {-30, false}};
  for (const Row& row : rows) {
    auto placed = place_footprint_drawing(Sexpr::At{1, 1, row.angle}, rect_graphic());
    ASSERT_TRUE(placed);
    EXPECT_EQ(std::holds_alternative<KicadRect>(placed->shape), row.stays_rect)
        << row.angle.value_or(-1);
    if (!row.stays_rect) {
      EXPECT_EQ(std::get<KicadPoly>(placed->shape).items.size(), 4u);
    }
  }
  EXPECT_FALSE(place_footprint_drawing(std::nullopt, KicadText{}));
}

TEST(KicadEdgePads, Rows) {
  Pad tmpl = Pad::make("7", PadType::tht, PadShape::trapezoid, {0, 0}, {1, 1}, {Layer::f_cu});
  tmpl.trapezoid_delta = Point{0.1, 0};
  tmpl.drill = kv_library::Drill{0.3, std::nullopt, std::nullopt};
  tmpl.mask_margin = 0.05;
  const KicadPoint dot[2] = {{1, 1}, {1, 1}};
  auto pads = edge_pads(dot, false, 0, 0, {0, 0}, tmpl, PadType::smd);
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0].shape, PadShape::circle);
  EXPECT_EQ(pads[0].size, (Point{0.001, 0.001}));
  EXPECT_EQ(pads[0].type, PadType::smd);
  EXPECT_EQ(pads[0].drill, std::nullopt);
  EXPECT_EQ(pads[0].trapezoid_delta, std::nullopt);
  EXPECT_EQ(pads[0].mask_margin, 0.05);
  EXPECT_EQ(pads[0].number, "7");

  const KicadPoint diagonal[2] = {{0, 0}, {1, -1}};
  pads = edge_pads(diagonal, false, 0.2, 0, {0, 0}, tmpl, PadType::smd);
  EXPECT_EQ(pads[0].shape, PadShape::oval);
  EXPECT_EQ(pads[0].rotation, 45);
  EXPECT_EQ(pads[0].size, (Point{round_mm(std::sqrt(2.0) + 0.2), 0.2}));
  EXPECT_EQ(pads[0].at, (Point{0.5, 0.5}));

  const KicadPoint back[2] = {{1, 0}, {0, 0}};
  EXPECT_EQ(edge_pads(back, false, 0.2, 0, {0, 0}, tmpl, PadType::smd)[0].rotation, 180);
  // A turn and an offset place the points first.
  const KicadPoint east[2] = {{0, 0}, {1, 0}};
  pads = edge_pads(east, false, 0.2, 90, {5, 5}, tmpl, PadType::smd);
  EXPECT_EQ(pads[0].at, (Point{5, 5.5}));
  EXPECT_EQ(pads[0].rotation, 90);

  const KicadPoint square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(edge_pads(square, true, 0.1, 0, {0, 0}, tmpl, PadType::smd).size(), 4u);
  const auto arc = arc_through_points({0, 0}, {1, 1}, {2, 0}, 12);
  EXPECT_EQ(edge_pads(arc, false, 0.1, 0, {0, 0}, tmpl, PadType::smd).size(), 12u);
}

TEST(KicadConvertGeometry, BoundsCornersLayersAndZones) {
  Pad p = Pad::make("1", PadType::smd, PadShape::rect, {1, 1}, {2, 1}, {Layer::f_cu});
  p.rotation = 90;
  const auto b = pad_bounds(std::vector<Pad>{p});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(b[0].box.min_x, 1 - 0.501, 1e-12);
  EXPECT_NEAR(b[0].box.max_y, 1 + 1.001, 1e-12);
  EXPECT_EQ(b[0].outline.size(), 4u);

  EXPECT_EQ(flip_chamfer_corners(std::vector<std::string>{"top_left", "bottom_right", "x"}),
            (std::vector<std::string>{"bottom_left", "top_right", "x"}));
  EXPECT_EQ(kicad_layer_names(std::vector<Layer>{Layer::f_silkscreen, Layer::user_drawings}),
            (std::vector<std::string>{"F.SilkS", "Dwgs.User"}));

  KicadFootprint without_at;
  KicadPad pad;
  pad.position = {2, 3, std::nullopt};
  without_at.pads.push_back(pad);
  EXPECT_EQ(footprints_bounds(std::vector<KicadFootprint>{without_at}, std::nullopt),
            (kv_library::Bounds{2, 3, 2, 3}));
  KicadFootprint empty;
  const kv_library::Bounds start{0, 0, 1, 1};
  EXPECT_EQ(footprints_bounds(std::vector<KicadFootprint>{empty}, start), start);
  without_at.position = Sexpr::At{10, 10, std::nullopt};
  EXPECT_EQ(footprints_bounds(std::vector<KicadFootprint>{without_at}, std::nullopt),
            (kv_library::Bounds{10, 10, 12, 13}));
  const KicadPoint odd[2] = {{NAN, 1}, {2, NAN}};
  EXPECT_EQ(placed_points_bounds(odd, std::nullopt, std::nullopt),
            (kv_library::Bounds{2, 1, 2, 1}));

  const PadPositionSums sums = {{"1", {{2, 4}, 2}}, {"2", {{3, 0}, 1}}};
  const auto means = mean_pad_positions(sums);
  EXPECT_EQ(means.at("1"), (Point{1, 2}));
  const auto pairs = rotated_pad_pairs({{"1", {0, 0}}, {"2", {9, 9}}}, means, 90);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_NEAR(pairs[1].second[0], 0, 1e-12);
  EXPECT_NEAR(pairs[1].second[1], 3, 1e-12);

  kv_library::Keepout k;
  k.layers = {Layer::all_cu};
  k.polygon = {{0, 0}, {1, 0}, {1, 1}};
  k.no_tracks = true;
  k.no_footprints = true;
  const std::string plural = write_kicad_zone(keepout_zone(k)).to_text();
  EXPECT_NE(plural.find("(layers \"*.Cu\")"), std::string::npos) << plural;
  EXPECT_NE(plural.find("(xy 1 -1)"), std::string::npos) << plural;
  EXPECT_NE(plural.find("(tracks not_allowed)"), std::string::npos) << plural;
  EXPECT_NE(plural.find("(vias allowed)"), std::string::npos) << plural;
  EXPECT_NE(plural.find("(footprints not_allowed)"), std::string::npos) << plural;
  EXPECT_NE(plural.find("(name \"Keepout\")"), std::string::npos) << plural;
  k.layers = {Layer::f_cu};
  const std::string single = write_kicad_zone(keepout_zone(k)).to_text();
  EXPECT_NE(single.find("(layer \"F.Cu\")"), std::string::npos) << single;
  // What is written reads back as the same zone.
  auto back = read_kicad_zone(write_kicad_zone(keepout_zone(k)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, keepout_zone(k));
}

TEST(KicadConvertGeometry, CurvesAndArcs) {
  const std::array<KicadPoint, 4> c = {KicadPoint{0.1, 0.2}, {1, 1}, {2, 1}, {3.3, 0.7}};
  const auto pts = bezier_points(c, 0, 16);
  ASSERT_EQ(pts.size(), 17u);
  EXPECT_EQ(pts.front(), c[0]);
  EXPECT_EQ(pts.back(), c[3]);
  EXPECT_TRUE(bezier_points(c, 3, 2).empty());
  const KicadPoint s{1.0000000001, 0}, e{-1, 0.0000000001};
  EXPECT_EQ(arc_point(0, 4, s, e, {0, 0}, 1, 0, M_PI), s);
  EXPECT_EQ(arc_point(4, 4, s, e, {0, 0}, 1, 0, M_PI), e);
  EXPECT_NEAR(arc_point(2, 4, s, e, {0, 0}, 1, 0, M_PI).y, 1, 1e-12);
  const KicadPoint poly[3] = {{0, 0}, {1, 0.0004}, {1, -1}};
  const auto lines = footprint_lines_from_polyline(poly, 0.1, Layer::f_fab);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].end, (Point{1, 0}));
  EXPECT_FALSE(std::signbit(lines[0].end[1]));
  EXPECT_EQ(lines[1].end, (Point{1, 1}));
}

}  // namespace
}  // namespace kv_kicad

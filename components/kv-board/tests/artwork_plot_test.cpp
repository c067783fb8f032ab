// The photoplot artwork and the paste cut around holes, on hand-made and built boards;
// areas judged by Boost.Geometry and by the circular-segment formula.
#include <gtest/gtest.h>

#include <cmath>

#include "board_builder.hpp"
#include "geometry_oracle.hpp"
#include "printed_board.hpp"
#include "kv-board/artwork.hpp"
#include "kv-board/copper.hpp"

namespace kv_board {
namespace {

using testing::PrintedBoard;
using testing::rect_set;
constexpr Coord ARTWORK_PLOT_MM = 1'000'000;

std::vector<std::string> layer_names(const Artwork& art) {
  std::vector<std::string> names;
  for (const auto& l : art.layers) names.push_back(art_layer_name(l.layer));
  return names;
}

TEST(BuildArtwork, LayersInPlotOrder) {
  auto four = testing::BoardBuilder().layers(4).build();
  ASSERT_TRUE(four.has_value()) << four.error();
  auto art = build_artwork(*four);
  ASSERT_TRUE(art.has_value()) << art.error();
  EXPECT_EQ(layer_names(*art),
            (std::vector<std::string>{"F.Cu", "In1.Cu", "In2.Cu", "B.Cu", "F.Mask", "F.Paste",
                                      "F.Silkscreen", "B.Mask", "B.Paste", "B.Silkscreen"}));
  EXPECT_EQ(art->profile, four->outline.paths);
  EXPECT_EQ(art->layer(3, 1), &art->layers[8]);
  EXPECT_EQ(art->layer(0, 2), &art->layers[2]);
  EXPECT_EQ(art->layer(6, 0), nullptr);

  auto one = testing::BoardBuilder().layers(1).build();
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(build_artwork(*one)->layers.size(), 7u);

  Artwork edges;
  edges.layers.push_back(ArtLayer{{}, {}, {}, BoardLayer{6, 9}});
  EXPECT_EQ(edges.layer(6, 0), &edges.layers[0]);
}

// A 1 mm square SMD pad at (5, 5) mm with paste on the top.
struct PasteBoard {
  PrintedBoard h{20 * ARTWORK_PLOT_MM};
  std::size_t part = h.placed_part();
  std::size_t pad = h.pad(part, BoardPadShape{BoardPadShape::Rect{ARTWORK_PLOT_MM, ARTWORK_PLOT_MM}}, {5 * ARTWORK_PLOT_MM, 5 * ARTWORK_PLOT_MM});
};

TEST(PasteAroundHoles, NotchAroundANearbyHole) {
  PasteBoard b;
  // A via hole of 0.3 mm whose edge is 0.1 mm outside the pad's copper.
  b.h.hole({5'750'000, 5 * ARTWORK_PLOT_MM}, 300'000);
  const auto cut = paste_around_holes(b.h.board, board_hole_index(b.h.board), b.pad);
  ASSERT_TRUE(cut.has_value()) << cut.error();
  ASSERT_TRUE(cut->has_value());
  // The pad less the circular segment of the 0.3 mm disc (hole radius plus 0.15 mm) whose
  // centre lies 0.25 mm beyond the pad's edge.
  const double r = 0.3, d = 0.25;
  const double segment = r * r * std::acos(d / r) - d * std::sqrt(r * r - d * d);
  EXPECT_NEAR(testing::oracle_area(**cut) / 1e12, 1.0 - segment, 0.002);
  EXPECT_EQ(
      testing::oracle_area_outside(**cut, rect_set(4'500'000, 4'500'000, 5'500'000, 5'500'000)),
      0.0);
}

TEST(PasteAroundHoles, NoneWhenThePlainOpeningApplies) {
  {
    // Within the quick reach of 0.25 mm, but 0.2 mm from the copper: not near.
    PasteBoard b;
    b.h.board.pads[b.pad].paste_margin = {50'000, 50'000};
    b.h.hole({5'850'000, 5 * ARTWORK_PLOT_MM}, 300'000);
    auto cut = paste_around_holes(b.h.board, board_hole_index(b.h.board), b.pad);
    ASSERT_TRUE(cut.has_value());
    EXPECT_FALSE(cut->has_value());
  }
  {
    // A through-hole pad without paste sides.
    PasteBoard b;
    b.h.board.pads[b.pad].paste.clear();
    b.h.hole({5 * ARTWORK_PLOT_MM, 5 * ARTWORK_PLOT_MM}, 300'000, b.pad);
    auto cut = paste_around_holes(b.h.board, board_hole_index(b.h.board), b.pad);
    ASSERT_TRUE(cut.has_value());
    EXPECT_FALSE(cut->has_value());
  }
  {
    // Negative margins reach 0.15 mm only: a hole 0.16 mm off the copper box is passed.
    PasteBoard b;
    b.h.board.pads[b.pad].paste_margin = {-50'000, -50'000};
    b.h.hole({5'660'000 + 150'000, 5 * ARTWORK_PLOT_MM}, 300'000);
    auto cut = paste_around_holes(b.h.board, board_hole_index(b.h.board), b.pad);
    ASSERT_TRUE(cut.has_value());
    EXPECT_FALSE(cut->has_value());
  }
}

TEST(BuildArtwork, FlashesDrawsRegionsAndDrills) {
  PasteBoard b;
  BuiltBoard& board = b.h.board;
  board.nets = {{"GND", 0}, {"VCC", 0}};
  board.pads[b.pad].net = 1;
  board.pads[b.pad].function = PadFunction{PadFunction::Kind::SmdPad};
  const auto bare = b.h.pad(b.part, BoardPadShape{BoardPadShape::Circle{2 * ARTWORK_PLOT_MM}},
                            {10 * ARTWORK_PLOT_MM, 10 * ARTWORK_PLOT_MM}, "", {0, 1}, {});
  board.pads[bare].layers = {F_CU, B_CU};
  b.h.hole({10 * ARTWORK_PLOT_MM, 10 * ARTWORK_PLOT_MM}, ARTWORK_PLOT_MM, bare);
  const auto waiting = b.h.part(false);
  b.h.round_pad(waiting, {30 * ARTWORK_PLOT_MM, 5 * ARTWORK_PLOT_MM}, ARTWORK_PLOT_MM);
  BoardVia via;
  via.layers = {F_CU, B_CU};
  via.position = {5'750'000, 5 * ARTWORK_PLOT_MM};
  via.diameter = 600'000;
  via.drill = 300'000;
  board.vias.push_back(via);
  b.h.hole(via.position, 300'000);
  BoardTrack track;
  track.pieces = {TrackPiece{TrackPiece::Line{{0, 0}, {ARTWORK_PLOT_MM, 0}}}};
  track.width = 250'000;
  track.layer = B_CU;
  board.tracks.push_back(track);
  b.h.drawing(rect_set(12 * ARTWORK_PLOT_MM, 12 * ARTWORK_PLOT_MM, 13 * ARTWORK_PLOT_MM, 13 * ARTWORK_PLOT_MM), 0, BoardLayer{2, 1});

  auto art = build_artwork(board);
  ASSERT_TRUE(art.has_value()) << art.error();
  const ArtLayer& top = art->layers[0];
  ASSERT_EQ(top.flashes.size(), 3u);  // the two pads of the placed part, then the via
  EXPECT_EQ(top.flashes[0].net, "VCC");
  EXPECT_EQ(top.flashes[0].pin, (PartPin{"J1", "1"}));
  EXPECT_EQ(top.flashes[0].aperture, (Aperture{Aperture::Rectangle{ARTWORK_PLOT_MM, ARTWORK_PLOT_MM}}));
  EXPECT_EQ(top.flashes[1].net, std::nullopt);
  EXPECT_EQ(top.flashes[1].pin, std::nullopt);
  EXPECT_EQ(top.flashes[2].function, ArtFunction::of(PadFunction{PadFunction::Kind::ViaPad}));
  EXPECT_EQ(top.flashes[2].net, "GND");
  const ArtLayer& bottom = art->layers[1];
  ASSERT_EQ(bottom.draws.size(), 1u);
  EXPECT_EQ(bottom.draws[0].function, ArtFunction::conductor());

  // The pad's paste near the via's hole comes as regions, not a flash.
  const ArtLayer* paste = art->layer(3, 0);
  ASSERT_NE(paste, nullptr);
  EXPECT_TRUE(paste->flashes.empty());
  ASSERT_EQ(paste->regions.size(), 1u);
  EXPECT_EQ(paste->regions[0].net, "VCC");
  EXPECT_EQ(paste->regions[0].function, ArtFunction::of(PadFunction{PadFunction::Kind::SmdPad}));
  EXPECT_EQ(art->layer(2, 0)->flashes.size(), 2u);
  EXPECT_EQ(art->layer(2, 1)->flashes.size(), 1u);
  EXPECT_EQ(art->layer(2, 1)->regions.size(), 1u);

  ASSERT_EQ(art->drills.size(), 2u);
  EXPECT_TRUE(art->drills[0].plated);
  EXPECT_EQ(art->drills[0].pin, std::nullopt);  // the bare pad has no number
  EXPECT_EQ(art->drills[1].net, "GND");
  EXPECT_EQ(art->drills[1].centre, via.position);
}

TEST(AddRegions, FracturedContoursCoverTheirPolygons) {
  PolygonSet donut = rect_set(0, 0, 10 * ARTWORK_PLOT_MM, 10 * ARTWORK_PLOT_MM);
  donut.polygons[0].holes.push_back(
      rect_set(2 * ARTWORK_PLOT_MM, 2 * ARTWORK_PLOT_MM, 4 * ARTWORK_PLOT_MM, 4 * ARTWORK_PLOT_MM).polygons[0].outer.reversed());
  donut.polygons.push_back(rect_set(20 * ARTWORK_PLOT_MM, 0, 21 * ARTWORK_PLOT_MM, ARTWORK_PLOT_MM).polygons[0]);
  ArtLayer layer;
  layer.layer = BoardLayer{1, 1};
  ASSERT_TRUE(add_regions(layer, donut, ArtFunction::non_conductor(), std::nullopt).has_value());
  ASSERT_EQ(layer.regions.size(), 2u);
  double total = 0;
  for (const auto& r : layer.regions) total += std::abs(static_cast<double>(r.contour.area2())) / 2;
  EXPECT_EQ(total, testing::oracle_area(donut));

  PolygonSet crossed = rect_set(0, 0, ARTWORK_PLOT_MM, ARTWORK_PLOT_MM);
  crossed.polygons[0].holes.push_back(rect_set(5 * ARTWORK_PLOT_MM, 5 * ARTWORK_PLOT_MM, 6 * ARTWORK_PLOT_MM, 6 * ARTWORK_PLOT_MM).polygons[0].outer);
  const auto failed = add_regions(layer, crossed, ArtFunction::non_conductor(), std::nullopt);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().rfind("A region on B.Silkscreen: ", 0), 0u) << failed.error();
}

}  // namespace
}  // namespace kv_board

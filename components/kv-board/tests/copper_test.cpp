#include <gtest/gtest.h>

#include <random>

#include "board_builder.hpp"
#include "kv-board/copper.hpp"
#include "kv-geom/shapes.hpp"

namespace kv_board {
namespace {

using kv_model::ResolvedTrackArc;
using kv_model::ResolvedXy;
using testing::BoardBuilder;
using testing::bundle_part;

BundlePart copper_header(std::string path, int pins) {
  BundlePart part = bundle_part(std::move(path));
  for (int i = 0; i < pins; ++i) {
    auto pad = kv_library::Pad::make(std::to_string(i + 1), kv_library::PadType::tht,
                                     kv_library::PadShape::circle, {2.54 * i, 0}, {1.6, 1.6},
                                     {kv_library::Layer::all_cu});
    pad.drill = kv_library::Drill{0.8, std::nullopt, std::nullopt};
    part.footprint.pads.push_back(pad);
  }
  return part;
}

TEST(CopperIndex, ItemsInOrderAndPerLayerTrees) {
  BoardInput in = BoardBuilder()
                      .part(copper_header("j1", 2))
                      .part(copper_header("j2", 1))  // not placed: no copper
                      .place("j1", 10, 10)
                      .pin("j1", "1", "GND")
                      .track("t", "GND")
                      .via("v", "GND")
                      .input();
  in.tracks[0].path = {ResolvedXy{1, 1}, ResolvedXy{1, 1}, ResolvedXy{3, 1},
                       ResolvedTrackArc{{13, 11}, {23, 1}}};
  auto board = build_board(in, EmptyDrawings{});
  ASSERT_TRUE(board.has_value()) << board.error();
  using K = CopperSource::Kind;
  std::vector<std::pair<K, std::size_t>> sources;
  for (const auto& item : board->copper) sources.emplace_back(item.source.kind, item.source.index);
  // Two pads on two layers, the line, the flattened arc's pieces, the via on two layers.
  ASSERT_GT(board->copper.size(), 9u);
  EXPECT_EQ(board->copper[0].layer, F_CU);
  EXPECT_EQ(board->copper[1].layer, B_CU);
  EXPECT_EQ(board->copper[1].source, (CopperSource{K::Pad, 0, 0}));
  EXPECT_EQ(board->copper[0].net, board->net_index("GND"));
  EXPECT_FALSE(board->copper[2].net.has_value());
  EXPECT_EQ(board->copper[4].stroke,
            Stroke::segment({1'000'000, 1'000'000}, {3'000'000, 1'000'000}, 200'000));
  std::size_t arc_pieces = 0;
  for (const auto& item : board->copper) {
    if (item.source.kind == K::TrackPiece && item.source.piece == 1) {
      ++arc_pieces;
      EXPECT_EQ(item.stroke.width, 201'000);
    }
  }
  EXPECT_GT(arc_pieces, 4u);
  const auto& last = board->copper.back();
  EXPECT_EQ(last.source, (CopperSource{K::Via, 0, 0}));
  EXPECT_EQ(last.stroke, Stroke::dot({0, 0}, 600'000));
  for (std::size_t i = 0; i < board->copper.size(); ++i)
    EXPECT_NE(board->copper[i].source, (CopperSource{K::Pad, 2, 0})) << i;

  // copper_on against a scan of every item, over random boxes; touching boxes meet.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<Coord> at(-2'000'000, 25'000'000);
  for (int trial = 0; trial < 300; ++trial) {
    const Rect box = Rect::from_corners({at(rng), at(rng)}, {at(rng), at(rng)});
    for (CopperCode layer : {F_CU, IN1_CU, B_CU}) {
      std::vector<std::size_t> expected;
      if (layer != IN1_CU) {
        for (std::size_t i = 0; i < board->copper.size(); ++i)
          if (board->copper[i].layer == layer &&
              Rect::intersection(board->copper[i].stroke.bounds(), box))
            expected.push_back(i);
      }
      auto got = board->copper_on(layer, box);
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got, expected);
    }
  }
  const Rect via_box = board->copper.back().stroke.bounds();
  EXPECT_FALSE(board->copper_on(B_CU, Rect{via_box.max_x, 0, via_box.max_x + 5, 1}).empty());
  const Rect extent = board->extent();
  EXPECT_TRUE(extent.contains_rect(board->parts[1].bounds));
  EXPECT_TRUE(extent.contains_rect(*board->outline.polygons.bounds()));
}

TEST(CopperIndex, CopperDrawingsOnlyOnTheBoardsLayersAndPlacedParts) {
  auto board = BoardBuilder().part(copper_header("j1", 1)).build();
  ASSERT_TRUE(board.has_value());
  auto line = [](std::uint8_t kind, std::uint8_t index, ArtOwner owner) {
    BoardGraphic g;
    g.owner = owner;
    g.shape = BoardGraphic::Line{{0, 0}, {1'000, 0}};
    g.width = 100;
    g.layer = BoardLayer{kind, index};
    return g;
  };
  BoardGraphic fill;
  fill.shape =
      *PolygonSet::rect(kv_geom::CenteredRect{.center = {0, 0}, .width = 10, .height = 10});
  fill.layer = BoardLayer{0, B_CU};
  board->drawings = {line(0, F_CU, {}), line(0, IN1_CU, {}), line(1, 0, {}),
                     line(0, F_CU, {ArtOwner::Kind::Part, 0}), fill};
  index_copper(*board);
  ASSERT_EQ(board->copper.size(), 2u);
  EXPECT_EQ(board->copper[0].source, (CopperSource{CopperSource::Kind::Drawing, 0, 0}));
  EXPECT_EQ(board->copper[1].source, (CopperSource{CopperSource::Kind::Drawing, 4, 0}));
  EXPECT_EQ(board->copper[1].stroke.width, 0);
  EXPECT_EQ(board->copper_trees.size(), 2u);
  EXPECT_EQ(board->copper_trees[1].size(), 1u);
}

TEST(HoleProximity, NearHolesAgainstAScan) {
  BuiltBoard board;
  // A round hole 0.5 mm wide at (2, 0) and a slot across the origin.
  BoardHole round;
  round.centre = {2'000'000, 0};
  round.diameter = 500'000;
  BoardHole slot;
  slot.shape = BoardHole::Shape::Slot;
  slot.start = {0, -3'000'000};
  slot.end = {0, 3'000'000};
  slot.diameter = 400'000;
  board.holes = {round, slot};
  const CopperTree tree = board_hole_index(board);
  const struct {
    Stroke stroke;
    std::vector<std::size_t> near;
  } cases[] = {
      // Edge to edge exactly 0.15 mm: not near; a nanometre closer: near.
      {Stroke::dot({2'000'000 + 250'000 + 150'000 + 500'000, 0}, 1'000'000), {}},
      {Stroke::dot({2'000'000 + 250'000 + 150'000 + 499'999, 0}, 1'000'000), {0}},
      // Crossing the slot with both ends far from its ends.
      {Stroke::segment({-1'000'000, 0}, {1'000'000, 0}, 100'000), {1}},
      {Stroke::segment({-1'000'000, 0}, {3'000'000, 0}, 100'000), {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(holes_near_stroke(board, tree, c.stroke), c.near);

  std::mt19937_64 rng(11);
  std::uniform_int_distribution<Coord> at(-4'000'000, 4'000'000);
  std::uniform_int_distribution<Coord> width(0, 800'000);
  for (int trial = 0; trial < 500; ++trial) {
    const Stroke s = Stroke::segment({at(rng), at(rng)}, {at(rng), at(rng)}, width(rng));
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < board.holes.size(); ++i)
      if (Stroke::gap_cmp(hole_stroke(board.holes[i]), s, 150'000) == std::strong_ordering::less)
        expected.push_back(i);
    ASSERT_EQ(holes_near_stroke(board, tree, s), expected);
  }
}

TEST(BoardSurround, FrameLessTheArea) {
  auto empty = board_surround(PolygonSet{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->bounds(), (Rect{-10'000'000, -10'000'000, 10'000'000, 10'000'000}));
  EXPECT_EQ(empty->polygons().area(), 4e14);
  const auto area = *PolygonSet::rect(
      kv_geom::CenteredRect{.center = {0, 0}, .width = 2'000'000, .height = 2'000'000});
  auto ring = board_surround(area);
  ASSERT_TRUE(ring.has_value());
  EXPECT_EQ(ring->locate({0, 0}), kv_geom::PointLocation::Outside);
  EXPECT_EQ(ring->locate({1'000'000, 0}), kv_geom::PointLocation::Boundary);
  EXPECT_EQ(ring->locate({1'000'001, 0}), kv_geom::PointLocation::Inside);
}

TEST(IslandConnected, AnchorsAndCopperOfTheNet) {
  BoardInput in = BoardBuilder().track("t", "GND").track("u", "VCC").input();
  in.tracks[1].path = {ResolvedXy{0, 5}, ResolvedXy{1, 5}};
  auto board = build_board(in, EmptyDrawings{});
  ASSERT_TRUE(board.has_value());
  const std::size_t gnd = *board->net_index("GND");
  // The GND track runs (0, 0)-(1, 0) mm with width 0.2 mm.
  auto island = [](Coord x0) {
    return Polygon{kv_geom::Contour{{{x0, -1'000'000},
                                     {x0 + 2'000'000, -1'000'000},
                                     {x0 + 2'000'000, 1'000'000},
                                     {x0, 1'000'000}}},
                   {}};
  };
  const struct {
    Polygon island;
    std::vector<Point> anchors;
    std::size_t net;
    bool connected;
  } cases[] = {
      {island(5'000'000), {{6'000'000, 0}}, gnd, true},   // anchor strictly inside
      {island(5'000'000), {{5'000'000, 0}}, gnd, false},  // anchor on the edge
      {island(900'000), {}, gnd, true},                   // the track overlaps
      {island(1'100'000), {}, gnd, false},                // the track's end touches
      {island(900'000), {}, gnd + 1, false},              // another net's copper
  };
  for (const auto& c : cases) {
    auto r = island_connected(c.island, "Zone `z`", c.anchors, *board, F_CU, c.net);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->second, c.connected);
  }
  auto bad =
      island_connected(Polygon{kv_geom::Contour{{{0, 0}, {kv_geom::COORD_MAX, 0}, {0, 5}}}, {}},
                       "Zone `z`", {}, *board, F_CU, gnd);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().rfind("Zone `z`: ", 0), 0u) << bad.error();
}

}  // namespace
}  // namespace kv_board

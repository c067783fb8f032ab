#include <gtest/gtest.h>

#include <limits>

#include "board_builder.hpp"
#include "kv-board/build.hpp"

namespace kv_board {
namespace {

using kv_model::ResolvedTrackArc;
using kv_model::ResolvedXy;
using testing::BoardBuilder;
using testing::bundle_part;
using Line = TrackPiece::Line;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

BoardInput with_path(std::vector<kv_model::ResolvedPathPoint> path) {
  BoardInput input = BoardBuilder().track("t", "GND").input();
  input.tracks[0].path = std::move(path);
  return input;
}

TEST(LayoutTracks, PiecesFromPointsAndArcs) {
  const struct {
    std::vector<kv_model::ResolvedPathPoint> path;
    std::vector<TrackPiece> pieces;
  } cases[] = {
      {{}, {}},
      {{ResolvedXy{1, 1}, ResolvedXy{1, 1}, ResolvedXy{1, 1}},
       {{Line{{1'000'000, 1'000'000}, {1'000'000, 1'000'000}}}}},
      {{ResolvedXy{0, 0}, ResolvedXy{0, 0}, ResolvedXy{2, 0}}, {{Line{{0, 0}, {2'000'000, 0}}}}},
      {{ResolvedXy{-1, 0}, ResolvedXy{0, 0}, ResolvedTrackArc{{1, 1}, {2, 0}}},
       {{Line{{-1'000'000, 0}, {0, 0}}},
        {*kv_geom::CircularArc::through({0, 0}, {1'000'000, 1'000'000}, {2'000'000, 0})}}},
  };
  for (const auto& c : cases) {
    auto board = build_board(with_path(c.path), EmptyDrawings{});
    ASSERT_TRUE(board.has_value()) << board.error();
    EXPECT_EQ(board->tracks.at(0).pieces, c.pieces);
    EXPECT_EQ(board->tracks[0].width, 200'000);
  }
}

TEST(LayoutItems, FirstFailureOfEachStep) {
  auto input = [](auto edit) {
    BoardInput in = BoardBuilder().track("t", "GND").via("v", "GND").zone("z", "GND").input();
    in.keepouts.push_back({"k", kv_model::ResolvedCircleArea{{1, 1}, 1}, {}, {}, {}});
    edit(in);
    return in;
  };
  using Edit = std::function<void(BoardInput&)>;
  const struct {
    Edit edit;
    std::string message;
  } cases[] = {
      {[](BoardInput& in) { in.tracks[0].width = NaN; },
       "Track `t` on F.Cu's width: the value is not a finite number"},
      {[](BoardInput& in) {
         in.tracks[0].path = {ResolvedTrackArc{{1, 1}, {2, 0}}};
       },
       "Track `t` on F.Cu starts with an arc: start it at a point."},
      {[](BoardInput& in) {
         in.tracks[0].path = {ResolvedTrackArc{{1, 1}, {NaN, 0}}};
       },
       "Track `t` on F.Cu's point 1: the value is not a finite number"},
      {[](BoardInput& in) {
         in.tracks[0].layer = kv_model::CopperLayer::Back;
         in.tracks[0].path = {ResolvedXy{0, 0}, ResolvedXy{1, NaN}};
       },
       "Track `t` on B.Cu's point 2: the value is not a finite number"},
      {[](BoardInput& in) {
         in.vias[0].at = {NaN, 0};
       },
       "Via `v`'s position: the value is not a finite number"},
      {[](BoardInput& in) { in.vias[0].diameter = NaN; },
       "Via `v`'s diameter: the value is not a finite number"},
      {[](BoardInput& in) { in.vias[0].drill = NaN; },
       "Via `v`'s drill: the value is not a finite number"},
      {[](BoardInput& in) { in.zones[0].clearance = NaN; },
       "Zone `z`'s clearance: the value is not a finite number"},
      {[](BoardInput& in) { in.zones[0].min_width = NaN; },
       "Zone `z`'s minimum width: the value is not a finite number"},
      {[](BoardInput& in) {
         in.zones[0].thermal = kv_model::ResolvedThermal{NaN, 1};
       },
       "Zone `z`'s thermal gap: the value is not a finite number"},
      {[](BoardInput& in) {
         in.zones[0].thermal = kv_model::ResolvedThermal{1, NaN};
       },
       "Zone `z`'s spoke width: the value is not a finite number"},
      {[](BoardInput& in) {
         in.keepouts[0].outline = kv_model::ResolvedCircleArea{{NaN, 1}, 1};
       },
       "Keepout `k`'s position: the value is not a finite number"},
      {[](BoardInput& in) {
         in.process.isolation.push_back({{"a", "b"}, {"GND"}, {"VCC"}, NaN});
       },
       "The isolation barrier at a, b: the value is not a finite number"},
  };
  for (const auto& c : cases) {
    auto board = build_board(input(c.edit), EmptyDrawings{});
    ASSERT_FALSE(board.has_value()) << c.message;
    EXPECT_EQ(board.error(), c.message);
  }
}

TEST(LayoutItems, HolesZonesKeepoutsAndBarriers) {
  BundlePart part = bundle_part("j1");
  auto pad = kv_library::Pad::make("1", kv_library::PadType::tht, kv_library::PadShape::circle,
                                   {0, 0}, {1.6, 1.6}, {kv_library::Layer::all_cu});
  pad.drill = kv_library::Drill{0.8, std::nullopt, std::nullopt};
  part.footprint.pads = {pad};
  part.footprint.keepouts = {kv_library::Keepout{
      {kv_library::Layer::f_cu}, {{0, 0}, {1, 0}, {0, 1}}, true, true, false, false, false}};
  BoardInput in = BoardBuilder()
                      .layers(4)
                      .part(part)
                      .place("j1", 10, 10)
                      .pin("j1", "1", "VCC")
                      .via("v1", "GND")
                      .via("v2", "VCC")
                      .zone("z", "GND")
                      .zone("z2", "VCC")
                      .input();
  in.zones[0].layers = {kv_model::CopperLayer::Inner1};
  in.zones[1].layers = {kv_model::CopperLayer::Back};
  in.zones[1].clearance = 0.1;
  in.zones[1].thermal = kv_model::ResolvedThermal{0.3, std::nullopt};
  in.keepouts.push_back({"k", kv_model::ResolvedCircleArea{{1, 1}, 1}, {}, {}, {}});
  in.keepouts.push_back({"k2",
                         kv_model::ResolvedCircleArea{{1, 1}, 1},
                         {kv_model::CopperLayer::Inner2},
                         {kv_model::KeepoutItem::vias},
                         {}});
  in.process.isolation = {
      {{"j1", "zz"}, {"VCC", "VCC", "NOPE"}, {"GND"}, 4},
      {{}, {"NOPE"}, {"GND"}, 4},
      {{}, {"VCC"}, {"GND"}, 0},
  };
  auto board = build_board(in, EmptyDrawings{});
  ASSERT_TRUE(board.has_value()) << board.error();
  const std::size_t gnd = *board->net_index("GND");
  const std::size_t vcc = *board->net_index("VCC");

  ASSERT_EQ(board->holes.size(), 3u);
  EXPECT_EQ(board->holes[0].owner, (HoleOwner{HoleOwner::Kind::Pad, 0}));
  EXPECT_EQ(board->holes[1], (BoardHole{BoardHole::Shape::Round,
                                        {},
                                        {},
                                        {0, 0},
                                        300'000,
                                        true,
                                        0,
                                        HoleOwner{HoleOwner::Kind::Via, 0},
                                        gnd}));
  EXPECT_EQ(board->holes[2].owner, (HoleOwner{HoleOwner::Kind::Via, 1}));
  EXPECT_EQ(board->vias[1].layers, (std::vector<CopperCode>{F_CU, IN1_CU, IN2_CU, B_CU}));

  ASSERT_EQ(board->zones.size(), 2u);
  const auto& z = board->zones[0];
  EXPECT_EQ(z.layers, std::vector<CopperCode>{IN1_CU});
  EXPECT_EQ(z.shape, board->outline);
  EXPECT_EQ(z.clearance, std::max<Coord>(300'000, board->recommended.clearance));
  EXPECT_EQ(z.min_width, std::max<Coord>(250'000, board->recommended.track_width));
  EXPECT_EQ(z.thermal_gap, 500'000);
  EXPECT_EQ(z.spoke_width, 500'000);
  const auto& z2 = board->zones[1];
  EXPECT_EQ(z2.clearance, 100'000);
  EXPECT_EQ(z2.thermal_gap, 300'000);
  EXPECT_EQ(z2.spoke_width, 500'000);
  EXPECT_EQ(z2.index, 1u);

  ASSERT_EQ(board->keepouts.size(), 3u);
  EXPECT_EQ(board->keepouts[0].id, "j1@0");
  const auto& k = board->keepouts[1];
  EXPECT_EQ(k.source, (KeepoutSource{KeepoutSource::Kind::Design, 0}));
  EXPECT_EQ(k.layers, board->copper_layers);
  EXPECT_TRUE(k.no_tracks && k.no_vias && k.no_zones && k.no_parts && !k.no_pads);
  const auto& k2 = board->keepouts[2];
  EXPECT_EQ(k2.layers, std::vector<CopperCode>{IN2_CU});
  EXPECT_TRUE(k2.no_vias && !k2.no_tracks && !k2.no_zones && !k2.no_parts);

  ASSERT_EQ(board->barriers.size(), 1u);
  EXPECT_EQ(board->barriers[0], (IsolationBarrier{{vcc}, {gnd}, {0}, 4'000'000}));
}

}  // namespace
}  // namespace kv_board

// The zone fill: clearances checked exactly on every fill, islands, thermal spokes, the
// strip path against the single region, the cache's reuse, cancellation, threads and via
// stitching.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>

#include "board_builder.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/fill_keys.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-geom/boolean.hpp"

namespace kv_board {
namespace {

using fill_testing::FillBoard;
using fill_testing::generated_board;
using fill_testing::GeneratedBoard;
using fill_testing::rect_set;
using kv_model::Islands;

void expect_sound(const BuiltBoard& b, const std::vector<ZoneFill>& fills) {
  EXPECT_EQ(fill_testing::fill_fault(b, fills), std::nullopt);
}

double copper_area(const std::vector<ZoneFill>& fills) {
  double a = 0;
  for (const auto& f : fills) a += f.copper.area();
  return a;
}

// A GND pour with a thermal pad, a solid pad, an other-net pad and track, an unplated
// hole in the pour, a keep-out and an other-net ring that cuts off an island.
FillBoard fill_small_board(Islands islands) {
  FillBoard fb;
  fb.nets({"GND", "SIG"});
  const auto gnd = fb.net("GND"), sig = fb.net("SIG");
  fb.pad(gnd, {BoardPadShape::Rect{1'000'000, 1'000'000}}, {10'000'000, 10'000'000});
  fb.pad(gnd, {BoardPadShape::Circle{1'200'000}}, {20'000'000, 10'000'000});
  fb.pad(gnd, {BoardPadShape::Rect{1'000'000, 600'000}}, {10'000'000, 30'000'000}, 0, {},
         kv_model::ZoneConnect::solid);
  fb.pad(sig, {BoardPadShape::Oval{1'500'000, 800'000}}, {30'000'000, 10'000'000});
  fb.track(sig, F_CU, {{30'000'000, 10'000'000}, {30'000'000, 25'000'000}}, 250'000);
  fb.hole({15'000'000, 20'000'000}, 1'000'000);
  fb.hole({25'000'000, 20'000'000}, 500'000, Point{27'000'000, 21'000'000});
  fb.keepout(rect_set(2'000'000, 2'000'000, 5'000'000, 5'000'000), {F_CU});
  // A closed square ring of SIG cuts off a 4 mm island.
  fb.track(sig, F_CU,
           {{38'000'000, 28'000'000},
            {44'000'000, 28'000'000},
            {44'000'000, 34'000'000},
            {38'000'000, 34'000'000},
            {38'000'000, 28'000'000}},
           300'000);
  fb.zone("gnd", gnd, {F_CU, B_CU}, std::nullopt, 0, islands);
  return fb;
}

TEST(Fill, SmallBoardPoursSoundlyWithSpokesAndIslands) {
  for (Islands islands : {Islands::remove, Islands::keep}) {
    const BuiltBoard b = fill_small_board(islands).build();
    FillCache cache;
    auto fills = fill_board(b, cache, nullptr);
    ASSERT_TRUE(fills.has_value()) << std::get<std::string>(fills.error());
    ASSERT_EQ(fills->size(), 2u);
    EXPECT_EQ((*fills)[0].layer, F_CU);
    EXPECT_EQ((*fills)[1].layer, B_CU);
    expect_sound(b, *fills);
    const ZoneFill& top = (*fills)[0];
    ASSERT_EQ(top.thermals.size(), 2u);  // the solid pad is not a thermal pad
    EXPECT_EQ(top.thermals[0].pad, 0u);
    EXPECT_EQ(top.thermals[0].candidates, 4);
    EXPECT_EQ(top.thermals[0].kept, 4);
    EXPECT_EQ(top.thermals[1].kept, 4);  // the round pad's diagonal spokes
    EXPECT_EQ(top.starved_count(), 0u);
    if (islands == Islands::remove) {
      ASSERT_EQ(top.removed.size(), 1u);
      EXPECT_TRUE(
          (Rect{38'000'000, 28'000'000, 44'000'000, 34'000'000}.contains_point(top.removed[0])));
      EXPECT_EQ((*fills)[1].removed.size(), 0u);
    } else {
      EXPECT_TRUE(top.removed.empty());
      ASSERT_EQ(top.isolated.size(), 1u);
    }
    // The island sits where the ring encloses it; the main pour has one piece.
    EXPECT_EQ(top.pieces.size(), islands == Islands::keep ? 2u : 1u);
  }
}

TEST(Fill, StripPathMatchesSingleRegionAndRefillsOnlyTouchedStrips) {
  GeneratedBoard g;
  g.width_mm = 80;
  g.parts = 60;
  const BuiltBoard b = generated_board(7, g);
  FillSettings strips{.strip_threshold = 2, .min_strip_width = 4'000'000};
  FillCache single_cache, strip_cache;
  auto single = fill_board(b, single_cache, nullptr);
  auto striped = fill_board(b, strip_cache, nullptr, strips);
  ASSERT_TRUE(single && striped);
  expect_sound(b, *striped);
  ASSERT_EQ(single->size(), striped->size());
  for (std::size_t i = 0; i < single->size(); ++i) {
    auto x = kv_geom::xor_((*single)[i].copper, (*striped)[i].copper);
    ASSERT_TRUE(x.has_value());
    EXPECT_LT(x->area(), 1e-6 * std::max(1.0, (*single)[i].copper.area()) + 1e8) << i;
  }
  const std::uint64_t cold = strip_cache.outlines_built;
  EXPECT_GT(cold, 0u);
  EXPECT_FALSE(strip_cache.strips.empty());
  EXPECT_FALSE(strip_cache.spokes.empty());
  EXPECT_TRUE(single_cache.strips.empty());

  // Unchanged: every fill reused, nothing built.
  auto again = fill_board(b, strip_cache, nullptr, strips);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *striped);
  EXPECT_EQ(strip_cache.reused, striped->size());
  EXPECT_EQ(strip_cache.outlines_built, 0u);

  // Move one track on F.Cu: B.Cu is reused whole, F.Cu repours few strips.
  BuiltBoard moved = b;
  auto it = std::find_if(moved.tracks.begin(), moved.tracks.end(), [](const BoardTrack& t) {
    return t.layer == F_CU && std::holds_alternative<TrackPiece::Line>(t.pieces[0].piece);
  });
  ASSERT_NE(it, moved.tracks.end());
  for (auto& piece : it->pieces) {
    auto& line = std::get<TrackPiece::Line>(piece.piece);
    line.a.y += 300'000;
    line.b.y += 300'000;
  }
  index_copper(moved);
  auto edited = fill_board(moved, strip_cache, nullptr, strips);
  ASSERT_TRUE(edited.has_value());
  EXPECT_GT(strip_cache.reused, 0u);
  EXPECT_LT(strip_cache.outlines_built, cold / 2);
  FillCache fresh;
  auto cold_moved = fill_board(moved, fresh, nullptr, strips);
  ASSERT_TRUE(cold_moved.has_value());
  EXPECT_EQ(*edited, *cold_moved);
  expect_sound(moved, *edited);
}

TEST(Fill, GeneratedBoardsAreSoundAndThreadCountFree) {
  std::size_t removed = 0;
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    GeneratedBoard g;
    g.layers = seed == 2 ? 4 : 2;
    g.keep_islands = seed == 3;
    const BuiltBoard b = generated_board(seed, g);
    std::vector<ZoneFill> one, many;
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      FillCache cache;
      auto r = fill_board(b, cache, nullptr, {.strip_threshold = 20});
      ASSERT_TRUE(r.has_value()) << std::get<std::string>(r.error());
      one = std::move(*r);
    }
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
      FillCache cache;
      auto r = fill_board(b, cache, nullptr, {.strip_threshold = 20});
      ASSERT_TRUE(r.has_value());
      many = std::move(*r);
    }
    EXPECT_EQ(one, many) << seed;
    EXPECT_GT(copper_area(one), 0) << seed;
    std::size_t kept = 0;
    for (const auto& f : one) {
      for (const auto& t : f.thermals) kept += t.kept;
      removed += f.removed.size() + f.isolated.size();
    }
    EXPECT_GT(kept, 20u) << seed;
    expect_sound(b, one);
  }
  EXPECT_GT(removed, 0u);
}

// Zones of one net that follow each other in pouring order pour side by side; a zone of
// another net between them waits for those before it and is an obstacle to those after.
// Overlapping squares in the order GND, GND, SIG, GND, GND, SIG on one layer.
TEST(Fill, RunsOfOneNetPourTogetherAndStillKeepClearOfOtherNets) {
  FillBoard fb;
  fb.nets({"GND", "SIG"});
  const auto gnd = fb.net("GND"), sig = fb.net("SIG");
  const std::size_t nets[] = {gnd, gnd, sig, gnd, gnd, sig};
  for (std::size_t i = 0; i < 6; ++i) {
    const Coord x = static_cast<Coord>(i) * 6'000'000;
    fb.zone("z" + std::to_string(i), nets[i], {F_CU},
            rect_set(x, 5'000'000, x + 12'000'000, 35'000'000), 0, Islands::keep);
  }
  const BuiltBoard b = fb.build();
  std::vector<ZoneFill> one, many;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    FillCache cache;
    auto r = fill_board(b, cache, nullptr);
    ASSERT_TRUE(r.has_value());
    one = std::move(*r);
  }
  FillCache cache;
  auto r = fill_board(b, cache, nullptr);
  ASSERT_TRUE(r.has_value());
  many = std::move(*r);
  EXPECT_EQ(one, many);
  ASSERT_EQ(many.size(), 6u);
  // Every zone keeps copper, and every fill keeps clear of the other net's earlier fills.
  for (const ZoneFill& f : many) EXPECT_FALSE(f.copper.empty()) << f.zone;
  expect_sound(b, many);
  // z2 (SIG) starts where z1 (GND) ends; z3 (GND) starts where z2's copper ends.
  const auto z2 = many[2].copper.bounds(), z3 = many[3].copper.bounds();
  ASSERT_TRUE(z2 && z3);
  EXPECT_GE(z2->min_x, 18'000'000);
  EXPECT_GE(z3->min_x, z2->max_x);
  // The same board refilled with the cache pours nothing again.
  auto again = fill_board(b, cache, nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, many);
  EXPECT_EQ(cache.reused, 6u);
}

TEST(Fill, CancelledOrFailedRunLeavesTheCache) {
  const BuiltBoard b = fill_small_board(Islands::remove).build();
  FillCache cache;
  ASSERT_TRUE(fill_board(b, cache, nullptr).has_value());
  const auto fills = cache.fills;
  std::atomic<bool> stop{true};
  auto r = fill_board(b, cache, &stop);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<FillCancelled>(r.error()));
  EXPECT_EQ(cache.fills, fills);

  BuiltBoard bad = b;
  bad.zones[0].shape.polygons = rect_set(0, 0, 2'000'000'000, 10);  // beyond the kernel's range
  auto failed = fill_board(bad, cache, nullptr);
  ASSERT_FALSE(failed.has_value());
  const auto* text = std::get_if<std::string>(&failed.error());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->rfind("Zone `gnd` on F.Cu: ", 0), 0u) << *text;
  EXPECT_EQ(cache.fills, fills);
}

// A fill taken from the cache must name today's zone, net and pads, not the indices it
// had when it was poured.
TEST(Fill, ReusedFillFollowsShiftedIndices) {
  FillBoard base = fill_small_board(Islands::remove);
  const BuiltBoard b = base.build();
  FillCache cache;
  auto first = fill_board(b, cache, nullptr);
  ASSERT_TRUE(first.has_value());

  // A net sorted before GND, a zone and a pad on B.Cu only ahead in their lists.
  BuiltBoard shifted = b;
  shifted.nets.insert(shifted.nets.begin(), BoardNet{"AAA", 0});
  auto bump = [](std::optional<std::size_t>& n) {
    if (n) ++*n;
  };
  for (auto& p : shifted.pads) bump(p.net);
  for (auto& t : shifted.tracks) ++t.net;
  for (auto& h : shifted.holes) bump(h.net);
  for (auto& z : shifted.zones) ++z.net;
  BoardZone other = shifted.zones[0];
  other.id = "aaa";
  other.net = 0;
  other.layers = {B_CU};
  other.shape.polygons = rect_set(44'000'000, 1'000'000, 48'000'000, 8'000'000);
  other.index = 0;
  shifted.zones[0].index = 1;
  shifted.zones.insert(shifted.zones.begin(), other);
  index_copper(shifted);

  auto check = [&](const BuiltBoard& board, std::size_t reused) {
    auto again = fill_board(board, cache, nullptr);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(cache.reused, reused);
    FillCache fresh;
    auto cold = fill_board(board, fresh, nullptr);
    ASSERT_TRUE(cold.has_value());
    EXPECT_EQ(*again, *cold);
    const ZoneFill& top = (*again)[1];
    EXPECT_EQ(top.zone, 1u);
    EXPECT_EQ(top.layer, F_CU);
    EXPECT_EQ(top.net, board.net_index("GND"));
    ASSERT_FALSE(top.thermals.empty());
    EXPECT_EQ(board.pads[top.thermals[0].pad].net, board.net_index("GND"));
  };
  check(shifted, 1);  // the F.Cu pour is reused under today's indices

  // A pad on B.Cu put first in the pad list: the F.Cu pour's pads all move up one.
  BoardPad extra = shifted.pads[0];
  extra.net = 0;
  extra.layers = {B_CU};
  extra.position = {45'000'000, 5'000'000};
  extra.stroke = Stroke::dot(extra.position, 1'000'000);
  shifted.pads.insert(shifted.pads.begin(), extra);
  index_copper(shifted);
  check(shifted, 0);
}

TEST(Fill, StripCuts) {
  struct Case {
    Coord width, min_width;
    std::size_t items, cuts;
  };
  const Case cases[] = {
      {300'000'000, 250'000, 2'499, 0},     // below the threshold: one region
      {3'900'000, 250'000, 2'500, 0},       // n = 0 becomes 1
      {300'000'000, 250'000, 10'000, 63},   // 75 strips capped to 64
      {100'000'000, 2'000'000, 2'500, 11},  // divisor 8,040,000
      {100'000'000, 0, 2'500, 24},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strip_cuts(0, c.width, c.min_width / 2, c.items).size(), c.cuts) << c.width;
  const auto cuts = strip_cuts(1'000, 1'000 + 12'000'000, 125'000, 3'000);
  EXPECT_EQ(cuts, (std::vector<Coord>{4'001'000, 8'001'000}));
}

TEST(Fill, ItemKeys) {
  BoardHole round;
  round.centre = round.start = round.end = {5, 5};
  round.diameter = 400'000;
  BoardHole slot = round;
  slot.shape = BoardHole::Shape::Slot;
  ObstacleItem a{FillObstacleKind::Hole, 100};
  a.hole = &round;
  ObstacleItem s = a;
  s.hole = &slot;
  EXPECT_EQ(fill_item_key(a), fill_item_key(s));  // a slot with coinciding ends is a dot
  ObstacleItem wider = a;
  wider.margin = 101;
  EXPECT_NE(fill_item_key(a).first, fill_item_key(wider).first);
  EXPECT_EQ(fill_item_key(a).second, (Rect{5 - 200'000 - 21'100, 5 - 200'000 - 21'100,
                                           5 + 200'000 + 21'100, 5 + 200'000 + 21'100}));

  BoardPad p, q;
  p.shape = {BoardPadShape::Rect{1'000, 2'000}};
  q = p;
  q.rotation = 90;
  ObstacleItem pa{FillObstacleKind::Pad, 0, &p}, pb{FillObstacleKind::Pad, 0, &q};
  EXPECT_NE(fill_item_key(pa).first, fill_item_key(pb).first);
  PolygonSet none;
  ObstacleItem empty{FillObstacleKind::Keepout, 0};
  empty.polygons = &none;
  EXPECT_FALSE(fill_item_key(empty).second.has_value());
}

TEST(Fill, StitchingVias) {
  FillBoard fb(20'000'000, 20'000'000);
  fb.nets({"GND"});
  fb.zone("gnd", fb.net("GND"), {F_CU, B_CU});
  BuiltBoard b = fb.build();
  b.recommended.hole_to_hole = 500'000;
  StitchRequest r{.region = {}, .net = "GND", .pitch = 0.7, .drill = 0.3, .diameter = 0.6};
  auto refused = stitch_via_positions(b, r);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "Stitching vias for GND: a 0.7 mm pitch puts the holes closer than the process's 0.5 "
            "mm between holes; use 0.8 mm or more.");
  r.pitch = 0.8;
  auto points = stitch_via_positions(b, r);
  ASSERT_TRUE(points.has_value()) << points.error();
  EXPECT_GT(points->size(), 100u);
  r.drill = 0.6;
  EXPECT_EQ(stitch_via_positions(b, r).error(),
            "Stitching vias for GND: give a positive pitch, and a diameter larger than the drill.");
  r = {.region = {}, .net = "GND", .pitch = 2, .drill = 0.3, .diameter = 0.6, .stagger = true};
  r.region = {{2, 2}, {10, 10}};
  auto swapped = r;
  swapped.region = {{10, 10}, {2, 2}};
  auto in_order = stitch_via_positions(b, r);
  ASSERT_TRUE(in_order.has_value());
  EXPECT_EQ(*in_order, *stitch_via_positions(b, swapped));
  ASSERT_GE(in_order->size(), 2u);
  EXPECT_EQ(
      stitch_via_positions(
          b, StitchRequest{.region = {}, .net = "NOPE", .pitch = 1, .drill = 0.3, .diameter = 0.6})
          ->size(),
      0u);
}

}  // namespace
}  // namespace kv_board

namespace kv_board {
namespace {

TEST(Fill, PourEdgeCases) {
  FillBoard fb;
  fb.nets({"GND", "SIG"});
  const auto gnd = fb.net("GND"), sig = fb.net("SIG");
  fb.pad(gnd, {BoardPadShape::Rect{600'000, 600'000}}, {20'000'000, 20'200'000});
  // Outside the board; narrower than its minimum width; on a layer the board lacks.
  fb.zone("off", gnd, {F_CU}, rect_set(60'000'000, 0, 70'000'000, 10'000'000));
  fb.zone("thin", gnd, {F_CU}, rect_set(10'000'000, 20'100'000, 30'000'000, 20'300'000));
  fb.zone("inner", gnd, {IN1_CU});
  // Equal priorities: the earlier zone is poured first and the later keeps clear of it.
  fb.zone("left", gnd, {B_CU}, rect_set(0, 0, 26'000'000, 40'000'000));
  fb.zone("right", sig, {B_CU}, rect_set(24'000'000, 0, 50'000'000, 40'000'000), 0, Islands::keep);
  const BuiltBoard b = fb.build();
  FillCache cache;
  auto fills = fill_board(b, cache, nullptr);
  ASSERT_TRUE(fills.has_value());
  ASSERT_EQ(fills->size(), 4u);  // nothing on In1.Cu
  EXPECT_TRUE((*fills)[0].pieces.empty());
  EXPECT_TRUE((*fills)[0].thermals.empty());
  EXPECT_TRUE((*fills)[1].copper.empty());
  ASSERT_EQ((*fills)[1].thermals.size(), 1u);
  EXPECT_EQ((*fills)[1].thermals[0].kept, 0);
  EXPECT_EQ((*fills)[2].zone, 3u);
  EXPECT_FALSE((*fills)[2].copper.empty());
  const auto right_box = (*fills)[3].copper.bounds();
  ASSERT_TRUE(right_box.has_value());
  EXPECT_GE(right_box->min_x, 26'000'000 + 300'000);
  expect_sound(b, *fills);

  FillBoard empty;
  FillCache none;
  auto nothing = fill_board(empty.build(), none, nullptr);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->empty());
  EXPECT_TRUE(none.fills.empty());
  EXPECT_EQ(none.reused, 0u);
  EXPECT_EQ(none.outlines_built, 0u);
}

}  // namespace
}  // namespace kv_board

namespace kv_board {
namespace {

// The fixture designs' own zones, poured and checked, then refilled from the cache.
TEST(Fill, FixtureBoards) {
  const struct {
    const char* design;
    CircuitBundle (*bundle)();
  } cases[] = {{"usb_led_board", testing::usb_bundle},
               {"can_sensor", testing::can_bundle},
               {"four_layer_board", testing::four_layer_bundle}};
  for (const auto& c : cases) {
    auto input = prepare_board(testing::fixture_design(c.design), c.bundle());
    ASSERT_TRUE(input) << c.design << ": " << input.error();
    auto board = build_board(*input, testing::FixtureDrawings{});
    ASSERT_TRUE(board) << c.design << ": " << board.error();
    FillCache cache;
    auto fills = fill_board(*board, cache, nullptr);
    ASSERT_TRUE(fills.has_value()) << c.design;
    expect_sound(*board, *fills);
    auto again = fill_board(*board, cache, nullptr);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *fills) << c.design;
    EXPECT_EQ(cache.reused, fills->size());
    EXPECT_EQ(cache.outlines_built, 0u);
    std::size_t pieces = 0;
    for (const auto& f : *fills) pieces += f.pieces.size();
    EXPECT_EQ(pieces > 0, !board->zones.empty()) << c.design;
  }
}

}  // namespace
}  // namespace kv_board

#include "kv-board/connectivity.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>

#include "board_builder.hpp"
#include "hand_board.hpp"
#include "kv-board/obstacles.hpp"

namespace kv_board {
namespace {

using testing::fill_list;
using testing::hand_fill;
using testing::HandBoard;
using testing::line_piece;
using testing::MM;
using testing::rect_polygon;

constexpr Coord W = 200'000;  // track width

Anchor pad_a(std::uint64_t i) {
  return {AnchorKind::Pad, i};
}

TEST(Connectivity, EmptyBoard) {
  HandBoard h({F_CU, B_CU}, 0);
  const Connectivity c = board_connectivity(h.done(), nullptr);
  EXPECT_EQ(c, Connectivity{});
  EXPECT_EQ(c.unrouted_count(), 0u);
}

// Net 0's status, the islands of each pad, and the ratsnest, for small boards.
struct NetCase {
  const char* name;
  std::function<void(HandBoard&)> make;
  NetStatus status;
  std::vector<std::pair<Anchor, Anchor>> lines;
};

TEST(Connectivity, NetStatusAndRatsnest) {
  const std::vector<NetCase> cases = {
      {"two pads, nothing between",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.pad({10 * MM, 0}, MM, 0);
       },
       {2, 2, 1},
       {{pad_a(0), pad_a(1)}}},
      {"three pads in a row: the third from the middle one",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.pad({4 * MM, 0}, MM, 0);
         h.pad({10 * MM, 0}, MM, 0);
       },
       {3, 3, 2},
       {{pad_a(0), pad_a(1)}, {pad_a(1), pad_a(2)}}},
      {"a track lying across both pads joins them",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.pad({10 * MM, 0}, MM, 0);
         h.line(0, W, {{0, 0}, {10 * MM, 0}});
       },
       {2, 1, 0},
       {}},
      {"a rounded end exactly meeting a pad's edge does not join",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.line(0, W, {{600'000, 0}, {5 * MM, 0}});
       },
       {1, 2, 1},
       {{pad_a(0), {AnchorKind::TrackStart, 0}}}},
      {"zero-width outlines sharing an edge join",
       [](HandBoard& h) {
         h.pad_stroke(Stroke::polygon(rect_polygon(0, 0, MM, MM), 0), {0, 0}, 0);
         h.pad_stroke(Stroke::polygon(rect_polygon(MM, 0, 2 * MM, MM), 0), {MM, 0}, 0);
       },
       {2, 1, 0},
       {}},
      {"copper of another net over the gap joins nothing",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.pad({10 * MM, 0}, MM, 0);
         h.line(1, W, {{0, 0}, {10 * MM, 0}});
       },
       {2, 2, 1},
       {{pad_a(0), pad_a(1)}}},
      {"a stray via adds an island",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.via({3 * MM, 0}, 600'000, 0);
       },
       {1, 2, 1},
       {{pad_a(0), {AnchorKind::Via, 0}}}},
      {"a stray track is reached at its nearer end",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.line(0, W, {{9 * MM, 0}, {3 * MM, 0}});
       },
       {1, 2, 1},
       {{pad_a(0), {AnchorKind::TrackEnd, 0}}}},
      {"equal distances: the earlier anchor joins first",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.pad({5 * MM, 0}, MM, 0);
         h.pad({-5 * MM, 0}, MM, 0);
       },
       {3, 3, 2},
       {{pad_a(0), pad_a(1)}, {pad_a(0), pad_a(2)}}},
      {"equal distances: the earlier anchor stays the partner",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.pad({5 * MM, 5 * MM}, MM, 0);
         h.line(0, W, {{0, 0}, {10 * MM, 0}});
       },
       {2, 2, 1},
       {{pad_a(0), pad_a(1)}}},
      {"pads without a net take no part",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, std::nullopt);
         h.pad({1 * MM, 0}, MM, 0);
       },
       {1, 1, 0},
       {}},
      // A track without pieces is an island without anchors; first in its net, it
      // leaves every other anchor unreached: no line, and the net stays unrouted.
      {"a track without pieces first in its net",
       [](HandBoard& h) {
         h.track(0, W, {});
         h.via({0, 0}, 600'000, 0);
         h.via({10 * MM, 0}, 600'000, 0);
       },
       {0, 3, 2},
       {}},
      {"a track without pieces later in its net",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.track(0, W, {});
         h.pad({10 * MM, 0}, MM, 0);
       },
       {2, 3, 2},
       {{pad_a(0), pad_a(1)}}},
  };
  for (const NetCase& tc : cases) {
    HandBoard h;
    tc.make(h);
    const BuiltBoard& board = h.done();
    const Connectivity c = board_connectivity(board, nullptr);
    ASSERT_EQ(c.nets.size(), 3u) << tc.name;
    EXPECT_EQ(c.nets[0], tc.status) << tc.name;
    std::vector<std::pair<Anchor, Anchor>> lines;
    for (const RatsnestLine& l : c.ratsnest) {
      EXPECT_EQ(l.net, 0u) << tc.name;
      lines.emplace_back(l.from, l.to);
    }
    EXPECT_EQ(lines, tc.lines) << tc.name;
    EXPECT_EQ(c.unrouted_count(), tc.status.unrouted + c.nets[1].unrouted) << tc.name;
  }
}

TEST(Connectivity, IslandListsAndPointsOfLines) {
  HandBoard h;
  h.pad({0, 0}, MM, std::nullopt);
  h.pad({0, 0}, MM, 1);  // overlaps the next pad, another net
  h.pad({0, 0}, MM, 0);
  h.line(0, W, {{0, 0}, {3 * MM, 0}});
  h.via({8 * MM, 0}, 600'000, 0);
  const Connectivity c = board_connectivity(h.done(), nullptr);
  EXPECT_EQ(c.pad_islands, (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 1}));
  EXPECT_EQ(c.track_islands, std::vector<std::size_t>{1});
  EXPECT_EQ(c.via_islands, std::vector<std::size_t>{2});
  ASSERT_EQ(c.islands.size(), 3u);
  EXPECT_EQ(c.islands[1].pads, std::vector<std::size_t>{2});
  EXPECT_EQ(c.islands[1].tracks, std::vector<std::size_t>{0});
  EXPECT_EQ(c.islands[1].net, 0u);
  EXPECT_EQ(c.islands[0].net, 1u);
  ASSERT_EQ(c.ratsnest.size(), 1u);
  EXPECT_EQ(c.ratsnest[0].from, (Anchor{AnchorKind::TrackEnd, 0}));
  EXPECT_EQ(c.ratsnest[0].from_point, (Point{3 * MM, 0}));
  EXPECT_EQ(c.ratsnest[0].to_point, (Point{8 * MM, 0}));
}

// Two pads of net 0 at x = 0 and 10 mm on F.Cu, with the fills each case adds.
struct FillCase {
  const char* name;
  std::function<std::vector<ZoneFill>()> fills;
  NetStatus status;
  std::vector<std::vector<std::size_t>> fill_islands;
};

TEST(Connectivity, FillPieces) {
  const Polygon both = rect_polygon(-MM, -MM, 11 * MM, MM);
  const Polygon left = rect_polygon(-MM, -MM, 5 * MM, MM);
  const Polygon right = rect_polygon(5 * MM, -MM, 11 * MM, MM);
  const Polygon away = rect_polygon(20 * MM, 20 * MM, 21 * MM, 21 * MM);
  const std::vector<FillCase> cases = {
      {"a piece under both pads joins them",
       [&] { return fill_list(hand_fill(F_CU, 0, {both})); },
       {2, 1, 0},
       {{0}}},
      {"a piece touching nothing is an island of its own, not counted",
       [&] { return fill_list(hand_fill(F_CU, 0, {away})); },
       {2, 2, 1},
       {{2}}},
      {"two fills of the net meeting along an edge join",
       [&] { return fill_list(hand_fill(F_CU, 0, {left}), hand_fill(F_CU, 0, {right})); },
       {2, 1, 0},
       {{0}, {0}}},
      {"fills of two nets never join",
       [&] { return fill_list(hand_fill(F_CU, 0, {left}), hand_fill(F_CU, 1, {right})); },
       {2, 2, 1},
       {{0}, {2}}},
      {"a fill of the net on another layer joins nothing",
       [&] { return fill_list(hand_fill(B_CU, 0, {both})); },
       {2, 2, 1},
       {{2}}},
      {"a fill without pieces keeps its empty range",
       [&] {
         std::vector<ZoneFill> f;
         f.push_back(hand_fill(F_CU, 0, {}));
         f.push_back(hand_fill(F_CU, 0, {away, both}));
         return f;
       },
       {2, 1, 0},
       {{}, {1, 0}}},
  };
  for (const FillCase& tc : cases) {
    HandBoard h;
    h.pad({0, 0}, MM, 0);
    h.pad({10 * MM, 0}, MM, 0);
    const auto fills = tc.fills();
    const Connectivity c = board_connectivity(h.done(), &fills);
    EXPECT_EQ(c.nets[0], tc.status) << tc.name;
    EXPECT_EQ(c.fill_islands, tc.fill_islands) << tc.name;
  }
}

TEST(Connectivity, FillTouchingOnlyAnEdgeJoinsZeroWidthCopperOnly) {
  HandBoard h;
  h.pad_stroke(Stroke::polygon(rect_polygon(0, 0, MM, MM), 0), {0, 0}, 0);
  h.pad({2 * MM + 500'000, 500'000}, MM, 0);  // its edge meets the piece at x = 2 mm
  h.pad_stroke(Stroke::polygon(rect_polygon(MM, 0, 2 * MM, MM), W), {MM, 0}, 0, {B_CU});
  const std::vector<ZoneFill> fills =
      fill_list(hand_fill(F_CU, 0, {rect_polygon(MM, 0, 2 * MM, MM)}));
  const Connectivity c = board_connectivity(h.done(), &fills);
  EXPECT_EQ(c.pad_islands[0], c.fill_islands[0][0]);
  EXPECT_NE(c.pad_islands[1], c.fill_islands[0][0]);
}

TEST(Connectivity, FillNodeNumbers) {
  HandBoard h;
  for (int i = 0; i < 10; ++i) h.pad({0, 0}, MM, 0);
  for (int i = 0; i < 20; ++i) h.track(0, W, {});
  for (int i = 0; i < 5; ++i) h.via({0, 0}, MM, 0);
  const Polygon p = rect_polygon(0, 0, MM, MM);
  const std::vector<ZoneFill> fills =
      fill_list(hand_fill(F_CU, 0, {p, p, p}), hand_fill(F_CU, 0, {}), hand_fill(F_CU, 0, {p, p}));
  EXPECT_EQ(fill_node_offsets(h.board, fills), (std::vector<std::uint64_t>{35, 38, 38}));
}

// ---- dangling ends and via joins ----

struct EndCase {
  const char* name;
  std::function<void(HandBoard&)> make;
  std::function<std::vector<ZoneFill>()> fills;
  std::vector<DanglingEnd> ends;
};

TEST(Connectivity, DanglingEnds) {
  auto no_fills = [] { return std::vector<ZoneFill>{}; };
  const std::vector<EndCase> cases = {
      {"pad to pad",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.pad({5 * MM, 0}, MM, 0);
         h.line(0, W, {{0, 0}, {5 * MM, 0}});
       },
       no_fills,
       {}},
      {"an end short of everything",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.line(0, W, {{0, 0}, {5 * MM, 0}});
       },
       no_fills,
       {{{5 * MM, 0}, 0, false, false}}},
      {"a short first piece: the second counts for the joint",
       [](HandBoard& h) {
         h.line(0, W, {{0, 0}, {100'000, 0}, {5 * MM, 0}});
       },
       no_fills,
       {{{0, 0}, 0, true, true}, {{5 * MM, 0}, 0, false, false}}},
      {"a track inside another's piece counts it for one end only",
       [](HandBoard& h) {
         h.line(0, W, {{0, 0}, {10 * MM, 0}});
         h.line(0, W, {{2 * MM, 0}, {3 * MM, 0}});
       },
       no_fills,
       {{{0, 0}, 0, true, false}, {{10 * MM, 0}, 0, false, false}, {{3 * MM, 0}, 1, false, true}}},
      {"an end inside a fill piece of the net",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.line(0, W, {{0, 0}, {5 * MM, 0}});
       },
       [] { return fill_list(hand_fill(F_CU, 0, {rect_polygon(4 * MM, -MM, 6 * MM, MM)})); },
       {}},
      {"a fill of another net leaves the end open",
       [](HandBoard& h) {
         h.pad({0, 0}, MM, 0);
         h.line(0, W, {{0, 0}, {5 * MM, 0}});
       },
       [] { return fill_list(hand_fill(F_CU, 1, {rect_polygon(4 * MM, -MM, 6 * MM, MM)})); },
       {{{5 * MM, 0}, 0, false, false}}},
      {"a fill under both ends",
       [](HandBoard& h) {
         h.line(0, W, {{0, 0}, {5 * MM, 0}});
       },
       [] { return fill_list(hand_fill(F_CU, 0, {rect_polygon(-MM, -MM, 6 * MM, MM)})); },
       {}},
      {"a pad covering both ends of a short track",
       [](HandBoard& h) {
         h.pad({0, 0}, 2 * MM, 0);
         h.line(0, W, {{-200'000, 0}, {200'000, 0}});
       },
       no_fills,
       {}},
      {"a track without pieces", [](HandBoard& h) { h.track(0, W, {}); }, no_fills, {}},
  };
  for (const EndCase& tc : cases) {
    HandBoard h;
    tc.make(h);
    const auto fills = tc.fills();
    const Connectivity c = board_connectivity(h.done(), &fills);
    EXPECT_EQ(c.dangling_ends, tc.ends) << tc.name;
  }
}

TEST(Connectivity, ViaLayersJoined) {
  HandBoard h;
  h.via({0, 0}, 600'000, 0);
  h.line(0, W, {{0, 0}, {5 * MM, 0}}, F_CU);
  h.via({20 * MM, 0}, 600'000, 0);
  h.line(0, W, {{20 * MM, 0}, {25 * MM, 0}}, F_CU);
  h.via({30 * MM, 0}, 600'000, 0);  // these two overlap
  h.via({30 * MM + 100'000, 0}, 600'000, 0);
  h.via({40 * MM, 0}, 600'000, 0, std::vector<CopperCode>{});
  h.via({0, 0}, 600'000, 1);  // another net over the first
  const std::vector<ZoneFill> fills =
      fill_list(hand_fill(B_CU, 0, {rect_polygon(19 * MM, -MM, 21 * MM, MM)}));
  const BuiltBoard& board = h.done();
  EXPECT_EQ(board_connectivity(board, &fills).via_layers_joined,
            (std::vector<std::uint8_t>{1, 2, 2, 2, 0, 0}));
  EXPECT_EQ(board_connectivity(board, nullptr).via_layers_joined,
            (std::vector<std::uint8_t>{1, 1, 2, 2, 0, 0}));
}

// ---- islands of chosen nets ----

TEST(BoardIslands, ChosenNets) {
  HandBoard h;
  h.pad({0, 0}, MM, 0);
  h.pad({10 * MM, 0}, MM, 0);
  h.pad({20 * MM, 0}, MM, 1);
  h.line(1, W, {{0, 0}, {10 * MM, 0}});           // unlisted net over the listed pads
  h.line(0, W, {{0, 5 * MM}, {3 * MM, 5 * MM}});  // joins neither pad
  const std::vector<ZoneFill> fills =
      fill_list(hand_fill(F_CU, 0, {rect_polygon(-MM, -MM, 11 * MM, MM)}));
  const BuiltBoard& board = h.done();
  using Ids = std::vector<std::optional<std::size_t>>;
  const std::size_t net0[] = {0};
  const IslandMap plain = board_islands(board, nullptr, net0);
  EXPECT_EQ(plain.pads, (Ids{0, 1, std::nullopt}));
  EXPECT_EQ(plain.tracks, (Ids{std::nullopt, 2}));
  const IslandMap poured = board_islands(board, &fills, net0);
  EXPECT_EQ(poured.pads, (Ids{0, 0, std::nullopt}));
  EXPECT_EQ(poured.tracks, (Ids{std::nullopt, 1}));
  const IslandMap none = board_islands(board, &fills, {});
  EXPECT_EQ(none.pads, (Ids{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(none.tracks, (Ids{std::nullopt, std::nullopt}));
  const std::size_t net1[] = {1, 1};
  EXPECT_EQ(board_islands(board, &fills, net1).tracks, (Ids{1, std::nullopt}));
}

TEST(Connectivity, NetCopperWalk) {
  HandBoard h;
  h.pad({0, 0}, MM, 0, {F_CU, B_CU});
  h.pad({0, 0}, MM, 1);
  h.line(0, W, {{0, 0}, {MM, 0}}, B_CU);
  h.line(0, W, {{30 * MM, 0}, {31 * MM, 0}});  // outside the box
  h.via({0, 0}, 600'000, 0);
  const BuiltBoard& board = h.done();
  NetCopperWalk walk;
  walk.board = &board;
  walk.net = 0;
  walk.layers = {B_CU, IN1_CU, F_CU};
  walk.box = {-MM, -MM, MM, MM};
  std::vector<std::pair<CopperSource::Kind, CopperCode>> seen;
  while (auto next = next_net_copper(walk))
    seen.emplace_back(board.copper[next->first].source.kind, next->second);
  using K = CopperSource::Kind;
  EXPECT_EQ(
      seen,
      (std::vector<std::pair<K, CopperCode>>{
          {K::Pad, B_CU}, {K::TrackPiece, B_CU}, {K::Via, B_CU}, {K::Pad, F_CU}, {K::Via, F_CU}}));
  EXPECT_FALSE(next_net_copper(walk).has_value());
}

// ---- a built board ----

// Two one-pin through-hole headers on GND, joined as each case lays out copper in mm.
TEST(Connectivity, BuiltBoardThroughHolesAndVias) {
  auto header = [](std::string path) {
    BundlePart part = testing::bundle_part(std::move(path));
    auto pad = kv_library::Pad::make("1", kv_library::PadType::tht, kv_library::PadShape::circle,
                                     {0, 0}, {1.6, 1.6}, {kv_library::Layer::all_cu});
    pad.drill = kv_library::Drill{0.8, std::nullopt, std::nullopt};
    part.footprint.pads.push_back(pad);
    return part;
  };
  const BoardInput plain = testing::BoardBuilder()
                               .part(header("j1"))
                               .part(header("j2"))
                               .place("j1", 10, 10)
                               .place("j2", 20, 10)
                               .pin("j1", "1", "GND")
                               .pin("j2", "1", "GND")
                               .track("t1", "GND")
                               .track("t2", "GND")
                               .via("v", "GND")
                               .input();
  auto xy = [](double x, double y) { return kv_model::ResolvedXy{x, y}; };
  struct Case {
    const char* name;
    std::vector<kv_model::ResolvedPathPoint> t1, t2;
    kv_model::CopperLayer l1, l2;
    kv_model::ResolvedXy via;
    std::uint64_t unrouted;
    std::vector<std::uint8_t> via_layers;
  };
  using L = kv_model::CopperLayer;
  const std::vector<Case> cases = {
      {"copper joins neither pad",
       {xy(12, 20), xy(13, 20)},
       {xy(16, 20), xy(17, 20)},
       L::Front,
       L::Back,
       xy(30, 30),
       4,
       {0}},
      {"a back track from pad to pad",
       {xy(10, 10), xy(20, 10)},
       {xy(16, 20), xy(17, 20)},
       L::Back,
       L::Back,
       xy(30, 30),
       2,
       {0}},
      {"front to the via, back from it",
       {xy(10, 10), xy(15, 10)},
       {xy(15, 10), xy(20, 10)},
       L::Front,
       L::Back,
       xy(15, 10),
       0,
       {2}},
  };
  for (const Case& tc : cases) {
    BoardInput in = plain;
    in.tracks[0].path = tc.t1;
    in.tracks[0].layer = tc.l1;
    in.tracks[1].path = tc.t2;
    in.tracks[1].layer = tc.l2;
    in.vias[0].at = tc.via;
    auto board = build_board(in, EmptyDrawings{});
    ASSERT_TRUE(board.has_value()) << board.error();
    const Connectivity c = board_connectivity(*board, nullptr);
    EXPECT_EQ(c.unrouted_count(), tc.unrouted) << tc.name;
    EXPECT_EQ(c.ratsnest.size(), tc.unrouted) << tc.name;
    EXPECT_EQ(c.via_layers_joined, tc.via_layers) << tc.name;
    const std::size_t gnd = *board->net_index("GND");
    const IslandMap m = board_islands(*board, nullptr, std::span(&gnd, 1));
    EXPECT_EQ(m.pads[0] == m.pads[1], tc.unrouted <= 2) << tc.name;
    // The router sees each pad's plated hole from another net, and not from its own.
    auto obstacles = board_obstacles(*board, nullptr);
    ASSERT_TRUE(obstacles.has_value()) << obstacles.error();
    const Stroke near_hole = Stroke::dot(board->pads[0].position, 0);
    auto holes = [&](std::optional<std::size_t> net) {
      std::size_t n = 0;
      for (const ObstacleHit& h : obstacles->hits(F_CU, near_hole, net, 0))
        n += h.kind.tag == ObstacleKind::Tag::Hole;
      return n;
    };
    EXPECT_EQ(holes(gnd), 0u) << tc.name;
    EXPECT_EQ(holes(std::nullopt), 1u) << tc.name;
  }
}

// ---- against brute force on random boards ----

struct RandomBoard {
  HandBoard h;
  std::vector<ZoneFill> fills;
};

RandomBoard random_board(std::uint32_t seed, int scale) {
  std::mt19937 rng(seed);
  auto coord = [&] { return static_cast<Coord>(rng() % (10 * MM)) * scale; };
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  RandomBoard r;
  HandBoard& h = r.h;
  const int pads = 6 * scale * scale, tracks = 6 * scale * scale, vias = 3 * scale * scale;
  for (int i = 0; i < pads; ++i) {
    const Point at{coord(), coord()};
    const std::optional<std::size_t> net =
        pick(8) == 0 ? std::nullopt : std::optional<std::size_t>(pick(3));
    if (pick(3) == 0) {
      const Coord s = 200'000 + static_cast<Coord>(pick(MM));
      h.pad_stroke(Stroke::polygon(rect_polygon(at.x, at.y, at.x + s, at.y + s), 0), at, net,
                   {pick(2) ? F_CU : B_CU});
    } else {
      h.pad(at, 300'000 + static_cast<Coord>(pick(MM)), net,
            pick(2) ? std::vector{F_CU} : std::vector{F_CU, B_CU});
    }
  }
  for (int i = 0; i < tracks; ++i) {
    std::vector<TrackPiece> pieces;
    Point at{coord(), coord()};
    const std::size_t n = 1 + pick(3);
    for (std::size_t k = 0; k < n; ++k) {
      const Point next{coord(), coord()};
      if (pick(3) == 0 && next != at) {
        auto arc = kv_geom::CircularArc::new_({(at.x + next.x) / 2, (at.y + next.y) / 2}, at, next,
                                              pick(2) == 0);
        if (arc) {
          pieces.push_back({*arc});
          at = arc->end;
          continue;
        }
      }
      pieces.push_back(line_piece(at, next));
      at = next;
    }
    h.track(pick(3), pick(4) == 0 ? 0 : 100'000 + static_cast<Coord>(pick(300'000)),
            std::move(pieces), pick(2) ? F_CU : B_CU);
  }
  for (int i = 0; i < vias; ++i) h.via({coord(), coord()}, 400'000 + Coord(pick(400'000)), pick(3));
  for (int i = 0; i < 3 * scale; ++i) {
    std::vector<Polygon> pieces;
    const std::size_t n = pick(3);
    for (std::size_t k = 0; k < n; ++k) {
      const Coord x = coord(), y = coord();
      pieces.push_back(rect_polygon(x, y, x + 1 + Coord(pick(3 * MM)), y + 1 + Coord(pick(MM))));
    }
    r.fills.push_back(hand_fill(pick(2) ? F_CU : B_CU, pick(3), std::move(pieces)));
  }
  h.done();
  return r;
}

// Node of every copper item, and an all-pairs union-find with the gap tests called directly.
std::vector<std::uint32_t> brute_roots(const BuiltBoard& board,
                                       const std::vector<ZoneFill>& fills) {
  const std::vector<std::uint64_t> offsets = fill_node_offsets(board, fills);
  std::size_t total = board.pads.size() + board.tracks.size() + board.vias.size();
  for (const auto& f : fills) total += f.pieces.size();
  UnionFind uf(total);
  auto node = [&](const CopperItem& item) -> std::optional<std::uint32_t> {
    switch (item.source.kind) {
      case CopperSource::Kind::Pad:
        return std::uint32_t(item.source.index);
      case CopperSource::Kind::TrackPiece:
        return std::uint32_t(board.pads.size() + item.source.index);
      case CopperSource::Kind::Via:
        return std::uint32_t(board.pads.size() + board.tracks.size() + item.source.index);
      default:
        return std::nullopt;
    }
  };
  const auto& items = board.copper;
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      const auto ni = node(items[i]), nj = node(items[j]);
      if (!ni || !nj || !items[i].net || items[i].net != items[j].net ||
          items[i].layer != items[j].layer)
        continue;
      const auto o = Stroke::gap_cmp(items[i].stroke, items[j].stroke, 0);
      if (o < 0 || (o == 0 && items[i].stroke.width == 0 && items[j].stroke.width == 0))
        uf.unite(*ni, *nj);
    }
  }
  for (std::size_t f = 0; f < fills.size(); ++f) {
    for (std::size_t k = 0; k < fills[f].pieces.size(); ++k) {
      const auto pn = std::uint32_t(offsets[f] + k);
      for (const CopperItem& item : items) {
        const auto n = node(item);
        if (!n || item.net != fills[f].net || item.layer != fills[f].layer) continue;
        const auto o = polygons_gap_cmp(fills[f].pieces[k], item.stroke, 0);
        if (o < 0 || (o == 0 && item.stroke.width == 0)) uf.unite(pn, *n);
      }
      for (std::size_t g = f + 1; g < fills.size(); ++g) {
        if (fills[g].net != fills[f].net || fills[g].layer != fills[f].layer) continue;
        for (std::size_t m = 0; m < fills[g].pieces.size(); ++m)
          if (fills[f].pieces[k].index().set_within(fills[g].pieces[m].polygons(), 0))
            uf.unite(pn, std::uint32_t(offsets[g] + m));
      }
    }
  }
  std::vector<std::uint32_t> roots(total);
  for (std::size_t i = 0; i < total; ++i) roots[i] = uf.find(std::uint32_t(i));
  return roots;
}

// The spanning tree of a net's islands over their nearest anchor pairs, by Kruskal.
double kruskal_length(const BuiltBoard& board, const Connectivity& c, std::size_t net) {
  std::vector<std::size_t> islands;
  for (std::size_t i = 0; i < c.islands.size(); ++i) {
    const auto& is = c.islands[i];
    if (is.net == net && !(is.pads.empty() && is.tracks.empty() && is.vias.empty()))
      islands.push_back(i);
  }
  auto anchors = [&](const CopperIsland& is) {
    std::vector<Point> out;
    for (auto p : is.pads) out.push_back(board.pads[p].position);
    for (auto v : is.vias) out.push_back(board.vias[v].position);
    for (auto t : is.tracks) {
      const auto& pieces = board.tracks[t].pieces;
      if (auto* l = std::get_if<TrackPiece::Line>(&pieces.front().piece)) {
        out.push_back(l->a);
      } else {
        out.push_back(std::get<kv_geom::CircularArc>(pieces.front().piece).start);
      }
      if (auto* l = std::get_if<TrackPiece::Line>(&pieces.back().piece)) {
        out.push_back(l->b);
      } else {
        out.push_back(std::get<kv_geom::CircularArc>(pieces.back().piece).end);
      }
    }
    return out;
  };
  struct Edge {
    double d;
    std::size_t a, b;
  };
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < islands.size(); ++i)
    for (std::size_t j = i + 1; j < islands.size(); ++j) {
      double best = INFINITY;
      for (Point p : anchors(c.islands[islands[i]]))
        for (Point q : anchors(c.islands[islands[j]]))
          best = std::min(best, std::hypot(double(p.x - q.x), double(p.y - q.y)));
      edges.push_back({best, i, j});
    }
  std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.d < y.d; });
  UnionFind uf(islands.size());
  double total = 0;
  for (const Edge& e : edges)
    if (uf.find(std::uint32_t(e.a)) != uf.find(std::uint32_t(e.b))) {
      uf.unite(std::uint32_t(e.a), std::uint32_t(e.b));
      total += e.d;
    }
  return total;
}

TEST(Connectivity, MatchesBruteForceOnRandomBoards) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    RandomBoard r = random_board(seed, 1);
    const BuiltBoard& board = r.h.board;
    const bool with_fills = seed % 2 == 0;
    const std::vector<ZoneFill> no_fills;
    const auto& fills = with_fills ? r.fills : no_fills;
    const Connectivity c = board_connectivity(board, with_fills ? &r.fills : nullptr);
    const auto roots = brute_roots(board, fills);
    // Same partition: members share an island exactly when they share a root.
    std::vector<std::pair<std::uint32_t, std::size_t>> members;
    const std::size_t np = board.pads.size(), nt = board.tracks.size(), nv = board.vias.size();
    for (std::size_t p = 0; p < np; ++p)
      if (c.pad_islands[p]) members.emplace_back(std::uint32_t(p), *c.pad_islands[p]);
    for (std::size_t t = 0; t < nt; ++t)
      members.emplace_back(std::uint32_t(np + t), c.track_islands[t]);
    for (std::size_t v = 0; v < nv; ++v)
      members.emplace_back(std::uint32_t(np + nt + v), c.via_islands[v]);
    const auto offsets = fill_node_offsets(board, fills);
    for (std::size_t f = 0; f < c.fill_islands.size(); ++f)
      for (std::size_t k = 0; k < c.fill_islands[f].size(); ++k)
        members.emplace_back(std::uint32_t(offsets[f] + k), c.fill_islands[f][k]);
    for (const auto& [n1, i1] : members)
      for (const auto& [n2, i2] : members)
        ASSERT_EQ(roots[n1] == roots[n2], i1 == i2) << "seed " << seed;

    std::vector<double> per_net(board.nets.size(), 0.0);
    for (const RatsnestLine& l : c.ratsnest)
      per_net[l.net] +=
          std::hypot(double(l.from_point.x - l.to_point.x), double(l.from_point.y - l.to_point.y));
    for (std::size_t n = 0; n < board.nets.size(); ++n) {
      EXPECT_NEAR(per_net[n], kruskal_length(board, c, n), 1e-3) << "seed " << seed;
    }
    std::uint64_t sum = 0;
    for (const auto& s : c.nets) sum += s.unrouted;
    EXPECT_EQ(c.unrouted_count(), sum);
    EXPECT_EQ(c.ratsnest.size(), sum) << "seed " << seed;

    // Via joins: a direct scan of every item and piece of each of the via's layers.
    for (std::size_t v = 0; v < nv; ++v) {
      const BoardVia& via = board.vias[v];
      const Stroke dot = Stroke::dot(via.position, via.diameter);
      std::uint8_t joined = 0;
      for (CopperCode layer : via.layers) {
        bool hit = false;
        for (const CopperItem& item : board.copper)
          if (item.layer == layer && item.net == via.net &&
              !(item.source.kind == CopperSource::Kind::Via && item.source.index == v) &&
              strokes_touch(item.stroke, dot))
            hit = true;
        for (const ZoneFill& f : fills)
          if (f.layer == layer && f.net == via.net)
            for (const auto& piece : f.pieces)
              if (piece_touches(piece, dot)) hit = true;
        joined += hit;
      }
      EXPECT_EQ(c.via_layers_joined[v], joined) << "seed " << seed << " via " << v;
    }
    // Dangling ends: an end is open when no other copper or fill of the net touches it
    // (the scan ignores the nearer-end rule, so it is checked only where no piece of the
    // track's own net touches both ends of the piece).
    for (const DanglingEnd& e : c.dangling_ends) {
      const BoardTrack& t = board.tracks[e.track];
      const Stroke dot = Stroke::dot(e.at, t.width);
      if (e.covered) continue;
      for (const CopperItem& item : board.copper) {
        if (item.layer != t.layer || item.net != t.net) continue;
        const bool own = item.source.kind == CopperSource::Kind::TrackPiece &&
                         item.source.index == e.track &&
                         item.source.piece == (e.is_start ? 0 : t.pieces.size() - 1);
        if (own) continue;
        const auto o = Stroke::gap_cmp(item.stroke, dot, 0);
        EXPECT_FALSE(o < 0 || (o == 0 && item.stroke.width == 0 && t.width == 0))
            << "seed " << seed << " track " << e.track;
      }
      for (const ZoneFill& f : fills) {
        if (f.layer != t.layer || f.net != t.net) continue;
        for (const auto& piece : f.pieces) {
          const auto o = polygons_gap_cmp(piece, dot, 0);
          EXPECT_FALSE(o < 0 || (o == 0 && t.width == 0)) << "seed " << seed;
        }
      }
    }
  }
}

TEST(Connectivity, CopperIslandsAloneAreTheFullResultsIslands) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    RandomBoard r = random_board(seed, seed % 3 == 0 ? 4 : 1);
    const auto* fills = seed % 2 == 0 ? &r.fills : nullptr;
    Connectivity full = board_connectivity(r.h.board, fills);
    const Connectivity islands = board_copper_islands(r.h.board, fills);
    EXPECT_FALSE(full.nets.empty()) << "seed " << seed;
    EXPECT_TRUE(islands.nets.empty() && islands.ratsnest.empty() &&
                islands.dangling_ends.empty() && islands.via_layers_joined.empty())
        << "seed " << seed;
    full.nets.clear();
    full.ratsnest.clear();
    full.dangling_ends.clear();
    full.via_layers_joined.clear();
    EXPECT_EQ(islands, full) << "seed " << seed;
  }
}

TEST(Connectivity, SameOnOneAndSixteenThreads) {
  RandomBoard r = random_board(7, 4);
  auto run = [&](std::size_t threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    return board_connectivity(r.h.board, &r.fills);
  };
  const Connectivity one = run(1);
  EXPECT_GT(one.islands.size(), 10u);
  EXPECT_EQ(one, run(16));
}

}  // namespace
}  // namespace kv_board

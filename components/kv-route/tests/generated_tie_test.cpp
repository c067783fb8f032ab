// Pour ties on the generators' footprints: the GND pins of a QFN-32 under a top-side GND
// pour keep one spoke each (their neighbours take the spokes along the row, the exposed
// pad of another net the inward one) and are starved until their ties are laid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escape_drc.hpp"
#include "generated_board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-route/tie.hpp"

namespace kv_route {
namespace {

using testing::GeneratedBoard;
namespace gen = testing::gen;

std::size_t generated_tie_starved_findings(const BuiltBoard& b, const std::vector<kv_board::ZoneFill>& f) {
  const auto c = kv_board::board_connectivity(b, &f);
  auto report = kv_board::run_drc(b, &f, c, {});
  std::size_t n = 0;
  for (const auto& finding : report->findings) n += finding.rule == "starved-thermal";
  return n;
}

std::size_t starved_count(const std::vector<kv_board::ZoneFill>& fills) {
  std::size_t n = 0;
  for (const auto& f : fills) n += f.starved_count();
  return n;
}

BuiltBoard starving_board() {
  GeneratedBoard g;
  g.part("u1", gen::qfn32(1.0), 0, 0);
  g.join("GND", {{"u1", "4"}, {"u1", "21"}}).pour("GND", kv_model::CopperLayer::Front);
  g.thermal = kv_model::ResolvedThermal{0.2, 0.2};
  g.pour_clearance = 0.2;
  return *g.build();
}

// The ties as board tracks, `widen` times as wide.
BuiltBoard with_ties(BuiltBoard board, const std::vector<PourTie>& ties, Coord widen) {
  for (std::size_t i = 0; i < ties.size(); ++i) {
    kv_board::BoardTrack t;
    t.id = "tie" + std::to_string(i);
    t.net = ties[i].net;
    t.layer = ties[i].layer;
    t.width = ties[i].width * widen;
    t.pieces.push_back({kv_board::TrackPiece::Line{ties[i].start, ties[i].end}});
    board.tracks.push_back(t);
  }
  kv_board::index_copper(board);
  return board;
}

std::vector<std::string> clearance_findings_of_ties(const BuiltBoard& board) {
  const auto c = kv_board::board_connectivity(board, nullptr);
  auto report = kv_board::run_drc(board, nullptr, c, {}, kv_board::default_families());
  std::vector<std::string> out;
  if (!report) return {"the check failed"};
  for (const auto& f : report->findings)
    for (const auto& p : f.places)
      if (p.item.starts_with("tie") && (f.rule == "short" || f.rule == "clearance"))
        out.push_back(std::string(f.rule) + ": " + f.message);
  return out;
}

TEST(GeneratedTies, StarvedQfnPinsAreTiedOutwardAndNoLongerStarved) {
  const BuiltBoard board = starving_board();
  kv_board::FillCache cache;
  auto fills = kv_board::fill_board(board, cache, nullptr);
  ASSERT_TRUE(fills.has_value());
  ASSERT_EQ(starved_count(*fills), 2u);
  ASSERT_EQ(generated_tie_starved_findings(board, *fills), 2u);

  const auto ties = tie_pours(board, *fills, 250'000);
  ASSERT_TRUE(ties.has_value());
  // The diagonals and the sides run into the neighbours, inward into the exposed pad's
  // clearance: both pins tie straight out at the first reach, 1.0125 mm from the centre
  // (0.4375 mm to the pad's edge, the 0.2 mm gap, half the 0.25 mm width, 0.25 mm more).
  ASSERT_EQ(ties->size(), 2u);
  std::size_t gnd = 0;
  for (std::size_t n = 0; n < board.nets.size(); ++n)
    if (board.nets[n].name == "GND") gnd = n;
  const PourTie want[] = {
      {gnd, {-2'438'000, 250'000}, {-3'450'500, 250'000}, 250'000, kv_board::F_CU},
      {gnd, {2'438'000, 250'000}, {3'450'500, 250'000}, 250'000, kv_board::F_CU},
  };
  EXPECT_EQ((*ties)[0], want[0]);
  EXPECT_EQ((*ties)[1], want[1]);

  const BuiltBoard tied = with_ties(board, *ties, 1);
  kv_board::FillCache fresh;
  auto again = kv_board::fill_board(tied, fresh, nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(starved_count(*again), 0u);
  EXPECT_EQ(generated_tie_starved_findings(tied, *again), 0u);

  // The ties keep their clearances: a fresh obstacle set of the board and the check agree,
  // and the check catches them three times as wide.
  const auto obstacles = *kv_board::board_obstacles(board, nullptr);
  for (const PourTie& t : *ties)
    EXPECT_TRUE(
        obstacles.hits(t.layer, kv_board::Stroke::segment(t.start, t.end, t.width), t.net, 0)
            .empty());
  EXPECT_EQ(clearance_findings_of_ties(tied), std::vector<std::string>{});
  EXPECT_FALSE(clearance_findings_of_ties(with_ties(board, *ties, 3)).empty());
}

}  // namespace
}  // namespace kv_route

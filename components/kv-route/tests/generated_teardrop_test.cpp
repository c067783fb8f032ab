// Teardrops on the generators' footprints, through the board editor's entry: tracks
// leaving a TSSOP-20's and a TQFP-48's pins for vias of their nets, each end with a joint
// at least 1.25 times the track's width getting one, the teardrops clean under the
// design-rule check and caught when widened.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "escape_drc.hpp"
#include "generated_board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-route/teardrop.hpp"

namespace kv_route {
namespace {

using testing::GeneratedBoard;
namespace gen = testing::gen;

double mm_of(const kv_model::Expr& e) {
  return std::get<double>(e.value);
}
Point nm_of(const kv_model::TrackPoint& p) {
  const auto& xy = std::get<kv_model::XyPair>(p);
  return {std::llround(mm_of(xy.x) * 1e6), std::llround(mm_of(xy.y) * 1e6)};
}

struct Drop {
  std::string id;
  Point from, to;
  Coord width;
  bool operator==(const Drop&) const = default;
};

std::size_t pad_numbered(const BuiltBoard& b, std::size_t part, const std::string& number) {
  for (std::size_t i = b.parts[part].pads.begin; i < b.parts[part].pads.end; ++i)
    if (b.pads[i].number == number) return i;
  return b.pads.size();
}

// A TSSOP-20 at (-6, 0) and a TQFP-48 at (6, 0) mm; pins 2 of each get a track straight
// out to a via 3 mm away, 0.2 mm wide on the TSSOP, 0.25 and 0.2 mm on the TQFP's pins 2
// and 4.
BuiltBoard tracked_board() {
  GeneratedBoard g;
  g.part("u1", gen::small_outline("TSSOP-20"), -6, 0).part("u2", gen::qfp("TQFP-48"), 6, 0);
  BuiltBoard b = *g.build();
  auto lead_out = [&](std::size_t part, const std::string& number, Coord width) {
    const std::size_t pad = pad_numbered(b, part, number);
    const Point from = b.pads[pad].position;
    const Point to{from.x - 3'000'000, from.y};
    const std::string id = "t" + std::to_string(b.tracks.size() + 1);
    testing::add_test_track(b, id, *b.pads[pad].net, 0, from, to, width);
    testing::add_test_via(b, "v" + std::to_string(b.vias.size() + 1), *b.pads[pad].net, to, 600'000,
                          300'000);
  };
  lead_out(0, "2", 200'000);
  lead_out(1, "2", 250'000);
  lead_out(1, "4", 200'000);
  kv_board::index_copper(b);
  return b;
}

std::vector<Drop> drops_of(const std::vector<kv_model::Track>& tracks) {
  std::vector<Drop> out;
  for (const auto& t : tracks)
    out.push_back(
        {t.id, nm_of(t.path.at(0)), nm_of(t.path.at(1)), std::llround(mm_of(t.width) * 1e6)});
  return out;
}

// The clearance findings naming a teardrop, the teardrops laid `widen` times as wide.
std::vector<std::string> findings_of(BuiltBoard board, const std::vector<Drop>& drops,
                                     const std::vector<std::size_t>& nets, Coord widen) {
  for (std::size_t i = 0; i < drops.size(); ++i)
    testing::add_test_track(board, drops[i].id, nets[i], 0, drops[i].from, drops[i].to,
                            drops[i].width * widen);
  kv_board::index_copper(board);
  const auto c = kv_board::board_connectivity(board, nullptr);
  auto report = kv_board::run_drc(board, nullptr, c, {}, kv_board::default_families());
  if (!report) return {"the check failed"};
  std::vector<std::string> out;
  for (const auto& f : report->findings)
    for (const auto& p : f.places)
      if (p.item.starts_with("td") && (f.rule == "short" || f.rule == "clearance"))
        out.push_back(std::string(f.rule) + ": " + f.message);
  return out;
}

TEST(GeneratedTeardrops, PadAndViaEndsOfTracksLeavingGeneratedPins) {
  const BuiltBoard board = tracked_board();
  const auto tracks = teardrops(board, {}, false);
  const std::vector<Drop> want{
      // TSSOP pin 2, 0.4 mm across: t/2 + w = 0.4 mm along the track, (w + t) / 2 wide;
      // its via: 0.5 mm, 0.4 mm wide.
      {"td1", {-8'875'000, 2'275'000}, {-9'275'000, 2'275'000}, 300'000},
      {"td2", {-11'875'000, 2'275'000}, {-11'375'000, 2'275'000}, 400'000},
      // TQFP pin 2's 0.3 mm is less than 1.25 × 0.25 mm: only its via end.
      {"td3", {-1'175'000, 2'250'000}, {-625'000, 2'250'000}, 425'000},
      // TQFP pin 4 with 0.2 mm: 0.35 mm along, 0.25 mm wide, then its via.
      {"td4", {1'825'000, 1'250'000}, {1'475'000, 1'250'000}, 250'000},
      {"td5", {-1'175'000, 1'250'000}, {-675'000, 1'250'000}, 400'000},
  };
  const auto drops = drops_of(tracks);
  EXPECT_EQ(drops, want);
  for (const auto& t : tracks) EXPECT_FALSE(t.auto_routed);
  // Each of its track's net; clean as laid, caught three times as wide.
  std::vector<std::size_t> nets;
  for (const auto& t : tracks) nets.push_back(*board.net_index(t.net));
  const auto fresh = *kv_board::board_obstacles(board, nullptr);
  for (std::size_t i = 0; i < drops.size(); ++i)
    EXPECT_TRUE(fresh
                    .hits(kv_board::F_CU,
                          Stroke::segment(drops[i].from, drops[i].to, drops[i].width), nets[i], 0)
                    .empty())
        << drops[i].id;
  EXPECT_EQ(findings_of(board, drops, nets, 1), std::vector<std::string>{});
  EXPECT_FALSE(findings_of(board, drops, nets, 3).empty());
}

}  // namespace
}  // namespace kv_route

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "kv-board/connectivity.hpp"
#include "kv-board/pairs.hpp"
#include "kv-route/pair.hpp"
#include "route_ladder.hpp"

namespace {

using kv_route_ladder::Rung;

struct RungRow {
  Rung rung;
  std::size_t layers;
  std::size_t parts;
  std::size_t nets_low, nets_high;
  std::size_t pins_low, pins_high;
};

// Every rung builds, near the table's counts: parts exactly, nets and pins within a band
// (the generated footprints decide the pin total, the supply nets share what is left).
TEST(Ladder, EveryRungBuildsNearItsCounts) {
  const RungRow rows[] = {
      {Rung::L0, 2, 4, 6, 9, 18, 22},           {Rung::L1, 2, 10, 20, 25, 54, 62},
      {Rung::L2, 2, 28, 45, 55, 125, 145},      {Rung::L3, 2, 20, 85, 101, 270, 300},
      {Rung::L4, 4, 80, 180, 201, 560, 620},    {Rung::L5, 4, 150, 360, 401, 1050, 1220},
      {Rung::L6, 4, 300, 720, 801, 2200, 2550},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(row.rung)));
    auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(row.rung, 1));
    ASSERT_TRUE(board.has_value()) << board.error();
    EXPECT_EQ(board->copper_layers.size(), row.layers);
    EXPECT_EQ(board->parts.size(), row.parts);
    std::size_t pins = 0;
    for (const auto& pad : board->pads) pins += pad.net.has_value();
    EXPECT_GE(board->nets.size(), row.nets_low);
    EXPECT_LE(board->nets.size(), row.nets_high);
    EXPECT_GE(pins, row.pins_low);
    EXPECT_LE(pins, row.pins_high);
    for (const auto& part : board->parts) EXPECT_TRUE(part.placed) << part.id;
  }
}

TEST(Ladder, SameSeedSameInputOtherSeedOtherNets) {
  auto a = kv_route_ladder::ladder_input(Rung::L3, 5);
  auto b = kv_route_ladder::ladder_input(Rung::L3, 5);
  auto c = kv_route_ladder::ladder_input(Rung::L3, 6);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(*a == *b);
  EXPECT_FALSE(a->pin_nets == c->pin_nets);
}

// The rungs' differential pairs run from two neighbouring connector pins to two
// neighbouring chip pins: at the pads' own places each pair has its two ports (anchors at
// most 3 mm apart at both ends, on different islands, the positive side on one side of the
// axis throughout), as many pairs as the rung plans.
TEST(Ladder, EveryPairHasTwoPortsAtItsPads) {
  const std::pair<Rung, std::size_t> rows[] = {{Rung::L3, 1}, {Rung::L4, 2}, {Rung::L5, 4}, {Rung::L6, 4}};
  for (const auto& [rung, count] : rows) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(rung)));
    auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(rung, 1));
    ASSERT_TRUE(board.has_value()) << board.error();
    const auto pairs = board->diff_pairs();
    EXPECT_EQ(pairs.size(), count);
    for (const auto& [a, b] : pairs) {
      const auto islands = [&](std::size_t net) {
        std::vector<kv_route::Island> out;
        for (const auto& pad : board->pads)
          if (pad.net == net) out.push_back({{}, {pad.position}, {}, {}, {}, {}, 1});
        return out;
      };
      const auto ia = islands(a), ib = islands(b);
      EXPECT_EQ(ia.size(), 2u) << board->nets[a].name;
      EXPECT_EQ(ib.size(), 2u) << board->nets[b].name;
      const auto ports = kv_route::candidate_ports(ia, ib);
      EXPECT_TRUE(kv_route::choose_two_ports(ports).has_value())
          << board->nets[a].name << " / " << board->nets[b].name;
    }
  }
}

TEST(Ladder, KernelsBuild) {
  auto channel = kv_route_ladder::built(kv_route_ladder::channel_kernel_input(12, 1, 3));
  ASSERT_TRUE(channel.has_value()) << channel.error();
  EXPECT_EQ(channel->nets.size(), 12u);
  auto escape = kv_route_ladder::built(kv_route_ladder::escape_kernel_input(1));
  ASSERT_TRUE(escape.has_value()) << escape.error();
  EXPECT_EQ(escape->nets.size(), 100u);
}

}  // namespace

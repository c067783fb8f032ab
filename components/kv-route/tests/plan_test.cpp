#include "kv-route/plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kv-board/connectivity.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using kv_board::testing::HandBoard;
using kv_board::testing::MM;
using Tag = JobKind::Tag;
using kv_geom::Coord;
using kv_geom::Point;
using kv_geom::Rect;

// A board of named nets and a connectivity made by hand: each net gets `islands` islands
// of one pad each, the pads `span` apart in x and `rise` in y.
struct Plan {
  HandBoard h{{kv_board::F_CU, kv_board::IN1_CU, kv_board::IN2_CU, kv_board::B_CU}, 0};
  Connectivity c;

  Plan() { h.board.classes[0].width = 200'000; }

  std::size_t net(std::string name, std::size_t islands = 2, Coord span = 1 * MM, Coord rise = 0,
                  std::size_t cls = 0) {
    const std::size_t n = h.board.nets.size();
    h.board.nets.push_back({std::move(name), cls});
    for (std::size_t i = 0; i < islands; ++i) {
      const std::size_t pad =
          h.pad({static_cast<Coord>(i) * span, static_cast<Coord>(i) * rise}, 100'000, n);
      kv_board::CopperIsland island;
      island.net = n;
      island.pads = {pad};
      c.islands.push_back(island);
    }
    return n;
  }
  std::size_t pair_class(Coord width = 150'000) {
    h.board.classes.push_back(h.board.classes[0]);
    h.board.classes.back().pair = kv_board::PairRules{width, 120'000};
    return h.board.classes.size() - 1;
  }
  std::vector<NetJob> run(std::optional<std::vector<std::uint64_t>> nets = std::nullopt,
                          PlanBase base = {200'000, 200'000}) {
    return plan_net_order(h.board, c, nets, base);
  }
};

const NetJob* plan_job(const std::vector<NetJob>& jobs, const std::string& name) {
  for (const auto& j : jobs)
    if (j.name == name) return &j;
  return nullptr;
}

TEST(Plan, SignalNetNames) {
  struct Row {
    const char* name;
    bool signal;
  };
  const Row rows[] = {{"gnd_a", false},  {"AGND", false}, {"+3V3", false},
                      {"VCC_IO", false}, {"vdd", false},  {"P3V3_VDDIO", false},
                      {"+", false},      {"SDA", true},   {"USB_DP", true},
                      {"", true},        {"VC_C", true}};
  for (const auto& r : rows) EXPECT_EQ(is_signal_name(r.name), r.signal) << r.name;
}

TEST(Plan, NetsWithOneIslandOrNoPadsGetNoJob) {
  Plan p;
  p.net("ONE", 1);
  p.net("TWO", 2);
  const std::size_t fill = p.net("FILLED", 1);
  kv_board::CopperIsland pour;  // fill pieces only: not an island to join
  pour.net = fill;
  pour.fill_pieces = {{0, 0}};
  p.c.islands.push_back(pour);
  const std::size_t bare = p.h.board.nets.size();
  p.h.board.nets.push_back({"TRACKS", 0});
  for (int i = 0; i < 2; ++i) {
    kv_board::CopperIsland t;
    t.net = bare;
    t.tracks = {0};
    p.c.islands.push_back(t);
  }
  const auto jobs = p.run();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "TWO");
  EXPECT_EQ(jobs[0].pad_groups, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(p.run(std::vector<std::uint64_t>{}).empty());
}

TEST(Plan, CrystalsAndUsbDataNetsArePriority) {
  struct Row {
    const char* designator;
    const char* footprint;
    const char* id;
    bool crystal;
  };
  const Row rows[] = {{"Y1", "R_0603", "r1", true},
                      {"X1", "Crystal_SMD_3225-4Pin_3.2x2.5mm", "x1", true},
                      {"U3", "SOT-23", "XTAL-16MHZ", true},
                      {"y1", "R_0603", "r2", false},
                      {"", "R_0603", "r3", false}};
  for (const auto& r : rows) {
    Plan p;
    const std::size_t sig = p.net("OSC");
    const std::size_t gnd = p.net("GND");
    const std::size_t rail = p.net("+3V3");
    auto& part = p.h.board.parts[0];
    part.designator = r.designator;
    part.footprint = r.footprint;
    part.id = r.id;
    part.pads = {0, p.h.board.pads.size()};
    (void)sig, (void)gnd, (void)rail;
    const auto jobs = p.run();
    EXPECT_EQ(plan_job(jobs, "OSC")->kind.tag, r.crystal ? Tag::Priority : Tag::Signal) << r.designator;
    EXPECT_EQ(plan_job(jobs, "GND")->kind.tag, Tag::Signal);
    EXPECT_EQ(plan_job(jobs, "+3V3")->kind.tag, Tag::Signal);
  }
  Plan p;
  for (const char* n : {"usb_dp", "USB_VBUS", "USB5V+", "USB_GND-"}) p.net(n);
  const auto jobs = p.run();
  EXPECT_EQ(plan_job(jobs, "usb_dp")->kind.tag, Tag::Priority);
  EXPECT_EQ(plan_job(jobs, "USB_VBUS")->kind.tag, Tag::Signal);
  EXPECT_EQ(plan_job(jobs, "USB5V+")->kind.tag, Tag::Priority);
  EXPECT_EQ(plan_job(jobs, "USB_GND-")->kind.tag, Tag::Signal);
}

TEST(Plan, PairsBySuffixWithinOneClass) {
  struct Row {
    std::vector<const char*> names;
    std::vector<const char*> paired;
  };
  const Row rows[] = {
      {{"CLK_N", "CLK_P"}, {"CLK_N", "CLK_P"}},
      {{"USB_DM", "USB_DP"}, {"USB_DM", "USB_DP"}},
      {{"USB_D+", "USB_D-"}, {"USB_D+", "USB_D-"}},
      {{"CLKP", "CLK_N", "CLK_P"}, {"CLK_N", "CLK_P"}},  // CLK_P comes later: it takes the slot
      {{"P", "N"}, {}},                                  // one-character names match nothing
      {{"AP", "AN"}, {"AN", "AP"}},                      // two characters: the single suffixes
      {{"A_P", "a_N"}, {}},                              // case counts
  };
  for (const auto& r : rows) {
    Plan p;
    const std::size_t cls = p.pair_class();
    for (const char* n : r.names) p.net(n, 2, 1 * MM, 0, cls);
    const auto jobs = p.run();
    std::vector<std::string> paired;
    for (std::size_t i = 0; i < jobs.size(); ++i)
      if (jobs[i].kind.tag == Tag::Pair) {
        paired.push_back(jobs[i].name);
        const NetJob& other = jobs[jobs[i].kind.partner];
        EXPECT_EQ(other.kind.tag, Tag::Pair);
        EXPECT_EQ(other.kind.partner, i);
      }
    std::sort(paired.begin(), paired.end());
    EXPECT_EQ(paired, std::vector<std::string>(r.paired.begin(), r.paired.end())) << r.names[0];
  }
  // Without pair settings, or across two classes, nothing pairs; a pour net never does.
  Plan none;
  none.net("CLK_P");
  none.net("CLK_N");
  for (const auto& j : none.run()) EXPECT_NE(j.kind.tag, Tag::Pair);
  Plan split;
  const std::size_t a = split.pair_class(), b = split.pair_class();
  split.net("CLK_P", 2, 1 * MM, 0, a);
  split.net("CLK_N", 2, 1 * MM, 0, b);
  for (const auto& j : split.run()) EXPECT_NE(j.kind.tag, Tag::Pair);
  Plan pour;
  const std::size_t c = pour.pair_class();
  pour.net("CLK_P", 2, 1 * MM, 0, c);
  const std::size_t n = pour.net("CLK_N", 2, 1 * MM, 0, c);
  kv_board::BoardZone z;
  z.net = n;
  z.layers = {kv_board::B_CU};
  pour.h.board.zones.push_back(z);
  const auto jobs = pour.run();
  EXPECT_EQ(plan_job(jobs, "CLK_N")->kind.tag, Tag::Pour);
  EXPECT_EQ(plan_job(jobs, "CLK_P")->kind.tag, Tag::Signal);
}

TEST(Plan, OrderByKindThenHalfPerimeterThenName) {
  Plan p;
  p.net("WIDE", 2, 4 * MM, 500'000);   // 4.5 mm
  p.net("NARROW", 2, 2 * MM, 1 * MM);  // 3 mm
  p.net("A9", 2, 1 * MM);
  p.net("A10", 2, 1 * MM);
  p.h.board.classes.push_back(p.h.board.classes[0]);
  p.h.board.classes[1].width = 500'000;
  p.net("POWER", 2, 1 * MM, 0, 1);
  const auto jobs = p.run();
  std::vector<std::string> names;
  for (const auto& j : jobs) names.push_back(j.name);
  EXPECT_EQ(names, (std::vector<std::string>{"POWER", "A10", "A9", "NARROW", "WIDE"}));
  EXPECT_EQ(jobs[0].kind.tag, Tag::Power);
  EXPECT_EQ(jobs[0].width, 500'000);
  EXPECT_TRUE(jobs[0].wide);
}

TEST(Plan, WidthsClearancesAndPourLayer) {
  Plan p;
  p.h.board.classes[0].width = 150'000;
  p.h.board.classes[0].clearance = 300'000;
  p.h.board.classes[0].via_diameter = 700'000;
  p.h.board.classes[0].via_drill = 350'000;
  const std::size_t top = p.net("TOP");
  const std::size_t inner = p.net("INNER");
  kv_board::BoardZone z;
  z.net = top;
  z.layers = {kv_board::F_CU};
  p.h.board.zones.push_back(z);
  z.net = inner;
  z.layers = {kv_board::B_CU, kv_board::IN1_CU, kv_board::IN2_CU};
  p.h.board.zones.push_back(z);
  const auto jobs = p.run();
  const NetJob* t = plan_job(jobs, "TOP");
  const NetJob* i = plan_job(jobs, "INNER");
  EXPECT_FALSE(t->pour.has_value());
  EXPECT_EQ(i->pour, 1u);
  EXPECT_EQ(t->width, 200'000);  // the base is wider than the class
  EXPECT_FALSE(t->wide);
  EXPECT_EQ(t->base_width, 200'000);
  EXPECT_EQ(t->clearance, 300'000);
  EXPECT_EQ(t->via_diameter, 700'000);
  EXPECT_EQ(t->via_drill, 350'000);
  EXPECT_EQ(t->pair_gap, 0);
  EXPECT_EQ(t->bbox, (Rect{0, 0, 1 * MM, 0}));
}

TEST(Plan, RelinkingKeepsAPartnerWithoutAJob) {
  std::vector<NetJob> jobs(3);
  jobs[0].net = 4;
  jobs[0].kind = {Tag::Pair, 9};  // net 9 has no job
  jobs[1].net = 5;
  jobs[1].kind = {Tag::Pair, 4};
  jobs[2].net = 5;
  const auto positions = plan_position_by_net(jobs);
  EXPECT_EQ(positions.at(5), 2u);  // the later position wins
  const auto partners = relinked_partners(jobs, positions);
  EXPECT_EQ(partners, (std::vector<std::optional<std::uint64_t>>{std::nullopt, 0u, std::nullopt}));
}

TEST(Plan, IslandPadPositionsIslandByIsland) {
  Plan p;
  p.net("A", 2, 1 * MM);
  p.net("B", 2, 3 * MM);
  const std::vector<std::uint64_t> islands{3, 0};
  EXPECT_EQ(island_pad_positions(p.c, islands, p.h.board),
            (std::vector<Point>{{3 * MM, 0}, {0, 0}}));
}

// On a ladder board through the real connectivity: every job has two groups or more, pair
// partners point at each other and the list is in plan order.
TEST(Plan, LadderBoardJobs) {
  auto board = kv_route_ladder::built(kv_route_ladder::ladder_input(kv_route_ladder::Rung::L4, 1));
  ASSERT_TRUE(board.has_value()) << board.error();
  const auto conn = kv_board::board_connectivity(*board, nullptr);
  const auto jobs = plan_net_order(*board, conn, std::nullopt,
                                   {board->recommended.clearance, board->recommended.track_width});
  ASSERT_GT(jobs.size(), 150u);
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_GE(jobs[i].pad_groups.size(), 2u);
    if (i > 0) {
      EXPECT_FALSE(plan_entry_less(jobs[i], jobs[i - 1]));
    }
    if (jobs[i].kind.tag == Tag::Pair) {
      ++pairs;
      EXPECT_EQ(jobs[jobs[i].kind.partner].kind.partner, i);
    }
  }
  EXPECT_EQ(pairs, 4u);
  EXPECT_EQ(plan_job(jobs, "GND")->kind.tag, Tag::Pour);
}

}  // namespace
}  // namespace kv_route

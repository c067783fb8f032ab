#include "kv-firmware/mcp2518fd.hpp"

#include <gtest/gtest.h>

#include "kv-firmware/can.hpp"

namespace kv_firmware {
namespace {

TEST(Mcp2518fd, Sysclk) {
  EXPECT_EQ(mcp2518fd_sysclk(4'000'000), (Mcp2518fdClock{40'000'000, true}));
  EXPECT_EQ(mcp2518fd_sysclk(40'000'000), (Mcp2518fdClock{40'000'000, false}));
  EXPECT_EQ(mcp2518fd_sysclk(20'000'000), (Mcp2518fdClock{20'000'000, false}));
  EXPECT_EQ(mcp2518fd_sysclk(48'000'000).error(),
            "An MCP2518FD's SYSCLK runs at 40 MHz at most, so it can't take a 48 MHz oscillator.");
  EXPECT_EQ(mcp2518fd_sysclk(0).error(), "The oscillator frequency must be above zero.");
}

TEST(Mcp2518fd, WorkedResultsAt40MHz) {
  struct Case {
    bool data;
    Mcp2518fdTiming timing;
  };
  const Case cases[] = {
      {false, {125'000, 2, 139, 20, 20}}, {false, {250'000, 1, 139, 20, 20}},
      {false, {500'000, 1, 69, 10, 10}},  {false, {1'000'000, 1, 29, 10, 10}},
      {true, {2'000'000, 1, 14, 5, 5}},   {true, {4'000'000, 1, 6, 3, 3}},
      {true, {5'000'000, 1, 5, 2, 2}},    {true, {8'000'000, 1, 3, 1, 1}},
  };
  for (const auto& c : cases) {
    const auto t =
        c.data ? data_timing(40'000'000, c.timing.rate) : nominal_timing(40'000'000, c.timing.rate);
    ASSERT_TRUE(t) << c.timing.rate << ": " << t.error();
    EXPECT_EQ(*t, c.timing) << c.timing.rate;
  }
  EXPECT_EQ(describe_timing(40'000'000, *nominal_timing(40'000'000, 500'000)),
            "500 kbit/s: BRP 1, 80 TQ of 25 ns (TSEG1 69, TSEG2 10), sampled at 87.5%");
  const auto t24 = data_timing(24'000'000, 4'000'000);
  ASSERT_TRUE(t24);
  EXPECT_EQ(*t24, (Mcp2518fdTiming{4'000'000, 1, 3, 2, 2}));
  EXPECT_EQ(describe_timing(24'000'000, *t24),
            "4 Mbit/s: BRP 1, 6 TQ of 41.7 ns (TSEG1 3, TSEG2 2), sampled at 66.7%");
}

TEST(Mcp2518fd, Failures) {
  EXPECT_EQ(nominal_timing(40'000'000, 2'000'000).error(),
            "An MCP2518FD runs its nominal phase at 1 Mbit/s at most.");
  EXPECT_EQ(data_timing(0, 1).error(), "The bit rate and SYSCLK must be above zero.");
  std::vector<std::string> notes;
  const std::uint32_t data_rates[] = {1'000'000, 2'000'000, 4'000'000, 5'000'000, 8'000'000};
  const auto at20 = phase_timings(20'000'000, notes, data_rates, 2'000'000, "data");
  EXPECT_EQ(at20.size(), 4u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "8 Mbit/s (data): An MCP2518FD with a 20 MHz SYSCLK can't run its data phase at 8 "
            "Mbit/s: a bit needs at least 3 time quanta, so 6.6667 Mbit/s is the fastest.");
  notes.clear();
  const auto at40 = phase_timings(40'000'000, notes, data_rates, 3'000'000, "data");
  EXPECT_EQ(at40.size(), 5u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "3 Mbit/s (data): An MCP2518FD with a 40 MHz SYSCLK can't make 3 Mbit/s exactly in "
            "its data phase: no prescaler divides a bit into whole time quanta that its segments "
            "hold.");
  std::vector<std::uint32_t> made;
  for (const auto& t : at40) made.push_back(t.rate);
  EXPECT_EQ(pick_rate(made, 3'000'000, 2'000'000), 2'000'000u);
}

TEST(Mcp2518fd, PickRate) {
  const std::uint32_t some[] = {125'000, 250'000, 1'000'000};
  EXPECT_EQ(pick_rate(some, 300'000, 500'000), 250'000u);
  EXPECT_EQ(pick_rate(some, 1'000'000, 500'000), 1'000'000u);
  const std::uint32_t one[] = {1'000'000};
  EXPECT_EQ(pick_rate(one, 300'000, 500'000), 1'000'000u);
  EXPECT_EQ(pick_rate({}, 300'000, 500'000), 500'000u);
}

TEST(Mcp2518fd, DataRateChoice) {
  CanBrief brief;
  EXPECT_EQ(data_rate_choice(brief).rate, 2'000'000u);
  EXPECT_EQ(data_rate_choice(brief).note,
            "the brief doesn't give a data rate, so 2 Mbit/s, which every CAN FD transceiver "
            "takes");
  brief.data_phrase = "CAN FD up to 5 Mbit/s";
  brief.data_rate = 5'000'000;
  brief.data_up_to = true;
  EXPECT_EQ(data_rate_choice(brief).rate, 2'000'000u);
  EXPECT_EQ(data_rate_choice(brief).note,
            "the brief says up to 5 Mbit/s (\"CAN FD up to 5 Mbit/s\"), so 2 Mbit/s, which every "
            "CAN FD transceiver takes, unless the bus is faster");
  brief.data_phrase = "CAN FD up to 1 Mbit/s data";
  brief.data_rate = 1'000'000;
  EXPECT_EQ(data_rate_choice(brief).rate, 1'000'000u);
  EXPECT_EQ(data_rate_choice(brief).note,
            "the brief says up to 1 Mbit/s (\"CAN FD up to 1 Mbit/s data\")");
  brief.data_up_to = false;
  EXPECT_EQ(data_rate_choice(brief).note,
            "the data rate the brief gives (\"CAN FD up to 1 Mbit/s data\")");
}

TEST(Mcp2518fd, TenthsAndDefines) {
  EXPECT_EQ(format_tenths(87.5), "87.5");
  EXPECT_EQ(format_tenths(80.0), "80");
  EXPECT_EQ(format_tenths(41.666), "41.7");
  std::string out;
  write_commented_define(out, "CANFD_SYSCLK_HZ", "SYSCLK", 40'000'000,
                         "the chip's clock, 4 \xC3\x97 10");
  EXPECT_EQ(out, "// SYSCLK: the chip's clock, 4 x 10.\n#define CANFD_SYSCLK_HZ 40000000u\n");
}

// Every timing reproduces its rate exactly and stays inside the phase's limits.
TEST(Mcp2518fd, ExhaustiveOverSysclks) {
  const std::uint32_t nominal[] = {50'000, 100'000, 125'000, 250'000, 500'000, 800'000, 1'000'000};
  const std::uint32_t data[] = {1'000'000, 2'000'000, 4'000'000, 5'000'000, 8'000'000};
  std::size_t solved = 0;
  const auto check = [&](std::uint64_t sysclk, std::uint32_t rate, const CanPhase& phase) {
    const auto t = mcp2518fd_timing(sysclk, rate, phase);
    if (!t) return;
    ++solved;
    const std::uint64_t n = 1u + t->tseg1 + t->tseg2;
    ASSERT_EQ(static_cast<std::uint64_t>(t->brp) * n * rate, sysclk) << sysclk << " " << rate;
    ASSERT_TRUE(t->brp >= 1 && t->brp <= 256);
    ASSERT_TRUE(t->tseg1 >= phase.tseg1_min && t->tseg1 <= phase.tseg1_max);
    ASSERT_TRUE(t->tseg2 >= phase.tseg2_min && t->tseg2 <= phase.tseg2_max);
    ASSERT_TRUE(t->sjw >= 1 && t->sjw <= phase.sjw_max && t->sjw <= t->tseg2);
  };
  for (std::uint64_t osc = 1'000'000; osc <= 40'000'000; osc += 1000) {
    const auto clock = mcp2518fd_sysclk(osc);
    ASSERT_TRUE(clock);
    for (auto r : nominal) check(clock->sysclk, r, NOMINAL_PHASE);
    for (auto r : data) check(clock->sysclk, r, DATA_PHASE);
  }
  EXPECT_GT(solved, 1000u);
}

}  // namespace
}  // namespace kv_firmware

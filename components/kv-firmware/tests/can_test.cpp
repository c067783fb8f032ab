#include "kv-firmware/can.hpp"

#include <gtest/gtest.h>

#include "kv-model/design.hpp"

namespace kv_firmware {
namespace {

TEST(BriefSpeeds, MentionsCan) {
  for (auto yes : {"CAN at 500 kbit/s", "uses TWAI", "FDCAN2 bus", "on FDCAN", "(CAN)"}) {
    EXPECT_TRUE(mentions_can(yes)) << yes;
  }
  for (auto no : {"we can do it", "CAN1 bus", "Can bus", "SCAN", "", "TWAIN"}) {
    EXPECT_FALSE(mentions_can(no)) << no;
  }
}

TEST(BriefSpeeds, ParseBitRates) {
  struct Case {
    std::string text;
    std::vector<RateMention> mentions;
  };
  const Case cases[] = {
      {"CAN at 500 kbit/s", {{500'000, false, false}}},
      {"up to 1 Mbps", {{1'000'000, true, false}}},
      {"Max 1 Mbit/s", {{1'000'000, true, false}}},
      {"maximum 250 kbps", {{250'000, true, false}}},
      {"2 Mbit/s", {{2'000'000, false, true}}},
      {"1 Mbit/s data", {{1'000'000, false, true}}},
      {"500 kbit/s data phase", {{500'000, false, true}}},
      {"CAN2 500kbps", {{500'000, false, false}}},
      {"1.5 Mbit/s", {{1'500'000, false, true}}},
      {"0.4 bit/s", {}},
      {"9 Mbit/s", {}},
      {"1.2.3 kbit/s", {}},
      {"125 kbit", {}},
      {"500 kbps, 500 kb/s", {{500'000, false, false}, {500'000, false, false}}},
      {"x500 kbit/s", {}},
      // A leading point belongs to the number: half a megabit, not five.
      {".5 Mbit/s", {{500'000, false, false}}},
      {"at .5 mbps", {{500'000, false, false}}},
      {"v.5 mbps", {{5'000'000, false, true}}},
      {"8000000 bit/s, 8000001 bps", {{8'000'000, false, true}}},
      {"0.5 bit/s", {{1, false, false}}},
      {"125 kbit/s and up to 2 Mbit/s data", {{125'000, false, false}, {2'000'000, true, true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_bit_rates(c.text), c.mentions) << c.text;
}

std::vector<kv_model::BriefItem> brief_of(std::initializer_list<std::string> texts) {
  std::vector<kv_model::BriefItem> items;
  for (const auto& t : texts) items.push_back({"b" + std::to_string(items.size()), t});
  return items;
}

TEST(BriefSpeeds, CanBriefRates) {
  {
    const auto b = can_brief_rates(brief_of({"A CAN FD bus with 5 Mbit/s data"}));
    EXPECT_EQ(b.rate, 500'000u);
    EXPECT_EQ(b.note,
              "the brief gives only the CAN FD data rate, 5 Mbit/s (\"A CAN FD bus with 5 Mbit/s "
              "data\"), so the usual 500 kbit/s for classic frames");
    EXPECT_EQ(b.data_phrase, "A CAN FD bus with 5 Mbit/s data");
    EXPECT_EQ(b.data_rate, 5'000'000u);
    EXPECT_FALSE(b.data_up_to);
  }
  {
    const auto b = can_brief_rates(brief_of({"runs at 1 Mbit/s", "CAN up to 1 Mbit/s"}));
    EXPECT_EQ(b.rate, 500'000u);
    EXPECT_EQ(b.note,
              "the brief says up to 1 Mbit/s (\"CAN up to 1 Mbit/s\"), so the usual 500 kbit/s "
              "unless the bus is faster");
    EXPECT_FALSE(b.data_phrase);
  }
  {
    const auto b = can_brief_rates(brief_of({"CAN at 250 kbit/s", "TWAI up to 2 Mbit/s"}));
    EXPECT_EQ(b.rate, 250'000u);
    EXPECT_EQ(b.note, "the bus speed the brief gives (\"CAN at 250 kbit/s\")");
    EXPECT_EQ(b.data_phrase, "TWAI up to 2 Mbit/s");
    EXPECT_TRUE(b.data_up_to);
  }
  {
    const auto b = can_brief_rates(brief_of({"can run at 125 kbit/s"}));
    EXPECT_EQ(b.rate, 500'000u);
    EXPECT_EQ(b.note, "the brief doesn't give the bus speed, so the most common one");
  }
  EXPECT_EQ(can_brief_rates({}).rate, 500'000u);
}

TEST(CanTiming, SamplePointTarget) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1, 875}, {500'000, 875}, {500'001, 800}, {800'000, 800}, {800'001, 750}, {8'000'000, 750}};
  for (const auto& [rate, target] : cases) EXPECT_EQ(sample_point_target(rate), target) << rate;
}

TEST(CanTiming, Mcp2515WorkedResults) {
  struct Case {
    std::uint64_t osc;
    std::uint32_t rate;
    Mcp2515Timing timing;
  };
  const Case cases[] = {
      {16'000'000, 125'000, {125'000, 3, 1, 6, 7, 2, 0x03, 0xB5, 0x01}},
      {16'000'000, 500'000, {500'000, 0, 1, 6, 7, 2, 0x00, 0xB5, 0x01}},
      {16'000'000, 1'000'000, {1'000'000, 0, 1, 2, 3, 2, 0x00, 0x91, 0x01}},
      {16'000'000, 800'000, {800'000, 0, 1, 3, 4, 2, 0x00, 0x9A, 0x01}},
  };
  for (const auto& c : cases) {
    const auto t = mcp2515_timing(c.osc, c.rate);
    ASSERT_TRUE(t) << c.rate << ": " << t.error();
    EXPECT_EQ(*t, c.timing) << c.rate;
  }
}

TEST(CanTiming, Mcp2515Failures) {
  EXPECT_EQ(mcp2515_timing(8'000'000, 1'000'000).error(),
            "An MCP2515 with a 8 MHz oscillator can't run at 1 Mbit/s: a bit needs at least 5 "
            "time quanta of 2/FOSC, so 800 kbit/s is the fastest.");
  EXPECT_EQ(mcp2515_timing(20'000'000, 800'000).error(),
            "An MCP2515 with a 20 MHz oscillator can't make 800 kbit/s exactly: no prescaler "
            "divides a bit into 5 to 25 whole time quanta of 2 \xC3\x97 (BRP + 1)/FOSC.");
  EXPECT_EQ(mcp2515_timing(0, 500'000).error(),
            "The bit rate and the oscillator frequency must be above zero.");
  EXPECT_FALSE(mcp2515_timing(16'000'000, 0));
  for (std::uint32_t rate : {125'000u, 250'000u, 500'000u}) {
    EXPECT_TRUE(mcp2515_timing(8'000'000, rate)) << rate;
  }
}

// Every timing the solver gives must make the rate exactly and fit the chip.
TEST(CanTiming, Mcp2515ExhaustiveOverOscillators) {
  const std::uint32_t rates[] = {10'000,  20'000,  50'000,  83'333,  100'000,
                                 125'000, 250'000, 500'000, 800'000, 1'000'000};
  std::size_t solved = 0;
  for (std::uint64_t osc = 1'000'000; osc <= 40'000'000; osc += 1000) {
    for (auto rate : rates) {
      const auto t = mcp2515_timing(osc, rate);
      if (!t) continue;
      ++solved;
      const std::uint64_t n = 1u + t->prseg + t->phseg1 + t->phseg2;
      ASSERT_EQ(2ull * (t->brp + 1) * n * rate, osc) << osc << " " << rate;
      ASSERT_LE(t->brp, 63);
      ASSERT_TRUE(t->prseg >= 1 && t->prseg <= 8 && t->phseg1 >= 1 && t->phseg1 <= 8);
      ASSERT_TRUE(t->phseg2 >= 2 && t->phseg2 <= 8);
      ASSERT_GE(t->prseg + t->phseg1, t->phseg2);
      ASSERT_EQ(t->cnf1, t->brp);
      ASSERT_EQ(t->cnf2, 0x80 + (t->phseg1 - 1) * 8 + (t->prseg - 1));
      ASSERT_EQ(t->cnf3, t->phseg2 - 1);
    }
  }
  EXPECT_GT(solved, 1000u);
}

}  // namespace
}  // namespace kv_firmware

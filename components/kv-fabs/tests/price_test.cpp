// Board prices, the money rules, assembly order checks and assembly estimates
// on the small test profiles (brisk.json carries the price and assembly cases).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-fabs/price.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/read.hpp"
#include "kv-fabs/tests/profile_doc.hpp"
#include "kv-fabs/validate.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fabs {
namespace {

using namespace testing;
using kv_json::Array;
using kv_json::Value;

const double PriceNaN = std::numeric_limits<double>::quiet_NaN();
const double PRICE_INF = std::numeric_limits<double>::infinity();
constexpr std::uint32_t U32_MAX = 4294967295u;

Profile read_fixture(const std::string& name) {
  auto p = parse_profile(read_file("profiles/" + name + ".json"));
  EXPECT_TRUE(p.has_value()) << name << ": " << (p ? "" : to_string(p.error()));
  return p ? std::move(*p) : Profile{};
}

// The fixture with edits at paths of keys and positions, read and validated.
Profile edited(const std::string& name, const std::vector<std::pair<Array, Value>>& puts,
               const std::vector<Array>& drops = {}) {
  Value doc = load("profiles/" + name + ".json");
  for (const auto& [path, value] : puts) put(doc, path, value);
  for (const Array& path : drops) drop(doc, path);
  auto p = parse_profile(compact(doc));
  EXPECT_TRUE(p.has_value()) << (p ? "" : to_string(p.error()));
  return p ? std::move(*p) : Profile{};
}

const Profile& brisk() {
  static const Profile p = read_fixture("brisk");
  return p;
}

ProcessRef process_of(const Profile& profile, std::string_view key) {
  auto ref = find_process(std::span<const Profile>(&profile, 1), key);
  EXPECT_TRUE(ref.has_value()) << key;
  return ref ? *ref : ProcessRef{};
}

Options options(std::string mask = "green", std::string finish = "hasl", bool castellated = false,
                double thickness = 1.6) {
  return Options{thickness, 1, 0.5, std::move(mask), "white", std::move(finish), castellated};
}

// An estimate in one line: "tier xN: name amount, ... = total | extra notes", the
// notes after the pricing's own; or the message.
std::string summary(const std::expected<Estimate, std::string>& e, std::size_t skip_notes) {
  if (!e) return e.error();
  std::string out = e->tier + " x" + std::to_string(e->quantity) + ":";
  for (std::size_t i = 0; i < e->items.size(); ++i) {
    out += (i == 0 ? " " : ", ") + e->items[i].name + " " + number_text(e->items[i].amount);
  }
  out += " = " + number_text(e->total);
  for (std::size_t i = skip_notes; i < e->notes.size(); ++i) out += " | " + e->notes[i];
  return out;
}

// ---- money ----

TEST(Money, RoundsHalfAwayFromZeroOnTheShortestText) {
  const struct {
    double in;
    double out;
  } cases[] = {
      {1.005, 1.01},  // stored just below 1.005: round(x * 100) would give 1.00
      {0.285, 0.29},  // stored just below as well
      {-1.005, -1.01}, {2.675, 2.68},
      {0.125, 0.13},   {1.004999, 1.0},
      {0.004999, 0.0}, {-0.004, 0.0},
      {0.005, 0.01},   {15.004999999999999, 15.0},
      {1e20, 1e20},    {123456789012.345, 123456789012.35},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_cents(c.in), c.out) << c.in;
    EXPECT_FALSE(std::signbit(round_cents(c.in)) && c.out == 0) << c.in;
  }
  EXPECT_TRUE(std::isnan(round_cents(PriceNaN)));
  EXPECT_EQ(round_cents(PRICE_INF), PRICE_INF);
}

TEST(Money, MergeItemsByNameAtTheFirstPlace) {
  const struct {
    std::vector<Item> lines;
    std::vector<Item> items;
    double total;
  } cases[] = {
      {{}, {}, 0},
      {{{"Engineering", 10}, {"Boards", 5}, {"Engineering", 2.5}},
       {{"Engineering", 12.5}, {"Boards", 5}},
       17.5},
      // Each item rounded, the total the exact sum of the rounded items.
      {{{"a", 1.005}, {"b", 0.285}, {"c", 0.1}, {"d", 0.2}},
       {{"a", 1.01}, {"b", 0.29}, {"c", 0.1}, {"d", 0.2}},
       1.6},
      {{{"a", 0.004}, {"a", 0.004}}, {{"a", 0.01}}, 0.01},  // merged before rounding
      {{{"a", 0.004}, {"b", 0.004}}, {{"a", 0}, {"b", 0}}, 0},
      {{{"x", 0.1}, {"y", 0.2}, {"z", -0.3}}, {{"x", 0.1}, {"y", 0.2}, {"z", -0.3}}, 0},
      {{{"big", 9007199254740.99}, {"small", 0.01}},
       {{"big", 9007199254740.99}, {"small", 0.01}},
       9007199254741.0},
  };
  for (const auto& c : cases) {
    const MergedItems m = merge_items(c.lines);
    EXPECT_EQ(m.items, c.items);
    EXPECT_EQ(m.total, c.total);
  }
}

TEST(Money, FormatMoneyAndShortNumbers) {
  EXPECT_EQ(format_money(14.93, "USD"), "$14.93");
  EXPECT_EQ(format_money(14.93, "EUR"), "14.93 EUR");
  EXPECT_EQ(format_money(0, "USD"), "$0.00");
  EXPECT_EQ(format_money(20.005, "USD"), "$20.01");  // as its line is rounded
  const std::pair<double, const char*> numbers[] = {
      {1.6, "1.6"},    {100.0, "100"},     {0.8, "0.8"},   {1.234, "1.23"}, {0.125, "0.12"},
      {0.375, "0.38"}, {1.6000005, "1.6"}, {1.61, "1.61"}, {PriceNaN, "NaN"},    {-PRICE_INF, "-inf"}};
  for (const auto& [x, text] : numbers) EXPECT_EQ(format_short_number(x), text) << x;
}

// ---- charges ----

Charge charge(std::string item, std::optional<double> fixed, std::optional<double> per_m2 = {},
              std::optional<double> per_board = {}, std::optional<double> per_board_m2 = {},
              std::optional<double> over_board_m2 = {}, std::optional<double> small_side = {}) {
  return Charge{std::move(item), fixed, per_m2, per_board, per_board_m2, over_board_m2, small_side};
}

TEST(BoardPrice, ChargeAmount) {
  // One board of 100 x 50 mm is 0.005 m².
  const struct {
    Charge charge;
    SizePair size;
    std::uint32_t n;
    std::optional<double> amount;
  } cases[] = {
      {charge("Fixed", 20), {100, 50}, 3, 20},
      {charge("Zero", {}, {}, 0), {100, 50}, 3, 0},  // a zero amount is still a line
      {charge("Negative", {}, {}, -1.5), {100, 50}, 2, -3},
      // ((fixed + (perM2 x a) x n) + n x perBoard) + a x perBoardM2, in that order.
      {charge("All", 0.1, 0.7, 0.3, 0.2),
       {100, 30},
       3,
       ((0.1 + (0.7 * 0.003) * 3.0) + 3.0 * 0.3) + 0.003 * 0.2},
      {charge("Small", 3, {}, {}, {}, {}, 30), {30.000001, 500}, 1, 3},
      {charge("Small", 3, {}, {}, {}, {}, 30), {500, 30.0000011}, 1, std::nullopt},
      // Only the area above the threshold counts.
      {charge("Large", {}, 29.8, {}, {}, 0.065), {200, 300}, 5, std::nullopt},
      {charge("Large", {}, 29.8, {}, {}, 0.065), {300, 300}, 5, (29.8 * (0.09 - 0.065)) * 5.0},
      {charge("Large", 1, {}, {}, {}, 0.06), {200, 300.000000001}, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Item> line = charge_amount(c.charge, c.size, c.n);
    ASSERT_EQ(line.has_value(), c.amount.has_value()) << c.charge.item;
    if (line) {
      EXPECT_EQ(line->name, c.charge.item);
      EXPECT_EQ(line->amount, *c.amount) << c.charge.item;
    }
  }
  // Against the whole order's area taken first (perM2 x (a x n)): one bit apart here.
  const Charge all = charge("All", 1.62, 94.36, 0.211, 86.8);
  const double a = 55.5 * 30 / 1000000;
  EXPECT_EQ(charge_amount(all, {55.5, 30}, 10)->amount, 5.445616);
  EXPECT_NE(charge_amount(all, {55.5, 30}, 10)->amount,
            1.62 + 94.36 * (a * 10) + 0.211 * 10 + 86.8 * a);
}

// ---- board price ----

TEST(BoardPrice, MessagesInStepOrder) {
  const Profile generic = *find_profile("generic");
  const struct {
    const Profile* profile;
    const char* process;
    SizePair size;
    std::uint32_t quantity;
    const char* message;
  } cases[] = {
      // No pricing answers before the size or the quantity is looked at.
      {&generic,
       "generic/2-layer",
       {PriceNaN, 0},
       0,
       "Generic publishes no prices, so Korvane can't estimate its boards."},
      {&brisk(), "brisk/4-layer", {PriceNaN, 0}, 0, "Korvane has no prices for Brisk PCB 4-layer."},
      {&brisk(),
       "brisk/2-layer",
       {0, 50},
       0,
       "The board must have a size to price, not 0 x 50 mm."},
      {&brisk(),
       "brisk/2-layer",
       {50, -1},
       5,
       "The board must have a size to price, not 50 x -1 mm."},
      {&brisk(),
       "brisk/2-layer",
       {PriceNaN, 50},
       5,
       "The board must have a size to price, not NaN x 50 mm."},
      {&brisk(),
       "brisk/2-layer",
       {PRICE_INF, -PRICE_INF},
       5,
       "The board must have a size to price, not inf x -inf mm."},
      {&brisk(),
       "brisk/2-layer",
       {-0.0, 0.5},
       5,
       "The board must have a size to price, not -0 x 0.5 mm."},
      {&brisk(), "brisk/2-layer", {100, 50}, 0, "Order at least one board."},
      // Areas beyond the float range price nothing.
      {&brisk(), "brisk/2-layer", {1e200, 1e200}, 7, nullptr},
  };
  for (const auto& c : cases) {
    const auto e = board_price(process_of(*c.profile, c.process), options(), c.size, c.quantity);
    ASSERT_FALSE(e.has_value()) << c.process;
    if (c.message != nullptr) {
      EXPECT_EQ(e.error(), c.message);
    } else {
      EXPECT_TRUE(e.error().starts_with("Brisk PCB 2-layer has no price for 10 boards of 1000"))
          << e.error();
      EXPECT_TRUE(e.error().ends_with(" mm.")) << e.error();
    }
  }
  // A subnormal side is a size.
  EXPECT_TRUE(board_price(process_of(brisk(), "brisk/2-layer"), options(), {5e-324, 50}, 5));
}

TEST(BoardPrice, OffersTiersAndNotes) {
  const struct {
    const char* process;
    Options options;
    SizePair size;
    std::uint32_t quantity;
    const char* summary;
  } cases[] = {
      // The promotion for exactly 5 boards of at most 102 x 102, either way round,
      // even though the prototype tier would cost more or less.
      {"brisk/2-layer", options(), {100, 102}, 5, "Five for five x5: Five for five 5 = 5"},
      {"brisk/2-layer", options(), {102, 100}, 5, "Five for five x5: Five for five 5 = 5"},
      {"brisk/2-layer",
       options(),
       {103, 50},
       5,
       "Prototype x5: Engineering 10, Boards 1.04, Testing 0.53 = 11.57"},
      // 6 boards sell as 10, which the promotion doesn't cover.
      {"brisk/2-layer",
       options(),
       {100, 100},
       6,
       "Prototype x10: Engineering 10, Boards 4.05, Testing 1.05 = 15.1 | Priced for 10 boards, "
       "the nearest quantity Brisk PCB sells at or above 6."},
      // Above the largest listed quantity: priced as asked, no note.
      {"brisk/2-layer",
       options(),
       {100, 100},
       101,
       "Production x101: Engineering 30, Boards 25.25, Film 0.5 = 55.75"},
      // The finish adder is for promotions and the prototype tier only.
      {"brisk/2-layer",
       options("green", "enig"),
       {103, 50},
       5,
       "Prototype x5: Engineering 10, Boards 1.04, Testing 0.53, ENIG 7.5 = 19.07"},
      {"brisk/2-layer",
       options("green", "enig"),
       {100, 100},
       101,
       "Production x101: Engineering 30, Boards 25.25, Film 0.5 = 55.75"},
      {"brisk/2-layer",
       options("green", "enig"),
       {10, 10},
       5,
       "Five for five x5: Five for five 5, ENIG 7.5, Deburring small boards 5 = 17.5"},
      // Two qualifying promotions: the cheaper; no tier is priced beside them.
      {"brisk/2-layer", options(), {40, 40}, 10, "Small run x10: Small run 7.5 = 7.5"},
      {"brisk/2-layer",
       options(),
       {10, 10},
       5,
       "Five for five x5: Five for five 5, Deburring small boards 5 = 10"},
      // Small-board charges: both at 10 mm (merged), the 30 mm one at 20 mm.
      {"brisk/2-layer",
       options(),
       {20, 20},
       10,
       "Small run x10: Small run 7.5, Deburring small boards 3 = 10.5"},
      {"brisk/2-layer",
       options(),
       {10, 10},
       10,
       "Small run x10: Small run 7.5, Deburring small boards 5 = 12.5"},
      // The large-board charge counts only the area above 0.065 m².
      {"brisk/2-layer",
       options(),
       {200, 300},
       5,
       "Prototype x5: Engineering 10, Boards 12.15, Testing 0.53 = 22.68"},
      {"brisk/2-layer",
       options(),
       {300, 300},
       5,
       "Prototype x5: Engineering 10, Boards 18.23, Testing 0.53, Large board 3.72 = 32.48"},
      // An adder line named like a tier line joins it; the float sum is rounded.
      {"brisk/2-layer",
       options("green", "hasl", true),
       {103, 50},
       5,
       "Prototype x5: Engineering 15, Boards 1.04, Testing 0.53 = 16.57"},
      // 5.005 is one cent more, not less (round(x * 100) / 100 gives 5.00).
      {"brisk/2-layer",
       options("green", "hasl", true),
       {100, 100},
       5,
       "Five for five x5: Five for five 5, Engineering 5.01 = 10.01"},
      {"brisk/2-layer",
       options("red"),
       {103, 50},
       5,
       "Prototype x5: Engineering 10, Boards 1.04, Testing 0.53 = 11.57 | Not included: Red and "
       "yellow mask."},
      {"brisk/2-layer",
       options("blue"),
       {103, 50},
       5,
       "Prototype x5: Engineering 10, Boards 1.04, Testing 0.53 = 11.57"},
      // Outside the promotion's thickness.
      {"brisk/2-layer",
       options("green", "hasl", false, 2.0),
       {100, 100},
       5,
       "Prototype x5: Engineering 10, Boards 2.03, Testing 0.53 = 12.56"},
      // A minimum and no list: 2 boards are priced as 5, then as each tier's multiple.
      // Equal totals go to the tier listed first.
      {"brisk/1-layer",
       options(),
       {100, 100},
       2,
       "Threes x6: Boards 6 = 6 | Priced for 6 boards, the nearest quantity Brisk PCB sells at or "
       "above 2."},
      // The medium run needs 0.064516 m² in all.
      {"brisk/1-layer",
       options(),
       {50, 50},
       7,
       "Threes x9: Boards 2.25 = 2.25 | Priced for 9 boards, the nearest quantity Brisk PCB sells "
       "at or above 7."},
      {"brisk/1-layer",
       options(),
       {100, 100},
       7,
       "Medium run x10: Boards 6 = 6 | Priced for 10 boards, the nearest quantity Brisk PCB "
       "sells at or above 7."},
      // Rounded up to 10 in 32 bits, 4294967295 would wrap to 4 and cost 240.
      {"brisk/1-layer",
       options(),
       {1000, 1000},
       U32_MAX,
       "Threes x4294967295: Boards 429496729500 = 429496729500"},
      {"brisk/1-layer",
       options(),
       {1000, 1000},
       U32_MAX - 1,
       "Threes x4294967295: Boards 429496729500 = 429496729500 | Priced for 4294967295 boards, "
       "the nearest quantity Brisk PCB sells at or above 4294967294."},
  };
  for (const auto& c : cases) {
    const auto e = board_price(process_of(brisk(), c.process), c.options, c.size, c.quantity);
    EXPECT_EQ(summary(e, 1), c.summary);
    if (e) {
      EXPECT_EQ(e->notes.front(), "Shipping is extra.");
      EXPECT_EQ(e->fab, "Brisk PCB");
      EXPECT_EQ(e->process, c.process);
      EXPECT_EQ(e->checked, "2026-11-20");
    }
  }
}

TEST(BoardPrice, EqualPromotionsGoToTheFirstAndAddersFollowTheirTiers) {
  // The second promotion at the first's price, both covering 5 boards of 10 x 10 mm.
  const Profile same = edited("brisk", {{{"pricing", "boards", 0u, "promos", 1u, "price"}, 5.0},
                                        {{"pricing", "boards", 0u, "promos", 1u, "item"}, "Twin"}});
  const auto e = board_price(process_of(same, "brisk/2-layer"), options(), {10, 10}, 5);
  EXPECT_EQ(summary(e, 1), "Five for five x5: Five for five 5, Deburring small boards 5 = 10");
  // An adder for "promo" and "prototype" only never reaches production.
  const Profile adder = edited(
      "brisk", {{{"pricing", "boards", 0u, "adders", 0u, "when"}, Value(kv_json::Object{})}});
  EXPECT_EQ(summary(board_price(process_of(adder, "brisk/2-layer"), options(), {100, 100}, 101), 1),
            "Production x101: Engineering 30, Boards 25.25, Film 0.5 = 55.75");
  EXPECT_EQ(summary(board_price(process_of(adder, "brisk/2-layer"), options(), {100, 100}, 6), 1),
            "Prototype x10: Engineering 10, Boards 4.05, Testing 1.05, ENIG 15 = 30.1 | Priced for "
            "10 boards, the nearest quantity Brisk PCB sells at or above 6.");
}

TEST(BoardPrice, EstimateJsonKeysInOrder) {
  const auto e = board_price(process_of(brisk(), "brisk/2-layer"), options(), {100, 102}, 5);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(kv_json::to_json_text(*e),
            "{\"fab\":\"Brisk PCB\",\"process\":\"brisk/2-layer\",\"currency\":\"USD\","
            "\"checked\":\"2026-11-20\",\"quantity\":5,\"tier\":\"Five for five\",\"items\":[{"
            "\"name\":\"Five for five\",\"amount\":5.0}],\"total\":5.0,\"notes\":[\"Shipping is "
            "extra.\"]}");
}

// ---- assembly orders ----

AssemblyOrder order(std::string service = "economic", std::uint32_t boards = 10) {
  AssemblyOrder o;
  o.service = std::move(service);
  o.sides = {Side::Top};
  o.size = {100, 80};
  o.boards = boards;
  o.smt_joints = 200;
  o.tht_joints = 4;
  o.parts = 60;
  o.unique_parts = {3, 0, 2};
  return o;
}

std::string problems_text(const std::vector<ProcessProblem>& problems) {
  std::string out;
  for (const ProcessProblem& p : problems) {
    if (!out.empty()) out += "\n";
    out += p.field + (p.severity == Severity::Warning ? " (warning)" : "") + ": " + p.message +
           " [" + p.source.value_or("-") + "]";
  }
  return out;
}

TEST(AssemblyOrderCheck, ProblemsInStepOrder) {
  const std::string site = " [https://brisk.example/assembly]";
  const Profile minimal = read_fixture("minimal");
  const auto with = [](auto edit) {
    AssemblyOrder o = order();
    edit(o);
    return o;
  };
  const struct {
    const Profile* profile;
    const char* process;
    Options options;
    AssemblyOrder order;
    std::string problems;
  } cases[] = {
      {&minimal, "tiny/2-layer", options(), order(),
       "assembly: Tiny Boards doesn't assemble boards. [-]"},
      {&brisk(), "brisk/2-layer", options("red"), order("deluxe", 0),
       "assembly: Brisk PCB has no `deluxe` assembly service: choose economic, standard, "
       "prototype or custom. [-]"},
      {&brisk(), "brisk/2-layer", options(), order(), ""},
      // The layer counts joined; the combinations don't know one layer either.
      {&brisk(), "brisk/1-layer", options(), order(),
       "layers: Economic assembly takes 2, 4 or 6-layer boards, not 1-layer ones." + site +
           "\noptions (warning): Economic assembly doesn't take 1-layer 1.6 mm boards with green "
           "mask and HASL. [-]"},
      {&brisk(), "brisk/2-layer", options("green", "hasl", false, 1.6000005), order(), ""},
      {&brisk(), "brisk/2-layer", options("green", "hasl", false, 1.61), order(),
       "thickness: Economic assembly takes boards 0.8 to 1.6 mm thick; this one is 1.61 mm." +
           site +
           "\noptions (warning): Economic assembly doesn't take 2-layer 1.61 mm boards with green "
           "mask and HASL. [-]"},
      {&brisk(), "brisk/2-layer", options("green", "hasl", false, 2.5), order("standard"),
       "thickness: Standard assembly takes boards up to 2 mm thick; this one is 2.5 mm." + site},
      {&brisk(), "brisk/2-layer", options("green", "hasl", false, PriceNaN), order("standard"),
       "thickness: Standard assembly takes boards up to 2 mm thick; this one is NaN mm." + site},
      // Too few boards: the combinations' quantities are not looked at.
      {&brisk(), "brisk/2-layer", options(), order("economic", 1),
       "boards: Economic assembly assembles at least 2 boards." + site},
      {&brisk(), "brisk/2-layer", options(), order("economic", 51),
       "boards: Economic assembly assembles at most 50 boards." + site},
      {&brisk(), "brisk/2-layer", options(), order("economic", 40),
       "options (warning): Economic assembly takes 2 to 30 of these boards. [-]"},
      {&brisk(), "brisk/2-layer", options("green", "enig"), order("economic", 40), ""},
      {&brisk(), "brisk/2-layer", options(), with([](AssemblyOrder& o) {
         o.sides = {Side::Bottom, Side::Top};
       }),
       "sides: Economic assembly places parts on the top only; move the bottom parts or choose a "
       "service that assembles both sides." +
           site},
      {&brisk(), "brisk/2-layer", options(), with([](AssemblyOrder& o) {
         o.sides = {Side::Top, Side::Bottom, Side::Bottom};
       }),
       "sides: Economic assembly places parts on the top only; move the bottom parts or choose a "
       "service that assembles both sides." +
           site},
      {&brisk(), "brisk/2-layer", options(), with([](AssemblyOrder& o) {
         o.size = {60, 60};
       }),
       "size: Economic assembly takes boards from 70 x 70 mm; this one is 60 x 60 mm, so "
       "panelize it." +
           site},
      {&brisk(), "brisk/2-layer", options(), with([](AssemblyOrder& o) {
         o.size = {480, 100};
       }),
       ""},
      {&brisk(), "brisk/2-layer", options(), with([](AssemblyOrder& o) {
         o.size = {490, 480};
       }),
       "size: Economic assembly takes boards up to 470 x 500 mm; this one is 490 x 480 mm." + site},
      // A side that is not a number fits neither limit.
      {&brisk(), "brisk/2-layer", options(), with([](AssemblyOrder& o) {
         o.size = {PriceNaN, 80};
       }),
       "size: Economic assembly takes boards from 70 x 70 mm; this one is NaN x 80 mm, so "
       "panelize it." +
           site +
           "\nsize: Economic assembly takes boards up to 470 x 500 mm; this one is NaN x 80 mm." +
           site},
      {&brisk(), "brisk/2-layer", options("green", "hasl", true), order(),
       "castellated: Economic assembly doesn't assemble boards with castellated holes." + site},
      {&brisk(), "brisk/2-layer", options("matte-black", "enig"), order(),
       "options (warning): Economic assembly doesn't take 2-layer 1.6 mm boards with matte black "
       "mask and ENIG. [-]"},
      {&brisk(), "brisk/4-layer", options("black", "enig"), order(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problems_text(Service::check_order(
                  *c.profile, *process_of(*c.profile, c.process).process, c.options, c.order)),
              c.problems);
  }
}

TEST(AssemblyOrderCheck, VerifiedCombinationsAreErrorsCitingTheirSource) {
  const Profile verified =
      edited("brisk", {{{"assembly", "services", 0u, "combosVerified"}, true},
                       {{"assembly", "services", 0u, "combosSource"}, "prices"}});
  EXPECT_EQ(problems_text(Service::check_order(
                verified, *process_of(verified, "brisk/2-layer").process, options("red"), order())),
            "options: Economic assembly doesn't take 2-layer 1.6 mm boards with red mask and HASL. "
            "[https://brisk.example/prices]");
  // Only a minimum: "at least".
  Value doc = load("profiles/brisk.json");
  kv_json::Object range;
  range.insert("min", 1.0);
  put(doc, {"assembly", "services", 1u, "thickness"}, Value(std::move(range)));
  auto min_only = parse_profile(compact(doc));
  ASSERT_TRUE(min_only.has_value());
  EXPECT_EQ(
      problems_text(Service::check_order(*min_only, *process_of(*min_only, "brisk/2-layer").process,
                                         options("green", "hasl", false, 0.8), order("standard"))),
      "thickness: Standard assembly takes boards at least 1 mm thick; this one is 0.8 mm. "
      "[https://brisk.example/assembly]");
}

TEST(AssemblyOrderCheck, PackagesAndPitches) {
  const std::pair<const char*, std::optional<double>> sizes[] = {
      {"0402", 0.04},     {"0603", 0.06},          {"1206", 0.12},        {"01005", 0.01},
      {"0201", 0.02},     {"ab005", std::nullopt}, {"040", std::nullopt}, {"0402000", std::nullopt},
      {"", std::nullopt}, {"2512ab", 0.251}};
  for (const auto& [code, size] : sizes) EXPECT_EQ(package_size(code), size) << code;
  const Service& economic = *assembly_service(brisk(), "economic");  // 0402, 0.4, BGA 0.5
  const Service& standard = *assembly_service(brisk(), "standard");  // 0201, 0.35, no BGA
  const Service& custom = *assembly_service(brisk(), "custom");      // 01005
  EXPECT_EQ(assembly_service(brisk(), "Economic"), nullptr);
  const auto with = [](std::optional<std::string> package, std::optional<double> pitch,
                       std::optional<double> bga) {
    AssemblyOrder o = order();
    o.smallest_package = std::move(package);
    o.min_pitch = pitch;
    o.min_bga_pitch = bga;
    return o;
  };
  EXPECT_TRUE(economic.takes_parts(with(std::nullopt, std::nullopt, std::nullopt)));
  EXPECT_FALSE(economic.takes_parts(with("0201", std::nullopt, std::nullopt)));
  EXPECT_TRUE(standard.takes_parts(with("0201", std::nullopt, std::nullopt)));
  EXPECT_TRUE(custom.takes_parts(with("0201", std::nullopt, std::nullopt)));
  EXPECT_TRUE(economic.takes_parts(with("ab005", std::nullopt, std::nullopt)));
  EXPECT_TRUE(economic.takes_parts(with("0402", 0.3999995, std::nullopt)));
  EXPECT_FALSE(economic.takes_parts(with("0402", 0.39, std::nullopt)));
  EXPECT_FALSE(economic.takes_parts(with("0402", 0.4, 0.49)));
  EXPECT_TRUE(standard.takes_parts(with("0402", 0.4, 0.2)));
}

// ---- assembly estimate ----

TEST(AssemblyEstimate, LinesNotesAndMessages) {
  const Profile minimal = read_fixture("minimal");
  const std::string only =
      "Assembly only: the boards are estimated separately, and parts are charged at Brisk parts's "
      "prices, with spares for attrition.";
  const std::string stencil = "Not included: The stencil.";
  const std::string handling =
      "Handling: Economic assembly could assemble this order for $32.90, and Standard assembly "
      "must cost at least $20.01 more, so Brisk PCB charges the shortfall.";
  const auto with = [](AssemblyOrder o, auto edit) {
    edit(o);
    return o;
  };
  const struct {
    const Profile* profile;
    Options options;
    AssemblyOrder order;
    std::string summary;
  } cases[] = {
      {&minimal, options(), order(), "Tiny Boards doesn't assemble boards."},
      {&brisk(), options(), order("deluxe"),
       "Brisk PCB has no `deluxe` assembly service: choose economic, standard, prototype or "
       "custom."},
      {&brisk(), options(), order("standard", 0), "Assemble at least one board."},
      // Every fee basis: order with area, joints by tier, unique extended parts, through-hole
      // joints and order, the placement minimum above the joints.
      {&brisk(), options(), order(),
       "Economic assembly x10: Setup 18, Joints 3.4, Feeder loading 6, Hand soldering 1.4, "
       "Through-hole setup 2.5, Minimum placement 1.6 = 32.9 | " +
           only + " | " + stencil},
      // The promotion prices alone, though its fees would cost less.
      {&brisk(), options(),
       with(order("economic", 5),
            [](AssemblyOrder& o) {
              o.parts = 20;
              o.unique_parts = {2, 0, 3};
              o.tht_joints = 2;
              o.smt_joints = 1;
            }),
       "First order x5: First order 12 = 12 | " + only + " | " + stencil +
           " | New customers only."},
      // 4 x 2^30 through-hole joints wrap to 0 in 32 bits, and would fit the promotion.
      {&brisk(), options(),
       with(order("economic", 4),
            [](AssemblyOrder& o) {
              o.parts = 20;
              o.unique_parts = {1, 0, 0};
              o.tht_joints = 1073741824;
              o.smt_joints = 0;
            }),
       "Economic assembly x4: Setup 12, Hand soldering 75161927.68, Through-hole setup 2.5 = "
       "75161942.18 | " +
           only + " | " + stencil},
      // So would unique parts summing to 2^32.
      {&brisk(), options(),
       with(order("economic", 4),
            [](AssemblyOrder& o) {
              o.parts = 20;
              o.unique_parts = {U32_MAX, 1, 0};
              o.tht_joints = 0;
              o.smt_joints = 0;
            }),
       "Economic assembly x4: Setup 12 = 12 | " + only + " | " + stencil},
      // The economic service could take it for 32.90: the standard one charges the
      // shortfall, 20.005 - (42 - 32.9) = 10.905, one cent up.
      {&brisk(), options(), order("standard"),
       "Standard assembly x10: Setup 25, Sides 4, Joints 3, Batch 10, Handling 10.91 = 52.91 | " +
           only + " | " + handling},
      // Only warnings from the other service: the comparison still runs.
      {&brisk(), options("red"), order("standard"),
       "Standard assembly x10: Setup 25, Sides 4, Joints 3, Batch 10, Handling 10.91 = 52.91 | " +
           only + " | " + handling},
      // Too many boards for it: no comparison. Batch beyond 29 boards.
      {&brisk(), options(), order("standard", 60),
       "Standard assembly x60: Setup 25, Sides 4, Joints 18, Batch 20 = 67 | " + only},
      // Its parts are too small for it.
      {&brisk(), options(),
       with(order("standard"), [](AssemblyOrder& o) { o.smallest_package = "0201"; }),
       "Standard assembly x10: Setup 25, Sides 4, Joints 3, Batch 10 = 42 | " + only},
      // Already dearer by more than the handling amount: no line.
      {&brisk(), options(), with(order("standard"), [](AssemblyOrder& o) { o.xray_parts = 100; }),
       "Standard assembly x10: Setup 25, Sides 4, Joints 3, X-ray 200, Batch 10 = 242 | " + only},
      // No sides listed counts one; both count two.
      {&brisk(), options(), with(order("standard", 60), [](AssemblyOrder& o) { o.sides = {}; }),
       "Standard assembly x60: Setup 25, Sides 4, Joints 18, Batch 20 = 67 | " + only},
      {&brisk(), options(),
       with(order("standard", 60),
            [](AssemblyOrder& o) {
              o.sides = {Side::Top, Side::Bottom};
            }),
       "Standard assembly x60: Setup 25, Sides 8, Joints 18, Batch 20 = 71 | " + only},
      // Board-count tiers: up to 29, 99, 999, then the last rate.
      {&brisk(), options(), with(order("standard", 29), [](AssemblyOrder& o) { o.smt_joints = 0; }),
       "Standard assembly x29: Setup 25, Sides 4, Batch 10, Handling 28.54 = 67.54 | " + only +
           " | Handling: Economic assembly could assemble this order for $47.53, and Standard "
           "assembly must cost at least $20.01 more, so Brisk PCB charges the shortfall."},
      {&brisk(), options(),
       with(order("standard", 5000), [](AssemblyOrder& o) { o.smt_joints = 0; }),
       "Standard assembly x5000: Setup 25, Sides 4, Batch 35 = 64 | " + only},
      // Quoted only: the promotion's limits, or nothing.
      {&brisk(), options(),
       with(order("prototype", 5),
            [](AssemblyOrder& o) {
              o.parts = 20;
              o.unique_parts = {1, 1, 1};
              o.tht_joints = 0;
            }),
       "Starter offer x5: Starter offer 20 = 20 | " + only + " | One order per customer."},
      {&brisk(), options(),
       with(order("prototype", 6),
            [](AssemblyOrder& o) {
              o.parts = 20;
              o.unique_parts = {1, 1, 1};
              o.tht_joints = 0;
            }),
       "Brisk PCB prices Prototype assembly after reviewing the files; this order is beyond its "
       "Starter offer (at most 5 boards, 30 parts a board, 100 parts, 10 unique parts and 4 "
       "through-hole joints in all)."},
      {&brisk(), options(), order("custom"),
       "Brisk PCB prices Custom assembly after reviewing the files."},
  };
  for (const auto& c : cases) {
    const auto e = assembly_estimate(
        *c.profile,
        *process_of(*c.profile, c.profile == &minimal ? "tiny/2-layer" : "brisk/2-layer").process,
        c.options, c.order);
    EXPECT_EQ(summary(e, 0), c.summary);
    if (e) {
      EXPECT_EQ(e->currency, "USD");
      EXPECT_EQ(e->checked, "2026-11-20");
      EXPECT_EQ(e->process, "brisk/2-layer");
    }
  }
}

TEST(AssemblyEstimate, WithoutPricingOrPartsCatalogueAndInAnotherCurrency) {
  const Profile bare = edited("brisk", {}, {{"pricing"}, {"assembly", "parts"}});
  const auto e = assembly_estimate(bare, *process_of(bare, "brisk/2-layer").process, options(),
                                   order("economic", 60));
  ASSERT_TRUE(e.has_value()) << e.error();
  EXPECT_EQ(e->currency, "USD");
  EXPECT_EQ(e->checked, "2026-11-27");  // the profile's lastChecked
  EXPECT_EQ(e->notes.front(),
            "Assembly only: the boards are estimated separately, and parts are charged at the "
            "fab's prices, with spares for attrition.");
  const Profile euro = edited("brisk", {{{"pricing", "currency"}, "EUR"}});
  const auto s = assembly_estimate(euro, *process_of(euro, "brisk/2-layer").process, options(),
                                   order("standard"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->currency, "EUR");
  EXPECT_EQ(s->notes.back(),
            "Handling: Economic assembly could assemble this order for 32.90 EUR, and Standard "
            "assembly must cost at least 20.01 EUR more, so Brisk PCB charges the shortfall.");
}

}  // namespace
}  // namespace kv_fabs

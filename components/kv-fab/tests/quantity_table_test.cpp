#include "kv-fab/quantity_table.hpp"

#include <gtest/gtest.h>

#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/sink.hpp"

namespace kv_fab {
namespace {

kv_fabs::Estimate estimate(std::uint32_t quantity, double total) {
  kv_fabs::Estimate e;
  e.currency = "USD";
  e.quantity = quantity;
  e.total = total;
  return e;
}

TEST(QuantityTable, RowsFromEstimates) {
  Estimates as_asked;
  as_asked.board.estimate = estimate(10, 12.5);
  Estimates raised;
  raised.board.estimate = estimate(5, 7);
  Estimates assembly_reason;
  assembly_reason.board.estimate = estimate(10, 12.5);
  assembly_reason.assembly = Priced{std::nullopt, "The house doesn't assemble this board."};
  assembly_reason.complete = false;
  Estimates both_reasons;
  both_reasons.board.unavailable = "Too large for the house.";
  both_reasons.assembly = Priced{estimate(10, 40), "Assembly can't be priced."};
  Estimates none;
  struct Case {
    std::string_view name;
    std::uint32_t quantity, per_panel;
    Estimates estimates;
    std::string json;
  } cases[] = {
      {"priced as asked", 10, 6, as_asked,
       R"({"quantity":10,"priced":10,"boards":60,"bare":12.5,"assembled":null,"complete":true,"unavailable":null})"},
      {"raised to the minimum", 2, 1, raised,
       R"({"quantity":2,"priced":5,"boards":5,"bare":7.0,"assembled":null,"complete":true,"unavailable":null})"},
      {"the assembled reason", 10, 1, assembly_reason,
       R"({"quantity":10,"priced":10,"boards":10,"bare":12.5,"assembled":null,"complete":false,"unavailable":"The house doesn't assemble this board."})"},
      {"the bare reason first", 10, 1, both_reasons,
       R"({"quantity":10,"priced":10,"boards":10,"bare":null,"assembled":40.0,"complete":true,"unavailable":"Too large for the house."})"},
      {"past 32 bits", 4000000000u, 2, none,
       R"({"quantity":4000000000,"priced":4000000000,"boards":4294967295,"bare":null,"assembled":null,"complete":true,"unavailable":null})"},
      {"just fits", 2147483647u, 2, none,
       R"({"quantity":2147483647,"priced":2147483647,"boards":4294967294,"bare":null,"assembled":null,"complete":true,"unavailable":null})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        kv_json::to_compact(quantity_row_value(quantity_row(c.quantity, c.estimates, c.per_panel))),
        c.json)
        << c.name;
}

TEST(QuantityTable, TwoByThreePanel) {
  testing::PlanBoard b;
  b.board.outline.polygons = b.board.area;
  OrderForm order;
  order.process = "jlcpcb/2-layer";
  const kv_fabs::ProcessRef process = *kv_fabs::find_process(order.process);
  order.options = kv_fabs::default_options(process);
  order.panel = PanelSpec{};
  order.panel->columns = 2;
  order.panel->rows = 3;
  order.panel->spacing = 2;
  order.panel->rails = {5, RailSides::TopBottom};
  order.panel->separation = MouseBites{};
  const std::uint32_t quantities[] = {5, 10, 30, 2};
  const PartPrices prices[] = {std::nullopt, std::nullopt, std::nullopt};  // the shorter list
  std::optional<std::string> currency;
  const auto rows = quantity_rows(quantities, prices, b.input(), order, process, 6, currency);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].boards, 30u);
  EXPECT_EQ(rows[1].boards, 60u);
  EXPECT_EQ(rows[2].boards, 180u);
  for (const QuantityRow& r : rows) {
    EXPECT_EQ(r.priced, r.quantity);
    EXPECT_TRUE(r.bare);
  }
  EXPECT_EQ(currency, "USD");
  // A currency already set stays.
  std::optional<std::string> kept = "EUR";
  quantity_rows(quantities, prices, b.input(), order, process, 6, kept);
  EXPECT_EQ(kept, "EUR");
}

}  // namespace
}  // namespace kv_fab

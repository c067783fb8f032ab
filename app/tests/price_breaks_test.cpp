#include <gtest/gtest.h>

#include "design/price_breaks.hpp"

namespace korvane {
namespace {

TEST(PriceBreaks, QuantitiesAndLineViews) {
  kv_catalog::CatalogPart c1 = kv_catalog::CatalogPart::make("C1", "jlcsearch", 0);
  c1.prices = {{1, 0.5}, {10, 0.25}};
  const std::vector<kv_catalog::CatalogPart> parts = {c1};
  const kv_catalog::BomPricing pricing{"USD", {}};
  const std::vector<kv_catalog::BomLine> used = {{"C1", {"R1", "R2"}, 2}};
  const std::vector<kv_catalog::BomLine> none_charged = {{"C1", {}, 0}};
  const std::uint32_t quantities[] = {0, 10};

  QuantityPriceInput input{used, parts, &pricing, {"note"}, true, false, false};
  auto entries = priced_at_quantities(quantities, input);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].quantity, 1u);  // 0 is priced as 1
  EXPECT_EQ(entries[1].quantity, 10u);
  ASSERT_TRUE(entries[0].lines);
  EXPECT_EQ((*entries[0].lines)[0].charged, 2u);
  EXPECT_EQ((*entries[1].lines)[0].charged, 20u);
  EXPECT_DOUBLE_EQ(entries[1].summary.parts, 5.0);  // 20 at 0.25
  EXPECT_EQ(entries[1].shared, (std::vector<std::string>{"note"}));
  EXPECT_TRUE(entries[1].first_flag);
  EXPECT_FALSE(entries[1].second_flag);

  // Nothing charged: no line list, unless the form keeps the lines.
  QuantityPriceInput empty{none_charged, parts, &pricing, {}, false, true, false};
  EXPECT_FALSE(priced_at_quantities(quantities, empty)[0].lines);
  empty.keep_lines = true;
  EXPECT_TRUE(priced_at_quantities(quantities, empty)[0].lines);
  EXPECT_TRUE(priced_at_quantities({}, empty).empty());
}

}  // namespace
}  // namespace korvane

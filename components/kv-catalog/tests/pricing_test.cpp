// Pricing a bill of materials: the worked example, merging, the quantity
// charged and every problem sentence, and the written form.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kv-catalog/pricing.hpp"
#include "kv-json/record_io.hpp"

namespace kv_catalog {
namespace {

const BomPricing USD_EXTENDED_FEE{"USD", {{"extended part", {JlcClass::extended}, 3.0}}};

CatalogPart priced(std::string lcsc, std::vector<PriceBreak> prices) {
  CatalogPart p = CatalogPart::make(std::move(lcsc), "jlcpcb", 1000);
  p.prices = std::move(prices);
  p.stock = 1'000'000;
  p.jlc = JlcClass::basic;
  return p;
}

TEST(BomPricing, WorkedExample) {
  CatalogPart p = priced("C25804", {{20, 0.01}, {200, 0.008}, {1000, 0.006}});
  p.min_order = 100;
  p.attrition = 5;
  p.stock = 50;
  p.jlc = JlcClass::extended;
  const BomLine lines[] = {{"C25804", {"R1", "R2"}, 2}};
  const BomPrice b = price_bom(lines, 5, {&p, 1}, USD_EXTENDED_FEE);
  ASSERT_EQ(b.lines.size(), 1u);
  const PricedLine& l = b.lines[0];
  EXPECT_EQ(l.needed, 10u);
  EXPECT_EQ(l.charged, 105u);
  EXPECT_EQ(l.unit_price, 0.01);
  EXPECT_EQ(l.extended_price, 105 * 0.01);
  EXPECT_EQ(l.enough_stock, false);
  EXPECT_EQ(l.problems, std::vector<std::string>{"only 50 in stock of 105 needed"});
  EXPECT_EQ(l.fees, (std::vector<Fee>{{"extended part", 3.0}}));
  // The sums are not rounded.
  EXPECT_EQ(b.parts, 105 * 0.01);
  EXPECT_EQ(b.fees, 3.0);
  EXPECT_EQ(b.total, 105 * 0.01 + 3.0);
  EXPECT_FALSE(b.complete);
  EXPECT_EQ(kv_json::to_json_text(b),
            R"({"boards":5,"currency":"USD","lines":[{"lcsc":"C25804","designators":["R1","R2"],)"
            R"("perBoard":2,"needed":10,"charged":105,"unitPrice":0.01,"extendedPrice":1.05,)"
            R"("fees":[{"item":"extended part","amount":3.0}],"stock":50,"enoughStock":false,)"
            R"("jlc":"extended","checkedAt":"1970-01-01T00:00:01Z","source":"jlcpcb",)"
            R"("problems":["only 50 in stock of 105 needed"]}],"parts":1.05,"fees":3.0,)"
            R"("total":4.05,"complete":false,"oldestCheck":"1970-01-01T00:00:01Z"})");
}

TEST(BomPricing, LinesMergeByCanonicalNumberAndUnnumberedComeLast) {
  const CatalogPart parts[] = {priced("C1234", {{1, 0.5}})};
  const BomLine lines[] = {{"R-10k", {"R9"}, 1},
                           {"C1234", {"R1"}, 1},
                           {"", {"R8"}, 4},
                           {" c1234", {"R2", "R3"}, 2},
                           {"C77", {"U1"}, 4'294'967'295u},
                           {"77", {"U2"}, 4'294'967'295u}};
  const BomPrice b = price_bom(lines, 2, parts, USD_EXTENDED_FEE);
  ASSERT_EQ(b.lines.size(), 4u);
  EXPECT_EQ(b.lines[0].lcsc, "C1234");
  EXPECT_EQ(b.lines[0].per_board, 3u);
  EXPECT_EQ(b.lines[0].designators, (std::vector<std::string>{"R1", "R2", "R3"}));
  EXPECT_TRUE(b.lines[0].problems.empty());
  EXPECT_TRUE(b.lines[0].fees.empty());  // basic: the rule is for extended parts
  // Saturated per board; the need is counted in 64 bits.
  EXPECT_EQ(b.lines[1].lcsc, "C77");
  EXPECT_EQ(b.lines[1].per_board, 4'294'967'295u);
  EXPECT_EQ(b.lines[1].needed, 8'589'934'590u);
  EXPECT_EQ(b.lines[1].problems,
            std::vector<std::string>{"C77 hasn't been found in the catalog, so it isn't priced"});
  EXPECT_TRUE(b.lines[1].fees.empty());
  EXPECT_FALSE(b.lines[1].jlc);
  EXPECT_EQ(b.lines[2].lcsc, "R-10k");
  EXPECT_EQ(b.lines[2].problems,
            std::vector<std::string>{"`R-10k` isn't an LCSC part number like C2040"});
  EXPECT_EQ(b.lines[3].lcsc, "");
  EXPECT_EQ(b.lines[3].charged, 8u);
  EXPECT_EQ(b.lines[3].problems,
            std::vector<std::string>{"`` isn't an LCSC part number like C2040"});
  EXPECT_EQ(b.parts, 3.0);
  EXPECT_FALSE(b.complete);
  const std::string text = kv_json::to_json_text(b.lines[3]);
  EXPECT_NE(text.find(R"("unitPrice":null,"extendedPrice":null,"fees":[],"stock":null,)"
                      R"("enoughStock":null,"jlc":null,"checkedAt":null,"source":null)"),
            std::string::npos)
      << text;
}

struct ChargeCase {
  std::string_view name;
  std::uint32_t quantity;
  std::vector<PriceBreak> prices;
  std::optional<std::uint64_t> min_order;
  std::optional<std::uint64_t> attrition;
  std::uint64_t charged;
  std::optional<double> unit_price;
};

TEST(BomPricing, ChargedQuantityAndBreak) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const ChargeCase cases[] = {
      {"zero needed", 0, {{10, 0.2}, {100, 0.1}}, 50, 5, 0, 0.2},
      {"at a break", 100, {{10, 0.2}, {100, 0.1}}, {}, {}, 100, 0.1},
      {"one below", 99, {{10, 0.2}, {100, 0.1}}, {}, {}, 99, 0.2},
      {"only break 500", 10, {{500, 0.3}}, {}, {}, 500, 0.3},
      {"below every break", 3, {{1, 0.5}}, {}, {}, 3, 0.5},
      {"attrition after max", 10, {{1, 0.5}}, 100, 5, 105, 0.5},
      {"saturates", 1, {{1, 0.5}}, max - 1, 5, max, 0.5},
      {"no breaks", 5, {}, {}, {}, 5, std::nullopt},
  };
  for (const ChargeCase& c : cases) {
    CatalogPart p = priced("C5", c.prices);
    p.min_order = c.min_order;
    p.attrition = c.attrition;
    const BomLine lines[] = {{"C5", {}, c.quantity}};
    const BomPrice b = price_bom(lines, 1, {&p, 1}, USD_EXTENDED_FEE);
    EXPECT_EQ(b.lines[0].charged, c.charged) << c.name;
    EXPECT_EQ(b.lines[0].unit_price, c.unit_price) << c.name;
    if (c.unit_price) {
      EXPECT_EQ(b.lines[0].extended_price, static_cast<double>(c.charged) * *c.unit_price)
          << c.name;
    }
  }
}

TEST(BomPricing, ProblemsComeInStepOrderAndFeesStay) {
  CatalogPart cny = priced("C9", {});
  cny.currency = "CNY";
  cny.stock.reset();
  cny.jlc.reset();
  cny.checked_at = 5000;
  cny.stock_checked_at = 4000;
  const BomPricing pricing{"USD",
                           {{"extended part", {JlcClass::extended, JlcClass::extended}, 3.0},
                            {"any part", {JlcClass::basic, JlcClass::extended}, 0.5}}};
  const BomLine lines[] = {{"C9", {"X"}, 1}};
  BomPrice b = price_bom(lines, 1, {&cny, 1}, pricing);
  EXPECT_EQ(b.lines[0].problems,
            (std::vector<std::string>{"the catalog lists no price", "its stock is unknown",
                                      "its JLCPCB class is unknown, so it is costed as Extended"}));
  // An unknown class pays the Extended charges, each rule once.
  EXPECT_EQ(b.lines[0].fees, (std::vector<Fee>{{"extended part", 3.0}, {"any part", 0.5}}));
  EXPECT_EQ(b.fees, 3.5);
  EXPECT_EQ(b.lines[0].checked_at, 4000);
  EXPECT_EQ(b.oldest_check, 4000);

  cny.prices = {{1, 2.0}};
  cny.stock = 1200;
  const BomLine many[] = {{"C9", {"X"}, 2000}};
  b = price_bom(many, 1, {&cny, 1}, pricing);
  EXPECT_EQ(b.lines[0].problems,
            (std::vector<std::string>{"priced in CNY, not USD, so it isn't added up",
                                      "only 1,200 in stock of 2,000 needed",
                                      "its JLCPCB class is unknown, so it is costed as Extended"}));
  EXPECT_FALSE(b.lines[0].unit_price);
  cny.currency = "usd";
  b = price_bom(many, 1, {&cny, 1}, pricing);
  EXPECT_EQ(b.lines[0].problems[0], "priced in usd, not USD, so it isn't added up");
}

TEST(BomPricing, LaterRecordOfANumberWinsAndEmptyBomIsComplete) {
  const CatalogPart parts[] = {priced("C3", {{1, 1.0}}), priced("C3", {{1, 2.0}})};
  const BomLine lines[] = {{"C3", {}, 1}};
  EXPECT_EQ(price_bom(lines, 1, parts, USD_EXTENDED_FEE).lines[0].unit_price, 2.0);
  const BomPrice none = price_bom({}, 3, parts, USD_EXTENDED_FEE);
  EXPECT_TRUE(none.complete);
  EXPECT_EQ(kv_json::to_json_text(none),
            R"({"boards":3,"currency":"USD","lines":[],"parts":0.0,"fees":0.0,"total":0.0,)"
            R"("complete":true,"oldestCheck":null})");
}

}  // namespace
}  // namespace kv_catalog

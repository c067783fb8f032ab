// The part record's JSON forms in both directions, with every refusal's words,
// and the two readers of price lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kv-catalog/part.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"

namespace kv_catalog {
namespace {

constexpr std::string_view MIN_TEXT =
    R"({"lcsc":"C1","mpn":"","description":"","currency":"USD","checkedAt":"2026-11-27T04:07:20Z","source":"jlcsearch"})";
constexpr TimeMs CHECKED = 1'795'752'440'000;  // 2026-11-27T04:07:20Z

CatalogPart full_part() {
  CatalogPart p = CatalogPart::make("C2040", "jlcpcb", CHECKED + 1);
  p.mpn = "RP2040";
  p.manufacturer = "";
  p.description = "MCU \"quoted\" µ";
  p.package = "LQFN-56";
  p.category = "Embedded Processors";
  p.subcategory = "Microcontrollers";
  p.jlc = JlcClass::preferred;
  p.stock = 0;
  p.stock_checked_at = -1;
  p.prices = {{1, 0.7}, {10, 0.5}};
  p.currency = "CNY";
  p.datasheet = "https://example.com/a.pdf";
  p.params.tolerance = 5.0;
  p.params.color = "red";
  p.attributes = {{"b", "2"}, {"a", "1"}};
  p.joints = 4'294'967'295u;
  p.min_order = 18'446'744'073'709'551'615u;
  p.attrition = 3;
  return p;
}

TEST(CatalogRecord, NewRecordWritesSixKeysAndReadsBack) {
  const CatalogPart p = CatalogPart::make("C1", "jlcsearch", CHECKED);
  EXPECT_TRUE(p.params.is_empty());
  EXPECT_EQ(kv_json::to_json_text(p), MIN_TEXT);
  auto back = kv_json::from_text<CatalogPart>(MIN_TEXT);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, p);
}

TEST(CatalogRecord, FullRecordWritesInDeclaredOrderAndRoundTrips) {
  const CatalogPart p = full_part();
  const std::string text = kv_json::to_json_text(p);
  EXPECT_EQ(
      text,
      R"({"lcsc":"C2040","mpn":"RP2040","manufacturer":"","description":"MCU \"quoted\" µ",)"
      R"("package":"LQFN-56","category":"Embedded Processors","subcategory":"Microcontrollers",)"
      R"("jlc":"preferred","stock":0,"stockCheckedAt":"1969-12-31T23:59:59.999Z",)"
      R"("prices":[{"min":1,"price":0.7},{"min":10,"price":0.5}],"currency":"CNY",)"
      R"("datasheet":"https://example.com/a.pdf","params":{"tolerance":5.0,"color":"red"},)"
      R"("attributes":{"a":"1","b":"2"},"joints":4294967295,"minOrder":18446744073709551615,)"
      R"("attrition":3,"checkedAt":"2026-11-27T04:07:20.001Z","source":"jlcpcb"})");
  auto back = kv_json::from_text<CatalogPart>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, p);
  // The same from a parsed value.
  auto value = kv_json::parse_json_value(text);
  ASSERT_TRUE(value);
  auto from_value = kv_json::from_value<CatalogPart>(*value);
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(*from_value, p);
}

TEST(CatalogRecord, ArrayFormReadsAllTwentyValues) {
  const std::string arr =
      R"(["C5","","M","",null,null,null,{"basic":null},7,null,[[1,2]],"USD",null,)"
      R"([null,null,null,null,null,5],{},null,null,null,"2026-11-27","basic-list"])";
  auto p = kv_json::from_text<CatalogPart>(arr);
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->lcsc, "C5");
  EXPECT_EQ(p->manufacturer, "M");
  EXPECT_EQ(p->jlc, JlcClass::basic);
  EXPECT_EQ(p->stock, 7u);
  ASSERT_EQ(p->prices.size(), 1u);
  EXPECT_EQ(p->prices[0], (PriceBreak{1, 2.0}));
  EXPECT_EQ(p->params.tolerance, 5.0);
  EXPECT_EQ(p->checked_at, 1'795'737'600'000);
  EXPECT_EQ(p->source, "basic-list");
}

// A non-finite parameter is written as null and reads back as absent.
TEST(CatalogRecord, NonFiniteParameterWritesNullAndReadsAbsent) {
  CatalogPart p = CatalogPart::make("C1", "x", 0);
  p.params.resistance = std::numeric_limits<double>::infinity();
  p.params.voltage = 5.0;
  const std::string text = kv_json::to_json_text(p);
  EXPECT_NE(text.find(R"("params":{"resistance":null,"voltage":5.0})"), std::string::npos) << text;
  auto back = kv_json::from_text<CatalogPart>(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->params.resistance);
  EXPECT_EQ(back->params.voltage, 5.0);
  // No reader makes one: a JSON number is always finite.
  EXPECT_FALSE(kv_json::from_text<CatalogPart>(
      R"({"lcsc":"C1","currency":"USD","checkedAt":"1970-01-01","source":"x","params":{"power":1e999}})"));
}

struct ReadCase {
  std::string_view name;
  std::string text;
  std::string_view error;  // empty: reads; else the message's start
};

std::string with(std::string_view extra) {
  std::string s(MIN_TEXT);
  s.pop_back();
  s += ",";
  s += extra;
  s += "}";
  return s;
}

TEST(CatalogRecord, ReadingTable) {
  const ReadCase cases[] = {
      {"unknown key skipped", with(R"("future":{"a":[1,2,{"b":null}]})"), ""},
      {"duplicate lcsc", with(R"("lcsc":"C2")"), "duplicate field `lcsc`"},
      {"missing currency", R"({"lcsc":"C1","checkedAt":"2026-11-27T04:07:20Z","source":"x"})",
       "missing field `currency`"},
      {"currency before source", R"({"lcsc":"C1","checkedAt":"2026-11-27T04:07:20Z"})",
       "missing field `currency`"},
      {"missing lcsc", R"({"currency":"USD"})", "missing field `lcsc`"},
      {"missing checkedAt", R"({"lcsc":"C1","currency":"USD","source":"x"})",
       "missing field `checkedAt`"},
      {"jlc null is unknown", with(R"("jlc":null)"), ""},
      {"jlc object form", with(R"("jlc":{"extended":null})"), ""},
      {"jlc capitalised", with(R"("jlc":"Basic")"),
       "unknown variant `Basic`, expected one of `basic`, `preferred`, `extended`"},
      {"stock float", with(R"("stock":12.0)"), "invalid type"},
      {"stock negative", with(R"("stock":-1)"), "invalid value"},
      {"stock string", with(R"("stock":"5")"), "invalid type"},
      {"joints past u32", with(R"("joints":4294967296)"), "invalid value"},
      {"joints at u32", with(R"("joints":4294967295)"), ""},
      {"minOrder exponent", with(R"("minOrder":1e3)"), "invalid type"},
      {"bad time", R"({"lcsc":"C1","currency":"USD","checkedAt":"yesterday","source":"x"})",
       "`yesterday` is not a time like 2026-11-27T04:07:20Z"},
      {"bad stock time", with(R"("stockCheckedAt":"soon")"),
       "`soon` is not a time like 2026-11-27T04:07:20Z"},
      {"null text", with(R"("datasheet":null)"), ""},
      {"null required text", R"({"lcsc":null,"currency":"USD"})", "invalid type: null"},
      {"null mpn", with(R"("mpn":null)"), "duplicate field `mpn`"},
      {"null description", R"({"lcsc":"C1","description":null})", "invalid type: null"},
      {"null prices", with(R"("prices":null)"), "invalid type: null"},
      {"null params", with(R"("params":null)"), "invalid type: null"},
      {"attributes not strings", with(R"("attributes":{"a":1})"), "invalid type"},
      {"price integer", with(R"("prices":[{"min":1,"price":2}])"), ""},
      {"price null", with(R"("prices":[{"min":1,"price":null}])"), "invalid type: null"},
      {"price negative kept", with(R"("prices":[{"price":-1.5,"min":3,"x":0}])"), ""},
      {"price break duplicate", with(R"("prices":[{"min":1,"min":2,"price":1}])"),
       "duplicate field `min`"},
      {"price break missing", with(R"("prices":[{"min":1}])"), "missing field `price`"},
      {"price break short", with(R"("prices":[[1]])"),
       "invalid length 1, expected struct PriceBreak with 2 elements"},
      {"price break long", with(R"("prices":[[1,2,3]])"), "trailing"},
      {"min float", with(R"("prices":[[1.0,2]])"), "invalid type"},
      {"params array", with(R"("params":[1,2,3])"), ""},
      {"params twelve", with(R"("params":[1,2,3,4,5,6,"X7R",8,9,10,"red",12])"), "trailing"},
      {"params dielectric number", with(R"("params":{"dielectric":5})"), "invalid type"},
      {"params unknown skipped", with(R"("params":{"q":5,"power":0.1})"), ""},
      {"params duplicate", with(R"("params":{"power":1,"power":2})"), "duplicate field `power`"},
      {"array 18",
       R"(["C1","",null,"",null,null,null,null,null,null,[],"USD",null,{},{},null,null,null])",
       "invalid length 18, expected struct CatalogPart with 20 elements"},
      {"array 19",
       R"(["C1","",null,"",null,null,null,null,null,null,[],"USD",null,{},{},null,null,null,"2026-01-01"])",
       "invalid length 19, expected struct CatalogPart with 20 elements"},
      {"array 5", R"(["C1","","","",""])",
       "invalid length 11, expected struct CatalogPart with 20 elements"},
      {"array empty", "[]", "invalid length 0, expected struct CatalogPart with 20 elements"},
      {"array 21",
       R"(["C1","",null,"",null,null,null,null,null,null,[],"USD",null,{},{},null,null,null,"2026-01-01","x",1])",
       "trailing"},
      {"not a record", "5", "invalid type: integer `5`, expected struct CatalogPart"},
  };
  for (const ReadCase& c : cases) {
    auto r = kv_json::from_text<CatalogPart>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().text().starts_with(c.error)) << c.name << ": " << r.error().text();
      EXPECT_NE(r.error().text().find(" at line 1 column "), std::string::npos) << c.name;
    }
  }
}

TEST(CatalogRecord, ReadValuesKeepTheirForms) {
  auto p = kv_json::from_text<CatalogPart>(with(
      R"("attributes":{"z":"1","a":"2","z":"3"},"prices":[{"min":5,"price":2},{"min":1,"price":-0.0}],"jlc":null,"manufacturer":"")"));
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->attributes.at("z"), "3");
  // Read in the order given, unsorted and unchecked.
  ASSERT_EQ(p->prices.size(), 2u);
  EXPECT_EQ(p->prices[0].min, 5u);
  EXPECT_EQ(p->prices[0].price, 2.0);
  EXPECT_TRUE(std::signbit(p->prices[1].price));
  EXPECT_FALSE(p->jlc);
  EXPECT_EQ(p->manufacturer, "");
  EXPECT_EQ(
      kv_json::to_json_text(*p).find(R"("attributes":{"a":"2","z":"3"})") == std::string::npos,
      false);
}

struct PriceTextCase {
  std::string_view text;
  std::vector<PriceBreak> breaks;
};

TEST(PriceText, Table) {
  const PriceTextCase cases[] = {
      {"", {}},
      {"10:0.08,1:0.10", {{1, 0.10}, {10, 0.08}}},
      {"1:0.10,1:0.09", {{1, 0.10}}},
      {"1-9:0.10,10-99:0.08", {{1, 0.10}, {10, 0.08}}},
      {" 1 - 9 : 0.10 ,\u00a010 :\t0.08 ", {{1, 0.10}, {10, 0.08}}},
      {"5", {}},
      {"-5:1", {}},
      {"x:1", {}},
      {"1:-0.5", {}},
      {"1:1e999", {}},
      {"1:0.1:2", {}},
      {"1:inf,2:nan,3:infinity", {}},
      {"+:1,+4:+0.5", {{4, 0.5}}},
      {"7:-0,8:0", {{7, -0.0}, {8, 0.0}}},
      {"18446744073709551615:1,18446744073709551616:1", {{18446744073709551615u, 1.0}}},
      {"3:1,2:2,3:3,1:4", {{1, 4.0}, {2, 2.0}, {3, 1.0}}},
      {"1:1e-2", {{1, 0.01}}},
  };
  for (const PriceTextCase& c : cases) {
    EXPECT_EQ(parse_price_breaks(c.text), c.breaks) << c.text;
  }
  EXPECT_TRUE(std::signbit(parse_price_breaks("7:-0")[0].price));
}

TEST(PriceRanges, ElementsQualifyOneByOne) {
  auto v = kv_json::parse_json_value(
      R"([{"startQuantity":10,"unitPrice":0.0123},{"startQuantity":10.0,"unitPrice":1},)"
      R"({"startQuantity":1e3,"unitPrice":1},{"startQuantity":"10","unitPrice":1},)"
      R"({"startQuantity":-1,"unitPrice":1},{"startQuantity":2,"unitPrice":2,"x":1},)"
      R"({"startQuantity":3,"unitPrice":-0.5},{"startQuantity":4,"unitPrice":-0.0},)"
      R"({"startQuantity":0,"unitPrice":0},{"startQuantity":5,"unitPrice":"1"},)"
      R"({"startQuantity":6},[1,2],7,{"startQuantity":2,"unitPrice":9}])");
  ASSERT_TRUE(v);
  auto breaks = read_price_breaks(v->array());
  const std::vector<PriceBreak> want = {{10, 0.0123}, {2, 2.0}, {4, -0.0}, {0, 0.0}, {2, 9.0}};
  EXPECT_EQ(breaks, want);
  EXPECT_TRUE(std::signbit(breaks[2].price));
  sort_price_breaks(breaks);
  const std::vector<PriceBreak> sorted = {{0, 0.0}, {2, 2.0}, {2, 9.0}, {4, -0.0}, {10, 0.0123}};
  EXPECT_EQ(breaks, sorted);
}

}  // namespace
}  // namespace kv_catalog

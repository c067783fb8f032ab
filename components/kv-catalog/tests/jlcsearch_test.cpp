// jlcsearch over a scripted transport: the requests each call sends, the entry reader
// and the answer statuses.
#include <gtest/gtest.h>

#include <deque>

#include "kv-catalog/providers/jlcsearch.hpp"
#include "kv-json/parse.hpp"
#include "scripted_transport.hpp"

namespace kv_catalog {
namespace {

constexpr TimeMs JLCSEARCH_T0 = 1'700'000'000'000;

class FixedClock final : public Clock {
 public:
  TimeMs now_ms() const override { return JLCSEARCH_T0; }
  bool sleep(std::int64_t, const Cancel&) const override { return true; }
};

using testing::ScriptedTransport;

struct JlcsearchFixture {
  FixedClock clock;
  ScriptedTransport transport;
  HostPacer pacer{0};
  WebClient client{transport, clock, pacer, never_cancelled()};
  JlcSearch provider{"https://search.example/"};
  void answer(std::string body, std::uint16_t status = 200) {
    transport.answers.push_back({status, {}, std::move(body)});
  }
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const HttpRequest& r : transport.sent) out.push_back(r.url);
    return out;
  }
};

std::optional<CatalogPart> entry(std::string_view json) {
  return parse_jlcsearch_part(*kv_json::parse_json_value(json), JLCSEARCH_T0);
}

TEST(JlcSearch, Requests) {
  JlcsearchFixture f;
  f.answer(R"({"components":[{"lcsc":"C1"},{"lcsc":"C10"},{"lcsc":1}]})");
  f.answer(R"({"components":[]})");
  const std::vector<std::string> numbers{"C1", "C2"};
  const auto got = f.provider.lookup(f.client, numbers);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 2u);  // "C1" and the number 1, not C10
  f.answer("{}");
  ASSERT_TRUE(f.provider.search(f.client, Search{.text = "  a b&c=d/é ", .package = " \t"}));
  f.answer("{}");
  ASSERT_TRUE(f.provider.search(f.client, Search{.text = " ", .package = " 0402 "}));
  EXPECT_EQ(f.urls(), (std::vector<std::string>{
                          "https://search.example/components/list.json?search=C1",
                          "https://search.example/components/list.json?search=C2",
                          "https://search.example/components/list.json?search=a+b%26c%3Dd%2F%C3%A9",
                          "https://search.example/components/list.json?search=&package=0402"}));
  const HttpRequest& r = f.transport.sent[0];
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].name + "=" + r.headers[0].value, "Accept=application/json");
  EXPECT_EQ(r.headers[1].name, "User-Agent");
  EXPECT_FALSE(r.post);
}

TEST(JlcSearch, Passives) {
  JlcsearchFixture f;
  f.answer(R"({"resistors":[{"lcsc":"C1","description":"10kΩ"},{"lcsc":"C2","category":"Other"}]})");
  auto got = f.provider.find_passives(
      f.client, PassiveQuery{.has_value = true, .number = 1e-7, .package = " 0402", .cls = PassiveClass::resistor});
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0].category, "Resistors");
  EXPECT_EQ((*got)[1].category, "Other");
  f.answer("{}");
  ASSERT_TRUE(f.provider.find_passives(
      f.client, PassiveQuery{.has_value = true, .number = 2.2e-11, .package = "", .cls = PassiveClass::capacitor}));
  // No match for the colour: a text search follows and its parts come after.
  f.answer(R"({"leds":[{"lcsc":"C5","category":"Optoelectronics"}]})");
  f.answer(R"({"components":[{"lcsc":"C6"}]})");
  got = f.provider.find_passives(f.client, PassiveQuery{.color = "warm-white", .cls = PassiveClass::led});
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].lcsc, "C6");
  f.answer("{}");
  f.answer("", 503);
  f.answer("", 503);
  f.answer("", 503);
  got = f.provider.find_passives(f.client, PassiveQuery{.color = "ir", .package = "0603", .cls = PassiveClass::led});
  ASSERT_FALSE(got);  // the fallback's failure fails the call
  EXPECT_EQ(f.urls(), (std::vector<std::string>{
                          "https://search.example/resistors/list.json?resistance=0.0000001&package=+0402",
                          "https://search.example/capacitors/list.json?capacitance=0.000000000022&package=",
                          "https://search.example/leds/list.json?color=warm-white",
                          "https://search.example/components/list.json?search=warm+white+LED",
                          "https://search.example/leds/list.json?color=ir&package=0603",
                          "https://search.example/components/list.json?search=infrared+LED&package=0603",
                          "https://search.example/components/list.json?search=infrared+LED&package=0603",
                          "https://search.example/components/list.json?search=infrared+LED&package=0603"}));
  // Other kinds, or no value: nothing is sent.
  const std::size_t before = f.transport.sent.size();
  for (const PassiveQuery& q : {PassiveQuery{.cls = PassiveClass::resistor},
                                PassiveQuery{.cls = PassiveClass::led},
                                PassiveQuery{.has_value = true, .number = 1, .cls = PassiveClass::inductor}}) {
    const auto refused = f.provider.find_passives(f.client, q);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ProviderError::Kind::Unsupported);
  }
  EXPECT_EQ(f.transport.sent.size(), before);
}

TEST(JlcSearch, Statuses) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string display;
  };
  const Case cases[] = {
      {400, R"({"message":" bad package "})", "jlcsearch can't search for that:  bad package "},
      {400, R"({"message":5})", "jlcsearch can't search for that: it rejected the search"},
      {400, "nope", "jlcsearch can't search for that: it rejected the search"},
      {404, "{}", "jlcsearch answered HTTP 404"},
      {204, "", "jlcsearch answered HTTP 204"},
      {200, "[", ""},
  };
  for (const Case& c : cases) {
    JlcsearchFixture f;
    f.answer(c.body, c.status);
    const auto got = f.provider.search(f.client, Search{.text = "x"});
    ASSERT_FALSE(got) << c.status;
    if (c.display.empty()) {
      EXPECT_TRUE(got.error().text.starts_with("jlcsearch's answer isn't JSON: ")) << got.error().text;
    } else {
      EXPECT_EQ(got.error().display(), c.display);
    }
  }
  for (const char* body : {"[]", "5", R"({"components":{}})", R"({"parts":[{"lcsc":"C1"}]})"}) {
    JlcsearchFixture f;
    f.answer(body);
    const auto got = f.provider.search(f.client, Search{.text = "x"});
    ASSERT_TRUE(got) << body;
    EXPECT_TRUE(got->empty()) << body;
  }
}

TEST(JlcSearch, Entries) {
  struct ClassCase {
    const char* members;
    std::optional<JlcClass> cls;
  };
  for (const ClassCase& c : {ClassCase{R"("is_basic":true,"is_preferred":false)", JlcClass::basic},
                             {R"("is_basic":false,"is_preferred":true)", JlcClass::preferred},
                             {R"("is_basic":false,"is_preferred":false)", JlcClass::extended},
                             {R"("is_basic":false)", std::nullopt},
                             {R"("is_preferred":true)", JlcClass::preferred},
                             {R"("is_preferred":false)", std::nullopt},
                             {R"("is_basic":1,"is_preferred":false)", std::nullopt}}) {
    const std::string json = std::string(R"({"lcsc":"C1",)") + c.members + "}";
    EXPECT_EQ(entry(json)->jlc, c.cls) << c.members;
  }
  struct PriceCase {
    const char* members;
    std::vector<PriceBreak> prices;
  };
  for (const PriceCase& c : {PriceCase{R"("price":0.5,"price1":9)", {{1, 0.5}}},
                             {R"("price":-1,"price1":9)", {}},
                             {R"("price":"10-99:0.01,1-9:0.02")", {{1, 0.02}, {10, 0.01}}},
                             {R"("price":"0.5","price1":9)", {}},
                             {R"("price":null,"price1":2)", {{1, 2.0}}},
                             {R"("price1":"1:2")", {}}}) {
    const std::string json = std::string(R"({"lcsc":"C1",)") + c.members + "}";
    EXPECT_EQ(entry(json)->prices, c.prices) << c.members;
  }
  const auto part = entry(R"({"lcsc":" c42 ","mfr":" M ","package":" ","stock":5,
      "stock_checked_at":" 2026-11-27T04:07:20Z ",
      "attributes":" {\"a\":\"1\",\"b\":2,\"a\":\" 3 \"} "})");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->lcsc, "C42");
  EXPECT_EQ(part->mpn, "M");
  EXPECT_EQ(part->package, std::nullopt);
  EXPECT_EQ(part->stock, 5u);
  EXPECT_EQ(part->stock_checked_at, 1'795'752'440'000);
  EXPECT_EQ(part->attributes, (std::map<std::string, std::string>{{"a", " 3 "}}));
  EXPECT_EQ(part->source, "jlcsearch");
  EXPECT_TRUE(entry(R"({"lcsc":"C1","attributes":"{\"a\":\"1\"} x"})")->attributes.empty());
  EXPECT_TRUE(entry(R"({"lcsc":"C1","attributes":"[\"a\"]"})")->attributes.empty());
  EXPECT_EQ(entry(R"({"lcsc":"C1","stock":5.0})")->stock, std::nullopt);
  EXPECT_EQ(entry(R"({"lcsc":2040})")->lcsc, "C2040");
  for (const char* bad : {R"({"lcsc":true})", R"({"lcsc":"x"})", R"({})", R"("C1")"}) {
    EXPECT_FALSE(entry(bad)) << bad;
  }
}

}  // namespace
}  // namespace kv_catalog

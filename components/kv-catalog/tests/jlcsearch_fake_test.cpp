// jlcsearch over the real transport against a loopback fake: the fake decodes each query
// string, serves the four list paths from a small table, and answers the failures the
// service gives.
#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "kv-catalog/https_transport.hpp"
#include "kv-catalog/providers/jlcsearch.hpp"
#include "kv-test/loopback_http.hpp"

namespace kv_catalog {
namespace {

using kv_test::Exchange;
using kv_test::Fields;
using kv_test::LoopbackHttp;
using kv_test::Request;

constexpr TimeMs JLCSEARCH_FAKE_T0 = 1'700'000'000'000;

// The service's side, keyed by path and the decoded search text.
void serve(const Request& r, Exchange& out) {
  const Fields pairs = kv_test::form_decode(r.query());
  const auto value = [&](std::string_view name) {
    for (const auto& [k, v] : pairs) {
      if (k == name) return v;
    }
    return std::string();
  };
  const std::string path = r.path();
  if (path == "/components/list.json") {
    const std::string search = value("search");
    if (search == "bad") return (void)out.send(400, R"({"message":"no such package"})");
    if (search == "worse") return (void)out.send(400, R"({"error":true})");
    if (search == "gone") return (void)out.send(404, R"({"message":"not here"})");
    if (search == "empty") return (void)out.send(204, "");
    if (search == "C1") {
      return (void)out.send(200, R"({"components":[
          {"lcsc":"C1","mfr":"M1","package":"0402","is_basic":true,"is_preferred":false,"price":0.01},
          {"lcsc":"C10","mfr":"M10"}]})");
    }
    if (search == "warm white LED") {
      return (void)out.send(200, R"({"components":[{"lcsc":1005,"description":"warm white LED"}]})");
    }
    return (void)out.send(200, R"({"components":[]})");
  }
  if (path == "/resistors/list.json") {
    return (void)out.send(200, R"({"resistors":[
        {"lcsc":"C25744","description":"10kΩ ±1% 62.5mW","package":"0402","stock":"9"}]})");
  }
  if (path == "/capacitors/list.json") {
    return (void)out.send(200, R"({"capacitors":[{"lcsc":"C1525","description":"100nF 16V"}]})");
  }
  if (path == "/leds/list.json") return (void)out.send(200, R"({"leds":[]})");
  out.send(404, "");
}

struct JlcsearchFakeFixture {
  LoopbackHttp server{serve};
  testing::VirtualClock clock{JLCSEARCH_FAKE_T0};
  HttpsTransport transport;
  HostPacer pacer{0};
  WebClient web{transport, clock, pacer, never_cancelled()};
  JlcSearch provider{server.url("/")};
  // Each request as its path and decoded pairs.
  std::vector<std::string> seen() const {
    std::vector<std::string> out;
    for (const Request& r : server.requests()) {
      std::string line = r.method + " " + r.path();
      for (const auto& [k, v] : kv_test::form_decode(r.query())) line += " [" + k + "=" + v + "]";
      out.push_back(line);
    }
    return out;
  }
};

TEST(JlcSearchFake, LookupsAndSearchesDecodeOnTheOtherSide) {
  JlcsearchFakeFixture f;
  const std::vector<std::string> numbers{"C1", "C2"};
  const auto found = f.provider.lookup(f.web, numbers);
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(found->size(), 1u);  // C10 is not C1
  EXPECT_EQ((*found)[0].lcsc, "C1");
  EXPECT_EQ((*found)[0].jlc, JlcClass::basic);
  EXPECT_EQ((*found)[0].package, "0402");
  ASSERT_TRUE(f.provider.search(f.web, Search{.text = "  a b&c=d/é+%20 ", .package = " \t"}));
  ASSERT_TRUE(f.provider.search(f.web, Search{.text = " ", .package = " 0402 "}));
  EXPECT_EQ(f.seen(), (std::vector<std::string>{
                          "GET /components/list.json [search=C1]",
                          "GET /components/list.json [search=C2]",
                          "GET /components/list.json [search=a b&c=d/é+%20]",
                          "GET /components/list.json [search=] [package=0402]"}));
  const Request r = f.server.requests().at(0);
  std::vector<std::string> names;
  for (const auto& name : r.header_names()) {
    if (name != "Host") names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "User-Agent"}));
  EXPECT_EQ(r.header("Accept"), "application/json");
  EXPECT_TRUE(r.body.empty());
}

TEST(JlcSearchFake, TheFourPaths) {
  JlcsearchFakeFixture f;
  auto got = f.provider.find_passives(
      f.web, PassiveQuery{.has_value = true, .number = 1e-7, .package = " 0402", .cls = PassiveClass::resistor});
  ASSERT_TRUE(got) << got.error().display();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].category, "Resistors");
  got = f.provider.find_passives(
      f.web, PassiveQuery{.has_value = true, .number = 2.2e-11, .package = "", .cls = PassiveClass::capacitor});
  ASSERT_TRUE(got) << got.error().display();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].category, "Capacitors");
  // No LED of that colour: the text search's parts are the answer.
  got = f.provider.find_passives(f.web, PassiveQuery{.color = "warm-white", .cls = PassiveClass::led});
  ASSERT_TRUE(got) << got.error().display();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].lcsc, "C1005");
  EXPECT_EQ(f.seen(), (std::vector<std::string>{
                          "GET /resistors/list.json [resistance=0.0000001] [package= 0402]",
                          "GET /capacitors/list.json [capacitance=0.000000000022] [package=]",
                          "GET /leds/list.json [color=warm-white]",
                          "GET /components/list.json [search=warm white LED]"}));
}

TEST(JlcSearchFake, FailureStatuses) {
  struct Case {
    const char* text;
    const char* display;
  };
  const Case cases[] = {
      {"bad", "jlcsearch can't search for that: no such package"},
      {"worse", "jlcsearch can't search for that: it rejected the search"},
      {"gone", "jlcsearch answered HTTP 404"},
      {"empty", "jlcsearch answered HTTP 204"},
  };
  JlcsearchFakeFixture f;
  for (const Case& c : cases) {
    const auto got = f.provider.search(f.web, Search{.text = c.text});
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().kind, ProviderError::Kind::Failed) << c.text;
    EXPECT_EQ(got.error().display(), c.display);
  }
  EXPECT_EQ(f.server.requests().size(), 4u);
}

}  // namespace
}  // namespace kv_catalog

// "cost_bom" and the order's parts quote over loopback on the README example, against a
// scripted catalogue: the boards and service sentences, the reply's members, and a second
// operation under the same key cancelling a lookup that waits on the transport.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "desktop/projects.hpp"
#include "example_design.hpp"
#include "exports/outputs.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-catalog/tests/catalog_fixture.hpp"
#include "kv-json/parse.hpp"
#include "order/commands.hpp"
#include "order/frame.hpp"
#include "program_fixture.hpp"
#include "sourcing/cost_bom.hpp"

namespace {

using kv_catalog::HttpFailure;
using kv_catalog::HttpFailureKind;
using kv_catalog::HttpRequest;
using kv_catalog::HttpResponse;

constexpr std::string_view COST_BOM_OPTIONS =
    R"({"thickness":1.6,"outerCopper":1,"innerCopper":0.5,"mask":"green","silk":"white","finish":"hasl-lead-free"})";

kv_json::Value cost_bom_parsed(const std::string& body) {
  auto value = kv_json::parse_json_value(body);
  EXPECT_TRUE(value) << body;
  return value ? std::move(*value) : kv_json::Value();
}

struct CostProgram : korvane::testing::InProcessProgram {
  std::unique_ptr<korvane::testing::HttpClient> page;
  // The first jlcsearch request waits until its operation is cancelled; every other one
  // finds the part with a price.
  std::atomic<bool> hold_first{false};
  std::atomic<int> held{0};
  std::shared_ptr<kv_catalog::testing::RoutedTransport> transport =
      std::make_shared<kv_catalog::testing::RoutedTransport>(
          [this](const HttpRequest& r,
                 const kv_catalog::Cancel& cancel) -> std::expected<HttpResponse, HttpFailure> {
            if (!r.url.starts_with("https://search.example/components/list.json?search=")) {
              return kv_catalog::testing::answer(404);
            }
            if (hold_first.exchange(false)) {
              ++held;
              if (cancel.wait(std::chrono::seconds(60))) {
                return std::unexpected(HttpFailure{"cancelled", HttpFailureKind::Other});
              }
            }
            std::string number = r.url.substr(r.url.find("search=") + 7);
            number = number.substr(0, number.find('&'));
            return kv_catalog::testing::answer(
                200, R"({"components":[{"lcsc":")" + number +
                         R"(","stock":5000,"price":0.01,"description":"part"}]})");
          });

  CostProgram() {
    korvane::order::register_order_commands(shell.dispatcher);
    page = connect();
    kv_catalog::CatalogSettings s = kv_catalog::catalog_settings(
        dir.path() / "cache" / "catalog", transport,
        std::make_shared<kv_catalog::testing::VirtualClock>(1'700'000'000'000), "1.0");
    s.addresses = {"https://jlcpcb.example", "https://search.example", "https://list.example"};
    desktop->catalog = std::make_shared<kv_catalog::Catalog>(std::move(s));
  }
  void online() {
    EXPECT_FALSE(desktop->catalog->configure({std::nullopt, true}));
    desktop->settings.lock()->online_lookups = true;
  }
  // The example with LCSC numbers on its resistor (written in lower case) and its LED.
  static std::string numbered_example() {
    std::string text = korvane::testing::example_text();
    const std::pair<std::string, std::string> edits[] = {
        {R"("package": "0603"})", R"("package": "0603", "sourcing": {"lcsc": "c21190"}})"},
        {R"("name": "Power LED"})", R"("name": "Power LED", "sourcing": {"lcsc": "C72043"}})"},
    };
    for (const auto& [from, to] : edits) {
      const auto at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
  }
  std::string example() const {
    const std::string id =
        kv_json::parse_json_value(invoke(*page, "create_project").body)->find("id")->string();
    auto committed = invoke(*page, "commit_edit",
                            R"({"id":")" + id + R"(","epoch":0,"design":)" + numbered_example() +
                                R"(,"label":"Example"})");
    EXPECT_EQ(committed.status, 200) << committed.body.substr(0, 300);
    return id;
  }
  korvane::testing::HttpReply call(const std::string& command, const std::string& id,
                                   const std::string& rest) const {
    auto client = connect();
    return invoke(*client, command,
                  R"({"id":")" + id + R"(","source":{"kind":"revision"})" + rest + "}");
  }
  // Runs the first call in a thread until its lookup waits on the transport, then the
  // second under the same operation key; both replies.
  std::pair<kv_json::Value, kv_json::Value> raced(const std::string& command, const std::string& id,
                                                  const std::string& rest,
                                                  std::string second_rest = "",
                                                  int second_status = 200) {
    if (second_rest.empty()) second_rest = rest;
    hold_first = true;
    held = 0;
    korvane::testing::HttpReply first;
    std::thread earlier([&] { first = call(command, id, rest); });
    const auto began = std::chrono::steady_clock::now();
    while (held.load() == 0 &&
           std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(held.load(), 1) << "the first lookup never reached the transport";
    auto second = call(command, id, second_rest);
    earlier.join();
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(second.status, second_status) << second.body;
    return {cost_bom_parsed(first.body), cost_bom_parsed(second.body)};
  }
};

std::string cost_bom_sentence(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

TEST(CostBom, SentencesAndTheReply) {
  CostProgram program;
  const std::string id = program.example();
  const struct {
    std::string rest;
    int status;
    std::string body_start;
  } cases[] = {
      {R"(,"boards":0)", 400, cost_bom_sentence(korvane::sourcing::BOARDS_OUT_OF_RANGE)},
      {R"(,"boards":100001)", 400, cost_bom_sentence(korvane::sourcing::BOARDS_OUT_OF_RANGE)},
      {R"(,"boards":5,"service":"Economic")", 400,
       cost_bom_sentence("JLCPCB has no assembly service `Economic`; it has economic, standard.")},
      {R"(,"boards":"5")", 400, "\"invalid args `boards`"},
      {"", 400, "\"invalid args `boards`"},
      {R"(,"boards":1)", 200, R"({"value":{"boards":1,)"},
      {R"(,"boards":100000,"service":"standard","operation":null)", 200,
       R"({"value":{"boards":100000,)"},
  };
  for (const auto& c : cases) {
    auto reply = program.call("cost_bom", id, c.rest);
    EXPECT_EQ(reply.status, c.status) << c.rest << " " << reply.body.substr(0, 300);
    EXPECT_TRUE(reply.body.starts_with(c.body_start)) << c.rest << " " << reply.body.substr(0, 300);
  }
  // Offline: nothing priced, every member in its place.
  const kv_json::Value v = cost_bom_parsed(program.call("cost_bom", id, R"(,"boards":2)").body);
  std::vector<std::string> keys;
  for (const auto& member : v.object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"value", "state", "fresh", "notes", "cancelled",
                                            "service", "unsourced"}));
  EXPECT_EQ(kv_json::to_compact(*v.find("service")),
            R"({"id":"economic","name":"JLCPCB Economic PCBA"})");
  EXPECT_EQ(v.find("state")->find("state")->string(), "off");
  const auto& lines = v.find("value")->find("lines")->array();
  ASSERT_EQ(lines.size(), 2u) << kv_json::to_compact(v).substr(0, 600);
  EXPECT_EQ(lines[0].find("lcsc")->string(), "C21190");  // canonical
  EXPECT_FALSE(v.find("value")->find("complete")->as_bool());
}

TEST(CostBom, ASecondOperationCancelsTheFirstLookup) {
  CostProgram program;
  const std::string id = program.example();
  program.online();
  auto [first, second] = program.raced("cost_bom", id, R"(,"boards":3,"operation":"bom")");
  EXPECT_TRUE(first.find("cancelled")->as_bool());
  EXPECT_FALSE(first.find("fresh")->as_bool());
  EXPECT_FALSE(second.find("cancelled")->as_bool());
  EXPECT_TRUE(second.find("fresh")->as_bool()) << kv_json::to_compact(second).substr(0, 600);

  // A call refused for its board count still takes the key, so the one before stops.
  program.desktop->catalog->clear_cache();
  auto [cancelled, refused] = program.raced("cost_bom", id, R"(,"boards":3,"operation":"bom")",
                                            R"(,"boards":0,"operation":"bom")", 400);
  EXPECT_TRUE(cancelled.find("cancelled")->as_bool());
  EXPECT_EQ(refused.string(), korvane::sourcing::BOARDS_OUT_OF_RANGE);
}

TEST(OrderPartsQuote, ASecondEstimateCancelsTheFirstAndPricesParts) {
  CostProgram program;
  const std::string id = program.example();
  program.online();
  const std::string order =
      R"(,"operation":"page","order":{"process":"jlcpcb/2-layer","options":)" +
      std::string(COST_BOM_OPTIONS) + R"(,"quantity":5,"assembly":{"sides":["top"],"service":"economic"}})";
  auto [first, second] = program.raced("order_estimate", id, order);
  EXPECT_TRUE(first.find("cancelled")->as_bool()) << kv_json::to_compact(first).substr(0, 400);
  EXPECT_FALSE(first.find("fresh")->as_bool());
  EXPECT_FALSE(second.find("cancelled")->as_bool());
  EXPECT_TRUE(second.find("fresh")->as_bool());
  ASSERT_EQ(second.find("sources")->array().size(), 1u) << kv_json::to_compact(second);
  EXPECT_EQ(second.find("sources")->array()[0].find("name")->string(), "jlcsearch lookups");
  EXPECT_TRUE(second.find("parts")->find("estimate") != nullptr &&
              !second.find("parts")->find("estimate")->is_null())
      << kv_json::to_compact(*second.find("parts"));

  // Without assembly nothing is looked up.
  const std::size_t sent = program.transport->count();
  auto bare = program.call("order_estimate", id,
                           R"(,"order":{"process":"jlcpcb/2-layer","options":)" +
                               std::string(COST_BOM_OPTIONS) + R"(,"quantity":5})");
  EXPECT_EQ(bare.status, 200) << bare.body;
  EXPECT_EQ(program.transport->count(), sent);
}

TEST(OrderPartsQuote, OneLookupPricedAtEachQuantity) {
  CostProgram program;
  const std::string id = program.example();
  // The build the order commands use, through the same cache.
  ASSERT_EQ(program.call("order_options", id, "").status, 200);
  std::optional<std::string> revision;
  {
    korvane::StoreLock store(*program.desktop);
    revision = store->read_project(id)->current_revision();
  }
  auto outputs = program.shell.app->states().get<korvane::exports::Outputs>();
  auto view = korvane::order::board_view(outputs->builds.get(korvane::build_key(id, revision)));
  ASSERT_TRUE(view) << view.error();
  const auto order_of = [](bool assembled) {
    kv_fab::OrderForm form = *kv_json::from_text<kv_fab::OrderForm>(
        R"({"process":"jlcpcb/2-layer","options":)" + std::string(COST_BOM_OPTIONS) + R"(,"quantity":5})");
    if (assembled) form.assembly = kv_fab::AssemblyForm{{kv_fabs::Side::Top}, "economic"};
    return *korvane::order::fab_order(form, std::nullopt);
  };
  const std::uint32_t quantities[] = {0, 1, 500};
  struct Case {
    std::string name;
    bool assembled;
    bool online;
    bool priced;  // the quotes list the lines
    bool fresh;
  };
  const Case cases[] = {
      {"bare boards look nothing up", false, true, false, true},
      {"offline and nothing saved", true, false, false, false},
      {"online", true, true, true, true},
  };
  for (const Case& c : cases) {
    if (c.online) program.online();
    if (!c.online) {
      EXPECT_FALSE(program.desktop->catalog->configure({std::nullopt, false}));
    }
    program.desktop->settings.lock()->online_lookups = c.online;
    program.desktop->catalog->clear_cache();
    const std::size_t sent = program.transport->count();
    const korvane::order::PartQuoting quoting =
        korvane::order::begin_part_quotes(*program.desktop, std::nullopt);
    const auto quotes =
        korvane::order::quote_order_parts(quoting, order_of(c.assembled), *view, quantities);
    EXPECT_EQ(quotes.online_lookups, c.online) << c.name;
    ASSERT_EQ(quotes.quotes.size(), 3u) << c.name;
    if (!c.assembled) {
      EXPECT_EQ(program.transport->count(), sent) << c.name;
    }
    for (const auto& quote : quotes.quotes) {
      EXPECT_EQ(quote.prices.has_value(), c.priced) << c.name;
      EXPECT_EQ(quote.fresh, c.fresh) << c.name;
      EXPECT_FALSE(quote.cancelled) << c.name;
    }
    if (!c.priced) continue;
    // 0 boards are priced as 1; 500 boards take more of each part.
    EXPECT_EQ(*quotes.quotes[0].prices, *quotes.quotes[1].prices);
    ASSERT_EQ(quotes.quotes[2].prices->size(), 2u);
    EXPECT_GT(*(*quotes.quotes[2].prices)[0].charged, *(*quotes.quotes[1].prices)[0].charged);
    std::set<std::string> numbers;  // canonical
    for (const auto& price : *quotes.quotes[1].prices) numbers.insert(price.lcsc);
    EXPECT_EQ(numbers, (std::set<std::string>{"C21190", "C72043"}));
  }
}

TEST(OrderPartsQuote, PriceSourcesListTheSavedListFirst) {
  auto line = [](std::string source, std::optional<kv_catalog::TimeMs> checked) {
    kv_catalog::PricedLine l;
    l.source = std::move(source);
    l.checked_at = checked;
    return l;
  };
  constexpr kv_catalog::TimeMs DAY = 86'400'000;
  const std::vector<kv_catalog::PricedLine> lines = {
      line("jlcpcb", 3 * DAY), line("basic-list", std::nullopt), line("jlcpcb", 1 * DAY),
      line("basic-list", 2 * DAY), line("mine", std::nullopt)};
  std::vector<kv_catalog::PricedLine> with_unsourced = lines;
  with_unsourced.push_back(kv_catalog::PricedLine{});
  const auto sources = korvane::order::price_sources(with_unsourced);
  const std::vector<korvane::order::PriceSource> expected = {
      {"basic-list", "JLCPCB\u2019s parts list", true, 2, "1970-01-03"},
      {"jlcpcb", "the JLCPCB Parts API", false, 2, "1970-01-02"},
      {"mine", "mine", false, 1, std::nullopt},
  };
  EXPECT_EQ(sources, expected);
}

}  // namespace

// The catalogue's commands over loopback against scripted providers: the keys in the
// in-memory secret store, the status, the lookup's count and its notes, a search replaced
// under its key, the list refresh with lookups off, the passive pick's refusals and the
// library search's one "library-results" for a burst of searches.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "kv-catalog/catalog.hpp"
#include "kv-catalog/tests/catalog_fixture.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library/catalog_commands.hpp"
#include "library/catalog_keys.hpp"
#include "library_commands_fixture.hpp"

namespace korvane::testing {
namespace {

using kv_catalog::HttpFailure;
using kv_catalog::HttpFailureKind;
using kv_catalog::HttpRequest;
using kv_catalog::HttpResponse;

kv_json::Value parsed(const std::string& body) {
  auto value = kv_json::parse_json_value(body);
  EXPECT_TRUE(value) << body;
  return value ? std::move(*value) : kv_json::Value();
}
std::string catalog_commands_sentence(std::string_view text) {
  return kv_json::to_compact(kv_json::Value(text));
}

struct CatalogProgram : LibraryProgram {
  std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
  // A search for "slow" waits until its operation is cancelled.
  std::shared_ptr<kv_catalog::testing::RoutedTransport> transport =
      std::make_shared<kv_catalog::testing::RoutedTransport>(
          [](const HttpRequest& r,
             const kv_catalog::Cancel& cancel) -> std::expected<HttpResponse, HttpFailure> {
            if (r.url.find("search=slow") != std::string::npos) {
              if (cancel.wait(std::chrono::seconds(10))) {
                return std::unexpected(HttpFailure{"cancelled", HttpFailureKind::Other});
              }
            }
            if (r.url.starts_with("https://search.example/components/list.json?search=")) {
              return kv_catalog::testing::answer(
                  200, R"({"components":[{"lcsc":"C2040","mfr":"RP2040","stock":7,)"
                       R"("description":"part slow resistor"}]})");
            }
            return kv_catalog::testing::answer(404);
          });
  std::shared_ptr<kv_catalog::testing::VirtualClock> clock =
      std::make_shared<kv_catalog::testing::VirtualClock>(1'700'000'000'000);
  std::mutex progress_mutex;
  std::vector<kv_catalog::Progress> progress;

  CatalogProgram() {
    register_catalog_commands(shell.dispatcher);
    desktop->credentials = keys;
    kv_catalog::CatalogSettings s =
        kv_catalog::catalog_settings(dir.path() / "cache" / "catalog", transport, clock, "1.0");
    s.addresses = {"https://jlcpcb.example", "https://search.example", "https://list.example"};
    s.progress = [this](const kv_catalog::Progress& p) {
      std::lock_guard lock(progress_mutex);
      progress.push_back(p);
    };
    desktop->catalog = std::make_shared<kv_catalog::Catalog>(std::move(s));
  }
  HttpReply call(const std::string& name, const std::string& body = "{}") {
    auto client = connect();
    return invoke(*client, name, body);
  }
  void set_online(bool on) {
    auto reply = call("set_catalog_settings",
                      on ? R"({"onlineLookups":true})" : R"({"onlineLookups":false})");
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
};

TEST(CatalogCommands, StoredKeysAreTrimmedAndNeverShown) {
  CatalogProgram p;
  auto set = p.call("set_catalog_settings",
                    R"({"onlineLookups":true,"keys":{"appId":"  app-1 ","accessKey":"acc-2\u3000",)"
                    R"("secretKey":" sec-3"},"forgetKeys":null})");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.body.find("acc-2"), std::string::npos);
  EXPECT_EQ(set.body.find("sec-3"), std::string::npos);
  EXPECT_EQ(set.body.find("app-1"), std::string::npos);
  EXPECT_EQ(*p.keys->user_name(JLCPCB_KEYS_TARGET), std::optional<std::string>("app-1"));
  EXPECT_EQ(*p.keys->read(JLCPCB_KEYS_TARGET),
            std::optional<std::string>(R"({"accessKey":"acc-2","secretKey":"sec-3"})"));
  const kv_json::Value status = parsed(p.call("catalog_status").body);
  EXPECT_EQ(status.find("jlcpcbKeys")->as_bool(), true);
  EXPECT_EQ(status.find("onlineLookups")->as_bool(), true);
  EXPECT_EQ(status.find("keysProblem"), nullptr);
  EXPECT_EQ(status.find("providers")->array()[0].find("enabled")->as_bool(), true);
  EXPECT_TRUE(p.desktop->settings.lock()->online_lookups);

  // Forgetting twice: the second finds nothing and still succeeds.
  for (int i = 0; i < 2; ++i) {
    auto forgot = p.call("set_catalog_settings", R"({"onlineLookups":false,"forgetKeys":true})");
    ASSERT_EQ(forgot.status, 200) << forgot.body;
    const kv_json::Value v = parsed(forgot.body);
    EXPECT_EQ(v.find("jlcpcbKeys")->as_bool(), false);
    EXPECT_EQ(v.find("providers")->array()[0].find("enabled")->as_bool(), false);
    EXPECT_EQ(v.find("state")->find("state")->string(), "off");
  }
}

TEST(CatalogCommands, RefusedKeysChangeNothing) {
  const std::string long_key(257, 'k');
  const std::string longest(256, 'k');
  struct Case {
    std::string secret;
    std::string_view answer;
  };
  const std::string needs =
      catalog_commands_sentence("The JLCPCB Parts API needs all three of App ID, Access Key and Secret Key.");
  const std::string odd = catalog_commands_sentence(
      "Those don't look like JLCPCB Parts API keys: each is one line of at most 256 characters.");
  const Case cases[] = {
      {"  ", needs}, {long_key, odd}, {"a\\tb", odd}, {"a\\nb", odd}, {"a\\u0085b", odd},
  };
  for (const Case& c : cases) {
    CatalogProgram p;
    const bool online_before = p.desktop->settings.lock()->online_lookups;
    auto reply =
        p.call("set_catalog_settings",
               R"({"onlineLookups":true,"keys":{"appId":"a","accessKey":"b","secretKey":")" +
                   c.secret + "\"}}");
    EXPECT_EQ(reply.status, 400) << c.secret;
    EXPECT_EQ(reply.body, c.answer) << c.secret;
    EXPECT_EQ(*p.keys->read(JLCPCB_KEYS_TARGET), std::nullopt);
    EXPECT_EQ(p.desktop->settings.lock()->online_lookups, online_before);
    EXPECT_FALSE(p.desktop->catalog->online_lookups());
  }
  CatalogProgram p;
  auto reply =
      p.call("set_catalog_settings",
             R"({"onlineLookups":false,"keys":{"appId":"a","accessKey":"b","secretKey":")" +
                 longest + "\"}}");
  EXPECT_EQ(reply.status, 200) << reply.body;
}

TEST(CatalogCommands, UnreadableStoredKeysAreReported) {
  CatalogProgram p;
  ASSERT_TRUE(p.keys->write(JLCPCB_KEYS_TARGET, "app", R"({"accessKey":"only"})"));
  const kv_json::Value status = parsed(p.call("catalog_status").body);
  EXPECT_EQ(status.find("jlcpcbKeys")->as_bool(), false);
  EXPECT_EQ(status.find("keysProblem")->string(), KEYS_UNREADABLE);
  EXPECT_EQ(status.find("notice")->string(), kv_catalog::CATALOG_NOTICE);
  // Unreadable keys count as none when the settings change.
  auto set = p.call("set_catalog_settings", R"({"onlineLookups":false})");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(parsed(set.body).find("state")->find("state")->string(), "off");
}

TEST(CatalogCommands, LookupCountsAndNotes) {
  CatalogProgram p;
  const std::string count = catalog_commands_sentence("Look up 1 to 1,000 LCSC numbers at a time.");
  auto list = [](int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i ? ",\"C" : "\"C") + std::to_string(i + 1) + "\"";
    return out + "]";
  };
  EXPECT_EQ(p.call("catalog_lookup", R"({"lcsc":[]})").body, count);
  EXPECT_EQ(p.call("catalog_lookup", R"({"lcsc":)" + list(1001) + "}").body, count);
  auto thousand = p.call("catalog_lookup", R"({"lcsc":)" + list(1000) + "}");
  ASSERT_EQ(thousand.status, 200);
  EXPECT_EQ(parsed(thousand.body).find("value")->array().size(), 1000u);

  auto reply = p.call("catalog_lookup", R"({"lcsc":["c2040","C2040","x"],"operation":null})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const kv_json::Value v = parsed(reply.body);
  ASSERT_EQ(v.find("value")->array().size(), 1u);
  EXPECT_EQ(v.find("value")->array()[0].find("lcsc")->string(), "C2040");
  const auto& notes = v.find("notes")->array();
  std::size_t about_x = 0;
  for (const auto& n : notes) {
    if (n.find("message")->string() == "`x` isn't an LCSC part number like C2040.") ++about_x;
  }
  EXPECT_EQ(about_x, 1u);
  EXPECT_EQ(v.find("cancelled")->as_bool(), false);
}

TEST(CatalogCommands, NewerSearchUnderTheSameKeyCancelsTheOlder) {
  CatalogProgram p;
  p.set_online(true);
  std::string first;
  std::thread older([&] {
    first = p.call("catalog_search", R"({"query":{"text":"slow"},"operation":"s"})").body;
  });
  for (int i = 0; i < 500 && p.transport->count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto second = p.call("catalog_search", R"({"query":{"text":"resistor"},"operation":"s"})");
  older.join();
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(parsed(first).find("cancelled")->as_bool(), true) << first;
  const kv_json::Value v = parsed(second.body);
  EXPECT_EQ(v.find("cancelled")->as_bool(), false);
  ASSERT_EQ(v.find("value")->array().size(), 1u);
  // The older search's end left no entry, and the newer's went with its answer.
  EXPECT_EQ(p.desktop->catalog_operations.holder("s"), std::nullopt);
}

TEST(CatalogCommands, UpdateWithLookupsOffSendsNothing) {
  CatalogProgram p;
  auto reply = p.call("update_catalog", R"({"operation":"u"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(
      reply.body,
      R"({"value":null,"state":{"state":"off"},"fresh":false,"notes":[{"message":"Online part )"
      R"(lookups are off: turn them on in Settings › Libraries for current stock, prices and )"
      R"(catalog search, or add your JLCPCB Parts API keys. Showing what was saved."}],)"
      R"("cancelled":false})");
  EXPECT_EQ(p.transport->count(), 0u);
}

TEST(CatalogCommands, PassiveRefusals) {
  CatalogProgram p;
  EXPECT_EQ(
      p.call("pick_passive", R"({"need":{"part":"fuse","value":"1A"}})").body,
      catalog_commands_sentence("Korvane doesn't pick fuses from the catalog yet; choose one by its LCSC number."));
  auto unknown = p.call("pick_passive", R"({"need":{"part":"resistor","Value":"1k"}})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_NE(unknown.body.find("invalid args `need` for command `pick_passive`"), std::string::npos)
      << unknown.body;
  EXPECT_EQ(p.transport->count(), 0u);
}

TEST(CatalogCommands, PassiveNotesWithLookupsOff) {
  // Without keys the note is the catalogue's own; with only the keys, the number-only one.
  const std::string numbers_only =
      "The JLCPCB Parts API looks parts up by number only: keyword search and choosing passives "
      "use the community sources, which need online lookups (Settings › Libraries).";
  for (bool keys : {false, true}) {
    CatalogProgram p;
    if (keys) {
      auto set =
          p.call("set_catalog_settings",
                 R"({"onlineLookups":false,"keys":{"appId":"a","accessKey":"b","secretKey":"c"}})");
      ASSERT_EQ(set.status, 200) << set.body;
    }
    auto reply =
        p.call("pick_passive", R"({"need":{"part":"resistor","value":"4k7","package":"0603"}})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const kv_json::Value v = parsed(reply.body);
    EXPECT_EQ(v.find("fresh")->as_bool(), false);
    bool has_numbers_only = false;
    for (const auto& n : v.find("notes")->array()) {
      if (n.find("message")->string() == numbers_only) has_numbers_only = true;
    }
    EXPECT_EQ(has_numbers_only, keys) << reply.body;
    EXPECT_EQ(v.find("notes")->array().size(), 1u) << reply.body;
  }
}

TEST(CatalogCommands, SavedBasicPartSettlesThePick) {
  CatalogProgram p;
  p.set_online(true);
  kv_catalog::CatalogPart part =
      kv_catalog::CatalogPart::make("C23162", "jlcsearch", p.clock->now_ms());
  part.jlc = kv_library::JlcClass::basic;
  part.stock = 10'000;
  part.prices = {{1, 0.001}};
  part.subcategory = "Chip Resistor - Surface Mount";
  part.package = "0603";
  part.params.resistance = 4700;
  part.params.tolerance = 1;
  p.desktop->catalog->remember(kv_catalog::JLCSEARCH_PROVIDER, {part});
  auto reply =
      p.call("pick_passive", R"({"need":{"part":"resistor","value":"4k7","package":"0603"}})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const kv_json::Value v = parsed(reply.body);
  ASSERT_FALSE(v.find("value")->find("picks")->array().empty()) << reply.body;
  EXPECT_EQ(v.find("value")->find("picks")->array()[0].find("part")->find("lcsc")->string(),
            "C23162");
  std::lock_guard lock(p.progress_mutex);
  for (const kv_catalog::Progress& report : p.progress) EXPECT_NE(report.task, "pick");
  for (const HttpRequest& r : p.transport->sent())
    EXPECT_EQ(r.url.find("search.example"), std::string::npos) << r.url;
}

TEST(CatalogCommands, BurstOfLibrarySearchesSendsOneResult) {
  CatalogProgram p;
  p.set_online(true);
  auto page = connected_page(p);
  ASSERT_TRUE(page);
  auto client = p.connect();
  for (const char* query : {R"({"query":{"text":"slow resistor","queryId":1}})",
                            R"({"query":{"text":"resistor","queryId":2}})"}) {
    ASSERT_EQ(p.invoke(*client, "search_library", query).status, 200);
  }
  auto event = page->read();
  ASSERT_TRUE(event);
  const kv_json::Value v = parsed(*event);
  EXPECT_EQ(v.find("event")->string(), "library-results");
  const kv_json::Value& payload = *v.find("payload");
  EXPECT_EQ(payload.find("queryId")->as_u64(), 2u);
  ASSERT_EQ(payload.find("hits")->array().size(), 1u);
  EXPECT_EQ(payload.find("hits")->array()[0].find("id")->string(), "lcsc:C2040");
  EXPECT_EQ(payload.find("hits")->array()[0].find("source")->string(), "catalog (jlcsearch)");

  // Queries that may not go online start nothing.
  for (const char* query : {R"({"query":{"text":"resistor"}})",
                            R"({"query":{"text":"resistor","queryId":3,"verifiedOnly":true}})",
                            R"({"query":{"text":"resistor","queryId":4,"kind":"block"}})",
                            R"({"query":{"text":"resistor","queryId":5,"sources":["library"]}})",
                            R"({"query":{"text":"r 1","queryId":6}})"}) {
    ASSERT_EQ(p.invoke(*client, "search_library", query).status, 200);
  }
  std::this_thread::sleep_for(LIBRARY_RESULTS_PAUSE + std::chrono::milliseconds(300));
  ASSERT_TRUE(p.shell.app->emit("sentinel", "{}"));
  EXPECT_EQ(page->read(), std::string(SENTINEL));
}

TEST(CatalogCommands, LibraryResultsQueryLimits) {
  LibraryQuery q;
  q.text = "  " + std::string(250, 'x') + "  ";
  EXPECT_EQ(library_results_query(q).limit, 30u);
  EXPECT_EQ(library_results_query(q).text, std::string(200, 'x'));
  q.limit = 50;
  EXPECT_EQ(library_results_query(q).limit, 30u);
  q.limit = 5;
  EXPECT_EQ(library_results_query(q).limit, 5u);
}

}  // namespace
}  // namespace korvane::testing

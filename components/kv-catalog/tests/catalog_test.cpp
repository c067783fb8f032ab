// The catalogue against fakes of the list's publisher, the Parts API and
// jlcsearch on a virtual clock: its state and notes, the list download, lookups,
// searches and the status.
#include <gtest/gtest.h>

#include "kv-catalog/bom_parts.hpp"

#include <latch>
#include <set>
#include <thread>

#include "catalog_fixture.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"

namespace kv_catalog {
namespace {

using namespace testing;

constexpr TimeMs T10 = 1'797'760'800'000;    // 2026-12-20T10:00:00Z
constexpr TimeMs MAY_1 = 1'714'521'600'000;  // the test list's build date
const std::string LIST = "https://list.example/pub";

// What the three services answer.
struct Services {
  std::mutex mutex;
  std::string manifest = "1\n";
  std::vector<std::string> pieces;
  std::optional<std::string> etag = "\"e1\"";
  std::optional<std::string> last_modified;
  bool not_modified = true;  // 304 to a matching condition
  std::set<std::string> jlcpcb;
  std::map<std::string, std::string> jlcpcb_class;
  std::vector<std::size_t> jlcpcb_batches;
  std::set<std::string> jlcsearch;
  std::vector<std::string> search_answer;
  bool jlcsearch_unreachable = false;
  std::uint16_t jlcpcb_status = 200;
  std::function<void()> on_piece;
  std::function<void()> on_jlcsearch;

  std::expected<HttpResponse, HttpFailure> handle(const HttpRequest& r) {
    if (r.url == LIST + "/chunk_num_basic_parts_fts5.txt") return answer(200, manifest);
    if (r.url.starts_with(LIST + "/basic-parts-fts5.db.zip.")) {
      if (on_piece) on_piece();
      const std::size_t n = std::stoul(r.url.substr(r.url.size() - 3));
      const auto inm = header_value(r.headers, "If-None-Match");
      const auto ims = header_value(r.headers, "If-Modified-Since");
      if (not_modified &&
          ((inm && etag && *inm == *etag) || (ims && last_modified && *ims == *last_modified))) {
        return answer(304);
      }
      if (n == 0 || n > pieces.size()) return answer(404);
      std::vector<HttpHeader> headers;
      if (etag) headers.push_back({"etag", *etag});
      if (last_modified) headers.push_back({"last-modified", *last_modified});
      return answer(200, pieces[n - 1], headers);
    }
    if (r.url.starts_with("https://jlcpcb.example/")) {
      if (jlcpcb_status != 200) return answer(jlcpcb_status);
      auto body = kv_json::parse_json_value(r.body);
      std::string data;
      std::size_t count = 0;
      for (const kv_json::Value& code : body->find("componentCodes")->array()) {
        ++count;
        if (!jlcpcb.contains(code.string())) continue;
        if (!data.empty()) data += ",";
        const auto cls = jlcpcb_class.find(code.string());
        data += R"({"componentCode":")" + code.string() + R"(","stockCount":10)" +
                (cls != jlcpcb_class.end() ? R"(,"libraryType":")" + cls->second + "\"" : "") + "}";
      }
      {
        std::lock_guard lock(mutex);
        jlcpcb_batches.push_back(count);
      }
      return answer(200, R"({"code":200,"success":true,"data":[)" + data + "]}");
    }
    if (r.url.starts_with("https://search.example/components/list.json?search=")) {
      if (on_jlcsearch) on_jlcsearch();
      if (jlcsearch_unreachable)
        return std::unexpected(HttpFailure{"connection refused", HttpFailureKind::ConnectFailed});
      std::string text = r.url.substr(r.url.find("search=") + 7);
      text = text.substr(0, text.find('&'));
      std::string list;
      auto add = [&](const std::string& n) {
        if (!list.empty()) list += ",";
        list += R"({"lcsc":")" + n + R"(","stock":7,"description":"part )" + n + "\"}";
      };
      if (jlcsearch.contains(text)) add(text);
      if (!text.starts_with("C")) {
        for (const std::string& n : search_answer) add(n);
      }
      return answer(200, R"({"components":[)" + list + "]}");
    }
    return answer(404);
  }
};

struct Fixture {
  TempFolder dir;
  Services services;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(T10);
  std::shared_ptr<RoutedTransport> transport = std::make_shared<RoutedTransport>(
      [this](const HttpRequest& r, const Cancel&) { return services.handle(r); });
  std::mutex progress_mutex;
  std::vector<Progress> progress;
  std::unique_ptr<Catalog> catalog;

  Fixture() { services.pieces = {archive("list.zip")}; }
  Catalog& open() {
    CatalogSettings s = catalog_settings(dir.path, transport, clock, "1.2.3");
    s.addresses = {"https://jlcpcb.example", "https://search.example", LIST + "//"};
    s.progress = [this](const Progress& p) {
      std::lock_guard lock(progress_mutex);
      progress.push_back(p);
    };
    catalog = std::make_unique<Catalog>(std::move(s));
    return *catalog;
  }
  void configure(bool online, bool keys) {
    std::optional<JlcpcbKeys> k;
    if (keys) k = JlcpcbKeys{"app", "access", "secret"};
    ASSERT_FALSE(catalog->configure({k, online}));
  }
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const HttpRequest& r : transport->sent()) out.push_back(r.url);
    return out;
  }
  // Loads the test list as if downloaded at `at`.
  void load_list(TimeMs at) {
    auto list = read_basic_parts(archive("list.zip"), LIST, at);
    ASSERT_TRUE(list);
    catalog->list().replace(std::move(*list));
  }
};

std::vector<std::string> messages(const std::vector<CatalogNote>& notes) {
  std::vector<std::string> out;
  for (const CatalogNote& n : notes)
    out.push_back((n.provider ? *n.provider + " | " : "") + n.message);
  return out;
}

std::string status_json(const Catalog& c) {
  std::string out;
  kv_json::CompactWriter w(out);
  write_catalog_status(c.status(), w);
  return out;
}

const std::string OFF_NO_LIST =
    "Online part lookups are off: turn them on in Settings \u203a Libraries for current stock, "
    "prices and catalog search, or add your JLCPCB Parts API keys. Showing what was saved.";

TEST(CatalogState, ProvidersAndTheOnlineCheck) {
  Fixture f;
  Catalog& c = f.open();
  EXPECT_TRUE(c.providers().empty());
  EXPECT_EQ(c.lookup_state().kind, LookupState::Kind::off);
  EXPECT_EQ(c.settings().user_agent, "Korvane/1.2.3 (PCB design app; part lookups)");
  CatalogContext context(c, never_cancelled());
  EXPECT_FALSE(c.require_online(context));
  EXPECT_FALSE(c.require_online(context));  // stopped: no second note
  EXPECT_EQ(messages(context.notes), std::vector<std::string>{OFF_NO_LIST});
  EXPECT_TRUE(context.stopped);
  EXPECT_FALSE(context.cancelled);

  f.load_list(T10);
  CatalogContext with_list(c, never_cancelled());
  EXPECT_FALSE(c.require_online(with_list));
  EXPECT_EQ(messages(with_list.notes),
            std::vector<std::string>{
                "Online part lookups are off: Basic and Preferred parts are priced from JLCPCB's "
                "parts list saved on this computer (as of 2024-05-01), the others from what was "
                "saved. Turn lookups on in Settings \u203a Libraries for current stock and prices, "
                "or add your JLCPCB Parts API keys."});

  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& p : c.providers()) out.emplace_back(p->info().id);
    return out;
  };
  f.configure(false, true);
  EXPECT_EQ(ids(), std::vector<std::string>{"jlcpcb"});
  EXPECT_EQ(c.lookup_state().kind, LookupState::Kind::ready);
  CatalogContext keyed(c, never_cancelled());
  EXPECT_TRUE(c.require_online(keyed));
  f.configure(true, true);
  EXPECT_EQ(ids(), (std::vector<std::string>{"jlcpcb", "basic-list", "jlcsearch"}));
  f.configure(true, false);
  EXPECT_EQ(ids(), (std::vector<std::string>{"basic-list", "jlcsearch"}));
  EXPECT_EQ(c.configure({JlcpcbKeys{"  ", "a", "s"}, false}),
            "The JLCPCB Parts API needs all three of App ID, Access Key and Secret Key.");
  EXPECT_TRUE(ids().empty());

  CancelFlag cancel;
  cancel.raise();
  f.configure(true, false);
  CatalogContext cancelled(c, cancel);
  EXPECT_FALSE(c.require_online(cancelled));
  EXPECT_TRUE(cancelled.stopped && cancelled.cancelled);
  EXPECT_TRUE(cancelled.notes.empty());
}

TEST(CatalogState, Outcomes) {
  struct Case {
    ProviderError error;
    std::vector<std::string> notes;
    bool stopped, cancelled;
    std::optional<std::string> last_error;
  };
  const std::string name = "jlcsearch | ";
  const Case cases[] = {
      {ProviderError::cancelled(), {}, true, true, std::nullopt},
      {ProviderError::unsupported(), {}, false, false, std::nullopt},
      {ProviderError::failed("it broke"), {name + "it broke."}, false, false, "it broke"},
      {ProviderError::bad_answer("it has no `code`"),
       {name + "its answer couldn't be read (it has no `code`); it may have changed its format, "
               "so check for a Korvane update."},
       false,
       false,
       "its answer couldn't be read (it has no `code`); it may have changed its format, so check "
       "for a Korvane update"},
      {ProviderError::rate_limited(1'700'000'000'000),
       {name + "it asked Korvane to slow down; it will be asked again after 2023-11-14T22:13:20Z."},
       false,
       false,
       "it asked Korvane to slow down; it will be asked again after 2023-11-14T22:13:20Z"},
      {ProviderError::offline("couldn't reach search.example (refused)"),
       {name + "couldn't reach search.example (refused); showing what was saved."},
       true,
       false,
       "couldn't reach search.example (refused)"},
  };
  for (const Case& k : cases) {
    Fixture f;
    Catalog& c = f.open();
    f.configure(true, false);
    CatalogContext context(c, never_cancelled());
    c.note_provider_outcome(context, JLCSEARCH_PROVIDER, k.error);
    c.note_provider_outcome(context, JLCSEARCH_PROVIDER, k.error);  // never noted twice
    EXPECT_EQ(messages(context.notes), k.notes);
    EXPECT_EQ(context.stopped, k.stopped);
    EXPECT_EQ(context.cancelled, k.cancelled);
    EXPECT_EQ(c.status().providers[2].last_error, k.last_error);
  }
}

TEST(CatalogState, OfflineSpell) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, false);
  CatalogContext first(c, never_cancelled());
  c.note_provider_outcome(first, JLCSEARCH_PROVIDER, ProviderError::offline("no route"));
  f.clock->set(T10 + 59'999);
  CatalogContext early(c, never_cancelled());
  EXPECT_FALSE(c.require_online(early));
  EXPECT_EQ(
      messages(early.notes),
      std::vector<std::string>{"Offline since 2026-12-20T10:00:00Z (no route). Showing what was "
                               "saved; Korvane tries again after 2026-12-20T10:01:00Z."});
  f.clock->set(T10 + 60'000);
  CatalogContext later(c, never_cancelled());
  EXPECT_TRUE(c.require_online(later));
  EXPECT_EQ(c.lookup_state().kind, LookupState::Kind::offline);  // until a success
  f.clock->set(T10 + 65'000);
  c.note_provider_outcome(later, JLCSEARCH_PROVIDER, ProviderError::offline("still no route"));
  const LookupState s = c.lookup_state();
  EXPECT_EQ(s.offline, (OfflineRecord{"still no route", T10, T10 + 125'000}));
  std::string json;
  kv_json::CompactWriter w(json);
  write_lookup_state(s, w);
  EXPECT_EQ(json, R"({"state":"offline","since":"2026-12-20T10:00:00Z","reason":"still no route",)"
                  R"("retryAt":"2026-12-20T10:02:05Z"})");
  c.note_provider_success(later, BASIC_LIST_PROVIDER);
  EXPECT_EQ(c.lookup_state().kind, LookupState::Kind::ready);
  EXPECT_EQ(c.status().providers[1].last_ok, T10 + 65'000);
}

TEST(CatalogStatus, FirstStartAndLater) {
  Fixture f;
  Catalog& c = f.open();
  const std::string tail =
      R"("cachedParts":0,"problems":[],"notice":"Part data is JLCPCB's and LCSC's. Korvane looks it )"
      R"(up on this computer and keeps it only in a local cache; prices are estimates in US )"
      R"(dollars, dated by when they were checked."})";
  EXPECT_EQ(
      status_json(c),
      R"({"state":{"state":"off"},"providers":[)"
      R"({"id":"jlcpcb","name":"JLCPCB Parts API","attribution":"Stock, prices and part )"
      R"(classes from the JLCPCB Parts API, with your API keys.","url":"https://jlcpcb.com/",)"
      R"("community":false,"batch":1000,"knowsPreferred":false,"fullCatalog":true,"enabled":false},)"
      R"({"id":"basic-list","name":"JLCPCB Basic+Preferred list","attribution":"JLCPCB's Basic )"
      R"(and Preferred parts list, as published daily by kicad-jlcpcb-tools (thanks to Bouni )"
      R"(and the project's contributors).","url":"https://github.com/Bouni/kicad-jlcpcb-tools",)"
      R"("community":true,"batch":10000,"knowsPreferred":true,"fullCatalog":false,"enabled":false},)"
      R"({"id":"jlcsearch","name":"jlcsearch","attribution":"Part search by jlcsearch )"
      R"((tscircuit; unofficial, from JLCPCB's catalog via jlcparts).","url":)"
      R"("https://jlcsearch.tscircuit.com/","community":true,"batch":1,"knowsPreferred":true,)"
      R"("fullCatalog":true,"enabled":false}],)" +
          tail);
  f.configure(false, true);
  CatalogStatus s = c.status();
  EXPECT_EQ(s.state.kind, LookupState::Kind::ready);
  EXPECT_TRUE(s.providers[0].enabled);
  EXPECT_FALSE(s.providers[1].enabled || s.providers[2].enabled);
  // A slow-down of jlcsearch's host shows until it has passed.
  CancelFlag never;
  const WebClient client = c.web_client(never);
  const TimeMs until = client.slow_down_url("https://search.example/x");
  EXPECT_EQ(c.status().providers[2].busy_until, until);
  EXPECT_FALSE(c.status().providers[1].busy_until);
  f.clock->set(until);
  EXPECT_FALSE(c.status().providers[2].busy_until);
  f.load_list(T10);
  EXPECT_NE(
      status_json(c).find(R"("cachedParts":0,"basicList":{"url":"https://list.example/pub",)"),
      std::string::npos);
}

TEST(CatalogStatus, StartUpProblems) {
  Fixture f;
  write_bytes(f.dir.path / "catalog.json", "{");
  write_bytes(f.dir.path / "basic-list.zip", "x");
  Catalog& c = f.open();
  const auto problems = c.status().problems;
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_TRUE(problems[0].starts_with("The saved Basic+Preferred list couldn't be read ("));
  EXPECT_TRUE(problems[1].starts_with("The catalog cache was unreadable ("));
  EXPECT_TRUE(std::filesystem::exists(f.dir.path / "catalog.unreadable.json"));
}

TEST(CatalogJson, OperationForms) {
  auto text = [](auto write) {
    std::string out;
    kv_json::CompactWriter w(out);
    write(w);
    return out;
  };
  EXPECT_EQ(text([](kv_json::Sink& s) {
              write_progress({"lookup", "jlcpcb", 1000, 2500}, s);
            }),
            R"({"task":"lookup","provider":"jlcpcb","done":1000,"total":2500})");
  CatalogAnswer answer;
  answer.state.kind = LookupState::Kind::ready;
  answer.fresh = true;
  answer.notes = {{std::nullopt, "a"}, {"jlcsearch", "b."}};
  answer.value = {CatalogPart::make("C1", "jlcsearch", T10)};
  EXPECT_EQ(
      text([&](kv_json::Sink& s) { write_catalog_answer(answer, s); }),
      R"({"value":[{"lcsc":"C1","mpn":"","description":"","currency":"USD",)"
      R"("checkedAt":"2026-12-20T10:00:00Z","source":"jlcsearch"}],"state":{"state":"ready"},)"
      R"("fresh":true,"notes":[{"message":"a"},{"provider":"jlcsearch","message":"b."}],)"
      R"("cancelled":false})");
  CachedAnswer unknown;
  unknown.lcsc = "C9";
  EXPECT_EQ(text([&](kv_json::Sink& s) { write_cached_answer(unknown, s); }),
            R"({"status":"unknown","lcsc":"C9"})");
}

TEST(CatalogState, ClearCache) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(false, true);
  f.load_list(T10);
  c.remember(JLCSEARCH_PROVIDER, {CatalogPart::make("C5", "jlcsearch", T10)});
  CatalogContext context(c, never_cancelled());
  c.note_provider_outcome(context, JLCSEARCH_PROVIDER, ProviderError::offline("down"));
  EXPECT_FALSE(c.clear_cache());
  EXPECT_EQ(file_bytes(f.dir.path / "catalog.json"),
            R"({"version":1,"parts":[],"missing":[],"searches":[]})");
  EXPECT_TRUE(c.list_info());
  EXPECT_EQ(c.providers().size(), 1u);
  EXPECT_EQ(c.lookup_state().kind, LookupState::Kind::offline);
}

// --- the list download ---

TEST(ListDownload, OnePieceThenConditional) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, false);
  CatalogContext context(c, never_cancelled());
  auto first = c.update_basic_list(context, false);
  ASSERT_TRUE(first && *first) << messages(context.notes).front();
  EXPECT_EQ(f.urls(), (std::vector<std::string>{LIST + "/chunk_num_basic_parts_fts5.txt",
                                                LIST + "/basic-parts-fts5.db.zip.001"}));
  EXPECT_EQ((*first)->etag, "\"e1\"");
  EXPECT_FALSE((*first)->last_modified);
  EXPECT_EQ((*first)->fetched_at, f.clock->now_ms());  // after the pacer's one-second spacing
  EXPECT_EQ((*first)->fetched_at, T10 + 1'000);
  EXPECT_EQ(f.dir.names(), (std::vector<std::string>{"basic-list.json", "basic-list.zip"}));
  EXPECT_EQ(file_bytes(f.dir.path / "basic-list.zip"), archive("list.zip"));
  EXPECT_EQ(f.progress,
            (std::vector<Progress>{{"list", "basic-list", 0, 1}, {"list", "basic-list", 1, 1}}));

  // A day later: due; the piece is asked with If-None-Match only, and 304 renews checkedAt.
  f.transport->forget();
  write_bytes(f.dir.path / "basic-list.zip", "kept as it was");
  f.clock->set(T10 + DAY);
  CatalogContext again(c, never_cancelled());
  auto second = c.update_basic_list(again, false);
  ASSERT_TRUE(second && *second);
  const auto sent = f.transport->sent();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[1].headers.size(), 2u);
  EXPECT_EQ(sent[1].headers[0].name, "If-None-Match");
  EXPECT_EQ(sent[1].headers[0].value, "\"e1\"");
  EXPECT_EQ(sent[1].headers[1].name, "User-Agent");
  EXPECT_EQ((*second)->checked_at, f.clock->now_ms());
  EXPECT_EQ((*second)->fetched_at, (*first)->fetched_at);
  EXPECT_EQ(file_bytes(f.dir.path / "basic-list.zip"), "kept as it was");
  EXPECT_EQ(file_bytes(f.dir.path / "basic-list.json"), c.list_info()->info.to_json());
  EXPECT_EQ(c.list_info()->info.checked_at, (*second)->checked_at);

  // Not due, not forced: no request, a success, progress all the same.
  f.transport->forget();
  f.progress.clear();
  CatalogContext idle(c, never_cancelled());
  ASSERT_TRUE(c.update_basic_list(idle, false).value());
  EXPECT_EQ(f.transport->count(), 0u);
  EXPECT_EQ(f.progress.size(), 2u);

  // Forced: nothing conditional; the 200 answer replaces the list.
  f.services.etag = "\"e2\"";
  CatalogContext forced(c, never_cancelled());
  auto third = c.update_basic_list(forced, true);
  ASSERT_TRUE(third && *third);
  EXPECT_EQ(f.transport->sent()[1].headers.size(), 1u);
  EXPECT_EQ((*third)->etag, "\"e2\"");
  EXPECT_EQ((*third)->fetched_at, f.clock->now_ms());
}

TEST(ListDownload, BothValidatorsInOrder) {
  Fixture f;
  f.services.last_modified = "Wed, 01 May 2024 00:00:00 GMT";
  Catalog& c = f.open();
  f.configure(true, false);
  CatalogContext context(c, never_cancelled());
  ASSERT_TRUE(c.update_basic_list(context, false).value());
  EXPECT_EQ(c.list_info()->info.last_modified, "Wed, 01 May 2024 00:00:00 GMT");
  f.transport->forget();
  f.clock->advance(DAY);
  CatalogContext again(c, never_cancelled());
  ASSERT_TRUE(c.update_basic_list(again, false).value());
  const auto sent = f.transport->sent();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[1].headers.size(), 3u);
  EXPECT_EQ(sent[1].headers[0].name, "If-None-Match");
  EXPECT_EQ(sent[1].headers[1].name, "If-Modified-Since");
  EXPECT_EQ(sent[1].headers[1].value, "Wed, 01 May 2024 00:00:00 GMT");
}

TEST(ListDownload, SeveralPieces) {
  Fixture f;
  const std::string zip = archive("list.zip");
  const std::size_t third = zip.size() / 3;
  f.services.manifest = " +3 \n";
  f.services.pieces = {zip.substr(0, third), zip.substr(third, third), zip.substr(2 * third)};
  Catalog& c = f.open();
  f.configure(true, false);
  f.load_list(T10 - 2 * DAY);
  CatalogContext context(c, never_cancelled());
  auto info = c.update_basic_list(context, false);
  ASSERT_TRUE(info && *info);
  EXPECT_EQ(f.urls(),
            (std::vector<std::string>{
                LIST + "/chunk_num_basic_parts_fts5.txt", LIST + "/basic-parts-fts5.db.zip.001",
                LIST + "/basic-parts-fts5.db.zip.002", LIST + "/basic-parts-fts5.db.zip.003"}));
  for (const HttpRequest& r : f.transport->sent()) EXPECT_EQ(r.headers.size(), 1u);
  EXPECT_FALSE((*info)->etag);
  EXPECT_EQ((*info)->bytes, zip.size());
}

TEST(ListDownload, Failures) {
  const std::string moved =
      "JLCPCB Basic+Preferred list | the Basic+Preferred list isn't where it was (" + LIST +
      " answered HTTP ";
  const std::string unreadable = "JLCPCB Basic+Preferred list | its answer couldn't be read (";
  struct Case {
    std::string manifest;
    std::vector<std::string> pieces;
    std::size_t requests;
    std::string note;  // its start
  };
  const std::string half(LIST_ARCHIVE_LIMIT / 2, 'z');
  const Case cases[] = {
      {"0", {}, 1, unreadable + "its chunk count isn't a small number)"},
      {"5", {}, 1, unreadable + "its chunk count isn't a small number)"},
      {"-1", {}, 1, unreadable + "its chunk count isn't a small number)"},
      {"three", {}, 1, unreadable + "its chunk count isn't a small number)"},
      {"", {}, 1, unreadable + "its chunk count isn't a small number)"},
      {"2", {"x"}, 3, moved + "404); check for a Korvane update."},
      {"2", {half, half}, 3, unreadable + "it isn't a zip archive ("},  // exactly the limit
      {"2", {half, half + "z"}, 3, unreadable + "it is far bigger than the Basic+Preferred list)"},
      {"1", {"not a zip"}, 2, unreadable + "it isn't a zip archive ("},
  };
  for (const Case& k : cases) {
    Fixture f;
    f.services.manifest = k.manifest;
    f.services.pieces = k.pieces;
    Catalog& c = f.open();
    f.configure(true, false);
    CatalogContext context(c, never_cancelled());
    auto result = c.update_basic_list(context, false);
    ASSERT_TRUE(result) << k.manifest;
    EXPECT_FALSE(*result) << k.manifest;
    EXPECT_EQ(f.transport->count(), k.requests) << k.manifest;
    ASSERT_EQ(context.notes.size(), 1u) << k.manifest;
    EXPECT_TRUE(messages(context.notes)[0].starts_with(k.note)) << messages(context.notes)[0];
    EXPECT_FALSE(c.list_info());
    EXPECT_TRUE(f.dir.names().empty());
  }
}

TEST(ListDownload, Unexpected304AndRefusal) {
  Fixture f;
  Catalog& c = f.open();
  // A transport that answers 304 to every piece, asked or not.
  auto t = std::make_shared<RoutedTransport>(
      [&](const HttpRequest& r, const Cancel&) -> std::expected<HttpResponse, HttpFailure> {
        if (r.url.ends_with(".txt")) return answer(200, "1");
        return answer(304);
      });
  CatalogSettings s = catalog_settings(std::nullopt, t, f.clock, "1");
  s.addresses.basic_list = LIST;
  Catalog other(std::move(s));
  ASSERT_FALSE(other.configure({std::nullopt, true}));
  CatalogContext context(other, never_cancelled());
  auto result = other.update_basic_list(context, false);
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(messages(context.notes),
            std::vector<std::string>{"JLCPCB Basic+Preferred list | the Basic+Preferred list isn't "
                                     "where it was (" +
                                     LIST + " answered HTTP 304); check for a Korvane update."});
  // Refused: nothing sent, no progress.
  CatalogContext refused(c, never_cancelled());
  EXPECT_FALSE(c.update_basic_list(refused, false));
  EXPECT_EQ(f.transport->count(), 0u);
  EXPECT_TRUE(f.progress.empty());
}

TEST(ListDownload, UnwritableFolderStillUsesTheList) {
  Fixture f;
  std::filesystem::remove_all(f.dir.path);
  write_bytes(f.dir.path, "a file where the folder should be");
  Catalog& c = f.open();
  f.configure(true, false);
  CatalogContext context(c, never_cancelled());
  auto result = c.update_basic_list(context, false);
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE(context.notes.empty());
  EXPECT_EQ(c.list_info()->info.parts, 6u);
  std::filesystem::remove(f.dir.path);
  std::filesystem::create_directories(f.dir.path);
}

TEST(ListDownload, TwoAtOnceDownloadOnce) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, false);
  std::latch in_piece(1), second_done(1);
  f.services.on_piece = [&] {
    in_piece.count_down();
    second_done.wait();
  };
  std::optional<std::expected<ListInfo, ProviderError>> first;
  std::thread t([&] {
    CatalogContext context(c, never_cancelled());
    first = c.update_basic_list(context, false);
  });
  in_piece.wait();
  CatalogContext second(c, never_cancelled());
  auto result = c.update_basic_list(second, false);
  second_done.count_down();
  t.join();
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(messages(second.notes),
            std::vector<std::string>{
                "JLCPCB Basic+Preferred list | the Basic+Preferred list is still downloading."});
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(f.transport->count(), 2u);  // one manifest, one piece
  // With a list loaded, a second caller gets it without waiting.
  std::latch again_in(1), again_done(1);
  f.services.on_piece = [&] {
    again_in.count_down();
    again_done.wait();
  };
  std::thread u([&] {
    CatalogContext context(c, never_cancelled());
    (void)c.update_basic_list(context, true);
  });
  again_in.wait();
  CatalogContext third(c, never_cancelled());
  auto loaded = c.update_basic_list(third, true);
  again_done.count_down();
  u.join();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->fetched_at, (*first)->fetched_at);
}

// --- lookups ---

std::vector<std::string> numbers(std::size_t n, std::size_t first = 1000) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("C" + std::to_string(first + i));
  return out;
}

TEST(CatalogLookup, BatchesAndProgress) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(false, true);
  const auto wanted = numbers(2500);
  for (const auto& n : wanted) f.services.jlcpcb.insert(n);
  auto result = c.lookup_numbers(wanted, false);
  EXPECT_EQ(f.services.jlcpcb_batches, (std::vector<std::size_t>{1000, 1000, 500}));
  EXPECT_EQ(f.progress, (std::vector<Progress>{{"lookup", "jlcpcb", 1000, 2500},
                                               {"lookup", "jlcpcb", 2000, 2500},
                                               {"lookup", "jlcpcb", 2500, 2500}}));
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.states.size(), 2500u);
  EXPECT_TRUE(result.notes.empty());
  EXPECT_TRUE(std::filesystem::exists(f.dir.path / "catalog.json"));  // saved before answering
  // Asked again at once: all fresh, nothing sent.
  f.transport->forget();
  f.progress.clear();
  EXPECT_TRUE(c.lookup_numbers(wanted, false).complete);
  EXPECT_EQ(f.transport->count(), 0u);
  EXPECT_TRUE(f.progress.empty());
}

TEST(CatalogLookup, MissesComeFromCompleteProviders) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, true);
  f.clock->set(MAY_1 + HOUR);
  f.load_list(MAY_1 + HOUR);  // just checked, and its entries fresh
  f.services.jlcpcb = {"C1", "C2"};
  const std::vector<std::string> asked = {"C1", "C2", "C3", "C2040"};
  auto result = c.lookup_numbers(asked, false);
  // C2040 is fresh in the list; C3 went on to the list and to jlcsearch, which lack it too.
  EXPECT_EQ(f.urls(),
            (std::vector<std::string>{
                "https://jlcpcb.example/overseas/openapi/component/getComponentDetailByCode",
                "https://search.example/components/list.json?search=C3"}));
  EXPECT_EQ(f.services.jlcpcb_batches, std::vector<std::size_t>{3});
  ASSERT_EQ(result.states.size(), 4u);
  EXPECT_EQ(result.states[2].kind, CachedAnswer::Kind::not_found);
  EXPECT_EQ(result.states[2].missing.source, "jlcpcb");
  EXPECT_EQ(result.states[3].kind, CachedAnswer::Kind::found);
  EXPECT_TRUE(result.complete) << messages(result.notes).size();
  std::string json;
  kv_json::CompactWriter w(json);
  write_cached_answer(result.states[2], w);
  EXPECT_EQ(
      json,
      R"({"status":"notFound","lcsc":"C3","checkedAt":"2024-05-01T01:00:00Z","source":"jlcpcb"})");
  // A miss with a held (stale) record is not recorded: the Parts API lacked C9, which the
  // cache holds.
  c.remember(JLCSEARCH_PROVIDER, {CatalogPart::make("C9", "jlcsearch", MAY_1 - DAY)});
  const std::vector<std::string> held = {"C9"};
  (void)c.lookup_numbers(held, false);
  EXPECT_EQ(c.with_cache([](PartCache& p) { return p.missing("C9"); }), nullptr);
}

TEST(CatalogLookup, FreshNumbersAreAnsweredWithoutAsking) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, false);
  f.clock->set(MAY_1 + HOUR);
  f.load_list(MAY_1 + HOUR);
  const auto list = c.list_info();
  const std::vector<std::string> fresh = {"C17414", "C2040", "C25804"};
  auto result = c.lookup_numbers(fresh, false);
  EXPECT_EQ(f.transport->count(), 0u);
  ASSERT_EQ(result.states.size(), 3u);
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    ASSERT_EQ(result.states[i].kind, CachedAnswer::Kind::found) << fresh[i];
    EXPECT_EQ(*result.states[i].part, *list->part(fresh[i])) << fresh[i];
  }
  // One stale record among fresh ones sends the lookup online for it.
  c.remember(JLCSEARCH_PROVIDER, {CatalogPart::make("C9", "jlcsearch", MAY_1 - DAY)});
  f.services.jlcsearch = {"C9"};
  const std::vector<std::string> mixed = {"C2040", "C9"};
  result = c.lookup_numbers(mixed, false);
  EXPECT_EQ(f.urls(), std::vector<std::string>{"https://search.example/components/list.json?search=C9"});
  ASSERT_EQ(result.states.size(), 2u);
  EXPECT_EQ(*result.states[0].part, *list->part("C2040"));
  EXPECT_EQ(result.states[1].part->checked_at, MAY_1 + HOUR);
}

// Many numbers answered from the list and the cache at once, against each
// number's answer read on its own from a second catalogue set up the same way:
// the list's own entries, a cache record newer than the list's, one older (the
// list's merged over it), a recorded miss and a number given twice.
TEST(CatalogLookup, SettledAnswersMatchOneByOne) {
  TempFolder big;
  write_big_list(big.path, 3000);
  const std::string zip = file_bytes(big.path / "big.zip");
  const TimeMs now = MAY_1 + HOUR;
  std::vector<std::string> numbers;
  for (int i = 0; i < 3000; i += 3) numbers.push_back("C" + std::to_string(1000 + i * 7));
  numbers.push_back("C999999");  // a miss
  auto set_up = [&](Fixture& f) -> Catalog& {
    Catalog& c = f.open();
    f.configure(true, false);
    f.clock->set(now);
    auto list = read_basic_parts(zip, LIST, now);
    EXPECT_TRUE(list);
    c.list().replace(std::move(*list));
    CatalogPart newer = CatalogPart::make(numbers[10], "jlcsearch", MAY_1 + HOUR / 2);
    newer.stock = 5;
    CatalogPart older = CatalogPart::make(numbers[20], "jlcsearch", MAY_1 - HOUR);
    older.stock = 6;
    older.description = "from the provider";
    c.remember(JLCSEARCH_PROVIDER, {newer, older});
    c.with_cache([&](PartCache& cache) { cache.record_missing("C999999", now - HOUR, "jlcpcb"); });
    return c;
  };
  Fixture one;
  Fixture two;
  Catalog& settled = set_up(one);
  Catalog& single = set_up(two);
  const std::vector<std::string> asked = [&] {
    std::vector<std::string> a = numbers;
    a.insert(a.begin() + 5, " c1000 ");  // the same as the first number, written otherwise
    return a;
  }();
  const LookupResult result = settled.lookup_numbers(asked, false);
  EXPECT_EQ(one.transport->count(), 0u);
  EXPECT_TRUE(result.complete);
  ASSERT_EQ(result.states.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const CachedAnswer a = result.states[i];
    const CachedAnswer b = single.cached_answer(numbers[i], false, now);
    ASSERT_EQ(a.kind, b.kind) << numbers[i];
    EXPECT_EQ(a.fresh, b.fresh) << numbers[i];
    EXPECT_EQ(a.missing, b.missing) << numbers[i];
    EXPECT_EQ(a.lcsc, b.lcsc) << numbers[i];
    if (a.kind == CachedAnswer::Kind::found) {
      ASSERT_TRUE(a.part && b.part);
      EXPECT_EQ(*a.part, *b.part) << numbers[i];
    }
  }
  EXPECT_EQ(result.states[10].part->stock, 5u);                          // the newer record
  EXPECT_EQ(result.states[20].part->checked_at, MAY_1);                  // the list's, merged
  EXPECT_EQ(result.states.back().kind, CachedAnswer::Kind::not_found);  // the miss
  // The merge during the read reached the cache, as a one-by-one read does.
  EXPECT_EQ(settled.cached(numbers[20]), single.cached(numbers[20]));
}

TEST(CatalogLookup, TheListNeverRecordsAMiss) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, false);
  f.clock->set(MAY_1 + HOUR);
  f.load_list(MAY_1 + HOUR);
  f.services.jlcsearch = {"C5"};
  const std::vector<std::string> asked = {"C5", "C6"};
  auto result = c.lookup_numbers(asked, false);
  EXPECT_EQ(result.states[0].kind, CachedAnswer::Kind::found);
  ASSERT_EQ(result.states[1].kind, CachedAnswer::Kind::not_found);
  EXPECT_EQ(result.states[1].missing.source, "jlcsearch");
  EXPECT_EQ(c.with_cache([](PartCache& p) { return p.missing_entries().size(); }), 1u);
}

TEST(CatalogLookup, RejectedKeysEndTheProvidersTurn) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(false, true);
  f.services.jlcpcb_status = 401;
  auto result = c.lookup_numbers(numbers(1500), false);
  EXPECT_EQ(f.transport->count(), 1u);  // the second batch isn't sent
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].provider, "JLCPCB Parts API");
  EXPECT_EQ(result.state.kind, LookupState::Kind::ready);
  EXPECT_TRUE(c.with_cache([](PartCache& p) { return p.missing_entries().empty(); }));
}

TEST(CatalogLookup, AFailedSaveIsNotedOnce) {
  Fixture f;
  std::filesystem::remove_all(f.dir.path);
  write_bytes(f.dir.path, "a file where the folder should be");
  Catalog& c = f.open();
  c.remember(JLCSEARCH_PROVIDER, {CatalogPart::make("C5", "jlcsearch", T10)});
  CatalogContext first(c, never_cancelled());
  c.save_cache(first);
  ASSERT_EQ(first.notes.size(), 1u);
  EXPECT_TRUE(
      first.notes[0].message.starts_with("The catalog cache couldn't be saved (couldn't create "));
  EXPECT_TRUE(first.notes[0].message.ends_with("); lookups still work."));
  CatalogContext second(c, never_cancelled());
  c.save_cache(second);
  EXPECT_TRUE(second.notes.empty());
  std::filesystem::remove(f.dir.path);
  std::filesystem::create_directories(f.dir.path);
}

TEST(CatalogLookup, NumbersAndNotes) {
  Fixture f;
  Catalog& c = f.open();
  const std::vector<std::string> texts = {"C2040", "c2040", " C2040 ", "2040", "R1", "R1"};
  auto result = c.lookup_numbers(texts, false);
  ASSERT_EQ(result.states.size(), 1u);
  EXPECT_EQ(result.states[0].kind, CachedAnswer::Kind::unknown);
  EXPECT_EQ(result.states[0].lcsc, "C2040");
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(messages(result.notes),
            (std::vector<std::string>{"`R1` isn't an LCSC part number like C2040.", OFF_NO_LIST}));
  EXPECT_EQ(f.transport->count(), 0u);
  auto empty = c.lookup_numbers({}, false);
  EXPECT_TRUE(empty.complete);
  EXPECT_TRUE(empty.states.empty());
  EXPECT_TRUE(empty.notes.empty());
}

TEST(CatalogLookup, CancelMidRequestKeepsEarlierMisses) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, true);
  f.load_list(T10);
  CancelFlag cancel;
  f.services.on_jlcsearch = [&] { cancel.raise(); };
  const std::vector<std::string> asked = {"C7", "C8"};
  auto result = c.lookup_numbers(asked, false, cancel);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(result.notes.empty()) << messages(result.notes)[0];
  EXPECT_EQ(result.states[0].kind, CachedAnswer::Kind::not_found);  // the Parts API's miss
  const auto urls = f.urls();
  EXPECT_EQ(
      std::count(urls.begin(), urls.end(), "https://search.example/components/list.json?search=C7"),
      1);
  EXPECT_EQ(f.transport->count(), 2u);  // jlcsearch was not asked for C8
  std::string json;
  kv_json::CompactWriter w(json);
  write_lookup_result(result, w);
  EXPECT_NE(json.find(R"("fresh":false,"notes":[],"cancelled":true})"), std::string::npos) << json;
}

TEST(CatalogLookup, OfflineStopsTheRest) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, false);
  f.load_list(T10);
  f.services.jlcsearch_unreachable = true;
  const std::vector<std::string> asked = {"C7", "C8"};
  auto result = c.lookup_numbers(asked, false);
  EXPECT_EQ(f.transport->count(), 1u);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(*result.notes[0].provider, "jlcsearch");
  EXPECT_TRUE(result.notes[0].message.ends_with("; showing what was saved."))
      << result.notes[0].message;
  EXPECT_EQ(result.state.kind, LookupState::Kind::offline);
}

TEST(CatalogLookup, Freshness) {
  Fixture f;
  Catalog& c = f.open();
  const TimeMs now = T10;
  struct Case {
    std::string source;
    TimeMs age;
    std::optional<std::uint64_t> stock;
    bool detail_only;
    bool fresh;
  };
  const Case cases[] = {
      {"jlcpcb", 6 * HOUR - 60'000, 5, false, true},
      {"jlcpcb", 6 * HOUR, 5, false, false},
      {"basic-list", 36 * HOUR - 1, 5, false, true},
      {"basic-list", 36 * HOUR, 5, false, false},
      {"jlcpcb", 0, std::nullopt, false, false},
      {"jlcpcb", 7 * DAY - 1, std::nullopt, true, true},
      {"jlcpcb", 7 * DAY, std::nullopt, true, false},
      {"jlcpcb", -HOUR, 5, false, true},  // a check in the future has age 0
  };
  for (const Case& k : cases) {
    CatalogPart p = CatalogPart::make("C1", k.source, now - k.age);
    p.stock = k.stock;
    EXPECT_EQ(c.part_is_fresh(p, k.detail_only, now), k.fresh) << k.source << " " << k.age;
  }
  CatalogPart stale_stock = CatalogPart::make("C1", "jlcpcb", now);
  stale_stock.stock = 1;
  stale_stock.stock_checked_at = now - 6 * HOUR;
  EXPECT_FALSE(c.part_is_fresh(stale_stock, false, now));
  // is_fresh ignores the stock; a miss counts 6 hours.
  c.remember(JLCPCB_PROVIDER, {CatalogPart::make("C2", "jlcpcb", now - HOUR)});
  c.with_cache([&](PartCache& cache) { cache.record_missing("C3", now - 5 * HOUR, "jlcpcb"); });
  EXPECT_TRUE(c.is_fresh("C2", false));
  EXPECT_TRUE(c.is_fresh("C3", false));
  f.clock->set(now + HOUR);
  EXPECT_FALSE(c.is_fresh("C3", false));
  EXPECT_EQ(c.cached_answer("R1", false, now).kind, CachedAnswer::Kind::unknown);
}

TEST(CatalogLookup, ListEntriesAndClasses) {
  Fixture f;
  Catalog& c = f.open();
  f.load_list(T10);
  // The Parts API calls the list's Preferred part extended: it stays preferred, and
  // the list's fields fill what the answer lacks.
  CatalogPart answered = CatalogPart::make("C17414", "jlcpcb", T10 + 1);
  answered.jlc = JlcClass::extended;
  c.remember(JLCPCB_PROVIDER, {answered});
  const CatalogPart stored = *c.with_cache([](PartCache& p) { return p.part("C17414"); });
  EXPECT_EQ(stored.jlc, JlcClass::preferred);
  EXPECT_EQ(stored.mpn, "0805W8F1001T5E");
  EXPECT_EQ(stored.source, "jlcpcb");
  CatalogPart from_search = CatalogPart::make("C17414", "jlcsearch", T10 + 2);
  from_search.jlc = JlcClass::extended;
  c.remember(JLCSEARCH_PROVIDER, {from_search});
  EXPECT_EQ(c.with_cache([](PartCache& p) { return p.part("C17414")->jlc; }), JlcClass::extended);

  // A cached record older than the list's entry is refreshed from it during a read.
  CatalogPart old = CatalogPart::make("C2040", "jlcsearch", MAY_1 - DAY);
  old.datasheet = "https://cached.example/rp2040.pdf";
  c.remember(JLCSEARCH_PROVIDER, {old});
  const std::uint64_t before = c.with_cache([](PartCache& p) { return p.generation(); });
  const auto pool = c.searchable();
  auto merged = c.cached("c2040");
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->description, "RP2040, the later row");
  EXPECT_EQ(merged->datasheet, "https://cached.example/rp2040.pdf");
  EXPECT_EQ(merged->source, "basic-list");
  EXPECT_GT(c.with_cache([](PartCache& p) { return p.generation(); }), before);
  EXPECT_NE(c.searchable(), pool);  // the memo noticed
  // A cached record at least as new is given unchanged.
  c.remember(JLCSEARCH_PROVIDER, {CatalogPart::make("C8734", "jlcsearch", T10)});
  EXPECT_EQ(c.cached("C8734")->source, "jlcsearch");
}

// --- searches ---

TEST(CatalogSearch, Keys) {
  EXPECT_EQ(catalog_search_key("STM32F103 ", std::string("LQFP-48")), "stm32f103|lqfp48");
  EXPECT_EQ(catalog_search_key("100nF", std::string("0603")), "100nf|0603");
  EXPECT_EQ(catalog_search_key("100nF", std::nullopt), "100nf|");
}

TEST(CatalogSearch, Accepts) {
  CatalogPart p = CatalogPart::make("C1", "x", 0);
  p.package = "0603 (1608 Metric)";
  p.category = "Capacitors";
  struct Case {
    Search search;
    std::optional<JlcClass> jlc;
    std::optional<std::uint64_t> stock;
    bool accepted;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, true},
      {{.category = kv_library::Category::passive}, std::nullopt, std::nullopt, true},
      {{.category = kv_library::Category::mcu}, std::nullopt, std::nullopt, false},
      {{.package = "0603(1608metric)"}, std::nullopt, std::nullopt, true},
      {{.package = "0603"}, std::nullopt, std::nullopt, false},
      {{.basic_only = true}, std::nullopt, std::nullopt, false},
      {{.basic_only = true}, JlcClass::extended, std::nullopt, false},
      {{.basic_only = true}, JlcClass::preferred, std::nullopt, true},
      {{.in_stock = true}, std::nullopt, 0, false},
      {{.in_stock = true}, std::nullopt, std::nullopt, false},
      {{.in_stock = true}, std::nullopt, 1, true},
  };
  for (const Case& k : cases) {
    p.jlc = k.jlc;
    p.stock = k.stock;
    EXPECT_EQ(k.search.accepts(p), k.accepted);
  }
}

TEST(CatalogSearch, NumberSearch) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, false);
  f.load_list(T10);
  f.services.jlcsearch = {"C77"};
  auto found = c.search(never_cancelled(), {.text = " c77 "});
  ASSERT_EQ(found.value.size(), 1u);
  EXPECT_TRUE(found.fresh);
  auto filtered =
      c.search(never_cancelled(), {.text = "C77", .category = kv_library::Category::mcu});
  EXPECT_TRUE(filtered.value.empty());
  auto missing = c.search(never_cancelled(), {.text = "C78"});
  EXPECT_TRUE(missing.value.empty());
  EXPECT_TRUE(missing.fresh);
  // A found part without stock, asked with inStock, gives nothing.
  f.services.jlcsearch = {};
  c.remember(JLCSEARCH_PROVIDER, {CatalogPart::make("C79", "jlcsearch", T10)});
  EXPECT_TRUE(c.search(never_cancelled(), {.text = "C79", .in_stock = true}).value.empty());
}

TEST(CatalogSearch, TextSearchAskedOncePerKeyAndAge) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, false);
  f.clock->set(MAY_1 + HOUR);  // a list a day old would be refreshed meanwhile
  f.load_list(MAY_1 + HOUR);
  f.services.search_answer = {"C900", "C901"};
  auto first = c.search(never_cancelled(), {.text = "rp2040"});
  EXPECT_TRUE(first.fresh);
  EXPECT_EQ(f.transport->count(), 1u);
  ASSERT_EQ(first.value.size(), 3u);
  EXPECT_EQ(first.value[0].lcsc, "C2040");  // the pool's match comes first
  EXPECT_EQ(first.value[1].lcsc, "C900");   // then the provider's order, 1/2 and 1/3
  EXPECT_EQ(first.value[2].lcsc, "C901");
  auto searches = [&] {
    std::size_t n = 0;
    for (const std::string& u : f.urls()) n += u.starts_with("https://search.example/") ? 1 : 0;
    return n;
  };
  (void)c.search(never_cancelled(), {.text = "RP-2040 "});
  EXPECT_EQ(searches(), 1u);
  (void)c.search(never_cancelled(), {.text = "rp2040", .package = "LQFN-56"});
  EXPECT_EQ(searches(), 2u);
  const TimeMs asked = c.with_cache([](PartCache& p) { return p.search("rp2040|")->checked_at; });
  f.clock->set(asked + 6 * HOUR - 1);
  (void)c.search(never_cancelled(), {.text = "rp2040"});
  EXPECT_EQ(searches(), 2u);
  f.clock->set(asked + 6 * HOUR);
  (void)c.search(never_cancelled(), {.text = "rp2040"});
  EXPECT_EQ(searches(), 3u);
  EXPECT_NE(c.with_cache([](PartCache& p) { return p.search("rp2040|"); }), nullptr);
}

TEST(CatalogSearch, NumberOnlyNote) {
  const std::string note =
      "The JLCPCB Parts API looks parts up by number only: keyword search and choosing passives "
      "use the community sources, which need online lookups (Settings \u203a Libraries).";
  for (bool keys : {false, true}) {
    Fixture f;
    Catalog& c = f.open();
    f.configure(false, keys);
    auto answer = c.search(never_cancelled(), {.text = "capacitor"});
    EXPECT_FALSE(answer.fresh);
    EXPECT_EQ(messages(answer.notes), std::vector<std::string>{note});
    EXPECT_EQ(f.transport->count(), 0u);
  }
}

TEST(CatalogSearch, BasicOnlyAndRanking) {
  Fixture f;
  Catalog& c = f.open();
  f.configure(true, false);
  f.load_list(MAY_1 + 40 * HOUR);
  f.clock->set(MAY_1 + 40 * HOUR + HOUR / 2);  // checked half an hour ago: not due
  auto basic = c.search(never_cancelled(), {.basic_only = true});
  EXPECT_FALSE(basic.fresh);  // built 40.5 hours ago
  EXPECT_EQ(f.transport->count(), 0u);
  std::vector<std::string> order;
  for (const CatalogPart& p : basic.value) order.push_back(p.lcsc);
  EXPECT_EQ(order, (std::vector<std::string>{"C2040", "C25804", "C17414"}));  // stock 900 > 12
  // An empty text ranks everything at 0: basic, preferred, the others (by stock, then bytes).
  auto all = c.search(never_cancelled(), {});
  order.clear();
  for (const CatalogPart& p : all.value) order.push_back(p.lcsc);
  EXPECT_EQ(order, (std::vector<std::string>{"C2040", "C25804", "C17414", "C8734", "C1525"}));
  EXPECT_TRUE(all.fresh);
  EXPECT_EQ(c.search(never_cancelled(), {.limit = 0}).value.size(), 1u);
  EXPECT_EQ(c.search(never_cancelled(), {.limit = 3}).value.size(), 3u);
}

TEST(CatalogSearch, Limits) {
  Fixture f;
  Catalog& c = f.open();
  std::vector<CatalogPart> parts;
  for (const auto& n : numbers(250)) parts.push_back(CatalogPart::make(n, "jlcsearch", T10));
  parts.push_back(CatalogPart::make("C999", "jlcsearch", T10));  // sorts after C1249 by bytes
  c.remember(JLCSEARCH_PROVIDER, parts);
  EXPECT_EQ(c.search(never_cancelled(), {}).value.size(), 20u);
  EXPECT_EQ(c.search(never_cancelled(), {.limit = 1000}).value.size(), 200u);
  auto tied = c.search(never_cancelled(), {.limit = 2});
  EXPECT_EQ(tied.value[0].lcsc, "C1000");
  EXPECT_EQ(tied.value[1].lcsc, "C1001");
}

TEST(CatalogSearch, PoolAndLibrarySource) {
  Fixture f;
  Catalog& c = f.open();
  EXPECT_TRUE(c.searchable()->empty());
  f.load_list(T10);
  const auto pool = c.searchable();
  EXPECT_EQ(pool->size(), 5u);  // each number once
  EXPECT_EQ(c.searchable(), pool);
  CatalogPart own = CatalogPart::make("C5", "library", T10);
  own.package = "0603";
  own.description = "10uF capacitor";
  own.category = "Capacitors";
  c.remember(JLCSEARCH_PROVIDER, {own});
  const auto grown = c.searchable();
  EXPECT_NE(grown, pool);
  EXPECT_EQ(grown->size(), 6u);
  c.with_cache([](PartCache& p) { p.record_search("k|", {}, 0); });
  EXPECT_NE(c.searchable(), grown);
  f.load_list(T10 + 1);
  const auto relisted = c.searchable();
  EXPECT_EQ(c.searchable(), relisted);

  kv_library::LibraryQuery query{.text = "capacitor", .package = "0603"};
  auto hits = search_catalog_source(*relisted, query);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].id, "lcsc:C5");
  EXPECT_EQ(hits[0].source, "catalog (library)");
  query.verified_only = true;
  EXPECT_TRUE(search_catalog_source(*relisted, query).empty());
  query = {.text = "capacitor", .kind = "block"};
  EXPECT_TRUE(search_catalog_source(*relisted, query).empty());
  query = {.text = "capacitor"};
  EXPECT_EQ(search_catalog_source(*relisted, query).size(), 3u);
  EXPECT_EQ(c.all_parts().size(), 6u);
}

TEST(CatalogPricing, PricesStaleRecords) {
  Fixture f;
  Catalog& c = f.open();
  CatalogPart old = CatalogPart::make("C5", "jlcsearch", T10 - 7 * HOUR);
  old.stock = 100;
  old.prices = {{1, 0.5}};
  c.remember(JLCSEARCH_PROVIDER, {old});
  const BomLine lines[] = {{"C5", {"R1", "R2"}, 2}, {"bad", {"U1"}, 1}};
  auto priced = c.price_lines(lines, 10, {"USD", {}});
  EXPECT_FALSE(priced.complete);
  ASSERT_FALSE(priced.price.lines.empty());
  EXPECT_EQ(priced.price.lines[0].unit_price, 0.5);
  EXPECT_EQ(messages(priced.notes)[0], "`bad` isn't an LCSC part number like C2040.");
}

}  // namespace
}  // namespace kv_catalog

namespace kv_catalog {
namespace {

TEST(CachedBomParts, KeyedByTheCataloguesOwnNumber) {
  Fixture f;
  Catalog& c = f.open();
  c.remember(JLCSEARCH_PROVIDER, {CatalogPart::make("C8734", "jlcsearch", T10),
                                  CatalogPart::make("C25744", "jlcsearch", T10)});
  const std::vector<std::string> lines = {"c8734", "C25744", "C8734", "C999999", ""};
  const auto parts = cached_bom_parts(lines, c);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts.begin()->first, "C25744");
  ASSERT_TRUE(parts.contains("C8734"));
  EXPECT_EQ(parts.at("C8734").lcsc, "C8734");
  EXPECT_TRUE(cached_bom_parts({}, c).empty());
}

}  // namespace
}  // namespace kv_catalog

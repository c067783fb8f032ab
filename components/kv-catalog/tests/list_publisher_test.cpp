// The list download over the real transport against a loopback publisher: the manifest
// and its piece with ETag and Last-Modified, 304 to either condition, and a request
// count behind every "no request" check.
#include <gtest/gtest.h>

#include <mutex>

#include "catalog_fixture.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-catalog/https_transport.hpp"
#include "kv-test/loopback_http.hpp"

namespace kv_catalog {
namespace {

using kv_test::Exchange;
using kv_test::LoopbackHttp;
using kv_test::Request;
using namespace testing;

constexpr TimeMs LIST_PUBLISHER_T10 = 1'797'760'800'000;  // 2026-12-20T10:00:00Z
const std::string MODIFIED = "Wed, 01 May 2024 00:00:00 GMT";

struct Publisher {
  std::mutex mutex;
  std::string etag = "\"e1\"";
  std::string piece = archive("list.zip");

  void serve(const Request& r, Exchange& out) {
    std::lock_guard lock(mutex);
    if (r.path() == "/pub/chunk_num_basic_parts_fts5.txt") return (void)out.send(200, "1\n");
    if (r.path() != "/pub/basic-parts-fts5.db.zip.001") return (void)out.send(404, "");
    if (r.header("If-None-Match") == etag || r.header("If-Modified-Since") == MODIFIED)
      return (void)out.send(304, "");
    out.send(200, piece, {{"ETag", etag}, {"Last-Modified", MODIFIED}});
  }
};

TEST(ListPublisherFake, DownloadThenConditionalThenForced) {
  TempFolder dir;
  Publisher publisher;
  LoopbackHttp server([&](const Request& r, Exchange& out) { publisher.serve(r, out); });
  auto clock = std::make_shared<VirtualClock>(LIST_PUBLISHER_T10);
  CatalogSettings settings =
      catalog_settings(dir.path, std::make_shared<HttpsTransport>(), clock, "1.2.3");
  settings.addresses = {"https://jlcpcb.example", "https://search.example", server.url("/pub")};
  Catalog catalog(std::move(settings));
  ASSERT_FALSE(catalog.configure({std::nullopt, true}));
  const auto paths = [&] {
    std::vector<std::string> out;
    for (const Request& r : server.requests()) out.push_back(r.method + " " + r.path());
    return out;
  };

  CatalogContext first(catalog, never_cancelled());
  auto fetched = catalog.update_basic_list(first, false);
  ASSERT_TRUE(fetched && *fetched);
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /pub/chunk_num_basic_parts_fts5.txt",
                                               "GET /pub/basic-parts-fts5.db.zip.001"}));
  EXPECT_EQ((*fetched)->etag, "\"e1\"");
  EXPECT_EQ((*fetched)->last_modified, MODIFIED);
  EXPECT_EQ(file_bytes(dir.path / "basic-list.zip"), publisher.piece);
  EXPECT_FALSE(server.requests().at(1).header("If-None-Match"));

  // A day later the piece is asked with both conditions; the 304 keeps the list.
  clock->advance(DAY);
  CatalogContext again(catalog, never_cancelled());
  auto renewed = catalog.update_basic_list(again, false);
  ASSERT_TRUE(renewed && *renewed);
  const std::vector<Request> seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  const Request& conditional = seen[3];
  EXPECT_EQ(conditional.header("If-None-Match"), "\"e1\"");
  EXPECT_EQ(conditional.header("If-Modified-Since"), MODIFIED);
  EXPECT_EQ((*renewed)->fetched_at, (*fetched)->fetched_at);
  EXPECT_EQ((*renewed)->checked_at, clock->now_ms());
  EXPECT_EQ(file_bytes(dir.path / "basic-list.zip"), publisher.piece);

  // Not due: no request at all.
  CatalogContext idle(catalog, never_cancelled());
  ASSERT_TRUE(catalog.update_basic_list(idle, false).value());
  EXPECT_EQ(server.requests().size(), 4u);

  // Forced: unconditional, and the new ETag is kept.
  {
    std::lock_guard lock(publisher.mutex);
    publisher.etag = "\"e2\"";
  }
  CatalogContext forced(catalog, never_cancelled());
  auto replaced = catalog.update_basic_list(forced, true);
  ASSERT_TRUE(replaced && *replaced);
  const std::vector<Request> all = server.requests();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_FALSE(all[5].header("If-None-Match"));
  EXPECT_FALSE(all[5].header("If-Modified-Since"));
  EXPECT_EQ((*replaced)->etag, "\"e2\"");
}

}  // namespace
}  // namespace kv_catalog

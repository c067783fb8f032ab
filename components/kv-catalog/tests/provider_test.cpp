// The provider interface's defaults, the conversion of fetch errors and the services'
// default addresses.
#include <gtest/gtest.h>

#include "kv-catalog/provider.hpp"

namespace kv_catalog {
namespace {

class CountingTransport final : public HttpTransport {
 public:
  mutable int sends = 0;
  std::expected<HttpResponse, HttpFailure> send(HttpRequest, const Cancel&) const override {
    ++sends;
    return HttpResponse{200, {}, "[]"};
  }
};

class LookupOnly final : public Provider {
 public:
  const ProviderInfo& info() const override { return JLCPCB_PROVIDER; }
  PartsResult lookup(const WebClient&, std::span<const std::string>) const override {
    return std::vector<CatalogPart>{};
  }
};

class ProviderFixedClock final : public Clock {
 public:
  TimeMs now_ms() const override { return 0; }
  bool sleep(std::int64_t, const Cancel&) const override { return true; }
};

TEST(Provider, DefaultsAreUnsupportedAndSendNothing) {
  CountingTransport transport;
  ProviderFixedClock clock;
  HostPacer pacer(1'000);
  WebClient client{transport, clock, pacer, never_cancelled()};
  const LookupOnly provider;
  const auto searched = provider.search(client, Search{.text = "x"});
  const auto passives = provider.find_passives(client, PassiveQuery{});
  ASSERT_FALSE(searched);
  ASSERT_FALSE(passives);
  EXPECT_EQ(searched.error().kind, ProviderError::Kind::Unsupported);
  EXPECT_EQ(passives.error().display(), "it doesn't offer this");
  EXPECT_EQ(transport.sends, 0);
}

TEST(Provider, FetchErrorsInProviderTerms) {
  using K = ProviderError::Kind;
  struct Case {
    NetError error;
    K kind;
    std::string display;
  };
  const Case cases[] = {
      {{.kind = NetError::Kind::Unreachable, .service = "h", .detail = "d"}, K::Offline,
       "couldn't reach h (d)"},
      {{.kind = NetError::Kind::SlowDown, .service = "h", .until = 1'700'000'000'000},
       K::RateLimited,
       "it asked Korvane to slow down; it will be asked again after 2023-11-14T22:13:20Z"},
      {{.kind = NetError::Kind::Cancelled}, K::Cancelled, "the lookup was cancelled"},
      {{.kind = NetError::Kind::ServerProblem, .service = "h", .status = 502}, K::Failed,
       "h had a problem (HTTP 502); try again later"},
      {{.kind = NetError::Kind::TooLarge, .service = "h"}, K::Failed,
       "h sent more than 64 MB, which isn't what was asked for"},
      {{.kind = NetError::Kind::Refused, .service = "t", .detail = "r"}, K::Failed,
       "Korvane doesn't request t: r"},
  };
  for (const Case& c : cases) {
    const ProviderError got = ProviderError::from(c.error);
    EXPECT_EQ(got.kind, c.kind) << c.display;
    EXPECT_EQ(got.display(), c.display);
  }
  EXPECT_EQ(ProviderError::from({.kind = NetError::Kind::SlowDown, .until = -5}).until, -5);
  EXPECT_EQ(ProviderError::bad_answer("x").display(),
            "its answer couldn't be read (x); it may have changed its format, so check for a "
            "Korvane update");
}

TEST(Provider, DefaultAddressesAreHttpsAndAllowed) {
  const ServiceAddresses addresses;
  for (const std::string& a : {addresses.jlcpcb, addresses.jlcsearch, addresses.basic_list}) {
    EXPECT_TRUE(a.starts_with("https://")) << a;
    EXPECT_FALSE(a.ends_with("/")) << a;
    const auto parsed = parse_web_address(a + "/api/x");
    ASSERT_TRUE(parsed) << a;
    EXPECT_EQ(lookup_refusal(*parsed), std::nullopt) << a;
  }
  for (const ProviderInfo* info : known_providers()) {
    EXPECT_TRUE(info->url.starts_with("https://")) << info->id;
  }
}

}  // namespace
}  // namespace kv_catalog

// The fetch, the pacer, Retry-After and the lookup rule, over a scripted transport and a
// virtual clock: no test sends anything or sleeps.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "kv-catalog/net.hpp"

namespace kv_catalog {
namespace {

constexpr TimeMs NET_T0 = 1'700'000'000'000;

class NetVirtualClock final : public Clock {
 public:
  mutable TimeMs now = NET_T0;
  TimeMs now_ms() const override { return now; }
  bool sleep(std::int64_t ms, const Cancel& cancel) const override {
    if (cancel.cancelled()) return false;
    now += ms;
    return true;
  }
};

struct Sent {
  TimeMs at;
  HttpRequest request;
};

class ScriptedTransport final : public HttpTransport {
 public:
  explicit ScriptedTransport(const NetVirtualClock& clock) : clock_(clock) {}
  mutable std::deque<std::expected<HttpResponse, HttpFailure>> answers;
  mutable std::vector<Sent> sent;
  std::expected<HttpResponse, HttpFailure> send(HttpRequest request,
                                                const Cancel&) const override {
    sent.push_back({clock_.now, std::move(request)});
    auto next = std::move(answers.front());
    answers.pop_front();
    return next;
  }

 private:
  const NetVirtualClock& clock_;
};

HttpResponse net_answer(std::uint16_t status, std::vector<HttpHeader> headers = {}) {
  return HttpResponse{status, std::move(headers), "body"};
}

struct NetFixture {
  NetVirtualClock clock;
  ScriptedTransport transport{clock};
  HostPacer pacer{1'000};
  CancelFlag cancel;
  WebClient client{transport, clock, pacer, cancel};
};

TEST(Fetch, ThreeServerProblemsBackOffTwiceThenFail) {
  NetFixture f;
  for (int i = 0; i < 3; ++i) f.transport.answers.push_back(net_answer(503));
  const auto got = f.client.fetch({.url = "https://Example.COM/x"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, NetError::Kind::ServerProblem);
  EXPECT_EQ(got.error().text(), "example.com had a problem (HTTP 503); try again later");
  ASSERT_EQ(f.transport.sent.size(), 3u);
  EXPECT_EQ(f.transport.sent[0].at, NET_T0);
  EXPECT_EQ(f.transport.sent[1].at, NET_T0 + 2'000);
  EXPECT_EQ(f.transport.sent[2].at, NET_T0 + 6'000);
  // The pause after the last send stays for later fetches.
  EXPECT_EQ(f.pacer.is_paused("example.com", f.clock.now), NET_T0 + 14'000);
}

TEST(Fetch, LongRetryAfterFailsAtOnceAndHoldsTheHost) {
  NetFixture f;
  f.transport.answers.push_back(net_answer(429, {{"retry-after", "120"}}));
  const auto got = f.client.fetch({.url = "https://example.com/x"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, NetError::Kind::SlowDown);
  EXPECT_EQ(got.error().until, NET_T0 + 120'000);
  EXPECT_EQ(got.error().text(),
            "example.com asked Korvane to slow down; it will be asked again after "
            "2023-11-14T22:15:20Z");
  const auto again = f.client.fetch({.url = "https://EXAMPLE.com/y"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, NetError::Kind::SlowDown);
  EXPECT_EQ(again.error().until, NET_T0 + 120'000);
  EXPECT_EQ(f.transport.sent.size(), 1u);
}

TEST(Fetch, StatusClasses) {
  struct Case {
    std::uint16_t status;
    std::size_t sends;  // with three identical answers scripted
    bool answer;
  };
  const Case cases[] = {{200, 1, true}, {404, 1, true}, {431, 1, true}, {499, 1, true},
                        {429, 3, false}, {430, 3, false}, {437, 3, false}, {500, 3, false},
                        {599, 3, false}};
  for (const Case& c : cases) {
    NetFixture f;
    for (int i = 0; i < 3; ++i) f.transport.answers.push_back(net_answer(c.status));
    const auto got = f.client.fetch({.url = "https://example.com/"});
    EXPECT_EQ(got.has_value(), c.answer) << c.status;
    EXPECT_EQ(f.transport.sent.size(), c.sends) << c.status;
  }
}

TEST(Fetch, GoodAnswerResetsTheBackOff) {
  NetFixture f;
  f.transport.answers.push_back(net_answer(503));
  f.transport.answers.push_back(net_answer(200));
  ASSERT_TRUE(f.client.fetch({.url = "https://example.com/"}));
  // Back-off cleared: the next slow-down pauses 2 s again, not 4 s.
  EXPECT_EQ(f.pacer.slow_down("example.com", f.clock.now, std::nullopt), f.clock.now + 2'000);
}

TEST(Fetch, HeadersInOrderWithOneUserAgentLast) {
  NetFixture f;
  f.transport.answers.push_back(net_answer(200));
  HttpRequest request{.url = "https://example.com/",
                      .headers = {{"Accept", "a"}, {"User-Agent", "mine"}, {"Accept", "b"}},
                      .body = "dropped"};
  ASSERT_TRUE(f.client.fetch(request));
  const HttpRequest& sent = f.transport.sent.at(0).request;
  ASSERT_EQ(sent.headers.size(), 4u);
  EXPECT_EQ(sent.headers[2].value, "b");
  EXPECT_EQ(sent.headers[3].name, "User-Agent");
  EXPECT_EQ(sent.headers[3].value, USER_AGENT);
  EXPECT_EQ(sent.body, "");
}

TEST(Fetch, TransportFailuresAreNotRetried) {
  for (const auto kind : {HttpFailureKind::TimedOut, HttpFailureKind::ConnectFailed,
                          HttpFailureKind::TooLarge, HttpFailureKind::Other}) {
    NetFixture f;
    f.transport.answers.push_back(std::unexpected(HttpFailure{"boom", kind}));
    const auto got = f.client.fetch({.url = "https://example.com/"});
    ASSERT_FALSE(got);
    EXPECT_EQ(f.transport.sent.size(), 1u);
    if (kind == HttpFailureKind::TooLarge) {
      EXPECT_EQ(got.error().text(), "example.com sent more than 64 MB, which isn't what was asked for");
    } else {
      EXPECT_EQ(got.error().text(), "couldn't reach example.com (boom)");
    }
    EXPECT_FALSE(f.pacer.is_paused("example.com", f.clock.now));
  }
}

TEST(Fetch, AddressWithoutHostReachesTheTransport) {
  NetFixture f;
  FailingTransport failing("Couldn't set up HTTPS for part lookups: no TLS");
  WebClient client{failing, f.clock, f.pacer, f.cancel};
  const auto got = client.fetch({.url = "data:text/plain,x"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, NetError::Kind::Unreachable);
  EXPECT_EQ(got.error().service, "");
  EXPECT_EQ(got.error().detail, "Couldn't set up HTTPS for part lookups: no TLS");
}

TEST(Fetch, RefusalsComeBeforeAnyPacing) {
  NetFixture f;
  for (const char* url : {"not an address", "https://jlcpcb.com/api/x", "https:/jlcpcb.com/api"}) {
    const auto got = f.client.fetch({.url = url});
    ASSERT_FALSE(got) << url;
    EXPECT_EQ(got.error().kind, NetError::Kind::Refused) << url;
    EXPECT_EQ(got.error().service, url);
  }
  for (const char* url : {"http://example.com/", "http://0127.0.0.1:1/", "http:/example.com/"}) {
    const auto got = f.client.fetch({.url = url});
    ASSERT_FALSE(got) << url;
    EXPECT_EQ(got.error().text(), "Korvane doesn't request " + std::string(url) +
                                      ": it doesn't use https");
  }
  EXPECT_EQ(f.client.fetch({.url = "not an address"}).error().text(),
            "Korvane doesn't request not an address: it isn't a web address");
  EXPECT_TRUE(f.transport.sent.empty());
  // No entry was made: a reserve now needs no wait.
  EXPECT_EQ(f.pacer.reserve("jlcpcb.com", f.clock.now, 0), 0);
  // Plain http to this computer goes out.
  f.transport.answers.push_back(net_answer(200));
  EXPECT_TRUE(f.client.fetch({.url = "http://127.0.0.1:1/"}));
}

TEST(Fetch, CancelBeforeTheSlotSendsNothing) {
  NetFixture f;
  ASSERT_TRUE(f.pacer.reserve("example.com", f.clock.now, 0));  // the next slot is 1 s away
  f.cancel.raise();
  const auto got = f.client.fetch({.url = "https://example.com/"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "the lookup was cancelled");
  EXPECT_TRUE(f.transport.sent.empty());
}

// Blocks until the operation is cancelled, as a send in flight would.
class BlockingTransport final : public HttpTransport {
 public:
  std::expected<HttpResponse, HttpFailure> send(HttpRequest, const Cancel& cancel) const override {
    while (!cancel.wait(std::chrono::milliseconds(50))) {
    }
    return std::unexpected(HttpFailure{"aborted", HttpFailureKind::Other});
  }
};

TEST(Fetch, CancelDuringTheSendAndDuringAWait) {
  NetVirtualClock clock;
  HostPacer pacer(1'000);
  {
    BlockingTransport blocking;
    CancelFlag cancel;
    WebClient client{blocking, clock, pacer, cancel};
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      cancel.raise();
    });
    const auto got = client.fetch({.url = "https://example.com/"});
    raiser.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, NetError::Kind::Cancelled);
  }
  {
    // The wall clock's sleep ends as soon as the cancel is raised.
    SystemClock wall;
    CancelFlag cancel;
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      cancel.raise();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wall.sleep(60'000, cancel));
    raiser.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(Pacer, ReserveSlowDownAndReset) {
  HostPacer pacer(1'000);
  EXPECT_EQ(pacer.reserve("h", NET_T0, 0), 0);
  EXPECT_EQ(pacer.reserve("h", NET_T0, 1'000), 1'000);  // equal to max_wait passes
  // Refused: the free time is reported and the slot stays where it was.
  EXPECT_EQ(pacer.reserve("h", NET_T0, 0), std::unexpected(NET_T0 + 2'000));
  EXPECT_EQ(pacer.reserve("h", NET_T0, 1'999), std::unexpected(NET_T0 + 2'000));
  EXPECT_EQ(pacer.reserve("h", NET_T0, 2'000), 2'000);

  HostPacer backoff(1'000);
  const std::int64_t expected[] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 600, 600};
  TimeMs now = NET_T0;
  for (std::int64_t seconds : expected) {
    now += 1'000'000;  // well past the previous pause
    EXPECT_EQ(backoff.slow_down("h", now, std::nullopt), now + seconds * 1'000) << seconds;
  }
  backoff.reset("h");
  now += 1'000'000;
  EXPECT_EQ(backoff.slow_down("h", now, std::nullopt), now + 2'000);
  // A Retry-After still doubles the back-off.
  now += 1'000'000;
  EXPECT_EQ(backoff.slow_down("h", now, 5'000), now + 5'000);
  now += 1'000'000;
  EXPECT_EQ(backoff.slow_down("h", now, std::nullopt), now + 8'000);
  // A short pause never shortens a longer one.
  EXPECT_EQ(backoff.slow_down("h", now, 1'000), now + 8'000);
  EXPECT_EQ(backoff.is_paused("h", now), now + 8'000);
  EXPECT_EQ(backoff.is_paused("h", now + 8'000), std::nullopt);
  // Saturating at the end of time.
  HostPacer edge(1'000);
  constexpr TimeMs END = std::numeric_limits<TimeMs>::max();
  EXPECT_EQ(edge.slow_down("h", END - 10, 86'400'000), END);
  EXPECT_EQ(edge.reserve("h", END - 10, 1'000), 10);
}

TEST(Pacer, RetryAfterForms) {
  struct Case {
    std::vector<HttpHeader> headers;
    std::optional<std::int64_t> retry;
    TimeMs pause;  // of a first slow-down with it
  };
  const TimeMs now = 784'111'777'000;  // Sun, 06 Nov 1994 08:49:37 GMT
  const Case cases[] = {
      {{{"Retry-After", "0"}}, 0, 1'000},
      {{{"retry-after", "120"}}, 120'000, 120'000},
      {{{"RETRY-AFTER", " +120 "}}, 120'000, 120'000},
      {{{"retry-after", "-5"}}, std::nullopt, 2'000},
      {{{"retry-after", "+"}}, std::nullopt, 2'000},
      {{{"retry-after", ""}}, std::nullopt, 2'000},
      {{{"retry-after", "999999"}}, 999'999'000, 86'400'000},
      {{{"retry-after", "99999999999999999999"}}, std::nullopt, 2'000},
      {{{"retry-after", "18446744073709551615"}}, std::numeric_limits<std::int64_t>::max(), 86'400'000},
      {{{"retry-after", "Sun, 06 Nov 1994 08:49:30 GMT"}}, 0, 1'000},
      {{{"retry-after", "Sun, 06 Nov 1994 08:50:37 GMT"}}, 60'000, 60'000},
      {{{"retry-after", "soon"}}, std::nullopt, 2'000},
      {{{"retry-after", "x"}, {"retry-after", "30"}}, std::nullopt, 2'000},
      {{}, std::nullopt, 2'000},
  };
  for (const Case& c : cases) {
    const auto got = retry_after(c.headers, now);
    const std::string what = c.headers.empty() ? "" : c.headers[0].value;
    EXPECT_EQ(got, c.retry) << what;
    HostPacer pacer(1'000);
    EXPECT_EQ(pacer.slow_down("h", now, got), now + c.pause) << what;
  }
}

TEST(Refusal, Rules) {
  const std::string_view jlc =
      "JLCPCB's website API is off limits to programs (its robots.txt disallows /api); use "
      "the JLCPCB Parts API with your own keys";
  const std::string_view eda = "EasyEDA's terms forbid automated access";
  struct Case {
    const char* url;
    std::string_view reason;  // empty: allowed
  };
  const Case cases[] = {
      {"https://jlcpcb.com/parts", ""},
      {"https://jlcpcb.com/api", jlc},
      {"https://jlcpcb.com/apis", jlc},
      {"https://JLCPCB.com/API/x", jlc},
      {"https://cart.jlcpcb.com/shoppingCart/list", jlc},
      {"https://jlcpcb.com:443/api/x?y", jlc},
      {"https://open.jlcpcb.com/api/x", ""},
      {"https://OPEN.jlcpcb.com/shoppingcart", ""},
      {"https://a.open.jlcpcb.com/api", jlc},
      {"https://notjlcpcb.com/api", ""},
      {"https://easyeda.com/", eda},
      {"https://pro.EasyEDA.com/anything", eda},
      {"https://noteasyeda.com/", ""},
      {"https:\\\\jlcpcb.com\\api", jlc},
      {"data:text/plain,api", ""},
  };
  for (const Case& c : cases) {
    const auto address = parse_web_address(c.url);
    ASSERT_TRUE(address) << c.url;
    EXPECT_EQ(lookup_refusal(*address).value_or(""), c.reason) << c.url;
  }
  EXPECT_EQ(host_key("https://Example.COM:8/x"), "example.com");
  EXPECT_EQ(host_key("data:text/plain,x"), std::nullopt);
  EXPECT_EQ(host_key("no address"), std::nullopt);
}

TEST(Headers, FirstMatchIgnoringCase) {
  const HttpResponse r{200, {{"etag", "\"a\""}, {"ETag", "\"b\""}, {"etags", "x"}}, ""};
  EXPECT_EQ(r.header("ETag"), "\"a\"");
  EXPECT_EQ(r.header("ETa"), std::nullopt);
}

}  // namespace
}  // namespace kv_catalog

#include "brannox-ai/account/client.hpp"
#include "brannox-ai/account/hosted_turn.hpp"
#include "brannox-ai/account/sign_in.hpp"
#include "brannox-ai/account/status.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brannox_ai::account {
namespace {

// Answers scripted per test, in order; records every request.
class ScriptedTransport final : public Transport {
 public:
  struct Reply {
    std::uint16_t status = 200;
    std::string body;
    bool fail = false;  // no answer at all
    bool over_cap = false;
  };
  std::deque<Reply> replies;
  std::vector<HttpRequest> sent;
  std::mutex mutex;

  std::expected<HttpAnswer, std::string> send(const HttpRequest& request) override {
    std::lock_guard lock(mutex);
    sent.push_back(request);
    if (replies.empty()) return std::unexpected(std::string("no route"));
    Reply r = replies.front();
    replies.pop_front();
    if (r.fail) return std::unexpected(std::string("Couldn't connect to server"));
    return HttpAnswer{r.status, r.body, r.over_cap};
  }
  std::string header(std::size_t i, std::string_view name) const {
    for (const HttpHeader& h : sent.at(i).headers) {
      if (h.name == name) return h.value;
    }
    return "<none>";
  }
};

class FailingWrites final : public KeyStore {
 public:
  MemoryKeyStore inner;
  bool refuse_writes = false;
  std::expected<std::optional<std::string>, std::string> read(std::string_view t) override {
    return inner.read(t);
  }
  std::expected<void, std::string> write(std::string_view t, std::string_view u,
                                         std::string_view s) override {
    if (refuse_writes) return std::unexpected(std::string("Windows couldn't keep it"));
    return inner.write(t, u, s);
  }
  std::expected<void, std::string> remove(std::string_view t) override { return inner.remove(t); }
  std::expected<std::optional<std::string>, std::string> user_name(std::string_view t) override {
    return inner.user_name(t);
  }
};

constexpr std::string_view ME_BODY = R"({"uid":"u1","balanceMicros":5,"status":"active"})";
constexpr std::int64_t NOW = 1'700'000'000;

std::string tokens_body(std::string_view id, std::string_view refresh, std::string_view expires = "\"3600\"") {
  return R"({"id_token":")" + std::string(id) + R"(","refresh_token":")" + std::string(refresh) +
         R"(","expires_in":)" + std::string(expires) + "}";
}

struct AccountClientTest : ::testing::Test {
  std::shared_ptr<FailingWrites> keys = std::make_shared<FailingWrites>();
  std::shared_ptr<CredentialStore> store = std::make_shared<CredentialStore>(keys);
  std::shared_ptr<ScriptedTransport> wire = std::make_shared<ScriptedTransport>();
  std::int64_t now = NOW;  // seconds; the clock answers milliseconds
  AccountClient client{AccountConfig{" http://127.0.0.1:9/ ", "http://127.0.0.1:9/site//",
                                     std::string("web-key-123"), std::nullopt},
                       store, wire, [this] { return now * 1000; }};

  void sign_in(std::string_view refresh = "refresh-1") {
    ASSERT_TRUE((StoredAccount{std::string(refresh), "u1", "dev/1"}.write_to(*store, ACCOUNT_TARGET, "u1")));
  }
  void cache(std::string_view id, std::int64_t left, std::string_view refresh = "refresh-1") {
    client.set_cached_tokens({std::string(id), std::string(refresh), now + left});
  }
  std::string stored_refresh() {
    auto a = StoredAccount::read_from(*store, ACCOUNT_TARGET);
    return a && *a ? (*a)->refresh_token : "<none>";
  }
};

TEST_F(AccountClientTest, AddressesAreNormalizedAndBuilt) {
  EXPECT_EQ(client.service_url("/v1/me"), "http://127.0.0.1:9/v1/me");
  EXPECT_EQ(client.web_url("/account"), "http://127.0.0.1:9/site/account");
  EXPECT_EQ(client.refresh_url(), "https://securetoken.invalid/v1/token");
  AccountClient emulated{AccountConfig{"a", "b", std::nullopt, std::string("127.0.0.1:9099")}, store,
                         wire, [] { return 0; }};
  EXPECT_EQ(emulated.custom_token_url(),
            "http://127.0.0.1:9099/identitytoolkit.invalid/v1/accounts:signInWithCustomToken");
  EXPECT_EQ(*emulated.with_api_key("u"), "u?key=emulator-key");
  AccountClient keyless{AccountConfig{"a", "b", std::nullopt, std::nullopt}, store, wire,
                        [] { return 0; }};
  auto none = keyless.with_api_key("u");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, AccountError::Kind::NoApiKey);
}

TEST_F(AccountClientTest, SignedRequestCarriesHeadersInOrder) {
  sign_in();
  cache("id-A", 1000);
  wire->replies.push_back({200, std::string(ME_BODY)});
  auto me = client.me();
  ASSERT_TRUE(me) << sign_in_message(me.error());
  ASSERT_EQ(wire->sent.size(), 1u);
  const HttpRequest& r = wire->sent[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "http://127.0.0.1:9/v1/me");
  ASSERT_GE(r.headers.size(), 4u);
  EXPECT_EQ(r.headers[0].name, "X-Brannox-Product");
  EXPECT_EQ(r.headers[1].name, "X-Brannox-App-Version");
  EXPECT_FALSE(r.body);
  EXPECT_EQ(wire->header(0, "Authorization"), "Bearer id-A");
}

TEST_F(AccountClientTest, UnsignedRequestHasNoAuthorization) {
  wire->replies.push_back({200, R"({"default":"a","tiers":[]})"});
  auto tiers = client.send<TiersResponse>("GET", "/v1/tiers", std::nullopt, false,
                                          [](std::string_view t) { return read_tiers_response(t); });
  ASSERT_TRUE(tiers);
  EXPECT_EQ(wire->header(0, "Authorization"), "<none>");
  EXPECT_EQ(wire->header(0, "X-Brannox-Product"), "korvane");
  EXPECT_EQ(wire->header(0, "X-Brannox-App-Version"), "1.1.0");
  EXPECT_EQ(wire->header(0, "User-Agent"), "brannox-ai/0.1.0 (korvane 1.1.0)");
}

TEST_F(AccountClientTest, AnswerFailures) {
  sign_in();
  cache("id-A", 1000);
  struct Row {
    ScriptedTransport::Reply reply;
    AccountError::Kind kind;
  };
  using K = AccountError::Kind;
  const Row rows[] = {
      {{200, ""}, K::BadAnswer},
      {{200, "\xC2\xA0"}, K::BadAnswer},
      {{200, std::string(ME_BODY) + " {}"}, K::BadAnswer},
      {{200, "", false, true}, K::BadAnswer},
      {{0, "", true}, K::Unreachable},
      {{503, "<html>"}, K::Api},
      {{403, R"({"error":{"code":"device_revoked","message":"Gone."}})"}, K::Api},
  };
  for (const Row& row : rows) {
    wire->replies = {row.reply};
    auto me = client.me();
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().kind, row.kind) << row.reply.body;
  }
  wire->replies = {{200, "", false, true}};
  EXPECT_EQ(client.me().error().text, "the answer is larger than Korvane reads");
  wire->replies = {{503, "<html>"}};
  EXPECT_EQ(client.me().error().api.code, "http_503");
  EXPECT_EQ(stored_refresh(), "refresh-1");  // a 403 leaves the account
}

TEST_F(AccountClientTest, UnauthenticatedRetriesOnceWithAFreshToken) {
  sign_in();
  cache("id-A", 1000);
  const std::string unauth = R"({"error":{"code":"unauthenticated","message":"Who?"}})";
  wire->replies = {{401, unauth}, {200, tokens_body("id-B", "refresh-1")}, {200, std::string(ME_BODY)}};
  ASSERT_TRUE(client.me());
  ASSERT_EQ(wire->sent.size(), 3u);
  EXPECT_EQ(wire->sent[1].url, "https://securetoken.invalid/v1/token?key=web-key-123");
  EXPECT_EQ(client.cached_tokens()->id_token, "id-B");

  // A second "unauthenticated" ends it: no third attempt.
  wire->sent.clear();
  wire->replies = {{401, unauth}, {200, tokens_body("id-C", "refresh-1")}, {401, unauth}};
  auto second = client.me();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, AccountError::Kind::Api);
  EXPECT_EQ(sign_in_message(second.error()), "Who?");
  EXPECT_EQ(wire->sent.size(), 3u);

  // Letter case or a trailing blank is another code.
  for (std::string code : {"Unauthenticated", "unauthenticated "}) {
    wire->sent.clear();
    cache("id-A", 1000);
    wire->replies = {{401, R"({"error":{"code":")" + code + R"(","message":"m"}})"}};
    EXPECT_FALSE(client.me());
    EXPECT_EQ(wire->sent.size(), 1u) << code;
  }
}

TEST_F(AccountClientTest, DeviceRevokedForgetsOnlyOnASigned401) {
  sign_in();
  cache("id-A", 1000);
  const std::string revoked = R"({"error":{"code":"device_revoked","message":"Revoked."}})";
  // Unsigned: nothing cleared.
  wire->replies = {{401, revoked}};
  auto unsigned_answer = client.exchange("GET", "/v1/tiers", std::nullopt, false);
  ASSERT_FALSE(unsigned_answer);
  EXPECT_EQ(unsigned_answer.error().kind, AccountError::Kind::Api);
  EXPECT_TRUE(client.cached_tokens());
  EXPECT_EQ(stored_refresh(), "refresh-1");
  // Signed: cache and entry go, then every signed request is NotSignedIn unsent.
  wire->replies = {{401, revoked}};
  auto signed_answer = client.me();
  ASSERT_FALSE(signed_answer);
  EXPECT_EQ(sign_in_message(signed_answer.error()), "Revoked.");
  EXPECT_FALSE(client.cached_tokens());
  EXPECT_EQ(stored_refresh(), "<none>");
  wire->sent.clear();
  auto after = client.me();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, AccountError::Kind::NotSignedIn);
  EXPECT_TRUE(wire->sent.empty());
}

TEST_F(AccountClientTest, TokenServesAt301AndRefreshesAt300) {
  sign_in();
  cache("id-A", 301);
  auto served = client.id_token();
  ASSERT_TRUE(served);
  EXPECT_EQ(*served, "id-A");
  EXPECT_TRUE(wire->sent.empty());
  cache("id-A", 300);
  wire->replies = {{200, tokens_body("id-B", "refresh-1", "120")}};
  auto refreshed = client.id_token();
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(*refreshed, "id-B");
  EXPECT_EQ(client.cached_tokens()->expires_at, now + 120);
  // A cache of another refresh token never serves.
  cache("id-A", 5000, "refresh-0");
  wire->replies = {{200, tokens_body("id-C", "refresh-1")}};
  EXPECT_EQ(*client.id_token(), "id-C");
}

TEST_F(AccountClientTest, RefreshFormIsEncodedAndCarriesNoProductHeaders) {
  sign_in("a/b+c d=");
  wire->replies = {{200, tokens_body("id-B", "a/b+c d=")}};
  ASSERT_TRUE(client.id_token());
  ASSERT_EQ(wire->sent.size(), 1u);
  EXPECT_EQ(wire->header(0, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(wire->header(0, "X-Brannox-Product"), "<none>");
}

// Keeps what the wire saw before the client wipes its copies.
class CopyingTransport final : public Transport {
 public:
  std::vector<HttpRequest> seen;
  std::deque<HttpAnswer> answers;
  std::expected<HttpAnswer, std::string> send(const HttpRequest& r) override {
    seen.push_back(r);
    if (answers.empty()) return std::unexpected(std::string("no route"));
    HttpAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
};

TEST(TokenRefresh, FormBodyOnTheWire) {
  auto keys = std::make_shared<MemoryKeyStore>();
  auto store = std::make_shared<CredentialStore>(keys);
  auto wire = std::make_shared<CopyingTransport>();
  AccountClient client{AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", std::string("k"), {}},
                       store, wire, [] { return NOW * 1000; }};
  ASSERT_TRUE((StoredAccount{"a/b+c d=\xC3\xA9", "u", "d"}.write_to(*store, ACCOUNT_TARGET, "u")));
  wire->answers.push_back({200, tokens_body("i", "a/b+c d=\xC3\xA9"), false});
  ASSERT_TRUE(client.id_token());
  ASSERT_EQ(wire->seen.size(), 1u);
  EXPECT_EQ(*wire->seen[0].body, "grant_type=refresh_token&refresh_token=a%2Fb%2Bc%20d%3D%C3%A9");
}

TEST_F(AccountClientTest, DeadRefreshTokenSignsOut) {
  const std::string_view texts[] = {"TOKEN_EXPIRED", "INVALID_REFRESH_TOKEN : more", "USER_DISABLED",
                                    "USER_NOT_FOUND", "INVALID_ID_TOKEN", "MISSING_REFRESH_TOKEN"};
  for (std::string_view text : texts) {
    sign_in();
    cache("id-A", 10);
    wire->replies = {{400, R"({"error":{"message":")" + std::string(text) + R"("}})"}};
    auto got = client.id_token();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, AccountError::Kind::NotSignedIn) << text;
    EXPECT_FALSE(client.cached_tokens()) << text;
    EXPECT_EQ(stored_refresh(), "<none>") << text;
  }
  // Other failures leave cache and entry as they were.
  struct Row {
    ScriptedTransport::Reply reply;
    AccountError::Kind kind;
  };
  using K = AccountError::Kind;
  const Row rows[] = {
      {{400, R"({"error":{"message":"token_expired"}})"}, K::SignInAgain},
      {{503, R"({"error":{"message":"TOKEN_EXPIRED"}})"}, K::Unreachable},
      {{0, "", true}, K::Unreachable},
      {{200, "{}"}, K::BadAnswer},
  };
  for (const Row& row : rows) {
    sign_in();
    cache("id-A", 10);
    wire->replies = {row.reply};
    auto got = client.id_token();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, row.kind) << row.reply.body;
    EXPECT_TRUE(client.cached_tokens()) << row.reply.body;
    EXPECT_EQ(stored_refresh(), "refresh-1") << row.reply.body;
  }
}

TEST_F(AccountClientTest, RotationIsWrittenBeforeTheCacheChanges) {
  sign_in();
  wire->replies = {{200, tokens_body("id-B", "refresh-2")}};
  ASSERT_TRUE(client.id_token());
  EXPECT_EQ(stored_refresh(), "refresh-2");
  EXPECT_EQ(client.cached_tokens()->refresh_token, "refresh-2");

  cache("id-old", 10, "refresh-2");
  keys->refuse_writes = true;
  wire->replies = {{200, tokens_body("id-C", "refresh-3")}};
  auto refused = client.id_token();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AccountError::Kind::Other);
  EXPECT_EQ(refused.error().text, "Windows couldn't keep \"Brannox/Account\" in Credential Manager: Windows couldn't keep it");
  EXPECT_EQ(client.cached_tokens()->id_token, "id-old");
  EXPECT_EQ(stored_refresh(), "refresh-2");
}

TEST_F(AccountClientTest, NotSignedInSendsNothing) {
  auto got = client.id_token();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, AccountError::Kind::NotSignedIn);
  EXPECT_TRUE(wire->sent.empty());
}

TEST_F(AccountClientTest, SecretsStayOutOfErrorTexts) {
  sign_in("refresh-secret");
  wire->replies = {{400, R"({"error":{"message":"BAD"}})"}};
  auto e = client.id_token();
  ASSERT_FALSE(e);
  const std::string sentence = sign_in_message(e.error());
  EXPECT_EQ(sentence.find("refresh-secret"), std::string::npos);
  EXPECT_EQ(sentence.find("web-key-123"), std::string::npos);
}

// Answers the refresh after a pause, so that two callers meet at the lock.
class SlowRefresh final : public Transport {
 public:
  std::mutex mutex;
  int refreshes = 0;
  std::vector<std::string> forms;
  std::string next_refresh = "refresh-1";
  std::expected<HttpAnswer, std::string> send(const HttpRequest& r) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mutex);
    ++refreshes;
    forms.push_back(r.body.value_or(""));
    return HttpAnswer{200, tokens_body("id-" + std::to_string(refreshes), next_refresh), false};
  }
};

TEST(TokenRefresh, TwoCallersOnAnEmptyCacheMakeOneExchange) {
  auto keys = std::make_shared<MemoryKeyStore>();
  auto store = std::make_shared<CredentialStore>(keys);
  auto wire = std::make_shared<SlowRefresh>();
  AccountClient client{AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", std::string("k"), {}},
                       store, wire, [] { return NOW * 1000; }};
  ASSERT_TRUE((StoredAccount{"refresh-1", "u", "d"}.write_to(*store, ACCOUNT_TARGET, "u")));
  std::string a, b;
  std::thread t1([&] { a = client.id_token().value_or("fail"); });
  std::thread t2([&] { b = client.id_token().value_or("fail"); });
  t1.join();
  t2.join();
  EXPECT_EQ(wire->refreshes, 1);
  EXPECT_EQ(a, "id-1");
  EXPECT_EQ(b, "id-1");
}

TEST(TokenRefresh, ARotationMakesTheWaitingCallerRefreshWithWhatItRead) {
  auto keys = std::make_shared<MemoryKeyStore>();
  auto store = std::make_shared<CredentialStore>(keys);
  auto wire = std::make_shared<SlowRefresh>();
  wire->next_refresh = "refresh-2";
  AccountClient client{AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", std::string("k"), {}},
                       store, wire, [] { return NOW * 1000; }};
  ASSERT_TRUE((StoredAccount{"refresh-1", "u", "d"}.write_to(*store, ACCOUNT_TARGET, "u")));
  std::thread t1([&] { (void)client.id_token(); });
  std::thread t2([&] { (void)client.id_token(); });
  t1.join();
  t2.join();
  ASSERT_EQ(wire->refreshes, 2);
  EXPECT_EQ(wire->forms[0], "grant_type=refresh_token&refresh_token=refresh-1");
  EXPECT_EQ(wire->forms[1], "grant_type=refresh_token&refresh_token=refresh-1");
}


constexpr std::string_view ONE_TIER =
    R"({"default":"x","tiers":[{"id":"x","name":"X","description":"d","model":"m","reasoningEffort":"low","vision":false,"minStartMicros":1,"maxPromptTokens":2,"maxOutputTokens":3}]})";

struct TiersTest : AccountClientTest {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("brannox-tiers-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::int64_t ms = NOW * 1000;
  AccountClient tiers_client{AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", {}, {}},
                             store, wire, [this] { return ms; }};
  void SetUp() override { tiers_client.set_cache_dir(dir / "cache"); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string file_text() {
    std::ifstream in(dir / "cache" / "brannox-tiers.json", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(TiersTest, MemoryServesUnder600WholeSeconds) {
  wire->replies = {{200, std::string(ONE_TIER)}};
  EXPECT_EQ(tiers_client.tiers().default_tier, "x");
  EXPECT_EQ(wire->header(0, "Authorization"), "<none>");
  EXPECT_EQ(file_text(), write_tiers_response(*read_tiers_response(ONE_TIER)));
  ms += 599'900;  // 599.9 s counts as 599
  EXPECT_EQ(tiers_client.tiers().default_tier, "x");
  EXPECT_EQ(wire->sent.size(), 1u);
  ms += 100;  // 600 s: ask again
  wire->replies = {{200, R"({"default":"y","tiers":[["y","Y","","","",true,0,0,0]]})"}};
  EXPECT_EQ(tiers_client.tiers().default_tier, "y");
  EXPECT_EQ(wire->sent.size(), 2u);
}

TEST_F(TiersTest, FallbackOrder) {
  // Nothing anywhere: the built-in list.
  wire->replies = {{503, "<html>"}};
  EXPECT_EQ(tiers_client.tiers(), builtin_tiers());
  // A damaged file, or one without tiers, is passed over.
  std::filesystem::create_directories(dir / "cache");
  for (std::string_view text : {std::string_view("{\"default\":\"x\",\"tiers\":[{"),
                                std::string_view(R"({"default":"x","tiers":[]})")}) {
    std::ofstream(dir / "cache" / "brannox-tiers.json", std::ios::binary | std::ios::trunc) << text;
    wire->replies = {{200, R"({"default":"a","tiers":[]})"}};  // an empty list fails too
    EXPECT_EQ(tiers_client.tiers(), builtin_tiers()) << text;
  }
  // A good file serves, and does not fill the memory copy.
  std::ofstream(dir / "cache" / "brannox-tiers.json", std::ios::binary | std::ios::trunc) << ONE_TIER;
  wire->replies = {{0, "", true}};
  EXPECT_EQ(tiers_client.tiers().default_tier, "x");
  std::filesystem::remove(dir / "cache" / "brannox-tiers.json");
  wire->replies = {{0, "", true}};
  EXPECT_EQ(tiers_client.tiers(), builtin_tiers());
  // A memory copy of any age comes first.
  wire->replies = {{200, std::string(ONE_TIER)}};
  ASSERT_EQ(tiers_client.tiers().default_tier, "x");
  ms += 10'000'000;
  std::filesystem::remove(dir / "cache" / "brannox-tiers.json");
  wire->replies = {{0, "", true}};
  EXPECT_EQ(tiers_client.tiers().default_tier, "x");
}

TEST_F(AccountClientTest, TurnStartAndEndRequests) {
  sign_in();
  cache("id-A", 1000);
  wire->replies = {{200, R"({"turnId":"t/1 2","tier":"fast","model":"m","balanceMicros":10,"expiresAt":"later"})"}};
  auto started = client.start_turn("fast", "design");
  ASSERT_TRUE(started) << sign_in_message(started.error());
  EXPECT_EQ(wire->sent[0].url, "http://127.0.0.1:9/v1/turns");
  EXPECT_EQ(*wire->sent[0].body, R"({"product":"korvane","tier":"fast","appVersion":"1.1.0","kind":"design"})");
  wire->replies = {{200, R"({"turn":{"id":"t/1 2","product":"korvane","kind":"design","tier":"fast","model":"m","status":"ended","chargedMicros":1500},"balanceMicros":-20})"}};
  auto ended = client.end_turn(started->turn_id, TurnOutcome::Cancelled);
  ASSERT_TRUE(ended);
  EXPECT_EQ(wire->sent[1].url, "http://127.0.0.1:9/v1/turns/t%2F1%202/end");
  EXPECT_EQ(*wire->sent[1].body, R"({"outcome":"cancelled"})");
  const Cost cost{ended->turn.charged_micros, ended->balance_micros};
  EXPECT_EQ(turn_cost_payload("design", cost), R"({"turn":"design","chargedMicros":1500,"balanceMicros":-20})");
  wire->replies = {{500, ""}};
  EXPECT_FALSE(client.end_turn("t", TurnOutcome::Completed));
}


std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string authorization(std::uint64_t expires, std::uint64_t interval) {
  return R"({"deviceCode":"dc-1","userCode":"ABCD","verificationUri":"https://x/d","verificationUriComplete":"https://x/d?c=ABCD","expiresIn":)" +
         std::to_string(expires) + R"(,"interval":)" + std::to_string(interval) + "}";
}
std::string api(std::string_view code, std::string_view extra = "") {
  return R"({"error":{"code":")" + std::string(code) + R"(","message":"m")" + std::string(extra) + "}}";
}
constexpr std::string_view DEVICE_TOKEN = R"({"customToken":"ct-secret","deviceId":"dev-9","uid":"u9"})";

struct SignInTest : AccountClientTest {
  AccountClient flow_client{AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9",
                                          std::string("web-key"), std::string("127.0.0.1:9099")},
                            store, wire, [] { return wall_ms(); }};
  SignInCancel cancel;
  std::vector<SignInCode> shown;
  void SetUp() override { flow_client.set_time_unit_ms(2); }
  AccountResult<SignedIn> run() {
    return device_sign_in(flow_client, DeviceInfo{"bench-pc", std::string("Windows (x86_64)")},
                          cancel, [this](const SignInCode& c) { shown.push_back(c); });
  }
};

TEST_F(SignInTest, HappyPathWritesTheAccountThenCaches) {
  wire->replies = {{200, authorization(600, 1)},
                   {400, api("authorization_pending")},
                   {0, "", true},
                   {200, std::string(DEVICE_TOKEN)},
                   {200, tokens_body("id-9", "refresh-9")}};
  auto done = run();
  ASSERT_TRUE(done) << sign_in_message(done.error());
  EXPECT_EQ(done->uid, "u9");
  EXPECT_EQ(done->device_id, "dev-9");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(sign_in_code_payload(shown[0]),
            R"({"userCode":"ABCD","verificationUri":"https://x/d","verificationUriComplete":"https://x/d?c=ABCD","expiresIn":600})");
  ASSERT_EQ(wire->sent.size(), 5u);
  EXPECT_EQ(*wire->sent[0].body,
            R"j({"product":"korvane","appVersion":"1.1.0","deviceName":"bench-pc","os":"Windows (x86_64)"})j");
  EXPECT_EQ(*wire->sent[1].body, R"({"deviceCode":"dc-1"})");
  EXPECT_EQ(wire->sent[4].url,
            "http://127.0.0.1:9099/identitytoolkit.invalid/v1/accounts:signInWithCustomToken?key=web-key");
  EXPECT_EQ(*wire->sent[4].body, R"({"token":"ct-secret","returnSecureToken":true})");
  EXPECT_EQ(wire->header(4, "X-Brannox-Product"), "<none>");
  EXPECT_EQ(wire->header(4, "Authorization"), "<none>");
  EXPECT_EQ(stored_refresh(), "refresh-9");
  EXPECT_EQ(*keys->user_name(ACCOUNT_TARGET), std::optional<std::string>("u9"));
  EXPECT_EQ(flow_client.cached_tokens()->id_token, "id-9");
}

TEST_F(SignInTest, PollingCodes) {
  using K = AccountError::Kind;
  struct Row {
    std::string answer;
    K kind;
  };
  const Row rows[] = {
      {api("expired_token"), K::CodeExpired},
      {api("access_denied"), K::Declined},
      {api("Access_denied"), K::Api},
      {api("other"), K::Api},
  };
  for (const Row& r : rows) {
    wire->sent.clear();
    wire->replies = {{200, authorization(600, 0)}, {400, r.answer}};
    auto got = run();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, r.kind) << r.answer;
    EXPECT_EQ(wire->sent.size(), 2u);
  }
  // A poll answer that does not read ends the flow.
  wire->replies = {{200, authorization(600, 0)}, {200, "{}"}};
  EXPECT_EQ(run().error().kind, K::BadAnswer);
  EXPECT_EQ(stored_refresh(), "<none>");
}

TEST_F(SignInTest, IntervalsGrowAsAsked) {
  // slow_down adds 5 units; rate_limited takes retryAfterSeconds or 5. Measured by the
  // time between polls on a unit of 2 ms.
  flow_client.set_time_unit_ms(20);
  wire->replies = {{200, authorization(600, 1)},
                   {400, api("slow_down")},
                   {429, api("rate_limited", R"(,"retryAfterSeconds":2)")},
                   {400, api("access_denied")}};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run().error().kind, AccountError::Kind::Declined);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  // 1 unit, then 6 (slow_down), then max(6, 2) = 6: 13 units at the least.
  EXPECT_GE(took, 13 * 20);
  EXPECT_LT(took, 40 * 20);
}

TEST_F(SignInTest, DeadlinePassesAsCodeExpired) {
  wire->replies = {{200, authorization(0, 0)}};
  for (int i = 0; i < 50; ++i) wire->replies.push_back({400, api("authorization_pending")});
  EXPECT_EQ(run().error().kind, AccountError::Kind::CodeExpired);
}

TEST_F(SignInTest, CancelMidPoll) {
  flow_client.set_time_unit_ms(1000);
  wire->replies = {{200, authorization(600, 30)}};
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto got = run();
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, AccountError::Kind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(wire->sent.size(), 1u);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(SignInTest, NoKeyComesFirstAndAFailedWriteCachesNothing) {
  AccountClient keyless{AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", {}, {}}, store,
                        wire, [] { return wall_ms(); }};
  auto none = device_sign_in(keyless, DeviceInfo{"pc", {}}, cancel,
                             [this](const SignInCode& c) { shown.push_back(c); });
  EXPECT_EQ(none.error().kind, AccountError::Kind::NoApiKey);
  EXPECT_TRUE(wire->sent.empty());
  EXPECT_TRUE(shown.empty());

  keys->refuse_writes = true;
  wire->replies = {{200, authorization(600, 0)},
                   {200, std::string(DEVICE_TOKEN)},
                   {200, tokens_body("id-9", "refresh-9")}};
  auto refused = run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AccountError::Kind::Other);
  EXPECT_FALSE(flow_client.cached_tokens());
}

TEST(DeviceNames, FromTheEnvironmentOrTheHost) {
  EXPECT_FALSE(machine_name().empty());
  EXPECT_EQ(describe_device().os, std::optional<std::string>("Windows (x86_64)"));
}


TEST_F(AccountClientTest, StatusRows) {
  const std::string signed_out =
      R"({"configured":true,"signedIn":false,"email":null,"name":null,"balanceMicros":null,"suspended":false,"offline":false,"error":null})";
  EXPECT_EQ(write_account_status(account_status(client)), signed_out);
  EXPECT_TRUE(wire->sent.empty());
  sign_in();
  cache("id-A", 1000);
  wire->replies = {{200, R"({"uid":"u1","email":"a@b","displayName":"A","balanceMicros":-3,"status":"suspended"})"}};
  EXPECT_EQ(write_account_status(account_status(client)),
            R"({"configured":true,"signedIn":true,"email":"a@b","name":"A","balanceMicros":-3,"suspended":true,"offline":false,"error":null})");
  wire->replies = {{200, R"({"uid":"u1","balanceMicros":0,"status":"Suspended"})"}};
  EXPECT_FALSE(account_status(client).suspended);

  struct Row {
    ScriptedTransport::Reply reply;
    bool signed_in;
    bool offline;
  };
  const Row rows[] = {
      {{0, "", true}, true, true},
      {{500, "x"}, true, true},
      {{499, R"({"error":{"code":"nope","message":"No."}})"}, true, false},
      {{403, R"({"error":{"code":"unauthenticated","message":"m"}})"}, false, false},
      {{403, R"({"error":{"code":"device_revoked","message":"m"}})"}, false, false},
      {{200, "{}"}, true, false},
  };
  for (const Row& r : rows) {
    cache("id-A", 1000);
    wire->replies = {r.reply};
    const AccountStatus s = account_status(client);
    EXPECT_EQ(s.signed_in, r.signed_in) << r.reply.body;
    EXPECT_EQ(s.offline, r.offline) << r.reply.body;
    EXPECT_EQ(s.error.has_value(), r.signed_in) << r.reply.body;
    EXPECT_FALSE(s.email);
  }
  // An expired sign-in is signed out; "local" sends nothing.
  client.clear_cached_tokens();
  wire->sent.clear();
  wire->replies = {{400, R"({"error":{"message":"SOMETHING"}})"}};
  EXPECT_FALSE(account_status(client).signed_in);
  wire->sent.clear();
  EXPECT_TRUE(local_account_status(client).signed_in);
  EXPECT_TRUE(wire->sent.empty());
}

TEST_F(AccountClientTest, SignOutInOrder) {
  auto refused = sign_out(client, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(sign_in_message(refused.error()), "Wait for the current change to finish before signing out.");
  sign_in();
  cache("id-A", 1000);
  wire->replies = {{0, "", true}};  // the service's answer is ignored
  auto done = sign_out(client, false);
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->signed_in);
  ASSERT_EQ(wire->sent.size(), 1u);
  EXPECT_EQ(wire->sent[0].method, "DELETE");
  EXPECT_EQ(wire->sent[0].url, "http://127.0.0.1:9/v1/devices/dev%2F1");
  EXPECT_EQ(wire->sent[0].total_seconds, std::optional<long>(5));
  EXPECT_FALSE(client.cached_tokens());
  EXPECT_EQ(stored_refresh(), "<none>");
  // An unreadable entry is the answer, and nothing is sent.
  ASSERT_TRUE(keys->write(ACCOUNT_TARGET, "u", "{"));
  wire->sent.clear();
  auto bad = sign_out(client, false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, AccountError::Kind::Other);
  EXPECT_TRUE(wire->sent.empty());
}

TEST(SignInSlots, SecondBeginLeavesTheFirstAlone) {
  SignInSlot slot;
  auto first = slot.begin();
  ASSERT_TRUE(first);
  EXPECT_FALSE(slot.begin());
  EXPECT_FALSE(first->cancelled());
  slot.cancel();
  EXPECT_TRUE(first->cancelled());
  slot.clear();
  auto again = slot.begin();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->cancelled());
}

TEST_F(AccountClientTest, PagesNamesHandoffAndPrefix) {
  EXPECT_EQ(*account_page_path("usage"), "/account/usage");
  EXPECT_EQ(*account_page_path("support"), "/account/support/new?kind=bug&product=korvane&version=1.1.0");
  EXPECT_EQ(account_page_path("Account").error(), "`Account` isn't a Brannox page Korvane opens.");
  // No account: the unsigned page, nothing sent.
  EXPECT_EQ(*account_page_address(client, "credits"), "http://127.0.0.1:9/site/account/credits");
  EXPECT_TRUE(wire->sent.empty());
  sign_in();
  cache("id-A", 1000);
  wire->replies = {{200, R"({"url":"https://pay.example/x"})"}};
  EXPECT_EQ(*account_page_address(client, "account"), "https://pay.example/x");
  EXPECT_EQ(*wire->sent[0].body, R"({"path":"/account"})");
  wire->replies = {{500, ""}};
  EXPECT_EQ(*account_page_address(client, "account"), "http://127.0.0.1:9/site/account");
  EXPECT_TRUE(under_web_base(client, " http://127.0.0.1:9/site/x"));
  EXPECT_FALSE(under_web_base(client, "http://127.0.0.1:9/sitex"));
  EXPECT_FALSE(under_web_base(client, "http://127.0.0.1:9/site"));
}


constexpr std::string_view STARTED = R"({"turnId":"t 1","tier":"fast","model":"m","balanceMicros":10,"expiresAt":"later"})";
constexpr std::string_view ENDED_BODY = R"({"turn":{"id":"t 1","product":"korvane","kind":"design","tier":"fast","model":"m","status":"ended","chargedMicros":1500},"balanceMicros":-20})";

struct HostedTurnTest : ::testing::Test {
  std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
  std::shared_ptr<CredentialStore> store = std::make_shared<CredentialStore>(keys);
  std::shared_ptr<ScriptedTransport> wire = std::make_shared<ScriptedTransport>();
  std::shared_ptr<AccountClient> client = std::make_shared<AccountClient>(
      AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", std::string("k"), {}}, store, wire,
      [] { return NOW * 1000; });
  void SetUp() override {
    ASSERT_TRUE((StoredAccount{"r", "u", "d"}.write_to(*store, ACCOUNT_TARGET, "u")));
    client->set_cached_tokens({"id", "r", NOW + 1000});
  }
};

TEST_F(HostedTurnTest, EndsOnceAndGivesTheCost) {
  wire->replies = {{200, std::string(STARTED)}, {200, std::string(ENDED_BODY)}};
  auto turn = start_hosted_turn(client, "fast", "design");
  ASSERT_TRUE(turn);
  auto cost = (*turn)->end(TurnOutcome::Cancelled);
  ASSERT_TRUE(cost);
  EXPECT_EQ(*cost, (Cost{1500, -20}));
  EXPECT_EQ(*wire->sent[1].body, R"({"outcome":"cancelled"})");
  EXPECT_FALSE((*turn)->end(TurnOutcome::Completed));
  EXPECT_EQ(wire->sent.size(), 2u);
  std::vector<std::string> events;
  auto emit = [&](std::string_view e, std::string_view p) { events.push_back(std::string(e) + " " + std::string(p)); };
  emit_turn_cost(emit, "part", cost);
  emit_turn_cost(emit, "part", std::nullopt);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"(brannox-cost {"turn":"part","chargedMicros":1500,"balanceMicros":-20})");
}

TEST_F(HostedTurnTest, AFailedEndGivesNoCost) {
  wire->replies = {{200, std::string(STARTED)}, {500, ""}};
  auto turn = start_hosted_turn(client, "fast", "design");
  ASSERT_TRUE(turn);
  EXPECT_FALSE((*turn)->end(TurnOutcome::Completed));
  EXPECT_FALSE((*turn)->is_open());
}

TEST_F(HostedTurnTest, ADroppedOpenTurnSendsCancelledOnceWhereItCanRun) {
  std::vector<std::function<void()>> queued;
  wire->replies = {{200, std::string(STARTED)}, {200, std::string(ENDED_BODY)}};
  {
    auto turn = start_hosted_turn(client, "fast", "design",
                                  [&](std::function<void()> f) { queued.push_back(std::move(f)); });
    ASSERT_TRUE(turn);
  }
  ASSERT_EQ(queued.size(), 1u);
  queued[0]();
  ASSERT_EQ(wire->sent.size(), 2u);
  EXPECT_EQ(wire->sent[1].url, "http://127.0.0.1:9/v1/turns/t%201/end");
  EXPECT_EQ(*wire->sent[1].body, R"({"outcome":"cancelled"})");
  // Without anywhere to run, a drop sends nothing; an ended turn's drop neither.
  wire->replies = {{200, std::string(STARTED)}};
  { ASSERT_TRUE(start_hosted_turn(client, "fast", "design")); }
  EXPECT_EQ(wire->sent.size(), 3u);
}


// Answers the tier list after a pause, a different default each time.
class SlowTiers final : public Transport {
 public:
  std::atomic<int> calls{0};
  std::expected<HttpAnswer, std::string> send(const HttpRequest&) override {
    const int n = ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(n == 1 ? 80 : 10));
    return HttpAnswer{200, R"({"default":"call-)" + std::to_string(n) + R"(","tiers":[["a","A","","","",true,0,0,0]]})", false};
  }
};

TEST(TiersConcurrency, BothFetchAndTheLastStoreWins) {
  auto keys = std::make_shared<MemoryKeyStore>();
  auto wire = std::make_shared<SlowTiers>();
  AccountClient client{AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", {}, {}},
                       std::make_shared<CredentialStore>(keys), wire, [] { return NOW * 1000; }};
  std::thread slow([&] { (void)client.tiers(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread fast([&] { (void)client.tiers(); });
  slow.join();
  fast.join();
  EXPECT_EQ(wire->calls, 2);
  // The first call's answer came last, so its copy is the one kept.
  EXPECT_EQ(client.fallback_tiers().default_tier, "call-1");
}

}  // namespace
}  // namespace brannox_ai::account

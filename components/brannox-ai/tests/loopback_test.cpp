// The account client over libcurl against a loopback fake of both services.
#include <gtest/gtest.h>

#include <strings.h>

#include "brannox-ai/account/client.hpp"
#include "brannox-ai/account/curl_transport.hpp"
#include "brannox-ai/account/sign_in.hpp"
#include "loopback_server.hpp"

namespace brannox_ai::account {
namespace {

using brannox_ai::testing::LoopbackServer;
using brannox_ai::testing::Route;

std::int64_t loopback_wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct LoopbackTest : ::testing::Test {
  LoopbackServer server;
  std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
  std::shared_ptr<CredentialStore> store = std::make_shared<CredentialStore>(keys);
  std::shared_ptr<Transport> wire = curl_transport(CurlLimits{2, 3, true, std::nullopt});
  AccountClient client{AccountConfig{server.base(), server.base(), std::string("web-key-secret"),
                                     server.host()},
                       store, wire, [] { return loopback_wall_ms(); }};
};

TEST_F(LoopbackTest, SignedGetCarriesTheHeaders) {
  ASSERT_TRUE((StoredAccount{"refresh-secret", "u", "dev 1"}.write_to(*store, ACCOUNT_TARGET, "u")));
  server.route("POST", "/securetoken.invalid/v1/token",
               {200, R"({"id_token":"id-secret","refresh_token":"refresh-secret","expires_in":"3600"})"});
  server.route("GET", "/v1/me", {200, R"({"uid":"u","balanceMicros":7,"status":"active"})"});
  auto me = client.me();
  ASSERT_TRUE(me) << sign_in_message(me.error());
  EXPECT_EQ(me->balance_micros, 7);
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].query, "key=web-key-secret");
  EXPECT_EQ(seen[0].body, "grant_type=refresh_token&refresh_token=refresh-secret");
  EXPECT_EQ(seen[0].header("X-Brannox-Product"), "<none>");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer id-secret");
  EXPECT_EQ(seen[1].header("X-Brannox-Product"), "korvane");
  EXPECT_EQ(seen[1].header("X-Brannox-App-Version"), "1.1.0");
  EXPECT_EQ(seen[1].header("User-Agent"), "brannox-ai/0.1.0 (korvane 1.1.0)");
}

TEST_F(LoopbackTest, FailuresOfTheWire) {
  server.route("GET", "/v1/tiers", {200, "", 0, true});
  auto endless = client.exchange("GET", "/v1/tiers", std::nullopt, false);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().kind, AccountError::Kind::BadAnswer);
  EXPECT_EQ(endless.error().text, "the answer is larger than Korvane reads");

  server.route("GET", "/v1/tiers", {200, "", 0, false, true});
  auto closed = client.exchange("GET", "/v1/tiers", std::nullopt, false);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, AccountError::Kind::Unreachable);

  server.route("GET", "/v1/tiers", {200, "{}", 3500});
  auto slow = client.exchange("GET", "/v1/tiers", std::nullopt, false);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, AccountError::Kind::Unreachable);
  EXPECT_EQ(slow.error().text.find("127.0.0.1"), std::string::npos) << slow.error().text;
}

TEST_F(LoopbackTest, IdentityErrorTextsCarryNoKey) {
  ASSERT_TRUE((StoredAccount{"refresh-secret", "u", "d"}.write_to(*store, ACCOUNT_TARGET, "u")));
  server.route("POST", "/securetoken.invalid/v1/token", {200, "", 0, false, true});
  auto e = client.id_token();
  ASSERT_FALSE(e);
  const std::string sentence = sign_in_message(e.error());
  EXPECT_EQ(e.error().kind, AccountError::Kind::Unreachable);
  for (std::string_view secret : {"web-key-secret", "refresh-secret", "key="}) {
    EXPECT_EQ(sentence.find(secret), std::string::npos) << sentence;
  }
}

TEST_F(LoopbackTest, DeviceSignInEndToEnd) {
  client.set_time_unit_ms(5);
  server.route("POST", "/v1/device/authorize",
               {200, R"({"deviceCode":"dc","userCode":"U","verificationUri":"v","verificationUriComplete":"vc","expiresIn":60,"interval":1})"});
  server.route("POST", "/v1/device/token", {200, R"({"customToken":"ct","deviceId":"d1","uid":"u1"})"});
  server.route("POST", "/identitytoolkit.invalid/v1/accounts:signInWithCustomToken",
               {200, R"({"idToken":"i","refreshToken":"r","expiresIn":"3600"})"});
  SignInCancel cancel;
  int shown = 0;
  auto done = device_sign_in(client, DeviceInfo{"pc", std::nullopt}, cancel,
                             [&](const SignInCode&) { ++shown; });
  ASSERT_TRUE(done) << sign_in_message(done.error());
  EXPECT_EQ(shown, 1);
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, R"({"product":"korvane","appVersion":"1.1.0","deviceName":"pc","os":null})");
  EXPECT_EQ(seen[2].body, R"({"token":"ct","returnSecureToken":true})");
  EXPECT_EQ(seen[2].header("Content-Type"), "application/json");
  auto stored = StoredAccount::read_from(*store, ACCOUNT_TARGET);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->device_id, "d1");
}

// The wire keeps its finished handles for the next requests: nothing of one request
// (body, method, headers, limits) may reach the next.
TEST_F(LoopbackTest, AKeptHandleCarriesNothingOver) {
  server.route("POST", "/a", {200, "{}"});
  server.route("GET", "/b", {200, "{}"});
  server.route("GET", "/slow", {200, "{}", 1500});
  HttpRequest post{"POST", server.base() + "/a", {{"Authorization", "Bearer id-secret"}}, std::string("{\"x\":1}"), 1};
  HttpRequest get{"GET", server.base() + "/b", {}, std::nullopt, std::nullopt};
  HttpRequest slow{"GET", server.base() + "/slow", {}, std::nullopt, std::nullopt};
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(wire->send(post));
    ASSERT_TRUE(wire->send(get));
  }
  // The one-second limit of the posts is gone: the slow answer comes within the wire's three.
  EXPECT_TRUE(wire->send(slow));
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 7u);
  for (std::size_t k = 1; k < 6; k += 2) {
    EXPECT_EQ(seen[k].method, "GET");
    EXPECT_EQ(seen[k].body, "");
    EXPECT_EQ(seen[k].header("Content-Length"), "<none>");
    EXPECT_EQ(seen[k].header("Authorization"), "<none>");
  }
}

}  // namespace
}  // namespace brannox_ai::account

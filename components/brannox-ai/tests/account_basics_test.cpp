#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/account/errors.hpp"
#include "brannox-ai/account/tokens.hpp"

namespace brannox_ai::account {
namespace {

TEST(ApiErrorAnswers, ReadsTheEnvelopeOrFallsBack) {
  auto full = ApiError::from_answer(
      429, R"({"error":{"code":"rate_limited","message":"Slow down.","retryAfterSeconds":30,"x":1},"y":[]})");
  EXPECT_EQ(full.code, "rate_limited");
  EXPECT_EQ(full.message, "Slow down.");
  EXPECT_EQ(full.retry_after_seconds, 30u);
  EXPECT_EQ(full.status, 429);
  EXPECT_EQ(sign_in_message(AccountError::from_api(full)), "Slow down.");

  const std::string_view unreadable[] = {
      "<html><body>Bad gateway</body></html>",
      "",
      R"({"error":{"code":"x"}})",
      R"({"error":{"code":"x","message":"m","retryAfterSeconds":-1}})",
      R"({"error":{"code":"x","message":"m","retryAfterSeconds":1.5}})",
      R"({"error":{"code":"x","message":"m"}} trailing)",
      R"({"other":{}})",
      R"(["x","m"])",
  };
  for (std::string_view body : unreadable) {
    auto e = ApiError::from_answer(503, body);
    EXPECT_EQ(e.code, "http_503") << body;
    EXPECT_EQ(e.message, "Brannox answered with an error (HTTP 503).") << body;
    EXPECT_EQ(e.status, 503);
    EXPECT_FALSE(e.retry_after_seconds);
  }
}

TEST(AccountErrors, Sentences) {
  using K = AccountError::Kind;
  EXPECT_EQ(sign_in_message(AccountError::of(K::NotSignedIn)), "Sign in to Brannox to use Brannox AI.");
  EXPECT_EQ(sign_in_message(AccountError::of(K::Unreachable, "timed out")),
            "Brannox couldn't be reached: timed out");
  EXPECT_EQ(sign_in_message(AccountError::of(K::SignInAgain, "TOKEN_EXPIRED")),
            "Sign in to Brannox again (TOKEN_EXPIRED).");
  EXPECT_EQ(sign_in_message(AccountError::of(K::BadAnswer, "x")),
            "Brannox sent an answer that couldn't be read: x");
  EXPECT_EQ(sign_in_message(AccountError::of(K::CodeExpired)), "The sign-in code expired. Start again.");
  EXPECT_EQ(sign_in_message(AccountError::of(K::Declined)), "The sign-in was declined on the website.");
  EXPECT_EQ(sign_in_message(AccountError::of(K::Cancelled)), "Sign-in cancelled.");
  EXPECT_EQ(sign_in_message(AccountError::of(K::InProgress)), "A sign-in is already in progress.");
  EXPECT_EQ(sign_in_message(AccountError::of(K::NoApiKey)),
            "This build can't sign in to Brannox: it has no Firebase API key.");
  EXPECT_EQ(sign_in_message(AccountError::of(K::Other, "as is")), "as is");
}

TEST(ServiceAnswers, BlankBodiesReadAsNull) {
  const std::string_view blanks[] = {"", " \t\r\n", "\xC2\xA0", " \xE2\x80\x83\xE3\x80\x80 "};
  for (std::string_view b : blanks) EXPECT_EQ(body_or_null(b), "null");
  // A body with a value is read as sent (the reader allows its own blanks).
  EXPECT_EQ(body_or_null(" {} "), " {} ");
  EXPECT_EQ(trim_blanks("\xC2\xA0 {}\xE3\x80\x80\n"), "{}");
  auto me = decode_answer<Me>("\xC2\xA0 ", [](std::string_view t) { return Me::read_json(t); });
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind, AccountError::Kind::BadAnswer);
  EXPECT_NE(me.error().text.find("struct Me"), std::string::npos);
  auto trailing = decode_answer<Me>(R"({"uid":"u","balanceMicros":1,"status":"s"} x)",
                                    [](std::string_view t) { return Me::read_json(t); });
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().kind, AccountError::Kind::BadAnswer);
}

TEST(IdentityAnswers, ErrorTextsAndKinds) {
  struct Row {
    std::uint16_t status;
    std::string_view body;
    AccountError::Kind kind;
    std::string_view text;
  };
  using K = AccountError::Kind;
  const Row rows[] = {
      {400, R"({"error":{"message":"TOKEN_EXPIRED","code":400}})", K::SignInAgain, "TOKEN_EXPIRED"},
      {400, R"({"error":{"message":5}})", K::SignInAgain, "HTTP 400"},
      {503, "<html>", K::Unreachable, "HTTP 503"},
      {500, R"({"error":{"message":"BACKEND"}})", K::Unreachable, "BACKEND"},
      {401, "", K::SignInAgain, "HTTP 401"},
      {404, R"({"error":"x"})", K::SignInAgain, "HTTP 404"},
  };
  for (const Row& r : rows) {
    auto e = identity_error(r.status, r.body);
    EXPECT_EQ(e.kind, r.kind) << r.body;
    EXPECT_EQ(e.text, r.text) << r.body;
  }
  auto read = [](std::string_view t) { return read_firebase_tokens(t); };
  auto blank = read_identity_answer<FirebaseTokens>(200, "", read);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind, K::BadAnswer);
}

TEST(PercentEncoding, AgreesWithUrllibQuote) {
  // Rows checked against urllib.parse.quote(s, safe='-._~').
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"turn/1 2", "turn%2F1%202"},          {"abc-._~XYZ09", "abc-._~XYZ09"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"},           {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},
      {"%41", "%2541"},                       {"", ""},
  };
  for (auto [in, out] : rows) EXPECT_EQ(percent_encode(in), out) << in;
}

TEST(TokenCache, LifetimeForms) {
  using kv_json::Value;
  const std::pair<Value, std::uint64_t> rows[] = {
      {Value(std::string("1200")), 1200},
      {Value(std::string("+1200")), 1200},
      {Value(std::string("++1200")), 3600},
      {Value(std::string("-5")), 3600},
      {Value(std::string("")), 3600},
      {Value(std::string("+")), 3600},
      {Value(std::string(" 12")), 3600},
      {Value(std::string("18446744073709551615")), 18446744073709551615u},
      {Value(std::string("18446744073709551616")), 3600},
      {Value(std::uint64_t{0}), 0},
      {Value(std::uint64_t{900}), 900},
      {Value(std::int64_t{-1}), 3600},
      {Value(1.5), 3600},
      {Value(nullptr), 3600},
      {Value(true), 3600},
  };
  for (const auto& [v, want] : rows) EXPECT_EQ(token_lifetime(v), want);
}

TEST(TokenCache, ServesOnlyWithMoreThanTheMarginLeft) {
  const std::int64_t now = 1'000'000;
  CachedTokens t{"id", "refresh", now + 301};
  EXPECT_TRUE(t.serves("refresh", now));
  EXPECT_FALSE(t.serves("refresh2", now));
  EXPECT_FALSE(t.serves("refres", now));
  t.expires_at = now + 300;
  EXPECT_FALSE(t.serves("refresh", now));
  const auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE((CachedTokens{"id", "r", max}.serves("r", max)));

  FirebaseTokens fresh{"i", "r", kv_json::Value(std::string("18446744073709551615"))};
  EXPECT_EQ(cached_tokens_from(fresh, now).expires_at, max);
  fresh.expires_in = kv_json::Value(std::uint64_t{60});
  auto c = cached_tokens_from(fresh, now);
  EXPECT_EQ(c.expires_at, now + 60);
  EXPECT_EQ(c.id_token, "i");
  EXPECT_EQ(c.refresh_token, "r");
  fresh.expires_in = kv_json::Value(std::uint64_t{10});
  EXPECT_EQ(cached_tokens_from(fresh, max - 5).expires_at, max);
}

// A store whose every operation can be made to fail.
class FailingKeyStore final : public KeyStore {
 public:
  bool fail = false;
  MemoryKeyStore inner;
  std::expected<std::optional<std::string>, std::string> read(std::string_view t) override {
    if (fail) return std::unexpected(std::string("read refused"));
    return inner.read(t);
  }
  std::expected<void, std::string> write(std::string_view t, std::string_view u,
                                         std::string_view s) override {
    if (fail) return std::unexpected(std::string("write refused"));
    return inner.write(t, u, s);
  }
  std::expected<void, std::string> remove(std::string_view t) override {
    if (fail) return std::unexpected(std::string("remove refused"));
    return inner.remove(t);
  }
  std::expected<std::optional<std::string>, std::string> user_name(std::string_view t) override {
    if (fail) return std::unexpected(std::string("user refused"));
    return inner.user_name(t);
  }
};

TEST(Credentials, BlobLimitIsInclusive) {
  auto keys = std::make_shared<MemoryKeyStore>();
  CredentialStore store(keys);
  // A JSON text of exactly n bytes: a string of n - 2 letters.
  auto text_of = [](std::size_t n) { return kv_json::Value(std::string(n - 2, 'a')); };
  ASSERT_TRUE(store.write("t", "u", text_of(KEY_BLOB_LIMIT)));
  auto big = store.write("t", "u2", text_of(KEY_BLOB_LIMIT + 1));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "\"t\" is too large for Credential Manager (2560 bytes at most).");
  auto kept = store.read("t");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->string().size(), KEY_BLOB_LIMIT - 2);
  EXPECT_EQ(*store.user_name("t"), std::optional<std::string>("u"));
}

TEST(Credentials, MissingAndUnreadableEntries) {
  auto keys = std::make_shared<FailingKeyStore>();
  CredentialStore store(keys);
  auto none = store.read("never");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(store.remove("never"));
  ASSERT_TRUE(keys->inner.write(ACCOUNT_TARGET, "u", "plain text"));
  auto bad = store.read(ACCOUNT_TARGET);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "The \"Brannox/Account\" credential in Credential Manager can't be read.");
  EXPECT_EQ(bad.error().find("plain"), std::string::npos);
  keys->fail = true;
  EXPECT_EQ(store.read("x").error(), "Windows couldn't read \"x\" from Credential Manager: read refused");
  EXPECT_EQ(store.user_name("x").error(), "Windows couldn't read \"x\" from Credential Manager: user refused");
  EXPECT_EQ(store.write("x", "u", kv_json::Value("k")).error(),
            "Windows couldn't keep \"x\" in Credential Manager: write refused");
  EXPECT_EQ(store.remove("x").error(), "Windows couldn't remove \"x\" from Credential Manager: remove refused");
}

TEST(StoredAccounts, FormsAndFailures) {
  auto keys = std::make_shared<MemoryKeyStore>();
  CredentialStore store(keys);
  const StoredAccount a{"r", "u", "d"};
  ASSERT_TRUE(a.write_to(store, ACCOUNT_TARGET, a.uid));
  EXPECT_EQ(*keys->read(ACCOUNT_TARGET), std::optional<std::string>(R"({"refreshToken":"r","uid":"u","deviceId":"d"})"));
  EXPECT_EQ(*keys->user_name(ACCOUNT_TARGET), std::optional<std::string>("u"));
  auto back = StoredAccount::read_from(store, ACCOUNT_TARGET);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, a);

  const std::string unreadable = "The saved \"Brannox/Account\" credential can't be read.";
  const std::pair<std::string_view, bool> rows[] = {
      {R"({"refreshToken":"r","uid":"u"})", false},
      {R"({"refreshToken":"r","uid":"u","deviceId":"d","more":{"x":1}})", true},
      {R"(["r","u","d"])", true},
      {R"(["r","u","d","e"])", false},
      {R"(["r","u"])", false},
      {R"({"refreshToken":1,"uid":"u","deviceId":"d"})", false},
      {R"("r")", false},
  };
  for (auto [blob, ok] : rows) {
    ASSERT_TRUE(keys->write(ACCOUNT_TARGET, "u", blob));
    auto got = StoredAccount::read_from(store, ACCOUNT_TARGET);
    if (ok) {
      ASSERT_TRUE(got && *got) << blob;
      EXPECT_EQ(**got, a) << blob;
    } else {
      ASSERT_FALSE(got) << blob;
      EXPECT_EQ(got.error(), unreadable) << blob;
    }
  }
  ASSERT_TRUE(keys->remove(ACCOUNT_TARGET));
  auto gone = StoredAccount::read_from(store, ACCOUNT_TARGET);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

TEST(Secrets, WipeClearsTheBytes) {
  std::string s = "secret-token";
  const char* data = s.data();
  const std::size_t n = s.size();
  wipe(s);
  EXPECT_TRUE(s.empty());
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(data[i], '\0');
}

}  // namespace
}  // namespace brannox_ai::account

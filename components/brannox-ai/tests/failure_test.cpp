#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "brannox-ai/failure/failure.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

namespace brannox_ai::failure {
namespace {

using R = FailureReason;
using P = ProviderKind;
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

kv_json::Value failure_test_json(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : kv_json::Value{};
}

TEST(FailureText, EveryPhraseAndCodeFindsItsReason) {
  struct Row {
    std::string_view text;
    R reason;
  };
  const Row rows[] = {
      {"Please sign in to GitHub Copilot", R::SignIn},
      {"SIGN-IN HAS EXPIRED", R::SignIn},
      {"you are not logged in", R::SignIn},
      {"Bad credentials", R::SignIn},
      {"please RE-AUTHENTICATE", R::SignIn},
      {"Incorrect API key provided", R::SignIn},
      {"HTTP (401)", R::SignIn},
      {"status 401: nope", R::SignIn},
      {"abc401def", R::SignIn},
      {"401", R::SignIn},
      {"code 4011 happened", R::Other},
      {"code 1401 happened", R::Other},
      {"Your Brannox balance is empty", R::Credits},
      {"backstop reached", R::Credits},
      {"premium request allowance", R::Quota},
      {"Monthly limit reached", R::Quota},
      {"out of copilot requests", R::Quota},
      {"quota exceeded (429)", R::Quota},
      {"Rate limit hit", R::RateLimit},
      {"ratelimit", R::RateLimit},
      {"slow down please", R::RateLimit},
      {"error 429", R::RateLimit},
      {"error 4290", R::Other},
      {"Forbidden", R::NotAllowed},
      {"disabled by your organization", R::NotAllowed},
      {"policies apply", R::NotAllowed},
      {"HTTP 403", R::NotAllowed},
      {"exceeds the context window", R::TooLong},
      {"Prompt is too long", R::TooLong},
      {"too many tokens", R::TooLong},
      {"SERVICE UNAVAILABLE", R::Network},
      {"Bad Gateway", R::Network},
      {"overloaded", R::Network},
      {"HTTP 502", R::Network},
      {"fetch failed", R::Network},
      {"read ECONNRESET", R::Network},
      {"subscription closed", R::Network},
      {"broken pipe", R::Network},
      {"request timed out", R::Network},
      {"Time-out", R::Network},
      {"something odd", R::Other},
      {"", R::Other},
      // A 401 decides before a rate-limit phrase.
      {"rate limit (401)", R::SignIn},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(classify_failure(P::Copilot, row.text).reason, row.reason) << row.text;
  }
}

TEST(FailureText, LowerCasingIsFullUnicode) {
  // KELVIN SIGN lowers to "k"; "BAD GATEWAY" with it still matches.
  EXPECT_EQ(classify_failure(P::Byok, "NETWOR\u212A down").reason, R::Network);
  EXPECT_EQ(classify_failure(P::Byok, "NETWOR\u212A down").detail, "NETWOR\u212A down");
}

TEST(FailureText, SentencesNameTheBackEnd) {
  struct Row {
    P provider;
    std::string_view text;
    std::string_view message;
  };
  const Row rows[] = {
      {P::Copilot, "", "Copilot stopped with an error."},
      {P::Byok, "weird", "Your AI provider stopped with an error."},
      {P::Local, "fetch failed", "The connection to the local model was lost before it finished."},
      {P::Local, "service unavailable", "The local model server isn't answering."},
      {P::Copilot, "503", "Copilot's service is unavailable right now."},
      {P::Brannox, "bad gateway", "Brannox AI is unavailable right now."},
      {P::Byok, "timed out", "Your AI provider timed out before it answered."},
      {P::Byok, "quota", "Your AI provider account has run out of quota or credit."},
      {P::Brannox, "quota",
       "Your Brannox balance is too low to continue. Buy credits to keep using Brannox AI."},
      {P::Local, "401", "The local model server refused the request. Check its settings."},
      {P::Byok, "401", "Your AI provider didn't accept the API key. Check it in Settings."},
      {P::Local, "403", "Your AI provider refused this request."},
      {P::Copilot, "429", "Copilot is getting too many requests right now."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(classify_failure(row.provider, row.text).message, row.message) << row.text;
  }
  const Failure empty = classify_failure(P::Copilot, "  ");
  EXPECT_FALSE(empty.detail);
}

TEST(FailureText, RateLimitTakesTheStatedWait) {
  const Failure f = classify_failure(P::Copilot, "  Rate limit reached. Try again in 30 seconds.  ");
  EXPECT_EQ(f.retry_after, 30u);
  EXPECT_EQ(f.detail, "Rate limit reached. Try again in 30 seconds.");
  EXPECT_FALSE(classify_failure(P::Copilot, "quota; try again in 30 seconds").retry_after);
}

TEST(FailureText, WaitReaderTable) {
  struct Row {
    std::string_view text;
    std::optional<std::uint64_t> wait;
  };
  const Row rows[] = {
      {"Rate limit reached. Try again in 30 seconds.", 30},
      {"Too many requests, retry after about 2 minutes", 120},
      {"Too many requests, retry after about  2 minutes", std::nullopt},
      {"Slow down: wait 500ms", 1},
      {"wait 1500 milliseconds", 2},
      {"wait 999ms", 1},
      {"wait 1000ms", 1},
      {"wait 1001ms", 2},
      {"wait 0ms", 0},
      {"Rate limited; resets in 3h", 10800},
      {"resets in about 1 hour", 3600},
      {"retry in 10", std::nullopt},
      {"retry in 1.5 minutes", std::nullopt},
      {"retry in +5 s", std::nullopt},
      {"retry in 5 years", std::nullopt},
      {"retry in 99999999999999999999 s", std::nullopt},
      {"retry in 18446744073709551615 minutes", U64_MAX},
      {"retry in 18446744073709551615 s", U64_MAX},
      {"retry in 10 mo", 600},
      {"retry in 2 hrs", 7200},
      {"wait 10 s, or retry in 20 s", 20},
      {"try again in a minute, or wait 5s", 5},
      {"try again in a moment", std::nullopt},
      {"WAIT\u00a0 7 S", std::nullopt},  // the no-break space is inside the phrase
      {"wait \u00a07 S", 7},             // and skipped after it
  };
  for (const Row& row : rows) EXPECT_EQ(parse_retry_after(row.text), row.wait) << row.text;
  EXPECT_EQ(parse_wait("x", 5), std::nullopt);
}

TEST(FailureData, StructuredMembersTable) {
  struct Row {
    P provider;
    std::string_view data;
    R reason;
    std::string_view message;
  };
  const Row rows[] = {
      {P::Byok, R"({"providerErrorCode":"invalid_api_key","statusCode":429})", R::SignIn,
       "Your AI provider didn't accept the API key. Check it in Settings."},
      {P::Byok, R"({"providerErrorCode":"model_not_found"})", R::Model,
       "Your AI provider stopped with an error."},
      {P::Byok, R"({"providerErrorCode":"billing_hard_limit_reached"})", R::Quota,
       "Your AI provider account has run out of quota or credit."},
      {P::Byok, R"({"errorType":"context_limit","statusCode":401})", R::TooLong,
       "The conversation has grown too long for this model."},
      {P::Copilot, R"({"errorType":"authorization"})", R::NotAllowed,
       "Your Copilot plan or your organization's policy doesn't allow this request."},
      {P::Copilot, R"({"remediation":"sign_in","statusCode":403})", R::NotAllowed,
       "Your Copilot plan or your organization's policy doesn't allow this request."},
      {P::Copilot, R"({"remediation":"switch_account"})", R::NotAllowed,
       "Your Copilot plan or your organization's policy doesn't allow this request."},
      {P::Copilot, R"({"statusCode":402})", R::Quota, "You've used up your Copilot quota for now."},
      {P::Copilot, R"({"statusCode":413})", R::TooLong,
       "The conversation has grown too long for this model."},
      {P::Copilot, R"({"statusCode":503})", R::Network, "Copilot's service is unavailable right now."},
      {P::Copilot, R"({"statusCode":418})", R::Other, "Copilot stopped with an error."},
      {P::Copilot, R"({"statusCode":418,"message":"fetch failed"})", R::Network,
       "The connection to Copilot was lost before it finished."},
      {P::Copilot, R"({"statusCode":"401","message":"x"})", R::Other, "Copilot stopped with an error."},
      {P::Copilot, R"({"providerErrorCode":7,"errorType":"quota"})", R::Quota,
       "You've used up your Copilot quota for now."},
  };
  for (const Row& row : rows) {
    const Failure f = failure_from_error_data(row.provider, failure_test_json(row.data));
    EXPECT_EQ(f.reason, row.reason) << row.data;
    EXPECT_EQ(f.message, row.message) << row.data;
  }
}

TEST(FailureData, WaitAndLink) {
  struct Row {
    std::string_view data;
    std::optional<std::uint64_t> wait;
    std::optional<std::string> url;
  };
  const Row rows[] = {
      {R"({"statusCode":429,"retryAfterMs":1500})", 2, std::nullopt},
      {R"({"statusCode":429,"retryAfterSeconds":2.1,"retryAfterMs":9000})", 3, std::nullopt},
      {R"({"statusCode":429,"retryAfterSeconds":0,"message":"retry in 7 s"})", 7, std::nullopt},
      {R"({"statusCode":429,"retryAfterSeconds":1e300})", U64_MAX, std::nullopt},
      {R"({"statusCode":429,"retryAfterSeconds":"5","retryAfterMs":4000})", 4, std::nullopt},
      {R"({"statusCode":402,"retryAfterSeconds":5})", std::nullopt, std::nullopt},
      {R"({"statusCode":402,"url":"https://x"})", std::nullopt, "https://x"},
      {R"({"statusCode":402,"url":"http://example.com"})", std::nullopt, std::nullopt},
      {R"({"statusCode":402,"url":"https:/"})", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    const Failure f = failure_from_error_data(P::Byok, failure_test_json(row.data));
    EXPECT_EQ(f.retry_after, row.wait) << row.data;
    EXPECT_EQ(f.url, row.url) << row.data;
  }
}

TEST(FailureData, HostedCodesReadTheLastErrorText) {
  const Failure f = failure_from_error_data(
      P::Brannox,
      failure_test_json(R"({"providerErrorCode":"rate_limited","message":"Last error: 500 x. Last error: 429 Busy, retry in 9 s","retryAfterSeconds":60})"));
  EXPECT_EQ(f.reason, R::RateLimit);
  EXPECT_EQ(f.message, "Busy, retry in 9 s");
  EXPECT_EQ(f.retry_after, 9u);  // the retry members are not read on this road
  EXPECT_EQ(f.detail, "Last error: 500 x. Last error: 429 Busy, retry in 9 s");

  const Failure hidden = failure_from_error_data(
      P::Brannox,
      failure_test_json(R"({"providerErrorCode":"forbidden","message":"Authentication failed with provider openai","url":"https://help.example"})"));
  EXPECT_EQ(hidden.message, "Brannox AI doesn't allow this request.");
  EXPECT_EQ(hidden.detail, "Authentication failed with provider openai");
  EXPECT_EQ(hidden.url, "https://help.example");

  // An unknown code runs the ordinary steps.
  EXPECT_EQ(failure_from_error_data(P::Brannox, failure_test_json(R"({"providerErrorCode":"zzz","statusCode":413})")).reason,
            R::TooLong);
  EXPECT_EQ(failure_from_error_data(P::Brannox, failure_test_json(R"({"providerErrorCode":"zzz","statusCode":402})")).reason,
            R::Credits);
}

TEST(FailureService, CodeTable) {
  struct Row {
    std::string_view code;
    std::string_view message;
    std::optional<std::int64_t> status;
    std::optional<R> reason;
    std::string_view sentence;
    std::optional<std::string> detail;
  };
  const Row rows[] = {
      {"internal", "", 500, R::Network, "The connection to Brannox AI was lost before it finished.", {}},
      {"maintenance", " Back soon. ", 503, R::Network, "Back soon.", {}},
      {"turn_closed", "", 409, R::Other, "Brannox AI stopped with an error.", {}},
      {"forbidden", "", 403, R::NotAllowed, "Brannox AI doesn't allow this request.", {}},
      {"turn_limit", "", 429, R::RateLimit, "Brannox AI is getting too many requests right now.", {}},
      {"unauthenticated", "Token old", 401, R::SignIn,
       "Sign in to Brannox again to keep using Brannox AI.", "Token old"},
      {"device_revoked", "Sign in to Brannox again to keep using Brannox AI.", 401, R::SignIn,
       "Sign in to Brannox again to keep using Brannox AI.", {}},
      {"model_mismatch", "", 400, R::Model, "Brannox AI stopped with an error.", {}},
      {"backstop_reached", "", 402, R::Credits,
       "Your Brannox balance is too low to continue. Buy credits to keep using Brannox AI.", {}},
      {"account_suspended", "", 403, R::Suspended,
       "Your Brannox account is on hold. Contact Brannox support to sort it out.", {}},
      {"payload_too_large", "", 413, R::TooLong, "The conversation has grown too long for this model.", {}},
      {"app_update_required", "Update now", 426, R::Update, "Update now", {}},
      {"whatever", "Pay up", 402, R::Credits,
       "Your Brannox balance is too low to continue. Buy credits to keep using Brannox AI.", "Pay up"},
      {"whatever", "x", 400, std::nullopt, "", {}},
      {"Internal", "x", 500, std::nullopt, "", {}},
  };
  for (const Row& row : rows) {
    auto f = failure_from_service_code(row.code, row.message, row.status);
    ASSERT_EQ(f.has_value(), row.reason.has_value()) << row.code;
    if (!f) continue;
    EXPECT_EQ(f->reason, *row.reason) << row.code;
    EXPECT_EQ(f->message, row.sentence) << row.code;
    EXPECT_EQ(f->detail, row.detail) << row.code;
  }
}

TEST(FailureService, ClientErrorsWithLinks) {
  using account::AccountError;
  using K = AccountError::Kind;
  constexpr std::string_view SITE = "https://brannox.example";

  account::ApiError unknown{"mystery", "Pay first", {}, {}, {}, {}, 402};
  Failure credits = failure_from_service_error(AccountError::from_api(unknown), SITE);
  EXPECT_EQ(credits.reason, R::Credits);
  EXPECT_EQ(credits.url, "https://brannox.example/account/credits");

  account::ApiError own_link{"account_suspended", "", {}, {}, "https://help.example/x", 3, 403};
  Failure held = failure_from_service_error(AccountError::from_api(own_link), SITE);
  EXPECT_EQ(held.url, "https://help.example/x");
  EXPECT_EQ(held.retry_after, 3u);

  account::ApiError plain{"mystery", "Odd answer", {}, {}, "http://x.example", 0, 400};
  Failure other = failure_from_service_error(AccountError::from_api(plain), SITE);
  EXPECT_EQ(other.reason, R::Other);
  EXPECT_EQ(other.message, "Odd answer");
  EXPECT_FALSE(other.url);

  Failure again = failure_from_service_error(AccountError::of(K::SignInAgain, "expired"), SITE);
  EXPECT_EQ(again.reason, R::SignIn);
  EXPECT_EQ(again.message, "Sign in to Brannox to use Brannox AI.");
  EXPECT_EQ(again.detail, "expired");

  Failure away = failure_from_service_error(AccountError::of(K::Unreachable, "dns"), SITE);
  EXPECT_EQ(away.reason, R::Network);
  EXPECT_EQ(away.message, "Brannox couldn't be reached. Check the internet connection and try again.");
  EXPECT_EQ(away.detail, "dns");
}

TEST(FailureService, RemediationLinkNeverReplacesAUrl) {
  Failure f = other_failure("x");
  f.reason = R::Update;
  EXPECT_EQ(with_remediation_link(f, "https://s").url, "https://s/download");
  f.reason = R::Suspended;
  EXPECT_EQ(with_remediation_link(f, "https://s").url, "https://s/account/support");
  f.url = "https://mine";
  EXPECT_EQ(with_remediation_link(f, "https://s").url, "https://mine");
  f.url.reset();
  f.reason = R::Quota;
  EXPECT_FALSE(with_remediation_link(f, "https://s").url);
}

TEST(FailureContext, LostConnectionsAndOtherErrors) {
  using agent::AgentError;
  using K = AgentError::Kind;
  const Failure lost =
      failure_with_context(P::Copilot, "Could not open the session", AgentError::of(K::Exited, ""));
  EXPECT_EQ(lost.reason, R::Network);
  EXPECT_EQ(lost.message, "The connection to Copilot was lost before it finished.");
  ASSERT_TRUE(lost.detail);
  EXPECT_TRUE(lost.detail->starts_with("Could not open the session: "));

  const Failure answer = failure_with_context(P::Byok, "Could not send the message to your AI provider",
                                              AgentError::of(K::Answer, "HTTP 429 from upstream"));
  EXPECT_EQ(answer.reason, R::RateLimit);
  EXPECT_EQ(answer.detail, "Could not send the message to your AI provider: HTTP 429 from upstream");

  EXPECT_EQ(format_failure(answer),
            "Your AI provider is getting too many requests right now. (Could not send the message to "
            "your AI provider: HTTP 429 from upstream)");
  EXPECT_EQ(format_failure(Failure::make(R::Other, "Same.", " Same. ")), "Same.");
}

TEST(FailureJson, MembersWithoutTheMessage) {
  Failure f = classify_failure(P::Copilot, "HTTP 429, retry in 5 s");
  f.url = "https://x.example";
  EXPECT_EQ(kv_json::to_compact(failure_json(f)),
            R"({"reason":"rate-limit","detail":"HTTP 429, retry in 5 s","retryAfter":5,"url":"https://x.example"})");
  EXPECT_EQ(kv_json::to_compact(failure_json(other_failure("Done."))), R"({"reason":"other"})");
  const R all[] = {R::Network, R::RateLimit, R::Quota,  R::SignIn,    R::NotAllowed, R::TooLong, R::Model,
                   R::Slow,    R::Build,     R::Credits, R::Suspended, R::Update,     R::Other};
  const char* names[] = {"network", "rate-limit", "quota",   "sign-in",   "not-allowed", "too-long", "model",
                         "slow",    "build",      "credits", "suspended", "update",      "other"};
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(reason_name(all[i]), names[i]);
}

}  // namespace
}  // namespace brannox_ai::failure

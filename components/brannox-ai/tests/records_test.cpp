#include "brannox-ai/account/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

namespace brannox_ai::account {
namespace {

// The reader's message, or "ok".
template <class R>
std::string outcome(const R& r) {
  return r ? std::string("ok") : r.error().message;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

struct Case {
  std::string_view text;
  std::string_view expect;  // "ok" or a part of the error text
};

template <class Read>
void run_table(const Case* begin, const Case* end, Read read) {
  for (const Case* c = begin; c != end; ++c) {
    auto got = outcome(read(c->text));
    if (c->expect == "ok") {
      EXPECT_EQ(got, "ok") << c->text;
    } else {
      EXPECT_TRUE(contains(got, c->expect)) << c->text << " -> " << got;
    }
  }
}

constexpr std::string_view TIER_OBJ =
    R"({"maxOutputTokens":3,"id":"a","name":"A","description":"d","model":"m",)"
    R"("reasoningEffort":"high","vision":true,"minStartMicros":-5,"maxPromptTokens":2,)"
    R"("extra":{"x":[1,{"y":null}]}})";
constexpr std::string_view TIER_ARR = R"(["a","A","d","m","high",true,-5,2,3])";

TEST(TierRecords, ObjectAndArrayFormsReadTheSameRecord) {
  auto from_object = read_tiers_response(std::string(R"({"default":"a","tiers":[)") +
                                         std::string(TIER_OBJ) + "]}");
  auto from_array = read_tiers_response(std::string(R"(["a",[)") + std::string(TIER_ARR) + "]]");
  ASSERT_TRUE(from_object) << from_object.error().message;
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(*from_object, *from_array);
  const Tier& t = from_object->tiers.at(0);
  EXPECT_EQ(t.min_start_micros, -5);
  EXPECT_EQ(t.max_output_tokens, 3);
  EXPECT_TRUE(t.vision);
  EXPECT_EQ(t.reasoning_effort, "high");
}

TEST(TierRecords, EdgeCases) {
  auto tier_in = [](std::string_view tier) {
    return read_tiers_response(std::string(R"({"default":"a","tiers":[)") + std::string(tier) +
                               "]}");
  };
  const Case cases[] = {
      {R"(["a","A","d","m","high",true,-5,2])", "invalid length 8, expected struct Tier with 9 elements"},
      {R"(["a","A","d","m","high",true,-5,2,3,4])", "trailing"},
      {R"({"id":"a","id":"a","name":"A"})", "duplicate field `id`"},
      {R"({"id":"a","name":"A","description":"d","model":"m","reasoningEffort":"e","vision":null,"minStartMicros":1,"maxPromptTokens":2,"maxOutputTokens":3})", "invalid type"},
      {R"({"id":"a","name":"A","description":"d","model":"m","reasoningEffort":"e","minStartMicros":1,"maxPromptTokens":2,"maxOutputTokens":3})", "missing field `vision`"},
      {R"({"id":"a","name":"A","description":"d","model":"m","reasoningEffort":"e","vision":true,"minStartMicros":1.0,"maxPromptTokens":2,"maxOutputTokens":3})", "floating point"},
      {R"({"id":"a","name":"A","description":"d","model":"m","reasoningEffort":"e","vision":true,"minStartMicros":9223372036854775808,"maxPromptTokens":2,"maxOutputTokens":3})", "invalid value"},
      {R"({"id":"a","name":"A","description":"d","model":"m","reasoningEffort":"e","vision":true,"minStartMicros":9223372036854775807,"maxPromptTokens":2,"maxOutputTokens":3})", "ok"},
      {R"({"name":"A"})", "missing field `id`"},
      {R"({"id":"a","extra":[1,}],"name":"A"})", "expected value"},
  };
  run_table(std::begin(cases), std::end(cases), tier_in);
  const Case lists[] = {
      {R"({"default":"a","tiers":[]})", "ok"},
      {R"(["a"])", "invalid length 1, expected struct TiersResponse with 2 elements"},
      {R"({"default":"a","tiers":null})", "invalid type"},
      {R"({"default":"a","tiers":[]} x)", "trailing characters"},
      {"  {\"default\":\"a\",\"tiers\":[]}\n\t ", "ok"},
      {"null", "struct TiersResponse"},
  };
  run_table(std::begin(lists), std::end(lists),
            [](std::string_view t) { return read_tiers_response(t); });
}

TEST(TierRecords, NestingStopsAtTheLimit) {
  auto nested = [](int depth) {
    std::string inner(depth - 1, '[');
    inner += std::string(depth - 1, ']');
    return std::string(R"({"default":"a","x":)") + inner + R"(,"tiers":[]})";
  };
  EXPECT_TRUE(read_tiers_response(nested(127)));
  EXPECT_FALSE(read_tiers_response(nested(128)));
}

TEST(TierRecords, CacheTextIsPrettyAndReadsBack) {
  TiersResponse one;
  one.default_tier = "x";
  one.tiers.push_back({"x", "X", "d\"q", "m", "low", false, -1, 2, 3});
  const std::string text = write_tiers_response(one);
  EXPECT_EQ(text,
            "{\n  \"default\": \"x\",\n  \"tiers\": [\n    {\n      \"id\": \"x\",\n"
            "      \"name\": \"X\",\n      \"description\": \"d\\\"q\",\n      \"model\": \"m\",\n"
            "      \"reasoningEffort\": \"low\",\n      \"vision\": false,\n"
            "      \"minStartMicros\": -1,\n      \"maxPromptTokens\": 2,\n"
            "      \"maxOutputTokens\": 3\n    }\n  ]\n}");
  auto back = read_tiers_response(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, one);
  const TiersResponse bare{"d", {}};
  EXPECT_EQ(write_tiers_response(bare),
            "{\n  \"default\": \"d\",\n  \"tiers\": []\n}");
}

TEST(TierRecords, ChoicesKeepFiveKeysAndTheDefault) {
  TiersResponse list{"nobody", {{"x", "X", "d", "m", "low", true, 7, 2, 3}}};
  EXPECT_EQ(write_tier_choices(tier_choices(list)),
            R"({"default":"nobody","tiers":[{"id":"x","name":"X","description":"d","vision":true,"minStartMicros":7}]})");
}

TEST(TierRecords, TierLookup) {
  const TiersResponse builtin = builtin_tiers();
  ASSERT_EQ(builtin.tiers.size(), 3u);
  EXPECT_EQ(builtin.tier("smart")->id, "smart");
  EXPECT_EQ(builtin.tier("Smart")->id, "balanced");
  for (const Tier& t : builtin.tiers) {
    EXPECT_TRUE(t.vision);
    EXPECT_EQ(t.max_prompt_tokens, 260000);
    EXPECT_EQ(t.max_output_tokens, 32000);
  }
  EXPECT_EQ(builtin.tiers[0].min_start_micros, 50000);
  EXPECT_EQ(builtin.tiers[2].model, "gpt-6.2-astra");
  TiersResponse odd{"none", {{"b", "1", "", "", "", false, 0, 0, 0}, {"a", "2", "", "", "", false, 0, 0, 0},
                             {"a", "3", "", "", "", false, 0, 0, 0}}};
  EXPECT_EQ(odd.tier("zz")->name, "1");
  EXPECT_EQ(odd.tier("a")->name, "2");
  const TiersResponse empty{"a", {}};
  EXPECT_EQ(empty.tier("a"), nullptr);
}

TEST(SignInRecords, DeviceAuthorizationEdgeCases) {
  constexpr std::string_view head =
      R"({"deviceCode":"dc","userCode":"u","verificationUri":"v","verificationUriComplete":"vc","expiresIn":600,)";
  auto with = [&](std::string_view tail) {
    return read_device_authorization(std::string(head) + std::string(tail));
  };
  const Case cases[] = {
      {R"("interval":0})", "ok"},
      {R"("interval":"5"})", "invalid type"},
      {R"("interval":5.0})", "floating point"},
      {R"("interval":-5})", "invalid value"},
      {R"("interval":5,"expiresIn":1})", "duplicate field `expiresIn`"},
      {R"("interval":18446744073709551615})", "ok"},
      {R"("interval":18446744073709551616})", "invalid"},
  };
  run_table(std::begin(cases), std::end(cases), with);
  const Case whole[] = {
      {R"({"deviceCode":"dc","userCode":"u","verificationUri":"v","expiresIn":1,"interval":1})", "missing field `verificationUriComplete`"},
      {R"({"userCode":"u","verificationUri":"v","verificationUriComplete":"c","expiresIn":1})", "missing field `deviceCode`"},
      {R"(["dc","u","v","vc",1,2])", "ok"},
      {R"(["dc","u","v","vc",1])", "invalid length 5, expected struct DeviceAuthorization with 6 elements"},
      {"", "EOF"},
      {"null", "struct DeviceAuthorization"},
  };
  run_table(std::begin(whole), std::end(whole),
            [](std::string_view t) { return read_device_authorization(t); });
}

TEST(SignInRecords, DeviceTokenAndHandoff) {
  const Case tokens[] = {
      {R"(["c","d","u"])", "ok"},
      {R"(["c","d"])", "invalid length 2, expected struct DeviceToken with 3 elements"},
      {R"(["c","d","u","x"])", "trailing"},
      {R"({"customToken":"c","deviceId":"d","uid":"u","n":{"a":[1,2]},"s":"x"})", "ok"},
      {R"({"customToken":"c","deviceId":"d","uid":"u"} {})", "trailing characters"},
  };
  run_table(std::begin(tokens), std::end(tokens),
            [](std::string_view t) { return read_device_token(t); });
  const Case handoffs[] = {
      {R"(["https://x/y"])", "ok"},
      {"[]", "invalid length 0, expected struct HandoffResponse with 1 element"},
      {R"({"url":1})", "invalid type"},
      {"\"u\"", "struct HandoffResponse"},
  };
  run_table(std::begin(handoffs), std::end(handoffs),
            [](std::string_view t) { return read_handoff_response(t); });
  auto h = read_handoff_response(R"(["https://x/y"])");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->url, "https://x/y");
}

TEST(SignInRecords, FirebaseTokensTakeBothSpellings) {
  auto camel = read_firebase_tokens(R"({"idToken":"i","refreshToken":"r","expiresIn":"3600"})");
  auto snake = read_firebase_tokens(R"({"id_token":"i","refresh_token":"r","expires_in":"3600"})");
  auto mixed = read_firebase_tokens(R"({"id_token":"i","refreshToken":"r","expiresIn":"3600"})");
  for (const auto* r : {&camel, &snake, &mixed}) {
    ASSERT_TRUE(*r) << (*r).error().message;
    EXPECT_EQ((*r)->id_token, "i");
    EXPECT_EQ((*r)->refresh_token, "r");
    EXPECT_EQ((*r)->expires_in, kv_json::Value(std::string("3600")));
  }
  const Case cases[] = {
      {R"({"idToken":"i","id_token":"i","refreshToken":"r","expiresIn":1})", "duplicate field `idToken`"},
      {R"({"expires_in":1,"refreshToken":"r","expiresIn":1})", "duplicate field `expiresIn`"},
      {R"({"IdToken":"i","refreshToken":"r","expiresIn":1})", "missing field `idToken`"},
      {R"({"idToken":"i","refresh_token":"r"})", "missing field `expiresIn`"},
      {R"({"idToken":"i","refreshToken":"r","expiresIn":1.5})", "ok"},
      {R"({"idToken":"i","refreshToken":"r","expiresIn":null})", "ok"},
      {R"({"idToken":"i","refreshToken":"r","expiresIn":[1,{"a":2}]})", "ok"},
      {R"({"idToken":"i","refreshToken":"r","expiresIn":{}, "o":{"p":[]}})", "ok"},
      {R"(["i","r",3600])", "ok"},
      {R"(["i","r"])", "invalid length 2, expected struct FirebaseTokens with 3 elements"},
      {R"({"idToken":5,"refreshToken":"r","expiresIn":1})", "invalid type"},
      {"null", "struct FirebaseTokens"},
      {R"({"idToken":"i","refreshToken":"r","expiresIn":1} 1)", "trailing characters"},
  };
  run_table(std::begin(cases), std::end(cases),
            [](std::string_view t) { return read_firebase_tokens(t); });
}

constexpr std::string_view SUMMARY_REQUIRED =
    R"({"id":"t","product":"p","kind":"design","tier":"fast","model":"m","status":"","chargedMicros":-1500})";

TEST(TurnRecords, SummaryDefaultsAndArrays) {
  kv_json::Reader reader(SUMMARY_REQUIRED);
  auto s = TurnSummary::read_json(reader);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_FALSE(s->outcome);
  EXPECT_FALSE(s->started_at);
  EXPECT_EQ(s->requests, 0);
  EXPECT_EQ(s->reasoning_tokens, 0);
  EXPECT_EQ(s->charged_micros, -1500);
  EXPECT_EQ(s->status, "");

  auto read = [](std::string_view t) {
    kv_json::Reader r(t);
    auto out = TurnSummary::read_json(r);
    if (out) {
      if (auto end = r.finish(); !end) return kv_json::ReadResult<TurnSummary>(std::unexpected(end.error()));
    }
    return out;
  };
  const Case cases[] = {
      {R"(["i","p","k","t","m","s",null,1,2,3,4,5,6,7,"a","b"])", "ok"},
      {R"(["i","p","k","t","m","s",null,1,2,3,4,5,6,7])", "ok"},
      {R"(["i","p","k","t","m","s",null,1,2,3,4,5,6,7,"a"])", "ok"},
      {R"(["i","p","k","t","m","s"])", "invalid length 13, expected struct TurnSummary with 16 elements"},
      {R"(["i","p","k","t","m","s",null,1])", "invalid length 13,"},
      {"[]", "invalid length 0,"},
      {R"(["i","p","k"])", "invalid length 3,"},
      {R"(["i","p","k","t","m","s",null,1,2,3,4,5,6,7,"a","b","c"])", "trailing"},
      {R"({"id":"t","product":"p","kind":"k","tier":"f","model":"m","status":"s","chargedMicros":1,"requests":2.0})", "floating point"},
      {R"({"id":"t","product":"p","kind":"k","tier":"f","model":"m","status":"s","chargedMicros":1,"requests":"2"})", "invalid type"},
      {R"({"id":"t","product":"p","kind":"k","tier":"f","model":"m","status":"s","chargedMicros":1,"requests":null})", "invalid type"},
      {R"({"id":"t","product":"p","kind":"k","tier":"f","model":"m","status":"s","chargedMicros":1,"inputTokens":9223372036854775807})", "ok"},
      {R"({"id":"t","product":"p","kind":"k","tier":"f","model":"m","status":"s","chargedMicros":1,"inputTokens":9223372036854775808})", "invalid value"},
      {R"({"id":"t","product":"p","kind":"k","tier":"f","Model":"m","status":"s","chargedMicros":1})", "missing field `model`"},
      {R"({"id":"t","product":"p","kind":"k","tier":"f","status":"s"})", "missing field `model`"},
      {R"({"id":"t","product":"p","kind":"k","tier":"f","model":"m","status":"s","chargedMicros":1,"outcome":null,"outcome":"x"})", "duplicate field `outcome`"},
      {R"({"id":"t","product":"p","kind":"k","tier":"f","model":"m","status":"s","chargedMicros":1,"x":{"a":[]},"y":[{}]})", "ok"},
      {"null", "struct TurnSummary"},
  };
  run_table(std::begin(cases), std::end(cases), read);
  auto arr = read(R"(["i","p","k","t","m","s","done",1,2,3,4,5,6,7,"a","b"])");
  auto obj = read(
      R"({"endedAt":"b","startedAt":"a","chargedMicros":7,"reasoningTokens":6,"outputTokens":5,"cacheWriteTokens":4,)"
      R"("cachedTokens":3,"inputTokens":2,"requests":1,"outcome":"done","status":"s","model":"m","tier":"t","kind":"k","product":"p","id":"i"})");
  ASSERT_TRUE(arr);
  ASSERT_TRUE(obj);
  EXPECT_EQ(*arr, *obj);
}

TEST(TurnRecords, SummaryLeavesTheReaderAfterIt) {
  const std::string text = std::string(SUMMARY_REQUIRED) + " , 5";
  kv_json::Reader reader(text);
  ASSERT_TRUE(TurnSummary::read_json(reader));
  EXPECT_FALSE(reader.finish());
}

TEST(TurnRecords, StartedTurnEdgeCases) {
  auto obj = StartedTurn::read_json(
      R"({"expiresAt":"","balanceMicros":-2500,"model":"m","TurnId":1,"tier":"t","turnId":"id"})");
  auto arr = StartedTurn::read_json(R"(["id","t","m",-2500,""])");
  ASSERT_TRUE(obj) << obj.error().message;
  ASSERT_TRUE(arr);
  EXPECT_EQ(*obj, *arr);
  EXPECT_EQ(obj->balance_micros, -2500);
  auto with_balance = [](std::string_view b) {
    return StartedTurn::read_json(std::string(R"({"turnId":"i","tier":"t","model":"m","expiresAt":"e","balanceMicros":)") +
                                  std::string(b) + "}");
  };
  const Case balances[] = {
      {"9223372036854775807", "ok"}, {"9223372036854775808", "invalid value"},
      {"100.0", "floating point"},   {"1e6", "floating point"},
      {"\"100\"", "invalid type"},   {"1,\"balanceMicros\":1", "duplicate field `balanceMicros`"},
      {"null", "invalid type"},
  };
  run_table(std::begin(balances), std::end(balances), with_balance);
  const Case cases[] = {
      {R"(["id","t","m",1])", "invalid length 4, expected struct StartedTurn with 5 elements"},
      {"[]", "invalid length 0, expected struct StartedTurn with 5 elements"},
      {R"(["id","t","m",1,"e",2])", "trailing"},
      {R"({"turnId":"i","tier":"t","model":"m","balanceMicros":1})", "missing field `expiresAt`"},
      {R"({"turnId":"i","tier":"t","balanceMicros":1})", "missing field `model`"},
      {R"({"tier":"t","model":"m","balanceMicros":1,"expiresAt":"e"})", "missing field `turnId`"},
      {R"({"turnId":"i","tier":"t","model":"m","balanceMicros":1,"expiresAt":null})", "invalid type"},
      {R"(["id","t","m",1,""] [])", "trailing characters"},
      {"null", "struct StartedTurn"},
      {" \t\n", "EOF"},
  };
  run_table(std::begin(cases), std::end(cases),
            [](std::string_view t) { return StartedTurn::read_json(t); });
}

TEST(TurnRecords, EndedTurnFailsAsAWhole) {
  auto ok = EndedTurn::read_json(std::string(R"({"turn":)") + std::string(SUMMARY_REQUIRED) +
                                 R"(,"balanceMicros":20,"x":[{}]})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->balance_micros, 20);
  EXPECT_EQ(ok->turn.charged_micros, -1500);
  const Case cases[] = {
      {R"({"turn":{"id":"t"},"balanceMicros":1})", "missing field `product`"},
      {R"({"balanceMicros":1})", "missing field `turn`"},
      {R"([["i","p","k","t","m","s",null,1,2,3,4,5,6,7]])", "invalid length 1, expected struct EndedTurn with 2 elements"},
      {R"([["i","p","k","t","m","s",null,1,2,3,4,5,6,7],5])", "ok"},
      {"null", "struct EndedTurn"},
  };
  run_table(std::begin(cases), std::end(cases),
            [](std::string_view t) { return EndedTurn::read_json(t); });
}

TEST(TurnRecords, CostWritesCompactAndReadsBack) {
  const Cost cost{1500, -20};
  std::string text;
  kv_json::CompactWriter w(text);
  cost.write_json(w);
  EXPECT_EQ(text, R"({"chargedMicros":1500,"balanceMicros":-20})");
  EXPECT_EQ(cost.to_text(), text);
  kv_json::Reader reader(text);
  auto back = Cost::read_json(reader);
  ASSERT_TRUE(back);
  ASSERT_TRUE(*back);
  EXPECT_EQ(**back, cost);

  kv_json::Reader null_reader("null");
  auto none = Cost::read_json(null_reader);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  kv_json::Reader empty_reader("{}");
  auto empty = Cost::read_json(empty_reader);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(contains(empty.error().message, "missing field `chargedMicros`"));
}

TEST(ProfileRecord, EdgeCases) {
  auto least = Me::read_json(R"({"uid":"u","balanceMicros":-1,"status":"Suspended"})");
  ASSERT_TRUE(least) << least.error().message;
  EXPECT_FALSE(least->email);
  EXPECT_FALSE(least->display_name);
  EXPECT_FALSE(least->created_at);
  EXPECT_FALSE(least->is_admin);
  EXPECT_EQ(least->balance_micros, -1);
  auto given = Me::read_json(
      R"({"uid":"u","email":"","displayName":"N","balanceMicros":1,"status":"s","isAdmin":true,"createdAt":"2026"})");
  ASSERT_TRUE(given);
  EXPECT_EQ(given->email, std::optional<std::string>(""));
  EXPECT_TRUE(given->is_admin);
  EXPECT_EQ(given->created_at, "2026");
  const Case cases[] = {
      {R"({"uid":"u","email":null,"balanceMicros":1,"status":"s"})", "ok"},
      {R"({"uid":"u","email":null,"email":"e","balanceMicros":1,"status":"s"})", "duplicate field `email`"},
      {R"({"uid":"u","balanceMicros":1,"status":"s","isAdmin":null})", "invalid type"},
      {R"({"uid":"u","balanceMicros":1,"status":"s","isAdmin":"true"})", "invalid type"},
      {R"({"uid":"u"})", "missing field `balanceMicros`"},
      {R"({"uid":"u","balanceMicros":9223372036854775808,"status":"s"})", "invalid value"},
      {R"({"uid":"u","balanceMicros":0.5,"status":"s"})", "floating point"},
      {R"({"uid":"u","Email":"e","o":{"a":[1]},"l":[[]],"balanceMicros":1,"status":"s"})", "ok"},
      {R"({"uid":"u","balanceMicros":1,"status":"s"} {})", "trailing characters"},
      {"null", "struct Me"},
      {"", "EOF"},
  };
  run_table(std::begin(cases), std::end(cases), [](std::string_view t) { return Me::read_json(t); });
}

}  // namespace
}  // namespace brannox_ai::account

// A second JSON library reads what the account code writes: the tier cache text,
// the front end's tier choices, a cost, the stored account and the status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/account/records.hpp"
#include "brannox-ai/account/status.hpp"
#include "kv-json/record_io.hpp"

namespace brannox_ai::account {
namespace {

using nlohmann::ordered_json;

TEST(WrittenRecords, ReadBackEqualByAnotherReader) {
  TiersResponse list = builtin_tiers();
  list.tiers[1].description = "quote \" backslash \\ tab \t \xC3\xA9";
  list.tiers[2].min_start_micros = -9223372036854775807 - 1;
  const ordered_json cache = ordered_json::parse(write_tiers_response(list));
  ASSERT_EQ(cache["tiers"].size(), 3u);
  EXPECT_EQ(cache["default"], "balanced");
  for (std::size_t i = 0; i < list.tiers.size(); ++i) {
    const Tier& t = list.tiers[i];
    const ordered_json& j = cache["tiers"][i];
    EXPECT_EQ(j.size(), 9u);
    EXPECT_EQ(j.begin().key(), "id");
    EXPECT_EQ(j["id"], t.id);
    EXPECT_EQ(j["description"], t.description);
    EXPECT_EQ(j["reasoningEffort"], t.reasoning_effort);
    EXPECT_EQ(j["vision"], t.vision);
    EXPECT_EQ(j["minStartMicros"].get<std::int64_t>(), t.min_start_micros);
    EXPECT_EQ(j["maxPromptTokens"].get<std::int64_t>(), t.max_prompt_tokens);
  }
  const ordered_json choices = ordered_json::parse(write_tier_choices(tier_choices(list)));
  EXPECT_EQ(choices["tiers"][2]["minStartMicros"].get<std::int64_t>(), list.tiers[2].min_start_micros);
  EXPECT_EQ(choices["tiers"][0].size(), 5u);

  const ordered_json cost = ordered_json::parse((Cost{1500, -20}).to_text());
  EXPECT_EQ(cost["chargedMicros"].get<std::int64_t>(), 1500);
  EXPECT_EQ(cost["balanceMicros"].get<std::int64_t>(), -20);

  const ordered_json account =
      ordered_json::parse(kv_json::to_json_text(StoredAccount{"r\"1", "u", "d/2"}.to_json()));
  EXPECT_EQ(account["refreshToken"], "r\"1");
  EXPECT_EQ(account["deviceId"], "d/2");

  AccountStatus s;
  s.email = "a@b";
  s.balance_micros = -1;
  const ordered_json status = ordered_json::parse(write_account_status(s));
  EXPECT_EQ(status.size(), 8u);
  EXPECT_TRUE(status["name"].is_null());
  EXPECT_EQ(status["balanceMicros"].get<std::int64_t>(), -1);
}

}  // namespace
}  // namespace brannox_ai::account

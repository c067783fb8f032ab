// Any bytes into every reader of the hosted service's answers, the error
// envelope, the stored account and the token cache: no input may crash them,
// and an accepted tier list or cost writes and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/account/errors.hpp"
#include "brannox-ai/account/records.hpp"
#include "brannox-ai/account/tokens.hpp"
#include "kv-json/parse.hpp"

using namespace brannox_ai::account;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto tiers = read_tiers_response(text)) {
    auto back = read_tiers_response(write_tiers_response(*tiers));
    if (!back || !(*back == *tiers)) std::abort();
    (void)write_tier_choices(tier_choices(*tiers));
    (void)tiers->tier(text);
  }
  (void)read_device_authorization(text);
  (void)read_device_token(text);
  if (auto tokens = read_firebase_tokens(text)) (void)cached_tokens_from(std::move(*tokens), 0);
  (void)read_handoff_response(text);
  (void)StartedTurn::read_json(text);
  (void)EndedTurn::read_json(text);
  (void)Me::read_json(text);
  {
    kv_json::Reader reader(text);
    (void)TurnSummary::read_json(reader);
  }
  {
    kv_json::Reader reader(text);
    auto cost = Cost::read_json(reader);
    if (cost && *cost) {
      const std::string written = (*cost)->to_text();
      kv_json::Reader again(written);
      auto back = Cost::read_json(again);
      if (!back || !*back || !(**back == **cost)) std::abort();
    }
  }
  (void)ApiError::from_answer(static_cast<std::uint16_t>(size), text);
  (void)identity_error(static_cast<std::uint16_t>(400 + size % 200), text);
  if (auto value = kv_json::parse_json_value(text)) {
    (void)StoredAccount::from_json(*value, ACCOUNT_TARGET);
  }
  return 0;
}

// The identity token the client holds between requests.
#pragma once

#include <cstdint>
#include <string>

#include "brannox-ai/account/records.hpp"

namespace brannox_ai::account {

// Serving from the cache needs more than this many seconds left.
inline constexpr std::int64_t TOKEN_MARGIN_SECONDS = 300;

struct CachedTokens {
  std::string id_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;  // seconds since the epoch
  bool operator==(const CachedTokens&) const = default;

  // Whether the token may serve a request at `now` for this stored refresh token.
  bool serves(std::string_view stored_refresh_token, std::int64_t now) const;
};

// The lifetime the identity service states: a non-negative JSON integer or a text
// of decimal digits (one "+" before them allowed) that fits 64 bits; anything
// else is an hour.
std::uint64_t token_lifetime(const kv_json::Value& expires_in);

// The cache made of fresh tokens at `now`; the expiry saturates.
CachedTokens cached_tokens_from(FirebaseTokens tokens, std::int64_t now);

}  // namespace brannox_ai::account

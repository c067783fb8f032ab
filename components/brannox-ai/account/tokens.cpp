#include "brannox-ai/account/tokens.hpp"

#include <charconv>
#include <limits>

namespace brannox_ai::account {

bool CachedTokens::serves(std::string_view stored_refresh_token, std::int64_t now) const {
  if (refresh_token != stored_refresh_token) return false;
  // expires_at > now + margin, without overflow.
  if (now > std::numeric_limits<std::int64_t>::max() - TOKEN_MARGIN_SECONDS) return false;
  return expires_at > now + TOKEN_MARGIN_SECONDS;
}

std::uint64_t token_lifetime(const kv_json::Value& expires_in) {
  constexpr std::uint64_t HOUR = 3600;
  if (expires_in.is_u64()) return expires_in.as_u64();
  if (!expires_in.is_string()) return HOUR;
  std::string_view s = expires_in.string();
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return HOUR;
  for (char c : s) {
    if (c < '0' || c > '9') return HOUR;
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size()) return HOUR;
  return n;
}

CachedTokens cached_tokens_from(FirebaseTokens tokens, std::int64_t now) {
  const std::uint64_t life = token_lifetime(tokens.expires_in);
  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  std::int64_t at = MAX;
  if (now < 0 || life <= static_cast<std::uint64_t>(MAX - now)) {
    if (life <= static_cast<std::uint64_t>(MAX)) {
      const auto l = static_cast<std::int64_t>(life);
      if (now <= MAX - l) at = now + l;
    }
  }
  return CachedTokens{std::move(tokens.id_token), std::move(tokens.refresh_token), at};
}

}  // namespace brannox_ai::account

// The one client of the hosted service: addresses, product headers, the signed
// state (the cached identity token, its refresh, forgetting a revoked device)
// and the turning of every answer into a record or one AccountError.
//
// The wire is a `Transport`; the program's is libcurl's, tests script one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/account/errors.hpp"
#include "brannox-ai/account/records.hpp"
#include "brannox-ai/account/tokens.hpp"
#include "kv-json/value.hpp"

namespace brannox_ai::account {

// The hosts of the identity service (build settings; hosts that no build of
// ours can reach unless the build names real ones).
#ifndef BRANNOX_SECURE_TOKEN_HOST
#define BRANNOX_SECURE_TOKEN_HOST "securetoken.invalid"
#endif
#ifndef BRANNOX_IDENTITY_HOST
#define BRANNOX_IDENTITY_HOST "identitytoolkit.invalid"
#endif

inline constexpr std::string_view PRODUCT = "korvane";
inline constexpr std::string_view APP_VERSION = "1.1.0";
inline constexpr std::string_view USER_AGENT = "brannox-ai/0.1.0 (korvane 1.1.0)";
// The most of an answer body that is read; a longer one is a bad answer.
inline constexpr std::size_t ANSWER_CAP = std::size_t{16} << 20;
inline constexpr std::string_view TOO_LARGE = "the answer is larger than Korvane reads";

struct AccountConfig {
  std::string api_url;
  std::string site_url;
  std::optional<std::string> firebase_api_key;
  std::optional<std::string> identity_emulator;  // host:port, plain http

  // Blanks trimmed at both ends and every trailing "/" removed from both addresses.
  AccountConfig normalized() const;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;  // GET, POST, DELETE
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
  std::optional<long> total_seconds;  // a shorter limit for this request
};

struct HttpAnswer {
  std::uint16_t status = 0;
  std::string body;
  bool over_cap = false;  // the body passed ANSWER_CAP and was not kept
};

class Transport {
 public:
  virtual ~Transport() = default;
  // The answer, or the library's description of why none came (never the address).
  virtual std::expected<HttpAnswer, std::string> send(const HttpRequest& request) = 0;
};

// Milliseconds since the epoch.
using Clock = std::function<std::int64_t()>;

// The memory copy of the tier list serves for fewer than this many whole seconds.
inline constexpr std::int64_t TIERS_FRESH_SECONDS = 600;
inline constexpr std::string_view TIERS_FILE = "brannox-tiers.json";

// How a hosted turn ended, as the service is told.
enum class TurnOutcome : std::uint8_t { Completed, Failed, Cancelled };
std::string_view outcome_word(TurnOutcome outcome);

// The front end's event of a turn's charge: {"turn","chargedMicros","balanceMicros"}.
inline constexpr std::string_view COST_EVENT = "brannox-cost";
std::string turn_cost_payload(std::string_view turn_kind, const Cost& cost);

class AccountClient {
 public:
  AccountClient(AccountConfig config, std::shared_ptr<CredentialStore> store,
                std::shared_ptr<Transport> transport, Clock clock);

  const AccountConfig& config() const { return config_; }
  const CredentialStore& store() const { return *store_; }

  std::string service_url(std::string_view path) const;
  std::string web_url(std::string_view path) const;
  std::string refresh_url() const;
  std::string custom_token_url() const;
  // The url with "?key=": the key, a placeholder for an emulator, else NoApiKey.
  AccountResult<std::string> with_api_key(std::string url) const;
  // X-Brannox-Product, then X-Brannox-App-Version.
  std::vector<HttpHeader> service_headers() const;

  // One request to the service, its 2xx body read by `read` (blank as null).
  template <class T, class Read>
  AccountResult<T> send(std::string_view method, std::string_view path,
                        const std::optional<kv_json::Value>& body, bool is_signed, Read read) {
    auto answer = exchange(method, path, body, is_signed);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return decode_answer<T>(answer->body, read);
  }
  // The same, for callers that drop the answer's body.
  AccountResult<HttpAnswer> exchange(std::string_view method, std::string_view path,
                                     const std::optional<kv_json::Value>& body, bool is_signed,
                                     std::optional<long> total_seconds = std::nullopt);

  AccountResult<Me> me();

  // The current identity token, refreshed when 300 seconds or less are left.
  AccountResult<std::string> id_token();
  // Drops the cached tokens and deletes the stored account.
  void forget();
  void clear_cached_tokens();
  void set_cached_tokens(CachedTokens tokens);
  std::optional<CachedTokens> cached_tokens() const;

  // The stored account, or Other with the store's sentence.
  AccountResult<std::optional<StoredAccount>> stored_account() const;

  // The tier list: the fresh memory copy, else the service's (kept in memory, then
  // in the cache file), else the fallback. Never fails.
  TiersResponse tiers();
  // The service's list; an empty one is a failure.
  AccountResult<TiersResponse> fetch_tiers();
  // The memory copy at any age, else a cache file with a tier, else the built-in list.
  TiersResponse fallback_tiers() const;
  void set_cache_dir(std::optional<std::filesystem::path> dir);

  // The sign-in counts its waits in this unit (one second; tests shorten it).
  std::int64_t time_unit_ms() const { return time_unit_ms_; }
  void set_time_unit_ms(std::int64_t ms) { time_unit_ms_ = ms; }
  std::int64_t now_ms() const { return clock_(); }

  // Opens a turn on the service for a tier; `kind` is "design", "part" or "other".
  AccountResult<StartedTurn> start_turn(std::string_view tier, std::string_view kind);
  // Ends it with its outcome; the charge comes back with the balance.
  AccountResult<EndedTurn> end_turn(std::string_view turn_id, TurnOutcome outcome);

  // A request to the identity service: the form or JSON body, no product headers.
  std::expected<HttpAnswer, AccountError> identity_post(std::string url, std::string content_type,
                                                        std::string body);

 private:
  AccountConfig config_;
  std::shared_ptr<CredentialStore> store_;
  std::shared_ptr<Transport> transport_;
  Clock clock_;
  std::int64_t time_unit_ms_ = 1000;
  mutable std::mutex tiers_lock_;
  std::optional<std::pair<TiersResponse, std::int64_t>> tiers_;  // with when it was stored
  std::optional<std::filesystem::path> cache_dir_;
  mutable std::mutex token_lock_;  // held across a refresh and its credential write
  std::optional<CachedTokens> tokens_;
};

// Whether an identity error text says the refresh token can no longer be used.
bool refresh_token_is_dead(std::string_view text);

}  // namespace brannox_ai::account

#include "brannox-ai/account/client.hpp"

#include <fstream>
#include <system_error>

#include "kv-json/record_io.hpp"

namespace brannox_ai::account {

namespace {

constexpr std::string_view DEAD_REFRESH_MARKERS[] = {
    "TOKEN_EXPIRED",         "USER_DISABLED",    "USER_NOT_FOUND",
    "INVALID_REFRESH_TOKEN", "INVALID_ID_TOKEN", "MISSING_REFRESH_TOKEN",
};
// What an emulator is given in place of a key: it takes any value.
constexpr std::string_view EMULATOR_KEY = "emulator-key";

std::string trim_address(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

AccountError unreachable(std::string text) {
  return AccountError::of(AccountError::Kind::Unreachable, std::move(text));
}

}  // namespace

bool refresh_token_is_dead(std::string_view text) {
  for (std::string_view m : DEAD_REFRESH_MARKERS) {
    if (text.find(m) != std::string_view::npos) return true;
  }
  return false;
}

AccountConfig AccountConfig::normalized() const {
  AccountConfig out = *this;
  out.api_url = trim_address(api_url);
  out.site_url = trim_address(site_url);
  return out;
}

AccountClient::AccountClient(AccountConfig config, std::shared_ptr<CredentialStore> store,
                             std::shared_ptr<Transport> transport, Clock clock)
    : config_(config.normalized()),
      store_(std::move(store)),
      transport_(std::move(transport)),
      clock_(std::move(clock)) {}

std::string AccountClient::service_url(std::string_view path) const {
  return config_.api_url + std::string(path);
}

std::string AccountClient::web_url(std::string_view path) const {
  return config_.site_url + std::string(path);
}

namespace {
std::string identity_url(const AccountConfig& config, std::string_view host, std::string_view path) {
  if (config.identity_emulator) {
    return "http://" + *config.identity_emulator + "/" + std::string(host) + std::string(path);
  }
  return "https://" + std::string(host) + std::string(path);
}
}  // namespace

std::string AccountClient::refresh_url() const {
  return identity_url(config_, BRANNOX_SECURE_TOKEN_HOST, "/v1/token");
}

std::string AccountClient::custom_token_url() const {
  return identity_url(config_, BRANNOX_IDENTITY_HOST, "/v1/accounts:signInWithCustomToken");
}

AccountResult<std::string> AccountClient::with_api_key(std::string url) const {
  if (config_.firebase_api_key) return url + "?key=" + *config_.firebase_api_key;
  if (config_.identity_emulator) return url + "?key=" + std::string(EMULATOR_KEY);
  wipe(url);
  return std::unexpected(AccountError::of(AccountError::Kind::NoApiKey));
}

std::vector<HttpHeader> AccountClient::service_headers() const {
  return {{"X-Brannox-Product", std::string(PRODUCT)},
          {"X-Brannox-App-Version", std::string(APP_VERSION)}};
}

AccountResult<HttpAnswer> AccountClient::exchange(std::string_view method, std::string_view path,
                                                  const std::optional<kv_json::Value>& body,
                                                  bool is_signed,
                                                  std::optional<long> total_seconds) {
  bool retried = false;
  while (true) {
    HttpRequest request{std::string(method), service_url(path), service_headers(), std::nullopt,
                        total_seconds};
    request.headers.push_back({"User-Agent", std::string(USER_AGENT)});
    if (is_signed) {
      auto token = id_token();
      if (!token) return std::unexpected(std::move(token.error()));
      request.headers.push_back({"Authorization", "Bearer " + *token});
      wipe(*token);
    }
    if (body) {
      request.headers.push_back({"Content-Type", "application/json"});
      request.body = kv_json::to_json_text(*body);
    }
    auto answer = transport_->send(request);
    for (HttpHeader& h : request.headers) wipe(h.value);
    if (!answer) return std::unexpected(unreachable(std::move(answer.error())));
    if (answer->over_cap) {
      return std::unexpected(AccountError::of(AccountError::Kind::BadAnswer, std::string(TOO_LARGE)));
    }
    if (answer->status >= 200 && answer->status <= 299) return std::move(*answer);
    ApiError api = ApiError::from_answer(answer->status, answer->body);
    if (is_signed && answer->status == 401) {
      if (api.code == "unauthenticated" && !retried) {
        retried = true;
        clear_cached_tokens();
        continue;
      }
      if (api.code == "device_revoked") forget();
    }
    return std::unexpected(AccountError::from_api(std::move(api)));
  }
}

AccountResult<Me> AccountClient::me() {
  return send<Me>("GET", "/v1/me", std::nullopt, true,
                  [](std::string_view t) { return Me::read_json(t); });
}

AccountResult<std::optional<StoredAccount>> AccountClient::stored_account() const {
  auto account = StoredAccount::read_from(*store_, ACCOUNT_TARGET);
  if (!account) return std::unexpected(AccountError::of(AccountError::Kind::Other, account.error()));
  return std::move(*account);
}

std::expected<HttpAnswer, AccountError> AccountClient::identity_post(std::string url,
                                                                     std::string content_type,
                                                                     std::string body) {
  HttpRequest request{"POST", std::move(url),
                      {{"User-Agent", std::string(USER_AGENT)},
                       {"Content-Type", std::move(content_type)}},
                      std::move(body),
                      std::nullopt};
  auto answer = transport_->send(request);
  wipe(request.url);  // it carries the web API key
  if (request.body) wipe(*request.body);
  if (!answer) return std::unexpected(unreachable(std::move(answer.error())));
  if (answer->over_cap) {
    return std::unexpected(AccountError::of(AccountError::Kind::BadAnswer, std::string(TOO_LARGE)));
  }
  return std::move(*answer);
}

AccountResult<std::string> AccountClient::id_token() {
  // Read before the lock: a rotation by a call that held it shows as a changed token.
  auto stored = stored_account();
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(AccountError::of(AccountError::Kind::NotSignedIn));
  StoredAccount account = std::move(**stored);

  std::unique_lock lock(token_lock_);
  const std::int64_t now = clock_() / 1000;
  if (tokens_ && tokens_->serves(account.refresh_token, now)) return tokens_->id_token;

  auto url = with_api_key(refresh_url());
  if (!url) {
    wipe(account.refresh_token);
    return std::unexpected(std::move(url.error()));
  }
  std::string form = "grant_type=refresh_token&refresh_token=" + percent_encode(account.refresh_token);
  auto answer = identity_post(std::move(*url), "application/x-www-form-urlencoded", std::move(form));
  AccountResult<FirebaseTokens> tokens =
      answer ? read_identity_answer<FirebaseTokens>(
                   answer->status, answer->body,
                   [](std::string_view t) { return read_firebase_tokens(t); })
             : AccountResult<FirebaseTokens>(std::unexpected(std::move(answer.error())));
  if (answer) wipe(answer->body);
  if (!tokens) {
    wipe(account.refresh_token);
    const AccountError& e = tokens.error();
    if (e.kind == AccountError::Kind::SignInAgain && refresh_token_is_dead(e.text)) {
      tokens_.reset();
      lock.unlock();
      (void)store_->remove(ACCOUNT_TARGET);  // a failed delete changes nothing here
      return std::unexpected(AccountError::of(AccountError::Kind::NotSignedIn));
    }
    return std::unexpected(std::move(tokens.error()));
  }
  if (tokens->refresh_token != account.refresh_token) {
    StoredAccount rotated{tokens->refresh_token, account.uid, account.device_id};
    auto written = rotated.write_to(*store_, ACCOUNT_TARGET, rotated.uid);
    wipe(rotated.refresh_token);
    if (!written) {
      wipe(account.refresh_token);
      return std::unexpected(AccountError::of(AccountError::Kind::Other, written.error()));
    }
  }
  wipe(account.refresh_token);
  tokens_ = cached_tokens_from(std::move(*tokens), now);
  return tokens_->id_token;
}

void AccountClient::forget() {
  clear_cached_tokens();
  (void)store_->remove(ACCOUNT_TARGET);
}

void AccountClient::clear_cached_tokens() {
  std::lock_guard lock(token_lock_);
  if (tokens_) {
    wipe(tokens_->id_token);
    wipe(tokens_->refresh_token);
  }
  tokens_.reset();
}

void AccountClient::set_cached_tokens(CachedTokens tokens) {
  std::lock_guard lock(token_lock_);
  tokens_ = std::move(tokens);
}

std::optional<CachedTokens> AccountClient::cached_tokens() const {
  std::lock_guard lock(token_lock_);
  return tokens_;
}

std::string_view outcome_word(TurnOutcome outcome) {
  switch (outcome) {
    case TurnOutcome::Completed: return "completed";
    case TurnOutcome::Failed: return "failed";
    case TurnOutcome::Cancelled: return "cancelled";
  }
  return "cancelled";
}

std::string turn_cost_payload(std::string_view turn_kind, const Cost& cost) {
  kv_json::Object o;
  o.insert("turn", kv_json::Value(turn_kind));
  o.insert("chargedMicros", kv_json::Value(cost.charged_micros));
  o.insert("balanceMicros", kv_json::Value(cost.balance_micros));
  return kv_json::to_json_text(kv_json::Value(std::move(o)));
}

void AccountClient::set_cache_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(tiers_lock_);
  cache_dir_ = std::move(dir);
}

AccountResult<TiersResponse> AccountClient::fetch_tiers() {
  auto list = send<TiersResponse>("GET", "/v1/tiers", std::nullopt, false,
                                  [](std::string_view t) { return read_tiers_response(t); });
  if (!list) return list;
  if (list->tiers.empty()) {
    return std::unexpected(AccountError::of(AccountError::Kind::BadAnswer, "no tiers"));
  }
  return list;
}

namespace {

// Written beside the file and renamed over it, so a crash leaves the old file or
// the new one, never a cut one. Failures change nothing and are dropped.
void write_tiers_file(const std::filesystem::path& dir, const TiersResponse& list) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return;
  const std::filesystem::path file = dir / TIERS_FILE;
  std::filesystem::path temp = file;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    const std::string text = write_tiers_response(list);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

std::optional<TiersResponse> read_tiers_file(const std::filesystem::path& dir) {
  std::ifstream in(dir / TIERS_FILE, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto list = read_tiers_response(text);
  if (!list || list->tiers.empty()) return std::nullopt;
  return std::move(*list);
}

}  // namespace

TiersResponse AccountClient::tiers() {
  {
    std::lock_guard lock(tiers_lock_);
    if (tiers_ && (clock_() - tiers_->second) / 1000 < TIERS_FRESH_SECONDS) return tiers_->first;
  }
  auto fetched = fetch_tiers();
  if (!fetched) return fallback_tiers();
  std::optional<std::filesystem::path> dir;
  {
    std::lock_guard lock(tiers_lock_);
    tiers_ = std::make_pair(*fetched, clock_());
    dir = cache_dir_;
  }
  if (dir) write_tiers_file(*dir, *fetched);
  return std::move(*fetched);
}

TiersResponse AccountClient::fallback_tiers() const {
  std::optional<std::filesystem::path> dir;
  {
    std::lock_guard lock(tiers_lock_);
    if (tiers_) return tiers_->first;
    dir = cache_dir_;
  }
  if (dir) {
    if (auto file = read_tiers_file(*dir)) return std::move(*file);
  }
  return builtin_tiers();
}

AccountResult<StartedTurn> AccountClient::start_turn(std::string_view tier, std::string_view kind) {
  kv_json::Object body;
  body.insert("product", kv_json::Value(PRODUCT));
  body.insert("tier", kv_json::Value(tier));
  body.insert("appVersion", kv_json::Value(APP_VERSION));
  body.insert("kind", kv_json::Value(kind));
  return send<StartedTurn>("POST", "/v1/turns", kv_json::Value(std::move(body)), true,
                           [](std::string_view t) { return StartedTurn::read_json(t); });
}

AccountResult<EndedTurn> AccountClient::end_turn(std::string_view turn_id, TurnOutcome outcome) {
  kv_json::Object body;
  body.insert("outcome", kv_json::Value(outcome_word(outcome)));
  return send<EndedTurn>("POST", "/v1/turns/" + percent_encode(turn_id) + "/end",
                         kv_json::Value(std::move(body)), true,
                         [](std::string_view t) { return EndedTurn::read_json(t); });
}

}  // namespace brannox_ai::account

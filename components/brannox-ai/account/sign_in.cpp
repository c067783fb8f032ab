#include "brannox-ai/account/sign_in.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"

namespace brannox_ai::account {

std::string sign_in_code_payload(const SignInCode& code) {
  kv_json::Object o;
  o.insert("userCode", kv_json::Value(code.user_code));
  o.insert("verificationUri", kv_json::Value(code.verification_uri));
  o.insert("verificationUriComplete", kv_json::Value(code.verification_uri_complete));
  o.insert("expiresIn", kv_json::Value(code.expires_in));
  return kv_json::to_json_text(kv_json::Value(std::move(o)));
}

std::string machine_name_from(const char* computer_name, const char* host_name, std::string_view system_name) {
  std::optional<std::string_view> given;
  for (const char* v : {computer_name, host_name}) {
    if (v != nullptr && kv_model::lossy_utf8(v) == v) {
      given = v;
      break;
    }
  }
  // This system never sets COMPUTERNAME: its host name stands in when neither is set.
  if (!given && !system_name.empty() && kv_model::lossy_utf8(system_name) == system_name) given = system_name;
  if (!given) return std::string(UNNAMED_COMPUTER);
  std::string_view name = kv_model::trim_white_space(*given);
  std::size_t end = 0;
  for (std::size_t count = 0; end < name.size() && count < MACHINE_NAME_CHARS; ++count) {
    end += kv_model::decode_utf8(name, end).size;
  }
  if (end == 0) return std::string(UNNAMED_COMPUTER);
  return std::string(name.substr(0, end));
}

std::string machine_name() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return machine_name_from(std::getenv("COMPUTERNAME"), std::getenv("HOSTNAME"), host);
}

DeviceInfo describe_device() { return {machine_name(), std::string("Windows (x86_64)")}; }

void SignInCancel::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  cv_.notify_all();
}

bool SignInCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool SignInCancel::wait_for(std::int64_t ms) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled_; });
  return !cancelled_;
}

namespace {

std::int64_t saturating_mul_add(std::int64_t base, std::uint64_t count, std::int64_t unit) {
  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  if (unit <= 0) return base;
  if (count > static_cast<std::uint64_t>(MAX / unit)) return MAX;
  const std::int64_t add = static_cast<std::int64_t>(count) * unit;
  return base > MAX - add ? MAX : base + add;
}

AccountError cancelled() { return AccountError::of(AccountError::Kind::Cancelled); }

}  // namespace

AccountResult<SignedIn> device_sign_in(AccountClient& client, const DeviceInfo& device,
                                       SignInCancel& cancel,
                                       const std::function<void(const SignInCode&)>& show) {
  using K = AccountError::Kind;
  if (!client.config().firebase_api_key) return std::unexpected(AccountError::of(K::NoApiKey));
  if (cancel.cancelled()) return std::unexpected(cancelled());

  kv_json::Object ask;
  ask.insert("product", kv_json::Value(PRODUCT));
  ask.insert("appVersion", kv_json::Value(APP_VERSION));
  ask.insert("deviceName", kv_json::Value(device.device_name));
  ask.insert("os", device.os ? kv_json::Value(*device.os) : kv_json::Value(nullptr));
  auto auth = client.send<DeviceAuthorization>(
      "POST", "/v1/device/authorize", kv_json::Value(std::move(ask)), false,
      [](std::string_view t) { return read_device_authorization(t); });
  if (!auth) return std::unexpected(std::move(auth.error()));
  if (cancel.cancelled()) return std::unexpected(cancelled());

  show(SignInCode{auth->user_code, auth->verification_uri, auth->verification_uri_complete,
                  auth->expires_in});

  const std::int64_t unit = client.time_unit_ms();
  const std::int64_t deadline =
      saturating_mul_add(client.now_ms(), std::max<std::uint64_t>(auth->expires_in, 1), unit);
  std::uint64_t interval = std::max<std::uint64_t>(auth->interval, 1);
  kv_json::Object poll_body;
  poll_body.insert("deviceCode", kv_json::Value(auth->device_code));
  const kv_json::Value poll(std::move(poll_body));

  std::optional<DeviceToken> token;
  while (!token) {
    const std::int64_t wait = saturating_mul_add(0, interval, unit);
    if (!cancel.wait_for(wait)) return std::unexpected(cancelled());
    if (client.now_ms() >= deadline) return std::unexpected(AccountError::of(K::CodeExpired));
    auto answer = client.send<DeviceToken>("POST", "/v1/device/token", poll, false,
                                           [](std::string_view t) { return read_device_token(t); });
    if (cancel.cancelled()) return std::unexpected(cancelled());
    if (answer) {
      token = std::move(*answer);
      break;
    }
    AccountError& e = answer.error();
    if (e.kind == K::Unreachable) continue;
    if (e.kind != K::Api) return std::unexpected(std::move(e));
    const std::string& code = e.api.code;
    if (code == "authorization_pending") continue;
    if (code == "slow_down") {
      interval = interval > std::numeric_limits<std::uint64_t>::max() - 5 ? interval : interval + 5;
      continue;
    }
    if (code == "rate_limited") {
      interval = std::max(interval, e.api.retry_after_seconds.value_or(5));
      continue;
    }
    if (code == "expired_token") return std::unexpected(AccountError::of(K::CodeExpired));
    if (code == "access_denied") return std::unexpected(AccountError::of(K::Declined));
    return std::unexpected(std::move(e));
  }

  auto url = client.with_api_key(client.custom_token_url());
  if (!url) return std::unexpected(std::move(url.error()));
  kv_json::Object trade;
  trade.insert("token", kv_json::Value(token->custom_token));
  trade.insert("returnSecureToken", kv_json::Value(true));
  kv_json::Value trade_value(std::move(trade));
  std::string trade_text = kv_json::to_json_text(trade_value);
  wipe(trade_value.object().value_at(0).string());
  wipe(token->custom_token);
  auto answer = client.identity_post(std::move(*url), "application/json", std::move(trade_text));
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto tokens = read_identity_answer<FirebaseTokens>(
      answer->status, answer->body, [](std::string_view t) { return read_firebase_tokens(t); });
  wipe(answer->body);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  if (cancel.cancelled()) return std::unexpected(cancelled());

  CachedTokens cached = cached_tokens_from(std::move(*tokens), client.now_ms() / 1000);
  StoredAccount account{cached.refresh_token, token->uid, token->device_id};
  auto written = account.write_to(client.store(), ACCOUNT_TARGET, account.uid);
  wipe(account.refresh_token);
  if (!written) return std::unexpected(AccountError::of(K::Other, written.error()));
  client.set_cached_tokens(std::move(cached));
  return SignedIn{token->uid, token->device_id};
}

}  // namespace brannox_ai::account

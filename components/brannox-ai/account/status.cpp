#include "brannox-ai/account/status.hpp"

#include "kv-json/record_io.hpp"

namespace brannox_ai::account {

namespace {

kv_json::Value text_or_null(const std::optional<std::string>& v) {
  return v ? kv_json::Value(*v) : kv_json::Value(nullptr);
}

AccountStatus signed_out(const AccountClient& client) {
  AccountStatus s;
  s.configured = client.config().firebase_api_key.has_value();
  return s;
}

bool is_stored(const AccountClient& client) {
  auto a = client.stored_account();
  return a && *a;
}

}  // namespace

std::string write_account_status(const AccountStatus& s) {
  kv_json::Object o;
  o.insert("configured", kv_json::Value(s.configured));
  o.insert("signedIn", kv_json::Value(s.signed_in));
  o.insert("email", text_or_null(s.email));
  o.insert("name", text_or_null(s.name));
  o.insert("balanceMicros", s.balance_micros ? kv_json::Value(*s.balance_micros) : kv_json::Value(nullptr));
  o.insert("suspended", kv_json::Value(s.suspended));
  o.insert("offline", kv_json::Value(s.offline));
  o.insert("error", text_or_null(s.error));
  return kv_json::to_json_text(kv_json::Value(std::move(o)));
}

AccountStatus local_account_status(const AccountClient& client) {
  AccountStatus s = signed_out(client);
  s.signed_in = is_stored(client);
  return s;
}

AccountStatus account_status(AccountClient& client) {
  AccountStatus s = signed_out(client);
  if (!is_stored(client)) return s;
  auto me = client.me();
  if (me) {
    s.signed_in = true;
    s.email = std::move(me->email);
    s.name = std::move(me->display_name);
    s.balance_micros = me->balance_micros;
    s.suspended = me->status == "suspended";
    return s;
  }
  using K = AccountError::Kind;
  const AccountError& e = me.error();
  if (e.kind == K::NotSignedIn || e.kind == K::SignInAgain) return s;
  if (e.kind == K::Api && (e.api.code == "unauthenticated" || e.api.code == "device_revoked")) return s;
  if (!is_stored(client)) return s;
  s.signed_in = true;
  s.offline = e.kind == K::Unreachable || (e.kind == K::Api && e.api.status >= 500);
  s.error = sign_in_message(e);
  return s;
}

AccountResult<AccountStatus> sign_out(AccountClient& client, bool change_running) {
  if (change_running) {
    return std::unexpected(AccountError::of(AccountError::Kind::Other, std::string(CHANGE_RUNNING)));
  }
  auto stored = client.stored_account();
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored) {
    // The stored id goes into the path encoded, as any outside text does.
    (void)client.exchange("DELETE", "/v1/devices/" + percent_encode((*stored)->device_id),
                          std::nullopt, true, SIGN_OUT_SECONDS);
    wipe((*stored)->refresh_token);
  }
  client.clear_cached_tokens();
  if (auto removed = client.store().remove(ACCOUNT_TARGET); !removed) {
    return std::unexpected(AccountError::of(AccountError::Kind::Other, removed.error()));
  }
  return account_status(client);
}

std::shared_ptr<SignInCancel> SignInSlot::begin() {
  std::lock_guard lock(mutex_);
  if (running_) return nullptr;
  running_ = std::make_shared<SignInCancel>();
  return running_;
}

void SignInSlot::cancel() {
  std::lock_guard lock(mutex_);
  if (running_) running_->cancel();
}

void SignInSlot::clear() {
  std::lock_guard lock(mutex_);
  running_.reset();
}

std::expected<std::string, std::string> account_page_path(std::string_view page) {
  if (page == "account") return std::string("/account");
  if (page == "usage") return std::string("/account/usage");
  if (page == "credits") return std::string("/account/credits");
  if (page == "support") {
    return "/account/support/new?kind=bug&product=korvane&version=" + percent_encode(APP_VERSION);
  }
  return std::unexpected("`" + std::string(page) + "` isn't a Brannox page Korvane opens.");
}

bool under_web_base(const AccountClient& client, std::string_view text) {
  const std::string_view t = trim_blanks(text);
  const std::string prefix = client.config().site_url + "/";
  return t.starts_with(prefix);
}

std::expected<std::string, std::string> account_page_address(AccountClient& client,
                                                             std::string_view page) {
  auto path = account_page_path(page);
  if (!path) return path;
  if (is_stored(client)) {
    kv_json::Object body;
    body.insert("path", kv_json::Value(*path));
    auto handoff = client.send<HandoffResponse>(
        "POST", "/v1/handoff", kv_json::Value(std::move(body)), true,
        [](std::string_view t) { return read_handoff_response(t); });
    if (handoff) return std::move(handoff->url);
  }
  return client.web_url(*path);
}

}  // namespace brannox_ai::account

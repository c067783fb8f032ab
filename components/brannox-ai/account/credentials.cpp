#include "brannox-ai/account/credentials.hpp"

#include <string.h>

#include <algorithm>
#include <string>

#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"

namespace brannox_ai::account {

void wipe(std::string& secret) noexcept {
  // explicit_bzero is kept by the compiler even when the text goes next.
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

namespace {

// Wipes the text it holds when it goes, on every path.
struct WipedText {
  std::string text;
  WipedText() = default;
  explicit WipedText(std::string t) : text(std::move(t)) {}
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  ~WipedText() { wipe(text); }
};

std::string quoted(std::string_view target) { return "\"" + std::string(target) + "\""; }

std::string read_failure(std::string_view target, std::string_view error) {
  return "Windows couldn't read " + quoted(target) + " from Credential Manager: " + std::string(error);
}

}  // namespace

std::expected<std::optional<kv_json::Value>, std::string> CredentialStore::read(
    std::string_view target) const {
  auto raw = keys_->read(target);
  if (!raw) return std::unexpected(read_failure(target, raw.error()));
  if (!*raw) return std::optional<kv_json::Value>{};
  WipedText blob(std::move(**raw));
  wipe(**raw);
  auto value = kv_json::parse_json_value(blob.text);
  if (!value) {
    return std::unexpected(
        "The \"" + std::string(target) + "\" credential in Credential Manager can't be read.");
  }
  return std::optional<kv_json::Value>{std::move(*value)};
}

std::expected<void, std::string> CredentialStore::write(std::string_view target,
                                                        std::string_view user,
                                                        const kv_json::Value& value) const {
  // Sized first: a text that grew would leave copies of the secret in the blocks it outgrew.
  WipedText blob;
  blob.text.reserve(kv_json::json_size(value));
  {
    kv_json::CompactWriter w(blob.text);
    w.value(value);
  }
  if (blob.text.size() > KEY_BLOB_LIMIT) {
    return std::unexpected("\"" + std::string(target) + "\" is too large for Credential Manager (" +
                           std::to_string(KEY_BLOB_LIMIT) + " bytes at most).");
  }
  auto written = keys_->write(target, user, blob.text);
  if (!written) {
    return std::unexpected("Windows couldn't keep " + quoted(target) + " in Credential Manager: " + written.error());
  }
  return {};
}

std::expected<void, std::string> CredentialStore::remove(std::string_view target) const {
  auto removed = keys_->remove(target);
  if (!removed) {
    return std::unexpected("Windows couldn't remove " + quoted(target) + " from Credential Manager: " +
                           removed.error());
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> CredentialStore::user_name(
    std::string_view target) const {
  auto user = keys_->user_name(target);
  if (!user) return std::unexpected(read_failure(target, user.error()));
  return user;
}

namespace {

constexpr kv_json::FieldInfo STORED_ACCOUNT_FIELDS[] = {
    kv_json::req<&StoredAccount::refresh_token>("refreshToken"),
    kv_json::req<&StoredAccount::uid>("uid"),
    kv_json::req<&StoredAccount::device_id>("deviceId"),
};
constexpr kv_json::RecordInfo STORED_ACCOUNT{"struct StoredAccount", STORED_ACCOUNT_FIELDS,
                                             kv_json::UnknownKeys::Skip};

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<StoredAccount>) { return STORED_ACCOUNT; }

kv_json::Value StoredAccount::to_json() const {
  kv_json::Object o;
  o.insert("refreshToken", kv_json::Value(refresh_token));
  o.insert("uid", kv_json::Value(uid));
  o.insert("deviceId", kv_json::Value(device_id));
  return kv_json::Value(std::move(o));
}

std::expected<StoredAccount, std::string> StoredAccount::from_json(const kv_json::Value& value,
                                                                   std::string_view target) {
  auto account = kv_json::from_value<StoredAccount>(value);
  if (!account) return std::unexpected("The saved \"" + std::string(target) + "\" credential can't be read.");
  return std::move(*account);
}

std::expected<std::optional<StoredAccount>, std::string> StoredAccount::read_from(
    const CredentialStore& store, std::string_view target) {
  auto value = store.read(target);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<StoredAccount>{};
  auto account = from_json(**value, target);
  if ((*value)->is_object()) {
    // The parsed copy holds the refresh token too.
    for (std::size_t i = 0; i < (*value)->object().size(); ++i) {
      kv_json::Value& v = (*value)->object().value_at(i);
      if (v.is_string()) wipe(v.string());
    }
  }
  if (!account) return std::unexpected(std::move(account.error()));
  return std::optional<StoredAccount>{std::move(*account)};
}

std::expected<void, std::string> StoredAccount::write_to(const CredentialStore& store,
                                                         std::string_view target,
                                                         std::string_view user) const {
  kv_json::Value value = to_json();
  auto ok = store.write(target, user, value);
  wipe(value.object().value_at(0).string());
  return ok;
}

}  // namespace brannox_ai::account

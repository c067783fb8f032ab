// The secrets of the account and of the own-key connections as JSON: each entry's
// secret is one JSON value kept as compact text, at most KEY_BLOB_LIMIT bytes. Every
// secret text is wiped once read or written, whatever the outcome. A failure is a
// sentence for the user that names the entry.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brannox-ai/account/key_store.hpp"
#include "kv-json/value.hpp"

namespace brannox_ai::account {

// The entry of the signed-in account.
inline constexpr std::string_view ACCOUNT_TARGET = "Brannox/Account";

class CredentialStore {
 public:
  explicit CredentialStore(std::shared_ptr<KeyStore> keys) : keys_(std::move(keys)) {}

  // None when the entry is missing.
  std::expected<std::optional<kv_json::Value>, std::string> read(std::string_view target) const;
  std::expected<void, std::string> write(std::string_view target, std::string_view user,
                                         const kv_json::Value& value) const;
  std::expected<void, std::string> remove(std::string_view target) const;
  std::expected<std::optional<std::string>, std::string> user_name(std::string_view target) const;

  KeyStore& keys() const { return *keys_; }

 private:
  std::shared_ptr<KeyStore> keys_;
};

// A signed-in device's account, kept between runs.
struct StoredAccount {
  std::string refresh_token;
  std::string uid;
  std::string device_id;
  bool operator==(const StoredAccount&) const = default;

  // {"refreshToken","uid","deviceId"} in that order.
  kv_json::Value to_json() const;
  // An object or an array of exactly the three texts.
  static std::expected<StoredAccount, std::string> from_json(const kv_json::Value& value,
                                                             std::string_view target);
  static std::expected<std::optional<StoredAccount>, std::string> read_from(
      const CredentialStore& store, std::string_view target);
  std::expected<void, std::string> write_to(const CredentialStore& store, std::string_view target,
                                            std::string_view user) const;
};

}  // namespace brannox_ai::account

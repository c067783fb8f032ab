#pragma once

// Where own-key connections' keys live: never in "settings.json". A store answers a
// stored secret, none, or a failure; a failure counts as no key.

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual std::expected<std::optional<std::string>, std::string> read(std::string_view target) = 0;
  // `user` names the entry's owner (the connection's name).
  virtual std::expected<void, std::string> write(std::string_view target, std::string_view user,
                                                 std::string_view secret) = 0;
  // A missing entry counts as removed.
  virtual std::expected<void, std::string> remove(std::string_view target) = 0;
};

// The stand-in while this platform's secret service is not reached: every read fails
// (so no connection shows a key) and nothing can be kept.
class UnavailableKeyStore final : public KeyStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view) override {
    return std::unexpected(std::string("no secret service"));
  }
  std::expected<void, std::string> write(std::string_view, std::string_view,
                                         std::string_view) override {
    return std::unexpected(std::string("no secret service"));
  }
  std::expected<void, std::string> remove(std::string_view) override {
    return std::unexpected(std::string("no secret service"));
  }
};

// Secrets held in memory, for tests.
class MemoryKeyStore final : public KeyStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(target);
    if (it == secrets_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  std::expected<void, std::string> write(std::string_view target, std::string_view,
                                         std::string_view secret) override {
    std::lock_guard lock(mutex_);
    secrets_.insert_or_assign(std::string(target), std::string(secret));
    return {};
  }
  std::expected<void, std::string> remove(std::string_view target) override {
    std::lock_guard lock(mutex_);
    if (auto it = secrets_.find(target); it != secrets_.end()) secrets_.erase(it);
    return {};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

// The desktop's Secret Service (the stand-in here for the Windows Credential Manager):
// generic items with the attributes "target" and "user". A read never unlocks a
// collection or prompts; a locked item or a missing service reads as a failure.
std::unique_ptr<KeyStore> secret_service_key_store();

// The key store entry of an own-key connection.
std::string byok_credential_target(std::string_view connection_name);

}  // namespace korvane

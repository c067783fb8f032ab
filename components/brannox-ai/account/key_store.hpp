// Where secrets live: never in a file of ours. A store answers a stored secret,
// none, or a failure sentence. The platform's own store is the application's;
// these two serve where it is not reached and in tests.
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brannox_ai::account {

// The most bytes one stored secret may hold (exactly this many is allowed).
inline constexpr std::size_t KEY_BLOB_LIMIT = 2560;

// Overwrites a secret's bytes with zeros before its memory goes.
void wipe(std::string& secret) noexcept;

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual std::expected<std::optional<std::string>, std::string> read(std::string_view target) = 0;
  // `user` names the entry's owner; a second write replaces secret and owner.
  virtual std::expected<void, std::string> write(std::string_view target, std::string_view user,
                                                 std::string_view secret) = 0;
  // A missing entry counts as removed.
  virtual std::expected<void, std::string> remove(std::string_view target) = 0;
  // The entry's owner: none when the entry is missing, empty when it has none.
  virtual std::expected<std::optional<std::string>, std::string> user_name(
      std::string_view target) = 0;
};

// The stand-in while the platform's secret service is not reached: every read
// fails and nothing can be kept.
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
  std::expected<std::optional<std::string>, std::string> user_name(std::string_view) override {
    return std::unexpected(std::string("no secret service"));
  }
};

// Secrets held in memory, for tests.
class MemoryKeyStore final : public KeyStore {
 public:
  ~MemoryKeyStore() override {
    for (auto& [target, entry] : entries_) wipe(entry.second);
  }
  std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(target);
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second.second};
  }
  std::expected<void, std::string> write(std::string_view target, std::string_view user,
                                         std::string_view secret) override {
    std::lock_guard lock(mutex_);
    auto& entry = entries_[std::string(target)];
    wipe(entry.second);
    entry = {std::string(user), std::string(secret)};
    return {};
  }
  std::expected<void, std::string> remove(std::string_view target) override {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(target); it != entries_.end()) {
      wipe(it->second.second);
      entries_.erase(it);
    }
    return {};
  }
  std::expected<std::optional<std::string>, std::string> user_name(
      std::string_view target) override {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(target);
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second.first};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> entries_;
};

}  // namespace brannox_ai::account

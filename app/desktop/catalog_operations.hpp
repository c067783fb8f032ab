#pragma once

// Keyed catalogue operations: a new operation under a key cancels the one that held the
// key, and cancel_catalog cancels the holder of a key. Each operation holds a guard for
// as long as it runs; dropping the guard gives the key back if it still holds it.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/async_sync.hpp"
#include "platform/sync.hpp"

namespace korvane {

class CatalogOperation;

class CatalogOperations {
 public:
  struct Entry {
    std::uint64_t generation = 0;
    CancellationToken token;
  };

  // Cancels the token registered under the key, if any; the entry stays until its
  // operation ends. A lock left by a failed holder stops the call (it throws).
  void cancel(std::string_view key);

  // The generation holding the key, for inspection.
  std::optional<std::uint64_t> holder(std::string_view key);

 private:
  friend class CatalogOperation;
  friend CatalogOperation catalog_operation_begin(CatalogOperations& registry,
                                                  std::optional<std::string> key);
  std::atomic<std::uint64_t> counter_{0};
  PoisonMutex<std::map<std::string, Entry, std::less<>>> operations_;
};

// The guard of one running operation: its key, its own token and its generation.
class CatalogOperation {
 public:
  CatalogOperation(CatalogOperation&& other) noexcept;
  CatalogOperation& operator=(CatalogOperation&&) = delete;
  ~CatalogOperation();

  const CancellationToken& token() const { return token_; }
  std::uint64_t generation() const { return generation_; }
  const std::optional<std::string>& key() const { return key_; }

 private:
  friend CatalogOperation catalog_operation_begin(CatalogOperations& registry,
                                                  std::optional<std::string> key);
  CatalogOperation(std::optional<std::string> key, CatalogOperations* registry,
                   CancellationToken token, std::uint64_t generation)
      : key_(std::move(key)),
        registry_(registry),
        token_(std::move(token)),
        generation_(generation) {}
  std::optional<std::string> key_;
  CatalogOperations* registry_;  // nullptr once moved from
  CancellationToken token_;
  std::uint64_t generation_;
};

// Starts an operation: takes the next generation and, with a key, registers it there and
// cancels the operation it replaced.
CatalogOperation catalog_operation_begin(CatalogOperations& registry,
                                         std::optional<std::string> key);

}  // namespace korvane

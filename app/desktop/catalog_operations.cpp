#include "desktop/catalog_operations.hpp"

#include <stdexcept>
#include <utility>

namespace korvane {

namespace {
[[noreturn]] void poisoned() {
  throw std::runtime_error("the catalogue operations' lock was poisoned");
}
}  // namespace

CatalogOperation catalog_operation_begin(CatalogOperations& registry,
                                         std::optional<std::string> key) {
  CancellationToken token;
  const std::uint64_t generation = registry.counter_.fetch_add(1, std::memory_order_relaxed);
  if (!key) return CatalogOperation(std::nullopt, &registry, std::move(token), generation);
  std::optional<CatalogOperations::Entry> replaced;
  {
    auto operations = registry.operations_.lock();
    if (operations.was_poisoned()) poisoned();
    auto [it, inserted] =
        operations->try_emplace(*key, CatalogOperations::Entry{generation, token});
    if (!inserted) {
      replaced = std::move(it->second);
      it->second = CatalogOperations::Entry{generation, token};
    }
  }
  // Cancelled once the lock is released, so cancellation callbacks never run under it.
  if (replaced) replaced->token.cancel();
  return CatalogOperation(std::move(key), &registry, std::move(token), generation);
}

CatalogOperation::CatalogOperation(CatalogOperation&& other) noexcept
    : key_(std::move(other.key_)),
      registry_(std::exchange(other.registry_, nullptr)),
      token_(other.token_),
      generation_(other.generation_) {}

CatalogOperation::~CatalogOperation() {
  if (registry_ == nullptr || !key_) return;
  auto operations = registry_->operations_.lock();
  // A destructor cannot stop with the failure; a map left half changed is not touched.
  if (operations.was_poisoned()) return;
  auto it = operations->find(*key_);
  if (it != operations->end() && it->second.generation == generation_) operations->erase(it);
}

void CatalogOperations::cancel(std::string_view key) {
  auto operations = operations_.lock();
  if (operations.was_poisoned()) poisoned();
  auto it = operations->find(key);
  if (it != operations->end()) it->second.token.cancel();
}

std::optional<std::uint64_t> CatalogOperations::holder(std::string_view key) {
  auto operations = operations_.lock();
  auto it = operations->find(key);
  if (it == operations->end()) return std::nullopt;
  return it->second.generation;
}

}  // namespace korvane

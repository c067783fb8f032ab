#include "order/orders.hpp"

#include <algorithm>

namespace korvane::order {

std::string Orders::put(std::shared_ptr<const KeptPackage> package) {
  const std::uint64_t number = counter_.fetch_add(1) + 1;
  std::string token = "package-" + std::to_string(number);
  std::lock_guard lock(packages_mutex_);
  packages_.emplace_front(token, std::move(package));
  while (packages_.size() > PACKAGES_KEPT) packages_.pop_back();
  return token;
}

std::expected<std::shared_ptr<const KeptPackage>, std::string> Orders::get(
    std::string_view token) const {
  std::lock_guard lock(packages_mutex_);
  for (const auto& [kept, package] : packages_) {
    if (kept == token) return package;
  }
  return std::unexpected(std::string(PACKAGE_NOT_KEPT));
}

void Orders::add_saved(std::filesystem::path path) {
  std::lock_guard lock(saved_mutex_);
  saved_.push_back(std::move(path));
}

bool Orders::was_saved(const std::filesystem::path& path) const {
  std::lock_guard lock(saved_mutex_);
  return std::ranges::find(saved_, path) != saved_.end();
}

std::shared_ptr<std::mutex> Orders::history_lock(std::string_view project) {
  std::lock_guard lock(history_mutex_);
  auto found = history_locks_.find(project);
  if (found == history_locks_.end()) {
    found = history_locks_.emplace(std::string(project), std::make_shared<std::mutex>()).first;
  }
  return found->second;
}

}  // namespace korvane::order

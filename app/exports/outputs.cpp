#include "exports/outputs.hpp"

namespace korvane {

std::shared_ptr<const DesignBuild> BuildCache::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  for (const auto& [k, build] : entries_) {
    if (k == key) return build;
  }
  return nullptr;
}

void BuildCache::insert(std::string key, std::shared_ptr<const DesignBuild> build) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      break;
    }
  }
  entries_.emplace_front(std::move(key), std::move(build));
  if (entries_.size() > CAPACITY) entries_.pop_back();
}

std::size_t BuildCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string build_key(std::string_view id, const std::optional<std::string>& revision) {
  return std::string(id) + "@" + (revision ? *revision : std::string("-"));
}

}  // namespace korvane

#pragma once

// The orders of this run: the three packages built last, kept in memory under tokens
// until one is saved, the paths of the packages saved, and one lock per project around
// the read-change-write of its order history.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-fab/job.hpp"
#include "kv-fab/plan.hpp"

namespace korvane::order {

inline constexpr std::string_view PACKAGE_NOT_KEPT = "That package is no longer kept: make it again.";
inline constexpr std::size_t PACKAGES_KEPT = 3;

// A built package with what saving it needs; shared, so a package dropped from the
// kept list lives on while a command still uses it.
struct KeptPackage {
  kv_fab::FabPackage package;  // its plan points at `order` and into `build`
  kv_fab::FabOrder order;
  // The build the package was made from, kept alive for the plan's board pointers.
  std::shared_ptr<const void> build;
  std::string project_id;
  std::uint64_t revision = 0;  // 0: unsaved (a preview, a draft, or no revision)
  std::string summary;         // the build reply's JSON
};

class Orders {
 public:
  static constexpr std::string_view TYPE_NAME = "korvane::order::Orders";

  // Numbers the package "package-N" and keeps it first; the oldest beyond three goes.
  std::string put(std::shared_ptr<const KeptPackage> package);
  std::expected<std::shared_ptr<const KeptPackage>, std::string> get(std::string_view token) const;

  void add_saved(std::filesystem::path path);
  bool was_saved(const std::filesystem::path& path) const;

  // The lock of one project's history, the same object for every call with that id.
  std::shared_ptr<std::mutex> history_lock(std::string_view project);

 private:
  std::atomic<std::uint64_t> counter_{0};
  mutable std::mutex packages_mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<const KeptPackage>>> packages_;
  mutable std::mutex saved_mutex_;
  std::vector<std::filesystem::path> saved_;
  std::mutex history_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> history_locks_;
};

}  // namespace korvane::order

#pragma once

// The export outputs state: the recent builds of committed revisions, kept so that the
// board commands and exports that follow a commit need no second build.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/frame.hpp"
#include "exports/glb_cache.hpp"
#include "platform/task.hpp"

namespace korvane {

struct DesignBuild;
class Desktop;
namespace exports {
struct Outputs;
}

// A build with the key that names the design it was made from.
using KeyedBuild = std::pair<std::string, std::shared_ptr<const DesignBuild>>;

// The six most recent builds, the newest at the front, by "{id}@{revision}" ("{id}@-"
// for a project without a revision). A hit never moves its entry.
class BuildCache {
 public:
  static constexpr std::size_t CAPACITY = 6;

  std::shared_ptr<const DesignBuild> get(std::string_view key) const;
  // Puts the build at the front, replacing an entry of the same key; the oldest entry
  // beyond the capacity goes.
  void insert(std::string key, std::shared_ptr<const DesignBuild> build);
  std::size_t size() const;

  // The build a board command works on. A committed revision is answered from the cache,
  // or built (never cancelled, never fast) on the blocking pool and cached; a failed
  // build is not cached. Previews and drafts are never built here: a preview is the
  // editor's finished build of exactly that generation, keyed "{id}:preview:{generation}"
  // and not cached; a draft is the turn's latest one, keyed
  // "{id}:draft:{turn}:{n}", or the "no longer current" sentence for any other turn.
  static Task<std::expected<KeyedBuild, std::string>> get_or_build(Call& call, Desktop& desktop,
                                                                    exports::Outputs& outputs,
                                                                    std::string id,
                                                                    BuildSource source);

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<const DesignBuild>>> entries_;
};

// "{id}@{revision}", or "{id}@-" without a revision.
std::string build_key(std::string_view id, const std::optional<std::string>& revision);

namespace exports {
// The files written by exports and saves, in the order first written, each once: two
// paths are the same when their components are.
class WrittenFiles {
 public:
  void record(std::filesystem::path path);
  bool holds(const std::filesystem::path& path) const;
  std::vector<std::filesystem::path> list() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
};

struct Outputs {
  static constexpr std::string_view TYPE_NAME = "korvane::exports::Outputs";
  BuildCache builds;
  WrittenFiles written;
  GlbCache glbs;
  void record(std::filesystem::path path) { written.record(std::move(path)); }
};
}  // namespace exports

}  // namespace korvane

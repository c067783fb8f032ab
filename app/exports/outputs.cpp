#include "exports/outputs.hpp"

#include "design/access.hpp"
#include "design/build.hpp"
#include "design/editor.hpp"
#include "desktop/desktop.hpp"
#include "copilot/drafts.hpp"
#include "desktop/projects.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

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

Task<std::expected<KeyedBuild, std::string>> BuildCache::get_or_build(Call& call,
                                                                      Desktop& desktop,
                                                                      exports::Outputs& outputs,
                                                                      std::string id,
                                                                      BuildSource source) {
  // The editor's finished preview of exactly that generation, never built nor cached
  // here; nor is the assistant's draft, which only the turn that made it names.
  if (const auto* preview = std::get_if<PreviewSource>(&source)) {
    auto held = desktop.editor->cached_build(id, preview->generation);
    if (!held) co_return std::unexpected(std::string("That preview is no longer current."));
    co_return KeyedBuild{id + ":preview:" + std::to_string(preview->generation), std::move(held)};
  }
  if (const auto* draft = std::get_if<DraftSource>(&source))
    co_return find_turn_draft(desktop, id, draft->turn);

  std::string key;
  kv_model::Design design;
  std::shared_ptr<const DesignBuild> cached;
  auto read = co_await on_blocking_pool(call, [&]() -> std::expected<void, std::string> {
    StoreLock store(desktop);
    auto project = store->read_project(id);
    if (!project) return std::unexpected(std::move(project.error()));
    key = build_key(id, project->current_revision());
    // A cached build needs no copy of the design, which for a large board costs more
    // than everything else a repeated board read does.
    if ((cached = outputs.builds.get(key))) return {};
    auto current = store->current_design(*project);
    if (!current) return std::unexpected(std::move(current.error()));
    design = std::move(*current);
    return {};
  });
  if (!read) co_return std::unexpected(std::move(read.error()));
  if (cached) co_return KeyedBuild{key, std::move(cached)};

  BuildLibrary library =
      co_await on_blocking_pool(call, [&] { return project_build_library(desktop, id); });
  auto context = project_build_context(desktop, id);
  // Nothing cancels this token: a build a board command starts runs to its end.
  auto building = build_design_async(call.app()->runtime(), std::move(design), std::move(library),
                                     std::move(context), CancellationToken(), false);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  auto shared = std::make_shared<const DesignBuild>(std::move(*built));
  outputs.builds.insert(key, shared);
  co_return KeyedBuild{std::move(key), std::move(shared)};
}

namespace exports {

void WrittenFiles::record(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  for (const auto& held : paths_) {
    // path's comparison goes component by component.
    if (held.compare(path) == 0) return;
  }
  paths_.push_back(std::move(path));
}

bool WrittenFiles::holds(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& held : paths_) {
    if (held.compare(path) == 0) return true;
  }
  return false;
}

std::vector<std::filesystem::path> WrittenFiles::list() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

}  // namespace exports

}  // namespace korvane

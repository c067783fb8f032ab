#include "library/merge.hpp"

#include <set>
#include <variant>

namespace korvane {

namespace {

const kv_library::Snapshot* items_of(const SharedSnapshot& snapshot) {
  return snapshot ? snapshot->items() : nullptr;
}

// Drops the part and block ids that neither the library nor the snapshot knows: the
// build's checks report them, and the snapshot must not be asked for them.
void retain_known_items(UsedItems& used, const kv_library::Library& library,
                        const kv_library::Snapshot* snapshot) {
  std::erase_if(used.parts, [&](const auto& entry) {
    return library.part(entry.first) == nullptr &&
           (snapshot == nullptr || !snapshot->parts.contains(entry.first));
  });
  std::erase_if(used.blocks, [&](const std::string& id) {
    return library.block(id) == nullptr && (snapshot == nullptr || !snapshot->blocks.contains(id));
  });
}

void add_used(UsedItems& used, const std::string& id, const std::optional<std::string>& package) {
  used.parts[id].insert(package.value_or(std::string()));
}

// What the design itself names: its parts, then the library parts its block instances
// put in place of their own.
UsedItems design_parts(const kv_model::Design& design) {
  UsedItems used;
  for (const kv_model::Part& part : design.parts) add_used(used, part.part, part.package);
  for (const kv_model::Block& block : design.blocks) {
    for (const auto& [path, override_] : block.overrides) {
      if (override_.part) add_used(used, *override_.part, override_.package);
    }
  }
  return used;
}

// The parts inside the design's blocks with every package they can take: a fixed
// package, none (""), or a block parameter's text default and each of its choices. Each
// block is walked once, however often it is used or nested (a block nesting itself
// included).
void collect_block_packages(const std::string& id, const kv_library::Library& library,
                            const kv_library::Snapshot& snapshot, std::set<std::string>& visited,
                            UsedItems& out) {
  if (!visited.insert(id).second) return;
  const kv_library::Block* block = nullptr;
  if (auto pinned = snapshot.blocks.find(id); pinned != snapshot.blocks.end()) {
    block = &pinned->second.block;
  } else if (const kv_library::LibraryBlock* entry = library.block(id)) {
    block = &entry->block;
  }
  if (block == nullptr) return;
  for (const kv_library::BlockPart& entry : block->parts) {
    if (entry.part) {
      std::set<std::string>& names = out.parts[*entry.part];
      if (!entry.package) {
        names.insert(std::string());
      } else if (const auto* fixed = std::get_if<std::string>(&*entry.package)) {
        names.insert(*fixed);
      } else {
        const auto& param = std::get<kv_library::SettingParam>(*entry.package).param;
        if (const kv_library::Parameter* p = block->parameter(param)) {
          if (p->default_.is_string()) names.insert(std::string(p->default_.string()));
          names.insert(p->choices.begin(), p->choices.end());
        }
      }
    }
    if (entry.block) collect_block_packages(*entry.block, library, snapshot, visited, out);
  }
}

// Whether the snapshot already pins that package of the part.
bool holds_package(const kv_library::Snapshot& snapshot, const std::string& id,
                   const std::string& name) {
  auto item = snapshot.parts.find(id);
  if (item == snapshot.parts.end()) return false;
  auto names = kv_library::snapshot_package_names(item->second.part, std::set<std::string>{name});
  if (!names) return false;
  for (const std::string& n : *names) {
    if (!item->second.packages.contains(n)) return false;
  }
  return true;
}

}  // namespace

bool same_items(const SharedSnapshot& a, const SharedSnapshot& b) {
  if (a == b) return true;
  const kv_library::Snapshot* x = items_of(a);
  const kv_library::Snapshot* y = items_of(b);
  if (x == nullptr || y == nullptr) return false;
  return x->same_items(*y);
}

SharedLibrary LibraryMerge::merged(const SharedLibrary& base, const SharedSnapshot& snapshot) {
  std::lock_guard lock(merged_mutex_);
  const std::uint64_t generation = base->generation();
  if (merged_ && merged_base_.lock() == base && merged_generation_ == generation &&
      same_items(merged_snapshot_, snapshot)) {
    return merged_;
  }
  // The merge runs under the memo's lock, so concurrent builds of one project wait for
  // one merge instead of each copying the library.
  auto made = base->with_snapshot(snapshot);
  if (!made) return base;
  merged_base_ = base;
  merged_generation_ = generation;
  merged_snapshot_ = snapshot;
  merged_ = std::move(*made);
  return merged_;
}

std::optional<LibraryForBuild> LibraryMerge::merged_for(const SharedLibrary& base) const {
  std::lock_guard lock(merged_mutex_);
  if (!base || !merged_ || merged_base_.lock() != base || merged_generation_ != base->generation()) {
    return std::nullopt;
  }
  return LibraryForBuild{merged_, merged_snapshot_};
}

LibraryUpdates LibraryMerge::updates(const SharedLibrary& base, const SharedSnapshot& snapshot) {
  std::lock_guard lock(updates_mutex_);
  const std::uint64_t generation = base->generation();
  if (updates_ && updates_base_.lock() == base && updates_generation_ == generation &&
      same_items(updates_snapshot_, snapshot)) {
    return updates_;
  }
  std::vector<kv_library::LibraryChange> changes;
  if (const kv_library::Snapshot* items = items_of(snapshot)) {
    auto library = base->read_library();
    changes = kv_library::snapshot_changes(*items, *library);
  }
  updates_base_ = base;
  updates_generation_ = generation;
  updates_snapshot_ = snapshot;
  updates_ = std::make_shared<const std::vector<kv_library::LibraryChange>>(std::move(changes));
  return updates_;
}

std::optional<LibraryUpdates> LibraryMerge::updates_for(const SharedLibrary& base) const {
  std::lock_guard lock(updates_mutex_);
  if (!base || !updates_ || updates_base_.lock() != base ||
      updates_generation_ != base->generation()) {
    return std::nullopt;
  }
  return updates_;
}

SharedLibrary library_with_overlay(ProjectLibrary& project, const SharedLibrary& base) {
  SharedSnapshot pinned = project.overlay ? project.overlay->snapshot() : nullptr;
  if (items_of(pinned) == nullptr) return base;
  return project.merge.merged(base, pinned);
}

LibraryForBuild library_for_build(const SharedLibrary& base, const kv_model::Design& design,
                                  const PartsOverlay* overlay, LibraryMerge& merge, bool fast) {
  SharedSnapshot held = overlay ? overlay->snapshot() : nullptr;
  const kv_library::Snapshot* pinned = items_of(held);
  if (pinned == nullptr) return {base, nullptr};
  if (fast) {
    if (auto memo = merge.merged_for(base)) return std::move(*memo);
  }
  SharedSnapshot used;
  {
    auto library = base->read_library();
    kv_library::Snapshot working = *pinned;
    UsedItems wanted = design_parts(design);
    retain_known_items(wanted, *library, &working);
    if (working.pin(*library, wanted)) working = *pinned;

    UsedItems in_blocks;
    std::set<std::string> visited;
    for (const kv_model::Block& block : design.blocks) {
      collect_block_packages(block.block, *library, working, visited, in_blocks);
    }
    retain_known_items(in_blocks, *library, &working);
    for (const auto& [id, names] : in_blocks.parts) {
      const kv_library::LibraryPart* part = library->part(id);
      if (part == nullptr) continue;
      for (const std::string& name : names) {
        if (holds_package(working, id, name)) continue;
        const auto package = name.empty() ? std::nullopt : std::optional<std::string_view>(name);
        if (!part->resolved(package)) continue;
        // A package that fails to pin is left out; the build reports what it lacks.
        (void)working.pin(*library, UsedItems{}.part(id, package));
      }
    }
    used = working.same_items(*pinned) ? held : make_snapshot(std::move(working));
  }
  return {merge.merged(base, used), used};
}

SharedSnapshot snapshot_for_items(const SharedLibrary& base, const SharedSnapshot& previous,
                                  const UsedItems& used) {
  auto library = base->read_library();
  UsedItems wanted = used;
  if (const kv_library::Snapshot* pinned = items_of(previous)) {
    retain_known_items(wanted, *library, pinned);
    kv_library::Snapshot copy = *pinned;
    (void)copy.pin(*library, wanted);
    copy.prune(wanted);
    if (copy.same_items(*pinned)) return previous;
    return make_snapshot(std::move(copy));
  }
  retain_known_items(wanted, *library, nullptr);
  auto made = kv_library::Snapshot::for_design(*library, wanted);
  if (!made) return nullptr;
  return make_snapshot(std::move(*made));
}

LibraryUpdates library_updates_for(const SharedLibrary& base, const PartsOverlay* overlay,
                                   LibraryMerge& merge, const SharedSnapshot& build_snapshot,
                                   bool fast) {
  static const LibraryUpdates NONE =
      std::make_shared<const std::vector<kv_library::LibraryChange>>();
  if (overlay == nullptr || items_of(overlay->snapshot()) == nullptr) return NONE;
  if (fast) return merge.updates_for(base).value_or(NONE);
  if (items_of(build_snapshot) == nullptr) return NONE;
  return merge.updates(base, build_snapshot);
}

LibraryUpdates library_changes(ProjectLibrary& project, const SharedLibrary& base) {
  return library_updates_for(base, project.overlay.get(), project.merge,
                             project.overlay ? project.overlay->snapshot() : nullptr, false);
}

kv_json::Value library_update_change(std::span<const std::string> ids) {
  kv_json::Array list;
  list.reserve(ids.size());
  for (const std::string& id : ids) list.emplace_back(id);
  kv_json::Object update;
  update.insert("update", kv_json::Value(std::move(list)));
  kv_json::Object change;
  change.insert("library", kv_json::Value(std::move(update)));
  return kv_json::Value(std::move(change));
}

}  // namespace korvane

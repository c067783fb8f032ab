// Keeping a design's snapshot in step with what the design uses: pinning what
// is missing, pruning what is no longer used, and taking the library's
// current version of named items only when asked.
#include <algorithm>

#include "kv-library/snapshot.hpp"

namespace kv_library {

Needs Needs::part(std::string_view id, std::optional<std::string_view> package) && {
  parts[std::string(id)].insert(std::string(package.value_or("")));
  return std::move(*this);
}

Needs Needs::block(std::string_view id) && {
  blocks.insert(std::string(id));
  return std::move(*this);
}

namespace {

// The block ids the set names and, repeatedly, every block a block already in
// it names, each visited once (so a loop of blocks ends). A block the snapshot
// holds is followed through its pinned version, else through the library's
// (when `library` is given; without it a missing block is not followed).
std::expected<std::set<std::string>, std::string> block_closure(const Snapshot& snapshot,
                                                                const Library* library,
                                                                const std::set<std::string>& ids) {
  std::vector<std::string> work(ids.begin(), ids.end());
  std::set<std::string> seen;
  while (!work.empty()) {
    std::string id = std::move(work.back());
    work.pop_back();
    if (!seen.insert(id).second) continue;
    const Block* block = nullptr;
    if (auto pinned = snapshot.blocks.find(id); pinned != snapshot.blocks.end()) {
      block = &pinned->second.block;
    } else if (library != nullptr) {
      auto entry = library->find_block(id);
      if (!entry) return std::unexpected(std::move(entry.error()));
      block = &(*entry)->block;
    } else {
      continue;
    }
    for (const BlockPart& part : block->parts) {
      if (part.block) work.push_back(*part.block);
    }
  }
  return seen;
}

// The part ids the pinned blocks of the set name.
std::set<std::string> block_part_ids(const Snapshot& snapshot, const std::set<std::string>& ids) {
  std::set<std::string> out;
  for (const std::string& id : ids) {
    auto pinned = snapshot.blocks.find(id);
    if (pinned == snapshot.blocks.end()) continue;
    for (const BlockPart& part : pinned->second.block.parts) {
      if (part.part) out.insert(*part.part);
    }
  }
  return out;
}

}  // namespace

std::set<std::string> Snapshot::referenced_interfaces() const {
  std::set<std::string> ids;
  for (const auto& [_, item] : parts) {
    for (const PartInterface& i : item.part.interfaces) ids.insert(i.type);
  }
  for (const auto& [_, item] : blocks) {
    for (const Port& port : item.block.ports) {
      if (port.interface) ids.insert(*port.interface);
    }
  }
  return ids;
}

void Snapshot::pin_interfaces(const Library& library) {
  for (const std::string& id : referenced_interfaces()) {
    if (interfaces.contains(id)) continue;
    if (const LibraryInterface* entry = library.interface(id)) {
      interfaces.emplace(id, InterfaceItem::from_library(*entry));
    }
  }
}

std::optional<std::string> Snapshot::pin(const Library& library, const Needs& needs) {
  auto closure = block_closure(*this, &library, needs.blocks);
  if (!closure) return std::move(closure.error());
  for (const std::string& id : *closure) {
    if (blocks.contains(id)) continue;
    auto entry = library.find_block(id);
    if (!entry) return std::move(entry.error());
    blocks.emplace(id, BlockItem::from_library(**entry));
  }
  // Which parts the design wants, with the packages it asks for (none given:
  // every package). A part the design places takes its own choice over the
  // every-package request of a block that names it.
  std::map<std::string, std::optional<std::set<std::string>>> wanted;
  for (const std::string& id : block_part_ids(*this, *closure)) wanted.emplace(id, std::nullopt);
  for (const auto& [id, names] : needs.parts) wanted.insert_or_assign(id, names);

  for (const auto& [id, request] : wanted) {
    auto pinned = parts.find(id);
    if (pinned != parts.end()) {
      auto names = snapshot_package_names(pinned->second.part, request);
      if (!names) return std::move(names.error());
      PartItem& item = pinned->second;
      if (std::all_of(names->begin(), names->end(),
                      [&](const std::string& n) { return item.packages.contains(n); })) {
        continue;
      }
      auto entry = library.find_part(id);
      if (!entry) return std::move(entry.error());
      for (const std::string& name : *names) {
        if (item.packages.contains(name)) continue;
        const auto& built = (*entry)->packages;
        auto it = std::find_if(built.begin(), built.end(),
                               [&](const Resolved& r) { return r.name == name; });
        if (it == built.end()) {
          return "The library's `" + id + "` has no package `" + name + "`.";
        }
        item.packages.emplace(name, *it);
      }
      item.hash = part_item_hash(item);
      continue;
    }
    auto entry = library.find_part(id);
    if (!entry) return std::move(entry.error());
    auto names = snapshot_package_names((*entry)->part, request);
    if (!names) return std::move(names.error());
    auto item = PartItem::from_library(**entry, *names);
    if (!item) return std::move(item.error());
    parts.emplace(id, std::move(*item));
  }
  pin_interfaces(library);
  return std::nullopt;
}

std::expected<Snapshot, std::string> Snapshot::for_design(const Library& library,
                                                          const Needs& needs) {
  Snapshot snapshot;
  if (auto error = snapshot.pin(library, needs)) return std::unexpected(std::move(*error));
  return snapshot;
}

void Snapshot::prune(const Needs& needs) {
  // Through the snapshot alone, so this cannot fail.
  const std::set<std::string> closure = *block_closure(*this, nullptr, needs.blocks);
  std::erase_if(blocks, [&](const auto& entry) { return !closure.contains(entry.first); });
  std::set<std::string> named;
  for (const auto& [id, _] : blocks) named.insert(id);
  const std::set<std::string> block_parts = block_part_ids(*this, named);
  std::erase_if(parts, [&](const auto& entry) {
    return !needs.parts.contains(entry.first) && !block_parts.contains(entry.first);
  });
  for (auto& [id, item] : parts) {
    // A part a remaining block names keeps every package it has.
    if (block_parts.contains(id)) continue;
    auto names = snapshot_package_names(item.part, needs.parts.at(id));
    // A request that no longer chooses a package keeps what is pinned.
    if (!names) continue;
    const std::size_t before = item.packages.size();
    std::erase_if(item.packages, [&](const auto& p) { return !names->contains(p.first); });
    if (item.packages.size() != before) item.hash = part_item_hash(item);
  }
  const std::set<std::string> referenced = referenced_interfaces();
  std::erase_if(interfaces, [&](const auto& entry) { return !referenced.contains(entry.first); });
}

std::optional<std::string> Snapshot::update(const Library& library,
                                            const std::vector<std::string>& ids) {
  Needs refreshed;
  for (const std::string& id : ids) {
    if (auto pinned = parts.find(id); pinned != parts.end()) {
      std::set<std::string> names;
      for (const auto& [name, _] : pinned->second.packages) names.insert(name);
      auto entry = library.find_part(id);
      if (!entry) return std::move(entry.error());
      auto item = PartItem::from_library(**entry, names);
      if (!item) return std::move(item.error());
      pinned->second = std::move(*item);
      continue;
    }
    if (auto pinned = blocks.find(id); pinned != blocks.end()) {
      auto entry = library.find_block(id);
      if (!entry) return std::move(entry.error());
      pinned->second = BlockItem::from_library(**entry);
      refreshed.blocks.insert(id);
      continue;
    }
    if (auto pinned = interfaces.find(id); pinned != interfaces.end()) {
      const LibraryInterface* entry = library.interface(id);
      if (entry == nullptr) return "There's no interface `" + id + "` in the library.";
      pinned->second = InterfaceItem::from_library(*entry);
      continue;
    }
    return "The design's snapshot has no `" + id + "` to update.";
  }
  // What the refreshed blocks newly name is pinned as well.
  if (!refreshed.blocks.empty()) {
    if (auto error = pin(library, refreshed)) return error;
  }
  pin_interfaces(library);
  return std::nullopt;
}

}  // namespace kv_library

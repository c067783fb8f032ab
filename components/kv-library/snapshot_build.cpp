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

std::set<std::string> Snapshot::referenced_interfaces() const {
  std::set<std::string> ids;
  for (const auto& [_, item] : parts) {
    for (const PartInterface& i : item.part.interfaces) ids.insert(i.type);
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
  // Which parts the design wants, with the packages it asks for (none given:
  // every package).
  std::map<std::string, std::optional<std::set<std::string>>> wanted;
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
  std::erase_if(parts, [&](const auto& entry) { return !needs.parts.contains(entry.first); });
  for (auto& [id, item] : parts) {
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
    if (auto pinned = interfaces.find(id); pinned != interfaces.end()) {
      const LibraryInterface* entry = library.interface(id);
      if (entry == nullptr) return "There's no interface `" + id + "` in the library.";
      pinned->second = InterfaceItem::from_library(*entry);
      continue;
    }
    return "The design's snapshot has no `" + id + "` to update.";
  }
  pin_interfaces(library);
  return std::nullopt;
}

}  // namespace kv_library

// Blocks and parts in a change: removals first (with everything that refers to the
// removed items), then block entries, then part entries (whole parts by plain id,
// overrides of parts inside blocks by path), then removed overrides.
#include <cassert>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kv-model/design_ops.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/patch_merge.hpp"
#include "kv-model/prune.hpp"

namespace kv_model {
namespace {

template <class Map>
void erase_covered_keys(Map& map, const PartPath& removed) {
  std::erase_if(map, [&](const auto& entry) { return removed.covers(entry.first); });
}

PartOverride override_of(PartChange&& entry) {
  PartOverride o;
  o.part = std::move(entry.part);
  o.value = std::move(entry.value);
  o.package = std::move(entry.package);
  o.name = std::move(entry.name);
  o.note = std::move(entry.note);
  o.dnp = entry.dnp;
  o.sourcing = std::move(entry.sourcing);
  o.attributes = std::move(entry.attributes);
  return o;
}

// The id is copied: the entry's id still names it in later messages.
Part whole_part(PartChange&& entry) {
  Part p;
  p.id = entry.id;
  p.part = std::move(*entry.part);
  p.value = std::move(entry.value);
  p.package = std::move(entry.package);
  p.name = std::move(entry.name);
  p.note = std::move(entry.note);
  p.dnp = entry.dnp.value_or(false);
  if (entry.sourcing) p.sourcing = std::move(*entry.sourcing);
  p.attributes = std::move(entry.attributes);
  return p;
}

// The path below its first id: where the top-level block keeps the override.
PartPath below_root(const PartPath& path) {
  auto rest = parse_part_path(std::string_view(path.text()).substr(path.root().size() + 1));
  assert(rest && "the rest of a valid path is a path");
  return std::move(*rest);
}

// The removed ids as paths, each once: forgetting an id again finds nothing more, so
// an id listed many times costs one walk over the design. An id that is no valid path
// covers no path either (every key and pin reference of a design is a valid path), so
// it has nothing to forget.
std::vector<PartPath> as_paths(const std::vector<std::string>& blocks,
                               const std::vector<std::string>& parts) {
  std::vector<PartPath> out;
  std::unordered_set<std::string_view> seen;
  for (const auto* ids : {&blocks, &parts}) {
    for (const auto& id : *ids) {
      if (!seen.insert(id).second) continue;
      if (auto path = parse_part_path(id)) out.push_back(std::move(*path));
    }
  }
  return out;
}

// The first block with each id, for the override entries and removals that name one.
std::unordered_map<std::string_view, Block*> blocks_by_id(std::vector<Block>& blocks) {
  std::unordered_map<std::string_view, Block*> out;
  out.reserve(blocks.size());
  for (auto& block : blocks) out.try_emplace(block.id, &block);
  return out;
}

}  // namespace

void forget_removed_item(Design& design, const PartPath& removed) {
  for (auto& net : design.nets) drop_pins_under(net_members(net), removed);
  drop_empty_nets(design.nets);
  std::erase_if(design.pinmux, [&](const auto& entry) { return removed.covers(entry.first.path); });
  erase_covered_keys(design.designators, removed);
  erase_covered_keys(design.layout.place, removed);
  erase_covered_keys(design.layout.designators, removed);
  erase_covered_keys(design.layout.legends, removed);
  std::erase_if(design.layout.constraints,
                [&](PlacementConstraint& c) { return !keep_constraint(c, removed); });
  erase_covered_keys(design.schematic.at, removed);
  erase_covered_keys(design.schematic.symbols, removed);
  std::erase_if(design.assembly.exclude, [&](const PartPath& p) { return removed.covers(p); });
  erase_covered_keys(design.assembly.rotations, removed);
  erase_covered_keys(design.assembly.offsets, removed);
}

void patch_blocks_and_parts(ModelErrors& errors, Design& design, std::vector<Block>&& blocks,
                            std::vector<std::string>&& remove_blocks,
                            std::vector<PartChange>&& parts,
                            std::vector<std::string>&& remove_parts,
                            std::vector<PartPath>&& remove_overrides,
                            const std::map<std::string, std::string>& insert_before,
                            std::string_view path) {
  const std::string blocks_path = error_path_push(path, "blocks");
  const std::string parts_path = error_path_push(path, "parts");
  const std::string anchors_path = error_path_push(path, "insertBefore");

  // Removals, and what referred to what they found.
  const std::vector<std::string> gone_blocks = keep_present_ids(remove_blocks, design.blocks);
  KeyedList block_list(errors, design.blocks, "block", BY_ID);
  block_list.remove(remove_blocks, error_path_push(path, "removeBlocks"));
  const std::vector<std::string> gone_parts = keep_present_ids(remove_parts, design.parts);
  KeyedList part_list(errors, design.parts, "part", BY_ID);
  part_list.remove(remove_parts, error_path_push(path, "removeParts"));
  for (const auto& removed : as_paths(gone_blocks, gone_parts)) {
    forget_removed_item(design, removed);
  }

  // Block entries.
  block_list.find_anchor(anchor_of(insert_before, "blocks"),
                         error_path_push(anchors_path, "blocks"));
  merge_keyed_entries(block_list, errors, blocks, remove_blocks, blocks_path, BY_ID);
  block_list.finish();

  // Part entries: one id set for whole parts and overrides, checked first. Blocks
  // change no more from here on.
  const auto blocks_now = blocks_by_id(design.blocks);
  const auto block_named = [&](std::string_view id) -> Block* {
    auto hit = blocks_now.find(id);
    return hit == blocks_now.end() ? nullptr : hit->second;
  };
  const auto labels = entry_labels(
      parts, [](const PartChange& p) { return std::optional<std::string_view>(p.id); });
  const std::set<PartPath> overrides_removed(remove_overrides.begin(), remove_overrides.end());
  std::unordered_set<std::string_view> seen;
  std::vector<Part> pending;
  std::vector<std::size_t> pending_entry;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    PartChange& entry = parts[i];
    const std::string here = entry_path(parts_path, labels[i], i);
    if (!seen.insert(entry.id).second) {
      add_error(errors, here, edited_twice(entry.id));
      continue;
    }
    if (entry.id.find('/') == std::string::npos) {
      if (!entry.part) {
        add_error(errors, here,
                  "a part entry replaces the whole part, so it needs `part` (its library id or a "
                  "generic) and every field to keep; to change a part inside a block, use its "
                  "path as the id (`can/r_term`)");
        continue;
      }
      pending.push_back(whole_part(std::move(entry)));
      pending_entry.push_back(i);
      continue;
    }
    auto target = parse_part_path(entry.id);
    if (!target) {
      add_error(errors, here + ".id", target.error());
      continue;
    }
    if (overrides_removed.contains(*target)) {
      add_error(errors, here, removed_and_edited(entry.id));
      continue;
    }
    Block* block = block_named(target->root());
    if (!block) {
      const std::string first(target->root());
      add_error(errors, here + ".id",
                "`" + entry.id + "` changes a part inside block `" + first +
                    "`, but there's no block `" + first + "`");
      continue;
    }
    PartOverride& slot = block->overrides[below_root(*target)];
    merge(slot, override_of(std::move(entry)));
  }

  // Whole parts, after the removals and before any addition.
  part_list.find_anchor(anchor_of(insert_before, "parts"), error_path_push(anchors_path, "parts"));
  const std::unordered_set<std::string_view> parts_removed(remove_parts.begin(),
                                                           remove_parts.end());
  for (std::size_t k = 0; k < pending.size(); ++k) {
    const std::size_t i = pending_entry[k];
    if (parts_removed.contains(pending[k].id)) {
      add_error(errors, entry_path(parts_path, labels[i], i), removed_and_edited(pending[k].id));
      continue;
    }
    part_list.put(pending[k], pending[k].id);
  }
  part_list.finish();

  // Removed overrides.
  const std::string removals_path = error_path_push(path, "removeOverrides");
  for (std::size_t i = 0; i < remove_overrides.size(); ++i) {
    const PartPath& target = remove_overrides[i];
    Block* block = target.depth() > 1 ? block_named(target.root()) : nullptr;
    if (!block || block->overrides.erase(below_root(target)) == 0) {
      add_error(errors, index_path(removals_path, i),
                "there's no override of `" + target.text() +
                    "` to remove (overrides are for parts inside blocks, such as `can/r_term`)");
    }
  }
}

}  // namespace kv_model

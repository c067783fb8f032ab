// Applying a change record to a design. The record is applied to a copy, member by
// member in one fixed order, each step seeing what the earlier ones left; any
// problem refuses the whole record with one sentence per problem, otherwise the copy
// is trimmed, validated and measured and handed back. The caller's design never
// changes; the record's entries move into the copy.
//
//   auto changed = kv_model::apply_changes(design, std::move(*changes));
//   if (!changed) show(changed.error());   // every problem, in the order found
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kv-model/changes.hpp"
#include "kv-model/design.hpp"
#include "kv-model/error.hpp"

namespace kv_model {

// The changed copy, or every problem of the first stage that found any: the patch,
// then validation, then the size of the result ("The design would be").
std::expected<Design, ModelErrors> apply_changes(const Design& design, Changes changes);

// Applies every member of the record to the design in place, appending problems.
// Each step runs even when earlier steps found problems.
void patch_design(ModelErrors& errors, Design& design, Changes&& changes);

// The sections, each given its own path for errors ("board", "layout"; the top
// level's is empty).
void patch_board(ModelErrors& errors, Design& design, BoardChanges&& changes,
                 std::string_view path);
void patch_blocks_and_parts(ModelErrors& errors, Design& design, std::vector<Block>&& blocks,
                            std::vector<std::string>&& remove_blocks,
                            std::vector<PartChange>&& parts,
                            std::vector<std::string>&& remove_parts,
                            std::vector<PartPath>&& remove_overrides,
                            const std::map<std::string, std::string>& insert_before,
                            std::string_view path);
// The anchor is the net named under "nets" in the record's insertBefore map.
void patch_nets(ModelErrors& errors, Design& design, std::vector<DisconnectTarget>&& disconnect,
                std::vector<std::string>&& remove_nets,
                std::map<std::string, std::string>&& rename_nets, std::vector<DesignNet>&& nets,
                const std::string* anchor);
void patch_layout(ModelErrors& errors, Design& design, LayoutChanges&& changes,
                  std::string_view path);
void patch_schematic(ModelErrors& errors, Design& design, SchematicChanges&& changes);
void patch_assembly(ModelErrors& errors, Design& design, AssemblyChanges&& changes);
void patch_checks(ModelErrors& errors, Design& design, ChecksChanges&& changes);

// Takes away what refers to a removed part or block, or to anything inside it: its
// pins on nets (and the nets left too small), its pin map entries, designator,
// placements, silkscreen entries, constraints, schematic entries and assembly
// settings. Routing, zones, drawing choices, net classes and waivers stay.
void forget_removed_item(Design& design, const PartPath& removed);

// The router's output: its own unlocked items on the rerouted nets go, then its new
// items are appended, marked automatic.
void apply_auto_routes(ModelErrors& errors, std::vector<Track>& tracks, std::vector<Via>& vias,
                       AutoRoutes&& routes);

// Pin legend placements: removals of a part's legends or one pin's, then additions
// pin by pin.
void patch_pin_legends(ModelErrors& errors,
                       std::map<PartPath, std::map<std::string, LegendPlacement>>& legends,
                       std::vector<std::string>&& removals,
                       std::map<PartPath, std::map<std::string, LegendPlacement>>&& additions,
                       std::string_view removals_path, std::string_view additions_path);

}  // namespace kv_model
